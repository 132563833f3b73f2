// The plot library is loaded when the first device is opened: where it does not load, the
// device fails to open with a line that says why, nothing else is drawn, and the next device
// opens once the library is there again.
#include "plot/pgcalls.h"

#include <gtest/gtest.h>

#include <string>

#include "plot/device.h"
#include "plot_fixture.h"

namespace zeltra::plot {
namespace {

using PgcallsTest = PlotTest;

constexpr const char* kNoLibrary = "libzeltra-no-such-plot-library.so.0";

TEST_F(PgcallsTest, WithoutThePlotLibraryNoDeviceOpensAndTheSessionGoesOn) {
  pg::use_library(kNoLibrary);
  EXPECT_EQ(pg::open("/null"), 0);
  const std::string said = std::string(" Plots cannot be drawn: ") + kNoLibrary;
  EXPECT_EQ(out_.rfind(said, 0), 0u) << out_;
  EXPECT_EQ(out_.back(), '\n');
  // The calls that follow a device are not made; the questions of a device are answered
  // as the device that failed: nothing.
  pg::close();
  pg::sci(2);
  EXPECT_FALSE(pg::has_cursor());

  // The device the fixture names (PGPLOT_DEV=/null) fails, and so does the one typed.
  out_.clear();
  output::unit5_feed("/null\n");
  EXPECT_FALSE(open_screen_device());
  EXPECT_NE(out_.find(said), std::string::npos) << out_;

  pg::use_library("");
  out_.clear();
  EXPECT_GT(pg::open("/null"), 0);
  pg::close();
  EXPECT_EQ(out_, "");
}

}  // namespace
}  // namespace zeltra::plot
