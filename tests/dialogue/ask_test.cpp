/*
 * Checks the question functions from the prompt to the stored variable: how an answer line is
 * split into fields, how each field is converted by its format letter, and what is kept, emptied
 * or asked again. A test queues the typed lines first, then asks; each question takes lines from
 * that queue until it has an answer, so the order of lines must match the order of calls. Prompts,
 * echoed answers and messages collect in out_, which many tests compare exactly. One test runs a
 * dialogue at a pseudo-terminal instead, and the closing table compares whole question cycles.
 */
#include "dialogue/ask.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>

#include "dialogue/cmli.h"
#include "dialogue/input.h"
#include "dialogue/parse.h"
#include "output/units.h"
#include "support/dialogue_fixture.h"
#include "support/pty_session.h"

namespace zeltra::dialogue {
namespace {

// Questions answered from scripted terminal lines (unit 5) in interactive mode, with the
// terminal output (prompts, echoed answers, messages) captured.
class AskTest : public zeltra::testing::DialogueFixture {
 protected:
  // Counts occurrences of a text in the captured output, so it serves for messages too, as in
  // YesNoAnswers.
  int prompts(std::string_view prompt) const { return count(prompt); }
};

using zeltra::testing::write_file;

TEST_F(AskTest, EmptyTokensAndDefaults) {
  std::array<std::int32_t, 3> v{9, 9, 9};
  answer("1,,3\n1,,3\n");
  ask1("Values? ", "3I", v);
  EXPECT_EQ(v, (std::array<std::int32_t, 3>{1, 0, 3}));
  // Set back to nines because the first call has overwritten them; only then does a kept 9 show
  // that the default was used.
  v = {9, 9, 9};
  ask1d("Values? ", "3I", v);
  EXPECT_EQ(v, (std::array<std::int32_t, 3>{1, 9, 3}));
  EXPECT_NE(out_.find("Values? {[9, 9, 9]} 1,,3"), std::string::npos) << out_;
}

TEST_F(AskTest, DefaultsAreShownInBracesAndKept) {
  float lo = 0.5F;
  float hi = 10.0F;
  // The first answer is empty and keeps both values, so the second prompt shows the same defaults.
  // In ",20" the empty first field keeps lo while hi is replaced.
  answer("\n,20\n");
  ask2d("Range? ", "R", lo, "R", hi);
  EXPECT_EQ(lo, 0.5F);
  EXPECT_EQ(hi, 10.0F);
  ask2d("Range? ", "R", lo, "R", hi);
  EXPECT_EQ(lo, 0.5F);
  EXPECT_EQ(hi, 20.0F);
  EXPECT_EQ(out_, "Range? {0.5, 10} \nRange? {0.5, 10} ,20\n");
}

TEST_F(AskTest, DefaultsAreComposedOnlyForATypedAnswer) {
  // From a command file nobody reads the prompt: no braces, and a long default that would
  // overflow the composed line writes nothing either.
  write_file("range.cmd", ",30\n");
  Text<120> note(std::string(120, 'n'));
  float lo = 0.5F;
  float hi = 10.0F;
  set_ask_file("range.cmd");
  // The answer ",30" skips lo and ends before the note, so both keep their values and only hi
  // changes.
  ask3d("Range? ", "R", lo, "R", hi, "120A", note);
  EXPECT_EQ(hi, 30.0F);
  EXPECT_EQ(note.trimmed(), std::string(120, 'n'));
  EXPECT_EQ(out_.find('{'), std::string::npos) << out_;
  EXPECT_EQ(out_.find("nnnn"), std::string::npos) << out_;
}

TEST_F(AskTest, NoDefaultsStoreTheEmptyValue) {
  float x = 3;
  Text<20> t("something");
  // Each question takes one empty line: without defaults that clears the variable to zero or
  // blanks instead of leaving it alone.
  answer("\n\n");
  ask1("x? ", "1R", x);
  ask1("t? ", "20A", t);
  EXPECT_EQ(x, 0.0F);
  EXPECT_TRUE(t.blank());
  EXPECT_EQ(out_, "x? \nt? \n") << "the prompt ends in exactly one blank";
}

TEST_F(AskTest, BadNumberAsksTheWholeQuestionAgain) {
  std::array<float, 3> v{};
  // The first line is refused for its second field, and the new answer must supply all three
  // values, not just the bad one.
  answer("1, no_such_variable_xyz, 3\n4, 5, 6\n");
  ask1("Three? ", "3R", v);
  EXPECT_EQ(v, (std::array<float, 3>{4, 5, 6}));
  EXPECT_EQ(prompts("Three? "), 2);
}

TEST_F(AskTest, ValuesBeyondTheStorageAreRefusedAndAskedAgain) {
  // A value the variable cannot hold would arrive as an infinity or a clamped integer; the
  // person is told and asked again.
  float r = 0;
  std::int32_t i = 0;
  std::int16_t m = 0;
  // 1e40 exceeds the largest 32-bit real, about 3.4e38, while -3e38 still fits.
  answer("1e40\n-3e38\n");
  ask1("Alpha? ", "R", r);
  EXPECT_EQ(r, -3e38f);
  // 2**31 is 2147483648, one more than the largest 32-bit integer, but its negative is exactly the
  // smallest. The sign is applied after the power.
  answer("2**31\n-2**31\n");
  ask1("Count? ", "I", i);
  EXPECT_EQ(i, std::numeric_limits<std::int32_t>::min());
  answer("40000\n32767\n");
  ask1("Small? ", "M", m);
  EXPECT_EQ(m, 32767);
  EXPECT_EQ(prompts("Alpha? "), 2);
  EXPECT_EQ(prompts("Count? "), 2);
  EXPECT_EQ(prompts("Small? "), 2);
  // The message quotes the field as it was typed, so an expression such as 2**31 appears
  // unevaluated.
  EXPECT_TRUE(shown(" *** ASK:  1e40 is beyond the range of a 32-bit real ***\n")) << out_;
  EXPECT_TRUE(shown(" *** ASK:  2**31 is beyond the range of a 32-bit integer ***\n")) << out_;
  EXPECT_TRUE(shown(" *** ASK:  40000 is beyond the range of a 16-bit integer ***\n")) << out_;
}

TEST_F(AskTest, BadNumberKeepsWhatWasStoredBefore) {
  std::array<float, 3> v{9, 9, 9};
  // The 1 and the 3 on either side of the bad field are both stored. The question is then put
  // again, and the empty answer keeps what the variables hold by now, with the untouched 9 in the
  // middle.
  answer("1, no_such_variable_xyz, 3\n");  // then the end of the script: an empty answer
  ask1d("Three? ", "3R", v);
  EXPECT_EQ(v, (std::array<float, 3>{1, 9, 3}));
}

TEST_F(AskTest, CommandLinesComeBeforeTheAnswer) {
  std::int32_t n = 0;
  // The comment line is used up without answering, so the first question prompts twice. The
  // variable set by its answer lives on, and the second question evaluates 2*4.
  answer("! a comment\nx_ask_test = 4\n2*x_ask_test\n");
  ask1("n? ", "I", n);  // the assignment is itself an answer: n = 4
  EXPECT_EQ(n, 4);
  ask1("n? ", "I", n);
  EXPECT_EQ(n, 8);
  EXPECT_EQ(prompts("n? "), 3) << "the comment line made the question be asked again";
}

TEST_F(AskTest, AnswerLengthForTheSForms) {
  Text<132> name;
  int nch = -1;
  // Two leading blanks and the nine characters of the name give the length 11, although trimmed()
  // returns the name without them.
  answer("  run12.pik   \n");
  ask1s("File? ", "132S", name, nch);
  EXPECT_EQ(name.trimmed(), "run12.pik");
  EXPECT_EQ(nch, 11) << "leading blanks count, trailing ones do not";
  // A preset value no answer would give shows that ask0s leaves the length alone.
  nch = 77;
  ask0s("Just a line", nch);
  EXPECT_EQ(nch, 77);
}

TEST_F(AskTest, AskZeroWritesOnlyForTheTerminal) {
  ask0("Hello");
  baseask("again");
  EXPECT_EQ(out_, " Hello\n again\n");
  write_file("callers_unit.txt", "x\n");
  ASSERT_TRUE(output::unit_open(30, "callers_unit.txt", "OLD"));
  // While input is redirected to unit 30 nobody is reading the terminal, so ask0 must stay silent.
  set_ask_indir(1, 30);
  out_.clear();
  ask0("Hidden");
  EXPECT_EQ(out_, "");
  // Redirection is switched off before the unit is closed, so that no later question is pointed at
  // a closed unit.
  set_ask_indir(0, 0);
  output::unit_close(30);
}

TEST_F(AskTest, YesNoAnswers) {
  struct Case {
    std::string_view lines;
    bool want;
    int messages;
  };
  // An empty answer counts as no. Anything else that is neither yes nor no costs one message and
  // another prompt, so "1" and "?" before "N" give two messages.
  const Case cases[] = {
      {"y\n", true, 0},    {"Yes\n", true, 0}, {"\n", false, 0}, {"n\n", false, 0},
      {"No\n", false, 0},  {"maybe\ny\n", true, 1}, {"1\n?\nN\n", false, 2},
  };
  for (const Case& c : cases) {
    out_.clear();
    answer(c.lines);
    EXPECT_EQ(ask_if("Go on? "), c.want) << c.lines;
    EXPECT_EQ(prompts("Please answer Y or N."), c.messages) << c.lines;
  }
}

TEST_F(AskTest, YesNoWithTheCurrentAnswerAsDefault) {
  struct Case {
    bool flag;
    std::string_view lines;
    bool want;
  };
  // Both an empty line and a quoted blank keep the current flag, while an unusable answer leads to
  // another prompt.
  const Case cases[] = {
      {true, "\n", true}, {false, "\n", false}, {true, "n\n", false},
      {false, "Y\n", true}, {true, "' '\n", true}, {false, "what\ny\n", true},
  };
  for (const Case& c : cases) {
    out_.clear();
    bool flag = c.flag;
    answer(c.lines);
    EXPECT_EQ(ask_ifd("Plot? ", flag), c.want) << c.lines;
    EXPECT_EQ(flag, c.want);
    // The prompt is compared with c.flag, not with flag, because the call may have changed flag by
    // now.
    EXPECT_NE(out_.find(c.flag ? "Plot? {Y} " : "Plot? {N} "), std::string::npos) << out_;
  }
}

TEST_F(AskTest, AskFileOpensOrReports) {
  const std::string missing = "no_such_file.cmd";
  // Starts at a value that none of the outcomes uses, so a call that fails to set the status is
  // noticed.
  int status = 99;
  // One line for each of the three calls below: an empty name gives 1, a missing file in mode R
  // gives -1, and the same name in mode U opens and gives 0.
  answer("\n" + missing + "\n" + missing + "\n");
  askfile("Name? ", 40, 'R', status);
  EXPECT_EQ(status, 1);
  askfile("Name? ", 40, 'R', status);
  EXPECT_EQ(status, -1);
  EXPECT_NE(out_.find("Could not open file " + missing), std::string::npos) << out_;
  EXPECT_FALSE(output::unit_is_open(40));
  askfile("Name? ", 40, 'U', status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(output::unit_is_open(40));
  output::unit_close(40);

  // The same name has just been opened in mode U, so the -1 here comes from the mode and not from
  // the name. Mode letters are case-sensitive.
  for (char mode : {'X', 'u'}) {  // only "R" and "U" open anything
    answer(missing + "\n");
    askfile("Name? ", 40, mode, status);
    EXPECT_EQ(status, -1) << "mode " << mode << " opens nothing and must not report an open file";
    EXPECT_FALSE(output::unit_is_open(40));
  }
}

TEST_F(AskTest, ReplaceShowsTheOldNumber) {
  std::int32_t n = 5;
  answer("7\n\n");
  // The same variable is passed as old and new value, so the old number must be put into the
  // prompt before the answer is stored.
  replace("Bins", n, n, 'I');
  EXPECT_EQ(n, 7);
  replace("Bins", n, n, 'I');
  EXPECT_EQ(n, 0) << "an empty answer is the empty value, not the old one";
  EXPECT_EQ(out_, " Bins [5]: 7\n Bins [7]: \n");

  out_.clear();
  float x = 2.5F;
  float y = 0;
  answer("x_old*2\n");
  replace("Field", x, y, 'R');
  EXPECT_NE(out_.find(" Field [2.5]: "), std::string::npos) << out_;

  out_.clear();
  std::int32_t m = 0;
  // With an unknown type letter the old value is copied to the new variable and the message is
  // written.
  replace("Odd", 12, m, 'Q');
  EXPECT_EQ(m, 12);
  EXPECT_NE(out_.find("*** UNDEFINED TYPE \"Q\" ***"), std::string::npos) << out_;
}

TEST_F(AskTest, CreplaceKeepsOrReplacesTheText) {
  struct Case {
    std::string_view lines;
    std::string_view want;
  };
  // Unlike replace, an empty answer keeps the old text. The answer is one field: commas stay,
  // blanks at both ends go, enclosing quotes are removed and a single apostrophe is kept.
  const Case cases[] = {
      {"\n", "old title"}, {"  x\n", "x"}, {"a,b\n", "a,b"}, {"'a,b'\n", "a,b"},
      {" Three runs, MEDIUM  \n", "Three runs, MEDIUM"}, {"don't\n", "don't"},
  };
  for (const Case& c : cases) {
    Text<20> title("old title");
    answer(c.lines);
    creplace("Title", title, title);  // the same variable as old and new
    EXPECT_EQ(title.trimmed(), c.want) << c.lines;
  }
  EXPECT_NE(out_.find("Title [old title] > "), std::string::npos) << out_;

  Text<4> tiny("ab");
  answer("abcdefgh\n");
  creplace("T", Text<4>("ab"), tiny);
  EXPECT_EQ(tiny.view(), "abcd") << "cut to the destination";
}

TEST_F(AskTest, SetAskDelimsReportsAtTheTerminal) {
  // The new set replaces the old one in the shared parse_state, which the next question then uses
  // to split "1;2".
  set_ask_delims(";");
  EXPECT_EQ(parse_state.delim.view(), ";");
  EXPECT_EQ(out_, " ASK delimiters are now [;]\n");
  float a = 0;
  float b = 0;
  answer("1;2\n");
  ask2("ab? ", "R", a, "R", b);
  EXPECT_EQ(a, 1.0F);
  EXPECT_EQ(b, 2.0F);
}

// At a real terminal: the composed prompt goes to the line editor, a menu lists its commands,
// and a bad number puts the question again.
TEST(AskTerminal, PromptsDefaultsAndListingAtATerminal) {
  // The lambda runs the dialogue at the pseudo-terminal and its result comes back through
  // wait_exit(), so the checks on all the variables are folded into one number, 0 for success.
  zeltra::testing::PtySession session([] {
    input_force_batch(-1);
    input_reset();
    float lo = 0.5F;
    float hi = 10.0F;
    ask2d("Range? ", "R", lo, "R", hi);
    int icmd = 0;
    // The command list is one string with each name padded to eight characters. The answer "n"
    // picks NONE, the second, so icmd becomes 2.
    cmli0("APOD: ", 2, -8, "SINE    NONE    ", icmd);
    const bool yes = ask_if("Sure? ");
    // Flushed before the lambda ends, so that output still buffered reaches the terminal.
    output::unit_flush(output::kUnitStdout);
    return (lo == 0.5F && hi == 20.0F && icmd == 2 && yes) ? 0 : 1;
  });
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.wait_for("Range? {0.5, 10} "));
  // The empty first field keeps lo, and the bad second one must leave hi alone: the repeated
  // prompt still shows 10.
  session.send_line(",2*q_undefined");
  ASSERT_TRUE(session.wait_for("Range? {0.5, 10} ")) << "asked again after the bad number";
  session.send_line(",20");
  ASSERT_TRUE(session.wait_for("APOD: "));
  // The question mark lists the commands and does not count as an answer, so the menu prompts once
  // more.
  session.send_line("?");
  ASSERT_TRUE(session.wait_for("2 CMLI Commands:"));
  ASSERT_TRUE(session.wait_for("APOD: "));
  session.send_line("n");
  ASSERT_TRUE(session.wait_for("Sure? "));
  session.send_line("yes");
  EXPECT_EQ(session.wait_exit(), 0) << session.output();
}

// One row of the table below. The variables live inside the function, so a case can use its own
// types and formats without sharing state with the others.
struct QuestionCase {
  const char* what;
  std::string typed;
  std::function<void()> ask_and_check;  // asks one question and checks the variables
  std::string transcript;               // the whole terminal output
};

// Whole question cycles: prompt, answer line, conversion, asked again, with the terminal
// transcript compared character for character.
TEST_F(AskTest, AnswersFillTheFieldsOfOneQuestion) {
  using I3 = std::array<std::int32_t, 3>;
  const QuestionCase cases[] = {
      {"a text as the last field takes the whole rest, commas and all",
       "2, Three 150 G runs, MEDIUM window \n",
       [] {
         // Only the last field may run on over commas; the number before it still ends at the
         // first one.
         std::int32_t n = 0;
         Text<40> t;
         ask2("N, title? ", "I", n, "40A", t);
         EXPECT_EQ(n, 2);
         EXPECT_EQ(t.trimmed(), "Three 150 G runs, MEDIUM window");
       },
       "N, title? 2, Three 150 G runs, MEDIUM window \n"},
      {"a text before another field ends at its comma", "run 5, 7\n",
       [] {
         // The same 40A format stops at the comma here because another field follows.
         std::int32_t n = 0;
         Text<40> t;
         ask2("Title, n? ", "40A", t, "I", n);
         EXPECT_EQ(t.trimmed(), "run 5");
         EXPECT_EQ(n, 7);
       },
       "Title, n? run 5, 7\n"},
      {"empty middle token without defaults", "1,,3\n",
       [] {
         I3 v{9, 9, 9};
         ask1("V? ", "3I", v);
         EXPECT_EQ(v, (I3{1, 0, 3}));
       },
       "V? 1,,3\n"},
      {"empty middle token with defaults", "1,,3\n",
       [] {
         I3 v{9, 9, 9};
         ask1d("V? ", "3I", v);
         EXPECT_EQ(v, (I3{1, 9, 3}));
       },
       "V? {[9, 9, 9]} 1,,3\n"},
      {"empty answer, real, no defaults", "\n",
       [] {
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
         Text<20> t("was here");
         ask1("T? ", "20A", t);
         EXPECT_TRUE(t.blank());
       },
       "T? \n"},
      {"brackets ignored in a number", "[2.5]\n",
       [] {
         // Brackets are dropped for numbers, so a list copied from a prompt's defaults, shown as
         // [9, 9, 9], can be typed back.
         float x = 0;
         ask1("X? ", "1R", x);
         EXPECT_EQ(x, 2.5F);
       },
       "X? [2.5]\n"},
      {"brackets kept in a text", "[2.5]\n",
       [] {
         // view() returns the full width padded with blanks, which is why ten characters are
         // expected for a five-character answer.
         Text<10> t;
         ask1("T? ", "10A", t);
         EXPECT_EQ(t.view(), "[2.5]     ");
       },
       "T? [2.5]\n"},
      {"quoted text holds the delimiter", "'a,b', 7\n",
       [] {
         // The quotes protect the comma inside them and are not stored; the comma after the
         // closing quote ends the field.
         Text<10> t;
         std::int32_t n = 0;
         ask2("T, N? ", "10A", t, "I", n);
         EXPECT_EQ(t.view(), "a,b       ");
         EXPECT_EQ(n, 7);
       },
       "T, N? 'a,b', 7\n"},
      {"doubled quote stored once", "it''s\n",
       [] {
         // A doubled quote is reduced to one even when the text is not enclosed in quotes.
         Text<10> t;
         ask1("T? ", "10A", t);
         EXPECT_EQ(t.view(), "it's      ");
       },
       "T? it''s\n"},
      {"word field ends at the blank", "abc def\n",
       [] {
         // A W field ends at a blank, so no comma is needed before the next field.
         Text<8> w;
         Text<8> t;
         ask2("W, T? ", "8W", w, "8A", t);
         EXPECT_EQ(w.view(), "abc     ");
         EXPECT_EQ(t.view(), "def     ");
       },
       "W, T? abc def\n"},
      {"word field keeps commas", "abc,def\n",
       [] {
         // For the same reason a comma does not end a W field but becomes part of the word.
         Text<8> w;
         ask1("W? ", "8W", w);
         EXPECT_EQ(w.view(), "abc,def ");
       },
       "W? abc,def\n"},
      {"integers: an expression, halves away from zero", "2*3, 7.5, -7.5\n",
       [] {
         // Each field is evaluated as an expression and then rounded: 7.5 becomes 8 and -7.5
         // becomes -8.
         I3 v{};
         ask1("N? ", "3I", v);
         EXPECT_EQ(v, (I3{6, 8, -8}));
       },
       "N? 2*3, 7.5, -7.5\n"},
      {"a continued line is one answer", "1,\\\n2\n",
       [] {
         // The backslash joins the two lines into "1,2" before the fields are split, but each line
         // gets its own prompt, so the transcript shows it twice.
         std::int32_t a = 0;
         std::int32_t b = 0;
         ask2("A, B? ", "I", a, "I", b);
         EXPECT_EQ(a, 1);
         EXPECT_EQ(b, 2);
       },
       "A, B? 1,\\\nA, B? 2\n"},
      {"an expression command, then the answer", "\\=2*pi\n5\n",
       [] {
         // The command prints its result, stores nothing in x and leaves the question open, so the
         // next line supplies the 5.
         float x = 0;
         ask1("X? ", "R", x);
         EXPECT_EQ(x, 5.0F);
       },
       "X? \\=2*pi\n       6.2831853    \nX? 5\n"},
  };
  for (const QuestionCase& c : cases) {
    // The checks inside the functions do not know which case they belong to; the trace adds its
    // name to their failure messages.
    SCOPED_TRACE(c.what);
    out_.clear();
    output::unit5_feed(c.typed);
    c.ask_and_check();
    EXPECT_EQ(out_, c.transcript);
  }
}

}  // namespace
}  // namespace zeltra::dialogue
