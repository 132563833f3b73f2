// Sessions of the SEE plots and result files through the whole program in batch mode: the
// amplitude spectrum of a run drawn to a PNG file, the four-run scan of examples/scan.cmd in
// the 3-D view, a spectrum DB file read back through DATA and transformed again, and a peak DB
// file holding the peaks of the terminal's table.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "plot/picture_frame.h"
#include "plot/png_image.h"
#include "session/session_support.h"

namespace zeltra::testing {
namespace {

using plot::testing::PngImage;
using plot::testing::read_png;

void pikgen(const ScratchDir& dir, const std::string& options) {
  const std::string cmd = "cd '" + dir.path() + "' && " + std::string(PIKGEN_PATH) + " " +
                          options + " > /dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A run with one precession at 5 MHz: 10 ns bins, asymmetry of the forward and backward
// histograms.
const std::string kRun = "--out run.pik --run 2045 --bin-code 10000000 --t0 100 --bins 1200 "
                         "--n0 20000 --bg 5 --signal A=0.2,f=5,phi=0,lambda=0.2";
const std::string kLoad = "DATA\nn\nrun.pik\nSPEC_TYP 2\nHIST_# 1,3\n\nFFT(GO)\nn\n";

TEST(ResultsSession, AmplitudeSpectrumOfARunToPng) {
  ScratchDir dir;
  pikgen(dir, kRun);
  const BatchRun r = run_batch(dir, kLoad + "PLOT\nAMPLITUD\n\n\nHARDCOPY\namplitude.png/png\n"
                                            "EXIT\nEXIT\n");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(in_order(r.out, {"SEE: PLOT\n", "Plot WHAT ? AMPLITUD\n", " First 3 amplitude peaks:",
                               "Truncation limit (0 for none): \n", " Freq range ",
                               "Plot interval (MHz) [<=0 for MIN,MAX]: \n", "DOPLOT: HARDCOPY\n",
                               "Format? (filename/devicetype): amplitude.png/png\n", "DOPLOT: EXIT\n"}));
  PngImage image;
  ASSERT_TRUE(read_png(dir.file("amplitude.png"), image));
  if (!image.has_pixels) GTEST_SKIP() << "built without libpng: pixels not checked";
  // The plot area: between the frame's sides.
  const auto [left, right] = plot::testing::frame_sides(image);
  ASSERT_GT(right - left, 200);
  // At the default size the frame fills the page, the upper half too (a start-up height of 4
  // inches left its top third blank).
  const auto [top, bottom] = plot::testing::frame_rows(image);
  EXPECT_GT(top, 0);
  EXPECT_LT(top, static_cast<int>(image.height) / 4);
  EXPECT_GT(bottom, static_cast<int>(image.height) * 3 / 4);
  int column = -1, row = -1;
  plot::testing::highest_pixel(image, 0, column, row);  // the blue curve's top: the line
  ASSERT_GE(column, 0);
  // The window runs from 0 to about 1.1 times the highest frequency (PGPLOT's margin of a
  // tenth of the range), so the line at 5 MHz lies near 5 / (1.1 fmax) of the width.
  const std::size_t to = r.out.find(" MHz.", r.out.find(" Freq range "));
  const double fmax = std::strtod(r.out.c_str() + r.out.rfind(" to ", to) + 4, nullptr);
  ASSERT_GT(fmax, 10.0);
  const double fraction = static_cast<double>(column - left) / (right - left);
  EXPECT_NEAR(fraction, 5.0 / (1.1 * fmax), 0.01);
}

TEST(ResultsSession, TheFourRunScanOfTheExample) {
  ScratchDir dir;
  std::ifstream in(std::string(ZELTRA_SOURCE_DIR) + "/examples/scan.cmd");
  std::ostringstream script;
  script << in.rdbuf();
  // The runs, made by the pikgen commands the file's comment names.
  std::istringstream lines(script.str());
  int runs = 0;
  for (std::string line; std::getline(lines, line);) {
    const std::string mark = "!   pikgen ";
    if (line.rfind(mark, 0) != 0) continue;
    pikgen(dir, line.substr(mark.size()));
    ++runs;
  }
  ASSERT_EQ(runs, 4);
  const BatchRun r = run_batch(dir, script.str());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("ERROR"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("***"), std::string::npos) << r.out;
  EXPECT_TRUE(in_order(r.out, {" 3-D view: spectrum 1 of the stack, \"Y\" =  100.",
                               " 3-D view: spectrum 2 of the stack, \"Y\" =  200.",
                               " 3-D view: spectrum 3 of the stack, \"Y\" =  300.",
                               " 3-D view: spectrum 4 of the stack, \"Y\" =  400.",
                               "Format? (filename/devicetype): scan.png/png\n", "SEE: EXIT\n"}));
  PngImage image;
  ASSERT_TRUE(read_png(dir.file("scan.png"), image));
  if (!image.has_pixels) GTEST_SKIP() << "built without libpng: pixels not checked";
  // Four curves, whose maxima move right as the field grows.
  int last = -1;
  for (int c = 0; c < 4; ++c) {
    int column = -1, row = -1;
    plot::testing::highest_pixel(image, c, column, row);
    ASSERT_GE(column, 0) << "curve " << c << " not drawn";
    EXPECT_GT(column, last) << "curve " << c;
    last = column;
  }
}

TEST(ResultsSession, SpectrumDbFileReadBackThroughDataAndTransformed) {
  ScratchDir dir;
  pikgen(dir, kRun);
  // DB_FFT of 0 to 10 MHz, then DATA reads that table (frequency as x, real part as y). The
  // table's closing empty lines end with the reader and answer nothing after it: the two empty
  // lines below are the user's, the transform and no time plot.
  const BatchRun r = run_batch(dir, kLoad + "DB_FFT\n0,10\nspec.db\nDATA\nDATA\ny\n@spec.db\n1\n2\n"
                                            "\n\nEXIT\n");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  const std::string table = read_file(dir.file("spec.db"));
  ASSERT_NE(table.find(" DATA  FREQ REAL IMAG ABS \n\\-e\n"), std::string::npos) << table;
  const int rows = count_of(table, ", \n");
  ASSERT_GT(rows, 100);
  EXPECT_TRUE(in_order(r.out, {"XYREAD_DB> @spec.db", " Variable # for X > 1",
                               " Variable # for Y > 2",
                               " " + std::to_string(rows) + " data points.  Total now",
                               " Got data.  Do FFT...", " Plot TIME Spectrum S(t)? ",
                               "  Peak in bin #"}));
  EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Please answer"), std::string::npos);
  // Two transforms in FFT.PRT: the run's, then the table's.
  EXPECT_EQ(count_of(read_file(dir.file("FFT.PRT")), "-bin Fast Fourier Transform on"), 2);
}

// The numbers of the rows of a text block: every line that begins with a number.
std::vector<std::vector<double>> number_rows(const std::string& text) {
  std::vector<std::vector<double>> rows;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    for (char& c : line) {
      if (c == ',') c = ' ';
    }
    std::istringstream fields(line);
    std::vector<double> v;
    for (double x; fields >> x;) v.push_back(x);
    if (!v.empty() && v.size() >= 5) rows.push_back(v);
  }
  return rows;
}

TEST(ResultsSession, PeakDbFileListsThePeaksOfTheTable) {
  ScratchDir dir;
  pikgen(dir, kRun + " --signal A=0.1,f=12,lambda=0.5");
  const BatchRun r = run_batch(dir, kLoad + "DB_PEAKS\n5\npeaks.db\nEXIT\n");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // The table after DB_PEAKS on the terminal, in frequency order.
  const std::string header =
      "   # Frequency (MHz)   Amplitude    Phase   Conf. Level   Apparent FWHM\n";
  const std::size_t at = r.out.rfind(header);
  ASSERT_NE(at, std::string::npos) << r.out;
  const std::string after = r.out.substr(at + header.size());
  const auto table = number_rows(after.substr(0, after.find(" Write to a .DB file:")));
  // The file: frequency, its error, amplitude, its error, phase, confidence level, width.
  const std::string file = read_file(dir.file("peaks.db"));
  const auto rows = number_rows(file.substr(file.find(" DATA  FRQ AMPL PHAS CONF FWHM")));
  ASSERT_GE(table.size(), 2u);
  ASSERT_EQ(rows.size(), table.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(table[i].size(), 6u);
    ASSERT_EQ(rows[i].size(), 7u);
    EXPECT_EQ(table[i][0], static_cast<double>(i + 1));  // the row's number
    EXPECT_DOUBLE_EQ(rows[i][0], table[i][1]);  // frequency
    EXPECT_DOUBLE_EQ(rows[i][2], table[i][2]);  // amplitude
    EXPECT_DOUBLE_EQ(rows[i][4], table[i][3]);  // phase
    EXPECT_DOUBLE_EQ(rows[i][5], table[i][4]);  // confidence level
    EXPECT_DOUBLE_EQ(rows[i][6], table[i][5]);  // width
    if (i > 0) {
      EXPECT_GT(rows[i][0], rows[i - 1][0]);  // frequency order
    }
  }
  EXPECT_TRUE(in_order(file, {" TITLE\n", " LABELS\n", " Apparent FWHM (MHz)\n\n",
                              " DATA  FRQ AMPL PHAS CONF FWHM\n"}));
  ASSERT_GE(file.size(), 4u);
  EXPECT_EQ(file.substr(file.size() - 4), ",\n\n\n");  // the last row, then two empty lines
}

// BEST and GUESS on an undamped line of asymmetry 0.2 at 100 G, phase 30 degrees, over the
// whole good range in 12.5 ns bins: BEST calls the amplitude an amplitude and gives the
// asymmetry 0.2 (it called twice that "Peak Asymm") and the line's frequency between the bins
// with its error; GUESS starts the fit from physical values inside their limits (it offered
// twice the asymmetry, the phase 0 and the width in MHz as the rate), names the run's file and
// the background taken, and after more than four signals asks the rest of the peaks so that the
// commands that follow stay commands.
TEST(ResultsSession, BestAndGuessGivePhysicalValues) {
  ScratchDir dir;
  pikgen(dir, "--out run.pik --hists 2 --n0 5000 --signal A=0.2,B=100,lambda=0,phi=30");
  const BatchRun r = run_batch(
      dir, "DATA\nn\nrun.pik\nSPEC_TYP 2\nHIST_# 1,2\nTIMES 0,0,12.5\n\nFFT(GO)\nn\nBEST 1,2\n\nn\n"
           "GUESS\n\n5\n1\n\n1\n\n1\n\n1\n\n1\nBEST 0.2,1.3\n\nn\nEXIT\n");
  EXPECT_EQ(r.status, 0) << r.err;
  const double line = 100 * 0.01355388;
  EXPECT_NEAR(number_after(r.out, " Peak Ampl  ="), 0.4, 0.02);
  EXPECT_NEAR(number_after(r.out, "Asymmetry ="), 0.2, 0.01);
  double f = 0.0, df = 0.0;
  const std::size_t at = r.out.find(" Line interpolated at");
  ASSERT_NE(at, std::string::npos) << r.out;
  ASSERT_EQ(std::sscanf(r.out.c_str() + at, " Line interpolated at %lf +- %lf MHz", &f, &df), 2);
  EXPECT_GT(df, 0.0);
  EXPECT_LT(df, 0.02);
  EXPECT_NEAR(f, line, 3 * df + 1e-4);
  // The second BEST's range ends below the line: its maximum is at that end, and it says so.
  EXPECT_NE(r.out.find(" *** Largest value at an end of the range"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" *** The file takes at most 4 signals"), std::string::npos);
  EXPECT_EQ(r.out.find("Unrecognized"), std::string::npos) << r.out;

  // The parameter lines: start, step, lower and upper limit.
  const std::string guess = read_file(dir.file("1.i"));
  auto values = [&](const std::string& name) {
    std::vector<double> v(4, NAN);
    const std::size_t at = guess.find(name);
    if (at != std::string::npos) {
      std::istringstream in(guess.substr(at + name.size()));
      for (double& x : v) in >> x;
    }
    return v;
  };
  const auto phase = values("Phase1"), asym = values("Asymm1"), freq = values("Freq_1"),
             relax = values("Relax1");
  EXPECT_NEAR(phase[0], 30.0, 5.0);
  EXPECT_NEAR(asym[0], 0.2, 0.03);
  EXPECT_NEAR(freq[0], line, 0.01);
  EXPECT_LT(relax[0], 0.1);
  for (const auto& p : {phase, asym, freq, relax}) {
    EXPECT_GE(p[0], p[2]);
    EXPECT_LE(p[0], p[3]);
  }
  EXPECT_GE(freq[2], 0.0);
  EXPECT_TRUE(in_order(guess, {"SIGNAL  2, 3, 4, 5,\n", "SIGNAL 14,15,16,17,\n", "run.pik\n",
                               "BACKGRND   10, 190,   10, 190,"}));
  EXPECT_EQ(guess.find("SIGNAL 18"), std::string::npos);
}

// UNITS shows the frequency axis as fields: the peak table, the plot interval, the peak and the
// spectrum DB files in gauss (then tesla), a 100 G line at 100 G; MHZ brings the frequencies
// back. BEST keeps its range in MHz.
// What to plot may follow PLOT on its line, as the help writes "PLOT MAXENT" (the word was
// read as PLOT's number: "EVAL: AMPLITUD is not defined", and no plot).
TEST(ResultsSession, WhatToPlotFollowsPlotOnItsLine) {
  ScratchDir dir;
  pikgen(dir, kRun);
  const BatchRun r = run_batch(dir, kLoad + "PLOT AMPLITUD\n\n\nHARDCOPY\nline.png/png\nEXIT\nEXIT\n");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("EVAL:"), std::string::npos) << r.out;
  EXPECT_TRUE(in_order(r.out, {"SEE: PLOT AMPLITUD\n", " First 3 amplitude peaks:",
                               "Format? (filename/devicetype): line.png/png\n", "DOPLOT: EXIT\n"}));
  EXPECT_TRUE(zeltra::testing::file_exists(dir.file("line.png")));
}

TEST(ResultsSession, UnitsShowTheFrequencyAxisAsFields) {
  ScratchDir dir;
  pikgen(dir, "--out run.pik --hists 2 --n0 5000 --signal A=0.2,B=100,lambda=0");
  const BatchRun r = run_batch(
      dir, "DATA\nn\nrun.pik\nSPEC_TYP 2\nHIST_# 1,2\nTIMES 0,0,12.5\n\nFFT(GO)\nn\n"
           "UNITS GAUSS\nALL\nDB_PEAKS\n3\npeaks.db\nDB_FFT\n50,150\nfft.db\n"
           "UNITS\nTESLA\nALL\nUNITS M\nALL\nBEST 1,2\n\nn\nEXIT\n");
  EXPECT_EQ(r.status, 0) << r.err;
  const double df = 0.02;  // MHz, about a bin of the 12.5 ns spectrum
  // The table under `header` has a row at `value` (its first column), within `tolerance`.
  auto has_row = [&](const std::string& header, double value, double tolerance) {
    const std::size_t at = r.out.find(header);
    if (at == std::string::npos) return false;
    const std::string after = r.out.substr(at + header.size());
    for (const auto& row : number_rows(after.substr(0, after.find("SEE:")))) {
      if (row.size() >= 2 && std::fabs(row[1] - value) <= tolerance) return true;
    }
    return false;
  };
  EXPECT_TRUE(has_row("   #       Field (G)   Amplitude", 100.0, df / 0.01355388));
  EXPECT_TRUE(has_row("   #       Field (T)   Amplitude", 0.01, 1e-4 * df / 0.01355388));
  EXPECT_TRUE(has_row("   # Frequency (MHz)   Amplitude", 100 * 0.01355388, df));
  // Both kinds of line start in the second column, as every line of the menu's replies.
  EXPECT_TRUE(in_order(r.out, {"\n Frequency axis in G: the fields B = f / 0.01355388 MHz/G.\n",
                               " Field range ", " G.\nPlot interval (G) [<=0 for MIN,MAX]: 50,150\n",
                               "\n Frequency axis in T:", "\n Frequency axis in MHz.\n",
                               "SEE: BEST 1,2\n", " Peak Ampl", " Corresponding field ="}));
  const std::string peaks = read_file(dir.file("peaks.db"));
  EXPECT_TRUE(in_order(peaks, {" LABELS\n Field (G)\n", " Apparent FWHM (G)\n", " DATA  FLD AMPL"}));
  const auto rows = number_rows(peaks.substr(peaks.find(" DATA  FLD")));
  ASSERT_FALSE(rows.empty());
  bool line = false;
  for (const auto& row : rows) line = line || std::fabs(row[0] - 100.0) < df / 0.01355388;
  EXPECT_TRUE(line) << peaks;
  // The spectrum file: its interval typed in gauss, its first column the field.
  const std::string fft = read_file(dir.file("fft.db"));
  EXPECT_TRUE(in_order(fft, {" LABELS\n Field (G)\n", " DATA  FIELD REAL IMAG ABS \n"}));
  const auto bins = number_rows(fft.substr(fft.find(" DATA  FIELD")));
  ASSERT_GT(bins.size(), 10u);
  EXPECT_NEAR(bins.front()[0], 50.0, 2.0);
  EXPECT_NEAR(bins.back()[0], 150.0, 2.0);
}

}  // namespace
}  // namespace zeltra::testing
