// Histogram packing: the worked examples byte for byte, width conversions, run limits, and
// unpacking of corrupt streams.
#include "pik/pik_pack.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace zeltra::pik {
namespace {

using Bytes = std::vector<unsigned char>;
using Bins = std::vector<std::uint32_t>;

// The first call has a null output and only returns the packed length n, which sizes the buffer
// for the second. Both calls must agree on n, and the 0xEE byte after it must survive, so a write
// past the reported length fails the test.
Bytes pack32(const Bins& bins) {
  const int n = PIK_pack(static_cast<int>(bins.size()), 4, bins.data(), 0, nullptr);
  Bytes out(static_cast<std::size_t>(n) + 1, 0xEE);  // one guard byte
  EXPECT_EQ(PIK_pack(static_cast<int>(bins.size()), 4, bins.data(), 0, out.data()), n);
  EXPECT_EQ(out.back(), 0xEE);
  out.pop_back();
  return out;
}

// Input width 0 means packed. The result must be 4 * n even for a damaged stream. The 0xDEADBEEF
// fill makes a bin that PIK_unpack leaves unwritten show up instead of passing for zero.
Bins unpack32(const Bytes& packed, int n) {
  Bins out(static_cast<std::size_t>(n) + 1, 0xDEADBEEF);
  EXPECT_EQ(PIK_unpack(n, 0, packed.data(), 4, out.data(), packed.size()), 4 * n);
  EXPECT_EQ(out.back(), 0xDEADBEEFU);
  out.pop_back();
  return out;
}

// A run is a 16-bit little-endian bin count, a width byte and count x width bytes of bins. A
// narrower stretch gets its own run only when that makes up for the extra headers: 65536, 0, 65536
// stays one run of 3 + 12 = 15 bytes because splitting takes 7 + 3 + 7 = 17, while with two zeros
// the split's 17 beats 3 + 16 = 19. A bin too wide for the open run starts a new one, as 300 does
// after 200.
TEST(Pack, WorkedExamples) {
  const struct {
    Bins bins;
    Bytes packed;
  } cases[] = {
      {{5, 0, 0, 0, 300, 65536, 1},
       {0x04, 0x00, 0x01, 0x05, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x2c, 0x01,
        0x02, 0x00, 0x04, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00}},
      {{65536, 0, 65536},
       {0x03, 0x00, 0x04, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00}},
      {{65536, 0, 0, 65536},
       {0x01, 0x00, 0x04, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x01, 0x00, 0x04, 0x00, 0x00,
        0x01, 0x00}},
      {{65536, 3, 3, 65536},
       {0x01, 0x00, 0x04, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x01, 0x03, 0x03, 0x01, 0x00, 0x04,
        0x00, 0x00, 0x01, 0x00}},
      {{1000, 5, 5, 5, 1000},
       {0x05, 0x00, 0x02, 0xe8, 0x03, 0x05, 0x00, 0x05, 0x00, 0x05, 0x00, 0xe8, 0x03}},
      {{200, 300, 0, 0, 5},
       {0x01, 0x00, 0x01, 0xc8, 0x04, 0x00, 0x02, 0x2c, 0x01, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00}},
      {{0, 0, 0}, {0x03, 0x00, 0x00}},
      {{7}, {0x01, 0x00, 0x01, 0x07}},
      {{0xFFFFFFFF}, {0x01, 0x00, 0x04, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bins));
    EXPECT_EQ(pack32(c.bins), c.packed);
    EXPECT_EQ(unpack32(c.packed, static_cast<int>(c.bins.size())), c.bins);
  }
}

TEST(Pack, RunsStopAt65535Bins) {
  const Bins zeros(200000, 0);
  // One 3-byte header per 65535 bins: 65535 x 3 + 3335.
  const Bytes z = pack32(zeros);
  EXPECT_EQ(z.size(), 4U * 3);
  EXPECT_EQ(unpack32(z, 200000), zeros);

  const Bins ones(65536, 1);
  const Bytes o = pack32(ones);
  ASSERT_EQ(o.size(), 3U + 65535 + 3 + 1);
  // 0xFF 0xFF is the count 65535, the most a 16-bit field holds. The second header therefore
  // starts at 3 + 65535 = 65538, with count 1 and width 1.
  EXPECT_EQ(o[0], 0xFF);
  EXPECT_EQ(o[1], 0xFF);
  EXPECT_EQ(o[2], 1);
  EXPECT_EQ(o[65538], 1);
  EXPECT_EQ(o[65539], 0);
  EXPECT_EQ(o[65540], 1);
  EXPECT_EQ(unpack32(o, 65536), ones);
}

TEST(Pack, ZeroBinRunAfterTheRunLimitBeforeAWiderBin) {
  // 70000 is above 0xFFFF and needs four bytes. The run opened after the full one still has no
  // bins when it arrives, so that run is closed as a bare header with count 0, which the unpacker
  // must step over.
  Bins bins(65535, 1);
  bins.push_back(70000);  // does not fit the width carried over from the full run
  const Bytes p = pack32(bins);
  // (65535, 1), (0, 1), (1, 4)
  ASSERT_EQ(p.size(), 3U + 65535 + 3 + 3 + 4);
  EXPECT_EQ(p[65538], 0);
  EXPECT_EQ(p[65539], 0);
  EXPECT_EQ(p[65540], 1);
  EXPECT_EQ(unpack32(p, 65536), bins);
}

TEST(Pack, RandomHistogramsRoundTrip) {
  std::uint32_t state = 12345;
  auto next = [&] {
    state = state * 1664525U + 1013904223U;
    return state;
  };
  for (int trial = 0; trial < 50; ++trial) {
    Bins bins(1 + next() % 3000);
    for (auto& b : bins) {
      const std::uint32_t r = next();
      // The top four bits of r pick the kind of bin: 0 to 5 give zero, 6 to 10 a value below 200,
      // 11 to 13 one below 60000, and 14 or 15 the whole of r, which then needs four bytes.
      b = (r >> 28) < 6 ? 0 : (r >> 28) < 11 ? r % 200 : (r >> 28) < 14 ? r % 60000 : r;
    }
    EXPECT_EQ(unpack32(pack32(bins), static_cast<int>(bins.size())), bins);
  }
}

TEST(Pack, FixedWidthConversions) {
  const std::uint16_t in16[] = {0x0123, 0xFFFF, 7};
  unsigned char out8[3];
  // The second argument is the input width and the fourth the output width. Narrowing keeps the
  // low byte, so 0x0123 becomes 0x23; it does not saturate.
  EXPECT_EQ(PIK_pack(3, 2, in16, 1, out8), 3);
  EXPECT_EQ(out8[0], 0x23);
  EXPECT_EQ(out8[1], 0xFF);
  EXPECT_EQ(out8[2], 7);

  // Host order in, little-endian out; and back.
  const std::uint32_t in32[] = {0x01020304, 5};
  unsigned char le[8];
  EXPECT_EQ(PIK_pack(2, 4, in32, 4, le), 8);
  EXPECT_EQ(Bytes(le, le + 8), (Bytes{4, 3, 2, 1, 5, 0, 0, 0}));
  std::uint32_t back[2];
  EXPECT_EQ(PIK_unpack(2, 4, le, 4, back, sizeof le), 8);
  EXPECT_EQ(back[0], 0x01020304U);

  // A wider output zero-extends.
  const unsigned char in8[] = {200, 1};
  std::uint32_t wide[2];
  EXPECT_EQ(PIK_unpack(2, 1, in8, 4, wide, 2), 8);
  EXPECT_EQ(wide[0], 200U);
  EXPECT_EQ(wide[1], 1U);
}

TEST(Pack, EveryWidthPairOverRunsOfEveryLength) {
  // Runs of 1 to 70 bins (shorter and longer than the blocks converted at a time) at odd
  // offsets of input and output, every pair of widths, against bin-by-bin arithmetic: a wider
  // output zero-extends, a narrower one keeps the low bytes.
  std::uint32_t state = 99;
  auto next = [&] {
    state = state * 1664525U + 1013904223U;
    return state;
  };
  for (int in_w : {1, 2, 4}) {
    for (int out_w : {1, 2, 4}) {
      for (int n = 1; n <= 70; ++n) {
        SCOPED_TRACE(::testing::Message() << in_w << " -> " << out_w << ", " << n << " bins");
        Bins values(static_cast<std::size_t>(n));
        // The % binds tighter than the >>, so the shift is 24, 16 or 0 bits and the value fits in
        // in_w bytes.
        for (auto& v : values) v = next() >> (32 - 8 * in_w) % 32;
        Bytes le(1 + static_cast<std::size_t>(n) * in_w);  // one byte in: an odd address
        for (int k = 0; k < n; ++k)
          for (int b = 0; b < in_w; ++b)
            le[1 + static_cast<std::size_t>(k) * in_w + b] =
                static_cast<unsigned char>(values[static_cast<std::size_t>(k)] >> (8 * b));
        // Three bytes in front put the output at an odd address, and one guard byte follows the
        // last bin.
        Bytes out(3 + static_cast<std::size_t>(n) * out_w + 1, 0xEE);
        EXPECT_EQ(PIK_unpack(n, in_w, le.data() + 1, out_w, out.data() + 3, le.size() - 1),
                  n * out_w);
        EXPECT_EQ(out.back(), 0xEE);
        for (int k = 0; k < n; ++k) {
          const unsigned char* at = out.data() + 3 + static_cast<std::size_t>(k) * out_w;
          std::uint32_t got = *at;
          // Output bins are in host order at addresses that may be unaligned, so they are copied
          // out with memcpy rather than read through a cast pointer.
          if (out_w == 2) {
            std::uint16_t h;
            std::memcpy(&h, at, 2);
            got = h;
          } else if (out_w == 4) {
            std::memcpy(&got, at, 4);
          }
          // Width 4 is handled apart because shifting 1U by 32 bits is undefined. For width 1 the
          // mask is 0xFF, so 0x1234 is expected as 0x34.
          const std::uint32_t want =
              out_w == 4 ? values[static_cast<std::size_t>(k)]
                         : values[static_cast<std::size_t>(k)] & ((1U << (8 * out_w)) - 1);
          ASSERT_EQ(got, want) << "bin " << k;
        }
      }
    }
  }
}

TEST(Pack, FixedWidthToPackedPacksInTheUnpackingDirectionToo) {
  // Little-endian 32-bit bins 5, 0, 0, 0, 300, 65536, 1 (the first worked example).
  const Bytes le = {5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                    0x2c, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0};
  const Bins bins = {5, 0, 0, 0, 300, 65536, 1};
  Bytes out(64, 0xEE);
  // Output width 0 asks PIK_unpack to pack. The 23 bytes are runs of 7, 5 and 11. Eight bins would
  // need 32 input bytes, and only 28 are there.
  const int n = PIK_unpack(7, 4, le.data(), 0, out.data(), le.size());
  ASSERT_EQ(n, 23);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + n), pack32(bins));
  // An input shorter than the bins it should hold packs nothing.
  EXPECT_EQ(PIK_unpack(8, 4, le.data(), 0, out.data(), le.size()), 0);
}

TEST(Pack, UnsupportedWidthsProduceNothing) {
  const std::uint32_t in[] = {1, 2};
  unsigned char out[16] = {};
  EXPECT_EQ(PIK_pack(2, 3, in, 4, out), 0);
  EXPECT_EQ(PIK_pack(2, 4, in, 3, out), 0);
  EXPECT_EQ(PIK_unpack(2, 0, out, 0, out, sizeof out), 0);
  EXPECT_EQ(PIK_pack(2, 0, in, 4, out), 0);  // packed input only unpacks
  EXPECT_EQ(PIK_pack(0, 4, in, 0, out), 0);
  EXPECT_EQ(PIK_pack(-1, 4, in, 0, out), 0);
}

TEST(Pack, NBytesNeeded) {
  // Both sides of each width limit are listed. No value needs three bytes: 0x10000 goes straight
  // to four.
  const struct {
    std::uint32_t v;
    int w;
  } cases[] = {{0, 0}, {1, 1}, {0xFF, 1}, {0x100, 2}, {0xFFFF, 2}, {0x10000, 4}, {0xFFFFFFFF, 4}};
  for (const auto& c : cases) EXPECT_EQ(n_bytes_needed(c.v), c.w) << c.v;
}

// ===== Corrupt streams =======================================================================

TEST(Unpack, ZeroCountRunsAreSkipped) {
  // The runs are (1, 1) holding 9, (0, 2) with no data, and (1, 2) holding 0x0100 = 256.
  const Bytes p = {0x01, 0x00, 0x01, 9, 0x00, 0x00, 0x02, 0x01, 0x00, 0x02, 0x00, 0x01};
  EXPECT_EQ(unpack32(p, 2), (Bins{9, 256}));
}

TEST(Unpack, CorruptStreamsStopAtTheFirstBadRunAndLeaveTheRestZero) {
  // A bad run is dropped whole: in the first case one of its five 2-byte bins is present, yet it
  // is not decoded. Runs before it are kept.
  const struct {
    const char* what;
    Bytes packed;
    int nBins;
    Bins want;
  } cases[] = {
      {"run reaches past the data", {0x02, 0x00, 0x01, 5, 6, 0x05, 0x00, 0x02, 1, 0}, 7,
       {5, 6, 0, 0, 0, 0, 0}},
      {"counts exceed the bins", {0x02, 0x00, 0x01, 5, 6, 0x09, 0x00, 0x00}, 5, {5, 6, 0, 0, 0}},
      {"width 3 does not exist", {0x01, 0x00, 0x01, 5, 0x01, 0x00, 0x03, 1, 2, 3}, 3, {5, 0, 0}},
      {"header cut short", {0x01, 0x00, 0x01, 5, 0x01, 0x00}, 3, {5, 0, 0}},
      {"empty stream", {}, 4, {0, 0, 0, 0}},
      {"stream of zero runs", {0, 0, 1, 0, 0, 2, 0, 0, 4}, 2, {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(unpack32(c.packed, c.nBins), c.want);
  }
}

TEST(Unpack, FixedWidthInputShorterThanTheBinsReadsZeros) {
  const unsigned char le[] = {1, 0, 2, 0, 3};  // two and a half 16-bit bins
  std::uint16_t out[4] = {9, 9, 9, 9};
  // All four bins are written, 8 bytes. The lone fifth byte is half a bin, so out[2] is 0 and not
  // 3.
  EXPECT_EQ(PIK_unpack(4, 2, le, 2, out, sizeof le), 8);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], 2);
  EXPECT_EQ(out[2], 0);
  EXPECT_EQ(out[3], 0);
}

}  // namespace
}  // namespace zeltra::pik
