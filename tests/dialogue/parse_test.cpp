/*
 * Checks how one typed answer line is cut into tokens and how the tokens are converted into
 * variables. The tests work at two levels: some call the tokenizer directly on a blank-padded
 * line, others load an answer and convert it field by field through output::Field descriptors that
 * pair a format such as 3I with a reference to storage. Both levels depend on the global
 * parse_state, which holds the delimiter and ignored-character sets. The fixture therefore resets
 * that state around each test, and a test that changes a set must expect its later steps to see
 * the change. An answer has to be loaded before its fields are converted, and the fields take
 * their tokens in order.
 */
#include "dialogue/parse.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "output/field.h"
#include "output/units.h"
#include "support/terminal_fixture.h"

namespace zeltra::dialogue {
namespace {

// Every test starts from the settings the program starts with.
class ParseTest : public zeltra::testing::TerminalFixture {
 protected:
  // The state is global, so it is put back before the base fixture is set up, and again after the
  // base is torn down. Without this, a delimiter added in one test would change how the next one
  // splits its answers.
  void SetUp() override {
    parse_state = ParseState{};
    TerminalFixture::SetUp();
  }
  void TearDown() override {
    TerminalFixture::TearDown();
    parse_state = ParseState{};
  }
};

// All tokens of `text` (padded to the tokenizer's 512 columns) as far as `n` tokens.
std::vector<std::string> tokens(std::string text, std::string_view delims, std::string_view ignore,
                                int n) {
  // The tokenizer takes a fixed-size array, not a string with a length, so short text needs blanks
  // behind it. Text longer than the array is cut by the min below.
  std::array<char, kParseLineLength> line;
  line.fill(' ');
  std::copy_n(text.data(), std::min(text.size(), line.size()), line.begin());
  std::vector<std::string> out;
  // Columns count from 1. The position is passed to each gettoken call and carried over to the
  // next, which is what makes successive calls return successive tokens.
  int pos = 1;
  for (int i = 0; i < n; ++i) {
    int start = 0;
    int end = 0;
    gettoken(line, delims, ignore, pos, start, end);
    EXPECT_GE(start, 1);
    EXPECT_LE(end, static_cast<int>(kParseLineLength));
    // Both bounds are inclusive and 1-based: start 3 and end 5 give three characters from offset
    // 2. An end below start marks an empty token, which must not reach the string constructor with
    // a negative length.
    out.emplace_back(end >= start ? std::string(line.data() + start - 1, end - start + 1) : "");
  }
  return out;
}

TEST_F(ParseTest, GettokenSplitsQuotesBracketsAndEmptyTokens) {
  struct Case {
    std::string line;
    std::string_view delims, ignore;
    std::vector<std::string> want;
  };
  // The length of each want list also sets how many tokens are requested. A trailing empty entry
  // therefore checks the scan past the last real token: "1,,3" holds three tokens, and the fourth
  // request must give an empty one.
  const std::vector<Case> cases = {
      {"1,,3", ",", "[]", {"1", "", "3", ""}},
      {"  x  ,y", ",", "[]", {"x", "y", ""}},
      {"[1.5, 2]", ",", "[]", {"1.5", "2", ""}},
      {"[2.5]", ",", "", {"[2.5]", ""}},  // text fields: no ignored characters
      {"'a,b', 7", ",", "[]", {"a,b", "7", ""}},
      {"'it''s',x", ",", "", {"it''s", "x"}},  // the doubled quote stays in the line
      {"it''s", ",", "", {"it''s", ""}},
      {"'a'b", ",", "", {"a", "b"}},          // text after the closing quote: the next token
      {"'never closed  ", ",", "", {"never closed", ""}},
      {"'', 5", ",", "", {"", "5"}},
      {"abc def", " ", "", {"abc", "def", ""}},
      {"abc,def", " ", "", {"abc,def", ""}},
      {"1;2,3", ";,", "", {"1", "2", "3"}},
      {std::string("1\0 2", 4), ",", "", {"1", "", ""}},  // a NUL ends the answer
      {"", ",", "[]", {"", ""}},
      {",", ",", "[]", {"", "", ""}},
      {"  ,  , 4 ", ",", "[]", {"", "", "4"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tokens(c.line, c.delims, c.ignore, static_cast<int>(c.want.size())), c.want)
        << "line «" << c.line << "» delimiters «" << c.delims << "»";
  }
}

TEST_F(ParseTest, GettokenStaysInsideAFullLine) {
  // A line without a single blank or delimiter: the token is the whole line, and the scans after
  // it stay at the end.
  const std::string full(kParseLineLength, 'x');
  const auto t = tokens(full, ",", "[]", 3);
  EXPECT_EQ(t[0], full);
  EXPECT_EQ(t[1], "");
  EXPECT_EQ(t[2], "");
  // The opening quote takes column 1 and is not part of the token. With no closing quote the token
  // runs to the last column, leaving 511 characters.
  const auto q = tokens("'" + std::string(kParseLineLength - 1, 'y'), ",", "", 2);
  EXPECT_EQ(q[0].size(), kParseLineLength - 1);
}

TEST_F(ParseTest, OnlyTheFirst512ColumnsAreLoaded) {
  std::string answer(600, ' ');
  // Index 519 is column 520, so the 512 loaded columns are all blank. With use_def false an empty
  // token stores zero, and x starts at 7 so that an untouched variable would show up.
  answer[519] = '9';
  parse(answer);
  float x = 7;
  int err = 0;
  parsevalue(output::Field{"R", output::FieldRef(x)}, false, err);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(x, 0.0F) << "column 520 lies beyond what the tokenizer sees";
}

// ---- Sets and their save slots ---------------------------------------------------------------

TEST_F(ParseTest, DelimiterSetAddsWithoutDuplicatesAndKeepsItsLastMember) {
  parse_add_delim(';');
  parse_add_delim(';');
  EXPECT_EQ(parse_state.delim.view(), ",;");
  // The comma and semicolon already held plus these eight letters fill the set to its limit of
  // ten.
  for (char c : std::string_view("abcdefgh")) parse_add_delim(c);  // 10 now held
  EXPECT_EQ(parse_state.delim.view(), ",;abcdefgh");
  parse_add_delim('Z');  // the tenth is replaced
  EXPECT_EQ(parse_state.delim.view(), ",;abcdefgZ");
  // Removing a member from the middle closes the gap and keeps the order of the rest.
  parse_delete_delim(';');
  EXPECT_EQ(parse_state.delim.view(), ",abcdefgZ");
  parse_set_delims(" ");
  parse_delete_delim(' ');
  EXPECT_EQ(parse_state.delim.view(), " ") << "the last delimiter cannot be removed";
  // Thirteen characters are given; the first ten are kept and the rest dropped, unlike adding to a
  // full set, which replaces the last member.
  parse_set_delims("0123456789ABC");
  EXPECT_EQ(parse_state.delim.view(), "0123456789");
}

TEST_F(ParseTest, IgnoredSetMayBecomeEmpty) {
  // The default set holds the two square brackets. Unlike the delimiters, the last ignored
  // character can be removed.
  parse_delete_ignore('[');
  parse_delete_ignore(']');
  EXPECT_EQ(parse_state.ignore.count, 0);
  parse_add_ignore('(');
  EXPECT_EQ(parse_state.ignore.view(), "(");
}

TEST_F(ParseTest, PushAndPopUseOneSlotEach) {
  // A push saves the current set and installs the new one. This first push saves the comma.
  parse_push_delims(";");
  EXPECT_EQ(parse_state.delim.view(), ";");
  parse_push_delims(":");  // overwrites the slot: "," is gone
  parse_pop_delims();
  EXPECT_EQ(parse_state.delim.view(), ";");

  parse_state = ParseState{};
  parse_pop_ignore();  // nothing pushed: the empty set
  EXPECT_EQ(parse_state.ignore.count, 0);
  parse_push_ignore("()");
  EXPECT_EQ(parse_state.ignore.view(), "()");
  // The set in force before the push was the empty one, so that is what comes back.
  parse_pop_ignore();
  EXPECT_EQ(parse_state.ignore.count, 0);
}

TEST_F(ParseTest, ReportsShowTheSets) {
  parse_write_ignore();
  parse_add_delim(';');
  parse_write_delims();
  // The output is compared as one string, so the order of the two reports matters as well as their
  // wording. The set itself is printed between the outer brackets, which is why the default
  // ignored set appears as doubled brackets.
  EXPECT_EQ(out_, " ASK ignored characters are now [[]]\n ASK delimiters are now [,;]\n");
}

// ---- Field conversion ------------------------------------------------------------------------


// Loads `line` and converts the fields in order, as one question does.
int convert(std::string_view line, std::initializer_list<output::Field> fields, bool use_def) {
  // The line is loaded once, and each field continues where the previous one stopped, so the order
  // of the fields decides which token each one gets. The first failing field ends the question,
  // and the fields after it keep their values.
  parse(line);
  int err = 0;
  for (const output::Field& f : fields) {
    parsevalue(f, use_def, err);
    if (err != 0) return err;
  }
  return 0;
}

TEST_F(ParseTest, EmptyTokensKeepDefaultsOrStoreTheEmptyValue) {
  std::array<std::int32_t, 3> v{9, 9, 9};
  EXPECT_EQ(convert("1,,3", {output::Field{"3I", output::FieldRef(v)}}, false), 0);
  EXPECT_EQ(v, (std::array<std::int32_t, 3>{1, 0, 3}));
  v = {9, 9, 9};
  EXPECT_EQ(convert("1,,3", {output::Field{"3I", output::FieldRef(v)}}, true), 0);
  EXPECT_EQ(v, (std::array<std::int32_t, 3>{1, 9, 3}));

  // The stored default applies only when use_def is false. With use_def true the variable's own
  // value wins, as the second half shows with 5.
  parse_set_default(-1.0);
  float x = 5;
  convert("", {output::Field{"R", output::FieldRef(x)}}, false);
  EXPECT_EQ(x, -1.0F) << "an empty numeric token stores default_val";
  x = 5;
  convert("", {output::Field{"R", output::FieldRef(x)}}, true);
  EXPECT_EQ(x, 5.0F);

  Text<20> t("keep me");
  convert("", {output::Field{"20A", output::FieldRef(t)}}, true);
  EXPECT_EQ(t.trimmed(), "keep me");
  convert("", {output::Field{"20A", output::FieldRef(t)}}, false);
  EXPECT_TRUE(t.blank());
}

TEST_F(ParseTest, ShownValuesTypedBackGiveTheValues) {
  std::array<float, 2> r{};
  // The brackets are in the default ignored set, so the numeric fields see 1.5 and 2 without them.
  EXPECT_EQ(convert("[1.5, 2]", {output::Field{"2R", output::FieldRef(r)}}, false), 0);
  EXPECT_EQ(r, (std::array<float, 2>{1.5F, 2.0F}));
  float x = 0;
  convert("[2.5]", {output::Field{"1R", output::FieldRef(x)}}, false);
  EXPECT_EQ(x, 2.5F);
  Text<10> t;
  convert("[2.5]", {output::Field{"10A", output::FieldRef(t)}}, false);
  EXPECT_EQ(t.trimmed(), "[2.5]") << "texts keep their brackets";
}

TEST_F(ParseTest, TextFieldsQuotesWordsAndCutting) {
  Text<10> t;
  std::int32_t n = 0;
  // The comma inside the quotes does not split the answer, so the integer field receives 7 and not
  // a piece of the text.
  convert("'a,b', 7",
          {output::Field{"10A", output::FieldRef(t)}, output::Field{"I", output::FieldRef(n)}},
          false);
  EXPECT_EQ(t.trimmed(), "a,b");
  EXPECT_EQ(n, 7);
  // A doubled quote becomes a single one on storing. The tokenizer leaves it doubled, so this
  // happens during conversion.
  convert("it''s", {output::Field{"10A", output::FieldRef(t)}}, false);
  EXPECT_EQ(t.trimmed(), "it's");
  convert("'don''t'", {output::Field{"10A", output::FieldRef(t)}}, false);
  EXPECT_EQ(t.trimmed(), "don't");

  Text<8> w;
  Text<8> u;
  // A W field ends at a blank even though the delimiter set holds only a comma. The A field then
  // picks up the rest of the line.
  convert("abc def",
          {output::Field{"8W", output::FieldRef(w)}, output::Field{"8A", output::FieldRef(u)}},
          false);
  EXPECT_EQ(w.trimmed(), "abc");
  EXPECT_EQ(u.trimmed(), "def");
  convert("abc,def", {output::Field{"8W", output::FieldRef(w)}}, false);
  EXPECT_EQ(w.trimmed(), "abc,def");
  EXPECT_EQ(parse_state.delim.view(), ",") << "a word field restores the delimiters";

  // Longer than the field: cut; a count larger than the storage stores what fits.
  Text<4> small;
  convert("abcdefgh", {output::Field{"4A", output::FieldRef(small)}}, false);
  EXPECT_EQ(small.view(), "abcd");
  convert("abcdefgh", {output::Field{"80A", output::FieldRef(small)}}, false);
  EXPECT_EQ(small.view(), "abcd");
  Text<6> pad("xxxxxx");
  // The count of 3 covers "ab" and one blank; the last three characters of the storage keep their
  // x.
  convert("ab", {output::Field{"3A", output::FieldRef(pad)}}, false);
  EXPECT_EQ(pad.view(), "ab xxx") << "blanks up to the count only";
}

TEST_F(ParseTest, IntegersRoundHalvesAwayFromZeroAndRefuseWhatDoesNotFit) {
  struct Case {
    std::string_view answer;
    int i_err, m_err;  // 1: refused, the variable keeps its value
    std::int32_t i;
    std::int16_t m;
  };
  // The range check applies to the rounded value. 2147483647.4 rounds down to the largest 32-bit
  // integer and is accepted, while 2147483647.5 rounds up to 2147483648 and is refused. In the
  // same way -32768.4 becomes -32768 and still fits 16 bits.
  const Case cases[] = {
      {"2*3", 0, 0, 6, 6},
      {"7.5", 0, 0, 8, 8},
      {"-7.5", 0, 0, -8, -8},
      {"2.4999", 0, 0, 2, 2},
      {"-0.5", 0, 0, -1, -1},
      {"0.49", 0, 0, 0, 0},
      {"2147483647.4", 0, 1, std::numeric_limits<std::int32_t>::max(), 77},
      {"-2147483648.4", 0, 1, std::numeric_limits<std::int32_t>::min(), 77},
      {"2147483647.5", 1, 1, 77, 77},
      {"1e30", 1, 1, 77, 77},
      {"-1e30", 1, 1, 77, 77},
      {"sqrt(-1)", 1, 1, 77, 77},
      {"40000", 0, 1, 40000, 77},
      {"-32768.4", 0, 0, -32768, -32768},
  };
  for (const Case& c : cases) {
    // Both variables are set afresh for each case, so a refused answer must leave exactly 77 and
    // cannot pass on a value left from the case before.
    std::int32_t i = 77;
    std::int16_t m = 77;
    EXPECT_EQ(convert(c.answer, {output::Field{"I", output::FieldRef(i)}}, false), c.i_err)
        << c.answer;
    EXPECT_EQ(i, c.i) << c.answer;
    EXPECT_EQ(convert(c.answer, {output::Field{"M", output::FieldRef(m)}}, false), c.m_err)
        << c.answer;
    EXPECT_EQ(m, c.m) << c.answer;
  }
}

TEST_F(ParseTest, LogicalsRealsAndDoubles) {
  std::array<std::int32_t, 3> l{};
  std::array<std::int16_t, 2> k{};
  // Logicals are tested against zero without rounding: -0.1 would round to the integer 0, yet it
  // stores 1.
  convert("0, 3, -0.1", {output::Field{"3L", output::FieldRef(l)}}, false);
  EXPECT_EQ(l, (std::array<std::int32_t, 3>{0, 1, 1}));
  convert("1 > 2, 2 > 1", {output::Field{"2K", output::FieldRef(k)}}, false);
  EXPECT_EQ(k, (std::array<std::int16_t, 2>{0, 1}));
  std::int32_t nan_flag = 0;
  // The same expression is refused by the integer fields, but a logical field accepts it.
  EXPECT_EQ(convert("sqrt(-1)", {output::Field{"L", output::FieldRef(nan_flag)}}, false), 0);
  EXPECT_EQ(nan_flag, 1) << "NaN is not zero";
  double d = 0;
  float r = 0;
  convert("0.1, 0.1",
          {output::Field{"D", output::FieldRef(d)}, output::Field{"R", output::FieldRef(r)}},
          false);
  EXPECT_EQ(d, 0.1);
  EXPECT_EQ(r, 0.1F);
  EXPECT_EQ(convert("1e300", {output::Field{"R", output::FieldRef(r)}}, false), 1)
      << "a value too large for a 32-bit real is refused, not stored as an infinity";
  EXPECT_EQ(r, 0.1F);
  EXPECT_EQ(convert("1e300", {output::Field{"D", output::FieldRef(d)}}, false), 0);
  EXPECT_EQ(d, 1e300);
}

TEST_F(ParseTest, ComplexTakesRealAndImaginaryParts) {
  struct Case {
    std::string_view answer;
    std::complex<float> want;
  };
  // Each complex element takes two tokens, and a missing one counts as zero: "7" has no imaginary
  // part, ", -1" no real part. Parentheses may enclose the pair or belong to the expressions, as
  // in (1+2)*3 = 9 and (4) = 4.
  const Case cases[] = {
      {"1.5, 2", {1.5F, 2.0F}},
      {"(1.5,2)", {1.5F, 2.0F}},  // the shown form typed back
      {"(1+2)*3, (4)", {9.0F, 4.0F}},
      {"7", {7.0F, 0.0F}},
      {", -1", {0.0F, -1.0F}},
  };
  for (const Case& c : cases) {
    std::complex<float> z{5, 5};
    EXPECT_EQ(convert(c.answer, {output::Field{"C", output::FieldRef(z)}}, false), 0) << c.answer;
    EXPECT_EQ(z, c.want) << c.answer;
  }
  std::complex<float> z{5, 6};
  convert(",", {output::Field{"C", output::FieldRef(z)}}, true);
  EXPECT_EQ(z, std::complex<float>(5, 6)) << "defaults kept part by part";
  std::array<std::complex<float>, 2> zz{};
  // Two elements use four tokens, so the second element is built from 3 and 4.
  convert("1,2,3,4", {output::Field{"2C", output::FieldRef(zz)}}, false);
  EXPECT_EQ(zz[1], std::complex<float>(3, 4));
}

TEST_F(ParseTest, BadTokenSetsTheFlagAfterReadingTheWholeField) {
  std::array<float, 3> v{9, 9, 9};
  std::int32_t after = 42;
  EXPECT_EQ(convert("1, no_such_variable_here, 3, 8",
                    {output::Field{"3R", output::FieldRef(v)},
                     output::Field{"I", output::FieldRef(after)}},
                    false),
            1);
  // The bad second token leaves its element at 9, but the third element is still converted. The
  // flag is raised for the field as a whole.
  EXPECT_EQ(v[0], 1.0F);
  EXPECT_EQ(v[1], 9.0F);
  EXPECT_EQ(v[2], 3.0F);
  EXPECT_EQ(after, 42) << "fields after the failing one are not read";
  EXPECT_FALSE(out_.empty()) << "the evaluator says what was wrong";
  // Starting from 7 shows that a failure stores 1 in the flag whatever it held before.
  int err = 7;
  parse("?");
  float x = 0;
  parsevalue(output::Field{"R", output::FieldRef(x)}, false, err);
  EXPECT_EQ(err, 1) << "a lone ? is no number";
}

TEST_F(ParseTest, OddFieldsConsumeTokensAndStoreNothingOutside) {
  // Unrecognised letter: its tokens are used up and evaluated, nothing stored.
  float dummy = 3;
  std::int32_t n = 0;
  EXPECT_EQ(convert("1, 2, 5",
                    {output::Field{"2Q", output::FieldRef(dummy)},
                     output::Field{"I", output::FieldRef(n)}},
                    false),
            0);
  EXPECT_EQ(dummy, 3.0F);
  // The unknown field used up 1 and 2. Had it taken no tokens, this variable would hold 1.
  EXPECT_EQ(n, 5);
  // " I" means zero elements: nothing taken.
  EXPECT_EQ(
      convert("4",
              {output::Field{" I", output::FieldRef(n)}, output::Field{"I", output::FieldRef(n)}},
              false),
      0);
  EXPECT_EQ(n, 4);
  // Storage of another width than the type letter: nothing stored, the answer still read.
  std::int16_t small = 1;
  // 70000 would not fit in 16 bits, yet no error is raised, because the mismatch between letter
  // and storage means that nothing is stored at all.
  EXPECT_EQ(convert("70000, 6",
                    {output::Field{"I", output::FieldRef(small)},
                     output::Field{"I", output::FieldRef(n)}},
                    false),
            0);
  EXPECT_EQ(small, 1);
  EXPECT_EQ(n, 6);
  // A count far beyond the storage and the answer ends at once.
  float one = 0;
  EXPECT_EQ(convert("2", {output::Field{"999999999R", output::FieldRef(one)}}, false), 0);
  EXPECT_EQ(one, 2.0F);
}

TEST_F(ParseTest, AnyAnswerIsSafeForEveryKindOfField) {
  // Random answers built from the characters that steer the scanner. Nothing may be written
  // outside the variables (the sanitizer build watches) and every question ends.
  static constexpr char kAlphabet[] = "''',,,[]() ;1234567890.eE+-*/xyz\\\t\"?abcdefgh";
  const std::string_view alphabet(kAlphabet, sizeof kAlphabet);  // the final NUL included
  // A fixed seed makes each run produce the same answers, so a failure can be repeated. The
  // unsigned arithmetic wraps around by definition.
  std::uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1664525U + 1013904223U; };
  std::array<float, 3> r{};
  Text<8> w;
  Text<10> a;
  std::array<std::int32_t, 2> i{};
  std::complex<float> c;
  std::int16_t m = 0;
  double d = 0;
  for (int n = 0; n < 3000; ++n) {
    std::string line(next() % 40, ' ');
    for (char& ch : line) ch = alphabet[next() % alphabet.size()];
    if (n % 100 == 0) line = std::string(600, '\'') + line;  // longer than the tokenizer sees
    // The periods 2 and 3 here, and 5 for use_def below, have no common factor, so within 30 lines
    // each combination of ignored set, delimiter set and default handling occurs.
    parse_state.ignore = (n % 2 == 0) ? dialogue::CharSet{{'[', ']'}, 2} : CharSet{};
    parse_state.delim = (n % 3 == 0) ? dialogue::CharSet{{',', ' '}, 2} : CharSet{{','}, 1};
    dialogue::parse(line);
    int err = 0;
    for (const output::Field& f :
         {output::Field{"3R", output::FieldRef(r)}, output::Field{"8W", output::FieldRef(w)},
          output::Field{"10A", output::FieldRef(a)}, output::Field{"2I", output::FieldRef(i)},
          output::Field{"C", output::FieldRef(c)}, output::Field{"M", output::FieldRef(m)},
          output::Field{"D", output::FieldRef(d)}}) {
      // Unlike convert, this loop goes on after an error, so the later fields are also run on what
      // is left of a bad answer.
      dialogue::parsevalue(f, n % 5 == 0, err);
    }
    // Drops the messages collected for this line, so that they do not pile up over 3000 answers.
    out_.clear();
  }
  SUCCEED() << "every answer was converted without a fault";
}

}  // namespace
}  // namespace zeltra::dialogue
