// The chirp-z sums against the defining sum in long double, for grids whose steps are not
// those of any FFT, in both directions (time to frequency and back), small and large.
#include "maxent/chirp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace zeltra::maxent {
namespace {

using cld = std::complex<long double>;
constexpr long double kTwoPi = 6.283185307179586476925286766559L;

struct Case {
  double a, da;
  int P;
  double b, db;
  int Q;
  double bound;  // relative rms error allowed
};

// Relative rms difference of out to sum_q x(q) exp(2 pi i (a + p da)(b + q db)).
double error(const Case& c, const std::vector<std::complex<float>>& x,
             const std::vector<std::complex<float>>& out) {
  long double err = 0, ref = 0;
  for (int p = 0; p < c.P; ++p) {
    cld d = 0;
    for (int q = 0; q < c.Q; ++q) {
      const long double ph = kTwoPi * (c.a + p * static_cast<long double>(c.da)) *
                             (c.b + q * static_cast<long double>(c.db));
      d += cld(x[q].real(), x[q].imag()) * cld(std::cos(ph), std::sin(ph));
    }
    err += std::norm(cld(out[p].real(), out[p].imag()) - d);
    ref += std::norm(d);
  }
  return static_cast<double>(std::sqrt(err / ref));
}

TEST(ChirpSum, MatchesTheDirectSum) {
  const Case cases[] = {
      // a spectrum 3 ... 7 MHz from 1100 points of 10 ns starting at 0.05 us, and back
      {0.05, 0.01, 1100, 3.0, 4.0 / 1023, 1024, 2e-5},
      {3.0, 4.0 / 1023, 1024, 0.05, 0.01, 1100, 2e-5},
      // a rotating frame: frequencies on both sides of it
      {0.0, 0.0125, 700, -2.5, 5.0 / 511, 512, 2e-5},
      // small: the direct sum
      {0.1, 0.02, 50, 1.0, 0.1, 30, 1e-6},
      // a long, fine grid: phases of thousands of cycles
      {0.0, 0.001, 5000, 50.0, 0.01, 200, 5e-5},
  };
  std::mt19937 gen(3);
  std::uniform_real_distribution<float> u(-1, 1);
  for (const Case& c : cases) {
    ChirpSum sum(c.a, c.da, c.P, c.b, c.db, c.Q);
    std::vector<std::complex<float>> x(c.Q), out(c.P);
    for (auto& v : x) v = {u(gen), u(gen)};
    sum.apply(x, out);
    EXPECT_LT(error(c, x, out), c.bound) << "P " << c.P << " Q " << c.Q;
    EXPECT_EQ(sum.direct(), static_cast<long>(c.P) * c.Q <= ChirpSum::kDirectLimit);
    // A second call on the same object gives the same bits (no state left from the first).
    std::vector<std::complex<float>> again(c.P);
    sum.apply(x, again);
    EXPECT_EQ(again, out);
  }
}

TEST(ChirpSum, ConvolutionLengthsArePowersOfTwoTimesASmallOddFactor) {
  for (auto [n, want] : {std::pair{1, 1}, {7, 8}, {2123, 2304}, {4097, 4608}, {1025, 1152}, {2500, 2560}})
    EXPECT_EQ(smooth_length(n), want) << n;
}

}  // namespace
}  // namespace zeltra::maxent
