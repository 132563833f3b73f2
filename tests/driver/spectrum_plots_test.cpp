// PLOT: what each presentation passes to the plot front-end (read back from the point buffer,
// kept there with DOPLOT's KEEP), its questions and interval, the 3-D view's stack over a scan,
// and a picture drawn to PNG.
#include "driver/spectrum_plots.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "driver/commands.h"
#include "driver/see_menu.h"
#include "driver/state.h"
#include "driver/statistics.h"
#include "output/record.h"
#include "plot/picture_frame.h"
#include "plot/png_image.h"
#include "results_fixture.h"

namespace zeltra::driver {
namespace {

using testing::ResultsTest;
using testing::Synthetic;

// A point as the front-end holds it.
struct Point {
  float x, y;
  bool line;      // a line point
  int code;       // the integer style code otherwise
};
std::vector<Point> passed_points() {
  std::vector<Point> v;
  const plot::PointBuffer& b = plot::point_buffer;
  for (int i = 0; i < b.npt; ++i) {
    const auto k = static_cast<std::size_t>(i);
    const plot::PointStyle& s = b.dopltl[k];
    v.push_back({b.dopltx[k], b.doplty[k], s.is_line(), s.is_line() ? 0 : s.as_integer()});
  }
  return v;
}
std::string xlabel() {
  const auto& p = plot::doplot_private;
  return std::string(p.xlabel.view().substr(0, static_cast<std::size_t>(p.nxlabel)));
}
std::string ylabel() {
  const auto& p = plot::doplot_private;
  return std::string(p.ylabel.view().substr(0, static_cast<std::size_t>(p.nylabel)));
}

std::string plot_title() {
  const plot::DoplotPrivate& p = plot::doplot_private;
  return std::string(p.title.view().substr(0, static_cast<std::size_t>(p.ntitle)));
}

// The lines of the usual test spectrum: dfreq = 1/40.96 MHz, up to 49.98 MHz.
const Synthetic kThreeLines = {{{5.0f, 0.3f, 0.7f}, {12.0f, 0.2f, -1.0f}, {20.0f, 0.1f, 2.0f}}};

class PlotTest : public ResultsTest {
 protected:
  // A curve as a 2-D PLOT passes it: the first point with the presentation's code, then every
  // bin as a line point; `first` and `last` are the bins of the interval.
  void expect_curve(const std::vector<Point>& pts, int code, int first, int last,
                    const std::function<float(int)>& value) {
    const int n = last - first + 1;
    ASSERT_GE(pts.size(), static_cast<std::size_t>(n + 1));
    EXPECT_FALSE(pts[0].line);
    EXPECT_EQ(pts[0].code, code);
    EXPECT_FLOAT_EQ(pts[0].x, freq_of(first));
    EXPECT_FLOAT_EQ(pts[0].y, value(first));
    for (int i = 0; i < n; ++i) {
      const Point& p = pts[static_cast<std::size_t>(i + 1)];
      ASSERT_TRUE(p.line) << i;
      ASSERT_FLOAT_EQ(p.x, freq_of(first + i)) << i;
      ASSERT_FLOAT_EQ(p.y, value(first + i)) << i;
    }
  }

  // The reference markers after a curve of bins first ... last: one per level and bin.
  void expect_markers(const std::vector<Point>& pts, std::size_t from, int code, int first,
                      int last, const std::vector<float>& levels) {
    const std::size_t n = static_cast<std::size_t>(last - first + 1) * levels.size();
    ASSERT_EQ(pts.size(), from + n);
    for (std::size_t i = 0; i < n; ++i) {
      const Point& p = pts[from + i];
      ASSERT_FALSE(p.line);
      ASSERT_EQ(p.code, code);
      ASSERT_FLOAT_EQ(p.x, freq_of(first + static_cast<int>(i / levels.size())));
      ASSERT_FLOAT_EQ(p.y, levels[i % levels.size()]);
    }
  }

  std::function<float(int)> amplitude = [this](int k) { return std::abs(bin(k)); };
  std::function<float(int)> cl_of = [this](int k) {
    return confidence_level(std::norm(bin(k)), stats.avgpow, xform.nfbins);
  };

  // One run of a scan: its spectrum transformed (which clears 3-D mode), then 3DPLOT with its Y
  // value and PLOT with the answers given.
  void scan_run(float line, float y, const std::string& plot_answers, unsigned seed) {
    load({{{line, 0.3f}}, 0.01f, 2048, 0.01f, 1000, spectrum::kAsymmetry, 0.0f, 0.0f, seed});
    seectrl.if_3d = false;  // what the statistics report of every transform does
    MenuArgs args{};
    feed(std::to_string(y) + "\n");
    see_command(session_, kSee3dPlot, args);
    feed(plot_answers);
    see_plot(session_);
  }

  // The frequency of a stack curve's largest value.
};

// ---- The presentations -----------------------------------------------------------------------

struct PlotCase {
  const char* what;
  Synthetic data;
  std::string answers;  // the choice, its questions, the interval, then DOPLOT's KEEP
  std::function<void()> tweak;  // changes to the spectrum after it was loaded
  std::function<void(const std::vector<Point>&)> check;
  std::vector<std::string> shown;
  std::vector<std::string> not_shown;
};

// GCC 12 at -O3 takes the vectors of this array of aggregates for uninitialised where it
// unwinds their construction (a false -Wmaybe-uninitialized), which an optimised build of the
// tests would report.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
TEST_F(PlotTest, PresentationsPassTheirCurvesLabelsAndMarkers) {
  const int last = 2047;  // INT(fmax / dfreq) with fmax = 2047 dfreq
  const PlotCase cases[] = {
      {"AMPLITUD over the whole spectrum starts one bin above fmin",
       kThreeLines,
       "AMPLITUD\n\n\nKEEP\n",
       {},
       [&](const std::vector<Point>& pts) {
         expect_curve(pts, -4, 3, last, amplitude);
         expect_markers(pts, 2046, -4, 3, last, {stats.rmsamp});
         EXPECT_EQ(ylabel(), "Fourier Amplitude");
         EXPECT_FALSE(seectrl.lfreq_sel);
       },
       {"Truncation limit (0 for none): ", " Freq range   0.02 to     49.98 MHz.",
        "Plot interval (MHz) [<=0 for MIN,MAX]: ", "DOPLOT: "},
       {"Min CL"}},
      {"the blank choice is AMPLITUD",
       kThreeLines,
       "\n\n\nKEEP\n",
       {},
       [&](const std::vector<Point>& pts) {
         expect_curve(pts, -4, 3, last, amplitude);
         expect_markers(pts, 2046, -4, 3, last, {stats.rmsamp});
       },
       {" First 3 amplitude peaks:"},
       {}},
      {"POWER truncated at 0.01",
       kThreeLines,
       "POWER\n0.01\n\nKEEP\n",
       {},
       [&](const std::vector<Point>& pts) {
         expect_curve(pts, -6, 3, last, [&](int k) { return std::min(std::norm(bin(k)), 0.01f); });
         expect_markers(pts, 2046, -6, 3, last, {stats.avgpow});
         EXPECT_EQ(ylabel(), "Fourier Power");
       },
       {" First 3 power peaks:"},
       {"amplitude peaks"}},
      {"CONF_LEV has no reference markers",
       kThreeLines,
       "CONF_LEV\n\nKEEP\n",
       {},
       [&](const std::vector<Point>& pts) {
         expect_curve(pts, -6, 3, last, cl_of);
         EXPECT_EQ(pts.size(), 2046u);
         EXPECT_EQ(ylabel(), "Confidence Level");
       },
       {},
       {"Truncation", "peaks:"}},
      {"REAL with markers at plus and minus the RMS amplitude",
       kThreeLines,
       "REAL\n\nKEEP\n",
       {},
       [&](const std::vector<Point>& pts) {
         expect_curve(pts, -2, 3, last, [&](int k) { return bin(k).real(); });
         expect_markers(pts, 2046, -2, 3, last, {stats.rmsamp, -stats.rmsamp});
         EXPECT_EQ(ylabel(), "Real Amplitude");
       },
       {},
       {"Truncation"}},
      {"IMAG",
       kThreeLines,
       "IMAG\n\nKEEP\n",
       {},
       [&](const std::vector<Point>& pts) {
         expect_curve(pts, -3, 3, last, [&](int k) { return bin(k).imag(); });
         expect_markers(pts, 2046, -3, 3, last, {stats.rmsamp, -stats.rmsamp});
         EXPECT_EQ(ylabel(), "Imag Amplitude");
       },
       {},
       {}},
      {"YVALUE: amplitudes after the questions of POWER, no markers",
       kThreeLines,
       "YVALUE\n0.25\n\nKEEP\n",
       {},
       [&](const std::vector<Point>& pts) {
         expect_curve(pts, -4, 3, last, [&](int k) { return std::min(amplitude(k), 0.25f); });
         EXPECT_EQ(pts.size(), 2046u);
         EXPECT_EQ(ylabel(), "Fourier Amplitude");
       },
       {" First 3 power peaks:", "Truncation limit (0 for none): "},
       {}},
      {"an interval of 0 to 1000 MHz is limited to fmax",
       kThreeLines,
       "AMPLITUD\n\n0,1000\nKEEP\n",
       {},
       [&](const std::vector<Point>& pts) {
         expect_curve(pts, -4, 3, last, amplitude);
         EXPECT_TRUE(seectrl.lfreq_sel);
         EXPECT_FLOAT_EQ(seectrl.flo, xform.fmin);
         EXPECT_FLOAT_EQ(seectrl.fhi, xform.fmax);
       },
       {},
       {}},
      {"an interval of 10 to 11 MHz",
       kThreeLines,
       "AMPLITUD\n\n10,11\nKEEP\n",
       {},
       [&](const std::vector<Point>& pts) {
         const int first = static_cast<int>(10.0f / xform.dfreq + 2.0f);
         const int end = static_cast<int>(11.0f / xform.dfreq);
         expect_curve(pts, -4, first, end, amplitude);
         expect_markers(pts, static_cast<std::size_t>(end - first + 2), -4, first, end,
                        {stats.rmsamp});
         EXPECT_FLOAT_EQ(seectrl.flo, 10.0f);
         EXPECT_FLOAT_EQ(seectrl.fhi, 11.0f);
       },
       {},
       {}},
      {"more than 4000 bins: the first 4000 are plotted",
       {{{30.0f, 0.3f}}, 0.01f, 8192},
       "AMPLITUD\n\n\nKEEP\n",
       {},
       [&](const std::vector<Point>& pts) {
         expect_curve(pts, -4, 3, 4002, amplitude);
         expect_markers(pts, 4001, -4, 3, 4002, {stats.rmsamp});
       },
       {},
       {"Too many points"}},
      {"a rotating-frame spectrum is shifted by the RRF frequency",
       {{{105.0f, 0.3f}}, 0.01f, 2048, 0.01f, 1000, spectrum::kRotatingFrame, 100.0f},
       "AMPLITUD\n\n\nKEEP\n",
       {},
       [&](const std::vector<Point>& pts) {
         ASSERT_FALSE(pts.empty());
         EXPECT_FLOAT_EQ(pts[0].x, 100.0f + 2.0f * xform.dfreq);
         expect_curve(pts, -4, 3, last, amplitude);
       },
       {" Freq range 100.02 to    149.98 MHz."},
       {}},
      {"PHASE with a minimum CL of 0.9 plots only strong bins, referred to time zero",
       {{{5.0f, 0.3f, 0.7f}, {12.0f, 0.2f, -1.0f}},
        0.01f,
        2048,
        0.01f,
        1000,
        spectrum::kAsymmetry,
        0.0f,
        0.35f},
       "PHASE\n0.9\n\nKEEP\n",
       {},
       [&](const std::vector<Point>& pts) {
         std::vector<int> strong;
         for (int k = 3; k <= last; ++k) {
           if (cl_of(k) >= 0.9f) strong.push_back(k);
         }
         ASSERT_GE(strong.size(), 2u);
         ASSERT_EQ(pts.size(), strong.size());
         for (std::size_t i = 0; i < pts.size(); ++i) {
           const int k = strong[i];
           EXPECT_EQ(pts[i].code, 5);
           EXPECT_FLOAT_EQ(pts[i].x, freq_of(k));
           EXPECT_NEAR(pts[i].y,
                       std::cos(std::arg(bin(k)) + fftctrl.twopi * freq_of(k) * 0.35), 1e-5);
         }
         EXPECT_EQ(ylabel(), "Real Fraction");
       },
       {"Min CL for Real Fraction plot (0: all bins): "},
       {"Truncation", "peaks:"}},
      {"PHASE never plots a bin without amplitude",
       kThreeLines,
       "PHASE\n\n\nKEEP\n",
       [&] {
         bin(100) = {0.0f, 0.0f};
       },
       [&](const std::vector<Point>& pts) {
         EXPECT_EQ(pts.size(), static_cast<std::size_t>(last - 3));  // every bin but one
         for (const Point& p : pts) ASSERT_NE(p.x, freq_of(100));
       },
       {},
       {}},
  };
  for (const PlotCase& c : cases) {
    SCOPED_TRACE(c.what);
    load(c.data);
    if (c.tweak) c.tweak();
    seectrl.lfreq_sel = false;
    plot::clear_points();
    out_.clear();
    feed(c.answers);
    see_plot(session_);
    EXPECT_EQ(xlabel(), "Frequency (MHz)");
    c.check(passed_points());
    for (const auto& s : c.shown) EXPECT_TRUE(shown(s)) << "missing: " << s << "\n" << out_;
    for (const auto& s : c.not_shown) EXPECT_FALSE(shown(s)) << "unexpected: " << s;
    EXPECT_TRUE(plot::spectrum_stack.ncurves == 0);
  }
}
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic pop
#endif

TEST_F(PlotTest, FirstPeaksAreTheListsOwn) {
  load(kThreeLines);
  feed("AMPLITUD\n\n\nEXIT\nPOWER\n\n\nEXIT\n");
  see_plot(session_);
  see_plot(session_);
  const auto& a = peaklists.apeak;
  EXPECT_TRUE(
      shown(output::fmt_record(R"(" First 3 amplitude peaks:", 3G12.4)", a[0], a[1], a[2])));
  EXPECT_TRUE(shown(output::fmt_record(R"(" First 3 power peaks:", 3G12.4)", a[0] * a[0],
                                       a[1] * a[1], a[2] * a[2])));
  // With one peak only that one is shown, not what an earlier spectrum left in the lists.
  peaklists.npk = peaklists.nshow = 1;
  peaklists.apeak[1] = 99.0f;
  out_.clear();
  feed("AMPLITUD\n\n\nEXIT\n");
  see_plot(session_);
  EXPECT_TRUE(shown(output::fmt_record(R"(" First 3 amplitude peaks:", 3G12.4)", a[0])));
  EXPECT_FALSE(shown("99.00"));
}

TEST_F(PlotTest, DistributionCountsBinPowersInFiftyClasses) {
  load({{{5.0f, 0.3f}}, 0.05f});
  const PeakLists before = peaklists;
  feed("DISTRIB\nKEEP\n");
  see_plot(session_);
  std::array<int, 51> count{};
  for (int k = 2; k <= fftctrl.nfbins - 1; ++k) {
    const int j = static_cast<int>(std::norm(bin(k)) / (stats.avgpow / 20.0f));
    if (j >= 1 && j <= 50) ++count[static_cast<std::size_t>(j)];
  }
  std::vector<Point> want;
  for (int j = 1; j <= 50; ++j) {
    if (count[static_cast<std::size_t>(j)] > 0) {
      want.push_back({j / 20.0f, std::log10(static_cast<float>(count[static_cast<std::size_t>(j)])),
                      false, 5});
    }
  }
  const std::vector<Point> pts = passed_points();
  ASSERT_EQ(pts.size(), want.size());
  ASSERT_GT(pts.size(), 20u);
  for (std::size_t i = 0; i < pts.size(); ++i) {
    EXPECT_FLOAT_EQ(pts[i].x, want[i].x);
    EXPECT_FLOAT_EQ(pts[i].y, want[i].y);
    EXPECT_EQ(pts[i].code, 5);
  }
  // Pure noise: the occurrence rate falls with the power (exponentially: a straight line).
  EXPECT_GT(pts.front().y, pts.back().y + 1.0f);
  EXPECT_EQ(xlabel(), "Power/Avg Power");
  EXPECT_EQ(ylabel(), "log 10 (occurrence rate)");
  EXPECT_FALSE(shown("Plot interval"));
  EXPECT_EQ(peaklists.npk, before.npk);
  EXPECT_EQ(peaklists.apeak, before.apeak);
  EXPECT_EQ(peaklists.ipeak, before.ipeak);
}

TEST_F(PlotTest, IntervalStaysUntilASpectrumDoesNotHoldIt) {
  load(kThreeLines);
  feed("AMPLITUD\n\n10,11\nEXIT\nREAL\n\nEXIT\n");
  see_plot(session_);
  out_.clear();
  see_plot(session_);  // an empty answer keeps the interval
  EXPECT_TRUE(shown(" Freq range  10.00 to     11.00 MHz."));
  EXPECT_TRUE(seectrl.lfreq_sel);
  EXPECT_FLOAT_EQ(seectrl.fhi, 11.0f);
  // A spectrum reaching only 4.98 MHz: the interval is dropped for the whole spectrum.
  load({{{2.0f, 0.3f}}, 0.01f, 256, 0.1f});
  out_.clear();
  feed("AMPLITUD\n\n\nEXIT\n");
  see_plot(session_);
  EXPECT_TRUE(shown(" Freq range   0.02 to      4.98 MHz."));
  EXPECT_FALSE(seectrl.lfreq_sel);
}

TEST_F(PlotTest, WithoutATransformNothingIsAsked) {
  feed("");
  see_plot(session_);
  EXPECT_TRUE(shown("No frequency spectrum yet"));
  EXPECT_FALSE(shown("Plot WHAT"));
}

// ---- The 3-D view ----------------------------------------------------------------------------

float peak_of(const plot::StackCurve& c) {
  int best = 0;
  for (int i = 1; i < c.npt; ++i) {
    if (c.v[static_cast<std::size_t>(i)] > c.v[static_cast<std::size_t>(best)]) best = i;
  }
  return c.x[static_cast<std::size_t>(best)];
}

TEST_F(PlotTest, AScanStacksOneSpectrumPerRun) {
  const float line[] = {1.3554f, 2.7108f, 4.0662f, 5.4216f};
  for (int r = 0; r < 4; ++r) {
    // Runs 3001 ... 3004 at the fields of their "Y" values.
    const std::string field = std::to_string(100 * (r + 1));
    xform.origin.run = 3001 + r;
    xform.origin.run_title.assign("Field scan: " + field + " G");
    xform.origin.field.assign(field + ".000G");
    scan_run(line[r], 100.0f * static_cast<float>(r + 1),
             r < 3 ? "AMPLITUD\n\n0,8\nKEEP\n" : "AMPLITUD\n\n\nHARDCOPY\nscan.png/png\nKEEP\n",
             static_cast<unsigned>(r + 1));
    // Nothing goes into the point buffer in 3-D mode: the stack is the picture.
    EXPECT_EQ(plot::point_buffer.npt, 0);
  }
  const plot::SpectrumStack& s = plot::spectrum_stack;
  ASSERT_EQ(s.ncurves, 4);
  for (int r = 0; r < 4; ++r) {
    SCOPED_TRACE(r);
    const plot::StackCurve& c = s.curves[static_cast<std::size_t>(r)];
    EXPECT_FLOAT_EQ(c.yvalue, 100.0f * static_cast<float>(r + 1));
    EXPECT_NEAR(peak_of(c), line[r], xform.dfreq);
    EXPECT_FLOAT_EQ(c.x[0], freq_of(3));  // the interval 0 ... 8 MHz starts at fmin
    EXPECT_LE(c.x[static_cast<std::size_t>(c.npt - 1)], 8.0f);
    ASSERT_EQ(c.nref, 1);  // the RMS amplitude of its own spectrum
  }
  EXPECT_EQ(s.form, plot::CurveForm::line);
  // The y axis is the runs' field; the amplitude scale names the values; the title the scan.
  EXPECT_EQ(ylabel(), "Field (G)");
  EXPECT_EQ(s.value_label.trimmed(), "Fourier Amplitude");
  EXPECT_EQ(plot_title(), "Runs 3001 to 3004: Field scan");
  EXPECT_TRUE(shown(" 3-D view: spectrum 4 of the stack, \"Y\" =  400."));
  EXPECT_FALSE(plot::spectrum_stack.shown);  // only while its DOPLOT runs
  plot::testing::PngImage image;
  ASSERT_TRUE(plot::testing::read_png("scan.png", image));
  EXPECT_EQ(image.width, 800u);
}

// UNITS GAUSS: the axis is the field, each bin at its frequency over gamma_mu, the interval
// asked and kept in gauss (and held in MHz for DB_FFT).
TEST_F(PlotTest, AFieldAxisInGauss) {
  load(kThreeLines);
  seectrl.units = FreqUnit::gauss;
  feed("AMPLITUD\n\n100,500\nKEEP\n");
  see_plot(session_);
  EXPECT_EQ(xlabel(), "Field (G)");
  EXPECT_TRUE(shown(" Field range   1.80 to   3687.18 G.")) << out_;  // 0.0244 ... 49.98 MHz
  EXPECT_TRUE(shown("Plot interval (G) [<=0 for MIN,MAX]: 100,500"));
  EXPECT_NEAR(seectrl.flo, 100 * 0.01355388, 1e-4);
  EXPECT_NEAR(seectrl.fhi, 500 * 0.01355388, 1e-4);
  const std::vector<Point> pts = passed_points();
  ASSERT_FALSE(pts.empty());
  const int first = static_cast<int>(seectrl.flo / xform.dfreq + 2);
  EXPECT_NEAR(pts[0].x, freq_of(first) / 0.01355388, 1e-3);
  EXPECT_GE(pts.back().x, 100.0f);
}

// "Y" values that are not the runs' fields (nor temperatures) leave the axis "Y"; a plain plot
// after the 3-D view is titled by its own spectrum again.
TEST_F(PlotTest, AStackOfOtherValuesIsJustYAndA2dPlotGetsItsTitleBack) {
  xform.origin.field.assign("100.000G");
  scan_run(2.0f, 10.0f, "AMPLITUD\n\n\nEXIT\n", 1);
  EXPECT_EQ(ylabel(), "\"Y\"");
  MenuArgs args{};
  see_command(session_, kSee2dPlot, args);
  feed("AMPLITUD\n\n\nEXIT\n");
  see_plot(session_);
  EXPECT_EQ(ylabel(), "Fourier Amplitude");
  EXPECT_EQ(plot_title(), xform.origin.title.str());
}

TEST_F(PlotTest, PlottingTheSameSpectrumAgainReplacesIt) {
  scan_run(2.0f, 10.0f, "AMPLITUD\n\n\nEXIT\n", 1);
  scan_run(3.0f, 20.0f, "AMPLITUD\n\n\nEXIT\n", 2);
  // Another interval, then another Y value: still two spectra, the last one changed.
  feed("AMPLITUD\n\n2,4\nEXIT\n");
  see_plot(session_);
  MenuArgs args{};
  feed("25\nAMPLITUD\n\n\nEXIT\n");
  see_command(session_, kSeeYValue, args);
  see_plot(session_);
  const plot::SpectrumStack& s = plot::spectrum_stack;
  ASSERT_EQ(s.ncurves, 2);
  EXPECT_FLOAT_EQ(s.curves[1].yvalue, 25.0f);
  EXPECT_GE(s.curves[1].x[0], 2.0f);
  EXPECT_LE(s.curves[1].x[static_cast<std::size_t>(s.curves[1].npt - 1)], 4.0f);
  EXPECT_FLOAT_EQ(s.curves[0].yvalue, 10.0f);
  EXPECT_EQ(count(" of the stack replaced"), 2);
}

TEST_F(PlotTest, TheStackStartsAnewOnlyWhenThreeDModeIsEnteredAfterLeavingIt) {
  scan_run(2.0f, 1.0f, "AMPLITUD\n\n\nEXIT\n", 1);
  scan_run(3.0f, 2.0f, "AMPLITUD\n\n\nEXIT\n", 2);  // survives the transform in between
  ASSERT_EQ(plot::spectrum_stack.ncurves, 2);
  MenuArgs args{};
  see_command(session_, kSee2dPlot, args);
  feed("AMPLITUD\n\n\nKEEP\n");
  see_plot(session_);  // a 2-D plot: the points go to the buffer, the stack waits
  EXPECT_GT(plot::point_buffer.npt, 0);
  EXPECT_EQ(plot::spectrum_stack.ncurves, 2);
  plot::clear_points();
  scan_run(4.0f, 3.0f, "AMPLITUD\n\n\nEXIT\n", 3);
  ASSERT_EQ(plot::spectrum_stack.ncurves, 1);
  EXPECT_FLOAT_EQ(plot::spectrum_stack.curves[0].yvalue, 3.0f);
}

TEST_F(PlotTest, AStackHoldsOnePresentation) {
  scan_run(2.0f, 1.0f, "AMPLITUD\n\n\nEXIT\n", 1);
  // The only spectrum of a stack may be plotted again in another presentation.
  feed("PHASE\n\n\nEXIT\nDISTRIB\nEXIT\n");
  see_plot(session_);
  see_plot(session_);
  ASSERT_EQ(plot::spectrum_stack.ncurves, 1);
  EXPECT_EQ(plot::spectrum_stack.form, plot::CurveForm::markers);
  EXPECT_EQ(view3d.kind, kPlotDistrib);
  EXPECT_EQ(plot::spectrum_stack.curves[0].nref, 0);
  // The next run's spectrum in another presentation is refused.
  scan_run(3.0f, 2.0f, "POWER\n\n\nEXIT\n", 2);
  EXPECT_TRUE(shown(" *** 3-D view: the stack holds DISTRIB spectra"));
  ASSERT_EQ(plot::spectrum_stack.ncurves, 1);
  // So is another presentation of the last spectrum of a longer stack.
  feed("DISTRIB\nEXIT\nAMPLITUD\n\n\nEXIT\n");
  see_plot(session_);
  ASSERT_EQ(plot::spectrum_stack.ncurves, 2);
  see_plot(session_);
  EXPECT_EQ(count("the stack holds DISTRIB spectra"), 2);
  EXPECT_EQ(plot::spectrum_stack.form, plot::CurveForm::markers);
}

TEST_F(PlotTest, AnIntervalWithoutBinsStacksNothing) {
  scan_run(2.0f, 1.0f, "AMPLITUD\n\n\nEXIT\n", 1);
  scan_run(3.0f, 2.0f, "AMPLITUD\n\n10,10.01\nEXIT\n", 2);
  EXPECT_TRUE(shown(" *** 3-D view: no bin of the interval to stack."));
  EXPECT_EQ(plot::spectrum_stack.ncurves, 1);
}

TEST_F(PlotTest, AFullStackSaysSoAndKeepsItsSpectra) {
  for (int r = 0; r < plot::kMaxStackCurves + 1; ++r) {
    scan_run(2.0f, static_cast<float>(r), "CONF_LEV\n\nEXIT\n", 1);
  }
  EXPECT_EQ(plot::spectrum_stack.ncurves, plot::kMaxStackCurves);
  EXPECT_TRUE(shown(" *** 3-D view: the stack is full (64 spectra)"));
  EXPECT_FLOAT_EQ(plot::spectrum_stack.curves[63].yvalue, 63.0f);
}

// ---- A picture -------------------------------------------------------------------------------

TEST_F(PlotTest, AmplitudeOfOneLineOnPngPeaksAtItsFrequency) {
  load({{{17.5f, 0.4f}}, 0.01f});
  std::vector<std::string> calls;
  plot::pg::trace(&calls);
  feed("AMPLITUD\n\n\nHARDCOPY\namplitude.png/png\nEXIT\n");
  see_plot(session_);
  plot::pg::trace(nullptr);
  plot::testing::PngImage image;
  ASSERT_TRUE(plot::testing::read_png("amplitude.png", image));
  if (!image.has_pixels) GTEST_SKIP() << "built without libpng: pixels not checked";
  const plot::testing::PictureFrame frame(calls, image.width, image.height);
  ASSERT_TRUE(frame.valid());
  const double want = frame.px(17.5);
  // The highest blue pixel is the top of the line.
  for (unsigned y = 0; y < image.height; ++y) {
    for (unsigned x = 0; x < image.width; ++x) {
      if (image.blue(x, y)) {
        EXPECT_NEAR(x, want, 3.0);
        return;
      }
    }
  }
  FAIL() << "no curve drawn";
}

}  // namespace
}  // namespace zeltra::driver
