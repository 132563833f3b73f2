#include "output/units.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "output/interrupt.h"
#include "support/files.h"
#include "support/terminal_fixture.h"

namespace zeltra::output {
namespace {

using zeltra::testing::read_file;
using zeltra::testing::write_file;

// Each test has a scratch directory; name_ is a file there that does not exist yet.
// The terminal (unit 6) of every test is captured in out_.
class UnitsTest : public zeltra::testing::TerminalFixture {
 protected:
  void TearDown() override {
    zeltra::testing::TerminalFixture::TearDown();
    unit_close_all();
  }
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
// still opens it to be read; a new file in a folder that cannot be written gets the true reason.
// The situation is made here: root writes read-only files anyway, so a root test process gives
// up root in a child before it meets them.
TEST_F(UnitsTest, ResultFilesMustBeWritable) {
  const std::string locked = dir_.file("locked.txt");
  const std::string folder = dir_.file("locked");
  write_file(locked, "kept\n");
  ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);
  ASSERT_EQ(::mkdir(folder.c_str(), 0555), 0);
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  // What the child found, by its exit status.
  const char* const findings[] = {
      "all as expected",
      "a read-only file was opened as a result file",
      "the refusal did not say \"Permission denied\"",
      "the unit was left in use",
      "\"UNKNOWN\" did not open the read-only file for reading",
      "the read-only file did not read back",
      "a new file in a read-only folder was not refused with \"Permission denied\"",
  };
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(77);
    std::string err;
    if (unit_open_result(7, locked, &err)) ::_exit(1);
    if (err != "Permission denied") ::_exit(2);
    if (!unit_is_free(7)) ::_exit(3);
    if (!unit_open(7, locked, "UNKNOWN", &err)) ::_exit(4);
    std::string rec;
    if (unit_read(7, rec) != ReadStatus::ok || rec != "kept") ::_exit(5);
    unit_close(7);
    err.clear();
    if (unit_open(8, folder + "/new.txt", "UNKNOWN", &err) || err != "Permission denied")
      ::_exit(6);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "root here cannot give up root (setuid refused)";
  ASSERT_LT(WEXITSTATUS(status), 7);
  EXPECT_EQ(WEXITSTATUS(status), 0) << findings[WEXITSTATUS(status)];
  EXPECT_EQ(read_file(locked), "kept\n");

  // A directory is never a result file, whoever asks.
  std::string err;
  EXPECT_FALSE(unit_open_result(7, dir_.path(), &err));
  EXPECT_EQ(err, "Is a directory");
  ASSERT_TRUE(unit_open_result(7, name_, &err)) << err;
  unit_write(7, "result");
  unit_close(7);
  EXPECT_EQ(read_file(name_), "result\n");
}

// A result file the system stops taking (a full disk) is reported with its name and reason and
// closed; the rest of what its command writes is dropped, the program goes on, and the unit is
// used again only once it is closed or opened anew. A print file (not a result file) failing
// stays an unhandled failure.
TEST_F(UnitsTest, AResultFileThatFailsIsReportedAndClosed) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  ASSERT_TRUE(unit_open_result(12, "/dev/full"));
  unit_write(12, "first row");
  unit_write(12, "second row");
  unit_flush(12);
  EXPECT_EQ(take_out(), " *** Cannot write \"/dev/full\": No space left on device; the file is closed ***\n");
  EXPECT_TRUE(unit_failed(12));
  EXPECT_FALSE(unit_is_open(12));
  EXPECT_FALSE(unit_is_free(12)) << "its command still writes there";
  unit_close(12);
  EXPECT_FALSE(unit_failed(12));
  EXPECT_TRUE(unit_is_free(12));
  ASSERT_TRUE(unit_open_result(12, name_));
  unit_write(12, "next file");
  unit_close(12);
  EXPECT_EQ(read_file(name_), "next file\n");
}

// Reading keeps at most what the caller can use of a line and says when more was there; a
// "line" that never ends (a device, a binary file) is given up after a bounded look.
TEST_F(UnitsTest, ReadsAreBounded) {
  const std::string endless(kMaxLineScan + 1, 'z');
  write_file(name_, "short\n" + std::string(20, 'x') + "\n" + "kept" + std::string(30, ' ') +
                        std::string(3, '\0') + "\nafter\n" + endless);
  ASSERT_TRUE(unit_open(10, name_, "OLD"));
  const struct {
    ReadStatus status;
    const char* record;
  } want[] = {
      {ReadStatus::ok, "short"},
      {ReadStatus::too_long, "xxxxxxxx"},  // the rest of the line is skipped
      {ReadStatus::ok, "kept    "},          // blanks and NULs beyond the limit mean nothing
      {ReadStatus::ok, "after"},
      {ReadStatus::error, nullptr},
  };
  for (const auto& w : want) {
    std::string rec;
    EXPECT_EQ(unit_read(10, rec, 8), w.status);
    if (w.record) {
      EXPECT_EQ(rec, w.record);
    }
    EXPECT_LE(rec.size(), 8u);
  }
  unit_close(10);
  unit5_feed("abcdefghij\nok\n");
  std::string rec;
  EXPECT_EQ(unit_read(5, rec, 4), ReadStatus::too_long);
  EXPECT_EQ(rec, "abcd");
  EXPECT_EQ(unit_read(5, rec, 4), ReadStatus::ok);
  EXPECT_EQ(rec, "ok");
  unit5_unfeed();
}

// What unit 6 shows of texts from files: controls cannot act on the terminal, and what is
// plain text, Latin-1 or UTF-8, is shown as it is.
// Ctrl-C pressed as a question read straight from standard input appears, before its read
// begins, is answered at once: the read would otherwise wait for the next line typed (the line
// already typed stays for the question asked again).
TEST_F(UnitsTest, AnInterruptBeforeTheReadOfStandardInputIsAnsweredAtOnce) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::write(fds[1], "peaks.db\n", 9), 9);
  ::close(fds[1]);
  const int saved = ::dup(0);
  ASSERT_GE(saved, 0);
  ::dup2(fds[0], 0);
  ::close(fds[0]);
  std::clearerr(stdin);

  take_interrupts(true);
  ASSERT_TRUE(take_interrupt());
  std::string line = "old";
  bool interrupted = false;
  EXPECT_EQ(unit_read_stdin(line, 80, interrupted), ReadStatus::ok);
  EXPECT_TRUE(interrupted);
  EXPECT_EQ(line, "");
  EXPECT_TRUE(clear_interrupt());
  EXPECT_EQ(unit_read_stdin(line, 80, interrupted), ReadStatus::ok);
  EXPECT_FALSE(interrupted);
  EXPECT_EQ(line, "peaks.db");
  take_interrupts(false);

  ::dup2(saved, 0);
  ::close(saved);
  std::clearerr(stdin);
}

TEST_F(UnitsTest, ControlCharactersReachTheTerminalHarmlessly) {
  const struct {
    std::string text, shown;
  } cases[] = {
      {"Run 7 \x1b[2J\x1b]0;owned\x07", "Run 7 ^[[2J^[]0;owned^G"},  // clear screen, window title
      {std::string("pad\0\0", 5), "pad  "},                          // NUL padding is blank
      {"a\tb", "a\tb"},
      {"del\x7f", "del^?"},
      {"csi\x9b" "2J", "csiM-^[2J"},                                   // Latin-1 C1 control
      {"\xc2\x9b" "2J", "M-^[2J"},                                    // the same as UTF-8
      {"t [\xb5s] \xb1", "t [\xb5s] \xb1"},                          // Latin-1 characters
      {"\xe2\x82\xac 5", "\xe2\x82\xac 5"},                          // UTF-8 (0x82 inside it)
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shown_harmlessly(c.text), c.shown);
    unit_write(6, c.text);
    EXPECT_EQ(take_out(), c.shown + "\n");
  }
}

// Only regular files are read as lines of commands or tables: the rest is refused before it is
// opened, so that a FIFO is never waited on and a directory never read.
TEST_F(UnitsTest, OnlyRegularFilesOpenAsTextToRead) {
  write_file(name_, "x\n");
  const std::string fifo = dir_.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string name;
    const char* error;
  } cases[] = {
      {name_, ""},
      {dir_.path(), "is a directory"},
      {fifo, "is not a regular file"},
      {"/dev/null", "is not a regular file"},
      {dir_.file("none"), "No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(not_a_regular_file(c.name), c.error);
    std::string err;
    EXPECT_EQ(unit_open_regular(11, c.name, &err), *c.error == '\0');
    EXPECT_EQ(err, c.error);
    unit_close(11);
  }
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
