// DATA: runs of each spectrum type and DB tables into the time spectrum, and the two parts of
// complex data on one time axis.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "driver/loaded_fixture.h"
#include "spectrum/makespect.h"

namespace zeltra::driver::testing {
namespace {

constexpr double kTau = 2.19714;  // the lifetime the spectrum builder takes by default

// A DB table with one row per point: x (no error) and y with its error.
std::string db_table(const std::vector<double>& x, const std::vector<double>& y, double err) {
  std::ostringstream s;
  s.precision(9);
  s << " TITLE\n table of the test\n DATA T Y\n";
  for (std::size_t i = 0; i < x.size(); ++i) s << x[i] << ",,," << y[i] << "," << err << ",\n";
  s << "\n";
  return s.str();
}

std::vector<double> grid(double t1, double dt, int n) {
  std::vector<double> x;
  for (int i = 0; i < n; ++i) x.push_back(t1 + dt * i);
  return x;
}

// The answers of DATA for a DB table read with x = column 1 and y = column 2.
std::string db_answers(const std::string& file) { return "y\n@" + file + "\n1\n2\n"; }

class LoadDataTest : public LoadedFixture {};

// ---- DB tables -------------------------------------------------------------------------------

struct DbCase {
  const char* what;
  std::vector<double> x;
  bool loads;
  std::string message;  // a line the terminal must show
};

TEST_F(LoadDataTest, DbTablesMustHoldAnEquallySpacedTimeAxis) {
  std::vector<double> off_grid = grid(0.0, 0.1, 6);
  off_grid[3] = 0.35;  // the last point still lies where the first two predict
  std::vector<double> reversed = grid(1.0, -0.1, 6);
  std::vector<double> late = grid(100.0, 0.01, 2000);  // far from 0: the steps round in float
  const std::string monotonic = " ERROR:  Time (X) values do not increase monotonically.";
  const DbCase cases[] = {
      {"good", grid(0.5, 0.1, 8), true, " Got data.  Do FFT..."},
      {"far from zero", late, true, " Got data.  Do FFT..."},
      {"a point off the grid", off_grid, false,
       " ERROR:  Time (X) values are not equally spaced, as the transform needs:\n"
       "         point     4 at X =     0.350000 is off the grid of the first and last.\n"},
      {"a gap: a row left out", {0.0, 0.1, 0.2, 0.4, 0.5}, false,
       "         point     2 at X ="},
      {"decreasing", reversed, false, monotonic},
      {"not monotonic", {0.0, 0.1, 0.3, 0.2, 0.4}, false, monotonic},
      {"one point", {0.5}, false,
       " ERROR:  A time spectrum needs at least 2 points; the table gave     1."},
  };
  for (const DbCase& c : cases) {
    SCOPED_TRACE(c.what);
    session_.reset();
    out_.clear();
    std::vector<double> y;
    for (std::size_t i = 0; i < c.x.size(); ++i) y.push_back(0.5 + static_cast<double>(i));
    // A file of its own for each case: the reader leaves the last one open as an indirect file.
    const std::string file = "t" + std::to_string(&c - cases) + ".db";
    write(file, db_table(c.x, y, 0.25));
    data(db_answers(file));
    EXPECT_TRUE(shown(c.message)) << out_;
    EXPECT_EQ(fftctrl.got_data, c.loads);
    if (!c.loads) {
      EXPECT_EQ(loaded.nbins, 0);
      continue;
    }
    const auto n = static_cast<std::int32_t>(c.x.size());
    EXPECT_EQ(loaded.spectype, kDbData);
    EXPECT_EQ(loaded.nbins, n);
    EXPECT_FLOAT_EQ(loaded.t1, static_cast<float>(c.x.front()));
    EXPECT_NEAR(loaded.dt, (c.x.back() - c.x.front()) / (n - 1), 1e-6 * std::fabs(c.x.back()));
    EXPECT_FLOAT_EQ(loaded.tend, static_cast<float>(c.x.back()));
    EXPECT_EQ(loaded.norm, 0.0f);
    EXPECT_EQ(loaded.origin.run, 0);
    EXPECT_EQ(loaded.origin.title.trimmed(), "table of the test");
    EXPECT_EQ(spectrum::cspectctrl.title.trimmed(), "table of the test");
    for (std::int32_t i = 0; i < n; ++i) {
      EXPECT_FLOAT_EQ(fftdata.dat[i][0], static_cast<float>(y[i]));
      EXPECT_EQ(fftdata.dat[i][1], 0.0f);
      EXPECT_FLOAT_EQ(fftdata.daterr[i][0], 0.25f);
    }
    EXPECT_EQ(fftdata.dat[n][0], 0.0f) << "nothing left beyond the spectrum";
  }
}

TEST_F(LoadDataTest, AShorterSpectrumLeavesNothingOfTheLongerOneBefore) {
  write("long.db", db_table(grid(0.0, 0.1, 50), std::vector<double>(50, 7.0), 0.5));
  write("short.db", db_table(grid(0.0, 0.1, 10), std::vector<double>(10, 3.0), 0.5));
  data(db_answers("long.db"));
  data(db_answers("short.db"));
  EXPECT_EQ(loaded.nbins, 10);
  for (int i = 10; i < 50; ++i) {
    EXPECT_EQ(fftdata.dat[i][0], 0.0f) << i;
    EXPECT_EQ(fftdata.daterr[i][0], 0.0f) << i;
  }
}

// ---- Complex data ----------------------------------------------------------------------------

struct ComplexCase {
  const char* what;
  double imag_t1;     // the real part starts at 1.0, both 0.1 apart
  int real_n, imag_n;
  int shift;          // bins the later part moves up
  bool imaginary_moves;
  double t1;          // the time axis
};

TEST_F(LoadDataTest, ComplexPartsAreAlignedOnTheAxisOfTheEarlierOne) {
  const ComplexCase cases[] = {
      {"imaginary two bins earlier", 0.8, 12, 12, 2, false, 0.8},
      {"imaginary 1.6 bins earlier rounds to 2", 0.84, 12, 10, 2, false, 0.84},
      {"same start", 1.0, 12, 9, 0, false, 1.0},
      {"imaginary three bins later", 1.3, 10, 12, 3, true, 1.0},
      {"imaginary 1.4 bins later rounds to 1", 1.14, 10, 10, 1, true, 1.0},
  };
  for (const ComplexCase& c : cases) {
    SCOPED_TRACE(c.what);
    session_.reset();
    out_.clear();
    fftctrl.if_cplx = true;
    std::vector<double> re, im;
    for (int i = 0; i < c.real_n; ++i) re.push_back(1.0 + i);
    for (int i = 0; i < c.imag_n; ++i) im.push_back(-1.0 - i);
    const std::string re_file = "re" + std::to_string(&c - cases) + ".db";
    const std::string im_file = "im" + std::to_string(&c - cases) + ".db";
    write(re_file, db_table(grid(1.0, 0.1, c.real_n), re, 0.1));
    write(im_file, db_table(grid(c.imag_t1, 0.1, c.imag_n), im, 0.2));
    data(db_answers(re_file) + db_answers(im_file));
    ASSERT_TRUE(fftctrl.got_data) << out_;
    EXPECT_TRUE(shown("\n Got Real part; now read in Imaginary part...\n\n")) << out_;
    EXPECT_FALSE(loaded.imag_next);
    EXPECT_NEAR(loaded.t1, c.t1, 1e-6);
    const int real_from = c.imaginary_moves ? 0 : c.shift;
    const int imag_from = c.imaginary_moves ? c.shift : 0;
    const int n = std::max(c.real_n + real_from, c.imag_n + imag_from);
    ASSERT_EQ(loaded.nbins, n);
    for (int k = 0; k < n; ++k) {
      const int r = k - real_from, m = k - imag_from;
      const bool has_re = r >= 0 && r < c.real_n, has_im = m >= 0 && m < c.imag_n;
      EXPECT_EQ(fftdata.dat[k][0], has_re ? static_cast<float>(re[r]) : 0.0f) << k;
      EXPECT_EQ(fftdata.dat[k][1], has_im ? static_cast<float>(im[m]) : 0.0f) << k;
      EXPECT_EQ(fftdata.daterr[k][0], has_re ? 0.1f : 0.0f) << k;
      EXPECT_EQ(fftdata.daterr[k][1], has_im ? 0.2f : 0.0f) << k;
    }
  }
}

TEST_F(LoadDataTest, ComplexPartsWithDifferentBinsAreRefused) {
  fftctrl.if_cplx = true;
  write("re.db", db_table(grid(0.0, 0.1, 10), std::vector<double>(10, 1.0), 0.1));
  write("im.db", db_table(grid(0.0, 0.2, 10), std::vector<double>(10, 2.0), 0.1));
  data(db_answers("re.db") + db_answers("im.db"));
  EXPECT_TRUE(shown(" ERROR:  The Imaginary part has bins of  200.0000 ns, the Real part  100.0000"
                    " ns.")) << out_;
  EXPECT_FALSE(fftctrl.got_data);
  EXPECT_TRUE(loaded.imag_next) << "the next DATA reads the imaginary part again";
  EXPECT_EQ(fftdata.dat[0][1], 0.0f) << "nothing of the refused part is kept";
}

// ---- Runs ------------------------------------------------------------------------------------

// 10 ns bins, t0 at bin 100, good data from t = 0.05 µs; one detector pair in counter-phase.
constexpr const char* kRun =
    "--bin-code 10000000 --t0 100 --seed 11 --run 77 --hists 2 --det-phase 0,180 ";

double mean_of_real(const FftData& fftdata, int from, int to) {
  double s = 0.0;
  for (int i = from; i < to; ++i) s += fftdata.dat[i][0];
  return s / (to - from);
}

TEST_F(LoadDataTest, RawCountsAreNormalisedByTheDecayFittedToThem) {
  // 30 µs of data: the background is fixed by the late bins, N0 by the early ones.
  pikgen("raw.pik", std::string(kRun) + "--bins 3100 --n0 20000 --bg 100 --signal A=0");
  data("n\nraw.pik\nHIST_# 1\n\n");
  ASSERT_TRUE(fftctrl.got_data) << out_;
  EXPECT_EQ(loaded.spectype, spectrum::kRawCounts);
  EXPECT_EQ(loaded.origin.run, 77);
  EXPECT_EQ(loaded.origin.jhist, (std::array<std::int32_t, 4>{1, 0, 0, 0}));
  EXPECT_NEAR(loaded.norm, 20000.0f, 200.0f);
  EXPECT_NEAR(loaded.bkgnd, 100.0f, 1.0f);
  // The fit is the driver's own: the builder's parameters keep what the build gave (nothing).
  EXPECT_EQ(spectrum::rspectctrl.norm(), 0.0f);
  EXPECT_EQ(spectrum::rspectctrl.bkgnd(), 0.0f);
  // (N - B) / (N0 exp(-t/tau)) - 1 has no decay left: a mean near 0 early and late.
  EXPECT_NEAR(mean_of_real(fftdata, 0, 200), 0.0, 0.005);
  EXPECT_NEAR(mean_of_real(fftdata, 200, 800), 0.0, 0.02);
  // Its error is the count's, divided by the same factor.
  const float t = loaded.t1 + 10 * loaded.dt;
  const double scale = loaded.norm * std::exp(-t / kTau);
  EXPECT_NEAR(fftdata.daterr[10][0], spectrum::data2.err_in[10] / scale, 1e-6);
}

TEST_F(LoadDataTest, LifetimeCorrectedRunsReportTheBuildersNormalisation) {
  pikgen("run.pik", std::string(kRun) + "--bins 1200 --n0 2000 --bg 5");
  data("n\nrun.pik\nSPEC_TYP 1\nHIST_# 1\n\n");
  ASSERT_TRUE(fftctrl.got_data) << out_;
  EXPECT_EQ(loaded.spectype, spectrum::kLifetimeCorrected);
  // N0 per packed bin (one 10 ns raw bin each) and the background per bin, as the builder
  // estimated them.
  EXPECT_NEAR(loaded.norm, 2000.0f, 40.0f);
  EXPECT_EQ(loaded.norm, spectrum::rspectctrl.norm());
  EXPECT_EQ(loaded.bkgnd, spectrum::rspectctrl.bkgnd());
  EXPECT_GT(loaded.bkgnd, 0.0f);
  for (int i = 0; i < spectrum::ispectctrl.npack; i += 97) {
    EXPECT_EQ(fftdata.dat[i][0], spectrum::data1.bin_in[i]);
    EXPECT_EQ(fftdata.daterr[i][0], spectrum::data2.err_in[i]);
  }
}

// Detectors of unequal efficiency: the forward one counts twice as much. The asymmetry is
// balanced by the ratio of their counts, so it swings about 0 with the amplitude it was made
// with; unbalanced it would sit at 1/3.
TEST_F(LoadDataTest, TwoDetectorAsymmetriesAreBalancedByTheirCounts) {
  std::ofstream bins("bins.txt");
  for (int i = 1; i <= 1200; ++i) {
    const double t = (i - 100) * 0.01;
    const double decay = t < 0 ? 0.0 : 5000.0 * std::exp(-t / 2.19703);
    const double c = 0.2 * std::cos(2 * std::numbers::pi * 5.0 * t);
    bins << std::lround(2 * decay * (1 + c) + 10) << " " << std::lround(decay * (1 - c) + 5) << "\n";
  }
  bins.close();
  pikgen("eff.pik", "--bin-code 10000000 --t0 100 --bins-file bins.txt");
  for (const char* type : {"2", "3"}) {
    SCOPED_TRACE(type);
    out_.clear();
    data(std::string("n\neff.pik\nSPEC_TYP ") + type + "\nHIST_# 1,2\nTIMES 0.05,6,0\n\n");
    ASSERT_TRUE(fftctrl.got_data) << out_;
    // Whole periods (20 bins of 10 ns at 5 MHz).
    const int n = loaded.nbins - loaded.nbins % 20;
    if (std::string(type) == "2") {
      EXPECT_NEAR(mean_of_real(fftdata, 0, n), 0.0, 0.01);
      double peak = 0.0;
      for (int i = 0; i < n; ++i) peak = std::max(peak, std::fabs(double(fftdata.dat[i][0])));
      EXPECT_NEAR(peak, 0.2, 0.02);
    } else {
      // F / (a B) - 1 = (1 + c) / (1 - c) - 1 for the counter-phased pair: 2 <c^2> on average.
      EXPECT_NEAR(mean_of_real(fftdata, 0, n), 0.04, 0.02);
    }
  }
}

TEST_F(LoadDataTest, RotatingFrameSpectraFillBothColumns) {
  pikgen("rrf.pik", "--bin-code 10000000 --t0 100 --bins 1200 --n0 5000 --hists 4 "
                    "--signal A=0.2,f=5,phi=0,lambda=0");
  data("n\nrrf.pik\nSPEC_TYP 4, 4.5\n\nHIST_# 1,3,4,2\n\n");
  ASSERT_TRUE(fftctrl.got_data) << out_;
  EXPECT_EQ(loaded.spectype, spectrum::kRotatingFrame);
  EXPECT_EQ(loaded.frrf, 4.5f);
  const int n = spectrum::ispectctrl.npack;
  ASSERT_EQ(loaded.nbins, n);
  for (int i = 0; i < n; i += 53) {
    EXPECT_EQ(fftdata.dat[i][0], spectrum::data1.bin_in[i]);
    EXPECT_EQ(fftdata.dat[i][1], spectrum::data1.bin_in[i + n]);
    EXPECT_EQ(fftdata.daterr[i][1], spectrum::data2.err_in[i + n]);
  }
}

}  // namespace
}  // namespace zeltra::driver::testing
