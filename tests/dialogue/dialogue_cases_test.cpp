// The dialogue's answer rules seen through the public questions and menus: whole question
// cycles (prompt, answer line, conversion, asked again) with the terminal transcript compared
// character for character.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "dialogue/ask.h"
#include "dialogue/cmli.h"
#include "dialogue/help.h"
#include "dialogue/input.h"
#include "dialogue/parse.h"
#include "output/units.h"
#include "support/dialogue_fixture.h"
#include "support/pty_session.h"

namespace zeltra::ask {
namespace {

namespace fs = std::filesystem;

// Names sit in columns of eight, so the blank column after FLATTEN is entry 10 and QUIT is 12. An
// empty answer selects that blank entry.
constexpr std::string_view kFft =
    "COMPLEX DATA    TIME_RNGFREQBINSY_VALUE LAPLACE APODIZE QUADRATUFLATTEN         "
    "FFT(GO) QUIT    ";
constexpr std::string_view kApod =
    "EXPNTIALSINE    TRIANGLEGAUSSIANPOWER   WEAK    MEDIUM  STRONG  NONE    ";

// Interactive mode with the typed lines fed through unit 5 (each shown after its prompt) and
// the terminal captured; every test in a fresh directory for its command files.
class DialogueCases : public zeltra::testing::DialogueFixture {};

// ---- Questions -------------------------------------------------------------------------------

struct QuestionCase {
  // Names the case in the trace of a failure.
  const char* what;
  std::string typed;
  // The variables live inside the function, so a case picks its own types and starting values and
  // shares none with the others.
  std::function<void()> ask_and_check;  // asks one question and checks the variables
  std::string transcript;               // the whole terminal output
};

TEST_F(DialogueCases, AnswersFillTheFieldsOfOneQuestion) {
  using I3 = std::array<std::int32_t, 3>;
  const QuestionCase cases[] = {
      {"empty middle token without defaults", "1,,3\n",
       [] {
         // The nines tell a stored 0 from an untouched field: ask1 turns the empty middle token
         // into 0.
         I3 v{9, 9, 9};
         ask1("V? ", "3I", v);
         EXPECT_EQ(v, (I3{1, 0, 3}));
       },
       "V? 1,,3\n"},
      {"empty middle token with defaults", "1,,3\n",
       [] {
         // The same answer through ask1d keeps the 9 in the middle, and the current values are
         // shown in braces after the prompt.
         I3 v{9, 9, 9};
         ask1d("V? ", "3I", v);
         EXPECT_EQ(v, (I3{1, 9, 3}));
       },
       "V? {[9, 9, 9]} 1,,3\n"},
      {"empty answer, real, no defaults", "\n",
       [] {
         // Without defaults an empty answer still writes the variable, here 4 to 0.
         float x = 4;
         ask1("X? ", "1R", x);
         EXPECT_EQ(x, 0.0F);
       },
       "X? \n"},
      {"empty answer, real, defaults", "\n",
       [] {
         float x = 4;
         ask1d("X? ", "1R", x);
         EXPECT_EQ(x, 4.0F);
       },
       "X? {4} \n"},
      {"empty answer, text", "\n",
       [] {
         // The old text must be blanked by an empty answer, not kept.
         Text<20> t("was here");
         ask1("T? ", "20A", t);
         EXPECT_TRUE(t.blank());
       },
       "T? \n"},
      {"brackets ignored in a number", "[2.5]\n",
       [] {
         float x = 0;
         ask1("X? ", "1R", x);
         EXPECT_EQ(x, 2.5F);
       },
       "X? [2.5]\n"},
      {"brackets kept in a text", "[2.5]\n",
       [] {
         // The brackets dropped from a number stay in a text, and the five characters are padded
         // with blanks to the field's ten.
         Text<10> t;
         ask1("T? ", "10A", t);
         EXPECT_EQ(t.view(), "[2.5]     ");
       },
       "T? [2.5]\n"},
      {"quoted text holds the delimiter", "'a,b', 7\n",
       [] {
         // The quotes keep the comma inside the first token, so the 7 after the second comma
         // reaches the integer.
         Text<10> t;
         std::int32_t n = 0;
         ask2("T, N? ", "10A", t, "I", n);
         EXPECT_EQ(t.view(), "a,b       ");
         EXPECT_EQ(n, 7);
       },
       "T, N? 'a,b', 7\n"},
      {"doubled quote stored once", "it''s\n",
       [] {
         Text<10> t;
         ask1("T? ", "10A", t);
         EXPECT_EQ(t.view(), "it's      ");
       },
       "T? it''s\n"},
      {"word field ends at the blank", "abc def\n",
       [] {
         // A W field stops at the blank, which leaves "def" for the A field after it.
         Text<8> w;
         Text<8> t;
         ask2("W, T? ", "8W", w, "8A", t);
         EXPECT_EQ(w.view(), "abc     ");
         EXPECT_EQ(t.view(), "def     ");
       },
       "W, T? abc def\n"},
      {"word field keeps commas", "abc,def\n",
       [] {
         // A comma does not end a W field, unlike the other fields tested here.
         Text<8> w;
         ask1("W? ", "8W", w);
         EXPECT_EQ(w.view(), "abc,def ");
       },
       "W? abc,def\n"},
      {"integers: an expression, halves away from zero", "2*3, 7.5, -7.5\n",
       [] {
         // Truncation would give 7 and -7 for the last two; the fields round to 8 and -8. The
         // first token shows that a number may be an expression.
         I3 v{};
         ask1("N? ", "3I", v);
         EXPECT_EQ(v, (I3{6, 8, -8}));
       },
       "N? 2*3, 7.5, -7.5\n"},
      {"a continued line is one answer", "1,\\\n2\n",
       [] {
         // The backslash is dropped and the lines join to "1,2" before the fields are filled; the
         // prompt appears again for the second line.
         std::int32_t a = 0;
         std::int32_t b = 0;
         ask2("A, B? ", "I", a, "I", b);
         EXPECT_EQ(a, 1);
         EXPECT_EQ(b, 2);
       },
       "A, B? 1,\\\nA, B? 2\n"},
      {"an expression command, then the answer", "\\=2*pi\n5\n",
       [] {
         // The command line prints its value and is not an answer, so the question is asked again
         // and the variable gets 5, not 6.28.
         float x = 0;
         ask1("X? ", "R", x);
         EXPECT_EQ(x, 5.0F);
       },
       "X? \\=2*pi\n       6.2831853    \nX? 5\n"},
  };
  for (const QuestionCase& c : cases) {
    SCOPED_TRACE(c.what);
    out_.clear();
    // The typed lines must be in place before the question runs, as it reads them at once.
    unit5_feed(c.typed);
    c.ask_and_check();
    // Compares the whole output, so an extra prompt or a missing blank fails the case as well.
    EXPECT_EQ(out_, c.transcript);
  }
}

// ---- Menus -----------------------------------------------------------------------------------

struct MenuCase {
  std::string_view table;
  int ncmd;
  // May hold more than one line: after a refused word the menu reads the next.
  std::string typed;
  int icmd;
  // An empty initializer stands for four zeros, the values expected when the command has no
  // arguments.
  std::array<float, 4> args;
  std::string transcript;
};

TEST_F(DialogueCases, MenuWordsAndArguments) {
  // TIME_RNG appears twice to show where its word ends: at a blank the numbers follow and give 0.5
  // and 8, while a comma directly after the name becomes part of the word and the 0.5 is lost.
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
    unit5_feed(c.typed);
    // Nonzero starting values show that unused argument fields are set to 0.
    std::array<float, 4> args{9, 9, 9, 9};
    int icmd = -1;
    cmli1("M: ", c.ncmd, -8, c.table, icmd, "4R", args);
    EXPECT_EQ(icmd, c.icmd);
    EXPECT_EQ(args, c.args);
    EXPECT_EQ(out_, c.transcript);
  }
}

TEST_F(DialogueCases, HelpmeIsHelp) {
  const std::string data = std::string(ZELTRA_SOURCE_DIR) + "/tests/dialogue/data";
  cmli_help(data, "fft", "");
  std::string transcripts[2];
  const char* words[2] = {"HELP", "HELPME"};
  for (int i = 0; i < 2; ++i) {
    // Each word needs a transcript of its own, since the two are compared below.
    out_.clear();
    unit5_feed(std::string(words[i]) + "\n\nquit\n");  // the empty line leaves the help reader
    int icmd = 0;
    cmli0("M: ", 12, -8, kFft, icmd);
    EXPECT_EQ(icmd, 12) << words[i];
    transcripts[i] = out_;
  }
  EXPECT_NE(transcripts[0].find("help-unx: " + data + "/fft.hlp\n"), std::string::npos)
      << transcripts[0];
  EXPECT_EQ(transcripts[0].find("Unrecognized"), std::string::npos) << transcripts[0];
  // After the echoed word the two transcripts must agree character for character, help text and
  // later prompt included.
  EXPECT_EQ(transcripts[1], "M: HELPME" + transcripts[0].substr(std::string("M: HELP").size()));
}

// ---- Command files ---------------------------------------------------------------------------

struct FileCase {
  const char* what;
  // Pairs of file name and content, written before the questions are asked.
  std::vector<std::pair<std::string, std::string>> files;
  std::string typed;
  std::vector<std::int32_t> answers;  // one integer question each
  std::vector<std::string> shown;     // lines the transcript holds, in this order
};

TEST_F(DialogueCases, CommandFilesAnswerQuestions) {
  std::vector<std::pair<std::string, std::string>> nest;
  // Builds a chain in which n1 to n10 each include the next file, so n11 is the eleventh level,
  // one more than allowed.
  for (int i = 1; i <= 10; ++i) {
    nest.emplace_back("n" + std::to_string(i), "@n" + std::to_string(i + 1) + "\n");
  }
  nest.emplace_back("n11", "42\n");
  const std::string long_name(40, 'q');
  // In the loop case the counter starts at 0 and its assignment line is itself the integer answer:
  // the first pass gives 1, "\L 2" adds two passes for 2 and 3, and the terminal gives 9. The
  // chain case reports the eleventh level but still reads its 42, then returns to the terminal for
  // 7.
  const FileCase cases[] = {
      {"\\L 2 as the last line: three passes",
       {{"loop.cmd", "lc_pass = lc_pass + 1\n\\L 2\n"}},
       "\\=lc_pass=0\n@loop.cmd\n9\n",
       {1, 2, 3, 9},
       {"N? @loop.cmd\nlc_pass = lc_pass + 1\n\\L 2\nlc_pass = lc_pass + 1\n\\L 2\n"
        "lc_pass = lc_pass + 1\n\\L 2\nN? 9\n"}},
      {"\\-@ hands over to the terminal, \\@ resumes after it",
       {{"s.cmd", "1\n\\-@\n2\n"}},
       "@s.cmd\n5\n\\@\n6\n",
       {1, 5, 2, 6},
       {"\\-@\n *** ASK:  Indirect input Suspended by \"\\-@\" command.  Resume with \"\\@\"  ***\n"
        "N? 5\nN? \\@\n2\nN? 6\n"}},
      {"the eleventh level",
       nest,
       "@n1\n7\n",
       {42, 7},
       {"@n10\n@n11\n\n *** ASK:  Attempt to nest Indirect files more than 10 deep ***\n\n42\n"
        "N? 7\n"}},
      {"a missing file at the terminal",
       {},
       "@missing.cmd\n7\n",
       {7},
       {"N? @missing.cmd\n *** ASK:  Cannot Open # 1 Indirect file on LUN 82: missing.cmd\nN? 7\n"}},
      {"a missing file inside a file",
       {{"outer.cmd", "@missing.cmd\n8\n"}},
       "@outer.cmd\n0\n",
       {8, 0},
       {"@missing.cmd\n *** ASK:  Cannot Open # 2 Indirect file on LUN 81: missing.cmd\n8\n"
        "N? 0\n"}},
      {"a long name is shown by its first 32 characters",
       {},
       "@" + long_name + "\n3\n",
       {3},
       {" *** ASK:  Cannot Open # 1 Indirect file on LUN 82: " + long_name.substr(0, 32) + "\nN? 3\n"}},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the input state of the previous case, so that a failed one does not leave command
    // files open for the next.
    input_reset();
    out_.clear();
    for (const auto& [name, text] : c.files) spit(name, text);
    unit5_feed(c.typed);
    for (std::int32_t want : c.answers) {
      // No case expects -1, so a question that stores nothing is noticed.
      std::int32_t n = -1;
      ask1("N? ", "I", n);
      EXPECT_EQ(n, want);
    }
    std::size_t at = 0;
    for (const std::string& s : c.shown) {
      const std::size_t found = out_.find(s, at);
      EXPECT_NE(found, std::string::npos) << "missing:\n" << s << "\nin:\n" << out_;
      // Searching on from the end of the last match enforces the order. After a miss the position
      // stays, so the remaining pieces are still checked.
      if (found != std::string::npos) at = found + s.size();
    }
    EXPECT_EQ(ask_luns.depth, 0);
    // Levels take units downward from 82, so ten levels reach 73. Unit 72 is where an eleventh
    // would land, and it must be free too.
    for (int u = 72; u <= 82; ++u) EXPECT_TRUE(unit_is_free(u)) << u;
  }
}

// A command file that includes itself, started at a real terminal: the eleventh level is
// reported, and the question must still get the next typed answer instead of the file
// replacing its innermost level with itself for ever.
TEST(DialogueNesting, SelfIncludingFileAtTheTerminalEnds) {
  // The process number keeps test runs going on at the same time out of each other's directory.
  const fs::path dir = fs::temp_directory_path() / ("dialogue_nest_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "inner") << "@inner\n";
  zeltra::testing::PtySession session([&dir] {
    fs::current_path(dir);
    // Lifts the forced mode, so that the terminal on standard input makes the session interactive.
    input_force_batch(-1);
    input_reset();
    std::int32_t n = 0;
    ask1("N? ", "I", n);
    unit_flush(kUnitStdout);
    // The exit status carries the result out of the session: 0 if the typed 7 reached the
    // variable.
    return n == 7 ? 0 : 1;
  });
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.wait_for("N? "));
  session.send_line("@inner");
  // The wait has a limit, so endless nesting shows as a failed test instead of a hang.
  EXPECT_TRUE(session.wait_for("more than 10 deep", 3000));
  session.send_line("7");
  EXPECT_EQ(session.wait_exit(3000), 0);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace zeltra::ask
