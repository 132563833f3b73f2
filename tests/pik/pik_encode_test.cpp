// Byte codec: VAX F/D conversion with its special pairs and clamping, texts, buffer bounds.
#include "pik/pik_encode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace zeltra::pik {
namespace {

using Bytes = std::vector<unsigned char>;

// The vector is sized to the four bytes of an F value up front, because the converter writes
// through a raw pointer and cannot grow it.
Bytes vaxf(float v) {
  Bytes b(4);
  float_to_vaxf(v, b.data());
  return b;
}
// Same as vaxf for the eight-byte D form.
Bytes vaxd(double v) {
  Bytes b(8);
  double_to_vaxd(v, b.data());
  return b;
}

struct FloatCase {
  float value;
  Bytes bytes;
};

// The bytes form little-endian 16-bit words, with sign, 8-bit exponent E and the top 7 fraction
// bits in the first. For 1.0, which is 0.1b x 2^1, E is 129 and that word is 0x4080, stored as 80
// 40.
TEST(VaxF, StoredBytesOfKnownValuesAndBack) {
  const float inf = std::numeric_limits<float>::infinity();
  const FloatCase cases[] = {
      {1.0F, {0x80, 0x40, 0x00, 0x00}},
      {-0.0F, {0x00, 0x80, 0x00, 0x00}},
      {0.0F, {0x00, 0x00, 0x00, 0x00}},
      {inf, {0xFF, 0x7F, 0xFF, 0xFF}},
      {-inf, {0xFF, 0xFF, 0xFF, 0xFF}},
      {-2.5F, {0x20, 0xC1, 0x00, 0x00}},  // -0.101b x 2^2: E = 130
      {0.75F, {0x40, 0x40, 0x00, 0x00}},  // 0.11b x 2^0: E = 128
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(vaxf(c.value), c.bytes);
    const float back = vaxf_to_float(c.bytes.data());
    EXPECT_EQ(back, c.value);
    // Equality alone would accept 0.0 for -0.0, so the sign bit is compared separately.
    EXPECT_EQ(std::signbit(back), std::signbit(c.value));
  }
}

// A value 1.m x 2^k is stored with E = k + 129, so these bounds cover E from 2 to 255. At k = -127
// the floats are IEEE subnormals; ldexp has already rounded v, so an exact match is still due.
TEST(VaxF, RoundTripsEveryExponentOfTheCommonRange) {
  for (int k = -127; k <= 126; ++k) {
    for (float m : {1.0F, 1.2345678F, 1.999F}) {
      const float v = std::ldexp(m, k);
      EXPECT_EQ(vaxf_to_float(vaxf(v).data()), v) << v;
      EXPECT_EQ(vaxf_to_float(vaxf(-v).data()), -v) << v;
    }
  }
}

TEST(VaxF, TheLargestFiniteMagnitudeIsTheInfinityPattern) {
  // The special pair wins over the general rule in both directions.
  const float largest = std::ldexp(16777215.0F, 127 - 24);  // 0.111...1b x 2^127
  // The general rule gives E = 127 + 128 = 255 and an all-ones fraction, exactly the bytes of
  // infinity, so this value cannot survive a round trip.
  EXPECT_EQ(vaxf(largest), (Bytes{0xFF, 0x7F, 0xFF, 0xFF}));
  EXPECT_TRUE(std::isinf(vaxf_to_float(vaxf(largest).data())));
}

TEST(VaxF, ValuesOutsideTheCommonRangeAreClamped) {
  // Finite magnitudes from 2^127 up saturate to the largest magnitude (read back: infinity).
  EXPECT_EQ(vaxf(std::numeric_limits<float>::max()), (Bytes{0xFF, 0x7F, 0xFF, 0xFF}));
  // 2^127 is 0.1b x 2^128 and would need E = 256, one more than eight bits hold.
  EXPECT_EQ(vaxf(-std::ldexp(1.0F, 127)), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
  // Below 2^-128 and NaN: zero, never a wrapped exponent.
  EXPECT_EQ(vaxf(std::numeric_limits<float>::denorm_min()), (Bytes{0, 0, 0, 0}));
  // Underflow keeps the sign: only the top bit of the first word remains.
  EXPECT_EQ(vaxf(-std::ldexp(1.0F, -140)), (Bytes{0x00, 0x80, 0, 0}));
  EXPECT_EQ(vaxf(std::nanf("")), (Bytes{0, 0, 0, 0}));
  // The smallest VAX magnitude, 2^-128, is an IEEE subnormal and survives.
  EXPECT_EQ(vaxf_to_float(vaxf(std::ldexp(1.0F, -128)).data()), std::ldexp(1.0F, -128));
}

// These comparisons hold for either sign of zero, so they pin the magnitude only.
TEST(VaxF, StoredPatternsWithExponentZeroReadAsZero) {
  const Bytes dirty = {0x12, 0x00, 0x34, 0x56};  // exponent 0, fraction bits set
  EXPECT_EQ(vaxf_to_float(dirty.data()), 0.0F);
  const Bytes dirty_negative = {0x00, 0x80, 0x01, 0x00};
  EXPECT_EQ(vaxf_to_float(dirty_negative.data()), 0.0F);
}

// D keeps the 8-bit exponent of F and spends the four extra bytes on fraction bits, so the leading
// bytes match those of the F cases.
TEST(VaxD, StoredBytesOfKnownValuesAndBack) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double value;
    Bytes bytes;
  } cases[] = {
      {1.0, {0x80, 0x40, 0, 0, 0, 0, 0, 0}},
      {-0.0, {0x00, 0x80, 0, 0, 0, 0, 0, 0}},
      {inf, {0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {-inf, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(vaxd(c.value), c.bytes);
    EXPECT_EQ(vaxd_to_double(c.bytes.data()), c.value);
  }
}

TEST(VaxD, RoundTripsAndDropsTheLastThreeFractionBits) {
  // The last value is 1 + 2^-52, which uses the lowest fraction bit of a double and would expose a
  // lost bit.
  for (double v : {3.141592653589793, -1e-30, 6.02214076e23, 0.1, 1.0000000000000002}) {
    EXPECT_EQ(vaxd_to_double(vaxd(v).data()), v) << v;
  }
  // A stored fraction whose last three bits are set reads back truncated, not rounded.
  Bytes b = vaxd(1.0);
  // The three extra bits add 7/8 of a double's last step above 1.0, so rounding to nearest would
  // give 1.0000000000000002.
  b[6] = 0x07;  // W3 low bits
  EXPECT_EQ(vaxd_to_double(b.data()), 1.0);
}

// Each finite value here is an ordinary double, but D has only F's exponent range.
TEST(VaxD, ValuesOutsideTheCommonRangeAreClamped) {
  EXPECT_EQ(vaxd(1e300), (Bytes{0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(vaxd(1e-300), (Bytes{0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(vaxd(-1e-300), (Bytes{0, 0x80, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(vaxd(std::nan("")), (Bytes{0, 0, 0, 0, 0, 0, 0, 0}));
}

// ===== Buffer ================================================================================

TEST(Buffer, EncodesLittleEndianWhateverTheHost) {
  Buffer b;
  // Exactly 4 + 2 bytes for the integers and 2 + 5 for the length-prefixed text, so the buffer
  // ends up full.
  ASSERT_TRUE(b.grow(6 + 7));
  EXPECT_TRUE(b.put_u32(0x01020304));
  EXPECT_TRUE(b.put_u16(0xA0B0));
  EXPECT_TRUE(b.put_text(std::string("abcde")));
  EXPECT_EQ(b.count(), 13U);
  const Bytes want = {0x04, 0x03, 0x02, 0x01, 0xB0, 0xA0, 0x05, 0x00, 'a', 'b', 'c', 'd', 'e'};
  EXPECT_EQ(Bytes(b.data(), b.data() + b.count()), want);
  // No room left: refused, nothing written.
  EXPECT_FALSE(b.put_u16(1));
  EXPECT_EQ(b.count(), 13U);
}

TEST(Buffer, TextsDecodeToTheirFirstZeroByteAndAdvanceByTheStoredLength) {
  const Bytes bytes = {0x00, 0x00,                    // empty text
                       0x04, 0x00, 'a', 'b', 0, 'd',  // "ab", four bytes consumed
                       0x2A, 0, 0, 0};
  Buffer b;
  ASSERT_TRUE(b.assign(bytes.data(), bytes.size()));
  Text t1, t2;
  std::uint32_t after = 0;
  ASSERT_TRUE(b.get_text(t1));
  ASSERT_TRUE(b.get_text(t2));
  // Reads 42 only if the previous text advanced by all four stored bytes, not just past "ab".
  ASSERT_TRUE(b.get_u32(after));
  // A stored length of zero yields a present but empty text, distinct from no value.
  ASSERT_TRUE(t1.has_value());
  EXPECT_EQ(*t1, "");
  EXPECT_EQ(*t2, "ab");
  EXPECT_EQ(after, 42U);
}

TEST(Buffer, ReadsNeverCrossTheLimit) {
  const Bytes bytes = {0x10, 0x00, 'a', 'b', 'c', 1, 2, 3};  // text claims 16 bytes
  Buffer b;
  ASSERT_TRUE(b.assign(bytes.data(), bytes.size()));
  Text t;
  EXPECT_FALSE(b.get_text(t));
  EXPECT_FALSE(t.has_value());
  // The failed read also gives back the two length bytes, so the next read starts at the same
  // place.
  EXPECT_EQ(b.pos(), 0U);
  // The limit now stops reads before the eight bytes end: four do not fit, two do, and the single
  // byte left is too few for another u16.
  b.set_limit(3);
  std::uint32_t v;
  EXPECT_FALSE(b.get_u32(v));
  std::uint16_t s;
  EXPECT_TRUE(b.get_u16(s));
  EXPECT_FALSE(b.get_u16(s));
}

// The length prefix has 16 bits; 70000 would wrap to 4464 if it were narrowed instead of cut.
TEST(Buffer, OverlongTextsAreCutToTheLargestStorableLength) {
  Text t(std::string(70000, 'x'));
  EXPECT_EQ(stored_text_length(t), 65535U);
  Buffer b;
  ASSERT_TRUE(b.grow(2 + 65535));
  EXPECT_TRUE(b.put_text(t));
  EXPECT_EQ(load_le16(b.data()), 65535);
}

}  // namespace
}  // namespace zeltra::pik
