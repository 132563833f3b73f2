/*
 * Checks typed access to variables of the caller through field codes. gettype turns a code such as
 * "3I" into a type number and a count, and a FieldRef knows the storage it refers to. The
 * accessors combine a FieldRef, a type and an index counted from 1, converting values on the way.
 * An access that does not fit the storage is refused: a write returns false and changes nothing,
 * and a read gives zero or a blank.
 */
#include "output/field.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace zeltra::output {
namespace {

// A code without digits counts as 1, but blanks before the letter without a number give 0: "R" is
// 1 and "  R" is 0. The character right after the digits must be the letter, so "1 2R" has no
// type. A count too large for an int stops at 2147483647.
TEST(Gettype, LettersCountsAndBlanks) {
  struct Case {
    const char* code;
    int type, count;
  } cases[] = {
      {"S", 1, 1},     {"A", 2, 1},     {"K", 3, 1},    {"M", 4, 1},     {"L", 5, 1},
      {"I", 6, 1},     {"R", 7, 1},     {"D", 8, 1},    {"C", 9, 1},     {"W", 10, 1},
      {"r", 7, 1},     {"w", 10, 1},    {"2R", 7, 2},   {"80A", 2, 80},  {"  3i", 6, 3},
      {" I", 6, 0},    {"  R", 7, 0},   {"0R", 7, 0},   {"Q", 0, 1},     {"3Q", 0, 3},
      {"", 0, 0},      {"   ", 0, 0},   {"12", 0, 12},  {"4Sxyz", 1, 4}, {"R, then", 7, 1},
      {"1 2R", 0, 1},  {"080A", 2, 80}, {"-2R", 0, 1},  {"99999999999R", 7, 2147483647},
  };
  for (const Case& c : cases) {
    int type = -1, count = -1;
    gettype(c.code, type, count);
    EXPECT_EQ(type, c.type) << "'" << c.code << "'";
    EXPECT_EQ(count, c.count) << "'" << c.code << "'";
  }
}

// elements() gives 0 when the storage cannot be seen as the type, even at equal width: a float has
// no elements as kTypeI. Complex and float storage are interchangeable, so two complex values
// count as four floats and four floats as two pairs.
TEST(FieldRef, RemembersWidthAndElementCount) {
  float r = 0;
  std::int32_t i3[3] = {};
  std::int16_t m = 0;
  double d = 0;
  std::complex<float> c[2];
  float pairs[4] = {};
  Text<20> t;
  std::vector<double> v(5);
  std::array<std::int16_t, 4> k4{};
  char buf[7];

  struct Case {
    FieldRef ref;
    int type;
    std::size_t elements;
  } cases[] = {
      {r, kTypeR, 1},  {r, kTypeI, 0},  {r, kTypeC, 0}, {i3, kTypeI, 3},    {i3, kTypeL, 3},
      {i3, kTypeM, 0}, {m, kTypeM, 1},  {m, kTypeK, 1}, {m, kTypeI, 0},     {d, kTypeD, 1},
      {d, kTypeR, 0},  {c, kTypeC, 2},  {c, kTypeR, 4}, {pairs, kTypeC, 2}, {t, kTypeA, 20},
      {t, kTypeW, 20}, {t, kTypeR, 0},  {v, kTypeD, 5}, {k4, kTypeK, 4},    {buf, kTypeS, 7},
      {FieldRef(buf, 3), kTypeA, 3},    {FieldRef(), kTypeR, 0},            {r, kTypeNone, 0},
  };
  for (std::size_t n = 0; n < std::size(cases); ++n) {
    EXPECT_EQ(cases[n].ref.elements(cases[n].type), cases[n].elements) << "case " << n;
  }
}

// The fields refer to the variables and hold no copies of them: writing through f[1].ref changes
// hi.
TEST(FieldRef, MakeFieldsPairsCodesWithVariables) {
  float lo = 1, hi = 2;
  Text<8> title("abc");
  const int fixed = 7;
  auto f = make_fields("R", lo, "R", hi, "8A", title, "I", fixed);
  static_assert(f.size() == 4);
  EXPECT_EQ(f[1].code, "R");
  EXPECT_TRUE(setvalue(5.5, f[1].ref, kTypeR, 1));
  EXPECT_EQ(hi, 5.5f);
  EXPECT_EQ(getvals(f[2].ref, 1), 'a');
  // Const variables and temporaries can be shown but not written.
  EXPECT_FALSE(f[3].ref.writable());
  EXPECT_FALSE(setvalue(1.0, f[3].ref, kTypeI, 1));
  EXPECT_EQ(fixed, 7);
  // A temporary lives as long as the full expression that shows it.
  auto first_int = [](const auto& fields) { return getvali(fields[0].ref, 1); };
  EXPECT_EQ(first_int(make_fields("I", 2048)), 2048);
}

TEST(Setvalue, ConvertsByType) {
  struct Case {
    double value;
    int type;
    double stored;
  } cases[] = {
      {2.5, kTypeI, 3},          {-2.5, kTypeI, -3},       {7.5, kTypeI, 8},
      {-7.5, kTypeI, -8},        {7.49, kTypeI, 7},        {-0.4, kTypeI, 0},
      {0.5, kTypeM, 1},          {-0.5, kTypeM, -1},       {32767.4, kTypeM, 32767},
      {1e10, kTypeI, 2147483647}, {-1e10, kTypeI, -2147483648.0},
      {2147483647.4, kTypeI, 2147483647}, {2147483647.6, kTypeI, 2147483647},
      {-2147483648.4, kTypeI, -2147483648.0},
      {40000, kTypeM, 32767},    {-40000, kTypeM, -32768},  {-32768.5, kTypeM, -32768},
      {std::nan(""), kTypeI, 0}, {std::nan(""), kTypeM, 0},
      {std::numeric_limits<double>::infinity(), kTypeI, 2147483647},
      {0.0, kTypeL, 0},          {-0.0, kTypeL, 0},        {1e-300, kTypeL, 1},
      {-3, kTypeK, 1},           {std::nan(""), kTypeK, 1}, {std::nan(""), kTypeL, 1},
      {0.1, kTypeR, static_cast<double>(0.1f)}, {0.1, kTypeD, 0.1},
      {1e300, kTypeR, std::numeric_limits<double>::infinity()},
      {-1e300, kTypeR, -std::numeric_limits<double>::infinity()},
      {3.4028235e38, kTypeR, static_cast<double>(std::numeric_limits<float>::max())},
  };
  for (const Case& c : cases) {
    // No case expects -99, so a write that reports success without storing would show.
    std::int16_t s16 = -99;
    std::int32_t s32 = -99;
    float r = -99;
    double d = -99;
    FieldRef ref;
    // ref must point to storage that matches the type, or setvalue would refuse the write.
    switch (c.type) {
      case kTypeK:
      case kTypeM: ref = s16; break;
      case kTypeL:
      case kTypeI: ref = s32; break;
      case kTypeR: ref = r; break;
      default: ref = d; break;
    }
    ASSERT_TRUE(setvalue(c.value, ref, c.type, 1)) << c.value;
    EXPECT_EQ(getvalue(ref, c.type, 1), c.stored) << c.value << " type " << c.type;
  }
}

// A real value sets the real part and clears the imaginary one, here 9 before the call. Text types
// refuse numbers instead of storing 65 as a character.
TEST(Setvalue, ComplexTextAndUnknownTypes) {
  std::complex<float> z{9, 9};
  EXPECT_TRUE(setvalue(2.5, z, kTypeC, 1));
  EXPECT_EQ(z, std::complex<float>(2.5f, 0.0f));
  Text<4> t("abcd");
  for (int type : {1, 2, 10, 0, 11, -1}) {
    EXPECT_FALSE(setvalue(65.0, t, type, 1)) << type;
  }
  EXPECT_EQ(t.view(), "abcd");
}

TEST(Accessors, BoundsAndWidthsAreChecked) {
  // Guard elements around the storage catch any write outside it.
  struct Guarded {
    std::int32_t before = 111;
    std::int32_t v[3] = {1, 2, 3};
    std::int32_t after = 222;
  } g;
  FieldRef ref(g.v);
  for (int k : {-1, 0, 4, 100}) {
    EXPECT_FALSE(setvali(9, ref, k)) << k;
    EXPECT_FALSE(setvalue(9.0, ref, kTypeI, k)) << k;
    EXPECT_EQ(getvali(ref, k), 0) << k;
  }
  EXPECT_EQ(g.before, 111);
  EXPECT_EQ(g.after, 222);
  // A "4I" field over three integers fills what fits.
  int stored = 0;
  // k = 4 lies past the end and is refused, so 10, 20 and 30 are stored and the count is 3.
  for (int k = 1; k <= 4; ++k) stored += setvalue(10.0 * k, ref, kTypeI, k) ? 1 : 0;
  EXPECT_EQ(stored, 3);
  EXPECT_EQ(g.v[2], 30);
  EXPECT_EQ(g.after, 222);
  // Storage of another width is never written through the wrong type.
  EXPECT_FALSE(setvalm(5, ref, 1));
  EXPECT_FALSE(setvalr(5.0f, ref, 1));
  EXPECT_FALSE(setvald(5.0, ref, 1));
  EXPECT_EQ(g.v[0], 10);

  std::complex<float> c[2] = {{1, 2}, {3, 4}};
  EXPECT_EQ(getvalc(c, 2), std::complex<float>(3, 4));
  EXPECT_TRUE(setvalc({5, 6}, c, 1));
  EXPECT_FALSE(setvalc({7, 8}, c, 3));
  // Element 2 as a float is the imaginary part of the first pair, which was just set to 6.
  EXPECT_EQ(getvalr(c, 2), 6.0f);  // the pairs, seen as floats
  float three[3] = {1, 2, 3};
  EXPECT_FALSE(setvalc({7, 8}, three, 2)) << "an odd float left over is not a pair";
  EXPECT_EQ(three[2], 3.0f);
}

// The trimzero calls replace an element only if it is a NUL: the 'a' stays, while the NUL at
// position 3 becomes a blank. A FieldRef made from a string_view can be read but not written.
TEST(Accessors, TextElementsAndTrimzero) {
  using namespace std::string_literals;
  std::string s = "ab\0d"s;
  FieldRef ref(s);
  EXPECT_EQ(getvals(ref, 1), 'a');
  EXPECT_EQ(getvala(ref, 5), ' ');
  EXPECT_FALSE(trimzero_vals('X', ref, 1));
  EXPECT_TRUE(trimzero_vala(' ', ref, 3));
  EXPECT_FALSE(trimzero_vals(' ', ref, 5));
  EXPECT_TRUE(setvala('Q', ref, 4));
  EXPECT_FALSE(setvals('Q', ref, 5));
  EXPECT_EQ(s, "ab Q");
  const std::string_view view = "xyz";
  FieldRef ro(view);
  EXPECT_EQ(getvals(ro, 2), 'y');
  EXPECT_FALSE(setvals('q', ro, 2));
}

// The first value is the largest double below 0.5. Adding 0.5 and cutting off the fraction would
// give 1, because the sum itself rounds up to 1.0.
TEST(Conversions, RoundingAndNarrowing) {
  EXPECT_EQ(round_to_int32(0.49999999999999994), 0);
  EXPECT_EQ(round_to_int32(-0.5), -1);
  EXPECT_EQ(round_to_int16(32767.5), 32767);
  EXPECT_EQ(narrow_to_float(1e39), std::numeric_limits<float>::infinity());
  EXPECT_EQ(narrow_to_float(-1e39), -std::numeric_limits<float>::infinity());
  EXPECT_TRUE(std::isnan(narrow_to_float(std::nan(""))));
  // This lies just above the largest float but nearer to it than half a float step, so it rounds
  // down to it instead of becoming infinite.
  EXPECT_EQ(narrow_to_float(static_cast<double>(std::numeric_limits<float>::max()) * (1 + 1e-9)),
            std::numeric_limits<float>::max());
  EXPECT_EQ(narrow_to_float(1e-50), 0.0f);
}

}  // namespace
}  // namespace zeltra::output
