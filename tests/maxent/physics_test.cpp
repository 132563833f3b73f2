// Physics of the maximum-entropy spectrum on pikgen runs built into time spectra the way the
// program builds them (the two-histogram asymmetry of a forward and a backward detector, 10 ns
// bins for 11 us): a line comes back at its frequency and narrower than its Fourier line, two
// lines that the Fourier spectrum merges come apart, a Gaussian field distribution comes back
// with its width, chi^2/N reaches 1 within its spread, and pure noise leaves f at the default.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "maxent/maxent.h"
#include "numeric/cft.h"
#include "numeric/peaks.h"
#include "spectrum/makespect.h"
#include "spectrum/runstore.h"
#include "spectrum/spectctrl.h"
#include "spectrum/run_files.h"
#include "support/terminal_fixture.h"

namespace zeltra::maxent {
namespace {

constexpr double kGammaMu = 0.01355388;  // MHz per gauss

// 10 ns bins, t0 at bin 100, 1200 bins: about 11 us of data after time zero.
constexpr const char* kRun = "--bin-code 10000000 --bins 1200 --t0 100 --bg 5 --n0 20000 ";

struct Spectrum {
  double t0 = 0, dt = 0;
  std::vector<float> y, err, yi, erri;  // yi, erri: the imaginary part of a complex spectrum
  double span() const { return dt * static_cast<double>(y.size()); }
  Group group(double phase = 0) const {
    Group g;
    g.t0 = t0;
    g.dt = dt;
    g.re = y;
    g.err_re = err;
    g.im = yi;
    g.err_im = erri;
    g.phase = phase;
    return g;
  }
};

class MaxEntPhysics : public zeltra::testing::TerminalFixture {
 protected:
  void SetUp() override {
    dir_ = spectrum::testing::run_folder(scratch_);
    TerminalFixture::SetUp();
  }

  void load(const std::string& options) {
    const std::string run = dir_ + "/run.pik";
    spectrum::testing::pikgen(run, std::string(kRun) + options);
    ASSERT_EQ(spectrum::getrun(Text<80>(run)), 0) << out_;
  }
  // A spectrum of the loaded run: its type, histograms and rotating frame (MHz).
  Spectrum build(int type, std::initializer_list<int> hists, float frame = 0) {
    spectrum::ispectctrl = spectrum::ISpectCtrl{};
    spectrum::rspectctrl = spectrum::RSpectCtrl{};
    spectrum::ispectctrl.spectype() = type;
    int jh = 1;
    for (int h : hists) spectrum::ispectctrl.jhist(jh++) = h;
    spectrum::rspectctrl.frrf() = frame;
    int status = 1;
    spectrum::makespect(status);
    EXPECT_EQ(status, 0) << out_;
    const int n = spectrum::ispectctrl.npack;
    Spectrum s;
    s.t0 = spectrum::rspectctrl.tfirst();
    s.dt = spectrum::rspectctrl.tbin();
    s.y.assign(spectrum::data1.bin_in, spectrum::data1.bin_in + n);
    s.err.assign(spectrum::data2.err_in, spectrum::data2.err_in + n);
    if (type == 4) {
      s.yi.assign(spectrum::data1.bin_in + n, spectrum::data1.bin_in + 2 * n);
      s.erri.assign(spectrum::data2.err_in + n, spectrum::data2.err_in + 2 * n);
    }
    return s;
  }
  // The forward-backward asymmetry of a two-detector pikgen run with these options.
  Spectrum spectrum(const std::string& options) {
    load("--hists 2 --det-phase 0,180 " + options);
    return build(2, {1, 2});
  }

  zeltra::testing::ScratchDir scratch_;
  std::string dir_;
};

// The amplitude spectrum as FFT(GO) makes it with its default 2048 frequency bins and no
// window: the points zero-filled to 4096 and transformed; bin j at j / (4096 dt).
struct Fourier {
  std::vector<std::complex<float>> c;
  double df = 0;
};
Fourier fourier(const Spectrum& s) {
  constexpr int kLength = 4096;
  std::vector<float> re(kLength, 0.0F), im(kLength, 0.0F);
  std::copy(s.y.begin(), s.y.end(), re.begin());
  int isn = 1;
  numeric::cft(re.data(), im.data(), kLength, kLength, kLength, isn);
  Fourier f;
  f.df = 1.0 / (kLength * s.dt);
  for (int j = 0; j < kLength / 2; ++j) f.c.emplace_back(re[j], im[j]);
  return f;
}

// Full width at half maximum of the peak at index i of v, interpolated linearly, in points.
double fwhm(const std::vector<float>& v, int i) {
  const double half = 0.5 * v[i];
  auto side = [&](int dir) {
    int k = i;
    while (k + dir >= 0 && k + dir < static_cast<int>(v.size()) && v[k + dir] > half) k += dir;
    if (k + dir < 0 || k + dir >= static_cast<int>(v.size())) return double(std::abs(k - i));
    return std::abs(k - i) + (v[k] - half) / (v[k] - v[k + dir]);
  };
  return side(-1) + side(1);
}

// Local maxima of v between indices lo and hi above half the largest.
std::vector<int> maxima(const std::vector<float>& v, int lo, int hi) {
  const float top = *std::max_element(v.begin() + lo, v.begin() + hi + 1);
  std::vector<int> at;
  for (int j = std::max(lo, 1); j <= std::min(hi, static_cast<int>(v.size()) - 2); ++j)
    if (v[j] > v[j - 1] && v[j] >= v[j + 1] && v[j] > 0.5F * top) at.push_back(j);
  return at;
}

// The deepest dip between the two highest of those maxima, as a fraction of the lower one
// (1: fewer than two maxima). Two lines count as resolved when it is 0.8 or less, the dip
// of Rayleigh's criterion.
double dip(const std::vector<float>& v, int lo, int hi) {
  std::vector<int> at = maxima(v, lo, hi);
  if (at.size() < 2) return 1;
  std::sort(at.begin(), at.end(), [&](int a, int b) { return v[a] > v[b]; });
  const int a = std::min(at[0], at[1]), b = std::max(at[0], at[1]);
  return *std::min_element(v.begin() + a, v.begin() + b + 1) / std::min(v[a], v[b]);
}

Settings grid(double f1, double f2, int n = 1024) {
  Settings s;
  s.f1 = f1;
  s.f2 = f2;
  s.n = n;
  return s;
}

// MaxEnt of the groups at their default level.
Result reconstruct(std::span<const Group> groups, Settings& set) {
  set.level = default_level(groups, set.n);
  return maxent(groups, set);
}

// What every converged reconstruction must show: chi^2/N at 1 within 3/sqrt(N), f >= 0.
void expect_sound(const Result& r) {
  ASSERT_EQ(r.status, Status::ok);
  EXPECT_TRUE(r.converged) << r.iterations << " iterations";
  EXPECT_NEAR(r.chi2_per_n, 1.0, 3 / std::sqrt(double(r.points)));
  EXPECT_GE(*std::min_element(r.f.begin(), r.f.end()), 0.0F);
}

std::vector<float> amplitudes(const Fourier& ft) {
  std::vector<float> amp;
  for (auto c : ft.c) amp.push_back(std::abs(c));
  return amp;
}



TEST_F(MaxEntPhysics, OneLineComesBackAtItsFrequencySharperThanItsFourierLine) {
  const Spectrum s = spectrum("--seed 3 --signal A=0.2,f=5,phi=0,lambda=0");
  Settings set = grid(3, 7);
  const Group g = s.group();
  const Result r = reconstruct({&g, 1}, set);
  expect_sound(r);
  const Fourier ft = fourier(s);
  const std::vector<float> amp = amplitudes(ft);
  const int top = static_cast<int>(std::max_element(amp.begin() + 10, amp.end()) - amp.begin());
  const Peak p = peak(set, r.f);
  EXPECT_NEAR(p.frequency, 5.0, ft.df) << "within a Fourier bin";
  EXPECT_NEAR(top * ft.df, 5.0, ft.df);
  const double maxent_fwhm = fwhm(r.f, p.index) * (set.f2 - set.f1) / (set.n - 1);
  EXPECT_LT(maxent_fwhm, fwhm(amp, top) * ft.df);
}

TEST_F(MaxEntPhysics, TwoLinesTheFourierSpectrumMergesComeApart) {
  // 0.7 / T apart, in phase: the Fourier amplitude dips by less than Rayleigh's 20 %.
  const double apart = 0.7 / (1095 * 0.01);
  const Spectrum s = spectrum("--seed 5 --signal A=0.1,f=5,lambda=0 --signal A=0.1,f=" +
                              std::to_string(5 + apart) + ",lambda=0");
  const Fourier ft = fourier(s);
  const int lo = static_cast<int>((5 - apart) / ft.df), hi = static_cast<int>((5 + 2 * apart) / ft.df);
  EXPECT_GT(dip(amplitudes(ft), lo, hi), 0.8) << "the Fourier spectrum resolves them already";
  Settings set = grid(4.5, 5.5);
  const Group g = s.group();
  const Result r = reconstruct({&g, 1}, set);
  expect_sound(r);
  const std::vector<int> at = maxima(r.f, 0, set.n - 1);
  ASSERT_EQ(at.size(), 2u);
  EXPECT_NEAR(grid_frequency(set, at[0]), 5.0, apart / 4);
  EXPECT_NEAR(grid_frequency(set, at[1]), 5.0 + apart, apart / 4);
  EXPECT_LE(dip(r.f, 0, set.n - 1), 0.8);
}

TEST_F(MaxEntPhysics, AGaussianFieldDistributionComesBackWithItsWidth) {
  const double width = kGammaMu * 20;  // MHz, for sigma_B = 20 G
  const Spectrum s = spectrum("--seed 11 --signal A=0.2,f=5,lambda=0,sigmaB=20");
  Settings set = grid(3, 7);
  const Group g = s.group();
  const Result r = reconstruct({&g, 1}, set);
  expect_sound(r);
  // Over four widths about the line: further out f holds only noise at the default level.
  const Moments m = moments(set, r.f, 5 - 4 * width, 5 + 4 * width);
  EXPECT_NEAR(m.mean, 5.0, 0.1 * width);
  EXPECT_NEAR(m.sigma * m.sigma, width * width, 0.1 * width * width);
  EXPECT_NEAR(m.skewness, 0.0, 0.3);
}

TEST_F(MaxEntPhysics, PureNoiseMakesNoLine) {
  // Seeds whose noise the default level fits at once and seeds where it must fit some.
  for (int seed : {3, 4, 5, 11}) {
    SCOPED_TRACE(seed);
    const Spectrum s = spectrum("--seed " + std::to_string(seed) + " --signal A=0");
    Settings set = grid(3, 7);
    const Group g = s.group();
    const Result r = reconstruct({&g, 1}, set);
    expect_sound(r);
    // A line is an excess over the default within one Fourier resolution 1/T that reaches
    // three times the noise's amplitude at one frequency, sigma sqrt(2/N).
    double e2 = 0;
    for (float e : s.err) e2 += double(e) * e;
    const double noise = std::sqrt(e2 / s.err.size()) * std::sqrt(2.0 / s.err.size());
    const Peak p = peak(set, r.f);
    const double window = 1 / s.span();
    const Moments around = moments(set, r.f, p.frequency - window, p.frequency + window);
    int inside = 0;
    for (int j = 0; j < set.n; ++j)
      inside += std::abs(grid_frequency(set, j) - p.frequency) <= window;
    EXPECT_LT(around.weight - inside * set.level, 3 * noise);
    // Flat: what f holds beyond m, spread over the resolution elements of the range, is a
    // small part of the noise per element.
    double off = 0;
    for (float v : r.f) off += std::abs(v - set.level);
    EXPECT_LT(off / ((set.f2 - set.f1) * s.span()), 0.5 * noise);
  }
}

TEST_F(MaxEntPhysics, TheSameRunGivesTheSameSpectrumBitForBit) {
  const char* run = "--seed 3 --signal A=0.2,f=5,phi=0,lambda=0.3";
  std::vector<float> f[2];
  for (auto& one : f) {
    const Spectrum s = spectrum(run);
    Settings set = grid(3, 7);
    const Group g = s.group();
    one = reconstruct({&g, 1}, set).f;
  }
  ASSERT_EQ(f[0].size(), 1024u);
  EXPECT_EQ(std::memcmp(f[0].data(), f[1].data(), f[0].size() * sizeof(float)), 0);
}

TEST_F(MaxEntPhysics, APhaseFittedWithTheSpectrum) {
  const Spectrum s = spectrum("--seed 3 --signal A=0.2,f=5,phi=60,lambda=0.3");
  Settings set = grid(3, 7);
  set.fit_phase = true;
  const Group g = s.group(0.0);  // started from 0: the fit must find 60 degrees
  const Result r = reconstruct({&g, 1}, set);
  expect_sound(r);
  EXPECT_NEAR(r.groups[0].phase * 180 / std::numbers::pi, 60.0, 2.0);
  EXPECT_NEAR(peak(set, r.f).frequency, 5.0, 0.01);
}

TEST_F(MaxEntPhysics, BothQuadraturesInTheRotatingFrame) {
  // 5 MHz in a 4.5 MHz frame: the complex spectrum turns at +0.5 MHz; the grid is in the lab
  // and reaches below the frame, where nothing may come up.
  load("--hists 4 --seed 3 --signal A=0.2,f=5,phi=0,lambda=0.3");
  const Spectrum s = build(4, {1, 3, 4, 2}, 4.5F);
  ASSERT_EQ(s.yi.size(), s.y.size());
  Settings set = grid(3.5, 5.5);
  set.frame = 4.5;
  const Group g = s.group();
  const Result r = reconstruct({&g, 1}, set);
  ASSERT_EQ(r.status, Status::ok);
  EXPECT_TRUE(r.converged);
  EXPECT_GE(*std::min_element(r.f.begin(), r.f.end()), 0.0F);
  EXPECT_EQ(r.points, 2 * static_cast<int>(s.y.size()));
  // This spectrum's errors leave chi^2/N of the signal itself above 1 by more than its spread:
  // MaxEnt must fit as well as the signal does, and no better than noise allows.
  double truth = 0;
  for (std::size_t k = 0; k < s.y.size(); ++k) {
    const double t = s.t0 + static_cast<double>(k) * s.dt;
    const std::complex<double> z = 0.2 * std::polar(std::exp(-0.3 * t), 2 * std::numbers::pi * 0.5 * t);
    truth += std::pow((s.y[k] - z.real()) / s.err[k], 2) + std::pow((s.yi[k] - z.imag()) / s.erri[k], 2);
  }
  truth /= r.points;
  EXPECT_LE(r.chi2_per_n, truth);
  EXPECT_GT(r.chi2_per_n, truth - 3 / std::sqrt(double(r.points)));
  const Peak p = peak(set, r.f);
  EXPECT_NEAR(p.frequency, 5.0, 0.01);
  const Peak mirror = peak(set, r.f, 3.5, 4.4);  // -0.5 MHz in the frame
  EXPECT_LT(mirror.height, 0.05 * p.height);
}

TEST_F(MaxEntPhysics, DetectorGroupsShareOneSpectrumWithTheirOwnPhases) {
  // Four detectors in quadrature as two forward-backward pairs, 90 degrees apart: one f,
  // each pair's phase fitted with it, the amplitudes equal.
  load("--hists 4 --det-phase 30,120,210,300 --seed 3 --signal A=0.2,f=5,phi=0,lambda=0.3");
  const Spectrum a = build(2, {1, 3}), b = build(2, {2, 4});
  Settings set = grid(3, 7);
  set.fit_phase = true;
  const Group groups[2] = {a.group(), b.group()};
  const Result r = reconstruct(groups, set);
  expect_sound(r);
  ASSERT_EQ(r.groups.size(), 2u);
  EXPECT_EQ(r.points, static_cast<int>(a.y.size() + b.y.size()));
  const double deg = 180 / std::numbers::pi;
  EXPECT_NEAR(r.groups[0].phase * deg, 30.0, 2.0);
  EXPECT_NEAR(r.groups[1].phase * deg, 120.0, 2.0);
  EXPECT_NEAR(r.groups[0].amplitude, r.groups[1].amplitude, 0.05);
  EXPECT_NEAR(0.5 * (r.groups[0].amplitude + r.groups[1].amplitude), 1.0, 1e-6);
  EXPECT_NEAR(peak(set, r.f).frequency, 5.0, 0.01);
}

TEST_F(MaxEntPhysics, AnOffsetIsFittedAsABaseline) {
  // An asymmetry 0.01 off zero (an efficiency correction's error): no frequency from 3 to 7 MHz
  // can follow it, so without the baseline chi^2/N cannot come near 1.
  Spectrum s = spectrum("--seed 3 --signal A=0.2,f=5,phi=0,lambda=0.3");
  for (float& v : s.y) v += 0.01F;
  const Group g = s.group();
  Settings set = grid(3, 7);
  const Result without = reconstruct({&g, 1}, set);
  EXPECT_GT(without.chi2_per_n, 1.5);
  set.fit_baseline = true;
  const Result r = reconstruct({&g, 1}, set);
  expect_sound(r);
  EXPECT_NEAR(r.groups[0].baseline_re, 0.01, 0.001);
  EXPECT_NEAR(peak(set, r.f).frequency, 5.0, 0.01);
  // The reconstructed time spectrum carries the baseline.
  double chi2 = 0;
  for (std::size_t k = 0; k < s.y.size(); ++k)
    chi2 += std::pow((s.y[k] - r.groups[0].model_re[k]) / s.err[k], 2);
  EXPECT_NEAR(chi2 / r.points, r.chi2_per_n, 1e-3);
}

}  // namespace
}  // namespace zeltra::maxent

namespace zeltra::maxent {
namespace {

TEST_F(MaxEntPhysics, ABackgroundOffInALifetimeCorrectedSpectrumIsFittedAsAGrowingBaseline) {
  // One detector, lifetime-corrected by the builder: its background, fitted to the two halves
  // of the decay, takes a part of the precession's first period (30 counts per bin for the
  // run's 5), so the spectrum carries (5 - 30) e^(t/tau) / N0, -0.19 at 11 us. A constant
  // cannot follow that; the growing term can, and with it the run's own background comes back.
  load("--hists 1 --det-phase 0 --seed 3 --signal A=0.2,f=5,phi=0,lambda=0.3");
  const Spectrum s = build(1, {1});
  const double norm = spectrum::rspectctrl.norm(), bkgnd = spectrum::rspectctrl.bkgnd();
  ASSERT_GT(bkgnd, 20.0) << "the builder's background is off";
  const Group g = s.group();
  Settings set = grid(3, 7);
  set.fit_baseline = true;
  const Result constant = reconstruct({&g, 1}, set);
  EXPECT_GT(constant.chi2_per_n, 1.3);
  set.baseline_lifetime = spectrum::rspectctrl.tmu();
  const Result r = reconstruct({&g, 1}, set);
  expect_sound(r);
  EXPECT_NEAR(peak(set, r.f).frequency, 5.0, 0.01);
  // (N - B') e^(t/tau) / N0' - 1 with N = N0 e^(-t/tau) (1 + a) + B: growth (B - B') / N0',
  // offset N0 / N0' - 1.
  EXPECT_NEAR(bkgnd + r.groups[0].growth_re * norm, 5.0, 3.0);
  EXPECT_NEAR((1 + r.groups[0].baseline_re) * norm, 20000.0, 40.0);
  EXPECT_EQ(r.groups[0].growth_im, 0.0);
}

TEST_F(MaxEntPhysics, ALineAtTheFrameFrequencyIsNoBaseline) {
  // In the rotating frame a line at the frame's own frequency stands still; the baseline of
  // the lab frame turns at minus the frame. Fitting the baseline must leave the line in f.
  load("--hists 4 --seed 3 --signal A=0.2,f=4.5,phi=0,lambda=0.1");
  const Spectrum s = build(4, {1, 3, 4, 2}, 4.5F);
  Settings set = grid(3.5, 5.5);
  set.frame = 4.5;
  set.fit_baseline = true;
  const Group g = s.group();
  const Result r = reconstruct({&g, 1}, set);
  ASSERT_EQ(r.status, Status::ok);
  EXPECT_TRUE(r.converged);
  const Peak p = peak(set, r.f);
  EXPECT_NEAR(p.frequency, 4.5, 0.01);
  // The whole line is in f: its weight over the default level is the line's amplitude A (each
  // pair of opposite detectors gives A, the two pairs are balanced to their mean).
  const Moments m = moments(set, r.f, 4.3, 4.7);
  int inside = 0;
  for (int j = 0; j < set.n; ++j) inside += std::abs(grid_frequency(set, j) - 4.5) <= 0.2;
  EXPECT_NEAR(m.weight - inside * set.level, 0.2, 0.03);
  EXPECT_LT(std::hypot(r.groups[0].baseline_re, r.groups[0].baseline_im), 0.01);
}

}  // namespace
}  // namespace zeltra::maxent
