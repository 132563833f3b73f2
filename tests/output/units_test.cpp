#include "output/units.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/files.h"

namespace zeltra::output {
namespace {

using zeltra::testing::read_file;
using zeltra::testing::write_file;

// Each test has a scratch directory; name_ is a file there that does not exist yet.
class UnitsTest : public ::testing::Test {
 protected:
  void TearDown() override { unit_close_all(); }
  zeltra::testing::ScratchDir dir_;
  const std::string name_ = dir_.file("units.txt");
};

TEST_F(UnitsTest, StatusesCreateRequireOrRefuseAFile) {
  std::string err;
  EXPECT_FALSE(unit_open(7, name_, "OLD", &err));
  EXPECT_FALSE(err.empty());
  EXPECT_TRUE(unit_is_free(7));
  ASSERT_TRUE(unit_open(7, name_, "NEW", &err)) << err;
  unit_write(7, "first");
  unit_close(7);
  EXPECT_FALSE(unit_open(7, name_, "new", &err)) << "NEW must refuse an existing file";
  ASSERT_TRUE(unit_open(7, name_, "OLD  ", &err)) << err;
  std::string rec;
  EXPECT_EQ(unit_read(7, rec), ReadStatus::ok);
  EXPECT_EQ(rec, "first");
  EXPECT_EQ(unit_read(7, rec), ReadStatus::end_of_file);
  EXPECT_FALSE(unit_open(7, name_, "SCRATCHY", &err));
}

TEST_F(UnitsTest, UnknownKeepsAFileUntilItIsWrittenThenRewritesIt) {
  write_file(name_, "a\nb\n");
  ASSERT_TRUE(unit_open(8, name_, "UNKNOWN"));
  Text<4> rec;
  ASSERT_EQ(unit_read(8, rec), ReadStatus::ok);
  EXPECT_EQ(rec.view(), "a   ");
  unit_close(8);
  EXPECT_EQ(read_file(name_), "a\nb\n") << "opening and reading must not lose the file";
  ASSERT_TRUE(unit_open(8, name_, "UNKNOWN"));
  unit_write(8, "new", true);
  unit_write(8, "prompt ", false);
  unit_write(8, "end");
  unit_close(8);
  EXPECT_EQ(read_file(name_), "new\nprompt end\n");
}

TEST_F(UnitsTest, LinesWrittenOnDosReadWithoutTheirCarriageReturn) {
  write_file(name_, "one\r\ntwo\r\nthree");
  ASSERT_TRUE(unit_open(10, name_, "OLD"));
  std::string rec;
  for (const char* want : {"one", "two", "three"}) {
    ASSERT_EQ(unit_read(10, rec), ReadStatus::ok);
    EXPECT_EQ(rec, want);
  }
  EXPECT_EQ(unit_read(10, rec), ReadStatus::end_of_file);
}

TEST_F(UnitsTest, OpeningAnOpenUnitClosesItAndRewindRereads) {
  ASSERT_TRUE(unit_open(9, name_, "UNKNOWN"));
  unit_write(9, "x");
  EXPECT_FALSE(unit_is_free(9));
  EXPECT_EQ(unit_name(9), name_);
  ASSERT_TRUE(unit_rewind(9));
  std::string rec;
  EXPECT_EQ(unit_read(9, rec), ReadStatus::ok);
  EXPECT_EQ(rec, "x");
  ASSERT_TRUE(unit_open(9, name_, "OLD"));  // reopened from the start
  EXPECT_EQ(unit_read(9, rec), ReadStatus::ok);
  EXPECT_EQ(rec, "x");
  EXPECT_FALSE(unit_is_free(5));
  EXPECT_FALSE(unit_is_free(6));
  EXPECT_FALSE(unit_is_free(0));
  EXPECT_FALSE(unit_open(6, name_, "UNKNOWN"));
}

TEST_F(UnitsTest, FirstFreeUnitUpwardsOrDownwards) {
  ASSERT_TRUE(unit_open(82, name_, "UNKNOWN"));
  ASSERT_TRUE(unit_open(84, name_ + "2", "UNKNOWN"));
  EXPECT_EQ(unit_first_free(82, 1), 81);
  EXPECT_EQ(unit_first_free(84, 99), 85);
  EXPECT_EQ(unit_first_free(4, 7), 4);
  EXPECT_EQ(unit_first_free(5, 7), 7) << "the terminal units are never free";
  EXPECT_EQ(unit_first_free(6, 5), 0);
  EXPECT_EQ(unit_first_free(82, 82), 0);
  EXPECT_EQ(unit_first_free(105, 99), 99) << "beyond the table: nothing there is free";
}

TEST_F(UnitsTest, TerminalUnitsCanBeRedirected) {
  std::string out;
  unit6_capture(&out);
  unit_write(6, "Bins: ", false);
  unit_write(6, "2048");
  unit6_capture(nullptr);
  EXPECT_EQ(out, "Bins: 2048\n");
  unit5_feed("one\ntwo");
  std::string rec;
  EXPECT_EQ(unit_read(5, rec), ReadStatus::ok);
  EXPECT_EQ(rec, "one");
  EXPECT_EQ(unit_read(5, rec), ReadStatus::ok);
  EXPECT_EQ(rec, "two");
  EXPECT_EQ(unit_read(5, rec), ReadStatus::end_of_file);
  unit5_unfeed();
}

TEST_F(UnitsTest, WritingOnAClosedUnitIsFatal) {
  EXPECT_EXIT(unit_write(33, "lost"), ::testing::ExitedWithCode(2), "write.*unit 33");
}

TEST_F(UnitsTest, ALastBufferThatCannotBeWrittenIsReportedAtClose) {
  // /dev/full takes the buffered record and refuses it when the buffer goes out.
  EXPECT_EXIT(
      {
        if (!unit_open(34, "/dev/full", "UNKNOWN")) std::exit(3);
        unit_write(34, "kept in the buffer");
        unit_close(34);
        std::exit(0);
      },
      ::testing::ExitedWithCode(2), "close.*/dev/full");
}


// A result file is opened to be written: a file that cannot be written is refused with its
// reason (opened for reading only, the first record would end the program), while "UNKNOWN"
// still opens it to be read. Root writes a read-only file of its own anyway, so the files tried
// are those this process really cannot open for writing (sysfs attributes refuse even root).
TEST_F(UnitsTest, ResultFilesMustBeWritable) {
  const std::string locked = dir_.file("locked.txt");
  write_file(locked, "kept\n");
  ::chmod(locked.c_str(), 0444);
  int tried = 0;
  for (const std::string& name : {locked, std::string("/sys/devices/system/cpu/online")}) {
    const int fd = ::open(name.c_str(), O_WRONLY);
    if (fd >= 0 || errno == ENOENT) {
      if (fd >= 0) ::close(fd);
      continue;
    }
    ++tried;
    std::string err;
    EXPECT_FALSE(unit_open_result(7, name, &err)) << name;
    EXPECT_FALSE(err.empty()) << name;
    EXPECT_TRUE(unit_is_free(7)) << name;
    EXPECT_TRUE(unit_open(7, name, "UNKNOWN", &err)) << name << ": " << err;
    unit_close(7);
  }
  EXPECT_GT(tried, 0) << "no file here that this process cannot write";
  EXPECT_EQ(read_file(locked), "kept\n");
  std::string err;
  ASSERT_TRUE(unit_open_result(7, name_, &err)) << err;
  unit_write(7, "result");
  unit_close(7);
  EXPECT_EQ(read_file(name_), "result\n");
}

}  // namespace
}  // namespace zeltra::output

namespace zeltra::output {
namespace {

TEST(TextCharsetTest, Latin1AndUtf8BothWays) {
  const struct {
    std::string latin1, utf8;
  } cases[] = {
      {"t [\xB5s]", "t [\xC2\xB5s]"},
      {"\xB1 0.5", "\xC2\xB1 0.5"},
      {"\xE9t\xE9", "\xC3\xA9t\xC3\xA9"},
      {"plain", "plain"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(latin1_to_utf8(c.latin1), c.utf8);
    EXPECT_EQ(utf8_to_latin1(c.utf8), c.latin1);
  }
  // Characters beyond Latin-1 and broken sequences pass unchanged into the program.
  EXPECT_EQ(utf8_to_latin1("\xE2\x82\xAC"), "\xE2\x82\xAC");
  EXPECT_EQ(utf8_to_latin1("\xC2"), "\xC2");
  // What already is UTF-8 is not encoded twice; what only looks like its start is Latin-1.
  const struct {
    std::string in, out;
  } to_utf8[] = {
      {"5 \xE2\x82\xAC", "5 \xE2\x82\xAC"},    // the euro sign, from a UTF-8 title
      {"\xC2\xB5s", "\xC2\xB5s"},              // a micro sign that came in as UTF-8
      {"\xC2 s", "\xC3\x82 s"},                // A circumflex and a blank
      {"\xC0\x80", "\xC3\x80\xC2\x80"},        // an overlong NUL is two Latin-1 bytes
      {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},  // a surrogate, not a character
      {"\xE2\x82", "\xC3\xA2\xC2\x82"},        // a cut sequence
  };
  for (const auto& c : to_utf8) EXPECT_EQ(latin1_to_utf8(c.in), c.out) << c.in;
}

// Restores the charset and the locale variables a test changes.
class CharsetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* var : kVars) {
      const char* v = std::getenv(var);
      saved_.emplace_back(v != nullptr, v ? v : "");
    }
  }
  void TearDown() override {
    set_text_charset(Charset::latin1);
    unit_close_all();
    for (std::size_t i = 0; i < std::size(kVars); ++i) {
      if (saved_[i].first)
        ::setenv(kVars[i], saved_[i].second.c_str(), 1);
      else
        ::unsetenv(kVars[i]);
    }
  }
  static constexpr const char* kVars[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  std::vector<std::pair<bool, std::string>> saved_;
  zeltra::testing::ScratchDir dir_;
};

TEST_F(CharsetTest, TheLocaleNamesTheCharset) {
  const struct {
    const char *lc_all, *lc_ctype, *lang;
    Charset want;
  } cases[] = {
      {"C.UTF-8", nullptr, nullptr, Charset::utf8},
      {nullptr, "de_CH.utf8", nullptr, Charset::utf8},
      {nullptr, nullptr, "en_GB.UTF-8", Charset::utf8},
      {"C", nullptr, "en_GB.UTF-8", Charset::latin1},  // LC_ALL first
      {"", "de_DE.ISO-8859-1", "en_GB.UTF-8", Charset::latin1},  // an empty one does not count
      {nullptr, nullptr, nullptr, Charset::latin1},
  };
  for (const auto& c : cases) {
    const char* values[] = {c.lc_all, c.lc_ctype, c.lang};
    for (std::size_t i = 0; i < std::size(kVars); ++i) {
      if (values[i])
        ::setenv(kVars[i], values[i], 1);
      else
        ::unsetenv(kVars[i]);
    }
    EXPECT_EQ(locale_charset(), c.want) << (c.lc_all ? c.lc_all : "-") << " "
                                        << (c.lc_ctype ? c.lc_ctype : "-") << " "
                                        << (c.lang ? c.lang : "-");
  }
}

// Files are written in the charset and read back in either.
TEST_F(CharsetTest, FilesWrittenInTheCharsetAndReadInEither) {
  const std::string name = dir_.file("print.txt");
  for (Charset charset : {Charset::utf8, Charset::latin1}) {
    set_text_charset(charset);
    ASSERT_TRUE(unit_open(2, name, "UNKNOWN"));
    unit_write(2, " by steps of 0.1 Rad/\xB5s");
    unit_write(2, "plain");
    unit_close(2);
    const std::string micro = charset == Charset::utf8 ? "\xC2\xB5" : "\xB5";
    EXPECT_EQ(zeltra::testing::read_file(name), " by steps of 0.1 Rad/" + micro + "s\nplain\n");
  }
  zeltra::testing::write_file(name, "latin \xB5s\nutf \xC2\xB5s\n");
  ASSERT_TRUE(unit_open(3, name, "OLD"));
  std::string rec;
  for (const char* want : {"latin \xB5s", "utf \xB5s"}) {
    ASSERT_EQ(unit_read(3, rec), ReadStatus::ok);
    EXPECT_EQ(rec, want);
  }
  // Standard input too.
  unit5_feed("\xC2\xB5s\n\xB5s\n");
  for (int k = 0; k < 2; ++k) {
    ASSERT_EQ(unit_read(kUnitStdin, rec), ReadStatus::ok);
    EXPECT_EQ(rec, "\xB5s");
  }
  unit5_unfeed();
  set_text_charset(Charset::utf8);
  EXPECT_EQ(encode_text("\xB5"), "\xC2\xB5");
  set_text_charset(Charset::latin1);
  EXPECT_EQ(encode_text("\xC2\xB5 \xB5"), "\xB5 \xB5");
}

}  // namespace
}  // namespace zeltra::output
