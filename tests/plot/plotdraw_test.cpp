// Drawing one picture: the PGPLOT calls in order, and real pictures drawn to /png.
#include "plot/plotdraw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "plot/doplot.h"
#include "plot/picture_frame.h"
#include "plot_fixture.h"
#include "png_image.h"

namespace zeltra::plot {
namespace {

using DrawTest = PlotTest;

using testing::call_args;

TEST_F(DrawTest, OnePictureCallsPgplotInOrder) {
  hlab(4, "Time");
  vlab(6, "Signal");
  titlpl(5, "Run 1");
  doplpt(0.0f, 0.0f);
  doplpt(1.0f, 2.0f);
  ASSERT_TRUE(draw_picture());
  EXPECT_TRUE(doplot_private.no_change);
  std::vector<std::string> names;
  for (const auto& c : calls_) names.push_back(c.substr(0, c.find('(')));
  const std::vector<std::string> want = {
      "pgopen", "pgqvsz", "pgvsiz", "pgbbuf", "pgqcs", "pgscf",  "pgrnge", "pgrnge",
      "pgswin", "pgsch",  "pgbox",  "pgbox",  "pgsls", "pgbox",  "pgsls",  "pgsls",
      "pgbox",  "pgsls",  "pgsch",  "pgmtxt", "pgmtxt", "pglen",  "pgmtxt", "pgsch",
      "pgsci",  "pgmove", "pgpt1",  "pgdraw", "pgsch",  "pgebuf", "pgclos"};
  EXPECT_EQ(names, want);
  EXPECT_EQ(calls_[0], R"(pgopen("/null"))");
  // Screen viewport with labels: 3.2 c on the left and bottom, 1.5 c right, 2.5 c top.
  const auto vsz = call_args(calls_[1]);
  const auto vp = call_args(calls_[2]);
  EXPECT_NEAR(vp[0], 0.8, 1e-6);
  EXPECT_NEAR(vp[1], vsz[2] - 0.375, 1e-5);
  EXPECT_NEAR(vp[2], 0.8, 1e-6);
  EXPECT_NEAR(vp[3], vsz[4] - 0.625, 1e-5);
  EXPECT_EQ(calls_[10], R"(pgbox("BCNTS",0,0," ",0,0))");
  EXPECT_EQ(calls_[13], R"(pgbox("A",0,0," ",0,0))");
  EXPECT_EQ(calls_[19], R"(pgmtxt("B",2,0.5,0.5,"Time"))");
  EXPECT_EQ(calls_[20], R"(pgmtxt("L",1.8,0.5,0.5,"Signal"))");
  EXPECT_EQ(calls_[22], R"(pgmtxt("T",1,0.5,0.5,"Run 1"))");
  // Label size: 1.2 chsiz over the character height at scale 1.
  const double chbase = call_args(calls_[4])[1];
  EXPECT_GT(chbase, 0.05);
  EXPECT_LT(chbase, 0.5);  // giza's own inch value would be about 2.3
  EXPECT_NEAR(call_args(calls_[18])[0], 1.2 * 0.25 / chbase, 1e-4);
}

// A title wider than the frame (a long run title with its histograms) is written smaller so
// that it fits over the frame; the labels after it keep their size.
TEST_F(DrawTest, LongTitleIsWrittenSmallerToFit) {
  const std::string title(100, 'W');
  titlpl(100, title.c_str());
  doplpt(0.0f, 0.0f);
  doplpt(1.0f, 2.0f);
  ASSERT_TRUE(draw_picture());
  std::size_t at = 0;
  while (at < calls_.size() && calls_[at].rfind("pglen", 0) != 0) ++at;
  ASSERT_LT(at + 3, calls_.size());
  const double width = call_args(calls_[at]).back();
  ASSERT_GT(width, 1.0);
  std::size_t labels = at;  // the pgsch of the labels, the last one before
  while (labels > 0 && calls_[labels].rfind("pgsch", 0) != 0) --labels;
  const double label_height = call_args(calls_[labels])[0];
  EXPECT_EQ(calls_[at + 1].rfind("pgsch", 0), 0u) << calls_[at + 1];
  EXPECT_NEAR(call_args(calls_[at + 1])[0], label_height / width, 1e-4);
  EXPECT_EQ(calls_[at + 2].rfind("pgmtxt(\"T\"", 0), 0u) << calls_[at + 2];
  EXPECT_NEAR(call_args(calls_[at + 3])[0], label_height, 1e-6);
}

TEST_F(DrawTest, NoLabelsNoZeroLinesLogBoxes) {
  l_doplot_par.labels = false;
  l_doplot_par.xaxis = false;
  l_doplot_par.yaxis = false;
  l_doplot_par.logx = true;
  l_doplot_par.invy = true;
  hlab(4, "Time");
  doplpt(1.0f, 1.0f);
  doplpt(100.0f, 10.0f);
  ASSERT_TRUE(draw_picture());
  const auto vsz = call_args(*find_call("pgqvsz"));
  const auto vp = call_args(*find_call("pgvsiz"));
  EXPECT_NEAR(vp[0], 0.375, 1e-6);
  EXPECT_NEAR(vp[3], vsz[4] - 0.1, 1e-5);
  EXPECT_EQ(count_calls("pgmtxt"), 0);
  EXPECT_EQ(count_calls("pgsls"), 0);
  EXPECT_EQ(count_calls(R"(pgbox("BCLNTS")"), 1);
  EXPECT_EQ(count_calls(R"(pgbox(" ",0,0,"BCLNTS")"), 1);
  // Window: log10 of x; -log10 of y, so the y axis runs the other way.
  const auto w = call_args(*find_call("pgswin"));
  EXPECT_NEAR(w[0], 0.0, 1e-6);  // pgrnge's lower margin is below the smallest positive x
  EXPECT_GT(w[1], 2.0);
  EXPECT_NEAR(w[2], 0.0, 1e-6);
  EXPECT_LT(w[3], -1.0);
}

TEST_F(DrawTest, ColouredCurveAndMarkers) {
  // A curve: the first point in colour 4, then line points.
  doplch(1.0f, 1.0f, -4);
  doplpt(1.0f, 1.0f);
  doplpt(2.0f, 3.0f);
  doplpt(3.0f, 2.0f);
  doplch(4.0f, 1.0f, 4);    // marker code 4
  doplch(5.0f, 1.0f, 8);    // code 8: symbol 8, colour 1
  doplch(6.0f, 1.0f, "A");  // a character: its code
  ASSERT_TRUE(draw_picture());
  const auto lines = calls_from("pgsci(1)");
  const std::vector<std::string> want_lines = {
      "pgsci(1)",       "pgsci(4)",    "pgmove(1,1)", "pgpt1(1,1,-1)", "pgmove(1,1)",
      "pgpt1(1,1,-1)",  "pgdraw(2,3)", "pgdraw(3,2)", "pgmove(4,1)",   "pgpt1(4,1,-1)",
      "pgmove(5,1)",    "pgpt1(5,1,-1)", "pgmove(6,1)", "pgpt1(6,1,-1)"};
  ASSERT_GE(lines.size(), want_lines.size());
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + want_lines.size()), want_lines);
  const std::vector<std::string> tail(lines.begin() + want_lines.size(), lines.end());
  ASSERT_GE(tail.size(), 8u);
  EXPECT_EQ(tail[0].rfind("pgsch(", 0), 0u);
  const std::vector<std::string> want_markers = {"pgsci(5)", "pgpt1(4,1,11)", "pgsci(1)",
                                                 "pgsci(1)", "pgpt1(5,1,8)",  "pgsci(1)",
                                                 "pgpt1(6,1,65)"};
  EXPECT_EQ(std::vector<std::string>(tail.begin() + 1, tail.begin() + 8), want_markers);
}

TEST_F(DrawTest, SmallOrTerseMarkersAreDots) {
  for (int terse = 0; terse <= 1; ++terse) {
    calls_.clear();
    r_doplot_par.ptsiz = terse ? 0.125f : 0.004f;
    l_doplot_par.terse = terse != 0;
    point_buffer.npt = 0;
    doplch(1.0f, 1.0f, 4);
    doplch(2.0f, 2.0f, "A");
    ASSERT_TRUE(draw_picture());
    EXPECT_EQ(count_calls("pgpt1(1,1,-1)"), 2) << terse;  // the run's dot and the marker
    EXPECT_EQ(count_calls("pgpt1(2,2,-1)"), 2) << terse;
    EXPECT_EQ(count_calls("pgsci(5)"), 0) << terse;
  }
}

TEST_F(DrawTest, RangesLimitsAndMargins) {
  // All points on one x: widened by 1e-5 each way before PGPLOT's margins.
  doplpt(2.0f, 0.0f);
  doplpt(2.0f, 5.0f);
  setlim(5.0f, 1.0f, 0.0f, 10.0f);  // x left alone, y: lower automatic, upper 10
  ASSERT_TRUE(draw_picture());
  const auto xr = call_args(calls_[6]);
  EXPECT_NEAR(xr[0], 2.0 - 1e-5, 2e-7);
  EXPECT_NEAR(xr[1], 2.0 + 1e-5 + 1e-8, 2e-7);
  const auto yr = call_args(calls_[7]);
  const auto w = call_args(*find_call("pgswin"));
  EXPECT_EQ(w[2], yr[2]);  // lower y limit from the data
  EXPECT_EQ(w[3], 10.0);
}

TEST_F(DrawTest, ValuesThatAreNotNumbersDoNotSpoilThePicture) {
  // The first bin of an asymmetry with no counts is 0/0: the range comes from the others.
  doplpt(NAN, NAN);
  doplpt(1.0f, 2.0f);
  doplpt(INFINITY, 3.0f);
  doplpt(3.0f, 4.0f);
  ASSERT_TRUE(draw_picture());
  const auto xr = call_args(*find_call("pgrnge"));
  EXPECT_EQ(xr[0], 1.0);
  EXPECT_EQ(xr[1], 3.0);
  EXPECT_EQ(count_calls("pgdraw"), 0);  // the line is broken at each value off the scale
  EXPECT_EQ(count_calls("pgmove(3,4)"), 1);
  for (const auto& c : calls_) EXPECT_EQ(c.find("nan"), std::string::npos) << c;
}

TEST_F(DrawTest, TicIntervalFarBelowTheAxisIsLeftToPgplot) {
  // TICS 1e-4 on a 0 ... 6 axis would have PGPLOT label sixty thousand tics (1e-6: millions).
  doplpt(0.0f, 0.0f);
  doplpt(6.0f, 1.0f);
  struct Case {
    float xtic, ytic;
    const char* xbox;
    const char* ybox;
    bool message;
  };
  const Case cases[] = {
      {1e-4f, 0.25f, R"(pgbox("BCNTS",0,0)", R"(pgbox(" ",0,0,"BCNTS",0.25,0))", true},
      {0.5f, NAN, R"(pgbox("BCNTS",0.5,0)", R"(pgbox(" ",0,0,"BCNTS",0,0))", true},
      {-2.0f, 0.0f, R"(pgbox("BCNTS",-2,0)", R"(pgbox(" ",0,0,"BCNTS",0,0))", false},
  };
  for (const Case& c : cases) {
    calls_.clear();
    out_.clear();
    r_doplot_par.xtic = c.xtic;
    r_doplot_par.ytic = c.ytic;
    ASSERT_TRUE(draw_picture());
    EXPECT_EQ(count_calls(c.xbox), 1) << c.xtic;
    EXPECT_EQ(count_calls(c.ybox), 1) << c.ytic;
    EXPECT_EQ(out_.find("gives too many tics: default tics used.") != std::string::npos, c.message)
        << out_;
  }
  EXPECT_EQ(r_doplot_par.xtic, -2.0f);  // the setting stays as typed
}

TEST_F(DrawTest, PointsOffALogScaleAreSkipped) {
  l_doplot_par.logx = true;
  doplch(0.0f, 1.0f, -3);  // no position, but its colour holds for the line
  doplpt(-1.0f, 2.0f);
  doplpt(10.0f, 3.0f);
  doplpt(100.0f, 4.0f);
  ASSERT_TRUE(draw_picture());
  EXPECT_EQ(count_calls("pgsci(3)"), 1);
  EXPECT_EQ(count_calls("pgmove(1,3)"), 1);  // the line starts again at the first good point
  EXPECT_EQ(count_calls("pgdraw(2,4)"), 1);
  for (const auto& c : calls_) EXPECT_EQ(c.find("nan"), std::string::npos) << c;
  for (const auto& c : calls_) EXPECT_EQ(c.find("inf"), std::string::npos) << c;
}

TEST_F(DrawTest, NoPositiveValueOnALogScaleDrawsNothing) {
  l_doplot_par.logy = true;
  doplpt(1.0f, -1.0f);
  doplpt(2.0f, -2.0f);
  EXPECT_FALSE(draw_picture());
  EXPECT_EQ(count_calls("pgswin"), 0);
  EXPECT_EQ(count_calls("pgclos"), 1);
  EXPECT_NE(out_.find("No finite plot limits"), std::string::npos);
}

TEST_F(DrawTest, TooManyPointsAfterTheDrawing) {
  for (int i = 0; i <= kMaxPoints; ++i) doplpt(static_cast<float>(i), 1.0f);
  ASSERT_TRUE(draw_picture());
  EXPECT_EQ(out_, " Too many points!  10000 points plotted,       1 ignored.\n");
}

TEST_F(DrawTest, HardcopyIsCutToThePageForGood) {
  doplpt(0.0f, 0.0f);
  doplpt(1.0f, 1.0f);
  doplot_private.hardcopy = true;
  output::unit5_feed("hard.ps/ps\n");
  ASSERT_TRUE(draw_picture());
  EXPECT_FALSE(doplot_private.hardcopy);
  EXPECT_EQ(count_calls("pgldev"), 0);  // batch mode: no device list
  EXPECT_EQ(calls_[0], R"(pgopen("hard.ps/ps"))");
  const auto vsz = call_args(calls_[1]);
  EXPECT_NEAR(r_doplot_par.xsize, vsz[2] - 1.0, 1e-5);  // 10 + 1 did not fit
  EXPECT_NEAR(r_doplot_par.ysize, vsz[4] - 1.0, 1e-5);
  const auto vp = call_args(calls_[2]);
  EXPECT_EQ(vp[0], 1.0);
  EXPECT_NEAR(vp[1], r_doplot_par.xsize, 1e-5);
  EXPECT_TRUE(std::filesystem::exists("hard.ps"));
  // A device that does not open: no picture.
  doplot_private.hardcopy = true;
  output::unit5_feed("/nosuchdevice\n");
  calls_.clear();
  EXPECT_FALSE(draw_picture());
  EXPECT_EQ(count_calls("pgbbuf"), 0);
}

TEST_F(DrawTest, CaptionAtItsWorldPosition) {
  doplpt(0.0f, 0.0f);
  doplpt(1.0f, 1.0f);
  doplot_private.caption = "Peak";
  doplot_private.ncaption = 4;
  doplot_private.caption_height = 0.3f;
  doplot_private.caption_angle = 30.0f;
  doplot_private.caption_x = 0.5f;
  doplot_private.caption_y = 0.25f;
  doplot_private.do_caption = true;
  ASSERT_TRUE(draw_picture());
  EXPECT_FALSE(doplot_private.do_caption);
  EXPECT_EQ(count_calls("pgcurs"), 0);  // /null has no cursor: the position stays
  EXPECT_EQ(count_calls(R"(pgptxt(0.5,0.25,30,0,"Peak"))"), 1);
}

// ---- Real pictures --------------------------------------------------------------------------

struct Frame {
  double vx1, vx2, vy1, vy2;  // viewport in inches
  double wx1, wx2, wy1, wy2;  // window
  double page_height;         // inches
  double dpi;
};

TEST_F(DrawTest, PictureOfAFewHundredPointsToPng) {
  setenv("PGPLOT_DEV", "curve.png/png", 1);
  titlpl(25, "Run 2045: muon precession");
  hlab(13, "T I M E  [\xb5s]");
  vlab(9, "Asymmetry");
  const int n = 300;
  std::vector<float> xs, ys;
  for (int i = 0; i < n; ++i) {
    const float t = 0.02f * static_cast<float>(i);
    const float a = 0.25f * std::cos(2.0f * 3.14159265f * 1.355f * t) * std::exp(-t / 2.2f);
    xs.push_back(t);
    ys.push_back(a);
    if (i == 0) doplch(t, a, -4);
    doplpt(t, a);
  }
  ASSERT_TRUE(draw_picture());

  testing::PngImage image;
  ASSERT_TRUE(testing::read_png(dir_.file("curve.png"), image));
  EXPECT_EQ(image.width, 800u);
  EXPECT_EQ(image.height, 600u);
  if (!image.has_pixels) GTEST_SKIP() << "built without libpng: pixels not checked";

  const auto vsz = call_args(*find_call("pgqvsz"));
  const auto vp = call_args(*find_call("pgvsiz"));
  const auto w = call_args(*find_call("pgswin"));
  const double dpi = image.width / (vsz[2] - vsz[1]);
  auto px = [&](double x) { return (vp[0] + (x - w[0]) / (w[1] - w[0]) * (vp[1] - vp[0])) * dpi; };
  auto py = [&](double y) {
    return image.height - (vp[2] + (y - w[2]) / (w[3] - w[2]) * (vp[3] - vp[2])) * dpi;
  };

  // The frame: the plot area has ink on its edges and is mostly white inside.
  const unsigned left = static_cast<unsigned>(std::lround(px(w[0])));
  const unsigned right = static_cast<unsigned>(std::lround(px(w[1])));
  const unsigned top = static_cast<unsigned>(std::lround(py(w[3])));
  const unsigned bottom = static_cast<unsigned>(std::lround(py(w[2])));
  auto ink_near = [&](unsigned x, unsigned y, bool want_blue) {
    for (int dx = -2; dx <= 2; ++dx) {
      for (int dy = -2; dy <= 2; ++dy) {
        const unsigned xx = x + dx, yy = y + dy;
        if (xx >= image.width || yy >= image.height) continue;
        if (want_blue ? image.blue(xx, yy) : !image.white(xx, yy)) return true;
      }
    }
    return false;
  };
  const unsigned midx = (left + right) / 2, midy = (top + bottom) / 2;
  EXPECT_TRUE(ink_near(left, midy, false));
  EXPECT_TRUE(ink_near(right, midy, false));
  EXPECT_TRUE(ink_near(midx, top, false));
  EXPECT_TRUE(ink_near(midx, bottom, false));

  // The curve: blue ink at the places of the points passed, all along it.
  int found = 0, tried = 0;
  for (int i = 1; i < n; i += 10) {
    ++tried;
    if (ink_near(static_cast<unsigned>(std::lround(px(xs[i]))),
                 static_cast<unsigned>(std::lround(py(ys[i]))), true)) {
      ++found;
    }
  }
  EXPECT_EQ(found, tried);

  // Labels and title: ink below the frame, left of it and above it.
  auto ink_in = [&](unsigned x1, unsigned x2, unsigned y1, unsigned y2) {
    int k = 0;
    for (unsigned y = y1; y < y2 && y < image.height; ++y) {
      for (unsigned x = x1; x < x2 && x < image.width; ++x) k += !image.white(x, y);
    }
    return k;
  };
  EXPECT_GT(ink_in(midx - 60, midx + 60, bottom + 25, image.height), 100);  // x label
  EXPECT_GT(ink_in(0, 25, midy - 40, midy + 40), 100);                      // y label
  EXPECT_GT(ink_in(midx - 100, midx + 100, 0, top - 2), 200);               // title
  // Most of the area inside the frame is still white.
  const int inside = ink_in(left + 3, right - 3, top + 3, bottom - 3);
  EXPECT_LT(inside, static_cast<int>((right - left) * (bottom - top) / 10));
}

}  // namespace
}  // namespace zeltra::plot
