// MAXENT in whole sessions: on a pikgen run whose two lines the Fourier spectrum merges, with
// the range typed and asked, in a rotating frame, on a DB table with errors and one without,
// on PSI-BIN and muon NeXus runs, and the answers it refuses; the reports on the terminal and
// in FFT.PRT; PLOT's MAXENT and MAX_FIT, the 3-D view and DB_MAXEN.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "session/session_support.h"
#include "support/run_writers.h"

namespace zeltra::testing {
namespace {

constexpr double kGammaMu = 0.01355388;  // MHz per gauss, the value pikgen makes runs with
// 10 ns bins for 11 us after t0; lines at 5 MHz and 0.7/T above it.
const std::string kBase =
    "--bin-code 10000000 --bins 1200 --t0 100 --bg 5 --n0 20000 --seed 5 ";
const std::string kTwoLines = kBase +
    "--hists 2 --det-phase 0,180 --signal A=0.1,f=5,lambda=0 --signal A=0.1,f=5.0639,lambda=0";
const std::string kRrf = kBase + "--hists 4 --signal A=0.2,f=5,lambda=0.3";
const std::string kLoad = "DATA\nn\nrun.pik\nSPEC_TYP 2\nHIST_# 1,2\n\n";
const std::string kLoadRrf = "DATA\nn\nrrf.pik\nSPEC_TYP 4\n4.5\n\nHIST_# 1,3,4,2\n\n";
const std::string kGo = "FFT(GO)\nn\n";
const std::string kEnd = "QUIT\nQUIT\n";
// The question of a run with several histograms, and the line of the form taken.
const std::string kGroupsAsked =
    " MaxEnt on the run's 2 detector groups (one f, a phase and amplitude each)? ";
const std::string kOneSpectrum =
    " MaxEnt of the transformed spectrum: its phase and baseline fitted with f\n";

std::string cosine_table(double err) {
  return db_table(500, 0.1, 0.02, [](int i) {
    const double t = 0.1 + 0.02 * i;
    return 0.2 * std::cos(2 * M_PI * 2 * t) + 0.01 * std::sin(12.9898 * i);
  }, err);
}

// chi^2/N of the closing line at 1 within 3/sqrt(N), the peak at one of `lines` (MHz) within
// `tol`, and its field in gauss.
void expect_result(const std::string& text, std::initializer_list<double> lines, double tol,
                   int points) {
  const double chi2 = number_after(text, " iterations, chi2/N =");
  EXPECT_NEAR(chi2, 1.0, 3 / std::sqrt(double(points))) << text;
  const double peak = number_after(text, " MaxEnt: peak at");
  double nearest = 1e9;
  for (double f : lines) nearest = std::min(nearest, std::abs(peak - f));
  EXPECT_LT(nearest, tol) << peak;
  EXPECT_NEAR(number_after(text, " MHz =", 0), peak / kGammaMu, 0.01);
}

TEST(MaxEntSession, ReconstructsAndReports) {
  const SessionCase cases[] = {
      {"the range typed: the two lines the Fourier spectrum merges, reported on both",
       {{"run.pik", kTwoLines}},
       {},
       kLoad + kGo + "MAXENT 4.5,5.5\nn\n\n" + kEnd,
       {"SEE: MAXENT 4.5,5.5\n" + kGroupsAsked + "n\n" + kOneSpectrum + " MaxEnt default level m: {",
        "\n MaxEnt: iteration    5, chi2/N =", ", S =", ", test =",
        "\n MaxEnt: converged in", " iterations, chi2/N =", "\n MaxEnt: peak at", " MHz =",
        " G\n MaxEnt: mean", " MHz, sigma", " MHz, skewness", "\nSEE: QUIT\n"},
       {"\n MaxEnt from   4.5000 to   5.5000 MHz on  1024 points, default level",
        "\n            1095 time bins from    0.0500 ", " MaxEnt: iteration    5, chi2/N =",
        " MaxEnt: converged in", " MaxEnt: peak at", " MaxEnt: mean"},
       {"no convergence"},
       {},
       [](const ScratchDir&, const BatchRun& run, const std::string& prt) {
         expect_result(run.out, {5.0, 5.0639}, 0.01, 1095);
         expect_result(prt, {5.0, 5.0639}, 0.01, 1095);
         // The print file's lines fit an 80-column page (the range line had 82).
         std::istringstream lines(prt);
         for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
       }},
      {"the range asked: the transformed range and 1024 points offered, other points typed",
       {{"run.pik", kTwoLines}},
       {},
       kLoad + kGo + "MAXENT\n4.5,5.5,256\nn\n\n" + kEnd,
       {"SEE: MAXENT\n MaxEnt frequency range (MHz) and points: {[0.0244141, 49.9756], 1024} ",
        " MaxEnt default level m: {", " MaxEnt: converged in"},
       {" MaxEnt from   4.5000 to   5.5000 MHz on   256 points"},
       {},
       {},
       {}},
      {"both quadratures in a rotating frame: the line where FFT(GO) shows it",
       {{"rrf.pik", kRrf}},
       {},
       kLoadRrf + kGo + "MAXENT 3.5,5.5\nn\n\n" + kEnd,
       {"  Peak in bin #  2069  at      4.9883     MHz.", "SEE: MAXENT 3.5,5.5\n",
        " MaxEnt: converged in", " MaxEnt: peak at    4.99"},
       {" MaxEnt from   3.5000 to   5.5000 MHz on  1024 points"},
       {"no convergence"},
       {},
       {}},
      {"a DB table with an error column",
       {},
       {{"cos.db", cosine_table(0.01)}},
       "DATA\ny\n@cos.db\n1\n2\n" + kGo + "MAXENT 1,3\n\n" + kEnd,
       {" MaxEnt: converged in", " MaxEnt: peak at    1.99"},
       {" MaxEnt: converged in"},
       {},
       {},
       [](const ScratchDir&, const BatchRun& run, const std::string&) {
         expect_result(run.out, {2.0}, 0.01, 500);
       }},
      {"a DB table whose errors are 0 is refused: chi2 needs them",
       {},
       {{"cos.db", cosine_table(0.0)}},
       "DATA\ny\n@cos.db\n1\n2\n" + kGo + "MAXENT 1,3\n" + kEnd,
       {"SEE: MAXENT 1,3\n MaxEnt: this time spectrum has no errors (or errors of 0): chi2 "
        "needs them.\n         Load a run, or a DB file with an error column.\nSEE: QUIT\n"},
       {" MaxEnt: this time spectrum has no errors"},
       {"MaxEnt default level", "MaxEnt: converged"},
       {},
       {}},
      {"a range that makes no grid, and a default level of 0 or less, are refused",
       {{"run.pik", kTwoLines}},
       {},
       kLoad + kGo + "MAXENT 5,4\nMAXENT 4.5,5.5,1\nMAXENT 4.5,5.5\nn\n-1\n" + kEnd,
       {"SEE: MAXENT 5,4\n MaxEnt: the range needs f2 above f1 and 2 to 65536 points.\nSEE: ",
        "MAXENT 4.5,5.5,1\n MaxEnt: the range needs f2 above f1 and 2 to 65536 points.\n",
        "SEE: MAXENT 4.5,5.5\n" + kGroupsAsked + "n\n" + kOneSpectrum + " MaxEnt default level m: {",
        " MaxEnt: the default level must be above 0.\nSEE: QUIT\n"},
       {},
       {"MaxEnt: converged", "MaxEnt: iteration"},
       {},
       {}},
  };
  for (const SessionCase& c : cases) play_session(c);
}

// The values of a DB table's DATA section, row by row: each column is written as its value,
// its positive and its negative error (empty when equal), split at commas.
std::vector<std::vector<double>> db_rows(const std::string& text) {
  std::vector<std::vector<double>> rows;
  std::istringstream in(text.substr(text.find("\\-e\n") + 4));
  std::string line;
  while (std::getline(in, line) && !line.empty()) {
    std::vector<double> row;
    std::istringstream cells(line);
    std::string cell;
    for (int i = 0; std::getline(cells, cell, ','); ++i) {
      if (i % 3 == 0 && cell.find_first_not_of(' ') != std::string::npos)
        row.push_back(std::stod(cell));
    }
    rows.push_back(row);
  }
  return rows;
}

TEST(MaxEntSession, ThePlotsTheDbTableAndTheThreeDView) {
  const SessionCase cases[] = {
      {"before MAXENT there is nothing to plot or write; after it PLOT draws f and the fit, "
       "DB_MAXEN writes f",
       {{"run.pik", kTwoLines}},
       {},
       kLoad + kGo + "PLOT\nMAXENT\nDB_MAXEN\nMAXENT 4.5,5.5,512\nn\n\n"
                     "PLOT\nMAXENT\n4.6,5.4\nHARDCOPY\nf.png/png\nEXIT\n"
                     "PLOT\nMAX_FIT\nHARDCOPY\nfit.png/png\nEXIT\n"
                     "DB_MAXEN\nme.db\n" + kEnd,
       {"Plot WHAT ? MAXENT\n No MaxEnt spectrum of this transform yet: MAXENT first.\n"
        "SEE: DB_MAXEN\n No MaxEnt spectrum of this transform yet: MAXENT first.\n",
        " MaxEnt: converged in", "Plot WHAT ? MAXENT\n Freq range", "Plot interval",
        "DOPLOT: HARDCOPY", "Plot WHAT ? MAX_FIT\nDOPLOT: HARDCOPY", "SEE: DB_MAXEN\n"},
       {},
       {},
       {},
       [](const ScratchDir& dir, const BatchRun&, const std::string&) {
         for (const char* png : {"f.png", "fit.png"})
           EXPECT_GT(read_file(dir.file(png)).size(), 1000u) << png;
         const std::string db = read_file(dir.file("me.db"));
         EXPECT_TRUE(in_order(db, {" TITLE\n", " COMMENTS\n", "  MaxEnt from   4.500000 to   5.500000 MHz on   512 points",
                                   " converged =  T", " LABELS\n Frequency (MHz)\n Field (G)\n MaxEnt f\n\n DATA  FREQ FIELD F \n"}));
         const auto rows = db_rows(db);
         ASSERT_EQ(rows.size(), 512u);
         std::size_t top = 0;
         for (std::size_t i = 0; i < rows.size(); ++i) {
           ASSERT_EQ(rows[i].size(), 3u) << i;
           EXPECT_NEAR(rows[i][1], rows[i][0] / kGammaMu, 1e-3 * rows[i][1]);
           EXPECT_GE(rows[i][2], 0.0);
           if (rows[i][2] > rows[top][2]) top = i;
         }
         EXPECT_NEAR(rows.front()[0], 4.5, 1e-6);
         EXPECT_NEAR(rows.back()[0], 5.5, 1e-6);
         EXPECT_TRUE(std::abs(rows[top][0] - 5.0) < 0.01 || std::abs(rows[top][0] - 5.0639) < 0.01);
       }},
      {"a new transform makes the MaxEnt spectrum stale",
       {{"run.pik", kTwoLines}},
       {},
       kLoad + kGo + "MAXENT 4.5,5.5\nn\n\nFFT\n" + kGo + "PLOT\nMAXENT\n" + kEnd,
       {" MaxEnt: converged in", "Plot WHAT ? MAXENT\n No MaxEnt spectrum of this transform yet"},
       {},
       {},
       {},
       {}},
      {"the 3-D view stacks MaxEnt spectra like Fourier ones, and refuses to mix them",
       {{"run.pik", kTwoLines}},
       {},
       kLoad + kGo + "MAXENT 4.5,5.5,256\nn\n\n3DPLOT\n1\nPLOT\nMAXENT\n\nEXIT\n"
                     "3DPLOT\n2\nPLOT\nMAXENT\n\nEXIT\n3DPLOT\n3\nPLOT\nAMPLITUD\n\n\nEXIT\n" + kEnd,
       {"3-D view: spectrum 1 of the stack, \"Y\" =  1.", "3-D view: spectrum 2 of the stack, \"Y\" =  2.",
        "*** 3-D view: the stack holds MAXENT spectra; 2DPLOT, then 3DPLOT, starts a new one."},
       {},
       {},
       {},
       {}},
  };
  for (const SessionCase& c : cases) play_session(c);
}

}  // namespace
}  // namespace zeltra::testing

namespace zeltra::testing {
namespace {

TEST(MaxEntSession, RunsOfEveryFormatTheProgramReads) {
  // A line at 100 G (1.355388 MHz) in the forward-backward asymmetry of each kind of run.
  SynthRun psi;
  psi.detectors = 2;
  psi.bins = 8192;
  psi.bin_ns = 1.25;
  psi.t0 = 201;
  psi.first_good = 211;
  psi.n0 = 300;
  psi.background = 5;
  SynthRun isis;  // 32 us of a pulsed source: the last microseconds hold no counts
  isis.detectors = 32;
  isis.bins = 2000;
  isis.bin_ns = 16;
  isis.t0 = 40;
  isis.first_good = 49;
  isis.n0 = 400;
  isis.pulse_before_t0 = true;
  const struct {
    const char* what;
    std::function<bool(const std::string&)> write;
    bool left_out;  // points without counts at the end
  } cases[] = {
      {"PSI-BIN", [&](const std::string& p) { write_psibin(p, psi); return true; }, false},
      {"NeXus v1 (HDF4)", [&](const std::string& p) { return write_nexus(p, NexusLayout::kV1, isis, true); }, true},
      {"NeXus v2 (HDF5)", [&](const std::string& p) { return write_nexus(p, NexusLayout::kV2A, isis, false); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    ASSERT_TRUE(c.write(dir.file("run")));
    // The transformed spectrum, then the run's two groups (forward and backward) together.
    const BatchRun run = run_batch(dir, "DATA\nn\nrun\nSPEC_TYP 2\nHIST_# 1,2\n\n" + kGo +
                                            "MAXENT 0.5,2.5,512\nn\n\nMAXENT 0.5,2.5,512\ny\n\n" +
                                            kEnd);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const std::size_t second = run.out.rfind("SEE: MAXENT");
    ASSERT_NE(second, std::string::npos) << run.out;
    // The lifetime-corrected spectra of the groups have an error at every point.
    const struct {
      std::string out;
      bool left_out;
    } forms[] = {{run.out.substr(0, second), c.left_out}, {run.out.substr(second), false}};
    for (const auto& [out, left_out] : forms) {
      EXPECT_TRUE(in_order(out, {"SEE: MAXENT 0.5,2.5,512\n" + kGroupsAsked, " MaxEnt: converged in",
                                 " MaxEnt: peak at"}))
          << out;
      EXPECT_EQ(out.find(" have no error and are left out.") != std::string::npos, left_out);
      const double peak = number_after(out, " MaxEnt: peak at");
      EXPECT_NEAR(peak, 100 * kGammaMu, 0.01) << out;
      EXPECT_NEAR(number_after(out, " MHz =", 0), 100.0, 1.0);
    }
    // Each group's phase is its detectors' (0 and 180 degrees), their amplitudes alike.
    const std::string groups = run.out.substr(second);
    EXPECT_TRUE(in_order(groups, {" MaxEnt of 2 detector groups: one f, a phase, an amplitude",
                                  " MaxEnt: group  1 (histogram  1): phase",
                                  " MaxEnt: group  2 (histogram  2): phase"}))
        << groups;
    const double phase1 = number_after(groups, "(histogram  1): phase");
    const double phase2 = number_after(groups, "(histogram  2): phase");
    EXPECT_NEAR(std::abs(std::remainder(phase2 - phase1, 360.0)), 180.0, 5.0) << groups;
    EXPECT_NEAR(number_after(groups, " deg, amplitude"), 1.0, 0.1) << groups;
  }
}

}  // namespace
}  // namespace zeltra::testing

namespace zeltra::testing {
namespace {

// The MaxEnt section of a session's output: from the default level to the next command.
std::string maxent_part(const std::string& out) {
  const std::size_t from = out.find(" MaxEnt default level m:");
  if (from == std::string::npos) return "";
  return out.substr(from, out.find("SEE: ", from) - from);
}

TEST(MaxEntSession, TheTransformsRecordIsWhatIsFitted) {
  // Settings typed after FFT(GO), and even another spectrum loaded, change nothing of what
  // MAXENT fits: the terminal, FFT.PRT's MaxEnt lines and DB_MAXEN's table stay those of the
  // session without them. Only the run's detector groups go with the run that is loaded.
  const std::string no_longer =
      " MaxEnt: the run this spectrum was built from is no longer loaded: its detector\n"
      "         groups are not offered.\n";
  const struct {
    const char* what;
    std::string between;  // at the FFT menu, after the transform
    std::string form;     // the answer to the groups question, when it is asked
    std::string said;     // what MAXENT says before the form
  } cases[] = {
      {"nothing", "", "n\n", kGroupsAsked + "n\n"},
      {"more frequency bins", "FREQBINS 16384\n", "n\n", kGroupsAsked + "n\n"},
      {"a later time range", "TIME_RNG 1.05,6\n", "n\n", kGroupsAsked + "n\n"},
      {"Laplace damping", "LAPLACE 0.5\n", "n\n", kGroupsAsked + "n\n"},
      {"a window", "APODIZE\nSTRONG\n", "n\n", kGroupsAsked + "n\n"},
      {"flattening", "FLATTEN\nY\n", "n\n", kGroupsAsked + "n\n"},
      {"another spectrum of the run loaded",
       "DATA\nn\nrun.pik\nSPEC_TYP 1\nHIST_# 2\nTIMES 0.02,5,20\n\n", "", no_longer},
      {"the groups: nothing", "", "y\n", kGroupsAsked + "y\n"},
      {"the groups: a later time range", "TIME_RNG 1.05,6\nFREQBINS 512\n", "y\n",
       kGroupsAsked + "y\n"},
  };
  std::string reference[2][3];  // [groups][terminal, FFT.PRT, DB table]
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    make_run(dir, "run.pik", kTwoLines);
    // (A ZERO that does not reprint leaves the peak lists to be built again, so that QUIT at
    // the FFT menu lists them and goes back to the SEE menu instead of ending the session.)
    const BatchRun run = run_batch(dir, kLoad + kGo + "ZERO 0.0001,0.5\nN\nFFT\n" + c.between + "QUIT\n" +
                                            "MAXENT 4.5,5.5,512\n" + c.form + "\nDB_MAXEN\nme.db\n" +
                                            kEnd);
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(in_order(run.out, {"SEE: MAXENT 4.5,5.5,512\n" + c.said})) << run.out;
    const std::string prt = read_file(dir.file("FFT.PRT"));
    ASSERT_NE(prt.find("\n MaxEnt from"), std::string::npos) << run.out;
    const std::string got[3] = {maxent_part(run.out), prt.substr(prt.find("\n MaxEnt from")),
                                read_file(dir.file("me.db"))};
    std::string* want = reference[c.form == "y\n" ? 1 : 0];
    for (int i = 0; i < 3; ++i) {
      if (want[i].empty()) want[i] = got[i];
      EXPECT_EQ(got[i], want[i]) << i;
    }
  }
}

TEST(MaxEntSession, FourDetectorsInQuadratureAsGroups) {
  // One line at 5 MHz seen by four detectors 90 degrees apart: one f from all four, each
  // group's phase its detector's, their amplitudes alike, and each background the run's 5
  // counts per bin, not the one its build took.
  ScratchDir dir;
  make_run(dir, "run.pik", kBase + "--hists 4 --signal A=0.2,f=5,lambda=0.3");
  const BatchRun run = run_batch(
      dir, "DATA\nn\nrun.pik\nSPEC_TYP 2\nHIST_# 1,3\n\n" + kGo + "MAXENT 3,7\ny\n\n" +
               "PLOT\nMAX_FIT\n3\nHARDCOPY\nfit.png/png\nEXIT\nPLOT\nMAX_FIT\n7\nHARDCOPY\n"
               "fit1.png/png\nEXIT\nDB_MAXEN\nme.db\n" + kEnd);
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(in_order(run.out, {
      "SEE: MAXENT 3,7\n MaxEnt on the run's 4 detector groups (one f, a phase and amplitude "
      "each)? y\n MaxEnt of 4 detector groups: one f, a phase, an amplitude and a baseline each\n"
      " MaxEnt default level m: {",
      " MaxEnt: converged in", " MaxEnt: peak at", " MaxEnt: mean",
      " MaxEnt: group  1 (histogram  1): phase", "\n MaxEnt:   background per bin",
      " MaxEnt: group  4 (histogram  4): phase", "\n MaxEnt:   background per bin",
      "Plot WHAT ? MAX_FIT\n MaxEnt group to plot (1 to 4): {1} 3\nDOPLOT: HARDCOPY",
      " MaxEnt group to plot (1 to 4): {1} 7\n *** There are groups 1 to 4: group 1 is plotted."}))
      << run.out;
  expect_result(run.out, {5.0}, 0.01, 4 * 1095);
  const double phase1 = number_after(run.out, "(histogram  1): phase");
  for (int g = 2; g <= 4; ++g) {
    const double phase = number_after(run.out, "(histogram  " + std::to_string(g) + "): phase");
    EXPECT_NEAR(std::remainder(phase - phase1 - 90.0 * (g - 1), 360.0), 0.0, 3.0) << g;
  }
  for (int g = 0; g < 4; ++g) {
    EXPECT_NEAR(number_after(run.out, " deg, amplitude", g), 1.0, 0.05) << g;
    EXPECT_NEAR(number_after(run.out, " MaxEnt:   background per bin", g), 5.0, 3.0) << g;
  }
  for (const char* png : {"fit.png", "fit1.png"})
    EXPECT_GT(read_file(dir.file(png)).size(), 1000u) << png;
  EXPECT_TRUE(in_order(read_file(dir.file("me.db")),
                       {" COMMENTS\n", "  Of  4 detector groups: one f, a phase and an amplitude each\n",
                        " LABELS\n"}));
}

}  // namespace
}  // namespace zeltra::testing
