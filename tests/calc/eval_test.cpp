// Expression evaluator: values, precedence, the error lines, tokens and functions.
#include "calc/eval.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "calc/evaltab.h"
#include "output/units.h"
#include "support/terminal_fixture.h"

namespace zeltra::calc {
namespace {

// Gives the tests two checked ways to evaluate a text: value_of demands success and silence,
// error_of demands failure and hands back the message. Both clear out_ first, so output of an
// earlier call in the same test cannot count.
class EvalTest : public zeltra::testing::TerminalFixture {
 protected:
  void SetUp() override {
    // The variable table is shared by all tests in the process; without the reset a name assigned
    // by one test, such as pi = 3, would change the values another expects.
    evaltab_reset();
    TerminalFixture::SetUp();
  }

  // The value of a text that must evaluate, with nothing written.
  double value_of(const std::string& text) {
    // The odd start value shows up in the comparison if eval reports success without storing a
    // result.
    double v = -12345.0;
    out_.clear();
    EXPECT_TRUE(eval(text, v)) << text << "\n" << out_;
    EXPECT_EQ(out_, "") << text;
    return v;
  }
  // The message of a text that must fail (the first line of the error, trailing blanks cut).
  std::string error_of(const std::string& text) {
    double v = -12345.0;
    out_.clear();
    EXPECT_FALSE(eval(text, v)) << text;
    // A failed evaluation must leave the caller's variable as it was, so the start value has to
    // survive.
    EXPECT_EQ(v, -12345.0) << text << ": value changed by a failed evaluation";
    std::string first = out_.substr(0, out_.find('\n'));
    // On an all-blank line find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole line
    // is erased.
    first.erase(first.find_last_not_of(' ') + 1);
    // Drops the blank that begins the output line. The empty case is kept apart because substr(1)
    // on an empty string throws.
    return first.empty() ? first : first.substr(1);
  }
};

struct ValueCase {
  const char* text;
  double expected;
};

TEST_F(EvalTest, ValuesPrecedenceAndFunctions) {
  const double e = std::exp(1.0), pi = 4.0 * std::atan(1.0);
  // Rows that are easy to break: 2e is 2 times the variable e, while 2e+1 is the number 20;
  // 2**3**2 groups from the left, (2**3)**2 = 64; -2**2 negates after the power. The last two
  // anint rows defeat rounding by adding 0.5 and truncating: 0.49999999999999994 + 0.5 rounds up
  // to 1, and 4503599627370497 + 0.5 rounds to the even neighbour ending in 498.
  const std::vector<ValueCase> cases = {
      {"2*pi", 6.283185307179586},
      {"2 3", 6},
      {"2 3 4", 24},
      {"2 pi", 2 * pi},
      {"3(1+1)", 6},
      {"2e", 2 * e},
      {"2e+1", 20},
      {"1.5d3", 1500},
      {"2D-2", 0.02},
      {".5", 0.5},
      {"7.", 7},
      {"1.e3", 1000},
      {"-2**2", -4},
      {"2**3**2", 64},
      {"2**(-1)", 0.5},
      {"2*(-3)", -6},
      {"-2+3", 1},
      {"-(2)", -2},
      {"6/2/3", 1},
      {"2-3-4", -5},
      {"1+2*3", 7},
      {"1 + 2 > 2", 1},
      {"(1 > 2) .or. .true.", 1},
      {"3 .eq. 3", 1},
      {"3 == 3.5", 0},
      {"1 .ne. 2", 1},
      {"1 .lt. 2", 1},
      {"1 .GT. 2", 0},
      {"1 <= 1", 1},
      {"1 .ge. 2", 0},
      {".TRUE.", 1},
      {".false.", 0},
      {".not. .false.", 1},
      {"!(1 > 2)", 1},
      {"2 | 0", 1},
      {"1 & 0", 0},
      {"-3 & 1", 1},
      {"0 .or. 1 .and. 0", 0},  // left to right: and has no precedence over or
      {"(1 .and. 1) + 1", 2},
      {"max(3)", 3},
      {"max(1,2)", 2},
      {"min(3,1+1)", 2},
      {"max(-1,-2)", -1},
      {"min(4, 2, 3)", 2},
      {"2 max(1,2)", 4},
      {"sqrt(max(16,9))", 4},
      {"sin(0)", 0},
      {"cos(0)", 1},
      {"4 atan(1)", pi},
      {"exp(1)", e},
      {"log(e)", 1},
      {"log10(1000)", 3},
      {"log10(0.01)", -2},
      {"sqrt(2)**2 .gt. 1.99", 1},
      {"tanh(0) + sinh(0) + cosh(0)", 1},
      {"aint(-2.7)", -2},
      {"aint(2.7)", 2},
      {"anint(-2.5)", -3},
      {"anint(2.5)", 3},
      {"anint(0.49999999999999994)", 0},
      {"anint(4503599627370497)", 4503599627370497.0},
      {"abs(-3)", 3},
      {"sin(cos(0) - 1)", 0},
      {"((((((((((1))))))))))", 1},
  };
  for (const ValueCase& c : cases) {
    EXPECT_EQ(value_of(c.text), c.expected) << c.text;
  }
  // Results outside a function's domain are values, not errors, and print nothing. NaN differs
  // from itself, so these cannot stand in the table. In the max row the NaN must win, where
  // std::max(1.0, NaN) would return 1.
  EXPECT_TRUE(std::isnan(value_of("sqrt(-1)")));
  EXPECT_TRUE(std::isnan(value_of("asin(2)")));
  EXPECT_TRUE(std::isnan(value_of("max(1, sqrt(-1))")));
  EXPECT_TRUE(std::isinf(value_of("1/0")));
}

struct ErrorCase {
  const char* text;
  const char* message;
};

TEST_F(EvalTest, ErrorMessages) {
  // Messages are compared exactly, so the capital E of the last three rows matters: it marks a
  // lone function name or operator standing where a value belongs. The text quoted after
  // "starting" is cut to 11 characters, as the # row shows. A sign is accepted in front only as a
  // minus, and 2*-3 needs the parentheses that 2*(-3) has.
  const std::vector<ErrorCase> cases = {
      {"SIN(1)", "EVAL: SIN is not defined"},
      {"x = y", "EVAL: y is not defined"},
      {"2^3", "EVAL: invalid text starting ^3"},
      {"1 # 2345678901234", "EVAL: invalid text starting # 234567890"},
      {".", "EVAL: invalid text starting ."},
      {"1e400", "EVAL: 1e400 is not a valid number"},
      {"(1+2", "EVAL: mismatched parenthesis"},
      {"1)+2", "EVAL: mismatched parenthesis"},
      {"", "EVAL: Invalid expression."},
      {"   ", "EVAL: Invalid expression."},
      {"()", "EVAL: Invalid expression."},
      {"1 +", "EVAL: Invalid expression."},
      {"+1", "EVAL: Invalid expression."},
      {"2*-3", "EVAL: Invalid expression."},
      {"3 = 4", "EVAL: Invalid expression."},
      {"1 < 2 < 3", "EVAL: Invalid expression."},
      {"sin cos(0)", "EVAL: Invalid expression."},  // one sweep of functions
      {"(1,2)", "EVAL: Invalid expression."},
      {"sin(1,2)", "EVAL: Invalid expression."},
      {"max(1,)", "EVAL: Invalid expression."},
      {"max(,2)", "EVAL: Invalid expression."},
      {"sin", "EVAL: Invalid Expression."},
      {"(+)", "EVAL: Invalid Expression."},
      {"max(1,+)", "EVAL: Invalid Expression."},
  };
  for (const ErrorCase& c : cases) {
    EXPECT_EQ(error_of(c.text), c.message) << c.text;
  }
}

// The line is the message blank-padded to 80 characters, then the text in double quotes; the
// free-form writer ends the line before the quote would reach column 80.
TEST_F(EvalTest, ErrorLineLayout) {
  double v = 0;
  EXPECT_FALSE(eval("SIN(1)", v));
  // The message is 24 characters without its leading blank, so 56 blanks follow it.
  EXPECT_EQ(out_, " EVAL: SIN is not defined" + std::string(80 - 24, ' ') + "\n  \"SIN(1)\"\n");
}

TEST_F(EvalTest, OnlyTheGivenLengthIsRead) {
  double v = 0;
  EXPECT_TRUE(eval("2+3junk", v, 3));
  EXPECT_EQ(v, 5);
  // Length 4 cuts off the closing parenthesis, and the error line quotes only the part that was
  // read.
  EXPECT_FALSE(eval("2+(3)", v, 4));
  EXPECT_NE(out_.find("\"2+(3\""), std::string::npos) << out_;
  EXPECT_TRUE(eval("7", v, 99));  // a length beyond the text is the whole text
  EXPECT_EQ(v, 7);
  // Without this the search below could match output left by the failure above.
  out_.clear();
  EXPECT_FALSE(eval("7", v, -3));  // no text at all
  EXPECT_NE(out_.find("Invalid expression."), std::string::npos);
  const Text<20> field("1+1");
  // The length covers the whole field, so what follows the three characters of text must not
  // disturb the result.
  EXPECT_TRUE(loc_eval(field, v, 20));
  EXPECT_EQ(v, 2);
}

TEST_F(EvalTest, TokenLimit) {
  std::string text = "1";
  // One number and 126 pairs make 1 + 2 * 126 = 253 tokens, the most that fit. One more plus sign
  // must be reported as too long, not as the incomplete expression it also is.
  for (int i = 0; i < 126; ++i) text += "+1";  // 253 tokens
  EXPECT_EQ(value_of(text), 127);
  EXPECT_EQ(error_of(text + "+"), "EVAL: expression is too long");
  EXPECT_EQ(error_of(std::string(100000, '(') + "1"), "EVAL: expression is too long");
  // Nesting as deep as the array allows.
  EXPECT_EQ(value_of(std::string(126, '(') + "1" + std::string(126, ')')), 1);
}

TEST_F(EvalTest, AssignmentsAndVariables) {
  EXPECT_EQ(value_of("x = 3"), 3);
  EXPECT_EQ(value_of("x**2"), 9);
  EXPECT_EQ(value_of("X"), 3);
  // Names ignore case, so X and x are one variable; the right side is worked out with the old 3
  // before 4 is stored.
  EXPECT_EQ(value_of("X = x + 1"), 4);
  EXPECT_EQ(value_of("x"), 4);
  EXPECT_EQ(value_of("t = 1 > 0"), 1);
  EXPECT_EQ(value_of("pi = 3"), 3);  // the constants are ordinary variables
  EXPECT_EQ(value_of("2 pi"), 6);
  EXPECT_EQ(value_of("sin = 2"), 2);  // a variable is looked up before a function
  // With sin now a variable, this is an implied product, 2 * 3, not a function call.
  EXPECT_EQ(value_of("sin(3)"), 6);
  EXPECT_EQ(value_of("\xb5s = 0.5"), 0.5);  // the micro sign is a letter
  EXPECT_EQ(value_of("\xb5S * 2"), 1);
  EXPECT_EQ(value_of("_a$1 = 7"), 7);
  double v = 0;
  EXPECT_TRUE(evallookup("_A$1", v, 4));
  EXPECT_EQ(v, 7);
  // An assignment whose expression fails stores nothing.
  EXPECT_EQ(error_of("q = 1 +"), "EVAL: Invalid expression.");
  // The lookup is made with the upper-case name, the form that found _A$1 above.
  EXPECT_FALSE(evallookup("Q", v, 1));
}

TEST_F(EvalTest, FullTableRefusesNewNamesOnly) {
  // x has to exist before the table fills, so that assigning to it later reuses its entry instead
  // of needing a new one.
  EXPECT_EQ(value_of("x = 1"), 1);  // with E and PI: three variables
  for (int i = 0; evaltab.count < kEvalMaxVariables; ++i) {
    const std::string name = "V" + std::to_string(i);
    // The loop ends only when count reaches the limit, so a refused definition must stop the test
    // here or it would run forever.
    ASSERT_TRUE(evaldefine(name, i, static_cast<int>(name.size())));
  }
  EXPECT_EQ(error_of("newname = 1"), "EVAL: could not define newname");
  EXPECT_EQ(value_of("x = 5"), 5);
  EXPECT_EQ(value_of("x"), 5);
  EXPECT_EQ(evaltab.count, kEvalMaxVariables);
}

struct TokenCase {
  const char* text;
  std::vector<std::pair<char, std::string>> tokens;
};

TEST(EvalToken, Tokens) {
  using namespace token;
  // The longest match wins: === splits into == and =. An exponent needs digits, so 2e+ falls apart
  // into 2, e and +, while 2E+3x keeps 2E+3 whole. Dotted words match in any case, but the piece
  // keeps its spelling.
  const std::vector<TokenCase> cases = {
      {"a.eq.b", {{name, "a"}, {eq, ".eq."}, {name, "b"}}},
      {"2e", {{number, "2"}, {name, "e"}}},
      {"2e+", {{number, "2"}, {name, "e"}, {plus, "+"}}},
      {"2E+3x", {{number, "2E+3"}, {name, "x"}}},
      {"1.5d3", {{number, "1.5d3"}}},
      {".5.5", {{number, ".5"}, {number, ".5"}}},
      {"x ** y * z", {{name, "x"}, {power, "**"}, {name, "y"}, {times, "*"}, {name, "z"}}},
      {"<=< >=> === ", {{le, "<="}, {lt, "<"}, {ge, ">="}, {gt, ">"}, {eq, "=="}, {assign, "="}}},
      {".true..FaLsE..Not..and.", {{true_, ".true."}, {false_, ".FaLsE."}, {not_, ".Not."},
                                   {and_, ".and."}}},
      {".ne..le..ge..lt..gt..or.", {{ne, ".ne."}, {le, ".le."}, {ge, ".ge."}, {lt, ".lt."},
                                    {gt, ".gt."}, {or_, ".or."}}},
      {".x", {{invalid, "."}, {name, "x"}}},
      {"&|!/+-(),", {{and_, "&"}, {or_, "|"}, {not_, "!"}, {divide, "/"}, {plus, "+"},
                     {minus, "-"}, {open, "("}, {close, ")"}, {comma, ","}}},
      {"a1_$\xb5 ^", {{name, "a1_$\xb5"}, {invalid, "^"}}},
  };
  for (const TokenCase& c : cases) {
    const std::string_view text(c.text);
    const int length = static_cast<int>(text.size());
    // position carries the scan from call to call. start and end are 1-based and inclusive, hence
    // the start - 1 and end - start + 1 when the piece is cut out.
    int position = 1, start = 0, end = 0;
    for (const auto& [code, piece] : c.tokens) {
      char got = end;
      evaltoken(got, text, position, start, end, length);
      EXPECT_EQ(got, code) << c.text << " at " << start;
      EXPECT_EQ(text.substr(static_cast<std::size_t>(start - 1),
                            static_cast<std::size_t>(end - start + 1)),
                piece)
          << c.text;
      EXPECT_EQ(position, end + 1) << c.text;
    }
    char got = 'x';
    evaltoken(got, text, position, start, end, length);
    // The qualification is needed: the local int end hides the token code of that name.
    EXPECT_EQ(got, token::end) << c.text;
  }
}

TEST(EvalToken, BlanksAndEnd) {
  char code = 'x';
  int position = 1, start = 0, end = 0;
  evaltoken(code, "  ab  ", position, start, end, 6);
  EXPECT_EQ(code, token::name);
  EXPECT_EQ(start, 3);
  EXPECT_EQ(end, 4);
  EXPECT_EQ(position, 5);
  evaltoken(code, "  ab  ", position, start, end, 6);
  EXPECT_EQ(code, token::end);
  // At the end of the text both bounds lie one past its length, 6 + 1 = 7.
  EXPECT_EQ(start, 7);
  EXPECT_EQ(end, 7);
  // The length bounds the text: "ab" of length 1 is "a".
  position = 1;
  evaltoken(code, "ab", position, start, end, 1);
  EXPECT_EQ(end, 1);
}

TEST(EvalFunctions, NamesAndNumbers) {
  const char* names[] = {"sin",  "cos", "tan",   "asin", "acos", "atan",  "sinh", "cosh", "tanh",
                         "exp",  "log", "log10", "sqrt", "aint", "anint", "min",  "max",  "abs"};
  // A function's number is its 1-based place in this list, and evaldofun takes the same numbers:
  // 11 is log, 16 min, 17 max. The list must hold at least kEvalFunctions names, as the loop
  // indexes it by that constant.
  for (int i = 0; i < kEvalFunctions; ++i) {
    int number = 0;
    EXPECT_TRUE(evalisfun(names[i], number, static_cast<int>(std::string_view(names[i]).size())));
    EXPECT_EQ(number, i + 1) << names[i];
  }
  int number = 0;
  // Unlike variables, function names must be in lower case and match over the full given length.
  EXPECT_FALSE(evalisfun("SIN", number, 3));
  EXPECT_FALSE(evalisfun("sinx", number, 4));
  EXPECT_FALSE(evalisfun("sin", number, 2));
  EXPECT_TRUE(evalisfun("log10", number, 3));  // "log"
  EXPECT_EQ(number, 11);
  // With a single argument min and max return it unchanged, and so does 99, a number that belongs
  // to no function.
  EXPECT_EQ(evaldofun(16, -2.5), -2.5);
  EXPECT_EQ(evaldofun(17, 7), 7);
  EXPECT_EQ(evaldofun(99, 7), 7);
  EXPECT_TRUE(std::isnan(evaldofun(11, -1)));
}

}  // namespace
}  // namespace zeltra::calc
