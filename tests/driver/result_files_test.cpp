// The result files, line by line against their record layouts, and read back: the peak DB file
// and the spectrum DB file through the DB reader, the initial-guess file and the moments file
// as the fitting program and the scan tables would take them.
#include "driver/result_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "dbfile/xyreaddb.h"
#include "dialogue/ask.h"
#include "dialogue/input.h"
#include "driver/state.h"
#include "output/units.h"
#include "results_fixture.h"

namespace zeltra::driver {
namespace {

using testing::ResultsTest;
using testing::Synthetic;
using testing::lines_of;

std::string padded(std::string s, std::size_t n) {
  s.resize(n, ' ');
  return s;
}
const std::string kTitle = "Run 2045: synthetic spectrum";
const std::string kTitleLine = " " + padded(kTitle, 100);  // 1X, A with the 100-character title

class ResultFileTest : public ResultsTest {
 public:
  void SetUp() override {
    ResultsTest::SetUp();
    // The spectrum parameters as the transform recorded them.
    SpectrumOrigin& o = xform.origin;
    o.run = 2045;
    o.jhist = {1, 2, 0, 0};
    o.ibg = {10, 90, 12, 95, 0, 0, 0, 0};
  }
  // Peak lists of known values (two peaks), as the table left them.
  void known_peaks() {
    PeakLists& pl = peaklists;
    pl.npk = pl.nshow = 2;
    pl.fpeak[0] = 1.3554f;
    pl.fpeak[1] = 2.7108f;
    pl.apeak[0] = 0.2f;
    pl.apeak[1] = 0.1f;
    pl.ppeak[0] = 0.7f;
    pl.ppeak[1] = -2.5f;
    pl.cpeak[0] = 0.999f;
    pl.cpeak[1] = 0.5f;
    pl.awpeak[0] = 0.05f;
    pl.awpeak[1] = 0.3f;
    stats.rmsamp = 0.0123f;
    // Each peak's bin between neighbours of equal height: its line lies on the bin.
    for (int i = 0; i < 2; ++i) {
      const int k = bin_of(pl.fpeak[i]);
      pl.ipeak[i] = k;
      bin(k) = {pl.apeak[i], 0.0f};
      bin(k - 1) = bin(k + 1) = {0.5f * pl.apeak[i], 0.0f};
    }
  }
  // Reads a DB file back as DATA does: "@file" at the reader's prompt, x and y columns typed.
  int read_back(const std::string& name, int jx, int jy) {
    xs_.assign(16384, 0.0f);
    dxs_ = ys_ = dys_ = xs_;
    feed("@" + name + "\n" + std::to_string(jx) + "\n" + std::to_string(jy) + "\n");
    std::int32_t n = 0;
    dbfile::xyread_db(n, 16384, xs_, dxs_, ys_, dys_);
    // The file's second closing empty line is still pending in the indirect input: it is not
    // an answer to the questions of the test that follow.
    while (dialogue::ask_luns.depth > 0) dialogue::set_ask_indir(0, 0);
    return n;
  }
  std::vector<float> xs_, dxs_, ys_, dys_;
};

// ---- Peak DB file ----------------------------------------------------------------------------

TEST_F(ResultFileTest, PeakDbFileHoldsTheListedPeaksAndReadsBack) {
  load({{{1.3554f, 0.2f}}});
  known_peaks();
  feed("peaks.db\n");
  write_peak_db_file(session_);
  const std::vector<std::string> want = {
      " TITLE",
      kTitleLine,
      " LABELS",
      " Frequency (MHz)",
      " Fourier Amplitude",
      " Phase",
      " Confidence Level",
      " Apparent FWHM (MHz)",
      "",
      " DATA  FRQ AMPL PHAS CONF FWHM",
      "      1.355400,0.012207,, 0.200000,0.012300,,    0.7000,,,     0.9990,,,       0.050000,,,",
      "      2.710800,0.012207,, 0.100000,0.012300,,   -2.5000,,,     0.5000,,,       0.300000,,,",
      "",
      ""};
  EXPECT_EQ(lines_of(file("peaks.db")), want);
  EXPECT_TRUE(shown(" Enter FileName > peaks.db"));

  ASSERT_EQ(read_back("peaks.db", 1, 2), 2);
  EXPECT_FLOAT_EQ(xs_[0], 1.3554f);
  EXPECT_FLOAT_EQ(ys_[0], 0.2f);
  EXPECT_FLOAT_EQ(dys_[0], 0.0123f);
  EXPECT_FLOAT_EQ(xs_[1], 2.7108f);
  EXPECT_FLOAT_EQ(ys_[1], 0.1f);
  ASSERT_EQ(read_back("peaks.db", 3, 5), 2);  // phase and width, which carry no error
  EXPECT_FLOAT_EQ(xs_[1], -2.5f);
  EXPECT_FLOAT_EQ(ys_[1], 0.3f);
  EXPECT_EQ(dys_[1], 0.0f);
}

// ---- Spectrum DB file ------------------------------------------------------------------------

// The header of a spectrum DB file up to its "\-e" line, for the apodization lines given.
std::vector<std::string> spectrum_header(const std::vector<std::string>& apodization) {
  std::vector<std::string> v = {
      " TITLE",
      kTitleLine,
      " COMMENTS",
      "  Spectrum type =  2.  Histograms = 1  2  0  0",
      "  Background bin range:    10    90    12    95     0     0     0     0",
      "  Time range:  0.0000 to 10.0000",
      "  Flatten =  T.  # of Frequency bins =   2048"};
  v.insert(v.end(), apodization.begin(), apodization.end());
  const std::vector<std::string> rest = {"  Frequency Range =    4.500000 to    5.500000 MHz",
                                         "  Zeroth Order Phase Correction: dPHI0 =  90.000000",
                                         " ",
                                         " LABELS",
                                         " Frequency (MHz)",
                                         " Real Fourier Amplitude",
                                         " Imag. Fourier Amplitude",
                                         " Magnitude Fourier Amplitude",
                                         "",
                                         " DATA  FREQ REAL IMAG ABS ",
                                         "\\-e"};
  v.insert(v.end(), rest.begin(), rest.end());
  return v;
}

TEST_F(ResultFileTest, SpectrumDbFileHeaderNamesTheTransform) {
  struct Case {
    const char* what;
    std::int32_t iapod;
    std::vector<std::string> lines;
  } cases[] = {
      {"exponential", kApodExponential,
       {"  APOD: EXPONENTIAL", "   Range: early=  0.5000 late=  1.0000. Const:  4.3943 \xB5s"}},
      {"gaussian", kApodGaussian,
       {"  APOD: GAUSSIAN   ", "   Range: early=  0.5000 late=  1.0000. Const:  4.3943 \xB5s"}},
      {"power", kApodPower,
       {"  APOD: POWER      ",
        "   Range: early=  0.5000 late=  1.0000. Const:  4.3943 \xB5s.  Power =  2.5000"}},
      {"weak", kApodWeak, {"  APOD: WEAK       ", "     over whole time range."}},
      {"none", kApodNone, {"  APOD: NONE       ", "     over whole time range."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    load({{{5.0f, 0.3f}}});
    xform.if_flat = true;
    xform.iapod = c.iapod;
    xform.tapod1 = 0.5f;
    xform.tapod2 = 1.0f;
    xform.tapod = 4.3943f;
    xform.pwr = 2.5f;
    seectrl.phlo = 4.5f;
    seectrl.phhi = 5.5f;
    seectrl.dphi0 = 0.25f * fftctrl.twopi;
    seectrl.lfreq_sel = false;
    feed("5,6\nspec.db\n");
    see_db_fft(session_);
    std::vector<std::string> got = lines_of(file("spec.db"));
    const std::vector<std::string> want = spectrum_header(c.lines);
    ASSERT_GT(got.size(), want.size());
    got.resize(want.size());
    EXPECT_EQ(got, want);
  }
}

TEST_F(ResultFileTest, SpectrumDbFileRowsNoiseAndReadingBackAsData) {
  load({{{5.5f, 0.3f, 0.4f}}, 0.02f});
  seectrl.lfreq_sel = false;
  feed("5,6\nspec.db\n");
  see_db_fft(session_);
  const float dfreq = xform.dfreq;
  const int i1 = static_cast<int>(5.0f / dfreq + 1.0f);  // 205
  const int i2 = static_cast<int>(6.0f / dfreq);         // 245
  EXPECT_TRUE(shown(" Freq range   0.02 to     49.98 MHz."));
  EXPECT_TRUE(shown("Plot interval (MHz) [<=0 for MIN,MAX]: 5,6"));
  EXPECT_TRUE(shown(" Using plot range :   5.  6."));
  EXPECT_TRUE(seectrl.lfreq_sel);

  // The noise outside the interval: bins 2 ... i1 and i2 ... nfbins-1.
  std::vector<std::complex<float>> outside;
  for (int k = 2; k <= i1; ++k) outside.push_back(bin(k));
  for (int k = i2; k <= fftctrl.nfbins - 1; ++k) outside.push_back(bin(k));
  auto rms = [&](auto part) {
    double m = 0.0, d = 0.0;
    for (const auto& c : outside) m += part(c);
    m /= static_cast<double>(outside.size());
    for (const auto& c : outside) d += (part(c) - m) * (part(c) - m);
    return std::sqrt(d / static_cast<double>(outside.size()));
  };
  const double rms_re = rms([](std::complex<float> c) { return double{c.real()}; });
  const double rms_im = rms([](std::complex<float> c) { return double{c.imag()}; });
  const double rms_a = rms([](std::complex<float> c) { return double{std::abs(c)}; });
  EXPECT_TRUE(shown(" NUMBER OF FREQ BINS AVERAGED OVER = " + std::to_string(outside.size())));
  auto printed = [&](const std::string& label) {
    const auto at = out_.find(label);
    return at == std::string::npos ? -1.0 : std::strtod(out_.c_str() + at + label.size(), nullptr);
  };
  EXPECT_NEAR(printed("RMS noise (REAL) on all but freq range plotted= "), rms_re, 1e-6);
  EXPECT_NEAR(printed("RMS noise (IMAG) on all but freq range plotted= "), rms_im, 1e-6);
  EXPECT_NEAR(printed("RMS noise (AMPL) on all but freq range plotted= "), rms_a, 1e-6);
  EXPECT_NEAR(rms_re, 0.02, 0.003);  // the noise put in

  // Rows: frequency without error, then real, imaginary and magnitude with the RMS noise.
  const int n = i2 - i1 + 1;
  const std::vector<std::string> lines = lines_of(file("spec.db"));
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 1], "");
  EXPECT_EQ(lines[lines.size() - 2], "");
  for (int col = 2; col <= 4; ++col) {
    SCOPED_TRACE(col);
    ASSERT_EQ(read_back("spec.db", 1, col), n);
    for (int i = 0; i < n; ++i) {
      const auto k = static_cast<std::size_t>(i);
      const std::complex<float> c = bin(i1 + i);
      const float want = col == 2 ? c.real() : col == 3 ? c.imag() : std::abs(c);
      const double err = col == 2 ? rms_re : col == 3 ? rms_im : rms_a;
      ASSERT_NEAR(xs_[k], freq_of(i1 + i), 1e-7);
      ASSERT_EQ(dxs_[k], 0.0f);
      ASSERT_NEAR(ys_[k], want, 1e-8 + 1e-6 * std::fabs(want));
      ASSERT_NEAR(dys_[k], err, 1e-6);
    }
  }
  // DB_FFT again: the interval is not asked a second time, the same rows are written.
  out_.clear();
  feed("again.db\n");
  see_db_fft(session_);
  EXPECT_FALSE(shown("Plot interval"));
  EXPECT_EQ(file("again.db"), file("spec.db"));
  // As DATA takes DB data: equally spaced x values, the last where the first two put it.
  const float t1 = xs_[0], dt = xs_[1] - xs_[0];
  const float tend = t1 + dt * static_cast<float>(n - 1);
  EXPECT_LE(std::fabs(xs_[static_cast<std::size_t>(n - 1)] - tend) / (tend + xs_[static_cast<std::size_t>(n - 1)]), 1e-6);
  EXPECT_FALSE(shown("***"));
}

TEST_F(ResultFileTest, SpectrumDbFileIntervals) {
  struct Case {
    const char* what;
    Synthetic data;
    bool selected;  // an interval chosen before (by PLOT, say): 2 ... 3 MHz
    std::string answers;
    int first, last;  // bins written
    bool asked;
  } cases[] = {
      {"the first time the interval is asked", {}, false, "5,6\nspec.db\n", 205, 245, true},
      {"then the last one is used without a question", {}, true, "spec.db\n", 82, 122, false},
      {"an upper end of 0 is the end of the spectrum", {}, false, "48\nspec.db\n", 1967, 2047,
       true},
      {"more than 4000 bins: the first 4000", {{}, 0.01f, 8192}, false, "\nspec.db\n", 2, 4001,
       true},
      {"an interval that does not fit this spectrum is asked again",
       {{}, 0.01f, 128, 0.2f},  // up to 2.48 MHz
       true,
       "1,2\nspec.db\n",
       52,
       102,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    load(c.data);
    seectrl.lfreq_sel = c.selected;
    seectrl.flo = 2.0f;
    seectrl.fhi = 3.0f;
    out_.clear();
    feed(c.answers);
    see_db_fft(session_);
    EXPECT_EQ(shown("Plot interval"), c.asked) << out_;
    ASSERT_EQ(read_back("spec.db", 1, 2), c.last - c.first + 1);
    EXPECT_NEAR(xs_[0], freq_of(c.first), 5e-9);  // written with 8 decimals
  }
}

TEST_F(ResultFileTest, SpectrumDbFileWithoutATransformIsNotWritten) {
  feed("");
  see_db_fft(session_);
  EXPECT_TRUE(shown("No frequency spectrum yet"));
  EXPECT_FALSE(shown("Enter FileName"));
}

// ---- Initial-guess file ----------------------------------------------------------------------

// The lines of one signal's parameters m+1 ... m+4.
std::vector<std::string> guess_tail(const std::string& name, const std::vector<std::string>& sig,
                                    const std::string& spectrum_line, const std::string& type_line) {
  std::vector<std::string> v = {" ",
                                "\\-E (turn off Echo in Indirect mode)",
                                "! -------------------- COMMENT for this run:",
                                "! COMMENT will go Here.",
                                "! ",
                                "! -------------------- NAME of TARGET \"Initial Guess\" File for RESULTS:",
                                "OUTPUT",
                                "MIN=" + name,
                                "! -------------------- SIGNAL commands:"};
  v.insert(v.end(), sig.begin(), sig.end());
  const std::vector<std::string> rest = {
      "! --------------------- SPECTRUM commands:",
      spectrum_line,
      "TDD:002045.wel",
      type_line,
      "HIST_#  1, 2, 0, 0,",
      "BACKGRND   10,  90,   12,  95,    0,   0,    0,   0,",
      "TIMES  0.0000,10.0000,  10.0000",
      "",
      "",
      "! --------------------- MINUIT commands:",
      "MIGRAD",
      "END"};
  v.insert(v.end(), rest.begin(), rest.end());
  return v;
}

TEST_F(ResultFileTest, GuessFileNumbersTheParametersByType) {
  // Two signals from the known peaks, 1000 bins of 10 ns without a window. Peak 1 (phase 0.7,
  // width 0.05 MHz, below the 0.12 MHz of an undamped line over 10 us) starts undamped: rate 0
  // and the asymmetry half its amplitude 0.2. Peak 2 is given the rate 0.5: its amplitude 0.1
  // is 2 A times the mean of exp(-0.5 t) over the bins. Phases are the peaks' with the sign of
  // the signal (the transform shows cos(wt + phi) as -phi), in degrees; the frequency steps and
  // limits come from the widths (MHz).
  double mean_decay = 0.0;
  for (int k = 0; k < 1000; ++k) mean_decay += std::exp(-0.5 * 0.01 * k) / 1000.0;
  const double a2 = 0.1 / (2.0 * mean_decay);
  char asymm2[64];
  std::snprintf(asymm2, sizeof asymm2, "  Asymm2  %10.5f%10.5f  -0.50000   0.50000", a2, 0.05 * a2);
  const double to_degrees = 180.0 / std::numbers::pi;
  char phase1[64], phase2[64];
  std::snprintf(phase1, sizeof phase1, "  Phase1  %10.2f      5.00   -300.00    300.00", -0.7 * to_degrees);
  std::snprintf(phase2, sizeof phase2, "  Phase2  %10.2f      5.00   -300.00    300.00", 2.5 * to_degrees);
  const std::vector<std::string> signals = {
      phase1,
      "  Asymm1     0.10000   0.00500  -0.50000   0.50000",
      "  Freq_1    1.355400  0.025000  1.230400  1.480400",
      "  Relax1      0.0000    0.0300   -0.3000    0.3000",
      phase2,
      asymm2,
      "  Freq_2    2.710800  0.150000  1.960800  3.460800",
      "  Relax2      0.5000    0.0500    0.0000    5.0000"};
  auto numbered = [&](int first) {
    std::vector<std::string> v;
    for (std::size_t i = 0; i < signals.size(); ++i) {
      char n[8];
      std::snprintf(n, sizeof n, " %3d", first + static_cast<int>(i));
      v.push_back(n + signals[i]);
    }
    return v;
  };
  struct Case {
    const char* what;
    std::int32_t type;
    std::vector<std::string> leading;
    int first;  // number of the first signal parameter
    std::vector<std::string> signal_lines;
    std::string spectrum_line, type_line;
  } cases[] = {
      {"type 2: Alpha, then 2-5 and 6-9",
       spectrum::kAsymmetry,
       {kTitleLine, "   1  Alpha        1.0000       0.1       0.2       5.0"},
       2,
       {"SIGNAL  2, 3, 4, 5,", "SIGNAL  6, 7, 8, 9,"},
       "SPECTRUM 1,  ,  ,  ,  ,  ,  ,  ,  ,",
       "SPEC_TYP 2,    0.0000, 0.0000"},
      {"type 0: Norm and Backgrnd, then 3-6 and 7-10",
       spectrum::kRawCounts,
       {kTitleLine, "   1  Norm         500.00     22.36    250.00   1000.00",
        "   2  Backgrnd   2.000000  0.200000  0.000000 10.000000"},
       3,
       {"SIGNAL  3, 4, 5, 6,", "SIGNAL  7, 8, 9,10,"},
       "SPECTRUM 1, 2,  ,  ,  ,  ,  ,  ,  ,",
       "SPEC_TYP 0,    0.0000, 0.0000"},
      {"type 4: the signals alone, 1-4 and 5-8",
       spectrum::kRotatingFrame,
       {},
       1,
       {"SIGNAL  1, 2, 3, 4,", "SIGNAL  5, 6, 7, 8,"},
       "SPECTRUM 1,  ,  ,  ,  ,  ,  ,  ,  ,",
       "SPEC_TYP 4,    0.0000, 0.0000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    load({{{1.3554f, 0.2f}}, 0.01f, 2048, 0.01f, 1000, c.type});
    known_peaks();
    xform.norm = 5000.0f;  // per 10 ns bin: 500 per ns
    xform.bkgnd = 2.0f;
    xform.tmax = 10.0f;
    out_.clear();
    // The offered name, 2 signals, peak 1 with its own rate, peak 2 with the rate 0.5.
    feed("\n2\n1\n\n2\n0.5\n");
    see_guess(session_);
    std::vector<std::string> want = c.leading;
    const std::vector<std::string> sig = numbered(c.first);
    want.insert(want.end(), sig.begin(), sig.end());
    const std::vector<std::string> tail =
        guess_tail("2045.i", c.signal_lines, c.spectrum_line, c.type_line);
    want.insert(want.end(), tail.begin(), tail.end());
    EXPECT_EQ(lines_of(file("2045.i")), want);
    EXPECT_TRUE(shown("Name of \"FIT\" Initial-Guess (.i) File: [2045.i] >"));
    EXPECT_TRUE(shown(" Which Peak for Signal # 2?"));
    EXPECT_TRUE(shown(" Est. Relax. Rate (per \xB5s) =  [0.]")) << out_;
  }
}

TEST_F(ResultFileTest, GuessAsksAgainForAPeakThatIsNotListed) {
  load({{{1.3554f, 0.2f}}});
  known_peaks();
  feed("\n1\n0\n3\n-1\n2\n\n");
  see_guess(session_);
  EXPECT_EQ(count(" *** Peak number"), 3);
  EXPECT_TRUE(shown(" *** Peak number     3 is not listed: give 1 to    2."));
  EXPECT_NE(file("2045.i").find("  Freq_1    2.710800"), std::string::npos);
}

// At most four signals go into the file. More are said, and their peaks still asked, so the
// answers that follow stay with their questions (a fifth answer was read as a SEE command).
TEST_F(ResultFileTest, GuessSignalCountIsHeldToOneToFour) {
  struct Case {
    std::string answer;
    int asked, signals;
  } cases[] = {{"", 1, 1}, {"0", 1, 1}, {"-3", 1, 1}, {"3", 3, 3}, {"6", 6, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    load({{{1.3554f, 0.2f}}});
    known_peaks();
    out_.clear();
    std::string answers = "\n" + c.answer + "\n";
    for (int s = 0; s < c.asked; ++s) answers += s < c.signals ? "1\n\n" : "2\n";
    feed(answers + "after\n");
    see_guess(session_);
    const std::string text = file("2045.i");
    int n = 0;
    for (auto at = text.find("\nSIGNAL "); at != std::string::npos; at = text.find("\nSIGNAL ", at + 1)) ++n;
    EXPECT_EQ(n, c.signals);
    EXPECT_EQ(shown(" *** The file takes at most 4 signals: the peaks asked for signals 5 to  6"
                    " are not written."),
              c.asked > 4);
    Text<8> next;
    dialogue::ask1("next? ", "8A", next);
    EXPECT_EQ(next.trimmed(), "after") << "the answers stay in step";
  }
}

TEST_F(ResultFileTest, GuessWithoutPeaksWritesNothing) {
  load({{}});
  peaklists.npk = peaklists.nshow = 0;
  feed("");
  see_guess(session_);
  EXPECT_TRUE(shown(" *** No significant peaks"));
  EXPECT_FALSE(shown("Initial-Guess"));
  EXPECT_FALSE(zeltra::testing::file_exists(dir_.file("2045.i")));
}

TEST_F(ResultFileTest, GuessFileThatCannotBeCreatedIsAskedAgain) {
  dialogue::input_force_batch(0);  // at the terminal
  load({{{1.3554f, 0.2f}}});
  known_peaks();
  xform.origin.run = 0;
  std::filesystem::create_directory(dir_.file("0.i"));  // the offered name is a directory
  feed("\nnodir/x.i\nfit.i\n1\n1\n\n");
  see_guess(session_);
  EXPECT_EQ(count(" *** Could not open file "), 2);
  EXPECT_TRUE(shown(" *** Could not open file nodir/x.i: No such file or directory"));
  EXPECT_TRUE(shown("[nodir/x.i] >"));  // the last name typed is offered again
  const std::string text = file("fit.i");
  EXPECT_NE(text.find("MIN=fit.i"), std::string::npos);
  EXPECT_NE(text.find("TDD:000000.wel"), std::string::npos);
}

// A guess file on a full disk is said and closed; at the terminal no signal is asked for it.
TEST_F(ResultFileTest, GuessFileThatCannotBeWrittenAsksNoMoreAtTheTerminal) {
  dialogue::input_force_batch(0);  // at the terminal
  load({{{1.3554f, 0.2f}}});
  known_peaks();
  feed("/dev/full\n1\n1\n\n");
  see_guess(session_);
  EXPECT_TRUE(shown(" *** Cannot write \"/dev/full\": No space left on device; the file is"
                    " closed ***"))
      << out_;
  EXPECT_FALSE(shown("How many Signals?")) << out_;
  EXPECT_FALSE(shown("Which Peak")) << out_;
}

// ---- Moments file ----------------------------------------------------------------------------

TEST_F(ResultFileTest, MomentsFileIsOneContinuedLineAndIsClosed) {
  const FrequencyMoments m{5.0f, 0.01f, 0.001f, 0.628f, 0.0628f};
  write_moments_file(session_, m);
  EXPECT_FALSE(output::unit_is_open(fileio.lfdb_lsh));
  const std::vector<std::string> want = {" RUN=  2045,,, \\",
                                         "  IND_VAR = 0,,, \\",
                                         "  AVGFRQ=   5.00000    ,,, \\",
                                         "  M2=  0.100000E-01,,, \\",
                                         "  M3=  0.100000E-02,,, \\",
                                         "  SIGM_VRO=  0.628000    ,,, \\",
                                         "  SKEW=  0.628000E-01,,, \\",
                                         "   " + padded(kTitle, 100)};
  EXPECT_EQ(lines_of(file("2045.aff")), want);
  // Run numbers: the name has all the digits and no blanks.
  xform.origin.run = -7;
  write_moments_file(session_, m);
  EXPECT_EQ(lines_of(file("7.aff"))[0], " RUN=     7,,, \\");
  EXPECT_EQ(run_file_name(0, ".i"), "0.i");
  EXPECT_EQ(run_file_name(12345678, ".i"), "12345678.i");
}

TEST_F(ResultFileTest, MomentsFileThatCannotBeCreatedIsAskedFor) {
  dialogue::input_force_batch(0);  // at the terminal
  xform.origin.run = 0;
  std::filesystem::create_directory(dir_.file("0.aff"));
  feed("moments.aff\n");
  write_moments_file(session_, {1.0f, 0.0f, 0.0f, 0.0f, 0.0f});
  EXPECT_TRUE(shown(" *** Could not open file 0.aff: "));
  EXPECT_TRUE(shown("Name of moments (.aff) File: [0.aff] >"));
  EXPECT_EQ(lines_of(file("moments.aff"))[0], " RUN=     0,,, \\");
}

// In a script the line after a result file name that does not open is no second try at the
// name: GUESS stops the session (status 3) before the line could be written as a file name; the
// moments file, whose name the script did not choose, is left unwritten and the session goes on.
TEST_F(ResultFileTest, AResultFileThatDoesNotOpenInBatchMode) {
  xform.origin.run = 0;
  std::filesystem::create_directory(dir_.file("0.aff"));
  feed("BEST 1,2\n");
  write_moments_file(session_, {1.0f, 0.0f, 0.0f, 0.0f, 0.0f});
  EXPECT_TRUE(shown(" *** Could not open file 0.aff: Is a directory\n *** The moments are not written"
                    " to a file ***\n"))
      << out_;
  EXPECT_FALSE(std::filesystem::exists(dir_.file("BEST 1,2")));
  load({{{1.3554f, 0.2f}}});
  known_peaks();
  EXPECT_EXIT(
      {
        zeltra::testing::disarm_exit_guard();  // this stop is expected
        feed("nodir/x.i\nDB_FFT\n");
        see_guess(session_);
        std::_Exit(9);
      },
      ::testing::ExitedWithCode(3),
      "^zeltra: stopped: file \"nodir/x.i\" cannot be opened: No such file or directory\n$");
  EXPECT_FALSE(std::filesystem::exists(dir_.file("DB_FFT")));
}

}  // namespace
}  // namespace zeltra::driver
