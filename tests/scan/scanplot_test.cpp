#include "scan/scanplot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "plot/pgcalls.h"
#include "plot/picture_frame.h"
#include "plot/plotbuf.h"
#include "plot/plotstate.h"
#include "plot/png_image.h"
#include "support/dialogue_fixture.h"

namespace zeltra::scan {
namespace {

// Batch mode, fresh plot settings, terminal captured, PGPLOT calls recorded, a scratch
// directory as the working directory.
class ScanPlotTest : public zeltra::testing::DialogueFixture {
 protected:
  ScanPlotTest() : DialogueFixture(1) {}
  void SetUp() override {
    DialogueFixture::SetUp();
    unsetenv("PGPLOT_DEV");
    unsetenv("DISPLAY");
    plot::reset_plot_settings();
    plot::doplot_private = plot::DoplotPrivate{};
    plot::clear_points();
    plot::pg::trace(&calls_);
  }
  void TearDown() override {
    plot::pg::trace(nullptr);
    DialogueFixture::TearDown();
  }
  std::vector<std::string> calls_;
};

// A field scan: run k at Y = 100 k, its line's field a little off the applied one.
ScanTable field_scan() {
  ScanTable t;
  const double fields[] = {98.5, 205.0, 296.0, 410.0, 502.5, 590.0, 707.0, 799.0};
  for (int k = 8; k >= 1; --k) {  // not in the order of Y: the line must be drawn in that order
    ScanRow r;
    r.run = 4000 + k;
    r.temperature = 5.0;
    r.yvalue = 100.0 * k;
    r.field = fields[k - 1];
    t.rows.push_back(r);
  }
  return t;
}

// The picture of the field against Y has a marker where each row puts it, and no other red
// pixels: every red pixel belongs to the marker of some row.
TEST_F(ScanPlotTest, FieldAgainstYHasItsPointsWhereTheTableSays) {
  const ScanTable t = field_scan();
  const std::size_t x = default_x_column(t);
  EXPECT_EQ(kColumns[x].heading(), "Y") << "T is the same in every row";
  const std::size_t y = *find_column("B");
  ASSERT_EQ(pour_scan_points(t, x, y, "scan.txt"), 8);
  std::string error;
  ASSERT_TRUE(draw_scan_on("scan.png/png", error)) << error;

  plot::testing::PngImage image;
  ASSERT_TRUE(plot::testing::read_png("scan.png", image));
  if (!image.has_pixels) GTEST_SKIP() << "built without libpng: pixels not checked";
  const plot::testing::PictureFrame frame(calls_, image.width, image.height);
  ASSERT_TRUE(frame.valid());
  constexpr int kRed = 1;  // colour index 2, the markers' colour
  constexpr int kBox = 9;  // pixels around a point that its marker covers
  std::vector<bool> claimed(static_cast<std::size_t>(image.width) * image.height, false);
  for (const ScanRow& r : t.rows) {
    SCOPED_TRACE("run " + std::to_string(r.run));
    const double cx = frame.px(r.yvalue), cy = frame.py(r.field);
    double sx = 0, sy = 0;
    int n = 0;
    for (int py = static_cast<int>(cy) - kBox; py <= static_cast<int>(cy) + kBox; ++py) {
      for (int px = static_cast<int>(cx) - kBox; px <= static_cast<int>(cx) + kBox; ++px) {
        if (px < 0 || py < 0 || px >= static_cast<int>(image.width) ||
            py >= static_cast<int>(image.height))
          continue;
        const auto at = static_cast<std::size_t>(py) * image.width + static_cast<std::size_t>(px);
        claimed[at] = true;
        if (plot::testing::stack_colour_at(image, static_cast<unsigned>(px),
                                           static_cast<unsigned>(py)) == kRed) {
          sx += px;
          sy += py;
          ++n;
        }
      }
    }
    ASSERT_GT(n, 4) << "no marker near its point";
    EXPECT_NEAR(sx / n, cx, 1.5);
    EXPECT_NEAR(sy / n, cy, 1.5);
  }
  int stray = 0;
  for (unsigned py = 0; py < image.height; ++py) {
    for (unsigned px = 0; px < image.width; ++px) {
      if (!claimed[static_cast<std::size_t>(py) * image.width + px] &&
          plot::testing::stack_colour_at(image, px, py) == kRed)
        ++stray;
    }
  }
  EXPECT_EQ(stray, 0);
  // The labels name the columns with their units.
  EXPECT_EQ(plot::doplot_private.xlabel.trimmed(), "Y value");
  EXPECT_EQ(plot::doplot_private.ylabel.trimmed(), "Field of the peak (G)");
  EXPECT_EQ(plot::doplot_private.title.trimmed(),
            "scan.txt: Field of the peak (G) against Y value");
}

// The line through the points follows x, whatever the order of the rows; rows with an unknown
// value are left out.
TEST_F(ScanPlotTest, PointsGoInTheOrderOfXAndUnknownValuesAreLeftOut) {
  ScanTable t = field_scan();
  t.rows[2].field = kUnknown;
  ASSERT_EQ(pour_scan_points(t, *find_column("Y"), *find_column("B"), "t"), 7);
  const plot::PointBuffer& b = plot::point_buffer;
  ASSERT_EQ(b.npt, 14);
  for (int i = 1; i < 7; ++i) EXPECT_LT(b.dopltx[i - 1], b.dopltx[i]);
  EXPECT_TRUE(b.dopltl[0].is_line());
  EXPECT_EQ(b.dopltl[7].as_integer(), kScanMarker);
}

TEST_F(ScanPlotTest, DefaultXIsTheFirstQuantityThatVaries) {
  ScanTable t;
  for (int k = 0; k < 3; ++k) {
    ScanRow r;
    r.run = k;
    r.temperature = 5.0;
    r.run_field = 100.0;
    r.yvalue = 1.0;
    t.rows.push_back(r);
  }
  EXPECT_EQ(kColumns[default_x_column(t)].name, "run");
  t.rows[1].yvalue = 2.0;
  EXPECT_EQ(kColumns[default_x_column(t)].name, "Y");
  t.rows[2].run_field = 200.0;
  EXPECT_EQ(kColumns[default_x_column(t)].name, "B_run");
  t.rows[0].temperature = kUnknown;  // unknown values do not count as varying
  EXPECT_EQ(kColumns[default_x_column(t)].name, "B_run");
  t.rows[2].temperature = 10.0;
  EXPECT_EQ(kColumns[default_x_column(t)].name, "T");
}

TEST(DeviceFileTest, FileDevicesNameTheirFile) {
  const std::pair<const char*, const char*> cases[] = {
      {"scan.png/png", "scan.png"}, {"scan.png", "scan.png"},     {"/png", "giza.png"},
      {"out/f.pdf/PDF", "out/f.pdf"}, {"f.ps/vcps", "f.ps"},      {"pic.svg", "pic.svg"},
      {"/xw", ""},                   {"/null", ""},               {"scan", ""},
      {"", ""},
  };
  for (const auto& [device, file] : cases) EXPECT_EQ(device_file(device), file) << device;
}

// A device that does not open, or a file that could not be written, is an error, not a
// picture; nothing is asked in batch mode.
TEST_F(ScanPlotTest, DevicesThatFailAreReported) {
  const ScanTable t = field_scan();
  pour_scan_points(t, *find_column("Y"), *find_column("B"), "t");
  const std::pair<const char*, const char*> cases[] = {
      {"/nosuchdevice", "the device /nosuchdevice did not open"},
      {"nodir/x.png/png", "the picture was not written to nodir/x.png"},
  };
  for (const auto& [device, message] : cases) {
    std::string error;
    EXPECT_FALSE(draw_scan_on(device, error)) << device;
    EXPECT_EQ(error, message);
  }
  EXPECT_EQ(out_.find("Format?"), std::string::npos) << out_;
  EXPECT_EQ(std::getenv("PGPLOT_DEV"), nullptr) << "the device setting is put back";
}

}  // namespace
}  // namespace zeltra::scan
