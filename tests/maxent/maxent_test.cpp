// The reconstruction on spectra made here: what it refuses, the default answer when the data
// ask for nothing, the iteration limit with the best result kept, the progress reports, and
// the moments and peak of a spectrum against their formulas.
#include "maxent/maxent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace zeltra::maxent {
namespace {

// A cosine of 0.2 at 5 MHz, 600 points of 10 ns, with a small deterministic "noise".
struct Made {
  std::vector<float> y, err;
  Made(int n = 600, float error = 0.01F) : y(n), err(n, error) {
    for (int k = 0; k < n; ++k) {
      const double t = 0.01 * k;
      y[k] = static_cast<float>(0.2 * std::cos(2 * std::numbers::pi * 5 * t) +
                                error * std::sin(12.9898 * k));
    }
  }
  Group group() const {
    Group g;
    g.dt = 0.01;
    g.re = y;
    g.err_re = err;
    return g;
  }
};

Settings grid() {
  Settings s;
  s.f1 = 3;
  s.f2 = 7;
  s.n = 256;
  s.level = 1e-4;
  return s;
}

TEST(MaxEnt, RefusesWhatChiSquaredCannotUse) {
  const Made made;
  std::vector<float> zero = made.err, nan = made.err, shorter(made.err.begin(), made.err.end() - 1);
  zero[17] = 0;
  nan[3] = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    std::vector<float> err;
    Settings set;
    double dt;
    Status want;
  };
  Settings one_point = grid(), backwards = grid(), no_level = grid();
  one_point.n = 1;
  backwards.f2 = 2;
  no_level.level = 0;
  const Case cases[] = {
      {"an error of 0", zero, grid(), 0.01, Status::no_errors},
      {"an error not a number", nan, grid(), 0.01, Status::no_errors},
      {"one error short", shorter, grid(), 0.01, Status::bad_sizes},
      {"one frequency", made.err, one_point, 0.01, Status::bad_grid},
      {"f2 below f1", made.err, backwards, 0.01, Status::bad_grid},
      {"no default level", made.err, no_level, 0.01, Status::bad_level},
      {"a time step of 0", made.err, grid(), 0.0, Status::no_points},
  };
  for (const Case& c : cases) {
    Group g = made.group();
    g.err_re = c.err;
    g.dt = c.dt;
    const Result r = maxent({&g, 1}, c.set);
    EXPECT_EQ(r.status, c.want) << c.what;
    EXPECT_TRUE(r.f.empty()) << c.what;
    EXPECT_STRNE(status_message(r.status), "") << c.what;
  }
  EXPECT_EQ(maxent({}, grid()).status, Status::no_points);
  std::vector<float> none(made.err.size(), std::numeric_limits<float>::infinity());
  Group g = made.group();
  g.err_re = none;
  EXPECT_EQ(maxent({&g, 1}, grid()).status, Status::no_errors) << "every point left out";
}

TEST(MaxEnt, PointsWithAnInfiniteErrorAreLeftOut) {
  // The last 100 points spoiled, their errors infinite: the result is that of the first 500.
  Made made;
  std::vector<float> y = made.y, err = made.err;
  for (std::size_t k = 500; k < y.size(); ++k) {
    y[k] = 5.0F;
    err[k] = std::numeric_limits<float>::infinity();
  }
  Group spoiled = made.group();
  spoiled.re = y;
  spoiled.err_re = err;
  const Made shorter(500);
  const Group g = shorter.group();
  Settings set = grid();
  const Result a = maxent({&spoiled, 1}, set), b = maxent({&g, 1}, set);
  ASSERT_EQ(a.status, Status::ok);
  EXPECT_EQ(a.points, 500);
  EXPECT_TRUE(a.converged);
  EXPECT_NEAR(a.chi2_per_n, b.chi2_per_n, 1e-3);
  EXPECT_NEAR(peak(set, a.f).frequency, peak(set, b.f).frequency, 1e-3);
}

TEST(MaxEnt, DataThatAskForNothingLeaveTheDefault) {
  // Errors so large that the flat default already fits: f = m exactly, at once.
  const Made made(600, 1.0F);
  std::vector<float> zeros(600, 0.0F);
  Group g = made.group();
  g.re = zeros;
  const Result r = maxent({&g, 1}, grid());
  ASSERT_EQ(r.status, Status::ok);
  EXPECT_TRUE(r.converged);
  EXPECT_EQ(r.iterations, 0);
  for (float v : r.f) EXPECT_FLOAT_EQ(v, 1e-4F);
  EXPECT_EQ(r.entropy, 0.0);
}

TEST(MaxEnt, TheIterationLimitKeepsTheBestAndSaysSo) {
  const Made made;
  const Group g = made.group();
  Settings set = grid();
  set.max_iterations = 3;
  std::vector<Progress> seen;
  const Result r = maxent({&g, 1}, set, [&](const Progress& p) { seen.push_back(p); });
  ASSERT_EQ(r.status, Status::ok);
  EXPECT_FALSE(r.converged);
  EXPECT_EQ(r.iterations, 3);
  ASSERT_EQ(seen.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(seen[i].iteration, i + 1);
  EXPECT_GT(r.chi2_per_n, 1.0);  // still on its way down after three steps
  EXPECT_LE(r.chi2_per_n, seen.back().chi2_per_n + 1e-12);
  // Without the limit it gets there; the reconstructed time spectrum is the fitted one.
  set.max_iterations = 100;
  const Result done = maxent({&g, 1}, set);
  EXPECT_TRUE(done.converged);
  ASSERT_EQ(done.groups.size(), 1u);
  double chi2 = 0;
  for (std::size_t k = 0; k < made.y.size(); ++k)
    chi2 += std::pow((made.y[k] - done.groups[0].model_re[k]) / made.err[k], 2);
  EXPECT_NEAR(chi2 / done.points, done.chi2_per_n, 1e-3);
}

TEST(MaxEnt, MomentsAndPeakOfAKnownSpectrum) {
  // Weights 1, 2, 1 at 4, 5, 6 MHz and 3 at 7: the peak's parabola is centred on 5 MHz; over
  // 4 ... 6 the mean is 5, sigma sqrt(1/2), no skewness; over all four points the formulas.
  Settings s;
  s.f1 = 3;
  s.f2 = 8;
  s.n = 6;  // 3, 4, 5, 6, 7, 8 MHz
  const std::vector<float> f = {0, 1, 2, 1, 3, 0};
  const Moments m = moments(s, f, 4, 6);
  EXPECT_DOUBLE_EQ(m.weight, 4);
  EXPECT_DOUBLE_EQ(m.mean, 5);
  EXPECT_DOUBLE_EQ(m.sigma, std::sqrt(0.5));
  EXPECT_DOUBLE_EQ(m.skewness, 0);
  const Moments all = moments(s, f);
  const double mean = (4 + 10 + 6 + 21) / 7.0;
  double v = 0, w3 = 0;
  for (int j = 1; j <= 4; ++j) {
    const double d = 3 + j - mean;
    v += f[j] * d * d;
    w3 += f[j] * d * d * d;
  }
  EXPECT_NEAR(all.mean, mean, 1e-12);
  EXPECT_NEAR(all.sigma, std::sqrt(v / 7), 1e-12);
  EXPECT_NEAR(all.skewness, w3 / 7 / std::pow(v / 7, 1.5), 1e-12);
  const Peak in = peak(s, f, 4, 6);
  EXPECT_EQ(in.index, 2);
  EXPECT_DOUBLE_EQ(in.frequency, 5);
  const Peak top = peak(s, f);
  EXPECT_EQ(top.index, 4);
  EXPECT_DOUBLE_EQ(top.height, 3);
  EXPECT_NEAR(top.frequency, 7 + 0.5 * (1 - 0) / (1 - 6 + 0), 1e-12);  // parabola vertex
  EXPECT_EQ(peak(s, f, 10, 12).index, -1);
  EXPECT_EQ(moments(s, std::vector<float>(6, 0.0F)).weight, 0);
}

}  // namespace
}  // namespace zeltra::maxent
