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
#include "support/dialogue_fixture.h"
#include "support/files.h"

namespace zeltra::dbfile {
namespace {

namespace fs = std::filesystem;
using zeltra::testing::read_file;
using zeltra::testing::write_file;

// In batch mode, the terminal captured, in a scratch directory (folder_).
class AsnfilTest : public zeltra::testing::DialogueFixture {
 protected:
  AsnfilTest() : DialogueFixture(1) {}
  const fs::path folder_{dir_.path()};
};

TEST_F(AsnfilTest, WritingReplacesAnExistingFile) {
  const fs::path name = folder_ / "peaks.db";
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

// At the terminal a name that does not open is said with its reason and asked again (an empty
// one silently): a file to read must be a regular file, a file to write must be writable
// (opened for reading only, the first record written to it would end the program).
TEST_F(AsnfilTest, AskedAgainWithTheReasonUntilTheFileOpens) {
  dialogue::input_force_batch(0);
  const fs::path good = folder_ / "in.db";
  write_file(good.string(), " TITLE\n");
  const std::string missing = (folder_ / "missing.db").string();
  const std::string nodir = (folder_ / "no/such.db").string();
  const std::string folder = folder_.string();
  for (char mode : {'R', 'U'}) {
    SCOPED_TRACE(mode);
    out_.clear();
    const std::string target = mode == 'R' ? good.string() : (folder_ / "out.db").string();
    output::unit5_feed("\n" + (mode == 'R' ? missing + "\n" : "") + nodir + "\n" + folder + "\n" +
                       target + "\n");
    std::int32_t status = -1;
    asnfil(48, mode, status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(output::unit_is_open(48));
    if (mode == 'R') {
      EXPECT_NE(out_.find(" *** Could not open file " + missing + ": No such file or directory\n"),
                std::string::npos) << out_;
    }
    EXPECT_NE(out_.find(" *** Could not open file " + nodir + ": No such file or directory\n"),
              std::string::npos) << out_;
    EXPECT_NE(out_.find(" *** Could not open file " + folder + ": " +
                        (mode == 'R' ? "is a directory" : "Is a directory") + "\n"),
              std::string::npos) << out_;
    EXPECT_EQ(out_.rfind(" Enter FileName >  Enter FileName >  *** ", 0), 0u)
        << "the empty name is asked again without a word: " << out_;
    output::unit_close(48);
  }
  EXPECT_FALSE(fs::exists(missing)) << "reading creates nothing";
}

// In a script the line after a name that does not open is not a second try at the name: the
// session stops with its reason, and nothing is written under the next line's name.
TEST_F(AsnfilTest, ANameThatDoesNotOpenStopsABatchSession) {
  const std::string nodir = (folder_ / "no/such.db").string();
  EXPECT_EXIT(
      {
        output::unit5_feed(nodir + "\nDB_FFT\n");
        std::int32_t status = 0;
        asnfil(47, 'U', status);
        std::_Exit(9);
      },
      ::testing::ExitedWithCode(3),
      "^zeltra: stopped: file \".*no/such.db\" cannot be opened: No such file or directory\n$");
  EXPECT_FALSE(fs::exists("DB_FFT"));
}

// The name is taken whole: a name longer than 80 characters used to be cut to another file's.
TEST_F(AsnfilTest, ALongNameIsTakenWhole) {
  const std::string name = (folder_ / (std::string(120, 'p') + ".db")).string();
  output::unit5_feed(name + "\n");
  std::int32_t status = -1;
  asnfil(47, 'U', status);
  output::unit_write(47, " TITLE");
  output::unit_close(47);
  EXPECT_EQ(read_file(name), " TITLE\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator{}), 1);
}

TEST_F(AsnfilTest, OnlyRAndUOpenAFile) {
  // Any other mode (lower case included) asks once, closes the unit and opens nothing.
  for (char mode : {'u', 'r', 'X'}) {
    out_.clear();
    const fs::path name = folder_ / "never.db";
    ASSERT_TRUE(output::unit_open(47, (folder_ / "open.db").string(), "UNKNOWN"));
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
