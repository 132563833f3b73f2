#include "driver/statistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "driver/apodize.h"

namespace zeltra::driver {
namespace {

using Bins = std::vector<std::complex<float>>;

// Complex noise whose power |z|^2 has mean `power` (exponentially distributed, as the power of a
// transformed noise bin is), from a fixed seed; Box-Muller keeps it the same on every library.
Bins noise(std::size_t n, double power, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const double sigma = std::sqrt(power / 2.0);
  Bins out(n);
  for (auto& z : out) {
    const double r = sigma * std::sqrt(-2.0 * std::log(1.0 - u(gen)));
    const double t = 2.0 * std::numbers::pi * u(gen);
    z = {static_cast<float>(r * std::cos(t)), static_cast<float>(r * std::sin(t))};
  }
  return out;
}

// Bins of the given powers (on the real axis).
Bins of_powers(std::initializer_list<double> powers) {
  Bins out;
  for (double p : powers) out.emplace_back(static_cast<float>(std::sqrt(p)), 0.0f);
  return out;
}

// ---- Averages ----------------------------------------------------------------------------------

struct AverageCase {
  const char* what;
  Bins bins;
  double avgraw, a2, avgpow, maxpow;
  int imax;
};

TEST(NoiseAverages, ThreePassesExcludeWhatStandsAboveSevenTimesTheLastAverage) {
  using C = std::complex<float>;
  Bins floor_with_lines(59, C(0.0f, 1.0f));  // 59 bins of power 1 and three lines
  floor_with_lines.insert(floor_with_lines.begin() + 10, C(10.0f, 0.0f));
  floor_with_lines.insert(floor_with_lines.begin() + 30, C(0.0f, -5.0f));
  floor_with_lines.insert(floor_with_lines.begin() + 50, C(3.0f, 0.0f));
  const AverageCase cases[] = {
      // 193/62; without 100 and 25 (above 7 x 3.11): 68/60; without 9 (above 7 x 1.13): 59/59.
      {"lines on a flat floor", floor_with_lines, 193.0 / 62, 68.0 / 60, 1.0, 100.0, 10},
      // Nothing above 7 times the mean: all three averages the same.
      {"no exclusion", of_powers({1, 1, 1, 1, 100}), 20.8, 20.8, 20.8, 100.0, 4},
      // Among so few bins one line raises the mean so far (7 x 1004/5 = 1405.6) that no pass
      // leaves it out.
      {"a line the first pass keeps", of_powers({1, 1, 1, 1, 1000}), 200.8, 200.8, 200.8, 1000.0,
       4},
      {"equal maxima: the first wins", of_powers({2, 5, 5, 1}), 3.25, 3.25, 3.25, 5.0, 1},
      {"all zero", of_powers({0, 0, 0}), 0, 0, 0, 0, 0},
      {"no bins", {}, 0, 0, 0, 0, 0},
      // A non-number stays out of every sum instead of poisoning it.
      {"a NaN bin", {{1.0f, 0.0f}, {std::numeric_limits<float>::quiet_NaN(), 0.0f}, {3.0f, 0.0f}},
       5.0, 5.0, 5.0, 9.0, 2},
  };
  for (const AverageCase& c : cases) {
    SCOPED_TRACE(c.what);
    const NoiseAverages a = noise_averages(c.bins);
    EXPECT_FLOAT_EQ(a.avgraw, static_cast<float>(c.avgraw));
    EXPECT_FLOAT_EQ(a.a2, static_cast<float>(c.a2));
    EXPECT_FLOAT_EQ(a.avgpow, static_cast<float>(c.avgpow));
    EXPECT_FLOAT_EQ(a.maxpow, static_cast<float>(c.maxpow));
    EXPECT_EQ(a.imax, c.imax);
  }
}

// Pure noise: the exclusions remove only the far tail of the exponential distribution
// (e^-7 of the bins, 0.7% of the power, give or take 0.35% for 4096 bins), so avgpow is avgraw
// within three percent; and the strongest of N bins has a confidence level spread evenly over
// (0, 1): over many spectra it averages near 0.5 (a little above: avgpow is slightly low).
TEST(NoiseAverages, PureNoiseKeepsItsAverageAndItsStrongestBinIsUnremarkable) {
  constexpr std::int32_t kBins = 4096;
  constexpr int kSpectra = 128;
  double sum_cl = 0.0;
  for (int s = 0; s < kSpectra; ++s) {
    const Bins bins = noise(kBins, 2.5, 1000u + static_cast<unsigned>(s));
    const NoiseAverages a = noise_averages(bins);
    EXPECT_NEAR(a.avgraw, 2.5, 0.15);
    EXPECT_NEAR(a.avgpow / a.avgraw, 1.0, 0.03);
    EXPECT_LE(a.avgpow, a.avgraw);
    sum_cl += confidence_level(a.maxpow, a.avgpow, kBins);
  }
  EXPECT_NEAR(sum_cl / kSpectra, 0.5, 0.1);
}

TEST(NoiseAverages, AStrongLineLeavesTheNoiseLevelAndStandsOutWithConfidenceNearOne) {
  constexpr std::int32_t kBins = 2048;
  Bins bins = noise(kBins, 1.0, 7u);
  bins[700] = {30.0f, 0.0f};  // power 900: far above 7 x avgraw (about 1.44)
  const NoiseAverages a = noise_averages(bins);
  EXPECT_EQ(a.imax, 700);
  EXPECT_GT(a.avgraw, a.avgpow + 0.3f);  // the line is in the raw average only
  EXPECT_NEAR(a.avgpow, 1.0, 0.08);
  EXPECT_GT(confidence_level(a.maxpow, a.avgpow, kBins), 0.999999f);
}

// ---- Confidence levels -----------------------------------------------------------------------

TEST(ConfidenceLevel, IsTheChanceThatNoiseKeepsEveryBinBelowThePower) {
  struct Case {
    float power, avgpow;
    std::int32_t nfbins;
    double expected;
  };
  const Case cases[] = {
      {1.0f, 1.0f, 1, 1.0 - std::exp(-1.0)},
      {4.0f, 2.0f, 1, 1.0 - std::exp(-2.0)},
      {9.0f, 1.0f, 256, std::pow(1.0 - std::exp(-9.0), 256)},
      {0.0f, 1.0f, 2048, 0.0},
      {5.0f, 1.0f, 0, 1.0},  // no bins: nothing can rise above
      {3.0f, 0.0f, 2048, 1.0},  // noise of no power: any power stands out
      {0.0f, 0.0f, 2048, 0.0},  // ... but no power does not
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.power << " " << c.avgpow << " " << c.nfbins);
    EXPECT_NEAR(confidence_level(c.power, c.avgpow, c.nfbins), c.expected, 1e-6);
  }
}

TEST(SignificanceThreshold, IsTheAmplitudeWithConfidenceLevelPointThree) {
  for (std::int32_t n : {1, 64, 256, 2048, 262144}) {
    for (float avg : {1.0f, 0.02f, 350.0f}) {
      SCOPED_TRACE(testing::Message() << n << " " << avg);
      const float a30 = significance_threshold(avg, n);
      const long double direct =
          std::sqrt(-static_cast<long double>(avg) *
                    std::log(1.0L - std::pow(0.3L, 1.0L / static_cast<long double>(n))));
      EXPECT_NEAR(a30, static_cast<float>(direct), 1e-5 * direct);
      EXPECT_NEAR(confidence_level(a30 * a30, avg, n), 0.3f, 2e-4f);
    }
  }
  EXPECT_EQ(significance_threshold(0.0f, 2048), 0.0f);
  EXPECT_EQ(significance_threshold(1.0f, 0), 0.0f);
}

// ---- Frequency ranges ----------------------------------------------------------------------------

TEST(BinsOfRange, HoldTheBinsWhoseFrequenciesLieInTheRange) {
  struct Case {
    const char* what;
    float lower, upper, dfreq, shift;
    std::int32_t nfbins, first, last;
  };
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  // A peak at bin 201 of a 0.5 MHz grid, +- 40 bins as single-precision frequencies.
  const float peak = 0.5f * 200.0f;
  const Case cases[] = {
      {"ends on bins", 0.5f, 1.0f, 0.5f, 0.0f, 64, 2, 3},
      {"ends between bins", 0.7f, 2.2f, 0.5f, 0.0f, 64, 3, 5},
      {"a peak +- 40 bins keeps both ends", peak - 40 * 0.5f, peak + 40 * 0.5f, 0.5f, 0.0f, 256,
       161, 241},
      {"awkward step", 3 * 0.1953125f * 1.0000001f, 7 * 0.1953125f * 0.9999999f, 0.1953125f, 0.0f,
       1024, 4, 8},
      {"the whole spectrum", 0.5f, 31.5f, 0.5f, 0.0f, 64, 2, 64},
      {"beyond the top: limited to nfbins", 20.0f, 1e9f, 0.5f, 0.0f, 64, 41, 64},
      {"below zero: from bin 1", -5.0f, 1.0f, 0.5f, 0.0f, 64, 1, 3},
      {"rotating frame: frequencies above the shift", 10.5f, 11.0f, 0.5f, 10.0f, 64, 2, 3},
      {"rotating frame: below the shift", 2.0f, 5.0f, 0.5f, 10.0f, 64, 1, 0},
      {"wholly above", 200.0f, 300.0f, 0.5f, 0.0f, 64, 1, 0},
      {"reversed", 5.0f, 2.0f, 0.5f, 0.0f, 64, 1, 0},
      {"between two bins", 1.1f, 1.4f, 0.5f, 0.0f, 64, 1, 0},
      {"NaN end", kNaN, 4.0f, 0.5f, 0.0f, 64, 1, 0},
      {"far beyond the integers", 1e30f, 3e38f, 1e-6f, 0.0f, 64, 1, 0},
      {"no step", 1.0f, 2.0f, 0.0f, 0.0f, 64, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const BinRange r = bins_of_range(c.lower, c.upper, c.dfreq, c.shift, c.nfbins);
    if (c.last < c.first) {
      EXPECT_TRUE(r.empty()) << r.first << ".." << r.last;
      EXPECT_EQ(r.count(), 0);
    } else {
      EXPECT_EQ(r.first, c.first);
      EXPECT_EQ(r.last, c.last);
    }
  }
}

// ---- Peak phase --------------------------------------------------------------------------------

TEST(PeakPhase, IsTheBinsArgumentMovedBackToTimeZeroAndReducedKeepingItsSign) {
  constexpr double kPi = std::numbers::pi;
  struct Case {
    const char* what;
    std::complex<float> z;
    float f, tmin;
    double expected;
  };
  const Case cases[] = {
      {"tmin 0: the argument", {0.0f, 2.0f}, 30.0f, 0.0f, kPi / 2},
      {"negative argument stays negative", {0.0f, -1.0f}, 0.0f, 0.125f, -kPi / 2},
      {"half a turn added", {1.0f, 0.0f}, 100.0f, 0.125f, kPi},  // 25 pi
      {"several turns removed", {1.0f, -1.0f}, 30.0f, 0.125f, std::fmod(-kPi / 4 + 7.5 * kPi, 2 * kPi)},
      {"zero amplitude: only the time shift", {0.0f, 0.0f}, 70.0f, 0.125f, 1.5 * kPi},  // 17.5 pi
      {"zero amplitude at tmin 0", {0.0f, 0.0f}, 70.0f, 0.0f, 0.0},
      {"negative sum keeps its sign", {-1.0f, -1.0f}, 1.0f, -1.0f, std::fmod(-0.75 * kPi - 2 * kPi, 2 * kPi)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const float phase = peak_phase(c.z, c.f, c.tmin);
    EXPECT_NEAR(phase, c.expected, 1e-5);
    EXPECT_LT(std::fabs(phase), 2 * kPi);
  }
}

// ---- BEST ----------------------------------------------------------------------------------------

// Central moments straight from their definitions, for comparison.
struct Direct {
  double mean = 0, m2 = 0, m3 = 0;
};
Direct direct_moments(const std::vector<double>& f, const std::vector<double>& w) {
  double sw = 0, sf = 0;
  for (std::size_t i = 0; i < f.size(); ++i) {
    sw += w[i];
    sf += w[i] * f[i];
  }
  Direct d;
  d.mean = sf / sw;
  for (std::size_t i = 0; i < f.size(); ++i) {
    d.m2 += w[i] * std::pow(f[i] - d.mean, 2) / sw;
    d.m3 += w[i] * std::pow(f[i] - d.mean, 3) / sw;
  }
  return d;
}

TEST(BestScan, FindsTheLargestPowerAndWeighsFrequenciesByRealParts) {
  // Bins 11 ... 17 of a 0.25 MHz grid in a rotating frame shifted by 5 MHz: f = 7.5 ... 9.
  const Bins bins = {{0.5f, 0.0f}, {2.0f, 1.0f}, {3.0f, -4.0f}, {5.0f, 0.0f},
                     {1.0f, 0.5f}, {-6.0f, 0.0f}, {0.8f, 0.0f}};
  const BestScan s = best_scan(bins, 11, 0.25f, 5.0f, 0.9f);
  EXPECT_EQ(s.bins, 7);
  EXPECT_NEAR(s.power_sum, 0.25 + 5 + 25 + 25 + 1.25 + 36 + 0.64, 1e-5);
  EXPECT_FLOAT_EQ(s.average_power(), static_cast<float>(s.power_sum / 7));
  EXPECT_FLOAT_EQ(s.best_power, 36.0f);
  EXPECT_FLOAT_EQ(s.best_freq, 8.75f);
  EXPECT_FLOAT_EQ(s.best_ampl, 6.0f);
  EXPECT_FLOAT_EQ(s.best_real, -6.0f);
  // Real parts above 0.9: 2 at 7.75, 3 at 8, 5 at 8.25, 1 at 8.5 (0.5, -6 and 0.8 are not).
  EXPECT_EQ(s.weighted, 4);
  EXPECT_DOUBLE_EQ(s.weight, 11.0);

  FrequencyMoments m;
  ASSERT_TRUE(frequency_moments(s, m));
  const Direct d = direct_moments({7.75, 8.0, 8.25, 8.5}, {2, 3, 5, 1});
  EXPECT_NEAR(m.mean, d.mean, 1e-6);
  EXPECT_NEAR(m.m2, d.m2, 1e-6);
  EXPECT_NEAR(m.m3, d.m3, 1e-6);
  EXPECT_NEAR(m.sigma, 6.28318 * std::sqrt(d.m2), 1e-5);
  EXPECT_NEAR(m.skewness, 6.28318 * std::cbrt(d.m3), 1e-4);
  EXPECT_LT(m.skewness, 0.0f);  // the weight leans to the high side: a negative third moment
}

TEST(BestScan, EqualPowersNameTheLastBinAndNoWeightGivesNoMoments) {
  const Bins flat(5, {0.0f, 0.0f});
  const BestScan s = best_scan(flat, 3, 1.0f, 0.0f, 0.0f);
  EXPECT_FLOAT_EQ(s.best_freq, 6.0f);  // bin 7
  EXPECT_EQ(s.best_power, 0.0f);
  EXPECT_EQ(s.weighted, 0);
  FrequencyMoments m;
  m.mean = 42.0f;
  EXPECT_FALSE(frequency_moments(s, m));
  EXPECT_EQ(m.mean, 42.0f);  // untouched

  // Real parts that cancel exactly leave no weight either.
  const BestScan cancel = best_scan(Bins{{1.0f, 0.0f}, {-1.0f, 0.0f}}, 2, 1.0f, 0.0f, -5.0f);
  EXPECT_EQ(cancel.weighted, 2);
  EXPECT_FALSE(frequency_moments(cancel, m));

  const BestScan none = best_scan(Bins{}, 1, 1.0f, 0.0f, 0.0f);
  EXPECT_EQ(none.average_power(), 0.0f);
}

// ---- The top of a line between bins -------------------------------------------------------------

TEST(InterpolatePeak, FindsTheTopOfAParabolaAndRefusesWhatIsNoPeak) {
  const struct {
    const char* what;
    float am, a0, ap;
    bool ok;
    double delta;
  } cases[] = {
      {"symmetric", 3, 5, 3, true, 0.0},
      {"top a quarter bin up: 4 - (x - 0.25)^2", 4 - 1.5625f, 4 - 0.0625f, 4 - 0.5625f, true, 0.25},
      {"top a third of a bin down", 4 - 0.4444444f, 4 - 0.1111111f, 4 - 1.7777778f, true, -1.0 / 3},
      {"a neighbour higher: no peak here", 6, 5, 3, false, 0.0},
      {"three on a line", 5, 5, 5, false, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const PeakOffset p = interpolate_peak(c.am, c.a0, c.ap, 0.1f);
    EXPECT_EQ(p.ok, c.ok);
    if (c.ok) {
      EXPECT_NEAR(p.delta, c.delta, 1e-5);
    }
  }
}

// The error is what noise of that size on the three amplitudes makes of the offset: the spread
// of many noisy offsets of one line, a Lorentzian root sampled 0.3 bins off its top.
TEST(InterpolatePeak, ItsErrorIsTheSpreadTheNoiseGivesTheOffset) {
  auto line = [](double x) { return 1.0 / std::sqrt(1.0 + (x / 1.5) * (x / 1.5)); };
  const double off = 0.3;
  const float noise = 0.01f;
  const PeakOffset clean = interpolate_peak(static_cast<float>(line(-1 - off)),
                                            static_cast<float>(line(-off)),
                                            static_cast<float>(line(1 - off)), noise);
  ASSERT_TRUE(clean.ok);
  EXPECT_NEAR(clean.delta, off, 0.1);  // a parabola through a rounder top: near enough
  std::mt19937 gen(7);
  std::normal_distribution<double> n(0.0, noise);
  double sum = 0.0, sum2 = 0.0;
  const int runs = 20000;
  for (int i = 0; i < runs; ++i) {
    const PeakOffset p = interpolate_peak(static_cast<float>(line(-1 - off) + n(gen)),
                                          static_cast<float>(line(-off) + n(gen)),
                                          static_cast<float>(line(1 - off) + n(gen)), noise);
    sum += p.delta;
    sum2 += p.delta * p.delta;
  }
  const double spread = std::sqrt(sum2 / runs - (sum / runs) * (sum / runs));
  EXPECT_NEAR(clean.error, spread, 0.05 * spread);
}

// ---- The line between the bins, on the points themselves -------------------------------------

// Points of one line, 1024 of 10 ns (a grid without zero fill has bins 1 / 10.24 us apart):
// A exp(-lambda t) cos(2 pi f t + phi) + level with the window w, or for complex data the
// line turning one way, A exp(-lambda t) exp(-i (2 pi f t + phi)) (which the kernel's positive
// exponent shows at +f). sigma grows as a muon decay's asymmetry error does.
struct LinePoints {
  std::vector<std::complex<float>> x;
  std::vector<float> w;
  std::vector<std::array<float, 2>> sigma;
  bool real = true;
  TransformedPoints view() const { return {x, w, sigma, kLineDt, real}; }
  static constexpr double kLineDt = 0.01;
  static constexpr int kLinePoints = 1024;
  static constexpr double kBin = 1.0 / (kLinePoints * kLineDt);
};

LinePoints line_points(bool real, std::int32_t iapod, double f, double lambda, double level) {
  LinePoints p;
  p.real = real;
  const int n = LinePoints::kLinePoints;
  const double dt = LinePoints::kLineDt;
  const ApodWindow window =
      make_window(iapod, apod_regions(0.0f, 0.0f, static_cast<float>(n * dt),
                                      static_cast<float>(dt), n),
                  static_cast<float>(n * dt), static_cast<float>(dt), n, 4.4f, 2.0f);
  for (int k = 0; k < n; ++k) {
    const double t = k * dt, w = apod_factor(window, k + 1);
    const double a = 0.2 * std::exp(-lambda * t), arg = 2.0 * std::numbers::pi * f * t + 0.7;
    const std::complex<double> v =
        real ? std::complex<double>(a * std::cos(arg) + level) : std::polar(a, -arg);
    p.x.emplace_back(static_cast<float>(w * v.real()), static_cast<float>(w * v.imag()));
    p.w.push_back(static_cast<float>(w));
    const float e = static_cast<float>(w * 0.01 * std::exp(t / 4.4));
    p.sigma.push_back({e, real ? 0.0f : e});
  }
  return p;
}

// The strongest bin of the grid without zero fill near f, and the top found from it.
LineTop top_near(const LinePoints& p, double f, double noise_power) {
  const double start = std::round(f / LinePoints::kBin) * LinePoints::kBin;
  return line_top(p.view(), start - LinePoints::kBin, start, start + LinePoints::kBin,
                  noise_power);
}

double noise_power_of(const LinePoints& p) {
  double sum = 0.0;
  for (const auto& e : p.sigma) sum += double(e[0]) * e[0] + double(e[1]) * e[1];
  return sum;
}

// Without noise the line's own frequency, wherever it lies between bins, with or without a
// window, narrow or broad, at 1.3 MHz (13 bins: its mirror image at -f leans on a real line)
// and at 0.4 MHz (4 bins, on an asymmetry offset's tail); complex data have no image.
TEST(LineTop, FindsTheLineBetweenTheBinsWhateverItsShape) {
  for (const bool real : {true, false}) {
    for (const std::int32_t iapod : {kApodNone, kApodMedium, kApodStrong}) {
      for (const double lambda : {0.0, 1.0}) {
        for (const double bins : {13.0, 13.25, 13.5, 12.65, 4.3}) {
          const double f = bins * LinePoints::kBin;
          SCOPED_TRACE((real ? "real, window " : "complex, window ") + std::to_string(iapod) +
                       ", lambda " + std::to_string(lambda) + ", bin " + std::to_string(bins));
          const LinePoints p = line_points(real, iapod, f, lambda, real ? 0.01 : 0.0);
          const LineTop top = top_near(p, f, noise_power_of(p));
          ASSERT_TRUE(top.ok);
          EXPECT_NEAR(top.freq, f, 1e-4 * LinePoints::kBin);
          if (real) {
            EXPECT_NEAR(top.rate, lambda, 0.01);
          }
        }
      }
    }
  }
}

// The error is the spread that noise of the points' own sizes gives the frequency, and the
// frequency has no bias beyond its error's share of the draws.
TEST(LineTop, ItsErrorIsTheSpreadTheNoiseGivesTheLine) {
  for (const bool real : {true, false}) {
    SCOPED_TRACE(real ? "real" : "complex");
    const double f = 13.3 * LinePoints::kBin;
    const LinePoints clean = line_points(real, kApodMedium, f, 0.5, real ? 0.01 : 0.0);
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    auto gauss = [&] {  // Box-Muller: the same draws on every library
      return std::sqrt(-2.0 * std::log(1.0 - u(gen))) * std::cos(2.0 * std::numbers::pi * u(gen));
    };
    const int draws = 300;
    double sum = 0.0, sum2 = 0.0, stated = 0.0;
    for (int i = 0; i < draws; ++i) {
      LinePoints p = clean;
      for (std::size_t k = 0; k < p.x.size(); ++k) {
        p.x[k] += std::complex<float>(static_cast<float>(p.sigma[k][0] * gauss()),
                                      static_cast<float>(p.sigma[k][1] * gauss()));
      }
      const LineTop top = top_near(p, f, noise_power_of(p));
      ASSERT_TRUE(top.ok);
      sum += top.freq - f;
      sum2 += (top.freq - f) * (top.freq - f);
      stated += top.error;
    }
    const double mean = sum / draws, spread = std::sqrt(sum2 / draws - mean * mean);
    EXPECT_NEAR(stated / draws, spread, 0.12 * spread);
    EXPECT_LT(std::fabs(mean), 3.0 * spread / std::sqrt(double(draws)));
  }
}

TEST(LineTop, RefusesPointsWithoutNoiseOrATopBetweenTheNeighbours) {
  const double f = 13.25 * LinePoints::kBin;
  LinePoints p = line_points(true, kApodNone, f, 0.3, 0.0);
  // Bins 16, 17, 18: the line's side, falling all the way.
  const LineTop side = line_top(p.view(), 16 * LinePoints::kBin, 17 * LinePoints::kBin,
                                18 * LinePoints::kBin, noise_power_of(p));
  EXPECT_FALSE(side.ok);
  EXPECT_FALSE(top_near(p, f, 0.0).ok);
  for (auto& e : p.sigma) e = {0.0f, 0.0f};
  EXPECT_FALSE(top_near(p, f, 1.0).ok);
}

}  // namespace
}  // namespace zeltra::driver
