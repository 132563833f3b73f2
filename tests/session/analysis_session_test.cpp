// Whole analysis sessions through the built program, as a physicist runs them: a run (made by
// pikgen) or a DB table loaded and transformed, then the SEE menu's statistics report, peak
// table, ALL, DB_PEAKS, ZERO, BEST and PHASCOR, the ways back to the FFT menu and the ways a
// session ends (batch mode); the physics of synthetic runs read back from the peak table and
// BEST; and one complete session typed at a terminal on the bundled sample run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <numbers>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "session/session_support.h"
#include "support/pty_session.h"

namespace zeltra::testing {
namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr double kGammaMu = 0.01355388;  // MHz per gauss, the value pikgen makes runs with

// ---- Reading the program's reports -----------------------------------------------------------

// One row of a peak table.
struct PeakRow {
  double freq = 0, ampl = 0, phase = 0, cl = 0, fwhm = 0;
};

const std::string kSignificant = " SIGNIFICANT (over 30% Conf Level) PEAKS;\n";
const std::string kTableHeader =
    "   # Frequency (MHz)   Amplitude    Phase   Conf. Level   Apparent FWHM\n\n";

// The rows of every peak table in `text`, table by table.
std::vector<std::vector<PeakRow>> peak_tables(const std::string& text) {
  std::vector<std::vector<PeakRow>> tables;
  for (std::size_t at = text.find(kTableHeader); at != std::string::npos;
       at = text.find(kTableHeader, at + 1)) {
    std::istringstream rows(text.substr(at + kTableHeader.size()));
    std::vector<PeakRow>& table = tables.emplace_back();
    std::string line;
    PeakRow r;
    int number = 0;
    while (std::getline(rows, line) && std::istringstream(line) >> number >> r.freq >> r.ampl >>
                                           r.phase >> r.cl >> r.fwhm) {
      EXPECT_EQ(number, static_cast<int>(table.size()) + 1) << "rows are numbered";
      table.push_back(r);
    }
  }
  return tables;
}

// The count of significant peaks in the first table heading of `text` (-1 without one).
long significant_count(const std::string& text) {
  const std::size_t at = text.find(kSignificant);
  if (at == std::string::npos) return -1;
  const std::size_t line = text.rfind('\n', at);
  return std::strtol(text.c_str() + (line == std::string::npos ? 0 : line + 1), nullptr, 10);
}

// The frequency step of the last transform, from its report in FFT.PRT.
double frequency_step(const std::string& prt) {
  const std::size_t at = prt.rfind("  by steps of");
  return at == std::string::npos ? std::nan("") : number_after(prt.substr(at), "  by steps of");
}

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The phase difference a - b brought into [-pi, pi).
double phase_difference(double a, double b) {
  return std::remainder(a - b, kTwoPi);
}

// ---- Sessions --------------------------------------------------------------------------------

// One precession of 100 G seen by a forward and a backward detector, asymmetry 0.2, the
// default 8192 bins of 0.78125 ns.
const std::string kRun = "--hists 2 --signal A=0.2,B=100";
// Twenty lines of asymmetry 0.02 from 2 to 40 MHz, strong against the noise.
std::string twenty_lines() {
  std::string s = "--hists 2 --n0 5000";
  for (int i = 1; i <= 20; ++i) s += " --signal A=0.02,f=" + std::to_string(2 * i) + ",lambda=0";
  return s;
}
const std::string kLoad = "DATA\nn\nrun.pik\nSPEC_TYP 2\nHIST_# 1,2\n\n";
const std::string kGo = "FFT(GO)\nn\n";
const std::string kReport = "\n Avg Power excl. 1st & Last bins  =";

TEST(AnalysisSession, EveryPathOfTheSeeMenu) {
  using Files = std::vector<std::pair<std::string, std::string>>;  // file, pikgen options
  const Files run = {{"run.pik", kRun}};
  const Files many = {{"run.pik", twenty_lines()}};
  const SessionCase cases[] = {
      {"the transform reports its statistics and goes to SEE; EXIT there stops without a table",
       run,
       {},
       kLoad + kGo + "EXIT\n",
       {"FFT: FFT(GO)\n  Theor Avg Pwr =",
        // 7987 bins, a transform of 4096 points
        "\n *** Only the first   4096 of the   7987 bins in the time range are transformed:\n"
        "     more FREQBINS, or larger bins (TIMES in the SPECT menu), take them all ***\n"
        " Plot TIME Spectrum S(t)? n\n\n  Peak in bin #     5  at      1.2500     MHz.\n\nSEE: EXIT\n"},
       {kReport, "\n Avg Power excl. peaks above 7*raw avg =", "\n\n Theor Avg Power =",
        "   Max Power =", "\n\n Peak in bin #    5  at   1.2500     MHz.\n\n"
        " -- Avg Power Sans Peaks used to calc. Conf Levels --\n\n"},
       {kSignificant},
       {kSignificant},
       {}},
      {"ALL lists the sixteen strongest peaks on the terminal and in FFT.PRT; QUIT then stops",
       many,
       {},
       kLoad + kGo + "ALL\nQUIT\nQUIT\n",
       {"SEE: ALL\n\n", kSignificant + "\n          the highest  16  follow:\n\n" + kTableHeader,
        "SEE: QUIT\n"},
       {"-- Avg Power Sans Peaks used to calc. Conf Levels --\n\n\n",
        kSignificant + "\n          the highest  16  follow:\n\n" + kTableHeader},
       {},
       {},
       [](const ScratchDir&, const BatchRun& run, const std::string& prt) {
         const std::string& out = run.out;
         EXPECT_TRUE(out.ends_with("SEE: QUIT\n")) << "the second QUIT is never read";
         EXPECT_GT(significant_count(out), 16);
         const auto shown = peak_tables(out);
         ASSERT_EQ(shown.size(), 1u);
         ASSERT_EQ(shown[0].size(), 16u);
         for (std::size_t i = 1; i < 16; ++i) EXPECT_LE(shown[0][i].ampl, shown[0][i - 1].ampl);
         const auto printed = peak_tables(prt);
         ASSERT_EQ(printed.size(), 1u);
         EXPECT_EQ(printed[0].size(), 16u);
       }},
      {"DB_PEAKS on rebuilt lists: the count asked, in increasing frequency; ALL keeps that order",
       many,
       {},
       kLoad + kGo + "ALL\nZERO 45,46\nn\nDB_PEAKS\n3\npeaks.db\nALL\nQUIT\n",
       {"SEE: DB_PEAKS\nMax. Number of significant peaks to show? (0: all) 3\n\n",
        kSignificant + "\n          the highest   3  follow:\n",
        "\n Write to a .DB file: \n Enter FileName > peaks.db\nSEE: ALL\n"},
       {},
       {},
       {},
       [](const ScratchDir& dir, const BatchRun& run, const std::string&) {
         const std::string& out = run.out;
         const auto t = peak_tables(out);
         ASSERT_EQ(t.size(), 3u);
         ASSERT_EQ(t[1].size(), 3u);
         // The three strongest of the first table, lowest frequency first.
         std::vector<double> strongest = {t[0][0].freq, t[0][1].freq, t[0][2].freq};
         std::sort(strongest.begin(), strongest.end());
         for (int i = 0; i < 3; ++i) EXPECT_EQ(t[1][i].freq, strongest[i]);
         ASSERT_EQ(t[2].size(), 3u);
         for (int i = 0; i < 3; ++i) EXPECT_EQ(t[2][i].freq, strongest[i]);
         // The peak DB file holds the rows of the table in its order.
         std::vector<std::string> rows;
         for (double f : strongest) {
           char row[32];
           std::snprintf(row, sizeof row, "\n  %12.6f,", f);
           rows.push_back(row);
         }
         EXPECT_TRUE(in_order(read_file(dir.file("peaks.db")), rows));
       }},
      {"DB_PEAKS 3 in one line: the count typed after it answers its question",
       many,
       {},
       kLoad + kGo + "ZERO 45,46\nn\nDB_PEAKS 3\npeaks.db\nEXIT\n",
       {"SEE: DB_PEAKS 3\n\n", kSignificant + "\n          the highest   3  follow:\n",
        "\n Write to a .DB file: \n Enter FileName > peaks.db\nSEE: EXIT\n"},
       {},
       {"Max. Number of significant peaks"},
       {},
       {}},
      {"ZERO around the strongest peak with a reprint: the statistics again, the line gone",
       run,
       {},
       kLoad + kGo + "ALL\nZERO -1\ny\nALL\nQUIT\n",
       {"SEE: ZERO -1\n Reprint statistics? y\n\n  Peak in bin #", "SEE: ALL\n"},
       {kReport, kSignificant, kReport, kSignificant},
       {},
       {},
       [](const ScratchDir&, const BatchRun& run, const std::string&) {
         const std::string& out = run.out;
         const auto t = peak_tables(out);
         ASSERT_EQ(t.size(), 2u);
         ASSERT_FALSE(t[0].empty());
         const double around = 40 * 0.3125 + 1e-3;  // 40 bins of the default grid
         for (const PeakRow& r : t[1]) EXPECT_GT(std::fabs(r.freq - t[0][0].freq), around);
       }},
      {"ZERO without a reprint: QUIT lists what is left, then the SEE menu; QUIT stops",
       run,
       {},
       kLoad + kGo + "ZERO -1\nn\nQUIT\nQUIT\n",
       {"SEE: ZERO -1\n Reprint statistics? n\nSEE: QUIT\n\n", kSignificant, kTableHeader,
        "SEE: QUIT\n"},
       {kSignificant},
       {},
       {},
       [](const ScratchDir&, const BatchRun& run, const std::string& prt) {
         const std::string& out = run.out;
         EXPECT_EQ(count(prt, kReport), 1u) << "no second report";
         const auto t = peak_tables(out);
         ASSERT_EQ(t.size(), 1u);
         for (const PeakRow& r : t[0]) EXPECT_GT(r.freq, 1.25 + 40 * 0.3125 - 1e-3);
       }},
      {"ZERO without a reprint, FFT, QUIT at the FFT prompt: the table, then SEE",
       run,
       {},
       kLoad + kGo + "ZERO -1\nn\nFFT\nQUIT\nQUIT\n",
       {"SEE: FFT\nFFT: QUIT\n\n", kSignificant, "SEE: QUIT\n"},
       {},
       {},
       {},
       {}},
      {"ZERO without a reprint, then EXIT: stops at once",
       run,
       {},
       kLoad + kGo + "ZERO -1\nn\nEXIT\n",
       {"SEE: ZERO -1\n Reprint statistics? n\nSEE: EXIT\n"},
       {},
       {kSignificant},
       {kSignificant},
       [](const ScratchDir&, const BatchRun& run, const std::string&) {
         EXPECT_TRUE(run.out.ends_with("SEE: EXIT\n"));
       }},
      {"ZERO of the whole spectrum with a reprint: zero averages and no significant peak",
       run,
       {},
       kLoad + kGo + "ZERO 0.001,1000\ny\nALL\nQUIT\n",
       {"SEE: ZERO 0.001,1000\n Reprint statistics? y\n", "SEE: ALL\nSEE: QUIT\n"},
       {kReport, kReport + "   0.00    \n Avg Power excl. peaks above 7*raw avg =   0.00    \n"},
       {kSignificant},
       {kSignificant},
       {}},
      {"BEST twice: an empty answer takes the range of the first",
       run,
       {},
       kLoad + kGo + "BEST\n1,2\n\nn\nBEST\n\n\nn\nQUIT\n",
       {"SEE: BEST\n BEST Peak from specified Freq range...\nSpecify freq range (MHz): 1,2\n",
        " Min. ampl. for moment calc (default = RMS): \n Muonium signal? n\n",
        "SEE: BEST\n BEST Peak from specified Freq range...\n  Default freq range (MHz) = 1, 2 \n"
        "Specify freq range (MHz): \n",
        " Muonium signal? n\n"},
       {"\n\n BEST (highest) peak in range    1.00000  to    2.00000 MHz:\n",
        "\n\n BEST (highest) peak in range    1.00000  to    2.00000 MHz:\n"},
       {},
       {},
       [](const ScratchDir&, const BatchRun& run, const std::string&) {
         const std::string& out = run.out;
         EXPECT_EQ(number_after(out, " Corresponding field =", 0),
                   number_after(out, " Corresponding field =", 1));
       }},
      {"BEST with a range that holds no bin says so and asks nothing more",
       run,
       {},
       kLoad + kGo + "BEST 700,800\nQUIT\n",
       {"SEE: BEST 700,800\n BEST Peak from specified Freq range...\n No frequency bin from  700.00000 to"
        "  800.00000 MHz;\n the spectrum runs from    0.31250 to  639.68750 MHz.\nSEE: QUIT\n"},
       {},
       {"RMS Amplitude"},
       {"BEST (highest)"},
       {}},
      {"PHASCOR, automatic: the spectrum turned by dPHI0; over one bin that bin becomes real",
       run,
       {},
       kLoad + kGo + "ALL\nPHASCOR\ny\n\nn\nALL\nPHASCOR\ny\n1.2,1.3\nn\nALL\nQUIT\n",
       {"SEE: PHASCOR\n Zeroth order Phase Correction? y\n (Default selected peak range =",
        "\n New selected peak range (MHz)? {<0,<0 means manual phase} \n First order Phase Correction? n\n"
        " dPHI0 =",
        "SEE: PHASCOR\n Zeroth order Phase Correction? y\n (Default selected peak range =",
        "\n New selected peak range (MHz)? {<0,<0 means manual phase} 1.2,1.3\n"},
       {},
       {},
       {},
       [](const ScratchDir&, const BatchRun& run, const std::string&) {
         const std::string& out = run.out;
         const auto t = peak_tables(out);
         ASSERT_EQ(t.size(), 3u);
         ASSERT_FALSE(t[0].empty());
         ASSERT_EQ(t[1].size(), t[0].size());
         const double dphi0 = number_after(out, " dPHI0 =") * kTwoPi / 360;
         for (std::size_t i = 0; i < t[0].size(); ++i) {
           EXPECT_EQ(t[1][i].ampl, t[0][i].ampl);
           EXPECT_NEAR(phase_difference(t[1][i].phase, t[0][i].phase), dphi0, 2e-4) << i;
         }
         // Bin 5 (1.25 MHz) alone: real and positive at the first transformed bin, 3.90625 ns.
         EXPECT_EQ(t[2][0].freq, 1.25);
         EXPECT_NEAR(t[2][0].phase, kTwoPi * 1.25 * 0.00390625, 2e-4);
       }},
      {"PHASCOR, manual: 90 degrees turn every phase and add up in PHI0",
       run,
       {},
       kLoad + kGo + "ALL\nPHASCOR\ny\n-1,-1\n90\nn\nALL\nPHASCOR\ny\n-1,-1\n-30\nn\nQUIT\n",
       {" New selected peak range (MHz)? {<0,<0 means manual phase} -1,-1\n  Current PHI0 = 0.\n"
        " Input phase increment (deg): 90\n First order Phase Correction? n\n"
        " dPHI0 =  90.;   e(i*dPHI0)= (",
        "  Current PHI0 =  90.\n Input phase increment (deg): -30\n"},
       {},
       {},
       {},
       [](const ScratchDir&, const BatchRun& run, const std::string&) {
         const std::string& out = run.out;
         const auto t = peak_tables(out);
         ASSERT_EQ(t.size(), 2u);
         ASSERT_EQ(t[1].size(), t[0].size());
         for (std::size_t i = 0; i < t[0].size(); ++i) {
           EXPECT_NEAR(phase_difference(t[1][i].phase, t[0][i].phase), kTwoPi / 4, 2e-4) << i;
         }
       }},
      {"FFT(GO) without data, typed and as an empty line",
       {},
       {},
       "FFT(GO)\n\nQUIT\nQUIT\n",
       {"FFT: FFT(GO)\n No DATA yet!\nFFT: \n No DATA yet!\nFFT: QUIT\nSEE: QUIT\n"},
       {},
       {"Theor Avg Pwr"},
       {},
       {}},
      {"QUIT with data loaded but not transformed: the SEE menu, QUIT there stops",
       run,
       {},
       kLoad + "QUIT\nQUIT\n",
       {" Got data.  Do FFT...\nFFT: QUIT\nSEE: QUIT\n"},
       {},
       {kSignificant},
       {},
       {}},
      {"DATA and FFT from the SEE menu: a second run, other frequency bins, and back to SEE",
       {{"run.pik", kRun}, {"two.pik", "--hists 2 --signal A=0.15,B=100 --signal A=0.05,B=300"}},
       {},
       kLoad + kGo + "ALL\nDATA\nDATA\nn\ntwo.pik\n\n" + kGo + "ALL\nFFT\nFREQBINS 1024\n" + kGo +
           "EXIT\n",
       {"SEE: DATA\nFFT: DATA\nRead in .DB data? n\nEnter PIK Filename: two.pik\n",
        "SEE: ALL\n", "SEE: FFT\nFFT: FREQBINS 1024\n"
        "FFT: FFT(GO)\n", "SEE: EXIT\n"},
       {"   2048-bin Fast Fourier Transform on", "   2048-bin Fast Fourier Transform on",
        "   1024-bin Fast Fourier Transform on"},
       {},
       {},
       [](const ScratchDir&, const BatchRun& run, const std::string&) {
         const std::string& out = run.out;
         const auto t = peak_tables(out);
         ASSERT_EQ(t.size(), 2u);
         ASSERT_GE(t[1].size(), 2u);
         EXPECT_NEAR(t[1][1].freq, 300 * kGammaMu, 0.3125) << "the second run's second line";
       }},
      {"a DB table: peak table, BEST and ZERO on its spectrum",
       {},
       {{"cos.db", db_table(500, 0.1, 0.02, [](int i) {
                 return 0.3 * std::cos(kTwoPi * 2 * (0.1 + 0.02 * i));
               }, 0.01)}},
       "DATA\ny\n@cos.db\n1\n2\n" + kGo + "ALL\nBEST 1.5,2.5\n\nn\nZERO 1.5,2.5\ny\nALL\nQUIT\n",
       {"  500 data points.  Total now   500\n Got data.  Do FFT...\n", "SEE: ALL\n", kTableHeader,
        " Corresponding field =", "SEE: ZERO 1.5,2.5\n Reprint statistics? y\n"},
       {" BEST (highest) peak in range    1.50000  to    2.50000 MHz:\n"},
       {"*** Only the first"},  // 500 points fit the 4096 of the transform
       {},
       [](const ScratchDir&, const BatchRun& run, const std::string&) {
         const std::string& out = run.out;
         const auto t = peak_tables(out);
         ASSERT_EQ(t.size(), 2u);
         ASSERT_FALSE(t[0].empty());
         const double dfreq = 1 / (0.02 * 4096);
         EXPECT_NEAR(t[0][0].freq, 2.0, dfreq);
         EXPECT_NEAR(number_after(out, " Corresponding field ="), 2.0 / kGammaMu, dfreq / kGammaMu);
         for (const PeakRow& r : t[1]) EXPECT_TRUE(r.freq < 1.5 || r.freq > 2.5) << r.freq;
       }},
  };
  // In a sanitizer build the program would list the leak suppressions it needed on the error
  // stream, which must stay empty here.
  ::setenv("LSAN_OPTIONS", "print_suppressions=0", 1);
  for (const SessionCase& c : cases) play_session(c);
}

// ---- Physics ---------------------------------------------------------------------------------

// Synthetic runs with default settings come back as the lines they were made with: the
// strongest peaks at their frequencies (within a bin), significant, and BEST's field.
struct PhysicsCase {
  const char* what;
  std::string run;      // pikgen options
  std::string spectrum;  // the SPECT menu's answers
  std::vector<double> lines;  // MHz, by decreasing amplitude
  double best_lo, best_hi;    // BEST's range (MHz)
  double field;               // gauss
};

TEST(AnalysisPhysics, LinesComeBackAtTheirFrequenciesAndFields) {
  const PhysicsCase cases[] = {
      {"100 G, forward and backward, asymmetry 0.2", kRun, "SPEC_TYP 2\nHIST_# 1,2\n\n",
       {100 * kGammaMu}, 1, 2, 100},
      {"100 G and 300 G, asymmetries 0.15 and 0.05",
       "--hists 2 --signal A=0.15,B=100 --signal A=0.05,B=300", "SPEC_TYP 2\nHIST_# 1,2\n\n",
       {100 * kGammaMu, 300 * kGammaMu}, 3.5, 4.5, 300},
      // The ratio swings about 0 as the asymmetry does: no line at zero frequency.
      {"100 G, the ratio of forward and backward", kRun, "SPEC_TYP 3\nHIST_# 1,2\n\n",
       {100 * kGammaMu}, 1, 2, 100},
      {"5 MHz in a rotating frame of 4.5 MHz", "--signal A=0.2,f=5 --n0 2000",
       "SPEC_TYP 4, 4.5\n\nHIST_# 1,3,4,2\n\n", {5.0}, 4.6, 5.4, 5.0 / kGammaMu},
  };
  for (const PhysicsCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    make_run(dir, "run.pik", c.run);
    if (HasFatalFailure()) return;
    char best[64];
    std::snprintf(best, sizeof best, "BEST %g,%g\n\nn\n", c.best_lo, c.best_hi);
    const BatchRun run =
        run_batch(dir, "DATA\nn\nrun.pik\n" + c.spectrum + kGo + "ALL\n" + best + "QUIT\n");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string prt = read_file(dir.file("FFT.PRT"));
    const double dfreq = frequency_step(prt);
    ASSERT_GT(dfreq, 0.0) << prt;
    const auto tables = peak_tables(run.out);
    ASSERT_EQ(tables.size(), 1u) << run.out;
    const std::vector<PeakRow>& t = tables[0];
    ASSERT_GE(t.size(), c.lines.size());
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      EXPECT_NEAR(t[i].freq, c.lines[i], dfreq) << "line " << i;
      EXPECT_GT(t[i].cl, 0.999) << "line " << i;
    }
    // Half a bin of frequency in gauss.
    EXPECT_NEAR(number_after(run.out, " Corresponding field ="), c.field, 0.5 * dfreq / kGammaMu);
  }
}

// Complex spectra keep both sides of their frame: a rotating frame of 41 MHz between lines at
// 3000 G and 3050 G (40.66 and 41.34 MHz) shows both at their lab frequencies, and complex data
// (forward real, up imaginary) show a line turning one way at +5 MHz and one turning the other
// way at -3 MHz. The spectrum runs from the frame less the Nyquist frequency to the frame plus
// it, and BEST finds each line in a range around it.
TEST(AnalysisPhysics, ComplexSpectraShowLinesOnBothSidesOfTheFrame) {
  const struct {
    const char* what;
    std::string run;
    std::string fft_menu;  // before DATA
    std::string spectrum;  // DATA's answers after the run name
    std::vector<double> lines;
    double frame, nyquist;
  } cases[] = {
      {"rotating frame of 41 MHz",
       "--signal A=0.2,B=3000,lambda=0.2 --signal A=0.2,B=3050,lambda=0.2 --n0 5000 --bins 16384",
       "", "SPEC_TYP 4,41,0.02\nHIST_# 1,3,4,2\n\n", {3000 * kGammaMu, 3050 * kGammaMu}, 41.0,
       24.0},
      {"complex parts", "--signal A=0.2,f=5,lambda=0.3 --signal A=0.15,f=-3,lambda=0.3 --n0 2000 "
                        "--bin-code 10000000 --t0 100 --bins 1200",
       "COMPLEX\ny\n", "SPEC_TYP 1\nHIST_# 1\n\nn\nrun.pik\nHIST_# 2\n\n", {5.0, -3.0}, 0.0,
       49.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    make_run(dir, "run.pik", c.run);
    if (HasFatalFailure()) return;
    std::string best;
    for (double f : c.lines) {
      char line[64];
      std::snprintf(line, sizeof line, "BEST %.3f,%.3f\n\nn\n", f - 0.2, f + 0.2);
      best += line;
    }
    const BatchRun run = run_batch(dir, c.fft_menu + "DATA\nn\nrun.pik\n" + c.spectrum + kGo +
                                            "ALL\n" + best + "QUIT\n");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string prt = read_file(dir.file("FFT.PRT"));
    const double dfreq = frequency_step(prt);
    ASSERT_GT(dfreq, 0.0) << prt;
    // From frame - Nyquist to frame + Nyquist (bins 2 ... nspec): about the frame, and at least
    // the Nyquist frequency (of the bins as packed) to each side.
    const std::size_t at = prt.rfind("  by steps of");
    ASSERT_NE(at, std::string::npos);
    const double from = number_after(prt.substr(at), " from");
    const double to = number_after(prt.substr(at), " to");
    EXPECT_NEAR(0.5 * (from + to), c.frame, 0.01);
    EXPECT_GT(0.5 * (to - from), c.nyquist);
    const auto tables = peak_tables(run.out);
    ASSERT_EQ(tables.size(), 1u) << run.out;
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      SCOPED_TRACE("line at " + std::to_string(c.lines[i]) + " MHz");
      const auto row = std::find_if(tables[0].begin(), tables[0].end(), [&](const PeakRow& r) {
        return std::fabs(r.freq - c.lines[i]) <= 1.5 * dfreq;
      });
      ASSERT_NE(row, tables[0].end()) << run.out;
      EXPECT_GT(row->cl, 0.999);
      EXPECT_NEAR(number_after(run.out, "\n  at", static_cast<int>(i)), c.lines[i], 1.5 * dfreq);
    }
  }
}

// Runs of pure noise: the exclusions leave the average power nearly as it was, few peaks reach
// the significance of 30 %, and the confidence level of the strongest bin, the probability
// that noise stays below it, is spread evenly over 0 ... 1: half on the average.
TEST(AnalysisPhysics, PureNoiseGivesFewPeaksAndNoCertainty) {
  constexpr int kRuns = 8;
  double sum_cl = 0;
  for (int seed = 1; seed <= kRuns; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    ScratchDir dir;
    make_run(dir, "run.pik", "--hists 2 --signal A=0 --seed " + std::to_string(seed));
    if (HasFatalFailure()) return;
    const BatchRun run = run_batch(dir, kLoad + kGo + "ALL\nBEST 0.001,1000\n\nn\nQUIT\n");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string prt = read_file(dir.file("FFT.PRT"));
    const double avgraw = number_after(prt, " Avg Power excl. 1st & Last bins  =");
    const double avgpow = number_after(prt, " Avg Power excl. peaks above 7*raw avg =");
    EXPECT_GT(avgpow, 0.95 * avgraw);
    EXPECT_LE(avgpow, avgraw);
    EXPECT_LE(significant_count(run.out), 5);  // -1: none at all
    const double cl = number_after(run.out, "     giving Confidence Level");
    EXPECT_LT(cl, 0.999);
    sum_cl += cl;
  }
  EXPECT_NEAR(sum_cl / kRuns, 0.5, 0.25);
}

// ---- At a terminal ---------------------------------------------------------------------------

// The README's walkthrough typed at a terminal on the bundled sample run: DATA to EXIT, with the
// peak table on the screen.
TEST(AnalysisTerminal, CompleteSessionOnTheSampleRunShowsThePeakTable) {
  ScratchDir dir;
  write_file(dir.file("sample.pik"), read_file(std::string(ZELTRA_SOURCE_DIR) + "/examples/sample.pik"));
  ::setenv("LSAN_OPTIONS", "print_suppressions=0", 1);
  PtySession z(kZeltra, {}, dir.path(), {"LC_ALL=C"});
  struct Step {
    const char* shown;
    const char* typed;
  };
  const Step steps[] = {
      {"FFT: ", "DATA"},
      {"Read in .DB data? ", "n"},
      {"Enter PIK Filename: ", "sample.pik"},
      {"SPECT: ", "SPEC_TYP 2"},
      {"SPECT: ", "HIST_# 1,3"},
      {"SPECT: ", "TIMES 0,0,12.5"},
      {"SPECT: ", ""},
      {"FFT: ", "APODIZE"},
      {"APOD: ", "STRONG"},
      {"FFT: ", ""},
      {" Plot TIME Spectrum S(t)? ", "n"},
      {"SEE: ", "ALL"},
      {"SEE: ", "BEST 1,2"},
      {" Min. ampl. for moment calc (default = RMS): ", ""},
      {" Muonium signal? ", "n"},
      {"SEE: ", "EXIT"},
  };
  for (const Step& s : steps) {
    ASSERT_TRUE(z.wait_for(s.shown)) << "waiting for \"" << s.shown << "\"\n" << z.output();
    z.send_line(s.typed);
  }
  EXPECT_EQ(z.wait_exit(), 0) << z.output();
  // What the terminal shows, lines ended by CR LF: the transform, the table of ALL with the
  // 100 G line first, BEST's field.
  const std::vector<std::string> shown = {
      " Ready to pack   498  0.012500-",
      "  APOD: Strong apodization over all time range\r\n",
      "  Peak in bin #    71  at      1.3672     MHz.\r\n",
      "SEE: ALL\r\n",
      " SIGNIFICANT (over 30% Conf Level) PEAKS;\r\n",
      "   # Frequency (MHz)   Amplitude    Phase   Conf. Level   Apparent FWHM\r\n\r\n"
      "   1       1.367188    0.2",
      " Corresponding field =      100.010 +-     0.123 Gauss.\r\n",
      "SEE: EXIT"};
  EXPECT_TRUE(in_order(z.output(), shown));
}

}  // namespace
}  // namespace zeltra::testing
