#include "driver/peak_report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "calc/evaltab.h"
#include "driver/commands.h"
#include "driver/see_fixture.h"
#include "driver/state.h"
#include "driver/transform.h"

namespace zeltra::driver {
namespace {

using testing::SeeTest;
using testing::SpectrumSpec;
using testing::three_lines;

double variable(const char* name) {
  double v = -1.0;
  EXPECT_TRUE(calc::evallookup(name, v, static_cast<int>(std::string(name).size()))) << name;
  return v;
}

// ---- Statistics report -------------------------------------------------------------------------

TEST_F(SeeTest, StatisticsReportGoesToTheTerminalAndThePrintFileInItsLayouts) {
  load_spectrum(three_lines());
  seectrl.iseecmd = kSeeBest;
  seectrl.if_3d = true;
  peaklists.byfreq = true;
  power_statistics(session_);
  statistics_report(session_);

  EXPECT_EQ(take_prt(),
            "\n"
            " Avg Power excl. 1st & Last bins  =   1.52    \n"
            " Avg Power excl. peaks above 7*raw avg =   1.00    \n"
            "\n"
            " Theor Avg Power =   0.00       Max Power =   100.    \n"
            "\n"
            " Peak in bin #  201  at   100.00     MHz.\n"
            "\n"
            " -- Avg Power Sans Peaks used to calc. Conf Levels --\n"
            "\n");
  // After a transform the table itself waits for ALL; the terminal has the strongest bin only.
  EXPECT_EQ(take_out(), "\n  Peak in bin #   201  at      100.00     MHz.\n\n");
  EXPECT_FLOAT_EQ(stats.avgraw, 385.0f / 254.0f);
  EXPECT_FLOAT_EQ(stats.avgpow, 1.0f);
  EXPECT_FLOAT_EQ(stats.rmsamp, 1.0f);
  EXPECT_FLOAT_EQ(stats.maxpow, 100.0f);
  EXPECT_EQ(stats.ipkmax, 201);
  EXPECT_DOUBLE_EQ(variable("PKFRQ"), 100.0);
  EXPECT_EQ(seectrl.iseecmd, 0);
  EXPECT_FALSE(seectrl.if_3d);
  EXPECT_FALSE(peaklists.byfreq);
  EXPECT_TRUE(peaklists.peaks_done);
  EXPECT_EQ(peaklists.npk, 3);
  EXPECT_EQ(peaklists.nshow, 3);
}

// PKFRQ is the frequency reported, in the lab frame, as every range is typed (BEST
// PKFRQ-0.5,PKFRQ+0.5 must find the peak of a rotating-frame spectrum too).
TEST_F(SeeTest, RotatingFrameReportsShiftedFrequenciesAndHandsTheCalculatorTheSame) {
  SpectrumSpec s = three_lines();
  s.shift = 10.0f;
  transformed(s);
  EXPECT_FLOAT_EQ(stats.pkfreq, 110.0f);
  EXPECT_DOUBLE_EQ(variable("PKFRQ"), 110.0);
  EXPECT_FLOAT_EQ(peaklists.fpeak[0], 110.0f);
}

TEST_F(SeeTest, NormalisationScalesEveryBinAndTheLastByHalf) {
  SpectrumSpec s = three_lines();
  s.floor = {1.0f, 0.0f};
  load_spectrum(s);
  normalise_spectrum(std::span(fftdata.tran).first(256), 2.0f, 0.0f);
  power_statistics(session_);
  EXPECT_EQ(fftdata.tran[0], std::complex<float>(2.0f, 0.0f));    // bin 1
  EXPECT_EQ(fftdata.tran[255], std::complex<float>(1.0f, 0.0f));  // bin nfbins: half of g
  EXPECT_EQ(fftdata.tran[1], std::complex<float>(2.0f, 0.0f));
  EXPECT_EQ(fftdata.tran[200], std::complex<float>(20.0f, 0.0f));
  EXPECT_EQ(fftdata.tran[256], std::complex<float>(1e6f, 1e6f));  // beyond: untouched
  EXPECT_FLOAT_EQ(stats.avgpow, 4.0f);
  EXPECT_FLOAT_EQ(stats.maxpow, 400.0f);
  EXPECT_FALSE(peaklists.peaks_done);
}

// ---- The peak table ----------------------------------------------------------------------------

TEST_F(SeeTest, AllPrintsTheTableOnBothUnitsInItsLayout) {
  transformed(three_lines());
  see_all(session_);
  // Phases are moved back to time 0 from tmin = 0.125 us: 0 + 25 pi, -1 + 7.5 pi and
  // 2 + 17.5 pi, each reduced modulo 2 pi. The 9-power line has CL (1 - e^-9)^256.
  const std::string table =
      "\n"
      "          3 SIGNIFICANT (over 30% Conf Level) PEAKS;\n"
      "\n"
      "          the highest   3  follow:\n"
      "\n"
      "   # Frequency (MHz)   Amplitude    Phase   Conf. Level   Apparent FWHM\n"
      "\n"
      "   1     100.000000   10.000000    3.1416     1.0000       0.555556\n"
      "   2      30.000000    5.000000    3.7124     1.0000       0.625000\n"
      "   3      70.000000    3.000000    0.4292     0.9689       0.750000\n";
  EXPECT_EQ(take_prt(), table);
  EXPECT_EQ(take_out(), table);
  EXPECT_TRUE(peaklists.all_done);
  EXPECT_FLOAT_EQ(peaklists.first_freq, 100.0f);
  // A single-bin line of amplitude a on the floor 1 crosses its half height (a - 2)/(2 (a - 1))
  // of a bin out on either side: 10/9 bins of 0.5 MHz for the 100 MHz line.
  EXPECT_FLOAT_EQ(peaklists.first_width, 5.0f / 9.0f);
  for (int i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(peaklists.fpeak[i], 0.5f * static_cast<float>(peaklists.ipeak[i] - 1)) << i;
  }
}

TEST_F(SeeTest, WriteTableShowsHeaderAndRowsOnTheOneUnitAsked) {
  transformed(three_lines());
  write_peak_table(peaklists, output::kUnitStdout);
  const std::string out = take_out();
  EXPECT_EQ(take_prt(), "");
  EXPECT_EQ(table_frequencies(out), (std::vector<float>{100, 30, 70}));
}

// How the listed peaks and their order follow ALL, DB_PEAKS and the moment the lists are built.
struct ListingCase {
  const char* what;
  bool lists_built;  // the lists of the transform exist (false: as after ZERO, not rebuilt)
  std::vector<std::pair<int, std::string>> commands;  // SEE command and its answers
  std::vector<float> rows;                            // frequencies of the last table
  bool byfreq_after;
};

TEST_F(SeeTest, ListingsFollowTheCountAndOrderOfTheCommandThatBuiltTheLists) {
  const ListingCase cases[] = {
      {"ALL: by amplitude", true, {{kSeeAll, ""}}, {100, 30, 70}, false},
      {"DB_PEAKS: by frequency", true, {{kSeeDbPeaks, "3\n"}}, {30, 70, 100}, true},
      {"a later ALL lists in frequency order too",
       true,
       {{kSeeDbPeaks, "3\n"}, {kSeeAll, ""}},
       {30, 70, 100},
       false},
      {"a count for existing lists waits for the next build",
       true,
       {{kSeeDbPeaks, "2\n"}},
       {30, 70, 100},
       true},
      {"DB_PEAKS 2 builds: the two largest in frequency order",
       false,
       {{kSeeDbPeaks, "2\n"}},
       {30, 100},
       true},
      {"... and ALL then keeps their count and order",
       false,
       {{kSeeDbPeaks, "2\n"}, {kSeeAll, ""}},
       {30, 100},
       false},
      {"DB_PEAKS empty answer: the whole capacity", false, {{kSeeDbPeaks, "\n"}}, {30, 70, 100}, true},
      {"DB_PEAKS below 1: the whole capacity", false, {{kSeeDbPeaks, "-4\n"}}, {30, 70, 100}, true},
      {"ALL builds with 16", false, {{kSeeAll, ""}}, {100, 30, 70}, false},
      {"DB_PEAKS 1", false, {{kSeeDbPeaks, "1\n"}}, {100}, true},
  };
  for (const ListingCase& c : cases) {
    SCOPED_TRACE(c.what);
    session_.reset();
    transformed(three_lines());
    if (!c.lists_built) peaklists.peaks_done = false;
    for (const auto& [command, answers] : c.commands) {
      // A file name too, for the peak DB file DB_PEAKS writes after the table.
      feed(answers + "peaks.db\n");
      if (command == kSeeAll) see_all(session_);
      if (command == kSeeDbPeaks) see_db_peaks(session_);
    }
    const std::string out = take_out();
    const std::string prt = take_prt();
    EXPECT_EQ(table_frequencies(out), c.rows) << out;
    EXPECT_EQ(table_frequencies(prt), c.rows) << prt;
    EXPECT_EQ(peaklists.byfreq, c.byfreq_after);
    EXPECT_EQ(peaklists.nshow, static_cast<std::int32_t>(c.rows.size()));
    EXPECT_FLOAT_EQ(peaklists.first_freq, c.rows.front());
    if (c.commands.front().first == kSeeDbPeaks) {
      EXPECT_NE(out.find("Max. Number of significant peaks to show? (0: all) "), std::string::npos) << out;
    }
  }
}

// Every list moves with its entry: the widths and bins stay with their peaks through both sorts.
TEST_F(SeeTest, BinsAndWidthsStayWithTheirPeaksThroughBothOrders) {
  SpectrumSpec s = three_lines();
  // 30 MHz: the neighbours at half height count, the half level is crossed at the next bins
  // out (the floor): 2 bins = 1 MHz.
  s.lines[1].shoulder = 0.5f;
  transformed(s);
  feed("\npeaks.db\n");
  see_db_peaks(session_);
  const PeakLists& p = peaklists;
  ASSERT_EQ(p.nshow, 3);
  const float widths[] = {1.0f, 0.75f, 5.0f / 9.0f};  // 30, 70, 100 MHz
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_FLOAT_EQ(p.fpeak[i], 0.5f * static_cast<float>(p.ipeak[i] - 1));
    EXPECT_FLOAT_EQ(p.apeak[i], std::abs(fftdata.tran[p.ipeak[i] - 1]));
    EXPECT_FLOAT_EQ(p.awpeak[i], widths[i]);
  }
  EXPECT_NE(take_out().find("      30.000000    5.000000    3.7124     1.0000       1.000000\n"),
            std::string::npos);
}

TEST_F(SeeTest, WidthsAreMeasuredForTheListedPeaksOnly) {
  SpectrumSpec s;
  for (int i = 0; i < 20; ++i) s.lines.push_back({10 + 10 * i, 5.0f + static_cast<float>(i)});
  transformed(s);
  see_all(session_);
  EXPECT_EQ(peaklists.npk, 20);
  EXPECT_EQ(peaklists.nshow, 16);
  EXPECT_EQ(table_frequencies(take_out()).size(), 16u);
  for (int i = 0; i < 20; ++i) {
    if (i < 16)
      EXPECT_GT(peaklists.awpeak[i], 0.0f) << i;
    else
      EXPECT_EQ(peaklists.awpeak[i], 0.0f) << i;
  }
}

TEST_F(SeeTest, NoSignificantPeakPrintsNoTable) {
  SpectrumSpec s;  // the flat floor alone
  transformed(s);
  see_all(session_);
  feed("\npeaks.db\n");
  see_db_peaks(session_);
  EXPECT_EQ(peaklists.npk, 0);
  EXPECT_EQ(take_out().find("SIGNIFICANT"), std::string::npos);
  EXPECT_EQ(take_prt(), "");
}

TEST_F(SeeTest, PureNoiseListsFewPeaksAndAStrongLineStandsOutWithConfidenceNearOne) {
  SpectrumSpec s;
  s.nfbins = 8192;
  s.dfreq = 0.01f;
  s.noise_power = 2.0;
  s.seed = 11;
  transformed(s);
  EXPECT_NEAR(stats.avgpow / stats.avgraw, 1.0f, 0.03f);
  // Local maxima above the 30% level: a handful at most, each of them no surprise.
  EXPECT_LE(peaklists.npk, 4);
  for (int i = 0; i < peaklists.npk; ++i) EXPECT_LT(peaklists.cpeak[i], 0.999f);

  s.lines = {{5000, 15.0f, 0.3f}};  // power 225 against a noise power of 2
  session_.reset();
  transformed(s);
  EXPECT_NEAR(stats.avgpow, 2.0f, 0.1f);
  ASSERT_GE(peaklists.npk, 1);
  EXPECT_EQ(peaklists.ipeak[0], 5000);
  EXPECT_GT(peaklists.cpeak[0], 0.999999f);
}

// ---- BEST --------------------------------------------------------------------------------------

// The line is one bin between two of amplitude 1: the parabola's top is on it, and its error
// is the noise of one component, sqrt(avgpow / 2), times sqrt(2 D^2) / (2 D^2) with D = -18,
// in bins of 0.5 MHz; the field is the frequency over 0.01355342 MHz/G. The spectrum is no
// asymmetry (raw counts without N0): no asymmetry is given.
const char* const kBestTerminal =
    "\n"
    " Peak Ampl  =   10.000     (Real part =   10.000    )\n"
    "  at   100.000     MHz, or   628.319     Rad/\xB5s\n"
    " Line interpolated at   100.000000 +-  0.013889 MHz\n"
    " Corresponding field =     7377.961 +-     1.025 Gauss.\n"
    "\n"
    "\n"
    " Power at Peak =   100.000      compared with\n"
    " Average Power =   3.41463     on interval scanned\n"
    "     (overall Average Power =   1.00000    )\n"
    "\n"
    "     giving Confidence Level   1.00000    \n"
    "\n"
    " FREQUENCY (MHz) SPECTRUM:  \n"
    " Mean =   100.000    ; 2nd Moment =   0.00000    ; 3rd Moment =   0.00000    \n"
    "                     Varo's Sigma =   0.00000    ; \"Skewness\" =   0.00000    \n";

TEST_F(SeeTest, BestReportsPeakFieldPowerAndMomentsOfTheRange) {
  transformed(three_lines());
  feed("\nn\n");  // Amin: the RMS amplitude (1: only the line, of real part 10, passes); no muonium
  see_best(session_, MenuArgs{90.0f, 110.0f, 0, 0});
  const std::string out = take_out();
  EXPECT_EQ(out.find("Specify freq range"), std::string::npos) << out;
  EXPECT_NE(out.find(" BEST Peak from specified Freq range...\n"
                     " RMS Amplitude on full freq range =   1.\n"
                     " Min. ampl. for moment calc (default = RMS): \n"
                     " Muonium signal? n\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(kBestTerminal), std::string::npos) << out;
  // FFT.PRT has the same, its unit whole ("Rad/" lost its µs there).
  EXPECT_EQ(take_prt(), "\n\n BEST (highest) peak in range   90.00000  to  110.00000 MHz:\n" +
                            std::string(kBestTerminal));
  EXPECT_DOUBLE_EQ(variable("RMS_AMPL"), 1.0);
  EXPECT_FLOAT_EQ(peaklists.bestlo, 90.0f);
  EXPECT_FLOAT_EQ(peaklists.besthi, 110.0f);
  // What a scan table reads.
  ASSERT_TRUE(best.valid);
  EXPECT_FLOAT_EQ(best.interp_freq, 100.0f);
  EXPECT_NEAR(best.interp_err, 0.5 * std::sqrt(0.5) * std::sqrt(2.0 * 324.0) / 648.0, 1e-6);
  EXPECT_NEAR(best.field_error, best.interp_err / 0.01355342, 1e-4);
  EXPECT_FALSE(best.at_edge);
}

// A line between two bins: the parabola through the three amplitudes finds its top; the error
// follows the noise. Off the bin grid a Lorentzian sampled at k - 1, k, k + 1 comes back within
// a tenth of a bin.
TEST_F(SeeTest, BestInterpolatesTheLineBetweenBinsAndSaysWhenTheMaximumIsAtAnEnd) {
  SpectrumSpec s = three_lines();
  s.lines = {{201, 10.0f, 0.0f}};
  transformed(s);
  // Amplitudes 6, 10, 8 around bin 201: delta = (6 - 8) / (2 (6 - 20 + 8)) = 1/6 bin.
  fftdata.tran[199] = {6.0f, 0.0f};
  fftdata.tran[201] = {8.0f, 0.0f};
  feed("\nn\n");
  see_best(session_, MenuArgs{90.0f, 110.0f, 0, 0});
  EXPECT_TRUE(best.have_interpolation);
  EXPECT_NEAR(best.interp_freq, 100.0f + 0.5f / 6.0f, 1e-5);
  EXPECT_NEAR(best.interp_err, 0.5 * std::sqrt(0.5) * std::sqrt(2.0 * 36 + 6.0 * 4) / 72.0, 1e-6);
  // A range whose end holds the largest value: said, not interpolated, no error given.
  take_out();
  feed("\nn\n");
  see_best(session_, MenuArgs{90.0f, 100.0f, 0, 0});
  const std::string out = take_out();
  EXPECT_TRUE(best.at_edge);
  EXPECT_FALSE(best.have_interpolation);
  EXPECT_NE(out.find(" *** Largest value at an end of the range (  100.0000 MHz):\n"
                     "     the line may lie beyond it; widen the range.\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("Line interpolated"), std::string::npos);
  EXPECT_NE(out.find(" Corresponding field =   7377.96     Gauss.\n"), std::string::npos);
}

struct BestCase {
  const char* what;
  std::vector<MenuArgs> args;  // one BEST per entry
  std::string answers;
  std::vector<std::string> shown;
  std::vector<std::string> not_shown;
  std::vector<std::string> prt_shown;
  int reports = 1;  // times the print file gets the first of prt_shown
};

TEST_F(SeeTest, BestRangesDefaultsAndRefusals) {
  const MenuArgs none{};
  const BestCase cases[] = {
      {"asked range, then reused by an empty answer",
       {none, none},
       "90, 110\n\nn\n\n\nn\n",
       {"Specify freq range (MHz): 90, 110\n", "Default freq range (MHz) = 90, 1.1E2"},
       {},
       {" BEST (highest) peak in range   90.00000  to  110.00000 MHz:\n",
        " Corresponding field =     7377.961 +-     1.025 Gauss.\n"},
       2},
      {"the second value alone replaces the upper end",
       {none, none},
       "90, 110\n\nn\n0, 95\n\nn\n",
       {},
       {},
       {" BEST (highest) peak in range   90.00000  to   95.00000 MHz:\n",
        // 90 ... 95 MHz holds only the floor: the last of its equal powers wins.
        "  at   95.0000     MHz"}},
      {"muonium field",
       {{90, 110, 0, 0}},
       "\ny\n",
       {" Corresponding field =       71.711 +-     0.010 Gauss.\n"},
       {},
       {" Corresponding field =       71.711 +-     0.010 Gauss.\n"}},
      {"negative first value: the strongest peak +- 40 bins",
       {{-1, 0, 0, 0}},
       "\nn\n",
       {},
       {},
       {" BEST (highest) peak in range   80.00000  to  120.00000 MHz:\n"}},
      {"ends <= 0 are the ends of the spectrum",
       {{0, -3, 0, 0}},
       "\nn\n",
       {},
       {},
       {" BEST (highest) peak in range    0.50000  to  127.50000 MHz:\n"}},
      {"no bin above the minimum amplitude: no moments",
       {{90, 110, 0, 0}},
       "20\nn\n",
       {" FREQUENCY (MHz) SPECTRUM:  no moments: no real part in the range exceeds   20.0000    \n",
        " Peak Ampl  =   10.000"},
       {" Mean ="},
       {"no moments"}},
      {"a range beyond the spectrum is refused before any question",
       {{200, 300, 0, 0}},
       "",
       {" No frequency bin from  200.00000 to  300.00000 MHz;\n the spectrum runs from    0.50000 to  127.50000 MHz.\n"},
       {"Min. ampl.", "RMS Amplitude"},
       {}},
      {"no range at all: nothing to do",
       {none},
       "\n",
       {"Specify freq range (MHz): "},
       {"RMS Amplitude", "Default freq range"},
       {}},
  };
  for (const BestCase& c : cases) {
    SCOPED_TRACE(c.what);
    session_.reset();
    calc::evaltab_reset();
    transformed(three_lines());
    feed(c.answers);
    for (const MenuArgs& a : c.args) see_best(session_, a);
    const std::string out = take_out();
    const std::string prt = take_prt();
    for (const std::string& s : c.shown) EXPECT_NE(out.find(s), std::string::npos) << s << "\n" << out;
    for (const std::string& s : c.not_shown) EXPECT_EQ(out.find(s), std::string::npos) << s << "\n" << out;
    for (const std::string& s : c.prt_shown) EXPECT_NE(prt.find(s), std::string::npos) << s << "\n" << prt;
    if (!c.prt_shown.empty()) {
      int times = 0;
      for (auto at = prt.find(c.prt_shown[0]); at != std::string::npos;
           at = prt.find(c.prt_shown[0], at + 1)) {
        ++times;
      }
      EXPECT_EQ(times, c.reports);
    }
  }
}

}  // namespace
}  // namespace zeltra::driver
