// The 3-D view's stack: its geometry, the order and kind of its drawing, and a real picture of
// a four-run field scan read back from a PNG file.
#include "plot/waterfall.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "plot/doplot.h"
#include "plot/plotdraw.h"
#include "plot_fixture.h"
#include "picture_frame.h"
#include "png_image.h"

namespace zeltra::plot {
namespace {

class WaterfallTest : public PlotTest {
 protected:
  void SetUp() override {
    PlotTest::SetUp();
    stack_clear();
    stack_show(false);
  }
  void TearDown() override {
    stack_clear();
    stack_show(false);
    PlotTest::TearDown();
  }
  // A curve of n points over 0 ... 8 MHz with value fn(f).
  template <class F>
  static void add_curve(float y, int n, F fn, std::vector<float> ref = {},
                        CurveForm form = CurveForm::line) {
    std::vector<float> x, v;
    for (int i = 0; i < n; ++i) {
      const float f = 8.0f * static_cast<float>(i) / static_cast<float>(n - 1);
      x.push_back(f);
      v.push_back(fn(f));
    }
    ASSERT_TRUE(stack_add(y, x, v, ref, form));
  }
  std::vector<std::string> drawing_calls() const {
    std::vector<std::string> v;
    for (const auto& c : calls_) {
      if (c.rfind("pgsci", 0) == 0 || c.rfind("pgpoly", 0) == 0) v.push_back(c);
    }
    return v;
  }
};

using testing::call_args;

// ---- The stack and its geometry --------------------------------------------------------------

TEST_F(WaterfallTest, GeometryFollowsTheYSpacingAndTheLargestValue) {
  struct Case {
    const char* what;
    std::vector<float> yvalues;
    float vmax;  // largest |value| of the stack
    float unit, scale;
  } cases[] = {
      {"four equally spaced", {100, 200, 300, 400}, 2.0f, 100.0f, 75.0f},
      {"unordered, mean spacing", {10, 70, 40}, 0.5f, 30.0f, 90.0f},
      {"one curve", {5}, 3.0f, 1.0f, 0.5f},
      {"all at one Y", {7, 7, 7}, 1.0f, 1.0f, 1.5f},
      {"all values zero", {1, 2}, 0.0f, 1.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    stack_clear();
    for (std::size_t i = 0; i < c.yvalues.size(); ++i) {
      // The largest |value| sits in the last curve, negative: |v| counts.
      const float peak = i + 1 == c.yvalues.size() ? -c.vmax : 0.5f * c.vmax;
      add_curve(c.yvalues[i], 5, [&](float f) { return f == 4.0f ? peak : 0.0f; });
    }
    const StackGeometry g = stack_geometry();
    EXPECT_FLOAT_EQ(g.unit, c.unit);
    EXPECT_FLOAT_EQ(g.scale, c.scale);
  }
}

TEST_F(WaterfallTest, AddReplaceAndCapacity) {
  std::vector<float> x(kMaxStackPoints + 50, 1.0f), v(kMaxStackPoints + 50, 2.0f);
  const std::vector<float> ref = {0.1f, -0.1f, 0.3f};
  ASSERT_TRUE(stack_add(3.0f, x, v, ref, CurveForm::line));
  EXPECT_EQ(spectrum_stack.curves[0].npt, kMaxStackPoints);  // the rest is dropped
  EXPECT_EQ(spectrum_stack.curves[0].nref, kMaxReferenceLevels);
  stack_replace_last(4.0f, std::vector<float>{1, 2}, std::vector<float>{5, 6}, {},
                     CurveForm::markers);
  ASSERT_EQ(spectrum_stack.ncurves, 1);
  EXPECT_EQ(spectrum_stack.curves[0].yvalue, 4.0f);
  EXPECT_EQ(spectrum_stack.curves[0].npt, 2);
  EXPECT_EQ(spectrum_stack.curves[0].nref, 0);
  EXPECT_EQ(spectrum_stack.form, CurveForm::markers);
  for (int i = 1; i < kMaxStackCurves; ++i) ASSERT_TRUE(stack_add(1.0f, x, v, {}, CurveForm::line));
  EXPECT_FALSE(stack_add(9.0f, x, v, {}, CurveForm::line));  // full: nothing is overwritten
  EXPECT_EQ(spectrum_stack.ncurves, kMaxStackCurves);
  EXPECT_EQ(spectrum_stack.curves[0].yvalue, 4.0f);
  EXPECT_FALSE(stack_drawn());  // not shown
  stack_show(true);
  EXPECT_TRUE(stack_drawn());
  stack_clear();
  EXPECT_FALSE(stack_drawn());  // shown, but empty
}

TEST_F(WaterfallTest, TheScanIsTitledByItsFirstAndLastRunAndTheWordsTheirTitlesShare) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::int32_t, std::string>> curves;  // run, title
    std::string want;
  } cases[] = {
      {"a field scan",
       {{3001, "Field scan: 100 G"}, {3002, "Field scan: 200 G"}, {3004, "Field scan: 400 G"}},
       "Runs 3001 to 3004: Field scan"},
      {"in the order added", {{12, "Si 5 K"}, {10, "Si 50 K"}}, "Runs 12 to 10: Si"},
      {"one run twice", {{77, "Si, 10 K"}, {77, "Si, 10 K"}}, "Run 77: Si, 10 K"},
      {"nothing shared", {{1, "alpha"}, {2, "beta"}}, "Runs 1 to 2"},
      {"within a word: back to the whole words", {{5, "Sample A1 cooled"}, {6, "Sample A2"}},
       "Runs 5 to 6: Sample"},
      {"a shorter title that ends inside a word", {{5, "MnSi"}, {6, "MnSi2"}}, "Runs 5 to 6"},
      {"no runs: the shared words", {{0, "T scan 5 K"}, {0, "T scan 50 K"}}, "T scan"},
      {"nothing known", {{0, ""}, {0, ""}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    stack_clear();
    for (const auto& [run, title] : c.curves) {
      ASSERT_TRUE(stack_add(1.0f, std::vector<float>{1, 2}, std::vector<float>{1, 2}, {},
                            CurveForm::line, CurveLabel{run, title}));
    }
    EXPECT_EQ(stack_title(), c.want);
  }
  stack_clear();
  EXPECT_EQ(stack_title(), "");
}

TEST_F(WaterfallTest, TheAmplitudeScaleShowsARoundValueOfAtMostHalfTheLargest) {
  const struct {
    float vmax, want;
  } cases[] = {{1.04f, 0.5f}, {0.5f, 0.2f}, {0.3f, 0.1f}, {4.0f, 2.0f}, {2e-3f, 1e-3f},
               {0.0f, 0.0f}};
  for (const auto& c : cases) {
    stack_clear();
    add_curve(1.0f, 3, [&](float f) { return f == 4.0f ? -c.vmax : 0.0f; });
    EXPECT_FLOAT_EQ(stack_scale_value(), c.want) << c.vmax;
  }
}

// ---- Drawing ---------------------------------------------------------------------------------

TEST_F(WaterfallTest, YValuesBesideTheCurvesAndTheAmplitudeScale) {
  // Y = 100 ... 400 (spacing 100), largest value 1: scale 150 per unit, the bar of 0.5 is 75
  // tall. The window's y range comes from PGPLOT's margins around 100 ... 550.
  for (float y : {100.0f, 200.0f, 300.0f, 400.0f})
    add_curve(y, 9, [](float f) { return f == 4.0f ? 1.0f : 0.0f; });
  stack_value_label("Fourier Amplitude");
  stack_show(true);
  ASSERT_TRUE(draw_picture());
  const auto window = call_args(calls_from("pgswin")[0]);
  const double ylo = window[2], yhi = window[3];
  std::vector<std::string> yvalues;
  for (const std::string& c : calls_) {
    if (c.rfind("pgmtxt(\"RV\"", 0) != 0) continue;
    yvalues.push_back(c.substr(c.rfind(',') + 1));
    const double at = call_args(c)[2];  // along the right edge, level with the base line
    const double y = 100.0 * static_cast<double>(yvalues.size());
    EXPECT_NEAR(at, (y - ylo) / (yhi - ylo), 1e-5) << c;
  }
  EXPECT_EQ(yvalues, (std::vector<std::string>{"\"100\")", "\"200\")", "\"300\")", "\"400\")"}));
  const std::string* scale_text = find_call("pgptxt");
  ASSERT_NE(scale_text, nullptr);
  EXPECT_NE(scale_text->find("\"Fourier Amplitude 0.5\""), std::string::npos) << *scale_text;
  // The bar: its two ends 0.5 * 150 apart, below the window's top.
  std::vector<double> bar_y;
  for (const std::string& c : calls_from("pgmove")) {
    if (c.rfind("pgptxt", 0) == 0) break;
    if (c.rfind("pgmove", 0) == 0) bar_y.push_back(call_args(c)[1]);
  }
  ASSERT_GE(bar_y.size(), 3u);
  const auto [lo, hi] = std::minmax_element(bar_y.end() - 3, bar_y.end());
  EXPECT_NEAR(*hi - *lo, 75.0, 1e-3);
  EXPECT_LT(*hi, yhi);

  // On a logarithmic y axis a bar has no height to show: the Y values stay, the bar goes.
  calls_.clear();
  l_doplot_par.logy = true;
  ASSERT_TRUE(draw_picture());
  EXPECT_EQ(find_call("pgptxt"), nullptr);
  EXPECT_EQ(count_calls("pgmtxt(\"RV\""), 4);
}

TEST_F(WaterfallTest, CurvesAreDrawnFromTheBackToTheFrontEachHidingWhatIsBehind) {
  // Added in the order Y = 200, 100, 300, 100: colours 4, 2, 3, 6 by that order. The back
  // curve (largest Y) comes first; of the two at Y = 100 the one added first is behind.
  for (float y : {200.0f, 100.0f, 300.0f, 100.0f}) add_curve(y, 11, [](float f) { return f; });
  stack_show(true);
  ASSERT_TRUE(draw_picture());
  const std::vector<std::string> want = {
      "pgsci(0)", "pgpoly(13)", "pgsci(3)",  // Y = 300
      "pgsci(0)", "pgpoly(13)", "pgsci(4)",  // Y = 200
      "pgsci(0)", "pgpoly(13)", "pgsci(2)",  // Y = 100, added first
      "pgsci(0)", "pgpoly(13)", "pgsci(6)",  // Y = 100, in front
      "pgsci(1)"};
  std::vector<std::string> got = drawing_calls();
  // The frame and the texts that follow the stack set colours of their own: compare the stack.
  got.erase(got.begin(), std::find(got.begin(), got.end(), "pgsci(0)"));
  got.resize(std::min(got.size(), want.size()));
  EXPECT_EQ(got, want);
  // The stack is drawn before the frame, so the frame is never covered by a fill.
  const auto poly = std::find_if(calls_.begin(), calls_.end(),
                                 [](const std::string& c) { return c.rfind("pgpoly", 0) == 0; });
  const auto box = std::find_if(calls_.begin(), calls_.end(),
                                [](const std::string& c) { return c.rfind("pgbox", 0) == 0; });
  EXPECT_LT(poly - calls_.begin(), box - calls_.begin());
}

TEST_F(WaterfallTest, MarkerCurvesHideNothingAndReferenceLevelsAreDots) {
  add_curve(1.0f, 4, [](float) { return 0.5f; }, {0.25f}, CurveForm::markers);
  stack_show(true);
  ASSERT_TRUE(draw_picture());
  EXPECT_EQ(count_calls("pgpoly"), 0);
  EXPECT_EQ(count_calls("pgpt1"), 8);  // 4 markers, then 4 reference dots
  // The markers: symbol 12 (the single-marker code 5); the reference dots on the curve's scale
  // (one curve: unit 1, scale 1.5 / 0.5): 1 + 3 * 0.25.
  const std::vector<std::string> pts = calls_from("pgpt1");
  EXPECT_EQ(call_args(pts[0])[2], 12.0);
  EXPECT_NEAR(call_args(pts[4])[1], 1.75, 1e-6);
  EXPECT_EQ(call_args(pts[4])[2], -1.0);
}

TEST_F(WaterfallTest, LimitsIncludeTheStackAndTheBufferedPoints) {
  // Y spacing 10, largest value 8: scale 15 / 8, so the first curve reaches 10 + 15.
  add_curve(10.0f, 5, [](float f) { return f; });
  add_curve(20.0f, 5, [](float) { return 0.0f; });
  doplpt(9.0f, 5.0f);                                // a point typed in the picture's units
  doplpt(9.5f, 5.0f);
  stack_show(true);
  ASSERT_TRUE(draw_picture());
  const auto range_y = call_args(calls_from("pgrnge")[1]);
  EXPECT_FLOAT_EQ(range_y[0], 5.0f);   // the buffered points
  EXPECT_FLOAT_EQ(range_y[1], 25.0f);  // 10 + 15/8 * 8
  const auto range_x = call_args(calls_from("pgrnge")[0]);
  EXPECT_FLOAT_EQ(range_x[0], 0.0f);
  EXPECT_FLOAT_EQ(range_x[1], 9.5f);
}

TEST_F(WaterfallTest, PointsOffALogScaleBreakTheFillAndTheLine) {
  // Values 1 - f/2 at f = 0 ... 8 on a base line at 0.5; one curve, largest |v| 3: scale 0.5,
  // so world y = 0.5 + 0.5 v is 1, 0.75, 0.5, 0.25, then 0 and below from f = 4 on.
  add_curve(0.5f, 9, [](float f) { return 1.0f - 0.5f * f; });
  l_doplot_par.logy = true;
  stack_show(true);
  ASSERT_TRUE(draw_picture());
  // Points at f = 0 ... 3 have a place on the scale: one run of four, its fill and its line.
  EXPECT_EQ(count_calls("pgpoly"), 1);
  EXPECT_EQ(count_calls("pgpoly(6)"), 1);
  EXPECT_EQ(count_calls("pgdraw"), 3);
}

TEST_F(WaterfallTest, ThePlotCycleShowsAStackWithoutBufferedPoints) {
  add_curve(1.0f, 20, [](float f) { return std::sin(f); });
  stack_show(true);
  cycle("\n\n");
  EXPECT_EQ(out_.find("Not worth plotting"), std::string::npos);
  EXPECT_EQ(count_calls("pgpoly"), 1);
  stack_show(false);
  calls_.clear();
  cycle("\n\n");
  EXPECT_NE(out_.find("Not worth plotting"), std::string::npos);
  EXPECT_EQ(count_calls("pgpoly"), 0);
}

// ---- A field scan on paper -------------------------------------------------------------------

// Index of the stack colour (of the first four curves) a pixel shows, or -1.
int colour_at(const testing::PngImage& image, unsigned x, unsigned y) {
  return testing::stack_colour_at(image, x, y);
}

TEST_F(WaterfallTest, FourRunFieldScanOnPng) {
  // Lines at 100, 200, 300, 400 G (1.3554 MHz per 100 G) in runs at Y = 100, 200, 300, 400.
  const float line[] = {1.3554f, 2.7108f, 4.0662f, 5.4216f};
  for (int r = 0; r < 4; ++r) {
    add_curve(100.0f * static_cast<float>(r + 1), 801, [&](float f) {
      const float u = (f - line[r]) / 0.08f;
      return 1.0f / (1.0f + u * u) + 0.03f + 0.01f * std::sin(40.0f * f);
    });
  }
  stack_value_label("Fourier Amplitude");
  titlpl(10, "Field scan");
  hlab(15, "Frequency (MHz)");
  vlab(9, "Field (G)");
  stack_show(true);
  cycle("HARDCOPY\nscan.png/png\nEXIT\n");

  testing::PngImage image;
  ASSERT_TRUE(testing::read_png("scan.png", image));
  if (!image.has_pixels) GTEST_SKIP() << "built without libpng: pixels not checked";
  const testing::PictureFrame frame(calls_, image.width, image.height);
  ASSERT_TRUE(frame.valid());
  auto px = [&](double x) { return frame.column(x); };
  auto py = [&](double y) { return frame.row(y); };
  auto count = [&](int colour, int x0, int x1, int y0, int y1) {  // pixel box, inclusive
    int n = 0;
    for (int x = std::max(x0, 0); x <= std::min(x1, static_cast<int>(image.width) - 1); ++x) {
      for (int y = std::max(y0, 0); y <= std::min(y1, static_cast<int>(image.height) - 1); ++y) {
        if (colour_at(image, static_cast<unsigned>(x), static_cast<unsigned>(y)) == colour) ++n;
      }
    }
    return n;
  };

  // Each curve's highest pixel: the maxima move right as Y grows, each at its line.
  int last_column = -1;
  for (int r = 0; r < 4; ++r) {
    SCOPED_TRACE("curve at Y = " + std::to_string(100 * (r + 1)));
    int column = -1, top_row = -1;
    testing::highest_pixel(image, r, column, top_row);
    ASSERT_GE(column, 0) << "curve not drawn";
    EXPECT_NEAR(column, px(line[r]), 4);
    EXPECT_NEAR(top_row, py(100.0 * (r + 1) + 1.5 * 100.0), 6);
    EXPECT_GT(column, last_column);
    last_column = column;
  }

  // Hidden lines: where a front line rises through the base line of the curve behind it, that
  // curve is not seen; away from the lines it is, and so is a curve that passes above.
  for (int r = 0; r + 1 < 4; ++r) {
    SCOPED_TRACE("behind the line of the curve at Y = " + std::to_string(100 * (r + 1)));
    const int c = px(line[r]);
    const double behind = 100.0 * (r + 2);
    EXPECT_EQ(count(r + 1, c - 2, c + 2, py(behind + 15), py(behind - 15)), 0);
    const int clear = px(line[r] + 0.67f);  // between two lines: nothing in front
    EXPECT_GT(count(r + 1, clear - 2, clear + 2, py(behind + 15), py(behind - 15)), 0);
  }
  const int c0 = px(line[0]);
  EXPECT_GT(count(3, c0 - 2, c0 + 2, py(400 + 15), py(400 - 15)), 0);  // Y = 400 above the peak

  // Each Y value is written beyond the frame's right edge, level with its base line, in its
  // curve's colour, and nowhere else there.
  const int right = px(frame.xhi()) + 3;
  const int last = static_cast<int>(image.width) - 1;
  for (int r = 0; r < 4; ++r) {
    SCOPED_TRACE("Y value of the curve at Y = " + std::to_string(100 * (r + 1)));
    const double y = 100.0 * (r + 1);
    EXPECT_GT(count(r, right, last, py(y + 20), py(y - 20)), 20);
    EXPECT_EQ(count(r, right, last, py(y + 70), py(y + 30)), 0);
  }
}

}  // namespace
}  // namespace zeltra::plot
