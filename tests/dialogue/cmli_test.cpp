/*
 * Checks command menus end to end: lines are fed to unit 5, a menu call turns the answer into the
 * 1-based number of a name in a table of 8-character columns, and the tests compare that number,
 * the arguments and the captured terminal text. Fed lines are used up in order and out_ gathers
 * what is written, so lines go in before the call and out_ is cleared between cases that look for
 * absent text. Delimiters, abbreviation, upper-casing and batch mode are settings made outside the
 * menu call that change how a later menu reads its line.
 */
#include "dialogue/cmli.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

#include "dialogue/help.h"
#include "dialogue/input.h"
#include "dialogue/parse.h"
#include "output/units.h"
#include "support/dialogue_fixture.h"

namespace zeltra::dialogue {
namespace {

// The FFT menu's table, with its blank entry, and the APOD menu's, without one.
constexpr std::string_view kFft =
    "COMPLEX DATA    TIME_RNGFREQBINSY_VALUE LAPLACE APODIZE QUADRATUFLATTEN         "
    "FFT(GO) QUIT    ";
// Counting in eights gives SINE 2, GAUSSIAN 4, STRONG 8 and NONE 9, the numbers expected below.
// TRIANGLE fills its column and runs straight into GAUSSIAN, so a shorter name must be padded to
// exactly eight characters.
constexpr std::string_view kApod =
    "EXPNTIALSINE    TRIANGLEGAUSSIANPOWER   WEAK    MEDIUM  STRONG  NONE    ";

class CmliTest : public zeltra::testing::DialogueFixture {
 protected:
  // The result starts at -1, which is no entry number, so a call that leaves icmd unset cannot
  // pass for a match.
  int menu(std::string_view table, int ncmd, std::string_view lines) {
    output::unit5_feed(lines);
    int icmd = -1;
    cmli0("FFT: ", ncmd, -8, table, icmd);
    return icmd;
  }
};

TEST_F(CmliTest, PrefixMatchingTakesTheEarlierName) {
  struct Case {
    std::string_view answer;
    int want;
  };
  // The first entry in table order that begins with the typed word wins: "f" gives FREQBINS (4)
  // although FLATTEN (9) and FFT(GO) (11) also fit, and "q" gives QUADRATU (8), so QUIT needs
  // "qui".
  const Case cases[] = {
      {"fft", 11},      {"f", 4},         {"FF", 11},       {"", 10},  // empty: the blank entry
      {"data", 2},      {"Data extra", 2}, {"q", 8},        {"qui", 12},  {"  complex", 1},
      {"HELPME\nquit", 12},  // HELP at the start of a word opens the help text first
      {"TIME_RNG,0.5", 3},
  };
  // With no such help file the reader reports it and returns without asking for a topic, which
  // leaves "quit" for the menu; an opened file would take that line as a topic.
  cmli_help(dir_.file("no_help_here"), "nohelp", "");
  for (const Case& c : cases) {
    out_.clear();
    EXPECT_EQ(menu(kFft, 12, std::string(c.answer) + "\n"), c.want) << c.answer;
    if (c.answer.starts_with("HELP")) {
      EXPECT_NE(out_.find("help-unx"), std::string::npos) << "HELPME goes to the help reader";
    }
    EXPECT_EQ(out_.find("Unrecognized"), std::string::npos) << c.answer;
  }
}

TEST_F(CmliTest, ArgumentsFollowTheCommandWord) {
  std::array<float, 4> range{9, 9, 9, 9};
  int icmd = 0;
  // Two numbers for the four fields of "4R" leave the last two at 0, not at the 9 they held. In
  // the second line the comma belongs to the word, which is cut to TIME_RNG, so 0.5 is lost and
  // the values of the first call are overwritten with zeros.
  output::unit5_feed("time_rng 0.5, 8\nTIME_RNG,0.5\n");
  cmli1("FFT: ", 12, -8, kFft, icmd, "4R", range);
  EXPECT_EQ(icmd, 3);
  EXPECT_EQ(range, (std::array<float, 4>{0.5F, 8.0F, 0.0F, 0.0F}));
  cmli1("FFT: ", 12, -8, kFft, icmd, "4R", range);
  EXPECT_EQ(icmd, 3);
  EXPECT_EQ(range, (std::array<float, 4>{0, 0, 0, 0})) << "the word ran to the first blank";
}

// A command that opens a menu of its own (APODIZE, the window menu) hands what follows it on
// its line to that menu's question: "APODIZE NONE" in one line. Other commands read their
// arguments as before, and a bad number asks the menu again.
TEST_F(CmliTest, ACommandThatOpensAMenuHandsItTheRestOfTheLine) {
  // APODIZE is entry 7 of kFft.
  constexpr std::array<int, 1> kOpens = {7};
  std::array<float, 4> args{9, 9, 9, 9};
  int icmd = 0, choice = 0;
  // These seven lines serve eight menu calls: two APOD questions take the rest of an APODIZE line
  // and read nothing, the third reads STRONG because its line had no rest, and the last FFT call
  // uses two lines since "nothing" is not a number. Adding or dropping a line shifts the answers
  // of the calls after it.
  output::unit5_feed("APODIZE NONE\napodize sine 0.5,1\nAPODIZE\nSTRONG\n"
                     "TIME_RNG 0.5, 8\nTIME_RNG nothing,1\nTIME_RNG 0.25,1\n");
  cmli_sub("FFT: ", 12, -8, kFft, kOpens, icmd, "4R", args);
  EXPECT_EQ(icmd, 7);
  EXPECT_EQ(args, (std::array<float, 4>{0, 0, 0, 0}));
  cmli0("APOD: ", 9, -8, kApod, choice);
  EXPECT_EQ(choice, 9) << "NONE, from the APODIZE line";
  cmli_sub("FFT: ", 12, -8, kFft, kOpens, icmd, "4R", args);
  std::array<float, 2> regions{};
  cmli1("APOD: ", 9, -8, kApod, choice, "2R", regions);
  EXPECT_EQ(choice, 2);
  EXPECT_EQ(regions, (std::array<float, 2>{0.5F, 1.0F}));
  cmli_sub("FFT: ", 12, -8, kFft, kOpens, icmd, "4R", args);
  cmli0("APOD: ", 9, -8, kApod, choice);
  EXPECT_EQ(choice, 8) << "APODIZE alone: the menu asks";
  cmli_sub("FFT: ", 12, -8, kFft, kOpens, icmd, "4R", args);
  EXPECT_EQ(icmd, 3);
  EXPECT_EQ(args, (std::array<float, 4>{0.5F, 8.0F, 0.0F, 0.0F}));
  cmli_sub("FFT: ", 12, -8, kFft, kOpens, icmd, "4R", args);
  EXPECT_EQ(icmd, 3);
  EXPECT_EQ(args, (std::array<float, 4>{0.25F, 1.0F, 0.0F, 0.0F})) << "asked again";
  EXPECT_NE(out_.find("nothing"), std::string::npos) << out_;
  EXPECT_EQ(out_.find("Unrecognized"), std::string::npos) << out_;
}

TEST_F(CmliTest, MenusSplitAtCommasAndRestoreTheUsersDelimiters) {
  // With ";" as the delimiter "1,2" would not split into two integers, so the result shows that
  // the menu sets its own delimiters while it reads and puts the user's back afterwards.
  parse_set_delims(";");
  std::array<std::int32_t, 2> n{};
  int icmd = 0;
  output::unit5_feed("DATA 1,2\n");
  cmli1("FFT: ", 12, -8, kFft, icmd, "2I", n);
  EXPECT_EQ(icmd, 2);
  EXPECT_EQ(n, (std::array<std::int32_t, 2>{1, 2}));
  EXPECT_EQ(parse_state.delim.view(), ";");
}

TEST_F(CmliTest, UnrecognisedWordIsReportedAndAskedAgain) {
  // The typed word must be a prefix of the name, not the other way round: DATAX begins with DATA
  // and still fails. The message shows the word padded to eight characters.
  EXPECT_EQ(menu(kFft, 12, "DATAX\nquit\n"), 12);
  EXPECT_NE(out_.find("\n *** CMLI -- Unrecognized Command \"DATAX   \"\n\n"), std::string::npos)
      << out_;
  out_.clear();
  EXPECT_EQ(menu(kApod, 9, "\nnone\n"), 9);
  EXPECT_NE(out_.find(" *** CMLI -- Unrecognized Command \"        \"\n"), std::string::npos)
      << "no blank entry: an empty line is unrecognised\n" << out_;
  out_.clear();
  // Cut to GAUSSIAN the word matches entry 4; without the cut it would be refused and "sin" would
  // answer with 2.
  EXPECT_EQ(menu(kApod, 9, "gaussianlonger\nsin\n"), 4) << "the word is cut to 8 characters";
  EXPECT_EQ(out_.find("Unrecognized"), std::string::npos);
}

TEST_F(CmliTest, WithoutAbbreviationsOrUpperCasing) {
  cmli_abbrev(false);
  EXPECT_EQ(menu(kFft, 12, "dat\ndata\n"), 2) << "only the whole name matches";
  EXPECT_EQ(out_.find("Unrecognized Command \"DAT") != std::string::npos, true) << out_;
  // Abbreviations have to be on again here, because the second half expects "DA" to find DATA.
  // Without upper-casing "data" is compared as typed and refused.
  cmli_abbrev(true);
  cmli_upper(false);
  EXPECT_EQ(menu(kFft, 12, "data\nDA\n"), 2);
  EXPECT_NE(out_.find("\"data"), std::string::npos) << out_;
}

TEST_F(CmliTest, QuestionMarkListsTheCommands) {
  EXPECT_EQ(menu(kFft, 12, "?\nquit\n"), 12);
  // Seven columns of ten in a 72-column line, written after one blank.
  const auto row = [](std::string s) { return " " + s + std::string(72 - s.size(), ' ') + "\n"; };
  const std::string listing =
      // The blank entry (an empty line is FFT(GO)) is not a name to list or count.
      " 11 CMLI Commands:\n" +
      row("COMPLEX   DATA      TIME_RNG  FREQBINS  Y_VALUE   LAPLACE   APODIZE") +
      row("QUADRATU  FLATTEN   FFT(GO)   QUIT") + "  \n";
  EXPECT_NE(out_.find("FFT: ?\n" + listing + "FFT: quit\n"), std::string::npos) << out_;
}

TEST_F(CmliTest, NoCommandsNoQuestion) {
  // Starting from 5 shows that an empty menu writes 0 to icmd, and it does so without printing a
  // prompt.
  int icmd = 5;
  cmli0("FFT: ", 0, -8, "", icmd);
  EXPECT_EQ(icmd, 0);
  EXPECT_EQ(out_, "");
}

TEST_F(CmliTest, UnrecognisedCommandAbandonsIndirectInput) {
  const std::string outer = "outer.cmd";
  // The inner file is two levels deep when BOGUS is met. By default both levels are dropped, so
  // neither DATA line is used and the typed QUIT answers.
  zeltra::testing::write_file(outer, "@inner.cmd\nDATA\n");
  zeltra::testing::write_file("inner.cmd", "BOGUS\nDATA\n");
  set_ask_file(outer);
  EXPECT_EQ(menu(kFft, 12, "QUIT\n"), 12) << "both files closed, QUIT typed at the terminal";
  EXPECT_EQ(ask_luns.depth, 0);

  cmli_indir_ok(true);
  set_ask_file(outer);
  EXPECT_EQ(menu(kFft, 12, "QUIT\n"), 2) << "indir_ok: the inner file goes on with DATA";
  // Both files still have their ends to reach, so the two levels stay open after the answer.
  EXPECT_EQ(ask_luns.depth, 2);
}

using CmliDeathTest = CmliTest;

TEST_F(CmliDeathTest, BatchModeStopsOnAnUnrecognisedCommand) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Runs in the child process of EXPECT_EXIT. Status 9 means that the menu returned, 3 that the
  // program stopped itself, so the two outcomes cannot be confused.
  const auto run = [](std::string_view lines) {
    input_force_batch(1);
    output::unit5_feed(lines);
    int icmd = 0;
    cmli0("FFT: ", 9, -8, kApod, icmd);
    std::fprintf(stderr, "went on with %d\n", icmd);
    std::exit(9);
  };
  // A script that goes on past a command it does not have would answer the wrong prompts: it
  // stops, with the status of input that cannot be used and the reason.
  EXPECT_EXIT(run("BOGUS\nNONE\n"), ::testing::ExitedWithCode(3),
              "^zeltra: stopped: unrecognised command \"BOGUS\" at the prompt \"FFT:\"\n$");
  // The question mark is escaped because the expected text is a regular expression.
  EXPECT_EXIT(run("?\nNONE\n"), ::testing::ExitedWithCode(3), "command \"\\?\"")
      << "no listing in batch";
  EXPECT_EXIT(run("HELP\nNONE\n"), ::testing::ExitedWithCode(3), "command \"HELP\"");
  // The two nines are unrelated: one is the exit status of run, the other the entry number of
  // NONE.
  EXPECT_EXIT(run("NONE\n"), ::testing::ExitedWithCode(9), "went on with 9");
}

struct MenuCase {
  std::string_view table;
  int ncmd;
  std::string typed;
  int icmd;
  std::array<float, 4> args;
  std::string transcript;
};

TEST_F(CmliTest, MenuWordsAndArguments) {
  const MenuCase cases[] = {
      {kFft, 12, "fft\n", 11, {}, "M: fft\n"},
      {kFft, 12, "f\n", 4, {}, "M: f\n"},
      {kFft, 12, "\n", 10, {}, "M: \n"},  // the blank entry
      {kFft, 12, "time_rng 0.5, 8\n", 3, {0.5F, 8, 0, 0}, "M: time_rng 0.5, 8\n"},
      {kFft, 12, "TIME_RNG,0.5\n", 3, {}, "M: TIME_RNG,0.5\n"},
      {kFft, 12, "DATAX\nquit\n", 12, {},
       "M: DATAX\n *** CMLI -- Unrecognized Command \"DATAX   \"\n\nM: quit\n"},
      {kApod, 9, "\nnone\n", 9, {},
       "M: \n *** CMLI -- Unrecognized Command \"        \"\n\nM: none\n"},
  };
  for (const MenuCase& c : cases) {
    SCOPED_TRACE(c.typed);
    out_.clear();
    output::unit5_feed(c.typed);
    // The nines make the expected zeros meaningful: a command typed without arguments must clear
    // all four values.
    std::array<float, 4> args{9, 9, 9, 9};
    int icmd = -1;
    cmli1("M: ", c.ncmd, -8, c.table, icmd, "4R", args);
    EXPECT_EQ(icmd, c.icmd);
    EXPECT_EQ(args, c.args);
    EXPECT_EQ(out_, c.transcript);
  }
}

TEST_F(CmliTest, HelpmeIsHelp) {
  const std::string data = std::string(ZELTRA_SOURCE_DIR) + "/tests/dialogue/data";
  cmli_help(data, "fft", "");
  std::string transcripts[2];
  const char* words[2] = {"HELP", "HELPME"};
  for (int i = 0; i < 2; ++i) {
    out_.clear();
    output::unit5_feed(std::string(words[i]) +
                       "\n\nquit\n");  // the empty line leaves the help reader
    int icmd = 0;
    cmli0("M: ", 12, -8, kFft, icmd);
    EXPECT_EQ(icmd, 12) << words[i];
    transcripts[i] = out_;
  }
  EXPECT_NE(transcripts[0].find("help-unx: " + data + "/fft.hlp\n"), std::string::npos)
      << transcripts[0];
  EXPECT_EQ(transcripts[0].find("Unrecognized"), std::string::npos) << transcripts[0];
  // Swaps the echoed first line and compares the rest, so both words must produce the same help
  // text and the same prompts after it.
  EXPECT_EQ(transcripts[1], "M: HELPME" + transcripts[0].substr(std::string("M: HELP").size()));
}

}  // namespace
}  // namespace zeltra::dialogue
