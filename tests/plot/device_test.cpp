// Which device a picture goes to: the PGPLOT way of resolving a blank device specification
// (PGPLOT_DEV, else the X screen when DISPLAY is set), then the user's answer.
#include "plot/device.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "dialogue/input.h"
#include "output/units.h"
#include "plot/doplot.h"
#include "plot/plotstate.h"
#include "plot_fixture.h"
#include "support/files.h"

namespace zeltra::plot {
namespace {

using DeviceTest = PlotTest;

// Sets or (nullptr) unsets an environment variable.
void set_env(const char* name, const char* value) {
  if (value) {
    ::setenv(name, value, 1);
  } else {
    ::unsetenv(name);
  }
}

TEST_F(DeviceTest, DefaultDeviceThePgplotWay) {
  struct Case {
    const char* pgplot_dev;
    const char* display;
    const char* want;
  };
  const Case cases[] = {
      {"/png", nullptr, "/png"},
      {"/png", ":0", "/png"},             // PGPLOT_DEV comes first
      {" out.ps/ps\t", ":0", "out.ps/ps"},  // trimmed
      {"  ", ":0", "/xw"},                // a blank PGPLOT_DEV counts as none
      {nullptr, ":0", "/xw"},
      {nullptr, "", ""},                  // an empty DISPLAY is no display
      {nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    set_env("PGPLOT_DEV", c.pgplot_dev);
    set_env("DISPLAY", c.display);
    EXPECT_EQ(default_device(), c.want) << (c.pgplot_dev ? c.pgplot_dev : "(unset)") << " / "
                                        << (c.display ? c.display : "(unset)");
  }
  ::unsetenv("DISPLAY");
}

TEST_F(DeviceTest, TheDefaultDeviceOpensWithoutAQuestion) {
  ASSERT_TRUE(open_screen_device());
  pg::close();
  EXPECT_EQ(calls_, (std::vector<std::string>{R"(pgopen("/null"))", "pgclos()"}));
  EXPECT_EQ(out_, "");
}

// Without a default device, or when it does not open, the user is asked; at a terminal the
// devices are listed first. A device that does not open is reported by the result.
TEST_F(DeviceTest, OtherwiseTheDeviceIsAskedFor) {
  struct Case {
    const char* what;
    const char* pgplot_dev;
    const char* display;
    bool terminal;
    const char* typed;
    bool opens;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"no default, batch: asked without the list", nullptr, nullptr, false, "/null\n", true,
       {R"(pgopen("/null"))"}},
      {"no default, at a terminal: the list, then asked", nullptr, nullptr, true, "/null\n",
       true, {"pgldev()", R"(pgopen("/null"))"}},
      {"a default that does not open", "/nosuchdevice", nullptr, false, "/null\n", true,
       {R"(pgopen("/nosuchdevice"))", R"(pgopen("/null"))"}},
      {"the screen of a display that is not there", nullptr, ":99.0", false, "/null\n", true,
       {R"(pgopen("/xw"))", R"(pgopen("/null"))"}},
      {"an answer that is no device", nullptr, nullptr, false, "/nosuchdevice\n", false,
       {R"(pgopen("/nosuchdevice"))"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    set_env("PGPLOT_DEV", c.pgplot_dev);
    set_env("DISPLAY", c.display);
    dialogue::input_force_batch(c.terminal ? 0 : 1);
    calls_.clear();
    out_.clear();
    output::unit5_feed(c.typed);
    const bool opened = open_screen_device();
    EXPECT_EQ(opened, c.opens);
    if (opened) pg::close();
    calls_.resize(std::min(calls_.size(), c.calls.size()));
    EXPECT_EQ(calls_, c.calls);
    EXPECT_NE(out_.find("Format? (filename/devicetype): "), std::string::npos) << out_;
    const std::string typed(c.typed);
    EXPECT_EQ(doplot_private.device.trimmed(), typed.substr(0, typed.size() - 1));
  }
  ::unsetenv("DISPLAY");
}

TEST_F(DeviceTest, HardcopyAlwaysAsks) {
  output::unit5_feed("copy.png\n");
  ASSERT_TRUE(open_hardcopy_device());
  pg::close();
  EXPECT_EQ(calls_.front(), R"(pgopen("copy.png"))");
  EXPECT_EQ(out_, "Format? (filename/devicetype): copy.png\n");
}

// Through the plot cycle: a picture without a default device goes where the answer says, and
// a device that does not open leaves the menu without a picture.
TEST_F(DeviceTest, ThePictureGoesWhereTheAnswerSays) {
  ::unsetenv("PGPLOT_DEV");
  doplpt(0.0f, 0.0f);
  doplpt(1.0f, 1.0f);
  cycle("\nasked.png\n\n");
  EXPECT_NE(out_.find("Format? (filename/devicetype): "), std::string::npos);
  EXPECT_EQ(calls_[0], R"(pgopen("asked.png"))");
  EXPECT_TRUE(zeltra::testing::file_exists("asked.png"));

  calls_.clear();
  doplpt(0.0f, 0.0f);
  doplpt(1.0f, 1.0f);
  cycle("\n/nosuchdevice\nEXIT\n");
  EXPECT_EQ(calls_, (std::vector<std::string>{R"(pgopen("/nosuchdevice"))"}));
}

}  // namespace
}  // namespace zeltra::plot
