// The preparation steps of the transform against straightforward formulas.
#include "driver/transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include "driver/state.h"

namespace zeltra::driver {
namespace {

// ---- Time range ------------------------------------------------------------------------------

struct RangeCase {
  const char* what;
  // A zero stands for an end that was not given and is replaced by the spectrum's own start or
  // end, so "start only" runs from 2.0 to 10.05.
  float tmin, tmax;
  // Bins are numbered from 1 and both ends are included, so npts is i2 - i1 + 1.
  std::int32_t i1, i2;
  // The time of bin i1, 0.05 + (i1 - 1) * 0.01: for i1 = 999 that is 10.03.
  float tmin_rounded;
};

// 1000 bins of 0.01 µs from 0.05 µs, ending at 10.05 µs.
TEST(TimeWindow, NearestBinsHeldInsideTheSpectrum) {
  // Bin numbers come from rounding (t - 0.05) / 0.01 and adding 1: 0.504 gives 45.4, so bin 46,
  // and 8.006 gives 795.6, so bin 797. A range wholly outside the data still yields two bins at
  // the nearer end, never an empty or reversed window.
  const RangeCase cases[] = {
      {"no range: the whole spectrum", 0.0f, 0.0f, 1, 1000, 0.05f},
      {"a range inside", 0.5f, 8.0f, 46, 796, 0.5f},
      {"ends rounded to the nearest bins", 0.504f, 8.006f, 46, 797, 0.5f},
      {"wholly before the data", -3.0f, -1.0f, 1, 2, 0.05f},
      {"wholly after the data", 20.0f, 30.0f, 999, 1000, 10.03f},
      {"start only", 2.0f, 0.0f, 196, 1000, 2.0f},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.what);
    const TimeWindow w = time_window(c.tmin, c.tmax, 0.05f, 0.01f, 10.05f, 1000);
    EXPECT_EQ(w.i1, c.i1);
    EXPECT_EQ(w.i2, c.i2);
    EXPECT_EQ(w.npts, c.i2 - c.i1 + 1);
    EXPECT_NEAR(w.tmin, c.tmin_rounded, 1e-5);
    // The span is measured from the ends asked, before rounding.
    const float asked_min = c.tmin == 0.0f ? 0.05f : c.tmin;
    const float asked_max = c.tmax == 0.0f ? 10.05f : c.tmax;
    // This holds for ranges outside the data too: -3 to -1 keeps two bins but has a tspan of 2.
    EXPECT_FLOAT_EQ(w.tspan, asked_max - asked_min);
  }
}

// The window is laid over the data in the range: a range reaching more than a bin beyond the
// spectrum (0.05 ... 10.05 us) is said, and its span is that of the data in it.
TEST(TimeWindow, TheWindowSpansTheDataInTheRange) {
  // An end less than a bin outside the data is taken as asked, so 10.055 gives 9.555 and no flag.
  // Further out, the span is clipped to the data: -2 to 12 becomes 0.05 to 10.05, which is 10.
  const struct {
    const char* what;
    float tmin, tmax;
    bool beyond;
    float span;
  } cases[] = {
      {"no range", 0.0f, 0.0f, false, 10.0f},
      {"inside", 0.5f, 8.0f, false, 7.5f},
      {"half a bin past the end", 0.5f, 10.055f, false, 9.555f},
      {"far past the end", 0.0f, 100.0f, true, 10.0f},
      {"before the start and past the end", -2.0f, 12.0f, true, 10.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const TimeWindow w = time_window(c.tmin, c.tmax, 0.05f, 0.01f, 10.05f, 1001);
    EXPECT_EQ(w.beyond_data, c.beyond);
    EXPECT_NEAR(w.span, c.span, 1e-4);
  }
}

TEST(TimeWindow, ALongerRangeKeepsTheBinsThatFitTheTransform) {
  // Bin 1001 lies at 10.0, exactly the end of the data, so the uncut span is 10.
  TimeWindow w = time_window(0.0f, 0.0f, 0.0f, 0.01f, 10.0f, 1001);
  cut_to_transform(w, 4096, 0.01f);
  EXPECT_EQ(w.npts, 1001) << "a range that fits is kept";
  // The same window is cut again, which works because the first call left it alone. Dropping 1001
  // - 512 = 489 bins from the end takes 4.89 off tspan and leaves 5.11, while the start stays
  // where it was.
  cut_to_transform(w, 512, 0.01f);
  EXPECT_EQ(w.npts, 512);
  EXPECT_EQ(w.i2, 512);
  EXPECT_NEAR(w.tspan, 10.0f - 489 * 0.01f, 1e-5);
}

// ---- Frequency grid --------------------------------------------------------------------------

struct GridCase {
  std::int32_t request;
  std::int32_t nfbins;
};

TEST(FrequencyGrid, LargestPowerOfTwoNotAboveTheRequest) {
  // The cases sit on both sides of a power of two: 2048 is kept, while 2047 falls to 1024 instead
  // of rounding up to the nearer 2048.
  for (const GridCase& c : {GridCase{3000, 2048}, GridCase{2048, 2048}, GridCase{2047, 1024},
                            GridCase{262144, 262144}, GridCase{4, 4}, GridCase{5, 4}}) {
    SCOPED_TRACE(c.request);
    const FreqGrid g = frequency_grid(c.request, 0.01f, 0.0f);
    EXPECT_EQ(g.nfbins, c.nfbins);
    EXPECT_EQ(g.nbinsfft, 2 * c.nfbins);
    // The step is the inverse of the full transform length in time. For 2048 frequency bins that
    // is 4096 time bins of 0.01, or 40.96, giving a step of about 0.0244.
    EXPECT_FLOAT_EQ(g.dfreq, 1.0f / (0.01f * 2 * c.nfbins));
    // The range starts one step above zero and ends at nfbins - 1 steps. With 4 bins the step is
    // 12.5, so it runs from 12.5 to 37.5.
    EXPECT_FLOAT_EQ(g.fmin, g.dfreq);
    EXPECT_FLOAT_EQ(g.fmax, g.dfreq * (c.nfbins - 1));
  }
  // A rotating frame shifts both ends by its frequency.
  const FreqGrid g = frequency_grid(2048, 0.01f, 4.5f);
  EXPECT_FLOAT_EQ(g.fmin, 1.0f / 40.96f + 4.5f);
  EXPECT_FLOAT_EQ(g.fmax, 2047.0f / 40.96f + 4.5f);
}

// ---- Window, zero fill, damping --------------------------------------------------------------

TEST(FillWindow, ZeroFillsBeyondTheDataAndDampsByExpAlphaT) {
  std::vector<TimeBin> dat(1000);
  for (int i = 0; i < 1000; ++i) dat[i] = {std::sin(0.1f * i) - 0.5f, 0.25f * i};
  std::vector<cfloat> tran(4096, cfloat(7.0f, 7.0f));  // what an earlier transform left
  // The end time of 100 lies far past the last bin at 0.5 + 9.99 = 10.49, so here the number of
  // points is what limits the fill.
  const Filled f = fill_window(dat, tran, 1000, 0.5f, 100.0f, 0.01f, false, 0.0f);
  EXPECT_EQ(f.nkept, 1000);
  float wmax = 0.0f;
  for (int k = 0; k < 1000; ++k) {
    EXPECT_EQ(tran[k], cfloat(dat[k][0], dat[k][1]));
    // The peak is taken from the real part alone. The imaginary part climbs to 249.75, so a peak
    // that included it would fail the comparison below.
    wmax = std::max(wmax, std::fabs(dat[k][0]));
  }
  for (int k = 1000; k < 4096; ++k) EXPECT_EQ(tran[k], cfloat(0.0f, 0.0f)) << k;
  EXPECT_EQ(f.wmax, wmax);

  const float alpha = 0.3f;
  // The buffer is refilled from dat, so the damped values do not build on those of the first call.
  const Filled d = fill_window(dat, tran, 1000, 0.5f, 100.0f, 0.01f, true, alpha);
  EXPECT_EQ(d.wmax, wmax) << "taken before damping";
  for (int k : {0, 1, 500, 999}) {
    // The factor uses the absolute time, including the 0.5 start, and grows with it: at k = 999 it
    // is exp(0.3 * 10.49), about 23. The tolerances are scaled by the same factor.
    const double t = 0.5 + 0.01 * k;
    EXPECT_NEAR(tran[k].real(), dat[k][0] * std::exp(alpha * t), 1e-5 * std::exp(alpha * t));
    EXPECT_NEAR(tran[k].imag(), dat[k][1] * std::exp(alpha * t), 1e-4 * std::exp(alpha * t));
  }
}

TEST(FillWindow, BinsBeyondTheEndOfTheRangeAreZero) {
  std::vector<TimeBin> dat(100, TimeBin{1.0f, 0.0f});
  std::vector<cfloat> tran(256);
  // Bins at 0, 0.1, ... : 0.3 is the last one inside (up to rounding), 0.4 is beyond 0.35.
  EXPECT_EQ(fill_window(dat, tran, 100, 0.0f, 0.3f, 0.1f, false, 0.0f).nkept, 4);
  EXPECT_EQ(fill_window(dat, tran, 100, 0.0f, 0.35f, 0.1f, false, 0.0f).nkept, 4);
  // The data hold 1 in this bin, so the zero shows that the end of the range cut it, although 100
  // points were offered.
  EXPECT_EQ(tran[4], cfloat(0.0f, 0.0f));
  // A start beyond the end keeps nothing.
  const Filled none = fill_window(dat, tran, 2, 5.0f, 0.01f, 0.1f, false, 0.0f);
  EXPECT_EQ(none.nkept, 0);
  // With no bin kept there is no peak to take, and the result is 0 even though the data hold 1.
  EXPECT_EQ(none.wmax, 0.0f);
}

// ---- Flattening ------------------------------------------------------------------------------

TEST(Flatten, RemovesTheLeastSquaresLineFromEachPart) {
  // The expected line is refitted below from the same noisy values, so the test does not depend on
  // which numbers the generator draws.
  std::mt19937 rng(3);
  std::normal_distribution<double> noise(0.0, 0.2);
  const int n = 300;
  std::vector<cfloat> tran(n);
  for (int k = 1; k <= n; ++k) {
    tran[k - 1] = cfloat(static_cast<float>(2.0 + 0.01 * k + noise(rng)),
                         static_cast<float>(-1.0 - 0.003 * k + noise(rng)));
  }
  // flatten works in place, so the reference fit needs the values from before it.
  std::vector<cfloat> before = tran;
  flatten(tran);
  // The straight line by the textbook formulas about the means.
  for (int part = 0; part < 2; ++part) {
    // Bins count from 1 in the fit, hence the k - 1 when indexing. Counting from 0 in one place
    // alone would shift the intercept by one slope.
    auto y = [&](int k) { return part == 0 ? before[k - 1].real() : before[k - 1].imag(); };
    double xm = 0, ym = 0;
    for (int k = 1; k <= n; ++k) xm += k, ym += y(k);
    xm /= n, ym /= n;
    double sxy = 0, sxx = 0;
    for (int k = 1; k <= n; ++k) sxy += (k - xm) * (y(k) - ym), sxx += (k - xm) * (k - xm);
    const double m = sxy / sxx, c = ym - m * xm;
    for (int k : {1, 150, 300}) {
      const double got = part == 0 ? tran[k - 1].real() : tran[k - 1].imag();
      // Both the offset and the slope must be gone, so the first, middle and last bins are
      // compared with the residuals of the fitted line.
      EXPECT_NEAR(got, y(k) - (c + m * k), 1e-5) << part << " " << k;
    }
  }
}

// ---- Quadrature ------------------------------------------------------------------------------

TEST(Quadrature, RealPartOrthogonalWithTheImaginaryPowerAndOnlyOnce) {
  const int n = 500;
  std::vector<TimeBin> dat(n), err(n, TimeBin{0.1f, 0.2f});
  for (int i = 0; i < n; ++i) {
    // The 500 steps cover 35 radians, which is not a whole number of turns. The sums of products
    // are therefore uneven, and the correction has to come from the measured sums, not from the
    // nominal angle and gain.
    const double th = 0.07 * i;
    // The real part leans 20 degrees toward the imaginary one and is 1.5 times too strong.
    dat[i] = {static_cast<float>(1.5 * std::cos(th - 0.35)), static_cast<float>(std::sin(th))};
  }
  const Quadrature q = quadrature_correct(dat, err);
  ASSERT_TRUE(q.applied);
  double srm = 0, srr = 0, smm = 0;
  for (const TimeBin& b : dat) srm += b[0] * b[1], srr += b[0] * b[0], smm += b[1] * b[1];
  EXPECT_NEAR(srm / smm, 0.0, 1e-6);
  EXPECT_NEAR(srr / smm, 1.0, 1e-5);
  // The corrected real part mixes in c times the imaginary one and is scaled by g, so the
  // independent errors 0.1 and 0.2 add as squares: 0.01 and c * c * 0.04.
  EXPECT_NEAR(err[0][0], q.g * std::sqrt(0.01 + q.c * q.c * 0.04), 1e-6);

  const std::vector<TimeBin> once = dat, once_err = err;
  const Quadrature again = quadrature_correct(dat, err);
  EXPECT_FALSE(again.applied);
  // The comparison is exact: even a tiny second correction from rounding left over by the first
  // would fail here.
  EXPECT_EQ(dat, once);
  EXPECT_EQ(err, once_err);

  // With no imaginary power there is nothing to scale the real part against, so the correction is
  // reported as not possible and the data stay as they were.
  std::vector<TimeBin> no_imaginary(10, TimeBin{1.0f, 0.0f});
  EXPECT_FALSE(quadrature_correct(no_imaginary, err).possible);
  EXPECT_EQ(no_imaginary[3][0], 1.0f);
}

// ---- Loading conversions ---------------------------------------------------------------------

TEST(ConvertBin, ByTypeWithTheErrorCarriedAlong) {
  const float tau = 2.2f, t = 1.3f;
  struct Case {
    Conversion c;
    float y, want;
  };
  // The expected counts at t without background or asymmetry: 1000 * exp(-1.3 / 2.2) is about
  // 553.8, so 500 counts with a background of 20 give 480 / 553.8 - 1, about -0.133.
  const double decay = 1000.0 * std::exp(-t / tau);
  // Any ratio other than 1 makes the type 2 conversion nonlinear: y = 0.25 becomes 0.025 / -2.525,
  // about -0.0099.
  const float a = 1.7f;
  const Case cases[] = {
      {{0, tau, 1000.0f, 20.0f, 1.0f}, 500.0f, static_cast<float>((500.0 - 20.0) / decay - 1.0)},
      {{0, tau, 0.0f, 20.0f, 1.0f}, 500.0f, 500.0f},  // no N0: the counts as they are
      {{1, tau, 0, 0, 1.0f}, 0.25f, 0.25f},
      {{-1, tau, 0, 0, 1.0f}, 0.25f, 0.25f},
      {{4, tau, 0, 0, 1.0f}, 0.25f, 0.25f},
      {{2, tau, 0, 0, 1.0f}, 0.25f, 0.25f},  // balanced detectors: unchanged
      {{2, tau, 0, 0, a}, 0.25f, static_cast<float>(((a - 1) - (a + 1) * 0.25) /
                                                    ((a - 1) * 0.25 - (a + 1)))},
      {{3, tau, 0, 0, a}, 0.2f, 0.2f},  // the builder's F / (a B) - 1, scaled already
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.c.spectype);
    const ValueError v = convert_bin(c.c, c.y, 0.01f, t);
    EXPECT_FLOAT_EQ(v.value, c.want);
    // The error to first order: the slope of the conversion times the error.
    const float h = 1e-3f;
    // The central difference cancels the second-order term. For type 2 with a = 1.7 the slope is
    // about 1.067, so an error of 0.01 becomes about 0.0107.
    const double slope =
        (convert_bin(c.c, c.y + h, 0.0f, t).value - convert_bin(c.c, c.y - h, 0.0f, t).value) /
        (2.0 * h);
    EXPECT_NEAR(v.error, 0.01 * std::fabs(slope), 1e-4 * std::fabs(slope));
  }
}

TEST(ConvertBin, BalancedAsymmetryOfDetectorsWithUnequalEfficiency) {
  // F counts twice B: with a = sum F / sum B = 2, F = 2 B (1 + A) / (1 - A)... gives A back.
  for (double asym : {0.0, 0.2, -0.3}) {
    // For an asymmetry of 0.2, f is 3000 and y is 0.5. With a = 2 the conversion gives (1 - 1.5) /
    // (0.5 - 3) = 0.2 again.
    const double b = 1000.0, f = 2.0 * b * (1 + asym) / (1 - asym);
    const float y = static_cast<float>((f - b) / (f + b));
    EXPECT_NEAR(convert_bin({2, 2.2f, 0, 0, efficiency_ratio(2000.0f, 1000.0f)}, y, 0.0f, 0.0f).value,
                asym, 1e-6);
  }
  // A sum that is not positive gives the ratio 1, which leaves type 2 values unchanged, in place
  // of a zero, negative or infinite ratio.
  EXPECT_EQ(efficiency_ratio(0.0f, 5.0f), 1.0f);
  EXPECT_EQ(efficiency_ratio(5.0f, -1.0f), 1.0f);
}

TEST(FitDecay, RecoversTheDecayAndBackgroundItWasMadeWith) {
  const float tau = 2.19714f;
  std::vector<float> counts;
  for (int i = 0; i < 2000; ++i) counts.push_back(static_cast<float>(
      5000.0 * std::exp(-(0.05 + 0.01 * i) / tau) + 12.0));
  const DecayFit fit = fit_decay(counts, 0.05f, 0.01f, tau);
  ASSERT_TRUE(fit.ok);
  // The norm refers to time zero, not to the first bin, where the decay at 0.05 has already
  // brought 5000 down to about 4887.
  EXPECT_NEAR(fit.norm, 5000.0f, 0.05f);
  EXPECT_NEAR(fit.bkgnd, 12.0f, 0.01f);
  // Two unknowns, norm and background, need counts at two different times or more. The three
  // refusals below each take that, or the decay itself, away.
  EXPECT_FALSE(fit_decay(std::span(counts).first(1), 0.05f, 0.01f, tau).ok) << "one bin";
  EXPECT_FALSE(fit_decay(counts, 0.05f, 0.01f, 0.0f).ok) << "no lifetime";
  EXPECT_FALSE(fit_decay(counts, 0.05f, 0.0f, tau).ok) << "all bins at one time";
}

// ---- Complex alignment -----------------------------------------------------------------------

TEST(ComplexShift, NearestWholeBinEitherWay) {
  EXPECT_EQ(complex_shift(1.0f, 0.8f, 0.1f), -2);
  EXPECT_EQ(complex_shift(1.0f, 1.3f, 0.1f), 3);
  // The quotient is -1.6, and truncation would give -1. Together with 1.4 giving 1 in the next
  // line, this pins rounding to the nearest bin for both signs.
  EXPECT_EQ(complex_shift(1.0f, 0.84f, 0.1f), -2);
  EXPECT_EQ(complex_shift(1.0f, 1.14f, 0.1f), 1);
  EXPECT_EQ(complex_shift(1.0f, 1.0f, 0.1f), 0);
  // The quotient of 1e60 fits neither a float nor an int, and converting it unchecked would be
  // undefined, so it must be limited first.
  EXPECT_EQ(complex_shift(0.0f, 1e30f, 1e-30f), 2147483647) << "held inside the int range";
}

TEST(AlignComplexParts, TheLaterPartMovesUpAndBothEndInZeros) {
  struct Case {
    // A positive s moves the imaginary part up by s bins, a negative one the real part by -s.
    std::int32_t nreal, nimag, s;
    std::vector<TimeBin> want;  // all the bins of the combined spectrum
  };
  // The result is as long as the part that ends last: for s = -2 the real part ends at 3 + 2 = 5
  // bins. For s = 4 it would be 7, so it stops at the capacity of 6 and the last imaginary value
  // drops out.
  const Case cases[] = {
      {3, 3, 0, {{1, -1}, {2, -2}, {3, -3}}},
      {3, 2, 0, {{1, -1}, {2, -2}, {3, 0}}},
      {3, 3, -2, {{0, -1}, {0, -2}, {1, -3}, {2, 0}, {3, 0}}},
      {3, 3, 1, {{1, 0}, {2, -1}, {3, -2}, {0, -3}}},
      {3, 3, 4, {{1, 0}, {2, 0}, {3, 0}, {0, 0}, {0, -1}, {0, -2}}},  // held to the capacity
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.s);
    // The 9s mark bins that were never loaded. One that turns up in the result means a gap was not
    // cleared.
    std::vector<TimeBin> dat(6, TimeBin{9.0f, 9.0f}), err(6, TimeBin{9.0f, 9.0f});
    // Three bins are loaded in both parts even when nimag is 2, so the leftover -3 must be
    // replaced by zero.
    for (int i = 0; i < 3; ++i) {
      dat[i] = {float(i + 1), float(-(i + 1))};
      err[i] = {0.5f, 0.25f};
    }
    const std::int32_t n = align_complex_parts(dat, err, c.nreal, c.nimag, c.s);
    ASSERT_EQ(n, static_cast<std::int32_t>(c.want.size()));
    for (std::int32_t k = 0; k < n; ++k) {
      EXPECT_EQ(dat[k], c.want[k]) << k;
      // Errors must move with their values. Every loaded value is nonzero, so a zero in the
      // expected spectrum marks padding, where the error must be zero too.
      EXPECT_EQ(err[k][0], c.want[k][0] != 0 ? 0.5f : 0.0f) << k;
      EXPECT_EQ(err[k][1], c.want[k][1] != 0 ? 0.25f : 0.0f) << k;
    }
  }
}

// ---- Amplitudes and noise --------------------------------------------------------------------

TEST(MeanSquareAmplitude, SineRampBinsCountOneHalf) {
  std::vector<cfloat> tran(64, cfloat(0, 0));
  for (int k = 0; k < 20; ++k) tran[k] = cfloat(1.0f, 1.0f);  // power 2 in each
  EXPECT_FLOAT_EQ(mean_square_amplitude(tran, 20, 0), 40.0f / 20.0f);
  // The total power stays 40 and just the divisor changes: 8 ramp bins at one half plus 12 full
  // ones make 16.
  EXPECT_FLOAT_EQ(mean_square_amplitude(tran, 20, 8), 40.0f / 16.0f);  // INT(0.5*8 + 12)
  // An odd ramp gives 16.5, which is truncated to 16, not rounded to 17.
  EXPECT_FLOAT_EQ(mean_square_amplitude(tran, 20, 7), 40.0f / 16.0f);  // INT(3.5 + 13)
}

TEST(NoisePower, SumOfErrorsSquaredThroughWindowAndDamping) {
  std::vector<TimeBin> err(50);
  for (int i = 0; i < 50; ++i) err[i] = {0.01f * (i + 1), 0.02f};
  const ApodRegions r = apod_regions(0.0f, 0.0f, 0.5f, 0.01f, 50);
  const ApodWindow weak = make_window(kApodWeak, r, 0.5f, 0.01f, 50, 1.0f, 2.0f);
  double want = 0.0;
  // The sum stops at 40 although there are 50 errors, so bins past the requested count must not
  // add noise.
  for (int k = 1; k <= 40; ++k) {
    // Window and damping multiply the data, so their product enters the noise power squared. The
    // damping time starts at 0.1, while the window is measured from the first bin.
    const double f = norton_beer(kApodWeak, (k - 1) * 0.01f / 0.5f) * std::exp(0.2 * (0.1 + 0.01 * (k - 1)));
    want += f * f * (std::pow(0.01 * k, 2) + 0.0004);
  }
  EXPECT_NEAR(noise_power(err, 40, 0.1f, 0.01f, true, 0.2f, weak), want, 1e-6 * want);
}

TEST(Normalisation, HalvedForComplexData) {
  // Here 2 * 4096 / (2048 * 1000) is 0.004, and complex data get 0.002.
  EXPECT_FLOAT_EQ(transform_normalisation(4096, 2048, 1000, false), 2.0f * 4096 / (2048 * 1000.0f));
  EXPECT_FLOAT_EQ(transform_normalisation(4096, 2048, 1000, true), 4096 / (2048 * 1000.0f));
}

// The transform through the kernel has the positive exponent and no scaling.
TEST(Normalisation, LaplaceDampedSpectrumIsAlsoDividedByTheWindowPeak) {
  std::vector<cfloat> tran(4, cfloat(1.0f, -1.0f));
  normalise_spectrum(tran, 2.0f, 4.0f);
  EXPECT_EQ(tran[0], cfloat(0.5f, -0.5f));    // g / wmax
  EXPECT_EQ(tran[1], cfloat(0.5f, -0.5f));
  EXPECT_EQ(tran[2], cfloat(0.5f, -0.5f));
  EXPECT_EQ(tran[3], cfloat(0.25f, -0.25f));  // the last bin takes half of g
}

TEST(FourierTransform, DirectSumWithPositiveExponent) {
  const int n = 64;
  std::vector<cfloat> tran(n);
  std::vector<float> re(n), im(n);
  // The input has no symmetry that would hide a wrong sign in the exponent: with the opposite
  // sign, bins 1 and 63 would change places.
  for (int j = 0; j < n; ++j) tran[j] = cfloat(std::cos(0.3f * j * j), 0.1f * j);
  const std::vector<cfloat> x = tran;
  fourier_transform(tran, re, im);
  for (int k : {0, 1, 17, 63}) {
    std::complex<double> sum = 0;
    for (int j = 0; j < n; ++j)
      sum += std::complex<double>(x[j]) * std::polar(1.0, 2 * std::numbers::pi * j * k / n);
    EXPECT_NEAR(tran[k].real(), sum.real(), 1e-4) << k;
    // At k = 0 the imaginary part is the plain sum 0.1 * 2016 = 201.6, so any scaling by n would
    // show at once.
    EXPECT_NEAR(tran[k].imag(), sum.imag(), 1e-4) << k;
  }
}

}  // namespace
}  // namespace zeltra::driver
