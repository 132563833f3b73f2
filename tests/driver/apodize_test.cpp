// The apodization windows against their formulas.
#include "driver/apodize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "driver/state.h"

namespace zeltra::driver {
namespace {

// Double precision, so the expected factors are not limited by the single-precision times they are
// compared with.
constexpr double kPi = std::numbers::pi;

// 101 bins 0.01 µs apart over a span of 1 µs, early region 0.2 µs, late region 0.3 µs.
constexpr float kDt = 0.01f, kSpan = 1.0f, kEarly = 0.2f, kLate = 0.3f, kTau = 0.5f;
// Both ends count: 100 steps of 0.01 µs reach the 1 µs span, so bin k lies at (k - 1) * kDt and
// bin 101 at the span itself.
constexpr std::int32_t kN = 101;

// Runs the two steps in the order they depend on each other: the region lengths become bin limits,
// and those limits go into the window.
ApodWindow window(std::int32_t iapod, float pwr = 2.0f) {
  return make_window(iapod, apod_regions(kEarly, kLate, kSpan, kDt, kN), kSpan, kDt, kN, kTau, pwr);
}

TEST(ApodRegions, HeldToTheSpanAndCountedInWholeBins) {
  struct Case {
    float tapod1, tapod2;
    // The lengths asked for go in, but `late` is the time at which the late region starts: a
    // length of 0.3 in a span of 1 gives 0.7.
    float early, late;
    std::int32_t na, nb;
  };
  const Case cases[] = {
      {0.2f, 0.3f, 0.2f, 0.7f, 20, 70},
      {0.0f, 0.0f, 0.0f, 1.0f, 1, 100},   // no regions: one bin at each end at most
      {5.0f, 5.0f, 1.0f, 0.0f, 100, 1},   // beyond the span
      {-1.0f, -1.0f, 0.0f, 1.0f, 1, 100}, // negative regions count as none
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tapod1);
    const ApodRegions r = apod_regions(c.tapod1, c.tapod2, kSpan, kDt, kN);
    EXPECT_FLOAT_EQ(r.tapod1, c.early);
    EXPECT_FLOAT_EQ(r.late, c.late);
    // INT of a quotient in single precision may land one below the exact count.
    EXPECT_NEAR(r.na, c.na, 1);
    EXPECT_NEAR(r.nb, c.nb, 1);
    EXPECT_LE(r.na, kN);
    EXPECT_LE(r.nb, kN);
  }
}

TEST(RampWindows, EachFactorByItsFormula) {
  for (std::int32_t iapod : {kApodExponential, kApodSine, kApodTriangle, kApodGaussian, kApodPower}) {
    SCOPED_TRACE(iapod);
    // At a power of 2 the power ramp equals the Gaussian one, exp(-(d/tau)^2 / 2), so 3 is used to
    // tell the two apart.
    const float pwr = 3.0f;
    // The expected values use the limits stored in the window, so a bin count that lands one lower
    // does not upset the comparison.
    const ApodWindow w = window(iapod, pwr);
    for (std::int32_t k = 1; k <= kN; ++k) {
      // Bins strictly between na and nb keep this factor of 1.
      double want = 1.0;
      if (k <= w.na) {
        // d is the time left to the end of the early ramp. At k = 1 it is about 0.2, so the
        // exponential starts near exp(-0.2 / 0.5) = 0.67.
        const double u = (k - 1) * kDt, d = w.tapod1 - u;
        switch (iapod) {
          case kApodExponential: want = std::exp(-d / kTau); break;
          // Counts k, not k - 1: the first bin is above 0 and bin na reaches exactly 1.
          case kApodSine: want = std::sin(kPi / 2 * k / w.na); break;
          case kApodTriangle: want = u / (kDt * w.na); break;
          case kApodGaussian: want = std::exp(-0.5 * (d / kTau) * (d / kTau)); break;
          case kApodPower: want = std::exp(-std::pow(d / kTau, pwr) / pwr); break;
        }
      } else if (k >= w.nb) {
        // Time is counted from the start of the late region at bin nb, so d is 0 there and the
        // ramp begins at 1.
        const double u = w.late + (k - w.nb) * kDt, d = u - w.late;
        switch (iapod) {
          case kApodExponential: want = std::exp(-d / kTau); break;
          case kApodSine: want = std::cos(kPi / 2 * (k - w.nb) / (kN - w.nb)); break;
          case kApodTriangle: want = std::max(0.0, (kSpan - u) / (kSpan - kDt * w.nb)); break;
          case kApodGaussian: want = std::exp(-0.5 * (d / kTau) * (d / kTau)); break;
          case kApodPower: want = std::exp(-std::pow(d / kTau, pwr) / pwr); break;
        }
      }
      EXPECT_NEAR(apod_factor(w, k), want, 1e-6) << k;
    }
  }
}

TEST(RampWindows, SineOverFourBinsAndTriangleNeverNegative) {
  const ApodWindow sine =
      make_window(kApodSine, apod_regions(0.04f, 0.0f, kSpan, kDt, kN), kSpan, kDt, kN, kTau, 2);
  // The expected sines below are steps of pi/8, which holds just for a ramp of four bins.
  ASSERT_EQ(sine.na, 4);
  const double want[] = {std::sin(kPi / 8), std::sin(kPi / 4), std::sin(3 * kPi / 8), 1.0};
  for (int k = 1; k <= 4; ++k) EXPECT_NEAR(apod_factor(sine, k), want[k - 1], 1e-6) << k;

  // The last bin lies a bin beyond the span: the triangle stays at 0 there.
  const ApodWindow tri = window(kApodTriangle);
  EXPECT_FLOAT_EQ(tri.tapod1, kDt * tri.na) << "whole bins";
  EXPECT_FLOAT_EQ(tri.late, kDt * tri.nb);
  for (std::int32_t k = 1; k <= kN; ++k) EXPECT_GE(apod_factor(tri, k), 0.0f) << k;
  // A late region of no length leaves the end alone instead of dividing by zero.
  const ApodWindow flat = make_window(kApodTriangle, ApodRegions{0.1f, 1.0f, 10, 100}, kSpan, kDt,
                                      100, kTau, 2);
  EXPECT_TRUE(std::isfinite(apod_factor(flat, 100)));
  // Here nb equals the number of points, so the sine's divisor, npts - nb, is 0; the factor has to
  // be 1.
  const ApodWindow sine_end = make_window(kApodSine, ApodRegions{0.1f, 1.0f, 10, 100}, kSpan, kDt,
                                          100, kTau, 2);
  EXPECT_EQ(apod_factor(sine_end, 100), 1.0f);
}

TEST(NortonBeer, WindowsAreTheirExpansionsAndEndAtC0) {
  struct Case {
    std::int32_t iapod;
    double c0, c1, c2, c4;
  };
  for (const Case& c : {Case{kApodWeak, c01, c11, c21, 0}, Case{kApodMedium, c02, c12, c22, 0},
                        Case{kApodStrong, c03, 0, c23, c43}}) {
    SCOPED_TRACE(c.iapod);
    // Steps of 1/8 are exact in binary, so the loop does reach x = 1, where q is 0 and c0 alone
    // remains.
    for (double x = 0.0; x <= 1.0; x += 0.125) {
      const double q = 1 - x * x;
      EXPECT_NEAR(norton_beer(c.iapod, static_cast<float>(x)),
                  c.c0 + c.c1 * q + c.c2 * q * q + c.c4 * q * q * q * q, 2e-6) << x;
    }
    EXPECT_NEAR(norton_beer(c.iapod, 0.0f), 1.0, 2e-6) << "1 at the start";
  }
  EXPECT_FLOAT_EQ(norton_beer(kApodWeak, 1.0f), c01);
  // Over a range: x = (k - 1) dt / tspan.
  const ApodWindow w = window(kApodMedium);
  // Bin 51 lies at x = 50 * 0.01 / 1 = 0.5.
  EXPECT_FLOAT_EQ(apod_factor(w, 51), norton_beer(kApodMedium, 50 * kDt / kSpan));
}

TEST(Apodize, MultipliesBothPartsAndRampBinsAreCounted) {
  std::vector<std::complex<float>> tran(kN + 5, {2.0f, -1.0f});
  const ApodWindow w = window(kApodGaussian);
  apodize(tran, w);
  for (std::int32_t k = 1; k <= kN; ++k) {
    EXPECT_FLOAT_EQ(tran[k - 1].real(), 2.0f * apod_factor(w, k));
    EXPECT_FLOAT_EQ(tran[k - 1].imag(), -1.0f * apod_factor(w, k));
  }
  EXPECT_EQ(tran[kN], std::complex<float>(2.0f, -1.0f)) << "beyond npts untouched";
  // Bins na and nb both belong to their ramps, hence the + 1: limits of 20 and 70 give 20 + 32 =
  // 52 bins.
  EXPECT_EQ(ramp_bins(w), w.na + kN - w.nb + 1);
  EXPECT_EQ(ramp_bins(window(kApodWeak)), 0);
  EXPECT_EQ(ramp_bins(window(kApodNone)), 0);
  for (std::int32_t k = 1; k <= kN; k += 10) EXPECT_EQ(apod_factor(window(kApodNone), k), 1.0f);
}

}  // namespace
}  // namespace zeltra::driver
