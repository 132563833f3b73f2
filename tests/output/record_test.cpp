// The record writer against the output of a Fortran compiler (gfortran) for the same fields,
// and the free-form line layout.
#include "output/record.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "output/text.h"
#include "output/units.h"
#include "support/terminal_fixture.h"

namespace zeltra::output {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct OneField {
  const char* field;
  FieldValue value;
  const char* expected;  // between the brackets of ("[", field, "]")
};

// Expected texts were written by gfortran for the same edit descriptor and value (a single
// precision value as a REAL, a double as a DOUBLE PRECISION). The hard ones: ties of the exact
// binary value (0.125, 2.5), the optional zero before the point, G at 0.1 and 10^d where the
// rounding decides the form, G boundaries compared in the value's own precision, exponents
// beyond 99, non-finite values in narrow fields.
const std::vector<OneField>& one_field_cases() {
  static const std::vector<OneField> cases = {
      {"F5.2", 0.5, " 0.50"},
      {"F4.2", 0.5, "0.50"},
      {"F3.2", 0.5, ".50"},
      {"F4.2", -0.5, "-.50"},
      {"F5.2", -0.0, "-0.00"},
      {"F5.2", -0.001, "-0.00"},
      {"F5.2", 0.0, " 0.00"},
      {"F3.2", 0.0, ".00"},
      {"F1.0", 0.0, "*"},
      {"F2.0", 0.0, "0."},
      {"F5.2", 0.125, " 0.12"},
      {"F5.2", 0.375, " 0.38"},
      {"F3.0", 2.5, " 2."},
      {"F3.0", 3.5, " 4."},
      {"F10.3", 1e+300, "**********"},
      {"F8.3", 123456.0, "********"},
      {"F9.3", -99999.9996, "*********"},
      {"F12.10", 0.1f, "0.1000000015"},
      {"F0.2", 0.5, ".50"},
      {"F0.3", -123.4567, "-123.457"},
      {"F0.0", 0.0, "0."},
      {"F10.3", kInf, "  Infinity"},
      {"F7.3", kInf, "    Inf"},
      {"F3.1", kInf, "Inf"},
      {"F2.1", kInf, "**"},
      {"F9.3", -kInf, "-Infinity"},
      {"F8.3", -kInf, "    -Inf"},
      {"F4.1", -kInf, "-Inf"},
      {"F3.1", -kInf, "***"},
      {"F8.1", kInf, "Infinity"},
      {"F8.1", -kInf, "    -Inf"},
      {"F0.2", kInf, "Inf"},
      {"F0.0", -kInf, "-Inf"},
      {"F10.3", kNaN, "       NaN"},
      {"F0.1", kNaN, "NaN"},
      {"F2.1", kNaN, "**"},
      {"E10.3", 1234.5, " 0.123E+04"},
      {"E10.3", 0.0, " 0.000E+00"},
      {"E10.3", -0.0, "-0.000E+00"},
      {"E9.3", 1000.0, "0.100E+04"},
      {"E8.3", 1000.0, ".100E+04"},
      {"E9.3", -1000.0, "-.100E+04"},
      {"E7.3", 1000.0, "*******"},
      {"E12.3", 1e+100, "   0.100+101"},
      {"E12.3", 1e-100, "   0.100E-99"},
      {"E12.3", 1e+300, "   0.100+301"},
      {"E12.3E3", 1e+300, "  0.100E+301"},
      {"E12.3E1", 1000.0, "    0.100E+4"},
      {"E12.3E1", 1e+30, "************"},
      {"E10.3", 5e-320, " 0.500-319"},
      {"E10.3", 0.9995, " 0.100E+01"},
      {"E10.3", 0.000125, " 0.125E-03"},
      {"E14.6E3", -6.02214076e+23, "-0.602214E+024"},
      {"E10.3", kNaN, "       NaN"},
      {"G10.3", 999.5, " 0.100E+04"},
      {"G10.3", 999.4, "  999.    "},
      {"G10.3", 0.09995, " 0.999E-01"},
      {"G10.3", 0.1, " 0.100    "},
      {"G10.3", 0.0, "  0.00    "},
      {"G10.3", -0.0, " -0.00    "},
      {"G10.3", 1000.0, " 0.100E+04"},
      {"G10.3", 9.995, "  9.99    "},
      {"G10.3", 99.95, "  100.    "},
      {"G11.4", 9999.5, " 0.1000E+05"},
      {"G10.3", 0.099949999, " 0.999E-01"},
      {"G10.3", 0.0999500001, " 0.100    "},
      {"G10.3", 0.0001, " 0.100E-03"},
      {"G13.5", 0.25, "  0.25000    "},
      {"G13.5", -0.125, " -0.12500    "},
      {"G14.6", 78.539816, "   78.5398    "},
      {"G7.3", 999.0, "*******"},
      {"G8.3", -999.0, "********"},
      {"G9.3E1", 5.0, "  5.00   "},
      {"G9.3E1", 5e+20, "*********"},
      {"G5.1", 1.0, "*****"},
      {"G4.1", 0.0, "****"},
      {"G9.2", 0.5, " 0.50    "},
      {"G8.2", 0.5, "0.50    "},
      {"G12.5", 0.1f, " 0.10000    "},
      // Within an ulp of a G boundary: the form follows the comparison in the value's own
      // precision, not the exact rounding.
      {"G14.6", std::bit_cast<float>(1036831942), "  0.100000    "},
      {"G15.7", std::bit_cast<float>(1065353215), "   1.000000    "},
      {"G17.11", std::bit_cast<float>(-776322121), "-.99999997952E+11"},
      {"G25.15", std::bit_cast<double>(4666723172467343357LL), "     10000.0000000000    "},
      {"G17.5", std::bit_cast<double>(-4586634780684511609LL), "      -100.00    "},
      {"G10.3", kNaN, "       NaN"},
      {"G10.3", -kInf, " -Infinity"},
      {"G10.3", 100, "       100"},
      {"G10.3", true, "         T"},
      {"G10.3", "abc", "       abc"},
      {"I5", 42, "   42"},
      {"I5", -42, "  -42"},
      {"I2", 123, "**"},
      {"I2", -5, "-5"},
      {"I1", -5, "*"},
      {"I5.3", -7, " -007"},
      {"I3.3", -7, "***"},
      {"I5.0", 0, "     "},
      {"I5.0", 3, "    3"},
      {"I0", -42, "-42"},
      {"I0.4", 42, "0042"},
      {"I0.0", 0, " "},
      {"I11", INT32_MIN, "-2147483648"},
      {"I0", 0, "0"},
      {"Z8", -1, "FFFFFFFF"},
      {"Z10.9", 255, " 0000000FF"},
      {"Z4.0", 0, "    "},
      {"Z0", 255, "FF"},
      {"Z2", 255, "FF"},
      {"Z1", 255, "*"},
      {"Z8", -2147483647, "80000001"},
      {"Z0.0", 0, " "},
      {"Z6.4", 10, "  000A"},
      {"Z8", 1.0f, "3F800000"},
      {"Z16", 1.0, "3FF0000000000000"},
      // A signalling NaN shows its own bits, its quiet bit clear.
      {"Z8", std::bit_cast<float>(0x7FA00001u), "7FA00001"},
      {"Z0", std::bit_cast<float>(0xFF800001u), "FF800001"},
      {"Z12.10", std::bit_cast<float>(0x7FA00001u), "  007FA00001"},
      {"Z16", std::bit_cast<double>(0x7FF4000000000001ull), "7FF4000000000001"},
      {"L3", true, "  T"},
      {"L1", false, "F"},
      {"A2", "abc", "ab"},
      {"A5", "abc", "  abc"},
      {"A", "abc  ", "abc  "},
      {"A3", "abc", "abc"},
      // Beyond what the Fortran program had: 64-bit integers.
      {"I14", 1LL << 40, " 1099511627776"},
      {"I20", INT64_MIN, "-9223372036854775808"},
      {"Z16", -(1LL << 40), "FFFFFF0000000000"},
      // A value of the wrong kind is a slip in the calling code: it shows as asterisks.
      {"I5", "x", "*****"},
      {"I5", 2.0, "*****"},
      {"F8.2", 3, "********"},
      {"E9.2", true, "*********"},
      {"A", 1.5, "*"},
      {"A4", true, "****"},
      {"L2", 1, "**"},
      {"Z4", "x", "****"},
  };
  return cases;
}

TEST(RecordField, MatchesFortranOutput) {
  for (const OneField& c : one_field_cases()) {
    const std::string fields = std::string("(\"[\",") + c.field + ",\"]\")";
    const FieldValue values[] = {c.value};
    EXPECT_EQ(format_record(fields, values), std::string("[") + c.expected + "]\n")
        << "field " << c.field;
  }
}

struct RecordCase {
  const char* fields;
  std::vector<FieldValue> values;
  const char* expected;
};

// Format control: repeat counts, groups, running out of values or of fields, line ends, texts.
// Outputs with values of one kind per field were checked against gfortran.
TEST(Record, FormatControl) {
  const std::vector<RecordCase> cases = {
      // Fields run out: the last top-level group is used again, with its repeat count.
      {"(1X,'Bins:',I6,2(F10.3,2X),A)",
       {5, 1.0, 2.0, "ab", 3.0, 4.0, "cd", 5.0},
       " Bins:     5     1.000       2.000  ab\n     3.000       4.000  cd\n     5.000\n"},
      {R"f(/, " Peak Asymm =", G13.5, " (Real part =", G13.5, ")", /, "  at", G14.6, " MHz, or", G14.6, " Rad/", A, "s")f",
       {0.25, -0.125, 12.5, 78.539816, "u"},
       "\n Peak Asymm =  0.25000     (Real part = -0.12500    )\n"
       "  at   12.5000     MHz, or   78.5398     Rad/us\n"},
      {"(3I5)", {1, 2, 3, 4, 5, 6, 7}, "    1    2    3\n    4    5    6\n    7\n"},
      {"(I3,2(I2,1X),I4)",
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
       "  1 2  3    4\n 5  6    7\n 8  9   10\n"},
      {"((I3),(I4))", {1, 2, 3, 4}, "  1   2\n   3\n   4\n"},
      {"(2(2(I2),'|'),'#')",
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
       " 1 2| 3 4|#\n 5 6| 7 8|#\n 910|11\n"},
      {"(' a',I3)", {1, 2}, " a  1\n a  2\n"},
      {"2(I2,'-'),'|'", {1, 2, 3, 4, 5}, " 1- 2-|\n 3- 4-|\n 5-\n"},
      // Values run out: texts, X and "/" up to the next field needing a value are written.
      {"('x',I3,'y',I3,'z')", {1}, "x  1y\n"},
      {"('x',I3,'y',I3,'z')", {}, "x\n"},
      {"('x',I3,'y',/,'w',I3,'z')", {1}, "x  1y\nw\n"},
      {"('[',3(I2,:,','),']')", {1, 2}, "[ 1, 2\n"},
      {"('[',3(I2,:,','),']')", {1, 2, 3, 4}, "[ 1, 2, 3,]\n 4\n"},
      // Extra values with no field to take them are dropped rather than looping.
      {"('abc')", {1, 2}, "abc\n"},
      // Line ends.
      {"(/)", {}, "\n\n"},
      {"/", {}, "\n\n"},
      {"(//)", {}, "\n\n\n"},
      {"('a'/)", {}, "a\n\n"},
      {"(/'a')", {}, "\na\n"},
      {"(I5,2/I5)", {1, 2}, "    1\n\n    2\n"},
      {"()", {}, "\n"},
      {"", {}, "\n"},
      // Blanks of X count only when something follows them on the line.
      {"(5X,I3,3X)", {7}, "       7\n"},
      {"(I3,5X,/,I3)", {7, 8}, "  7\n  8\n"},
      {"('abc',3X,'d')", {}, "abc   d\n"},
      // "$" leaves the line open (a prompt keeps its blanks, X included).
      {"('Enter PIK Filename: ',$)", {}, "Enter PIK Filename: "},
      {"(A,1X,$)", {"Prompt:"}, "Prompt: "},
      {"(/,' ok?',$)", {}, "\n ok?"},
      // ... but only when the record gets that far.
      {"(' x=',I5,' y=',I5,$)", {1}, " x=    1 y=\n"},
      {"(I5,$)", {1, 2, 3}, "    1\n    2\n    3"},
      // Texts: both quotes, doubled quotes, parentheses and commas inside.
      {"(I5,' it''s ',I3)", {1}, "    1 it's \n"},
      {R"(I5," say ""hi""",I3)", {1, 2}, "    1 say \"hi\"  2\n"},
      {R"f(("(a, b)", I2, ')'))f", {3}, "(a, b) 3)\n"},
      // Repeat counts, lower case, blanks, missing commas next to "/".
      {"(2L3,L1)", {true, false, true}, "  T  FT\n"},
      {"(a3, a, a8)", {"abcdef", "g", "hij"}, "abcg     hij\n"},
      {" ( i3 , 2 f6.2 ) ", {1, 2.0, -3.5}, "  1  2.00 -3.50\n"},
      {"(I2/I2//I2)", {1, 2, 3}, " 1\n 2\n\n 3\n"},
  };
  for (const RecordCase& c : cases) {
    EXPECT_EQ(format_record(c.fields, c.values), c.expected) << "fields " << c.fields;
  }
}

TEST(Record, ArraysAndTextFieldsGiveOneValuePerElement) {
  const std::array<int, 4> counts = {1, 22, 333, 4444};
  EXPECT_EQ(fmt_record("(4I5)", counts), "    1   22  333 4444\n");
  const float phases[3] = {0.5f, -1.25f, 90.0f};
  EXPECT_EQ(fmt_record("('Phases:',3F8.2)", phases), "Phases:    0.50   -1.25   90.00\n");
  const std::vector<double> freq = {1.5, 2.5};
  EXPECT_EQ(fmt_record("(A,2F5.1,I3)", "f", freq, 7), "f  1.5  2.5  7\n");
  // A text field is written whole, padding included, as an A field of its length would.
  const Text<6> title("ab");
  EXPECT_EQ(fmt_record("('[',A,']',A3)", title, title), "[ab    ]ab \n");
}

TEST(Record, MalformedFieldListIsReportedNotObeyed) {
  const char* bad[] = {
      "(I5,Q3)",   "(I5,",
      "(I5))",     "'abc",
      "(F8)",      "(E10.0)",
      "(G10)",     "(I5.6)",
      "(0I5)",     "(,I5)",
      "(I5,,I6)",  "(I5,)",
      "(L0)",      "(A0)",
      "(E10.3E0)", "(I99999)",
      "3",         "(())",
      "(2 )",      "(3$)",
      "(F5.2.1)",  "((((((((((((((((((((((((((((((((((I1))))))))))))))))))))))))))))))))))",
  };
  for (const char* fields : bad) {
    const std::string out = fmt_record(fields, 1, 2.0);
    EXPECT_EQ(out.rfind("<bad format: ", 0), 0u) << fields << " gave " << out;
    EXPECT_EQ(out.back(), '\n') << fields;
  }
}

// Every cut of real field lists must come out as a record or as a <bad format> text; under the
// sanitizers this also shows that nothing is read beyond the list.
TEST(Record, EveryPrefixOfAFieldListIsSafe) {
  const std::string lists[] = {
      R"f((/, " Peak Asymm =", G13.5, " (Real part =", G13.5, ")", /, "  at", G14.6, " MHz, or", G14.6, " Rad/", A, "s"))f",
      "(1X,'Bins:',I6,2(F10.3,2X),A,' it''s',Z8.4,L2,E12.4E3,:,3X,$)",
  };
  const std::vector<FieldValue> values = {1, 2.5, "t", true, -1, 3.5f, 7, 8, "u"};
  for (const std::string& list : lists) {
    for (std::size_t n = 0; n <= list.size(); ++n) {
      const std::string cut = list.substr(0, n);
      const std::string out = format_record(cut, values);
      EXPECT_TRUE(out.empty() || out.size() < 4000) << cut;
    }
  }
}

TEST(Record, HugeRepeatsStayBounded) {
  const std::string out = fmt_record("(1000(1000(1000('ab'))))");
  EXPECT_LE(out.size(), 2u << 20);
  EXPECT_NE(out.find("<record too long>"), std::string::npos);
}

struct FreeCase {
  std::vector<FieldValue> items;
  const char* expected;
};

TEST(FreeForm, ItemLayout) {
  const std::vector<FreeCase> cases = {
      {{2.0}, "  2."},
      {{0.1f}, "  0.100000001"},
      {{0.1}, "  0.1"},
      {{0.0}, " 0."},
      {{-0.0}, " 0."},
      {{0.0f}, " 0."},
      {{1e10}, "  1.E+10"},
      {{-1.5e-7}, " -1.5E-07"},
      {{123456789.0}, "  123456789."},
      {{1234567890.0}, "  1.23456789E+09"},
      {{0.0001}, "  0.0001"},
      {{1e-5}, "  1.E-05"},
      {{1e100}, "  1.E+100"},
      {{-2.5f}, " -2.5"},
      {{1.0 / 3.0}, "  0.333333333"},
      {{kNaN}, "  NaN"},
      {{kInf}, "  Infinity"},
      {{-kInf}, " -Infinity"},
      {{3}, " 3"},
      {{-4}, " -4"},
      {{0}, " 0"},
      {{true, false}, " T F"},
      {{"abc"}, " abc"},
      {{"Peak", 3, " at", 2.5f, "MHz"}, " Peak 3 at  2.5MHz"},
      {{}, ""},
  };
  for (const FreeCase& c : cases) EXPECT_EQ(format_free(c.items), c.expected);
}

TEST(FreeForm, LineEndsBeforeAnItemWouldReachColumn80) {
  const std::string text70(69, 'x');  // with its blank: columns 1-70
  // " 12345678" ends in column 79 and fits; " 123456789" would reach column 80.
  EXPECT_EQ(fmt_free(text70, 12345678), " " + text70 + " 12345678");
  EXPECT_EQ(fmt_free(text70, 123456789), " " + text70 + "\n 123456789");
  // A text starting a new line gets its blank there.
  const std::string text75(74, 'y');
  EXPECT_EQ(fmt_free(text75, "abcd"), " " + text75 + "abcd");
  EXPECT_EQ(fmt_free(text75, "abcde"), " " + text75 + "\n abcde");
  // An item longer than a line is written whole on a line of its own.
  const std::string long_text(100, 'z');
  EXPECT_EQ(fmt_free(1, long_text, 2), " 1\n " + long_text + "\n 2");

  // Twenty values of 13 columns after an 8-column text: 5, 6, 6 and 3 values a line.
  const std::vector<double> values(20, 1.0 / 3.0);
  const std::string v = "  0.333333333";
  EXPECT_EQ(fmt_free("Values:", values), " Values:" + v + v + v + v + v + "\n" + v + v + v + v + v +
                                             v + "\n" + v + v + v + v + v + v + "\n" + v + v + v);
}

using RecordOnUnit6 = zeltra::testing::TerminalFixture;

TEST_F(RecordOnUnit6, RecordsAndFreeLinesGoThroughTheUnitTable) {
  write_record(6, "(/,' BEST peak',F10.5,' MHz')", 1.5f);
  write_record(6, "('Enter value: ',$)");
  write_record(6, "(I3)", 4);
  write_free(6, "Field", 72.5, 3);
  write_free(6);
  EXPECT_EQ(out_, "\n BEST peak   1.50000 MHz\nEnter value:   4\n Field  72.5 3\n\n");
}

TEST_F(RecordOnUnit6, WrappedFreeLineIsWrittenAsSeveralRecords) {
  std::vector<int> counts(30, 12345);
  write_free(6, counts);
  EXPECT_EQ(out_, fmt_free(counts) + "\n");
  EXPECT_NE(out_.find('\n'), out_.size() - 1);
}

}  // namespace
}  // namespace zeltra::output
