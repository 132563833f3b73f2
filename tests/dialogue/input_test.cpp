#include "dialogue/input.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "calc/eval.h"
#include "calc/evaltab.h"
#include "dialogue/ask.h"
#include "dialogue/parse.h"
#include "output/units.h"
#include "support/dialogue_fixture.h"
#include "support/eval_examples.h"
#include "support/pty_session.h"

namespace zeltra::dialogue {
namespace {

namespace fs = std::filesystem;
using zeltra::testing::read_file;
using zeltra::testing::write_file;


// Each test runs in a fresh directory with the layer reset, input "typed" through unit 5 and
// the terminal captured from unit 6.
class InputTest : public zeltra::testing::DialogueFixture {
 protected:
  // Runs the question cycle as a question does: asked again until an answer comes.
  std::string ask(std::string_view prompt = "Q? ", int* nch = nullptr) {
    for (int attempt = 0; attempt < 200; ++attempt) {
      Text<kAnswerLength> line;
      int n = -1;
      if (read_answer(prompt, line, n) == AnswerStatus::answer) {
        if (nch) *nch = n;
        return line.str();
      }
    }
    ADD_FAILURE() << "no answer after 200 attempts";
    return "<none>";
  }
  std::vector<std::string> answers(int count) {
    std::vector<std::string> got;
    for (int i = 0; i < count; ++i) got.push_back(ask());
    return got;
  }

};

TEST_F(InputTest, ContinuedLinesJoinOverTheBackslash) {
  output::unit5_feed("1,\\\n2\n\\\n\n  a,\\\n\\\nb\n");
  int nch = 0;
  EXPECT_EQ(ask("Q? ", &nch), "1,2");
  EXPECT_EQ(nch, 1);  // the length of the last physical line
  EXPECT_EQ(ask(), "");  // a lone backslash continues onto an empty line
  EXPECT_EQ(ask("Q? ", &nch), "  a,b");
  EXPECT_EQ(nch, 1);
}

TEST_F(InputTest, ContinuedFileLinesAreEchoedWithAPlus) {
  write_file("c.cmd", "3,\\\n4\n");
  output::unit5_feed("@c.cmd\n");
  EXPECT_EQ(ask(), "3,4");
  EXPECT_TRUE(shown("3,\\\n+4\n")) << out_;
}

// A line or an answer longer than the dialogue takes (512 characters, the columns the
// tokenizer looks at) is refused whole with a message, from the terminal and from a file alike,
// and the question is asked again: taken in part it would be another answer. Trailing blanks
// and NULs are not part of a line.
TEST_F(InputTest, LinesAndAnswersLongerThanTheDialogueTakesAreRefused) {
  const std::string long_line(kPhysicalLength + 1, 'x');
  std::string continued;  // six pieces of 100 characters: 600 once joined
  for (int i = 0; i < 6; ++i) continued += std::string(100, static_cast<char>('a' + i)) + "\\\n";
  continued += "end\n";
  const std::string longest(kPhysicalLength, 'y');
  const struct {
    const char* what;
    std::string file;   // the command file's content ("" for none)
    std::string typed;  // at the terminal
    std::string message;
  } cases[] = {
      {"a typed line", "", long_line + "\nnext\n",
       " *** ASK:  Line longer than 512 characters refused ***\n"},
      {"a typed answer joined from pieces", "", continued + "next\n",
       " *** ASK:  Answer longer than 512 characters refused ***\n"},
      {"a line of a command file", long_line + "\nnext\n", "@c.cmd\n",
       " *** ASK:  Line longer than 512 characters in c.cmd refused ***\n"},
      {"an answer of a command file", continued + "next\n", "@c.cmd\n",
       " *** ASK:  Answer longer than 512 characters refused ***\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    input_reset();
    out_.clear();
    if (!c.file.empty()) write_file("c.cmd", c.file);
    output::unit5_feed(c.typed);
    EXPECT_EQ(ask(), "next");
    EXPECT_EQ(count(c.message), 1) << out_;
  }
  // The longest line taken, padded with blanks and NULs beyond it.
  input_reset();
  output::unit5_feed(longest + std::string(600, ' ') + std::string(3, '\0') + "\n");
  EXPECT_EQ(ask(), longest);
}

// A source whose "line" never ends (a device, a binary file) holds no lines of text: reading
// gives up after a bounded look, a command file is closed with a message and a batch session
// whose standard input is such a thing stops (status 3), instead of growing without bound.
TEST_F(InputTest, ASourceWithoutLinesIsGivenUpAfterABoundedLook) {
  write_file("zeros.cmd", std::string(output::kMaxLineScan + 10, '\0'));
  output::unit5_feed("@zeros.cmd\n7\n");
  EXPECT_EQ(ask(), "7");
  EXPECT_TRUE(shown(" *** ASK:  zeros.cmd holds no lines of text ***\n")) << out_;
  EXPECT_EQ(ask_luns.depth, 0);
  EXPECT_EXIT(
      {
        input_force_batch(1);
        output::unit5_feed(std::string(output::kMaxLineScan + 10, 'z'));
        ask();
        std::exit(9);
      },
      ::testing::ExitedWithCode(3), "^zeltra: stopped: standard input holds no lines of text\n$");
}

// A first line holding a lone backslash: the next line is a continuation, echoed with "+".
TEST_F(InputTest, ALoneBackslashFirstLineMakesTheNextAContinuation) {
  write_file("c.cmd", "\\\n7\n");
  output::unit5_feed("@c.cmd\n");
  EXPECT_EQ(ask(), "7");
  EXPECT_TRUE(shown("\\\n+7\n")) << out_;
}

// Only a regular file is read as commands: anything else is refused before it is opened (a
// FIFO would be waited on for ever, a directory read as garbage), with the reason.
TEST_F(InputTest, OnlyRegularFilesAreReadAsCommandFiles) {
  fs::create_directory("adir");
  ASSERT_EQ(::mkfifo("afifo", 0600), 0);
  const struct {
    const char* name;
    const char* reason;
  } cases[] = {
      {"missing.cmd", "No such file or directory"},
      {"adir", "is a directory"},
      {"afifo", "is not a regular file"},
      {"/dev/zero", "is not a regular file"},
      {"/dev/null", "is not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    input_reset();
    out_.clear();
    output::unit5_feed(std::string("@") + c.name + "\n7\n");
    EXPECT_EQ(ask(), "7");
    EXPECT_TRUE(shown(std::string(" *** ASK:  Cannot Open # 1 Indirect file on LUN 82: ") + c.name +
                      ": " + c.reason + "\n"))
        << out_;
    EXPECT_EQ(ask_luns.depth, 0);
    EXPECT_TRUE(output::unit_is_free(82));
  }
}

// A command file's name is used whole: its first 79 characters named another file.
TEST_F(InputTest, ACommandFileNameIsUsedWhole) {
  const std::string longer = std::string(100, 'c') + ".cmd";
  write_file(longer, "right\n");
  write_file(longer.substr(0, 79), "wrong\n");
  output::unit5_feed("@" + longer + "\n");
  EXPECT_EQ(ask(), "right");
}

// In batch mode the lines after "@name" were meant for the file's questions: the script stops.
TEST_F(InputTest, ACommandFileThatCannotBeReadStopsABatchSession) {
  EXPECT_EXIT(
      {
        input_force_batch(1);
        output::unit5_feed("@missing.cmd\n7\n");
        ask();
        std::exit(9);
      },
      ::testing::ExitedWithCode(3),
      "^zeltra: stopped: command file \"missing.cmd\" cannot be read: No such file or directory\n$");
}

TEST_F(InputTest, NestedFilesTakeUnitsDownwardAndPopAtTheirEnd) {
  write_file("outer.cmd", "1\n@inner.cmd\n3\n");
  write_file("inner.cmd", "2\n");
  output::unit5_feed("@outer.cmd\n4\n");
  EXPECT_EQ(ask(), "1");
  EXPECT_EQ(ask_luns.lun[0], 82);
  EXPECT_EQ(ask(), "2");
  EXPECT_EQ(ask_luns.depth, 2);
  EXPECT_EQ(ask_luns.lun[1], 81);
  EXPECT_EQ(answers(2), (std::vector<std::string>{"3", "4"}));
  EXPECT_EQ(ask_luns.depth, 0);
  EXPECT_TRUE(output::unit_is_free(81) && output::unit_is_free(82));
}

TEST_F(InputTest, EleventhLevelWritesTheNestingMessageAndReplacesTheInnermost) {
  for (int i = 1; i <= 10; ++i) write_file("f" + std::to_string(i) + ".cmd", "@f" + std::to_string(i + 1) + ".cmd\n");
  write_file("f11.cmd", "42\n");
  output::unit5_feed("@f1.cmd\nterminal\n");
  EXPECT_EQ(ask(), "42");
  EXPECT_TRUE(shown("\n *** ASK:  Attempt to nest Indirect files more than 10 deep ***\n\n")) << out_;
  EXPECT_EQ(ask_luns.depth, 10);
  EXPECT_EQ(ask(), "terminal");
  for (int u = 73; u <= 82; ++u) EXPECT_TRUE(output::unit_is_free(u)) << u;
}

TEST_F(InputTest, EleventhLevelStopsInBatchMode) {
  write_file("inner", "@inner\n");
  EXPECT_EXIT(
      {
        input_force_batch(1);
        output::unit5_feed("@inner\n");
        ask();
        std::exit(9);
      },
      ::testing::ExitedWithCode(3), "^zeltra: stopped: command files nested more than 10 deep\n$");
}

TEST_F(InputTest, SetAskFileBeyondTenLevelsStopsEvenInteractively) {
  write_file("x.cmd", "1\n");
  for (int i = 0; i < 10; ++i) set_ask_file("x.cmd");
  EXPECT_EQ(ask_luns.depth, 10);
  EXPECT_EXIT(
      {
        set_ask_file("x.cmd");
        std::exit(9);
      },
      ::testing::ExitedWithCode(3), "nested more than 10 deep");
}

TEST_F(InputTest, EndOfStandardInputStopsInBatchModeAndIsAnEmptyAnswerAtTheTerminal) {
  output::unit5_feed("");
  EXPECT_EQ(ask(), "");
  EXPECT_EXIT(
      {
        input_force_batch(1);
        output::unit5_feed("5\n");
        if (ask() != "5") std::exit(4);
        ask();
        std::exit(3);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(InputTest, RecordingReplaysAsTyped) {
  output::unit5_feed("@+rec.cmd\n  5\n!a comment\n\"a message\n\\=1+1\n\\-N\n@x.cmd\nlast\n@-\n");
  EXPECT_EQ(ask("First? "), "  5");
  EXPECT_EQ(ask("Second? "), "last");  // the lines between are command lines
  EXPECT_EQ(ask(), "");  // "@-" then the end of the typed input
  EXPECT_EQ(read_file("rec.cmd"),
            "!! First? \n   5\n"
            "!! Second? \n!a comment\n"
            "!! Second? \n\"a message\n"
            "!! Second? \n\\=1+1\n"
            "!! Second? \n\\-N\n"
            "@x.cmd\n"
            " last\n");
  // Replayed, the file gives the same answers and carries out the same commands.
  input_reset();
  out_.clear();
  output::unit5_feed("@rec.cmd\nafter\n");
  EXPECT_EQ(answers(3), (std::vector<std::string>{"   5", " last", "after"}));
  EXPECT_TRUE(shown("       2.0000000    \n")) << out_;
}

TEST_F(InputTest, RecordingKeepsAContinuedAnswerTogether) {
  output::unit5_feed("@+rec.cmd\n'a,\\\nb'\n@-\n");
  EXPECT_EQ(ask("T? "), "'a,b'");
  EXPECT_EQ(ask(), "");  // "@-", then the end of the typed input
  EXPECT_EQ(read_file("rec.cmd"), "!! T? \n 'a,\\\nb'\n");
  output::unit5_feed("@rec.cmd\n");
  EXPECT_EQ(ask(), " 'a,b'");
}

TEST_F(InputTest, LoopAsLastLineRunsTheOtherLinesCountPlusOneTimes) {
  struct Case {
    const char* loop;
    int passes;
  };
  for (const Case& c : {Case{"\\L 2", 3}, Case{"\\l 1", 2}, Case{"\\L 0", 2}, Case{"\\L undefined_x", 2},
                        Case{"\\L 3.9", 4}, Case{"\\L sqrt(-1)", 2}}) {
    input_reset();
    write_file("loop.cmd", std::string("a\nb\n") + c.loop + "\n");
    output::unit5_feed("@loop.cmd\nend\n");
    std::vector<std::string> expected;
    for (int i = 0; i < c.passes; ++i) {
      expected.push_back("a");
      expected.push_back("b");
    }
    expected.push_back("end");
    EXPECT_EQ(answers(static_cast<int>(expected.size())), expected) << c.loop;
    EXPECT_EQ(ask_luns.depth, 0) << c.loop;
  }
}

// The end of a file the looped one includes returns to the looped file; it is not a pass.
TEST_F(InputTest, LoopOverAFileThatIncludesAnotherEnds) {
  write_file("outer.cmd", "a\n@inner.cmd\n\\L 1\n");
  write_file("inner.cmd", "b\n");
  output::unit5_feed("@outer.cmd\nend\n");
  EXPECT_EQ(answers(5), (std::vector<std::string>{"a", "b", "a", "b", "end"}));
  EXPECT_EQ(ask_luns.depth, 0);
}

// A loop started in a file that was then abandoned (as a menu does after an error) is over: the
// "\L" of the next file starts its own loop.
TEST_F(InputTest, AnAbandonedLoopDoesNotCountForTheNextFile) {
  write_file("first.cmd", "1\n\\L 5\n");
  write_file("second.cmd", "2\n\\L 1\n");
  output::unit5_feed("@first.cmd\n");
  EXPECT_EQ(answers(2), (std::vector<std::string>{"1", "1"}));  // in the loop's second pass
  set_ask_indir(0, 0);
  output::unit5_feed("@second.cmd\nend\n");
  EXPECT_EQ(answers(3), (std::vector<std::string>{"2", "2", "end"}));
}

TEST_F(InputTest, LoopTypedAtTheTerminalDoesNothing) {
  output::unit5_feed("\\L 3\nx\n");
  EXPECT_EQ(ask(), "x");
  output::unit5_feed("");
  EXPECT_EQ(ask(), "");
}

TEST_F(InputTest, SuspendedIndirectInputResumesAfterTheSuspendingLine) {
  write_file("s.cmd", "1\n\\-@\n2\n");
  output::unit5_feed("@s.cmd\nA\n\\@\nB\n");
  EXPECT_EQ(ask(), "1");
  EXPECT_EQ(ask(), "A");
  EXPECT_TRUE(shown(" *** ASK:  Indirect input Suspended by \"\\-@\" command.  Resume with \"\\@\"  ***\n"))
      << out_;
  EXPECT_EQ(ask_luns.depth, 0);
  EXPECT_EQ(ask(), "2");
  EXPECT_EQ(ask(), "B");
}

// A file pushed at the terminal while input is suspended takes level 1 for a while; resuming
// must bring back every suspended level, not only the innermost.
TEST_F(InputTest, AFilePushedWhileSuspendedLeavesTheOuterLevelsIntact) {
  write_file("outer.cmd", "1\n@mid.cmd\n4\n");
  write_file("mid.cmd", "2\n\\-@\n3\n");
  write_file("t.cmd", "T\n");
  output::unit5_feed("@outer.cmd\n@t.cmd\n\\@\nend\n");
  EXPECT_EQ(answers(6), (std::vector<std::string>{"1", "2", "T", "3", "4", "end"}));
  EXPECT_EQ(ask_luns.depth, 0);
  for (int u = 79; u <= 82; ++u) EXPECT_TRUE(output::unit_is_free(u)) << u;
}

TEST_F(InputTest, MessageLinesShowFromFilesOnlyAndNotInBatch) {
  write_file("m.cmd", "\"from the file\n5\n");
  output::unit5_feed("@m.cmd\n\"typed\n6\n");
  EXPECT_EQ(answers(2), (std::vector<std::string>{"5", "6"}));
  EXPECT_TRUE(shown("\n \"from the file\n")) << out_;
  EXPECT_FALSE(shown("\n \"typed")) << out_;
  out_.clear();
  input_force_batch(1);
  output::unit5_feed("@m.cmd\n");
  EXPECT_EQ(ask(), "5");
  EXPECT_FALSE(shown(" \"from the file")) << out_;
}

TEST_F(InputTest, CommentAndEchoControl) {
  write_file("e.cmd", "!comment\n1\n\\-E\n2\n\\e\n3\n");
  output::unit5_feed("@e.cmd\n");
  EXPECT_EQ(answers(3), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_TRUE(shown("!comment\n1\n\\-E\n3\n")) << out_;  // "\e" and "2" were read silently
}

TEST_F(InputTest, ExpressionCommandWritesTheValueInG20_8) {
  output::unit5_feed("\\=2*3\n\\= q_in = 0.5\nnext\n");
  EXPECT_EQ(ask(), "next");
  EXPECT_TRUE(shown("\n       6.0000000    \n")) << out_;
  double q = 0;
  EXPECT_TRUE(calc::evallookup("Q_IN", q, 4));
  EXPECT_EQ(q, 0.5);
}

// Every example of the evaluator typed after "\\=": the expression reaches the evaluator as
// typed, whatever case its first letter has.
TEST_F(InputTest, ExpressionCommandEvaluatesTheTextAsTyped) {
  for (const zeltra::testing::EvalExample& e : zeltra::testing::eval_examples()) {
    out_.clear();
    output::unit5_feed("\\=" + e.typed + "\nnext\n");
    EXPECT_EQ(ask(), "next");
    EXPECT_EQ(out_, "Q? \\=" + e.typed + "\n" + e.shown + "\nQ? next\n") << e.typed;
  }
}

// Only the command letter is upper-cased (after "-", the letter that follows): a file name
// or a help file named right after the letter is used as typed.
TEST_F(InputTest, BackslashCommandsLeaveTheUsersTextAlone) {
  const std::string data = std::string(ZELTRA_SOURCE_DIR) + "/tests/dialogue/data";
  ::setenv("KOVHELP", data.c_str(), 1);
  write_file("notes.txt", "typed from notes.txt\n");
  output::unit5_feed("\\tnotes.txt\n\\Tnotes.txt\n\\hfft\n\n\\d ;\n\\-d ,\nend\n");
  EXPECT_EQ(ask(), "end");
  ::unsetenv("KOVHELP");
  EXPECT_EQ(count(" typed from notes.txt\n"), 2) << out_;
  EXPECT_FALSE(shown("Cannot Open")) << out_;
  EXPECT_TRUE(shown("help-unx: " + data + "/fft.hlp\n")) << out_;
  EXPECT_EQ(parse_state.delim.view(), ";");
}

TEST_F(InputTest, DelimiterAndIgnoreCommandsChangeTheTokenizer) {
  output::unit5_feed("\\D ;\n\\g x\n\\-D ,\n\\-G [\nend\n");
  EXPECT_EQ(ask(), "end");
  EXPECT_EQ(parse_state.delim.view(), ";");
  EXPECT_EQ(parse_state.ignore.view(), "]x");
  EXPECT_TRUE(shown("ASK ignored characters are now [")) << out_;
}

TEST_F(InputTest, UnknownBackslashCommandIsReportedUpperCased) {
  output::unit5_feed("\\q\n\\-z\nend\n");
  EXPECT_EQ(ask(), "end");
  EXPECT_TRUE(shown(" *** ASK:  Unknown Command \"\\Q\"\n")) << out_;
  EXPECT_TRUE(shown(" *** ASK:  Unknown Command \"\\-\"\n")) << out_;
}

TEST_F(InputTest, CalculatorModeEvaluatesUntilAnEmptyLine) {
  output::unit5_feed("\\C\ncx=2*3\n\\E\nbad+\ncx+1\n\nafter\n");
  EXPECT_EQ(ask(), "after");
  EXPECT_TRUE(shown("CALC> cx=2*3\n       6.0000000    \n")) << out_;
  EXPECT_TRUE(shown("CALC> cx+1\n       7.0000000    \n")) << out_;
}

TEST_F(InputTest, CalculatorModeInBatchReadsTheCommandFile) {
  write_file("calc.cmd", "\\C\ncy=4\n\ncy\n");
  input_force_batch(1);
  output::unit5_feed("@calc.cmd\n");
  EXPECT_EQ(ask(), "cy");
  double v = 0;
  EXPECT_TRUE(calc::evallookup("CY", v, 2));
  EXPECT_EQ(v, 4.0);
  EXPECT_FALSE(shown("4.0000000")) << out_;  // values are not shown in batch mode
}

// Piped, with no command file open, calculator mode has no lines of its own: it ends at once
// and the next line is an answer.
TEST_F(InputTest, CalculatorModeInBatchWithoutACommandFileEnds) {
  input_force_batch(1);
  output::unit5_feed("\\C\n1+1\n");
  EXPECT_EQ(ask(), "1+1");
  EXPECT_FALSE(shown("CALC> ")) << out_;
}

TEST_F(InputTest, TypeCommandShowsAFileOrReportsIt) {
  write_file("notes.txt", "first line\n" + std::string(90, 'x') + "\n");
  output::unit5_feed("\\T notes.txt\n\\t\nnone.txt\nend\n");
  EXPECT_EQ(ask(), "end");
  EXPECT_TRUE(shown("\n first line\n " + std::string(79, 'x') + "\n")) << out_;
  EXPECT_TRUE(shown("Filename to TYPE? none.txt\n *** ASK:  Cannot Open none.txt on LUN 84: No such "
                    "file or directory\n"))
      << out_;
  EXPECT_TRUE(output::unit_is_free(84));
}

TEST_F(InputTest, ShellEscapeRunsTheLineAndWaits) {
  output::unit5_feed("$echo shell-ran > shell.out\nend\n");
  EXPECT_EQ(ask(), "end");
  EXPECT_EQ(read_file("shell.out"), "shell-ran\n");
}

TEST_F(InputTest, SavedVariablesReplayAsACommandFile) {
  output::unit5_feed("\\=saved_v=2.5\n@#vars.cmd\nend\n");
  EXPECT_EQ(ask(), "end");
  ASSERT_TRUE(fs::exists("vars.cmd"));
  EXPECT_NE(read_file("vars.cmd").find("\\= SAVED_V"), std::string::npos);
  calc::evaltab_reset();
  output::unit5_feed("@vars.cmd\nend\n");
  EXPECT_EQ(ask(), "end");
  double v = 0;
  EXPECT_TRUE(calc::evallookup("SAVED_V", v, 7));
  EXPECT_EQ(v, 2.5);
}

// A file pushed in data mode gives every line as an answer, whatever it begins with; the echo
// switches keep their meaning, silently, and comments stay comments. When the mode goes off the
// data file is closed with its rest unread and the echo is as it was; a file pushed after that
// is a command file again.
TEST_F(InputTest, DataFilesGiveEveryLineAsAnAnswer) {
  write_file("other.cmd", "from other\n");
  write_file("t.db",
       "$echo ran > shell.out\n@+rec.txt\n@#vars.txt\n??\n\\=1\n\\-e\nsilent\n\\E\n!comment\n"
       "@other.cmd\n");
  EXPECT_FALSE(set_ask_data_files(true));
  output::unit5_feed("@t.db\n@other.cmd\nend\n");
  EXPECT_EQ(answers(6), (std::vector<std::string>{"$echo ran > shell.out", "@+rec.txt",
                                                  "@#vars.txt", "??", "\\=1", "silent"}));
  EXPECT_TRUE(set_ask_data_files(false));
  EXPECT_EQ(answers(2), (std::vector<std::string>{"from other", "end"}));
  for (const char* made : {"shell.out", "rec.txt", "vars.txt"}) {
    EXPECT_FALSE(fs::exists(made)) << made;
  }
  EXPECT_TRUE(shown("\\=1\n\\-e\n")) << out_;  // "silent", "\\E" unechoed
  EXPECT_FALSE(shown("!comment")) << out_;      // the rest of the table is not read
  EXPECT_TRUE(shown("from other\n")) << out_;  // echo on again after the table
  EXPECT_FALSE(shown("KOVHELP")) << out_;
  EXPECT_FALSE(shown("1.0000000")) << out_;
}

TEST_F(InputTest, CallersUnitComesFirstUntilItsEnd) {
  write_file("caller.txt", "c1\nc2\n");
  ASSERT_TRUE(output::unit_open(30, "caller.txt", "OLD"));
  set_ask_indir(1, 30);
  output::unit5_feed("t1\n");
  EXPECT_FALSE(answer_from_terminal());
  EXPECT_FALSE(interact());
  EXPECT_EQ(answers(3), (std::vector<std::string>{"c1", "c2", "t1"}));
  EXPECT_EQ(ask_luns.caller_flag, 0);
  EXPECT_TRUE(answer_from_terminal());
  output::unit_close(30);
}

TEST_F(InputTest, LoopOverTheCallersUnitAndAnUnreadableCallersUnit) {
  write_file("caller.txt", "x\n\\L 1\n");
  ASSERT_TRUE(output::unit_open(30, "caller.txt", "OLD"));
  set_ask_indir(1, 30);
  output::unit5_feed("t1\n");
  EXPECT_EQ(answers(3), (std::vector<std::string>{"x", "x", "t1"}));
  output::unit_close(30);
  set_ask_indir(1, 31);  // nothing open there: input falls back to the terminal
  output::unit5_feed("t2\n");
  EXPECT_EQ(ask(), "t2");
  EXPECT_EQ(ask_luns.caller_flag, 0);
}

// A loop in the caller's unit while a command file is open repeats the caller's unit, not the
// command file under it.
TEST_F(InputTest, LoopInTheCallersUnitOverACommandFile) {
  write_file("a.cmd", "1\n2\n");
  write_file("caller.txt", "x\n\\L 2\n");
  set_ask_file("a.cmd");
  output::unit5_feed("t1\n");
  EXPECT_EQ(ask(), "1");
  ASSERT_TRUE(output::unit_open(30, "caller.txt", "OLD"));
  set_ask_indir(1, 30);
  EXPECT_EQ(answers(5), (std::vector<std::string>{"x", "x", "x", "2", "t1"}));
  output::unit_close(30);
}

TEST_F(InputTest, ClearingTheCallersUnitAndAbandoningLevels) {
  write_file("caller.txt", "\\-I\nnever\n");
  write_file("a.cmd", "1\n");
  ASSERT_TRUE(output::unit_open(30, "caller.txt", "OLD"));
  set_ask_indir(1, 30);
  output::unit5_feed("typed\n");
  EXPECT_EQ(ask(), "typed");
  output::unit_close(30);

  set_ask_file("a.cmd");
  set_ask_file("a.cmd");
  EXPECT_EQ(ask_luns.depth, 2);
  EXPECT_TRUE(interact_source_is_indirect());
  while (interact_source_is_indirect()) set_ask_indir(0, 0);  // what a menu does after an error
  EXPECT_EQ(ask_luns.depth, 0);
  EXPECT_TRUE(output::unit_is_free(81) && output::unit_is_free(82));
}

TEST_F(InputTest, HelpRequestsAreSkippedInBatchAndFromTheCallersUnit) {
  input_force_batch(1);
  output::unit5_feed("??\n\\H\nend\n");
  EXPECT_EQ(ask(), "end");
  EXPECT_FALSE(shown("help-unx")) << out_;
}

TEST_F(InputTest, HelpFromAQuestionReturnsToIt) {
  const std::string data = std::string(ZELTRA_SOURCE_DIR) + "/tests/dialogue/data";
  ::setenv("KOVHELP", data.c_str(), 1);
  output::unit5_feed("??fft\n\nanswer\n");
  EXPECT_EQ(ask(), "answer");
  EXPECT_TRUE(shown("help-unx: " + data + "/fft.hlp\n")) << out_;
  EXPECT_TRUE(shown("topic? \nQ? answer")) << out_;
  ::unsetenv("KOVHELP");
}

TEST_F(InputTest, PromptIsCutToEightyCharacters) {
  output::unit5_feed("x\n");
  const std::string prompt(100, 'p');
  EXPECT_EQ(ask(prompt), "x");
  EXPECT_EQ(out_, std::string(80, 'p') + "x\n");
}

TEST_F(InputTest, QuestionMarksThatAreNotHelpAreAnswers) {
  output::unit5_feed("?\n? x\n");
  EXPECT_EQ(answers(2), (std::vector<std::string>{"?", "? x"}));
}

// ---- Real standard input ---------------------------------------------------------------------

// A piped script: no Readline, no terminal control sequences, the prompt then the line read.
TEST(InputBatchTest, PipedStandardInputReadsCleanly) {
  int to_child[2], from_child[2];
  ASSERT_EQ(::pipe(to_child), 0);
  ASSERT_EQ(::pipe(from_child), 0);
  std::fflush(stdout);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(to_child[0], STDIN_FILENO);
    ::dup2(from_child[1], STDOUT_FILENO);
    ::close(to_child[1]);
    ::close(from_child[0]);
    input_force_batch(-1);
    output::unit5_unfeed();
    output::unit6_capture(nullptr);
    if (!loc_batch()) std::_Exit(5);
    for (;;) {
      Text<kAnswerLength> line;
      int nch = 0;
      if (read_answer("Value? ", line, nch) == AnswerStatus::answer) {
        std::printf("<%s>\n", line.str().c_str());
        std::fflush(stdout);
      }
    }
  }
  ::close(to_child[0]);
  ::close(from_child[1]);
  const std::string script = "1,\\\n2\n!comment\n\\=3\nlast\n";
  ASSERT_EQ(::write(to_child[1], script.data(), script.size()), static_cast<ssize_t>(script.size()));
  ::close(to_child[1]);
  std::string got;
  char buffer[256];
  ssize_t n;
  while ((n = ::read(from_child[0], buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<std::size_t>(n));
  ::close(from_child[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);  // the end of the script stops the program
  EXPECT_EQ(got,
            "Value? 1,\\\nValue? 2\n<1,2>\nValue? !comment\nValue? \\=3\nValue? last\n<last>\nValue? \n");
  EXPECT_EQ(got.find('\x1b'), std::string::npos);
}

// ---- At a terminal ---------------------------------------------------------------------------

TEST(InputTerminalTest, ReadlinePromptAnswerAndHistory) {
  zeltra::testing::PtySession s([] {
    input_force_batch(-1);
    if (loc_batch()) return 5;
    for (int i = 0; i < 3; ++i) {
      Text<kAnswerLength> line;
      int nch = 0;
      while (read_answer("Number? ", line, nch) != AnswerStatus::answer) {
      }
      std::printf("GOT[%s|%d]\n", line.str().c_str(), nch);
      std::fflush(stdout);
    }
    return 0;
  });
  ASSERT_TRUE(s.started());
  ASSERT_TRUE(s.wait_for("Number? "));
  s.send_line("2*pi");
  ASSERT_TRUE(s.wait_for("GOT[2*pi|4]"));
  ASSERT_TRUE(s.wait_for("Number? "));
  s.send_line("\\=1");  // a command line: the value, then the prompt again
  ASSERT_TRUE(s.wait_for("1.0000000"));
  ASSERT_TRUE(s.wait_for("Number? "));
  s.send("\x10\x10\r");  // two lines back in the history
  ASSERT_TRUE(s.wait_for("GOT[2*pi|4]"));
  ASSERT_TRUE(s.wait_for("Number? "));
  s.send("\x04");  // end of input at the terminal: an empty answer
  ASSERT_TRUE(s.wait_for("GOT[|0]"));
  EXPECT_EQ(s.wait_exit(), 0);
}

struct FileCase {
  const char* what;
  std::vector<std::pair<std::string, std::string>> files;
  std::string typed;
  std::vector<std::int32_t> answers;  // one integer question each
  std::vector<std::string> shown;     // lines the transcript holds, in this order
};

// Command files answering questions of the ask family.
TEST_F(InputTest, CommandFilesAnswerQuestions) {
  std::vector<std::pair<std::string, std::string>> nest;
  for (int i = 1; i <= 10; ++i) {
    nest.emplace_back("n" + std::to_string(i), "@n" + std::to_string(i + 1) + "\n");
  }
  nest.emplace_back("n11", "42\n");
  const std::string long_name(40, 'q');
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
       {"N? @missing.cmd\n *** ASK:  Cannot Open # 1 Indirect file on LUN 82: missing.cmd: No such "
        "file or directory\nN? 7\n"}},
      {"a missing file inside a file",
       {{"outer.cmd", "@missing.cmd\n8\n"}},
       "@outer.cmd\n0\n",
       {8, 0},
       {"@missing.cmd\n *** ASK:  Cannot Open # 2 Indirect file on LUN 81: missing.cmd: No such "
        "file or directory\n8\nN? 0\n"}},
      {"a long name is shown whole",
       {},
       "@" + long_name + "\n3\n",
       {3},
       {" *** ASK:  Cannot Open # 1 Indirect file on LUN 82: " + long_name +
        ": No such file or directory\nN? 3\n"}},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.what);
    input_reset();
    out_.clear();
    for (const auto& [name, text] : c.files) write_file(name, text);
    output::unit5_feed(c.typed);
    for (std::int32_t want : c.answers) {
      std::int32_t n = -1;
      ask1("N? ", "I", n);
      EXPECT_EQ(n, want);
    }
    std::size_t at = 0;
    for (const std::string& s : c.shown) {
      const std::size_t found = out_.find(s, at);
      EXPECT_NE(found, std::string::npos) << "missing:\n" << s << "\nin:\n" << out_;
      if (found != std::string::npos) at = found + s.size();
    }
    EXPECT_EQ(ask_luns.depth, 0);
    for (int u = 72; u <= 82; ++u) EXPECT_TRUE(output::unit_is_free(u)) << u;
  }
}

// A command file that includes itself, started at a real terminal: the eleventh level is
// reported, and the question must still get the next typed answer instead of the file
// replacing its innermost level with itself for ever.
TEST(InputNestingTest, SelfIncludingFileAtTheTerminalEnds) {
  const zeltra::testing::ScratchDir dir;
  write_file(dir.file("inner"), "@inner\n");
  zeltra::testing::PtySession session([&dir] {
    fs::current_path(dir.path());
    input_force_batch(-1);
    input_reset();
    std::int32_t n = 0;
    ask1("N? ", "I", n);
    output::unit_flush(output::kUnitStdout);
    return n == 7 ? 0 : 1;
  });
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.wait_for("N? "));
  session.send_line("@inner");
  EXPECT_TRUE(session.wait_for("more than 10 deep", 3000));
  session.send_line("7");
  EXPECT_EQ(session.wait_exit(3000), 0);
}

}  // namespace
}  // namespace zeltra::dialogue
