/*
 * Checks the number-to-text conversions and the helpers that move, fill, trim and upper-case
 * characters. Many tests run a table of inputs through one function and compare the exact text,
 * blanks included. The functions that write into a character span stop at its end, so buffers are
 * prefilled with '#' or made longer than the span to show what was touched. Some integer arguments
 * go in as a request and come back as a result, and must be set again before the next call.
 */
#include "output/conversions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace zeltra::output {
namespace {

// The text ends at the first '#' left from the prefill, which shows how much btd wrote even for a
// width of zero or less. A fill of '#' would therefore cut the result short.
std::string btd_text(std::int32_t n, int width, char fill, int& nd, bool& wide) {
  std::string buf(16, '#');
  wide = btd(n, std::span<char>(buf.data(), buf.size()), width, nd, fill);
  return buf.substr(0, buf.find('#'));
}

// nd counts the characters of the whole number with its sign, not those shown: -45 reports 3, and
// 12345 in width 3 leaves "345" but reports 5. Zero reports 0 and shows only fill characters, none
// at all in width 0.
TEST(Btd, RightJustifiesInTheWidthOrJustWideEnough) {
  struct Case {
    std::int32_t n;
    int width;
    char fill;
    std::string text;
    int ndigits;
  } cases[] = {
      {0, 5, '0', "00000", 0},
      {-45, 5, ' ', "  -45", 3},
      {-45, 0, ' ', "-45", 3},
      {-45, -3, ' ', "-45", 3},
      {2048, 6, '0', "002048", 4},
      {7, 1, ' ', "7", 1},
      {0, 0, ' ', "", 0},
      {2147483647, 0, ' ', "2147483647", 10},
      {-2147483647 - 1, 0, ' ', "-2147483648", 11},
      {-2147483647 - 1, 12, '*', "*-2147483648", 11},
      {12345, 3, ' ', "345", 5},  // too narrow: the leading digits are lost
  };
  for (const Case& c : cases) {
    int nd = -1;
    bool wide = true;
    EXPECT_EQ(btd_text(c.n, c.width, c.fill, nd, wide), c.text) << c.n << " width " << c.width;
    EXPECT_EQ(nd, c.ndigits) << c.n;
    EXPECT_FALSE(wide);
  }
}

TEST(Btd, WidthAbove12IsReportedAndCappedInsideTheText) {
  std::string buf(20, '#');
  int nd = 0;
  EXPECT_TRUE(btd(42, std::span<char>(buf.data(), buf.size()), 15, nd, ' '));
  EXPECT_EQ(buf, "          42########");
  // A span shorter than the width narrows the field too: -98765 is placed from the right, so its
  // sign and leading digits are lost.
  char small[3] = {'#', '#', '#'};
  btd(-98765, small, 8, nd, ' ');  // never beyond the text
  EXPECT_EQ(std::string(small, 3), "765");
  EXPECT_EQ(btd_string(-45), "-45");
  EXPECT_EQ(btd_string(0), "0");
}

// Zero and magnitudes from 0.001 to below 100 are written plainly, the others with an exponent and
// a mantissa that keeps its point: 10 gives "10" but 100 gives "1.E2". Rounding can carry a value
// into the other form, as 99.99999f shows.
TEST(Encdx, DisplayFormOfTheDialogue) {
  struct Case {
    float x;
    const char* text;
  } cases[] = {
      {0.0f, "0"},         {2.0f, "2"},
      {1.5f, "1.5"},       {0.001f, "0.001"},
      {0.0001f, "1.E-4"},  {99.5f, "99.5"},
      {100.0f, "1.E2"},    {2048.0f, "2.048E3"},
      {-1.5f, "-1.5"},     {3.14159265f, "3.141593"},
      {12345678.0f, "1.234568E7"}, {99.99999f, "1.E2"},
      {1.5e-12f, "1.5E-12"},   {-2048.0f, "-2.048E3"},
      {0.5f, "0.5"},       {10.0f, "10"},
      {0.1f, "0.1"},       {-0.001f, "-0.001"},
      {1.0e38f, "1.E38"},  {std::numeric_limits<float>::denorm_min(), "1.4013E-45"},
  };
  for (const Case& c : cases) EXPECT_EQ(encdx_display(c.x), c.text) << c.x;
}

// The second argument counts the digits after the first one: 5 gives the six digits of 3.14159.
// Larger requests stop at seven digits in all.
TEST(Encdx, SignificantDigitsCapAtSeven) {
  EXPECT_EQ(encdx_display(3.14159265f, 5), "3.14159");
  EXPECT_EQ(encdx_display(3.14159265f, 8), "3.141593");
  EXPECT_EQ(encdx_display(3.14159265f, 12), "3.141593");
  EXPECT_EQ(encdx_display(8.0f, 8), "8");
}

TEST(Encdx, JustificationKeepZerosAndCharactersUsed) {
  struct Case {
    float x;
    int q, j, s;
    int width;
    const char* text;
    int used;
  } cases[] = {
      {0.0f, 1, -1, 6, 12, "0           ", 1},
      {0.0f, 1, 0, 6, 12, "      0     ", 1},
      {0.0f, 1, 1, 6, 12, "           0", 1},
      {1.5f, 1, 1, 6, 12, "         1.5", 3},
      {1.5f, 1, 0, 6, 12, "    1.5     ", 3},
      {2.0f, 1, 2, 6, 12, "          2.", 2},   // j >= 2 keeps the point
      {1.5f, 1, -1, -4, 12, "1.50        ", 4},  // negative s keeps zeros to |s| characters
      {2048.0f, 4, -1, 6, 12, "2048        ", 4},  // a larger q writes it without E
      {-1.5f, 1, 1, 6, 8, "    -1.5", 4},
  };
  for (const Case& c : cases) {
    std::string buf(static_cast<std::size_t>(c.width), '#');
    // encdx replaces the requested digits in s with the number of characters used, so it gets a
    // copy. For 1.5 with j = 1, s goes in as 6 and comes back as 3.
    int s = c.s;
    encdx(c.x, std::span<char>(buf.data(), buf.size()), c.q, c.j, s);
    EXPECT_EQ(buf, c.text) << c.x << " j " << c.j << " s " << c.s;
    EXPECT_EQ(s, c.used) << c.x;
  }
}

TEST(Encdx, NarrowFieldsAndOddValuesStayInsideTheText) {
  // A field of 7 has no room for the point and seven digits: the last digit goes.
  std::string buf7(7, '#');
  int s = 6;
  encdx(3.14159265f, std::span<char>(buf7.data(), 7), 1, -1, s);
  EXPECT_EQ(buf7, "3.14159");
  // The exponent overwrites the end of a full field rather than running past it.
  std::string buf6(6, '#');
  s = 6;
  encdx(1.234e-12f, std::span<char>(buf6.data(), 6), 1, -1, s);
  EXPECT_EQ(buf6.size(), 6u);
  EXPECT_EQ(buf6.substr(buf6.size() - 4), "E-12");
  // The buffer is two characters longer than the span handed over, and both must survive at every
  // width, even where the number cannot be shown whole.
  for (int w = 1; w <= 14; ++w) {
    for (float x : {1.0f, -3.3e-20f, 123456.0f, 0.0123f}) {
      std::string buf(static_cast<std::size_t>(w) + 2, '#');
      s = 6;
      encdx(x, std::span<char>(buf.data(), static_cast<std::size_t>(w)), 1, -1, s);
      EXPECT_EQ(buf.substr(static_cast<std::size_t>(w)), "##") << "width " << w;
      EXPECT_LE(s, w);
    }
  }
  EXPECT_EQ(encdx_display(std::numeric_limits<float>::quiet_NaN()), "NaN");
  EXPECT_EQ(encdx_display(-std::numeric_limits<float>::infinity()), "-Inf");
}

// 123.456 with seven decimals would fill all 11 columns, so one decimal is given up and the first
// column stays blank. 0.0005 would show as 0.0 with one decimal, and 123456.0 needs eight columns
// where there are 7: both take the exponent form.
TEST(Dbltoch, FixedLayout) {
  struct Case {
    double x;
    int w, d;
    const char* text;
  } cases[] = {
      {2.5, 7, 1, "    2.5"},
      {-2.5, 7, 1, "   -2.5"},
      {0.0, 7, 1, "    0.0"},
      {99.96, 7, 1, "  100.0"},  // the carry adds an integer digit
      {123.456, 11, 7, " 123.456000"},
      {0.001234, 11, 7, "  0.0012340"},
      {0.0005, 7, 1, " 5.0E-4"},
      {123456.0, 7, 1, " 1.2E+5"},
      {2e9, 16, 4, "       2.0000E+9"},
      {-7.25e-7, 12, 3, "   -7.250E-7"},
      {1.0e-15, 12, 3, "   1.000E-15"},
      {1.0e300, 12, 3, "  1.000E+300"},
      {std::nan(""), 7, 1, "NAN"},
      {std::numeric_limits<double>::infinity(), 7, 1, "NAN"},
  };
  for (const Case& c : cases) {
    const Text<32> t = dbltoch_f(c.x, c.w, c.d);
    EXPECT_EQ(t.str(), c.text) << c.x << " (" << c.w << "," << c.d << ")";
    EXPECT_EQ(t.view().substr(t.trimmed_length()).find_first_not_of(' '), std::string_view::npos);
  }
  // A width outside 3 ... 32 means 32.
  EXPECT_EQ(dbltoch_f(1.5, 40, 2).view(), std::string(27, ' ') + " 1.50");
  EXPECT_EQ(dbltoch_f(1.5, 2, 2), dbltoch_f(1.5, 32, 2));
}

// Here the text starts at the left and loses its trailing zeros but keeps the point, so 1.0 gives
// "1." and 2e9 gives "2.E+9".
TEST(Dbltoch, VariableLayout) {
  struct Case {
    double x;
    int w, d;
    const char* text;
  } cases[] = {
      {2.5, 11, 7, "2.5"},       {1.0, 11, 7, "1."},     {0.0, 11, 7, "0."},
      {0.5, 11, 7, "0.5"},       {123.456, 11, 7, "123.456"},
      {-7.25e-7, 12, 3, "-7.25E-7"}, {2e9, 16, 4, "2.E+9"}, {100.0, 11, 7, "100."},
      {std::nan(""), 11, 7, "NAN"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dbltoch_v(c.x, c.w, c.d).str(), c.text) << c.x;
  }
  EXPECT_EQ(realtoch_v(0.1f, 11, 7).str(), "0.1");
  EXPECT_EQ(realtoch_f(0.1f, 11, 7).str(), "  0.1000000");
  char out[8];
  dbltoch_v(std::span<char>(out, 8), 123.456, 11, 7);  // a short destination is cut
  EXPECT_EQ(std::string(out, 8), "123.456 ");
}

TEST(MoveAndFill, ShiftCopyAndSet) {
  std::string s = "abcde...";
  // The first 5 characters move right by 3. Copying from the left would overwrite 'd' and 'e'
  // before they were read and give "abcabcab".
  rshc(3, 5, std::span<char>(s.data(), s.size()));
  EXPECT_EQ(s, "abcabcde");  // overlapping ranges: worked from the right
  s = "abcdef";
  rshc(4, 6, std::span<char>(s.data(), s.size()));  // what would land past the end is dropped
  EXPECT_EQ(s, "abcdab");
  s = "......";
  movec(3, "xyz123", std::span<char>(s.data(), s.size()));
  EXPECT_EQ(s, "xyz...");
  // The source limits the count as well: two characters are written and the 'z' after them stays.
  movec(10, "ab", std::span<char>(s.data(), s.size()));
  EXPECT_EQ(s, "abz...");
  setc(4, std::span<char>(s.data(), s.size()), '-');
  EXPECT_EQ(s, "----..");
  sets(2, std::span<char>(s.data(), s.size()), "");
  EXPECT_EQ(s, "  --..");
  sets(9, std::span<char>(s.data(), s.size()), "qr");
  EXPECT_EQ(s, "qqqqqq");
}

// Positions count from 1. For a text of blanks the functions differ: trimstop gives 0, chtrim
// gives 1 and trimstart gives the text's length.
TEST(Trim, BlanksAndNulsAlike) {
  using namespace std::string_literals;
  const std::string t = "  ab \0 "s;
  EXPECT_EQ(trimstop(t), 4);
  EXPECT_EQ(trimstop(t, 3), 3);
  EXPECT_EQ(trimstop("   "), 0);
  EXPECT_EQ(chtrim("   "), 1);
  EXPECT_EQ(chtrim(t), 4);
  EXPECT_EQ(trimstart(t), 3);
  EXPECT_EQ(trimstart("\0  x"s, 4), 4);
  EXPECT_EQ(trimstart("    "), 4);
  EXPECT_EQ(trimstop("abc", 99), 3);  // never beyond the text

  // len is the length to look at on entry and the trimmed length on return. Here 2000 and -1 give
  // 0, whereas trimstop cuts 99 down to the text.
  int len = 2000;
  trim_blnk(len, "abc");
  EXPECT_EQ(len, 0);
  len = -1;
  trim_blnk(len, "abc");
  EXPECT_EQ(len, 0);
  len = 6;
  trim_blnk(len, "ab \0  "s);
  EXPECT_EQ(len, 2);
}

TEST(Trim, ChtrimBlnkTurnsTrailingNulsIntoBlanks) {
  using namespace std::string_literals;
  std::string t = "ab\0\0  "s;
  int len = -1;
  chtrim_blnk(len, std::span<char>(t.data(), t.size()));
  EXPECT_EQ(len, 2);
  EXPECT_EQ(t, "ab    ");
  std::string inner = "a\0b  "s;  // a NUL before the last character stays
  chtrim_blnk(len, std::span<char>(inner.data(), inner.size()));
  EXPECT_EQ(len, 3);
  EXPECT_EQ(inner, "a\0b  "s);
}

// Kept characters close up to the left, and the places freed within the length become blanks. The
// result is the number kept, but 1 when there is none.
TEST(Nospaces, RemovesBlanksAndNulsWithinTheLength) {
  using namespace std::string_literals;
  struct Case {
    std::string in;
    int length;
    std::string out;
    int result;
  } cases[] = {
      {"a b  c", 6, "abc   ", 3},
      {"      ", 6, "      ", 1},
      {"x\0 y\0"s, 5, "xy   ", 2},
      {"a b c", 3, "ab  c", 2},  // only the first 3 characters are looked at
      {"ab", 9, "ab", 2},
  };
  // Each case is copied because nospaces edits its text in place.
  for (Case c : cases) {
    EXPECT_EQ(nospaces(std::span<char>(c.in.data(), c.in.size()), c.length), c.result);
    EXPECT_EQ(c.in, c.out);
  }
  Text<8> t("1 2 3");
  EXPECT_EQ(nospaces(t), 3);
  EXPECT_EQ(t.view(), "123     ");
}

TEST(Upper, OnlyLettersAToZChange) {
  std::string all(256, '\0');
  for (int c = 0; c < 256; ++c) all[static_cast<std::size_t>(c)] = static_cast<char>(c);
  std::string up = all;
  str_upper(std::span<char>(up.data(), up.size()));
  for (int c = 0; c < 256; ++c) {
    const char expect = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : static_cast<char>(c);
    EXPECT_EQ(up[static_cast<std::size_t>(c)], expect) << "code " << c;
  }
  std::string s = "abc-def";
  case_upper(3, std::span<char>(s.data(), s.size()));
  EXPECT_EQ(s, "ABC-def");
  case_upper(100, std::span<char>(s.data(), s.size()));
  EXPECT_EQ(s, "ABC-DEF");
  // In UTF-8 the µ takes two bytes, which fills the six characters. Both lie outside 'a' to 'z'
  // and pass unchanged.
  Text<6> t("µs ok");
  str_upper(t);
  EXPECT_EQ(t.str(), "µS OK");
}

}  // namespace
}  // namespace zeltra::output
