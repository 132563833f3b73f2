// FFT(GO) over the session state: the frequency spectrum against a direct sum, the noise power
// expected from the data's errors against the power pure noise really has, repeated
// transforms, Laplace normalisation, the time plot's overlay, and refused ranges.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "driver/commands.h"
#include "driver/loaded_fixture.h"
#include "plot/plotbuf.h"
#include "driver/transform.h"
#include "spectrum/makespect.h"

namespace zeltra::driver::testing {
namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

// A DB table of n points from t = t1, dt apart, with y = f(t) and error err.
std::string db_table(int n, double t1, double dt, const std::function<double(double)>& f,
                     double err) {
  std::ostringstream s;
  s.precision(9);
  s << " DATA T Y\n";
  for (int i = 0; i < n; ++i) s << t1 + dt * i << ",,," << f(t1 + dt * i) << "," << err << ",\n";
  s << "\n";
  return s.str();
}
std::string db_answers(const std::string& file) { return "y\n@" + file + "\n1\n2\n"; }

// The average power of the normalised spectrum over bins 2 ... nfbins-1.
double average_power(const Session& s) {
  const int nfbins = s.xform.nfbins;
  double sum = 0.0;
  for (int k = 2; k <= nfbins - 1; ++k) sum += std::norm(s.fftdata.tran[k - 1]);
  return sum / (nfbins - 2);
}

class FftGoTest : public LoadedFixture {};

// ---- The spectrum ----------------------------------------------------------------------------

TEST_F(FftGoTest, SpectrumIsTheNormalisedSumOfTheWindowedData) {
  // 1000 bins with 2048 frequency bins: 4096 points, 1001 ... 4096 zero.
  write("cos.db", db_table(1000, 0.0, 0.01, [](double t) { return 0.3 * std::cos(kTwoPi * 7.3 * t) + 0.05; },
                           0.01));
  data(db_answers("cos.db"));
  ASSERT_TRUE(go());
  EXPECT_EQ(xform.nfbins, 2048);
  EXPECT_EQ(xform.nbinsfft, 4096);
  EXPECT_EQ(xform.npts, 1000);
  EXPECT_FLOAT_EQ(xform.gnorm, 2.0f * 4096 / (2048.0f * 1000));
  EXPECT_FLOAT_EQ(xform.dfreq, 1.0f / (0.01f * 4096));
  auto direct = [&](int k) {
    std::complex<double> sum = 0;
    for (int j = 0; j < 1000; ++j)
      sum += double(fftdata.dat[j][0]) * std::polar(1.0, kTwoPi * j * (k - 1) / 4096.0);
    return sum;
  };
  const double g = xform.gnorm;
  EXPECT_NEAR(std::abs(std::complex<double>(fftdata.tran[0]) - g * direct(1)), 0.0, 1e-4);
  EXPECT_NEAR(std::abs(std::complex<double>(fftdata.tran[2047]) - g / 2 * direct(2048)), 0.0, 1e-4);
  for (int k : {2, 300, 301, 1000}) {
    const std::complex<double> got(fftdata.tran[k - 1]);
    EXPECT_NEAR(std::abs(got - g * direct(k)), 0.0, 1e-4) << k;
  }
}

// A frame turning the other way (a negative RRF frequency) adds its frequency with its sign:
// the 5 MHz line turns at 9.5 MHz in it and comes back at 5 MHz. The spectrum keeps both sides
// of the frame, all 4096 bins of the transform, in frequency order.
TEST_F(FftGoTest, RotatingFrameShiftsFrequenciesAndHalvesTheNormalisation) {
  pikgen("rrf.pik", "--bin-code 10000000 --t0 100 --bins 1200 --n0 5000 --hists 4 "
                    "--signal A=0.2,f=5,phi=0,lambda=0");
  data("n\nrrf.pik\nSPEC_TYP 4, -4.5\n\nHIST_# 1,3,4,2\n\n");
  fftctrl.nfbins = 3000;
  ASSERT_TRUE(go());
  EXPECT_EQ(fftctrl.nfbins, 2048) << "rounded down and kept";
  EXPECT_EQ(fftctrl.nbinsfft, 4096);
  EXPECT_EQ(xform.nspec, 4096);
  const float dfreq = 1.0f / (loaded.dt * 4096);
  EXPECT_FLOAT_EQ(xform.fbase, -2048 * dfreq);
  EXPECT_FLOAT_EQ(xform.fmin, -4.5f - 2047 * dfreq);
  EXPECT_FLOAT_EQ(xform.fmax, -4.5f + 2047 * dfreq);
  EXPECT_EQ(xform.frrf_shift, -4.5f);
  EXPECT_FLOAT_EQ(xform.gnorm, 4096.0f / (2048.0f * xform.npts));
  EXPECT_TRUE(shown("     ROTATING REFERENCE FRAME  Frequency =    -4.50000 MHz\n")) << out_;
  ASSERT_GT(peaklists.npk, 0);
  EXPECT_NEAR(peaklists.fpeak[0], 5.0f, dfreq);
}

// One line at 4.98046875 MHz (bin 205 of the 10 ns grid) with phase 60 degrees, read as each
// kind of data: the strongest peak is that line at its own frequency, and its phase, referred to
// t = 0, is the same -60 degrees whatever the time range (the positive exponent of the
// transform shows cos(wt + phi) as -phi). The rotating frame at 4.4921875 MHz (bin 185) leaves
// the line turning at +0.48828125 MHz.
struct LineCase {
  const char* what;
  std::string answers;  // DATA
  bool complex_parts;
  float tmin;
};

TEST_F(FftGoTest, ALineComesBackAtItsFrequencyWithItsPhaseFromEveryKindOfData) {
  pikgen("line.pik", "--bin-code 10000000 --t0 100 --bins 1200 --n0 200000 --hists 4 --no-noise "
                     "--signal A=0.2,f=4.98046875,phi=60,lambda=0");
  const std::string rrf = "n\nline.pik\nSPEC_TYP 4, 4.4921875\n\nHIST_# 1,3,4,2\n\n";
  const std::string asym = "n\nline.pik\nSPEC_TYP 2\nHIST_# 1,3\n\n";
  const std::string parts = "n\nline.pik\nSPEC_TYP 1\nHIST_# 1\n\nn\nline.pik\nHIST_# 2\n\n";
  const LineCase cases[] = {
      {"asymmetry", asym, false, 0.0f},
      {"asymmetry from 1 us", asym, false, 1.0f},
      {"complex parts: forward real, up imaginary", parts, true, 0.0f},
      {"rotating frame", rrf, false, 0.0f},
      {"rotating frame from 1 us", rrf, false, 1.0f},
  };
  const double dfreq = 1.0 / (0.01 * 4096);
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.what);
    session_.reset();
    spectrum::ispectctrl = spectrum::ISpectCtrl{};
    spectrum::rspectctrl = spectrum::RSpectCtrl{};
    fftctrl.twopi = 6.28318531f;
    fftctrl.if_cplx = c.complex_parts;
    data(c.answers);
    ASSERT_TRUE(fftctrl.got_data) << out_;
    fftctrl.tmin = c.tmin;
    ASSERT_TRUE(go()) << out_;
    ASSERT_GT(peaklists.npk, 0);
    EXPECT_NEAR(peaklists.fpeak[0], 204 * dfreq, 1e-4);
    EXPECT_NEAR(std::remainder(peaklists.ppeak[0] + kTwoPi / 6, kTwoPi), 0.0, 0.02)
        << peaklists.ppeak[0];
  }
}

// ---- Noise -----------------------------------------------------------------------------------

struct NoiseCase {
  const char* what;
  std::string run;      // pikgen options ("" for the DB table of Gaussian noise)
  std::string answers;  // DATA's answers
  std::function<void()> settings;
};

// Pure noise (no signal) of every kind: the average power of the normalised spectrum must be
// what the data's own errors predict, through conversion, window, damping and normalisation.
TEST_F(FftGoTest, TheoreticalPowerIsThePowerOfPureNoise) {
  // 2 ns bins over 8 µs: some 4000 bins, so that the average over the spectrum is known to a
  // few per cent (zero filling makes neighbouring frequency bins alike).
  const std::string two = "--bin-code 2000000 --t0 100 --bins 4200 --n0 20000 --bg 20 "
                          "--hists 2 --det-phase 0,180 --signal A=0 ";
  const std::string four = "--bin-code 2000000 --t0 100 --bins 4200 --n0 20000 --bg 20 "
                           "--hists 4 --signal A=0 ";
  const std::string asym = "n\nrun.pik\nSPEC_TYP 2\nHIST_# 1,2\nTIMES 0,8,0\n\n";
  const auto nothing = [&] {};
  const NoiseCase cases[] = {
      {"raw counts", two, "n\nrun.pik\nSPEC_TYP 0\nHIST_# 1\nTIMES 0,8,0\n\n", nothing},
      {"one detector", two, "n\nrun.pik\nSPEC_TYP 1\nHIST_# 1\nTIMES 0,8,0\n\n", nothing},
      {"asymmetry", two, asym, nothing},
      {"asymmetry, weak window", two, asym, [&] { fftctrl.iapod = kApodWeak; }},
      {"asymmetry, sine ramps", two, asym,
       [&] {
         fftctrl.iapod = kApodSine;
         fftctrl.tapod1 = 1.0f;
         fftctrl.tapod2 = 2.0f;
       }},
      {"asymmetry, gaussian ramps", two, asym,
       [&] {
         fftctrl.iapod = kApodGaussian;
         fftctrl.tapod1 = 1.0f;
         fftctrl.tapod2 = 1.0f;
         fftctrl.tapod = 1.0f;
       }},
      {"asymmetry, Laplace damping", two, asym,
       [&] {
         fftctrl.if_lapl = true;
         fftctrl.alpha = 0.2f;
       }},
      {"asymmetry, part of the range", two, asym,
       [&] {
         fftctrl.tmin = 1.0f;
         fftctrl.tmax = 7.0f;
       }},
      {"rotating frame", four, "n\nrun.pik\nSPEC_TYP 4, 4.5\n\nHIST_# 1,3,4,2\nTIMES 0,8,0\n\n",
       nothing},
      {"complex parts, quadrature corrected", two,
       "n\nrun.pik\nSPEC_TYP 1\nHIST_# 1\nTIMES 0,8,0\n\nn\nrun.pik\nHIST_# 2\n\n",
       [&] {
         fftctrl.if_cplx = true;
         fftctrl.if_quad = true;
       }},
      {"DB table", "", db_answers("noise.db"), nothing},
  };
  std::mt19937 rng(5);
  std::normal_distribution<double> gauss(0.0, 0.05);
  write("noise.db", db_table(4000, 0.0, 0.005, [&](double) { return gauss(rng); }, 0.05));
  for (const NoiseCase& c : cases) {
    SCOPED_TRACE(c.what);
    session_.reset();
    spectrum::ispectctrl = spectrum::ISpectCtrl{};
    spectrum::rspectctrl = spectrum::RSpectCtrl{};
    if (!c.run.empty()) pikgen("run.pik", c.run + "--seed " + std::to_string(&c - cases + 1));
    c.settings();
    data(c.answers);
    ASSERT_TRUE(fftctrl.got_data) << out_;
    ASSERT_TRUE(go()) << out_;
    ASSERT_GT(xform.theorpow, 0.0f);
    EXPECT_NEAR(average_power(session_) / xform.theorpow, 1.0, 0.1);
  }
}

TEST_F(FftGoTest, TheoreticalPowerIsZeroWithoutErrors) {
  write("plain.db", " DATA T Y\n0,,,1,,,\n0.1,,,2,,,\n0.2,,,1,,,\n0.3,,,0,,,\n\n");
  data(db_answers("plain.db"));
  ASSERT_TRUE(go());
  EXPECT_EQ(xform.theorpow, 0.0f);
}

// ---- Repeats and settings --------------------------------------------------------------------

TEST_F(FftGoTest, TwoTransformsInARowGiveTheSameSpectrum) {
  write("s.db", db_table(900, 0.05, 0.01, [](double t) { return std::sin(kTwoPi * 3 * t) * std::exp(-t); },
                         0.02));
  data(db_answers("s.db"));
  fftctrl.tmin = 0.503f;  // between two bins
  fftctrl.iapod = kApodExponential;
  fftctrl.tapod1 = 0.5f;
  fftctrl.tapod2 = 1.0f;
  fftctrl.tapod = 1.0f;
  fftctrl.if_flat = true;
  fftctrl.if_lapl = true;
  fftctrl.alpha = 0.1f;
  ASSERT_TRUE(go());
  EXPECT_NEAR(fftctrl.tmin, 0.5f, 1e-6) << "the start rounded to its bin stays in the settings";
  EXPECT_FLOAT_EQ(fftctrl.tmax, 0.05f + 899 * 0.01f) << "the end of the spectrum";
  EXPECT_FLOAT_EQ(xform.tspan, fftctrl.tmax - 0.503f) << "from the start asked";
  const std::vector<cfloat> first(fftdata.tran.begin(), fftdata.tran.begin() + 4096);
  const TransformResult figures = xform;
  ASSERT_TRUE(go());
  EXPECT_EQ(std::vector<cfloat>(fftdata.tran.begin(), fftdata.tran.begin() + 4096), first);
  EXPECT_EQ(xform.tspan, figures.tspan);
  EXPECT_EQ(xform.msqamp, figures.msqamp);
  EXPECT_EQ(xform.theorpow, figures.theorpow);
}

// ---- Laplace normalisation -------------------------------------------------------------------

// What the transform's record holds of the measured points (what MaxEnt fits) stays as it was
// transformed when the next DATA replaces the time spectrum.
TEST_F(FftGoTest, TheRecordKeepsItsPointsThroughTheNextData) {
  write("a.db", db_table(100, 0.0, 0.01, [](double t) { return 1.0 + t; }, 0.1));
  write("b.db", db_table(50, 0.0, 0.01, [](double) { return -7.0; }, 0.5));
  data(db_answers("a.db"));
  ASSERT_TRUE(go());
  const TransformResult copy = xform;
  data(db_answers("b.db"));
  ASSERT_EQ(fftdata.dat[0][0], -7.0f);
  for (const TransformResult* x : {static_cast<const TransformResult*>(&xform), &copy}) {
    ASSERT_EQ(x->points.size(), 100u);
    ASSERT_EQ(x->point_errors.size(), 100u);
    EXPECT_FLOAT_EQ(x->points[0][0], 1.0f);
    EXPECT_FLOAT_EQ(x->points[99][0], 1.99f);
    EXPECT_FLOAT_EQ(x->point_errors[99][0], 0.1f);
  }
}

TEST_F(FftGoTest, LaplaceAmplitudesDividedByTheLargestDatum) {
  write("l.db", db_table(500, 0.0, 0.01, [](double t) { return t < 0.5 ? 2.0 - t : -3.0; }, 0.01));
  data(db_answers("l.db"));
  fftctrl.if_lapl = true;
  fftctrl.alpha = 0.5f;
  ASSERT_TRUE(go());
  EXPECT_EQ(xform.wmax, 3.0f);
  EXPECT_TRUE(shown(" Normalizing Laplace amplitudes...\n"));
  EXPECT_NE(print_file().find(" Normalizing Laplace amplitudes...\n"), std::string::npos);
  std::complex<double> sum = 0;
  for (int j = 0; j < 500; ++j) sum += double(fftdata.dat[j][0]) * std::exp(0.5 * 0.01 * j);
  EXPECT_NEAR(fftdata.tran[0].real(), xform.gnorm * sum.real() / 3.0, 1e-3);
}

TEST_F(FftGoTest, LaplaceOnDataThatAreAllZeroSaysSoAndDividesNothing) {
  write("z.db", db_table(64, 0.0, 0.01, [](double) { return 0.0; }, 0.1));
  data(db_answers("z.db"));
  fftctrl.if_lapl = true;
  fftctrl.alpha = 1.0f;
  ASSERT_TRUE(go());
  EXPECT_EQ(xform.wmax, 0.0f);
  const std::string message =
      " *** Laplace amplitudes not normalized: the real data in the time range are all zero ***\n";
  EXPECT_TRUE(shown(message)) << out_;
  EXPECT_NE(print_file().find(message), std::string::npos);
  EXPECT_FALSE(shown("Normalizing Laplace"));
  for (int k = 0; k < xform.nfbins; ++k) ASSERT_EQ(fftdata.tran[k], cfloat(0.0f, 0.0f)) << k;
  EXPECT_GT(xform.theorpow, 0.0f) << "the errors are there all the same";
}

// ---- The time plot and refusals --------------------------------------------------------------

TEST_F(FftGoTest, TimePlotOverlayReturnsWithoutATransformKeepingThePoints) {
  write("p.db", db_table(100, 0.0, 0.01, [](double t) { return t; }, 0.01));
  data(db_answers("p.db"));
  plot::clear_points();
  EXPECT_FALSE(go("y\n5,0\ny\n"));
  EXPECT_TRUE(shown("    100 bins of \"Signal\" -- What range shall we PLOT? (0,0: none) 5,0\n")) << out_;
  EXPECT_EQ(plot::point_buffer.npt, 96) << "bins 5 ... 100";
  EXPECT_FLOAT_EQ(plot::point_buffer.dopltx[0], 0.04f);
  EXPECT_FLOAT_EQ(plot::point_buffer.doplty[0], 0.04f);
  // The next time plot adds to them; 0 0 goes on with the transform.
  EXPECT_TRUE(go("y\n0,0\n"));
  EXPECT_EQ(plot::point_buffer.npt, 96);
  plot::clear_points();
}

TEST_F(FftGoTest, ARangeThatEndsBeforeItStartsIsRefused) {
  write("r.db", db_table(100, 0.0, 0.01, [](double t) { return t; }, 0.01));
  data(db_answers("r.db"));
  fftctrl.tmin = 0.8f;
  fftctrl.tmax = 0.2f;
  EXPECT_FALSE(go(""));
  // Two lines inside the terminal's 80 columns (one of 100 before).
  EXPECT_TRUE(shown(" *** FFT time range: the end  0.2000     is not after the start  0.8000    \n"
                    "     give TIME_RNG again ***\n")) << out_;
  EXPECT_EQ(print_file(), "") << "nothing reported";
  EXPECT_EQ(fftctrl.tmin, 0.8f);
}

// A range wholly before or wholly after the data (1 to 1.99 us) holds none of it: nothing is
// transformed but zeros, and the terminal says so. (After the data the rounding to bins had
// put the start on the last two bins, which were transformed as if they were in the range.)
TEST_F(FftGoTest, ARangeWhollyOutsideTheDataLeavesNothingToTransform) {
  write("b.db", db_table(100, 1.0, 0.01, [](double) { return 1.0; }, 0.01));
  data(db_answers("b.db"));
  const std::pair<float, float> ranges[] = {{0.1f, 0.5f}, {100.0f, 200.0f}, {2.1f, 3.0f}};
  for (const auto& [tmin, tmax] : ranges) {
    SCOPED_TRACE(tmin);
    out_.clear();
    fftctrl.tmin = tmin;
    fftctrl.tmax = tmax;
    ASSERT_TRUE(go());
    EXPECT_EQ(xform.npts, 2);
    EXPECT_EQ(xform.nkept, 0);
    EXPECT_TRUE(shown(" *** No data bin lies inside the time range: the spectrum is all zero ***"))
        << out_;
  }
  // A range that starts on the last bin keeps it (and the bin before: a transform takes at
  // least two points).
  out_.clear();
  fftctrl.tmin = 1.99f;
  fftctrl.tmax = 3.0f;
  ASSERT_TRUE(go());
  EXPECT_EQ(xform.nkept, 2);
  EXPECT_FALSE(shown("No data bin")) << out_;
}

}  // namespace
}  // namespace zeltra::driver::testing
