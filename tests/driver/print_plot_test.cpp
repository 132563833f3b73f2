// PR_PLOT: the character plot in FFT.PRT, row by row against its layout.
#include "driver/print_plot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "driver/state.h"
#include "driver/statistics.h"
#include "results_fixture.h"

namespace zeltra::driver {
namespace {

using testing::ResultsTest;
using testing::Synthetic;
using testing::lines_of;

class PrintPlotTest : public ResultsTest {
 public:
  // The rows of the plot: the lines that end in its 40 plot columns, which begin with the bar
  // (or the dot of a weak bin).
  std::vector<std::string> rows() {
    std::vector<std::string> v;
    for (const std::string& l : lines_of(print_file())) {
      if (l.size() == 79 && (l[39] == 'I' || l[39] == '.')) v.push_back(l);
    }
    return v;
  }
  // The row of bin k as the layout F11.6, F9.4, F10.6, F7.3, 2X, 40A1 writes it, with the plot
  // characters given: 79 columns.
  std::string row_of(int k, const std::string& plot) {
    const std::complex<float> c = bin(k);
    const double f = freq_of(k);
    // The phase is a 32-bit real, as the program keeps it.
    const float phase = static_cast<float>(
        std::fmod(std::atan2(double{c.imag()}, double{c.real()}) + fftctrl.twopi * f * xform.tmin,
                  static_cast<double>(fftctrl.twopi)));
    char head[64];
    std::snprintf(head, sizeof head, "%11.6f%9.4f%10.6f%7.3f  ", f,
                  static_cast<double>(phase), static_cast<double>(std::abs(c)),
                  static_cast<double>(confidence_level(std::norm(c), stats.avgpow, xform.nfbins)));
    return head + plot;
  }
  // The 40 plot characters of bin k under the largest power pmax, with the 90 % bar at v.
  std::string plot_of(int k, float pmax, int v) {
    std::string p(40, ' ');
    p[0] = 'I';
    if (v >= 1 && v <= 40) p[static_cast<std::size_t>(v - 1)] = '|';
    const int c = std::clamp(static_cast<int>(std::norm(bin(k)) * 40.0f / pmax), 1, 40);
    p[static_cast<std::size_t>(c - 1)] = '.';
    return p;
  }
  int bar_column(float pmax) {
    const double level =
        -40.0 * stats.avgpow * std::log(1.0 - std::pow(0.9, 1.0 / xform.nfbins)) / pmax;
    return level >= 1.0 && level < 41.0 ? static_cast<int>(level) : 0;
  }
};

TEST_F(PrintPlotTest, BracketingTheStrongestPeak) {
  load({{{5.0f, 0.2f, 0.4f}}, 0.01f, 2048, 0.01f, 1000, spectrum::kAsymmetry, 0.0f, 0.25f});
  see_pr_plot(session_, {-1.0f, 0.0f, 0.0f, 0.0f});
  EXPECT_FALSE(shown("Print-Plot"));  // typed with the command: no question
  const int peak = stats.ipkmax;
  ASSERT_EQ(peak, bin_of(5.0f));
  // pkfreq +- 40 bins: 81 rows, the peak in the middle.
  const int first = peak - 40, last = peak + 40;
  float pmax = 0.0f;
  for (int k = first; k <= last; ++k) pmax = std::max(pmax, std::norm(bin(k)));
  const int v = bar_column(pmax);
  ASSERT_GE(v, 1);  // the strong line reaches 90 %: the bar is placed
  const std::vector<std::string> got = rows();
  ASSERT_EQ(got.size(), static_cast<std::size_t>(last - first + 1));
  for (int k = first; k <= last; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(got[static_cast<std::size_t>(k - first)], row_of(k, plot_of(k, pmax, v)));
  }
  // The row of the largest power has its dot in the last plot column.
  EXPECT_EQ(got[static_cast<std::size_t>(peak - first)].back(), '.');

  const std::vector<std::string> lines = lines_of(print_file());
  const std::string equals = " " + std::string(78, '=');
  const std::vector<std::string> head = {
      "",
      "     ---  Z E L   T R A  ---",
      "",
      equals,
      " Run 2045: synthetic spectrum",
      equals,
      "",
      "",
      "",
      "",
      "       Freq    Phase Amplitude Conf.L  Power (amplitude squared)",
      ""};
  ASSERT_GT(lines.size(), head.size());
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + static_cast<long>(head.size())),
            head);
}

TEST_F(PrintPlotTest, RangesAskedOrTyped) {
  // Each case holds its line and frame, not a Synthetic: GCC 12 at -O3 takes the vector of an
  // array of such aggregates for uninitialised (a false -Wmaybe-uninitialized).
  struct Case {
    const char* what;
    float line;  // MHz
    float rrf;   // the rotating frame (type 4) or 0 (an asymmetry)
    MenuArgs args;
    std::string answers;
    bool asked;
    float lower, upper;  // the range whose bins are rows (RRF shift taken off)
  } cases[] = {
      {"asked, both ends", 5.0f, 0.0f, {}, "4,6\n", true, 4.0f, 6.0f},
      {"asked, the upper end is the end of the spectrum", 45.0f, 0.0f, {}, "44\n", true, 44.0f,
       49.9755859f},
      {"typed with the command", 5.0f, 0.0f, {4.5f, 5.5f, 0, 0}, "", false, 4.5f, 5.5f},
      {"a rotating frame: the RRF frequency comes off before the bins", 104.0f, 100.0f,
       {103.0f, 105.0f, 0, 0}, "", false, 3.0f, 5.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Synthetic data{{{c.line, 0.3f}}};
    if (c.rrf != 0.0f) {
      data.type = spectrum::kRotatingFrame;
      data.rrf = c.rrf;
    }
    load(data);
    output::unit_close(fileio.print_unit());
    ASSERT_TRUE(output::unit_open(fileio.print_unit(), "FFT.PRT", "UNKNOWN"));
    out_.clear();
    feed(c.answers);
    see_pr_plot(session_, c.args);
    EXPECT_EQ(shown(" Freq interval [MHz] for Print-Plot (-1 to bracket peak): "), c.asked);
    // The bins whose frequencies (k - 1) dfreq lie in the range, without the spectrum's first
    // and last bin.
    const int first = std::max(static_cast<int>(std::ceil(c.lower / xform.dfreq)) + 1, 2);
    const int last =
        std::min(static_cast<int>(std::floor(c.upper / xform.dfreq)) + 1, fftctrl.nfbins - 1);
    const std::vector<std::string> got = rows();
    ASSERT_EQ(got.size(), static_cast<std::size_t>(last - first + 1));
    char f[16];
    std::snprintf(f, sizeof f, "%11.6f", static_cast<double>(freq_of(first)));
    EXPECT_EQ(got[0].substr(0, 11), f);
  }
}

TEST_F(PrintPlotTest, NoBarWhereNoBinReachesNinetyPercent) {
  load({{{5.0f, 0.3f}}, 0.01f});
  see_pr_plot(session_, {20.0f, 22.0f, 0.0f, 0.0f});  // noise only
  const std::vector<std::string> got = rows();
  ASSERT_GT(got.size(), 50u);
  for (const std::string& r : got) EXPECT_EQ(r.find('|'), std::string::npos) << r;
}

TEST_F(PrintPlotTest, ARangeWithoutPowerSaysSoAndWritesNothing) {
  load({{{5.0f, 0.3f}}, 0.01f});
  for (int k = bin_of(9.0f); k <= bin_of(13.0f); ++k) bin(k) = {0.0f, 0.0f};
  const std::string before = print_file();
  see_pr_plot(session_, {10.0f, 12.0f, 0.0f, 0.0f});
  EXPECT_TRUE(shown(" *** No power in the print-plot range: no print-plot written."));
  EXPECT_EQ(print_file(), before);
  see_pr_plot(session_, {10.01f, 10.0f, 0.0f, 0.0f});  // no bin at all
  EXPECT_TRUE(shown(" *** No bin in the print-plot range: no print-plot written."));
  EXPECT_EQ(print_file(), before);
}

TEST_F(PrintPlotTest, AnAnswerOfZeroPlotsNothing) {
  load({{{5.0f, 0.3f}}, 0.01f});
  feed("0\n");
  see_pr_plot(session_, {});
  EXPECT_TRUE(shown("Print-Plot"));
  EXPECT_EQ(print_file(), "");
  xform.dfreq = 0.0f;  // no transform: not even the question
  out_.clear();
  see_pr_plot(session_, {});
  EXPECT_FALSE(shown("Print-Plot"));
  EXPECT_TRUE(shown("No frequency spectrum yet"));
}

}  // namespace
}  // namespace zeltra::driver
