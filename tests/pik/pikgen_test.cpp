// pikgen as a program: a run it writes comes back through the fpik_ wrappers with the
// parameters given, its counts follow the decay and precession asked for, exact bins from a
// text file survive every storage width, and bad options are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "pik/fpik_friendly.h"
#include "pik/pik_bytes.h"
#include "pik/pik_friendly.h"
#include "pik/programs.h"

namespace zeltra::pik {
namespace {

using testing::capture;
using testing::run;
using testing::temp_path;

// Turns a blank-padded text of n characters, which need not end in a NUL, into a string without
// its trailing blanks. For an all-blank area find_last_not_of gives npos, npos + 1 wraps to 0, and
// the result is empty.
std::string trimmed(const char* area, int n) {
  std::string s(area, static_cast<std::size_t>(n));
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// Opens through the wrappers, the way the run loader does.
int open_run(const std::string& path) {
  char name[80];
  // Pads the path with blanks to 79 characters, and the next statement puts a blank over the
  // terminating NUL, so the wrapper gets 80 characters and their length. A path longer than 79
  // characters would be cut here.
  std::snprintf(name, sizeof name, "%-79s", path.c_str());
  name[79] = ' ';
  const int len = 80;
  int fmt = 0;
  const int h = fpik_openread(name, &len, &fmt);
  EXPECT_EQ(fmt, PIK_HIST_RUN_FORMAT);
  return h;
}

// Asks for the number of bins first, so that the buffer is large enough before the data are
// written into it. The 32-bit elements suit the callers because none of them passes
// --bytes-per-bin; the width test below reads 2-byte bins into 16-bit elements instead.
std::vector<std::int32_t> bins_of(int h, int k) {
  int n = 0;
  EXPECT_EQ(fpik_gethistnumbins(&h, &k, &n), 1);
  std::vector<std::int32_t> bins(static_cast<std::size_t>(n));
  EXPECT_EQ(fpik_gethistdata(&h, &k, bins.data()), 1);
  return bins;
}

TEST(Pikgen, ParametersComeBackThroughTheWrappers) {
  const std::string out = temp_path("gen");
  ASSERT_EQ(run(std::string(PIKGEN_PATH) + " --out " + out +
                " --run 4711 --expt 99 --title 'Test run' --sample YBCO --temperature 4.2"
                " --time-begin 1600000000 --elapsed 120 --hists 2 --bins 3000 --bin-code 1000000"
                " --t0 150 --good 160,2900 --bkgd 20,140 --hist-title F --hist-title B"
                " --scaler Clock=120000/1000 --scaler Muons=5000 --signal A=0.2,B=50"),
            0);
  const int h = open_run(out);
  ASSERT_GE(h, 0);
  int kind = 0, v = 0;
  EXPECT_EQ(fpik_getrundesc(&h, &kind), 1);
  EXPECT_EQ(kind, PIK_SEC_GEN_RUN_DESC);
  EXPECT_EQ(fpik_getrunnumber(&h, &v), 1);
  EXPECT_EQ(v, 4711);
  EXPECT_EQ(fpik_getexptnumber(&h, &v), 1);
  EXPECT_EQ(v, 99);
  EXPECT_EQ(fpik_gettimebegin(&h, &v), 1);
  EXPECT_EQ(v, 1600000000);
  EXPECT_EQ(fpik_gettimeend(&h, &v), 1);
  // The end is the begin time plus the elapsed seconds, 1600000000 + 120; no option gives it
  // directly.
  EXPECT_EQ(v, 1600000120);
  EXPECT_EQ(fpik_getelapsedsec(&h, &v), 1);
  EXPECT_EQ(v, 120);
  char text[255];
  const int l255 = 255, l10 = 10;
  EXPECT_EQ(fpik_gettitle(&h, text, &l255), 1);
  EXPECT_EQ(trimmed(text, 255), "Test run");
  EXPECT_EQ(fpik_getsample(&h, text, &l255), 1);
  EXPECT_EQ(trimmed(text, 255), "YBCO");
  EXPECT_EQ(fpik_gettemperature(&h, text, &l255), 1);
  EXPECT_EQ(trimmed(text, 255), "4.2");
  EXPECT_EQ(fpik_getfield(&h, text, &l255), 1);
  // The field text is expected to be the B=50 of the --signal option, the only field on the
  // command line.
  EXPECT_EQ(trimmed(text, 255), "50");

  int type = 0, n = 0;
  EXPECT_EQ(fpik_gethists(&h, &type, &n), 1);
  EXPECT_EQ(type, PIK_HIST_GROUP);
  EXPECT_EQ(n, 2);
  // These getters share one signature, so one table checks them for both histograms. The t0 in ps
  // follows from the others: 150 bins of 1000000 fs are 150000000 fs, or 150000 ps.
  const struct {
    int (*get)(const int*, const int*, int*);
    int want;
  } fields[] = {{fpik_gethistnumbins, 3000}, {fpik_gethistfsperbin, 1000000}, {fpik_gethistt0_bin, 150},
                {fpik_gethistt0_ps, 150000}, {fpik_gethistgoodbin1, 160}, {fpik_gethistgoodbin2, 2900},
                {fpik_gethistbkgd1, 20},     {fpik_gethistbkgd2, 140}};
  for (int k = 1; k <= 2; ++k) {
    for (const auto& f : fields) {
      EXPECT_EQ(f.get(&h, &k, &v), 1);
      EXPECT_EQ(v, f.want);
    }
    const auto bins = bins_of(h, k);
    long long sum = 0;
    for (auto b : bins) sum += b;
    // The event count in the header must equal the sum of the bins actually stored, whatever the
    // random counts came to.
    EXPECT_EQ(fpik_gethistnumevents(&h, &k, &v), 1);
    EXPECT_EQ(v, sum);
  }
  int k = 2;
  EXPECT_EQ(fpik_gethisttitle(&h, &k, text, &l10), 1);
  // Compared untrimmed, so that the blank padding up to the 10 characters asked for is checked as
  // well.
  EXPECT_EQ(std::string(text, 10), "B         ");
  EXPECT_EQ(fpik_getscalers(&h, &type, &n), 1);
  EXPECT_EQ(type, PIK_SCALER_GROUP);
  EXPECT_EQ(n, 2);
  int counts[2] = {};
  k = 1;
  EXPECT_EQ(fpik_getscalercounts(&h, &k, counts), 1);
  // Clock=120000/1000 gives two numbers: the one before the slash comes back first, the one after
  // it second.
  EXPECT_EQ(counts[0], 120000);
  EXPECT_EQ(counts[1], 1000);
  k = 2;
  EXPECT_EQ(fpik_getscalerlabel(&h, &k, text, &l10), 1);
  EXPECT_EQ(std::string(text, 10), "Muons     ");
  EXPECT_EQ(fpik_closeread(&h), 1);
}

TEST(Pikgen, CountsFollowTheLifetimeAndThePrecessionAskedFor) {
  // Two detectors 180 degrees apart, 1 ns bins, 20 us: the asymmetry (F - B)/(F + B) after
  // background subtraction is A cos(2 pi nu t) e^{-lambda t}. Fit amplitude and frequency by
  // a Fourier projection on a grid of frequencies.
  const std::string out = temp_path("phys");
  const double field = 150, asym = 0.22, lambda = 0.2, nu = field * 0.01355388;
  ASSERT_EQ(run(std::string(PIKGEN_PATH) + " --out " + out +
                " --hists 2 --bins 20000 --bin-code 1000000 --t0 100 --n0 2000 --bg 3 --seed 7"
                " --signal A=0.22,B=150,lambda=0.2"),
            0);
  const int h = open_run(out);
  ASSERT_GE(h, 0);
  const auto f = bins_of(h, 1), b = bins_of(h, 2);
  ASSERT_EQ(f.size(), 20000U);
  // Before t0 only the background.
  double pre = 0;
  // Indices 0 to 89 are bins 1 to 90, which stay clear of t0 at bin 100. Two detectors with 90
  // bins each make the 180 values whose mean should be the --bg of 3.
  for (int i = 0; i < 90; ++i) pre += f[static_cast<std::size_t>(i)] + b[static_cast<std::size_t>(i)];
  EXPECT_NEAR(pre / 180, 3.0, 0.5);
  // Lifetime: the sum F + B - 2B over [t1, t2] falls by e^{-(t2 - t1)/tau}.
  auto window = [&](int from) {
    double s = 0;
    for (int i = from; i < from + 500; ++i)
      s += f[static_cast<std::size_t>(i)] + b[static_cast<std::size_t>(i)] - 6;
    return s;
  };
  const double ratio = window(1100) / window(5500);  // 4.4 us apart
  EXPECT_NEAR(std::log(ratio), 4.4 / 2.19703, 0.05);
  // Estimates the amplitude at one frequency. At the true frequency a is A cos(2 pi nu t) env, so
  // each term a env e^{-i 2 pi nu t} averages to A env^2 / 2, and dividing by the sum of env^2 / 2
  // leaves A, here 0.22. The factor env gives the damped late bins less weight.
  auto projection = [&](double freq) {
    std::complex<double> s = 0;
    double w = 0;
    for (int i = 100; i < 12000; ++i) {
      const double t = (i + 1 - 100) * 1e-3;  // bin i+1 centre, us
      const double fi = f[static_cast<std::size_t>(i)] - 3, bi = b[static_cast<std::size_t>(i)] - 3;
      // Late in the run noise can bring the background-subtracted sum to zero or below, where the
      // quotient is undefined or has the wrong sign. Such a bin is left out of both s and w, so
      // the normalization still holds.
      if (fi + bi <= 0) continue;
      const double a = (fi - bi) / (fi + bi);
      const double env = std::exp(-lambda * t);
      s += a * std::polar(1.0, -2 * M_PI * freq * t) * env;
      w += env * env / 2;
    }
    return std::abs(s) / w;
  };
  double best = 0, best_f = 0;
  auto scan = [&](double from, double to, double step) {
    for (double fr = from; fr < to; fr += step) {
      const double p = projection(fr);
      if (p > best) {
        best = p;
        best_f = fr;
      }
    }
  };
  scan(0.5, 4.0, 0.02);                         // coarse, then around the best
  // The bounds are passed by value, so updating best_f during the scan does not move them. The
  // coarse best is kept unless a finer step beats it. The expected frequency is 150 * 0.01355388,
  // about 2.033 MHz.
  scan(best_f - 0.02, best_f + 0.02, 0.0005);
  EXPECT_NEAR(best_f, nu, 0.004);
  EXPECT_NEAR(best, asym, 0.02);
  PIK_closeRead(h);
}

TEST(Pikgen, WithoutNoiseTheBinsAreTheIntegratedRate) {
  const std::string out = temp_path("exact");
  ASSERT_EQ(run(std::string(PIKGEN_PATH) + " --out " + out +
                " --hists 1 --bins 400 --bin-code 10000000 --t0 11 --n0 1000 --bg 0 --no-noise"
                " --signal A=0,f=1"),
            0);
  const int h = open_run(out);
  ASSERT_GE(h, 0);
  const auto bins = bins_of(h, 1);
  const double tau = 2.19703, w = 0.01;
  for (int i = 1; i <= 400; ++i) {
    // The bin runs from a to e around its centre c, in us, with the part before t0 cut off. Bins 1
    // to 10 end before t0 and must be 0. Bin 11 is centred on t0, so only its half from 0 to 0.005
    // counts, which gives about 499.4 and rounds to 499. Dividing by w makes 1000 the count of a
    // full bin at the initial rate.
    const double c = (i - 11) * w, a = std::max(0.0, c - w / 2), e = c + w / 2;
    const double want = e <= 0 ? 0 : 1000 * tau * (std::exp(-a / tau) - std::exp(-e / tau)) / w;
    EXPECT_EQ(bins[static_cast<std::size_t>(i - 1)], std::lround(want)) << i;
  }
  PIK_closeRead(h);
}

TEST(Pikgen, AGaussianFieldWidthDampsThePrecessionAsAGaussian) {
  // sigmaB = 30 G about 200 G: the asymmetry of two opposite detectors without noise is
  // A cos(2 pi nu t) exp(-(2 pi gamma_mu sigmaB t)^2 / 2), bin-averaged over 1 ns.
  const std::string out = temp_path("gauss");
  ASSERT_EQ(run(std::string(PIKGEN_PATH) + " --out " + out +
                " --hists 2 --bins 3000 --bin-code 1000000 --t0 100 --n0 1000000 --bg 0"
                " --no-noise --signal A=0.25,B=200,lambda=0,sigmaB=30"),
            0);
  const int h = open_run(out);
  ASSERT_GE(h, 0);
  const auto f = bins_of(h, 1), b = bins_of(h, 2);
  const double nu = 200 * 0.01355388, sigma = 2 * M_PI * 0.01355388 * 30;
  double worst = 0;
  // Steps of 7 ns are fine against the precession period of about 369 ns at 2.71 MHz, so peaks,
  // zeros and troughs are all compared.
  for (int i = 110; i < 2500; i += 7) {  // bins counted from 1: bin i + 1, centre (i + 1 - 100) ns
    const double t = (i + 1 - 100) * 1e-3;
    const double fi = f[static_cast<std::size_t>(i)], bi = b[static_cast<std::size_t>(i)];
    const double want = 0.25 * std::cos(2 * M_PI * nu * t) * std::exp(-0.5 * sigma * sigma * t * t);
    worst = std::max(worst, std::abs((fi - bi) / (fi + bi) - want));
  }
  EXPECT_LT(worst, 2e-3);  // rounding to whole counts and the 1 ns bin average
  PIK_closeRead(h);
}

TEST(Pikgen, ExactBinsFromAFileSurviveEveryWidth) {
  const std::string table = temp_path("bins") + ".txt";
  {
    // Each line of the table is one bin and each column one histogram. The inner scope closes the
    // stream, so the file is complete on disk before pikgen reads it.
    std::ofstream t(table);
    t << "# two histograms\n5 0\n0 255\n0 3\n300 0\n65535 1\n0 0\n";
  }
  const std::vector<std::int32_t> h1 = {5, 0, 0, 300, 65535, 0}, h2 = {0, 255, 3, 0, 1, 0};
  for (int width : {0, 2, 4}) {
    SCOPED_TRACE(width);
    const std::string out = temp_path("file") + std::to_string(width);
    ASSERT_EQ(run(std::string(PIKGEN_PATH) + " --out " + out + " --bins-file " + table +
                  " --bytes-per-bin " + std::to_string(width)),
              0);
    const int h = PIK_openRead(out.c_str(), nullptr);
    ASSERT_GE(h, 0);
    int n = 0;
    EXPECT_EQ(PIK_getHistNumBins(h, 1, &n), 1);
    EXPECT_EQ(n, 6);
    for (int k = 1; k <= 2; ++k) {
      // Starts from -1, a value no bin has, so that bins left unwritten cannot pass for zeros.
      std::vector<std::int32_t> got(6, -1);
      if (width == 2) {
        // With 2 bytes per bin the data come back as 16-bit values. They are read as unsigned
        // because 65535, the largest value that fits, would turn negative in a signed type.
        std::uint16_t narrow[6];
        EXPECT_EQ(PIK_getHistData(h, k, narrow), 1);
        for (int i = 0; i < 6; ++i) got[static_cast<std::size_t>(i)] = narrow[i];
      } else {
        EXPECT_EQ(PIK_getHistData(h, k, got.data()), 1);
      }
      EXPECT_EQ(got, k == 1 ? h1 : h2);
    }
    PIK_closeRead(h);
  }
  // Values that do not fit one byte per bin are refused, not cut.
  EXPECT_NE(run(std::string(PIKGEN_PATH) + " --out " + temp_path("bad") + " --bins-file " + table +
                " --bytes-per-bin 1"),
            0);
}

TEST(Pikgen, RefusesBadOptionsAndExplainsThem) {
  EXPECT_NE(run(PIKGEN_PATH), 0);
  // Values beyond the 32-bit fields of the file are refused, not wrapped.
  const std::string out = " --out " + temp_path("refused");
  // Each option is added to a valid --out, so a missing output name cannot be the reason for the
  // refusal. 4294967297 is 2^32 + 1 and would wrap to a plausible 1 bin; 3000000000 fits 32 bits
  // unsigned but not signed.
  for (const char* bad : {" --bins 0", " --signal Q=1", " --det-phase 0,90", " --bins 4294967297",
                          " --run 3000000000", " --scaler Clock=-1", " --good 1,99999999999",
                          " --signal sigmaB=-2"}) {
    EXPECT_NE(run(std::string(PIKGEN_PATH) + out + bad), 0) << bad;
  }
  const std::string help = capture(std::string(PIKGEN_PATH) + " --help");
  for (const char* word : {"--signal", "--det-phase", "--bins-file", "--bytes-per-bin", "Poisson",
                           "integral", "0.01355388", "--seed", "--scaler", "sigmaB"})
    EXPECT_NE(help.find(word), std::string::npos) << word;
}

}  // namespace
}  // namespace zeltra::pik
