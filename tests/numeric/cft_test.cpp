// The FFT kernel against the defining sum, evaluated directly in long double, at every
// instruction set the processor has (each test of CftAtLevel runs once per set).
#include "numeric/cft.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <complex>
#include <map>
#include <string>
#include <random>
#include <span>
#include <utility>
#include <vector>

namespace zeltra::numeric {
namespace {

using cld = std::complex<long double>;
constexpr long double kTwoPi = 6.283185307179586476925286766559L;

struct Signal {
  std::vector<float> re, im;
};

Signal random_signal(int n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> u(-1.0F, 1.0F);
  Signal s{std::vector<float>(n), std::vector<float>(n)};
  for (int i = 0; i < n; ++i) s.re[i] = u(gen), s.im[i] = u(gen);
  return s;
}

// exp(sign 2 pi i m / n), m = 0 ... n-1, in long double.
std::vector<cld> roots(int n, int sign) {
  std::vector<cld> r(n);
  for (int m = 0; m < n; ++m) {
    const long double ph = sign * kTwoPi * static_cast<long double>(m) / n;
    r[m] = cld(std::cos(ph), std::sin(ph));
  }
  return r;
}

// The direct sums X(k) = sum_j x(j) exp(sign 2 pi i j k / n) over the given bins, kept for the
// tests of the other instruction sets (they transform the same signals).
const std::vector<cld>& direct_sums(const Signal& in, const std::vector<int>& bins, int sign) {
  static std::map<std::vector<float>, std::vector<cld>> kept;
  std::vector<float> key(in.re);
  key.insert(key.end(), in.im.begin(), in.im.end());
  key.push_back(static_cast<float>(sign));
  for (int k : bins) key.push_back(static_cast<float>(k));
  auto [it, added] = kept.try_emplace(std::move(key));
  if (added) {
    const int n = static_cast<int>(in.re.size());
    const std::vector<cld> w = roots(n, sign);
    for (int k : bins) {
      cld d = 0;
      for (long long j = 0, jk = 0; j < n; ++j, jk = (jk + k) % n) d += cld(in.re[j], in.im[j]) * w[jk];
      it->second.push_back(d);
    }
  }
  return it->second;
}

// Relative rms difference of cft's result to the direct sum over the given bins.
double rel_rms_error(const Signal& in, const Signal& out, const std::vector<int>& bins,
                     int sign) {
  const std::vector<cld>& d = direct_sums(in, bins, sign);
  long double err = 0, ref = 0;
  for (std::size_t b = 0; b < bins.size(); ++b) {
    err += std::norm(cld(out.re[bins[b]], out.im[bins[b]]) - d[b]);
    ref += std::norm(d[b]);
  }
  return static_cast<double>(std::sqrt(err / ref));
}

// Every bin of a short transform; of a longer one a spread of about 64 bins and both ends.
std::vector<int> check_bins(int n) {
  std::vector<int> v;
  const int step = n <= 600 ? 1 : n / 61;
  for (int k = 0; k < n; k += step) v.push_back(k);
  if (step > 1) v.insert(v.end(), {1, 2, n / 2, n / 2 + 1, n - 2, n - 1});
  return v;
}

// Error bound of a single-precision FFT: a few units of rounding per stage.
double bound(int n) { return 3e-7 * (1.0 + std::log2(static_cast<double>(n))); }

std::vector<int> factors_of(int n) {
  detail::Factors f;
  EXPECT_EQ(detail::factor_length(n, f), detail::FactorStatus::ok) << n;
  return {f.f, f.f + f.count};
}

// The instruction sets this processor can run, narrowest first.
std::vector<detail::SimdLevel> machine_levels() {
  std::vector<detail::SimdLevel> v;
  for (auto l : {detail::SimdLevel::scalar, detail::SimdLevel::sse2, detail::SimdLevel::avx2,
                 detail::SimdLevel::avx512}) {
    if (l <= detail::simd_machine()) v.push_back(l);
  }
  return v;
}

class CftAtLevel : public testing::TestWithParam<detail::SimdLevel> {
 protected:
  void SetUp() override { ASSERT_EQ(detail::force_simd_level(GetParam()), GetParam()); }
  void TearDown() override { detail::force_simd_level(detail::simd_machine()); }
};

INSTANTIATE_TEST_SUITE_P(Levels, CftAtLevel, testing::ValuesIn(machine_levels()),
                         [](const auto& info) { return std::string(detail::simd_name(info.param)); });

TEST(CftFactors, ProcessingOrderSquaresFirstMirroredAtTheEnd) {
  EXPECT_EQ(factors_of(4096), (std::vector<int>{4, 4, 4, 4, 4, 4}));
  EXPECT_EQ(factors_of(2048), (std::vector<int>{4, 4, 2, 2, 2, 4, 4}));
  EXPECT_EQ(factors_of(524288), (std::vector<int>{4, 4, 4, 4, 2, 2, 2, 4, 4, 4, 4}));
  EXPECT_EQ(factors_of(4), (std::vector<int>{4}));
  EXPECT_EQ(factors_of(32), (std::vector<int>{4, 2, 4}));
  EXPECT_EQ(factors_of(840), (std::vector<int>{2, 2, 3, 5, 7, 2}));
  EXPECT_EQ(factors_of(579600), (std::vector<int>{4, 3, 5, 7, 23, 5, 3, 4}));
}

TEST(CftFactors, LengthsOutsideTheLimits) {
  detail::Factors f;
  using detail::FactorStatus;
  EXPECT_EQ(detail::factor_length(1155, f), FactorStatus::square_free_too_large);  // 3*5*7*11
  EXPECT_EQ(detail::factor_length(210, f), FactorStatus::ok);  // 2*3*5*7: product - 1 = 209
  EXPECT_EQ(detail::factor_length(31 * 31, f), FactorStatus::prime_too_large);
  EXPECT_EQ(detail::factor_length(2 * 1000003, f), FactorStatus::prime_too_large);
  EXPECT_EQ(detail::factor_length(1 << 23, f), FactorStatus::too_many_factors);  // 13 factors
  EXPECT_EQ(detail::factor_length(1 << 21, f), FactorStatus::ok);              // exactly 11
}

// Length one, a zero isn, and a span too short for one index set (a zero span must not loop
// for ever) leave the data alone.
TEST_P(CftAtLevel, CallsWithNothingToTransformLeaveTheDataAlone) {
  struct Call {
    int ntot, n, nspan, isn;
  };
  for (const Call c : {Call{1, 1, 1, 1}, Call{2, 2, 2, 0}, Call{2, 2, 0, 1}, Call{2, 2, 1, -1},
                       Call{2, 2, -2, 1}}) {
    float a[2] = {3.0F, 7.0F}, b[2] = {-1.0F, 2.0F};
    int isn = c.isn;
    cft(a, b, c.ntot, c.n, c.nspan, isn);
    EXPECT_EQ(isn, c.isn);
    EXPECT_EQ(std::vector<float>(a, a + 2), (std::vector<float>{3.0F, 7.0F})) << c.nspan;
    EXPECT_EQ(std::vector<float>(b, b + 2), (std::vector<float>{-1.0F, 2.0F})) << c.nspan;
  }
}

TEST_P(CftAtLevel, UnitImpulseGivesAllOnes) {
  for (int n : {2048, 4096, 20160}) {
    std::vector<float> a(n, 0.0F), b(n, 0.0F);
    a[0] = 1.0F;
    int isn = 1;
    cft(a.data(), b.data(), n, n, n, isn);
    for (int k = 0; k < n; ++k) {
      ASSERT_NEAR(a[k], 1.0F, 1e-6) << n << " " << k;
      ASSERT_NEAR(b[k], 0.0F, 1e-6) << n << " " << k;
    }
  }
}

// exp(-2 pi i j m / n) with the positive exponent: n at k = m, zero elsewhere.
TEST_P(CftAtLevel, ComplexExponentialGivesOneLine) {
  for (int n : {1024, 2048, 4096, 1536}) {
    const int m = n / 3 + 1;
    std::vector<float> a(n), b(n);
    for (int j = 0; j < n; ++j) {
      const double ph = -2.0 * M_PI * static_cast<double>((static_cast<long long>(j) * m) % n) / n;
      a[j] = static_cast<float>(std::cos(ph));
      b[j] = static_cast<float>(std::sin(ph));
    }
    int isn = 1;
    cft(a.data(), b.data(), n, n, n, isn);
    for (int k = 0; k < n; ++k) {
      const double want = k == m ? n : 0.0;
      ASSERT_NEAR(a[k], want, 2e-3) << n << " " << k;
      ASSERT_NEAR(b[k], 0.0, 2e-3) << n << " " << k;
    }
  }
}

TEST_P(CftAtLevel, ForwardThenInverseGivesNTimesTheInput) {
  for (int n : {4096, 2048, 20160, 131072}) {
    const Signal x = random_signal(n, 7);
    Signal y = x;
    int isn = 1;
    cft(y.re.data(), y.im.data(), n, n, n, isn);
    isn = -1;
    cft(y.re.data(), y.im.data(), n, n, n, isn);
    double err = 0, ref = 0;
    for (int j = 0; j < n; ++j) {
      err += std::pow(y.re[j] - n * x.re[j], 2) + std::pow(y.im[j] - n * x.im[j], 2);
      ref += std::pow(n * x.re[j], 2) + std::pow(n * x.im[j], 2);
    }
    EXPECT_LT(std::sqrt(err / ref), 2 * bound(n)) << n;
  }
}

// Every kernel (radix 2, 4, 3, 5, general odd up to 23), square factors of each kind, the
// square-free permutation up to its limit, both signs of the exponent.
TEST_P(CftAtLevel, MixedRadixLengthsMatchTheDirectSum) {
  const int lengths[] = {2,   3,   4,   5,   7,    8,    11,   13,   16,   17,  19,  23,
                         6,   9,   12,  18,  25,   27,   32,   36,   49,   64,  72,  100,
                         121, 143, 169, 210, 242,  289,  361,  512,  529,  720, 840, 1000,
                         1024, 2048, 4096, 2 * 7 * 11, 4 * 9 * 2 * 3 * 5 * 7, 2 * 3 * 5 * 7 * 4 * 9, 20160,
                         // Vectors of 4, 8, 16 with M = n / width not a multiple of the width
                         // (the last vectors are done one by one), or odd.
                         16 * 17, 16 * 25, 16 * 21, 64 * 13, 8 * 11 * 3, 4 * 23 * 3, 256 * 9 * 5,
                         16 * 9 * 25 * 7};
  for (int n : lengths) {
    for (int sign : {1, -1}) {
      const Signal x = random_signal(n, static_cast<unsigned>(n));
      Signal y = x;
      int isn = sign;
      cft(y.re.data(), y.im.data(), n, n, n, isn);
      EXPECT_EQ(isn, sign);
      EXPECT_LT(rel_rms_error(x, y, check_bins(n), sign), bound(n)) << "n=" << n << " isn=" << sign;
    }
  }
}

// Lengths whose first stages run over the whole set in chunks of rotation factors.
TEST_P(CftAtLevel, LongTransformsMatchTheDirectSumOnSampledBins) {
  for (int n : {65536, 4 * 9 * 25 * 49}) {  // 4*4*4*4*4*4*4*4; 3*5*7*4*7*5*3
    const Signal x = random_signal(n, 3);
    Signal y = x;
    int isn = 1;
    cft(y.re.data(), y.im.data(), n, n, n, isn);
    EXPECT_LT(rel_rms_error(x, y, {0, 1, 5, 1000, n / 4 - 1, n / 3, n / 2, n - 777, n - 1}, 1),
              bound(n))
        << n;
  }
}

// Working arrays of the caller's give the same transform, bit for bit, and nothing is written
// outside them: short lengths (also from arrays off cache lines, which take the plan's second
// pair too) and long ones, both signs, in 2n floats and in the room to start the halves apart;
// with too few floats it is cft itself.
TEST_P(CftAtLevel, WorkingArraysOfTheCallerGiveTheSameTransform) {
  constexpr float kGuard = 12345.0F;
  for (int n : {1024, 720, 131072}) {
    for (int sign : {1, -1}) {
      for (auto [offset, extra] : {std::pair<std::size_t, std::size_t>{0, 0}, {1, 0},
                                   {0, kWorkApart}}) {
        const Signal x = random_signal(n + 1, 17);
        Signal want = x, got = x;
        int isn = sign;
        cft(want.re.data() + offset, want.im.data() + offset, n, n, n, isn);
        std::vector<float> work(2 * n + extra + 32, kGuard);
        int isn_using = sign;
        cft_using(got.re.data() + offset, got.im.data() + offset, n, isn_using,
                  std::span<float>(work).subspan(16, 2 * n + extra));
        EXPECT_EQ(got.re, want.re) << n << " " << sign << " " << offset;
        EXPECT_EQ(got.im, want.im) << n << " " << sign << " " << offset;
        EXPECT_EQ(isn_using, sign);
        const std::size_t after = 2 * static_cast<std::size_t>(n) + extra + 16;
        for (std::size_t k : {std::size_t{0}, std::size_t{15}, after, work.size() - 1})
          EXPECT_EQ(work[k], kGuard) << n << " " << k;
      }
    }
  }
  const Signal x = random_signal(64, 18);
  Signal want = x, got = x;
  int isn = 1;
  cft(want.re.data(), want.im.data(), 64, 64, 64, isn);
  std::vector<float> few(100);
  cft_using(got.re.data(), got.im.data(), 64, isn, few);
  EXPECT_EQ(got.re, want.re);
}

// Real and imaginary parts that start at the same place within a page (their values at one
// index in one set of the first-level cache, which the kernel reads otherwise) give the same
// transform, bit for bit, as parts that do not; lengths whose butterflies pair along the
// streams (8192), along the butterflies of one stride (5120, the fives' stage; 12288, the
// threes') and a long one.
TEST_P(CftAtLevel, PartsAtTheSamePlaceInAPageGiveTheSameTransform) {
  for (int n : {8192, 5120, 12288, 131072}) {
    const Signal x = random_signal(n, 23);
    std::vector<float> apart(2 * n + 16 + 1024), same(2 * n + 1024);
    // Both buffers' parts at the start of a page (for `same`) or 16 floats past it.
    auto page = [](std::vector<float>& v) {
      const auto at = reinterpret_cast<std::uintptr_t>(v.data());
      return v.data() + (4096 - at % 4096) % 4096 / sizeof(float);
    };
    float* ar = page(apart);
    float* ai = ar + n + 16;
    float* sr = page(same);
    float* si = sr + n;
    std::copy(x.re.begin(), x.re.end(), ar);
    std::copy(x.im.begin(), x.im.end(), ai);
    std::copy(x.re.begin(), x.re.end(), sr);
    std::copy(x.im.begin(), x.im.end(), si);
    int isn = 1;
    cft(ar, ai, n, n, n, isn);
    isn = 1;
    cft(sr, si, n, n, n, isn);
    EXPECT_TRUE(std::equal(ar, ar + n, sr)) << n;
    EXPECT_TRUE(std::equal(ai, ai + n, si)) << n;
    Signal y{{ar, ar + n}, {ai, ai + n}};
    EXPECT_LT(rel_rms_error(x, y, {0, 1, 5, 1000, n / 4 - 1, n / 3, n / 2, n - 777, n - 1}, 1),
              bound(n))
        << n;
  }
}

// |isn| = 2 with b = a + 1 transforms one interleaved complex array.
TEST_P(CftAtLevel, InterleavedArrayWithIsnTwo) {
  for (int n : {64, 360, 2048}) {
    const Signal x = random_signal(n, 11);
    std::vector<float> c(2 * n);
    for (int j = 0; j < n; ++j) c[2 * j] = x.re[j], c[2 * j + 1] = x.im[j];
    int isn = -2;
    cft(c.data(), c.data() + 1, n, n, n, isn);
    Signal y{std::vector<float>(n), std::vector<float>(n)};
    for (int j = 0; j < n; ++j) y.re[j] = c[2 * j], y.im[j] = c[2 * j + 1];
    EXPECT_LT(rel_rms_error(x, y, check_bins(n), -1), bound(n)) << n;
  }
}

// A column-ordered n1 x n2 x n3 array, one call per dimension (the middle one has index sets
// both before and after it), against the three-dimensional sum.
TEST_P(CftAtLevel, ThreeDimensionalArrayOneCallPerDimension) {
  const int n1 = 4, n2 = 6, n3 = 5, nt = n1 * n2 * n3;
  const Signal x = random_signal(nt, 5);
  Signal y = x;
  int isn = -1;
  cft(y.re.data(), y.im.data(), nt, n1, n1, isn);
  cft(y.re.data(), y.im.data(), nt, n2, n1 * n2, isn);
  cft(y.re.data(), y.im.data(), nt, n3, nt, isn);
  long double err = 0, ref = 0;
  for (int k = 0; k < nt; ++k) {
    const int k1 = k % n1, k2 = (k / n1) % n2, k3 = k / (n1 * n2);
    cld sum = 0;
    for (int j = 0; j < nt; ++j) {
      const int j1 = j % n1, j2 = (j / n1) % n2, j3 = j / (n1 * n2);
      const long double ph = -kTwoPi * (static_cast<long double>(j1 * k1) / n1 +
                                        static_cast<long double>(j2 * k2) / n2 +
                                        static_cast<long double>(j3 * k3) / n3);
      sum += cld(x.re[j], x.im[j]) * cld(std::cos(ph), std::sin(ph));
    }
    err += std::norm(cld(y.re[k], y.im[k]) - sum);
    ref += std::norm(sum);
  }
  EXPECT_LT(static_cast<double>(std::sqrt(err / ref)), bound(nt));
}

// The error finish writes its record on the terminal and ends the program with status 0. The
// child points standard output at standard error so the death test can see the record.
void transform_or_die(int n) {
  dup2(STDERR_FILENO, STDOUT_FILENO);
  std::vector<float> a(n, 1.0F), b(n, 0.0F);
  int isn = 1;
  cft(a.data(), b.data(), n, n, n, isn);
}

TEST(CftDeathTest, LengthsOutsideTheLimitsStopWithTheErrorRecord) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A prime above 23, square-free factors above 210, more factors than the list holds.
  for (int n : {29, 1155, 2 * 31 * 31, 1 << 23}) {
    EXPECT_EXIT(transform_or_die(n), testing::ExitedWithCode(0),
                "0ARRAY BOUNDS EXCEEDED WITHIN SUBROUTINE CFT\n$")
        << n;
  }
}

}  // namespace
}  // namespace zeltra::numeric
