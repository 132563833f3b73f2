/*
 * Tests the help reader: matching of topic names, the choice of the help file from arguments,
 * settings or KOVHELP, and the "topic?" dialogue that walks down a tree of topics and back.
 * Answers are fed in advance and the captured screen is searched for the text shown. An empty
 * answer goes up one level and, at the top, leaves help, so the number of empty lines fed must fit
 * the depth reached. The last test repeats the dialogue on a pseudo-terminal.
 */
#include "dialogue/help.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "dialogue/input.h"
#include "output/units.h"
#include "support/dialogue_fixture.h"
#include "support/pty_session.h"

namespace zeltra::dialogue {
namespace {

const std::string kData = std::string(ZELTRA_SOURCE_DIR) + "/tests/dialogue/data";

TEST(HelpMatchTest, FirstWordIsACaseInsensitivePrefix) {
  struct Case {
    const char* query;
    const char* name;
    bool matches;
  };
  // The query is cut to its first word, and that word must begin the name: "  ap more words" fits
  // APPEND, but "apodizex" is longer than APODIZE and fails. A blank query fits QUIT because an
  // empty prefix fits any name.
  for (const Case& c : {Case{"ap", "APODIZE", true}, Case{"AP", "apodize", true}, Case{"", "QUIT", true},
                        Case{"   ", "QUIT", true}, Case{"  ap more words", "APPEND", true},
                        Case{"apodize", "APODIZE", true}, Case{"apodizex", "APODIZE", false},
                        Case{"apx", "APPEND", false}, Case{"x", "", false}, Case{"p", "SEE", false}}) {
    EXPECT_EQ(match(c.query, c.name), c.matches) << '"' << c.query << "\" vs \"" << c.name << '"';
  }
}

// The "topic?" answers are fed through unit 5 and the screen is captured from unit 6.
class HelpTest : public zeltra::testing::DialogueFixture {
 protected:
  void SetUp() override {
    // Set after the base setup; a help call without a directory then finds the test data through
    // this variable.
    DialogueFixture::SetUp();
    ::setenv("KOVHELP", kData.c_str(), 1);
  }
  void TearDown() override {
    DialogueFixture::TearDown();
    // The help settings outlive a single call, so they are blanked here for the test that follows.
    init_help("", "", "");
    ::unsetenv("KOVHELP");
  }
  std::size_t where(std::string_view text) const { return out_.find(text); }
};

TEST_F(HelpTest, BlankSettingsOpenUsersFileFromKovhelpAndListItsTopics) {
  // One empty line is enough, as the dialogue starts at the top level.
  output::unit5_feed("\n");
  help("", "", " ");
  EXPECT_EQ(out_, "help-unx: " + kData + "/users.hlp\n \n    Information available:\n \n" +
                      "ASK                 INDIRECT            \n\ntopic? \n");
}

TEST_F(HelpTest, DirectoryWithOrWithoutSlashAndLeadingBlanks) {
  for (const std::string& path : {kData, kData + "/", "  " + kData}) {
    out_.clear();
    output::unit5_feed("");  // end of input at "topic? " ends the dialogue
    help(path, "  fft  ", " ");
    // Strips trailing blanks but keeps leading ones, as the message shows the path before the two
    // leading blanks are removed. The file opened has a single slash before its name in all three
    // forms.
    const std::string given = path.substr(0, path.find_last_not_of(' ') + 1);
    EXPECT_TRUE(shown("help-unx: path trimming: " + std::to_string(path[0] == ' ' ? 2 : 0) + " ..." +
                      given + "...\n"))
        << out_;
    EXPECT_TRUE(shown("\nhelp-unx: " + kData + "/fft.hlp\n")) << out_;
    EXPECT_TRUE(shown("FFT                 SEE                 PLOT                PHASE               \n"
                      "QUIT                \n\ntopic? \n"))
        << out_;
  }
}

// Without KOVHELP the program's own help directory is used (tests/help/help_dir_test.cpp).
TEST_F(HelpTest, MissingFileSkipsHelp) {
  // No input is fed: a file that cannot be opened ends the call before any topic is asked for.
  help(kData, "nothere", " ");
  EXPECT_EQ(out_, "help-unx: path trimming: 0 ..." + kData + "...\nhelp-unx: Help file unavailable: " + kData +
                      "/nothere.hlp\n");
}

TEST_F(HelpTest, AbbreviationShowsEveryMatchingTopicInTurn) {
  // One empty line for each question: below FFT APODIZE, below FFT and at the top. APPEND has no
  // subtopics and asks nothing.
  output::unit5_feed("\n\n\n");
  help(kData, "fft", "FFT AP");
  const std::size_t apodize = where("FFT APODIZE\n Apodization windows");
  const std::size_t more = where("\n\n Additional information available:\n\nGAUSSIAN            SINE                \n");
  const std::size_t level3 = where("FFT APODIZE topic? \n");
  const std::size_t append = where("FFT APPEND\n Appends the results to the print file.\n");
  const std::size_t level2 = where("\nFFT topic? \n");
  // The leading newline keeps this from matching inside "FFT topic? ", where a blank comes before
  // the word.
  const std::size_t level1 = where("\ntopic? \n");
  ASSERT_NE(apodize, std::string::npos) << out_;
  ASSERT_NE(append, std::string::npos) << out_;
  EXPECT_LT(apodize, more);
  EXPECT_LT(more, level3);
  EXPECT_LT(level3, append);
  EXPECT_LT(append, level2);
  EXPECT_LT(level2, level1);
  // Needed because a failed search returns the largest value, which would satisfy the comparison
  // above.
  EXPECT_NE(level1, std::string::npos);
  EXPECT_FALSE(shown("DATA\n Reads")) << out_;
}

TEST_F(HelpTest, UnknownTopicListsTheTopicsOfItsLevel) {
  output::unit5_feed("\n\n");
  // The message gives the matched part as the file spells it and the unmatched word as typed: "FFT
  // xyz". The list and the next question belong to FFT, the last level found.
  help(kData, "fft", "fft xyz");
  EXPECT_TRUE(shown("No match found for FFT xyz.\nTry the following:\n\n"
                    "APODIZE             APPEND              DATA                \n\nFFT topic? \n"))
      << out_;
  out_.clear();
  output::unit5_feed("\n");
  help(kData, "fft", "nope");
  EXPECT_TRUE(shown("No match found for nope.\nTry the following:\n\nFFT ")) << out_;
}

TEST_F(HelpTest, DialogueWalksDownAndBackUp) {
  // GAUSSIAN has no subtopics, so the question stays at FFT APODIZE. Three empty answers then lead
  // to FFT, to the top and out, which leaves the last line unread.
  output::unit5_feed("p\nfft\napo\ngau\n\n\n\nnever read\n");
  help(kData, "fft", " ");
  // "p" shows both PLOT and PHASE.
  EXPECT_TRUE(shown("topic? p\nPLOT\n Plot commands.\nPHASE\n Phase corrections")) << out_;
  // The topic's text without its comment lines, then its subtopics.
  EXPECT_TRUE(shown("topic? fft\nFFT\n The FFT menu prepares the time spectrum and transforms it.\n\n"
                    " Additional information available:\n\nAPODIZE             APPEND              DATA"))
      << out_;
  EXPECT_FALSE(shown("maintainers")) << out_;
  EXPECT_TRUE(shown("FFT topic? apo\nFFT APODIZE\n")) << out_;
  EXPECT_TRUE(shown("FFT APODIZE topic? gau\nFFT APODIZE GAUSSIAN\n A Gaussian window.\n\nFFT APODIZE topic? \n"
                    "\nFFT topic? \n\ntopic? \n"))
      << out_;
  // The empty answer at the top level returned; the next line is still unread.
  Text<kPhysicalLength> rest;
  ASSERT_TRUE(getinput("", rest));
  EXPECT_EQ(rest.str(), "never read");
}

TEST_F(HelpTest, HelpCommandStartsAtTheAskTopic) {
  output::unit5_feed("\\H\n\nok\n");
  Text<kAnswerLength> line;
  int nch = 0;
  // A help request is not an answer, so the question is repeated until "ok" arrives.
  while (read_answer("Q? ", line, nch) != AnswerStatus::answer) {
  }
  EXPECT_EQ(line.str(), "ok");
  EXPECT_TRUE(shown("help-unx: " + kData + "/users.hlp\n")) << out_;
  EXPECT_TRUE(shown("\nASK\n Answers are typed after the prompt")) << out_;
  // The newline directly after the name picks out a topic heading; in a topic list the name is
  // followed by padding.
  EXPECT_FALSE(shown("INDIRECT\n")) << out_;
}

TEST_F(HelpTest, SettingsNameTheFileOfAPlainHelpRequest) {
  init_help(kData, "fft", "SEE");
  EXPECT_EQ(cb_ask_help.file.str(), "fft");
  // The first empty line ends the help dialogue and "ok" answers the question.
  output::unit5_feed("??\n\nok\n");
  Text<kAnswerLength> line;
  int nch = 0;
  while (read_answer("Q? ", line, nch) != AnswerStatus::answer) {
  }
  EXPECT_EQ(line.str(), "ok");
  EXPECT_TRUE(shown("help-unx: " + kData + "/fft.hlp\n")) << out_;
}

TEST(HelpTerminalTest, TopicPromptOnReadline) {
  zeltra::testing::PtySession s([] {
    // Lets the terminal itself decide that the session is interactive.
    input_force_batch(-1);
    help(kData, "fft", " ");
    std::printf("DONE\n");
    std::fflush(stdout);
    return 0;
  });
  ASSERT_TRUE(s.started());
  ASSERT_TRUE(s.wait_for("topic? "));
  s.send_line("fft");
  ASSERT_TRUE(s.wait_for("Additional information available:"));
  ASSERT_TRUE(s.wait_for("FFT topic? "));
  // An empty line at the FFT level goes back to the top question; the second one below leaves
  // help, and DONE proves that the call returned.
  s.send_line("");
  ASSERT_TRUE(s.wait_for("topic? "));
  s.send_line("");
  ASSERT_TRUE(s.wait_for("DONE"));
  EXPECT_EQ(s.wait_exit(), 0);
}

}  // namespace
}  // namespace zeltra::dialogue
