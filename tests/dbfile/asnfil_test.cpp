#include "dbfile/asnfil.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "dialogue/input.h"
#include "output/units.h"
#include "support/files.h"

namespace zeltra::dbfile {
namespace {

namespace fs = std::filesystem;
using zeltra::testing::read_file;
using zeltra::testing::write_file;

class AsnfilTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dialogue::input_force_batch(1);
    dialogue::input_reset();
    output::unit6_capture(&out_);
  }
  void TearDown() override {
    output::unit6_capture(nullptr);
    output::unit5_unfeed();
    dialogue::input_reset();
    dialogue::input_force_batch(-1);
    output::unit_close_all();
  }
  zeltra::testing::ScratchDir scratch_;
  const fs::path dir_{scratch_.path()};
  std::string out_;
};

TEST_F(AsnfilTest, WritingReplacesAnExistingFile) {
  const fs::path name = dir_ / "peaks.db";
  write_file(name.string(), "old contents that must go\nsecond line\n");
  output::unit5_feed("  " + name.string() + "\n");
  std::int32_t status = 7;
  asnfil(47, 'U', status);
  EXPECT_EQ(status, 0);
  output::unit_write(47, " TITLE");
  output::unit_close(47);
  EXPECT_EQ(read_file(name.string()), " TITLE\n");
  EXPECT_EQ(out_, " Enter FileName >   " + name.string() + "\n") << "the name read is shown";
}

// A file to write that cannot be written (a sysfs attribute refuses even root) is asked again:
// opened for reading only, the first record written to it would end the program.
TEST_F(AsnfilTest, AFileThatCannotBeWrittenIsAskedAgain) {
  const std::string unwritable = "/sys/devices/system/cpu/online";
  const int fd = ::open(unwritable.c_str(), O_WRONLY);
  if (fd >= 0) ::close(fd);
  if (fd >= 0 || errno == ENOENT) GTEST_SKIP() << unwritable << " can be written here";
  const fs::path good = dir_ / "peaks.db";
  output::unit5_feed(unwritable + "\n" + good.string() + "\n");
  std::int32_t status = 7;
  asnfil(47, 'U', status);
  EXPECT_EQ(status, 0);
  output::unit_write(47, " TITLE");
  output::unit_close(47);
  EXPECT_EQ(read_file(good.string()), " TITLE\n");
}

TEST_F(AsnfilTest, AskedAgainUntilTheFileOpens) {
  // An empty name, a missing file to read, a directory that does not exist: asked again
  // without a message of its own.
  const fs::path good = dir_ / "in.db";
  write_file(good.string(), " TITLE\n");
  output::unit5_feed("\n" + (dir_ / "missing.db").string() + "\n" + (dir_ / "no/such.db").string() +
                     "\n" + good.string() + "\n");
  std::int32_t status = -1;
  asnfil(48, 'R', status);
  EXPECT_EQ(status, 0);
  std::string line;
  ASSERT_EQ(output::unit_read(48, line), output::ReadStatus::ok);
  EXPECT_EQ(line, " TITLE");
  std::size_t prompts = 0;
  for (std::size_t p = out_.find(" Enter FileName > "); p != std::string::npos;
       p = out_.find(" Enter FileName > ", p + 1)) {
    ++prompts;
  }
  EXPECT_EQ(prompts, 4u);
  EXPECT_EQ(out_.find("***"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ / "missing.db")) << "reading creates nothing";
}

TEST_F(AsnfilTest, OnlyRAndUOpenAFile) {
  // Any other mode (lower case included) asks once, closes the unit and opens nothing.
  for (char mode : {'u', 'r', 'X'}) {
    out_.clear();
    const fs::path name = dir_ / "never.db";
    ASSERT_TRUE(output::unit_open(47, (dir_ / "open.db").string(), "UNKNOWN"));
    output::unit5_feed(name.string() + "\n" + name.string() + "\n");
    std::int32_t status = 5;
    asnfil(47, mode, status);
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(output::unit_is_open(47)) << mode;
    EXPECT_FALSE(fs::exists(name)) << mode;
    EXPECT_EQ(out_, " Enter FileName > " + name.string() + "\n") << mode;
  }
}

TEST_F(AsnfilTest, EndOfInputStopsInsteadOfAskingForever) {
  EXPECT_EXIT(
      {
        output::unit5_feed("\n");  // one empty name, then nothing more
        std::int32_t status = 0;
        asnfil(47, 'U', status);
        std::_Exit(3);
      },
      ::testing::ExitedWithCode(0), "^$");
}

}  // namespace
}  // namespace zeltra::dbfile
