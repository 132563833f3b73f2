// The plot settings file of REMEMBER and RECALL: written, read back, and files that cannot be
// read or do not hold settings.
#include "plot/settings_file.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cstdint>
#include <string>
#include <vector>

#include "plot/plotstate.h"
#include "plot_fixture.h"
#include "support/files.h"

namespace zeltra::plot {
namespace {

using zeltra::testing::read_file;
using zeltra::testing::write_file;

using SettingsFileTest = PlotTest;

// Every setting the file holds, as text, so that two states compare in one line and a
// difference shows by name. Numbers by their bits: read back means the same float.
std::string settings_now() {
  const LDoplotPar& l = l_doplot_par;
  const RDoplotPar& r = r_doplot_par;
  const DoplotPrivate& p = doplot_private;
  std::string s;
  for (bool f : {l.xaxis, l.yaxis, l.labels, l.terse, l.logx, l.logy, l.invx, l.invy, p.publish})
    s += f ? 'T' : 'F';
  for (float v : {r.xtic, r.ytic, r.xmin, r.xmax, r.ymin, r.ymax, r.xsize, r.ysize, r.xmarg,
                  r.ymarg, r.chsiz, r.ptsiz, p.caption_height, p.caption_angle, p.caption_x,
                  p.caption_y}) {
    s += " " + std::to_string(std::bit_cast<std::uint32_t>(v));
  }
  s += " font " + std::to_string(p.font);
  s += " title[" + std::string(p.title.view().substr(0, static_cast<std::size_t>(p.ntitle))) + "]";
  s += " x[" + std::string(p.xlabel.view().substr(0, static_cast<std::size_t>(p.nxlabel))) + "]";
  s += " y[" + std::string(p.ylabel.view().substr(0, static_cast<std::size_t>(p.nylabel))) + "]";
  s += " caption[" +
       std::string(p.caption.view().substr(0, static_cast<std::size_t>(p.ncaption))) + "]";
  return s;
}

void set_text(Text<kTitleLength>& t, int& n, std::string_view v) {
  t.assign(v);
  n = static_cast<int>(v.size());
}

TEST_F(SettingsFileTest, SavedSettingsReadBackExactly) {
  LDoplotPar& l = l_doplot_par;
  RDoplotPar& r = r_doplot_par;
  DoplotPrivate& p = doplot_private;
  l = {false, false, false, true, true, true, true, true};
  // Values whose decimal forms are long, the ends of the float range and a tiny one.
  r = {0.1f, -0.3f, FLT_MAX, -FLT_MAX, 1e-38f, 3.0e-45f, 7.25f, 1.0f / 3.0f, 0.5f, 2.0f, 0.02f,
       1e-6f};
  p.font = 4;
  p.publish = true;
  set_text(p.title, p.ntitle, "Run 2045, 10 K = T");
  p.xlabel.assign("  indented x");
  p.nxlabel = 12;
  p.ylabel.assign("y");
  p.nylabel = 1;
  p.caption.assign("caption, with = and commas,");
  p.ncaption = 27;
  p.caption_height = 0.3f;
  p.caption_angle = -45.0f;
  p.caption_x = 123456.789f;
  p.caption_y = -1e30f;
  const std::string saved = settings_now();

  ASSERT_TRUE(save_plot_settings("all.init"));
  EXPECT_EQ(out_, " Plot settings saved in all.init\n");
  const std::string file = read_file("all.init");
  EXPECT_EQ(file.substr(0, 24), " ZELTRA DOPLOT settings\n") << file;
  EXPECT_NE(file.find("\n TITLE = Run 2045, 10 K = T\n"), std::string::npos) << file;
  EXPECT_NE(file.find("\n FONT = 4\n"), std::string::npos) << file;

  reset_plot_settings();
  doplot_private = DoplotPrivate{};
  ASSERT_NE(settings_now(), saved);
  out_.clear();
  ASSERT_TRUE(load_plot_settings("all.init"));
  EXPECT_EQ(out_, " Plot settings recalled from all.init\n");
  EXPECT_EQ(settings_now(), saved);
}

// What cannot be read changes nothing, and the message names the file (and the line).
TEST_F(SettingsFileTest, UnreadableOrMalformedFilesChangeNothing) {
  struct Case {
    const char* what;
    std::string content;
    std::string message;
  };
  const std::string header = " ZELTRA DOPLOT settings\n";
  const Case cases[] = {
      {"an empty file", "", " *** bad.init is not a plot settings file; settings unchanged.\n"},
      {"no header", " XAXIS = T\n",
       " *** bad.init is not a plot settings file; settings unchanged.\n"},
      {"a size not above 0", header + " FONT = 2\n XSIZE = -3\n",
       " *** bad.init, line 3: not a plot setting; settings unchanged.\n"},
      {"a font beyond 4", header + " FONT = 9\n",
       " *** bad.init, line 2: not a plot setting; settings unchanged.\n"},
      {"a font that is not whole", header + " FONT = 2.5\n",
       " *** bad.init, line 2: not a plot setting; settings unchanged.\n"},
      {"an unknown key after a good line", header + " XMIN = 4\n COLOUR = 3\n",
       " *** bad.init, line 3: not a plot setting; settings unchanged.\n"},
      {"a flag that is neither T nor F", header + " LOGX = maybe\n",
       " *** bad.init, line 2: not a plot setting; settings unchanged.\n"},
      {"a line without =", header + " XMIN 4\n",
       " *** bad.init, line 2: not a plot setting; settings unchanged.\n"},
      {"a number with junk after it", header + "\n XMIN = 4x\n",
       " *** bad.init, line 3: not a plot setting; settings unchanged.\n"},
  };
  const std::string before = settings_now();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file("bad.init", c.content);
    out_.clear();
    EXPECT_FALSE(load_plot_settings("bad.init"));
    EXPECT_EQ(out_, c.message);
    EXPECT_EQ(settings_now(), before);
  }

  out_.clear();
  EXPECT_FALSE(load_plot_settings("none.init"));
  EXPECT_EQ(out_,
            " *** Could not read plot settings from none.init: No such file or directory;"
            " settings unchanged.\n");
  out_.clear();
  EXPECT_FALSE(save_plot_settings("no/such/dir.init"));
  EXPECT_EQ(out_,
            " *** Could not write plot settings to no/such/dir.init: No such file or directory\n");
}

// Numbers are taken when they are floats: up to the largest float (also as its rounded
// decimal form, which a saved file holds), never beyond it, an infinity or a NaN.
TEST_F(SettingsFileTest, NumbersBeyondTheFloatRangeAreRefused) {
  struct Case {
    const char* text;
    bool taken;
    float value;
  };
  const Case cases[] = {
      {"3.40282347E+38", true, FLT_MAX},    // FLT_MAX as "%.9G" writes it
      {"-3.4028235e38", true, -FLT_MAX},    // rounds to the largest float
      {"3.4028236e38", false, 0},           // rounds beyond it
      {"1e39", false, 0},
      {"-1e39", false, 0},
      {"1e400", false, 0},
      {"inf", false, 0},
      {"nan", false, 0},
      {"1e-40", true, 1e-40f},              // a subnormal float
      {"  2.5\t", true, 2.5f},              // blanks and tabs of a file written by hand
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    r_doplot_par.xmin = 0.0f;
    write_file("n.init", " ZELTRA DOPLOT settings\n XMIN = " + std::string(c.text) + "\n");
    out_.clear();
    EXPECT_EQ(load_plot_settings("n.init"), c.taken) << out_;
    EXPECT_EQ(r_doplot_par.xmin, c.taken ? c.value : 0.0f);
    if (!c.taken) {
      EXPECT_EQ(out_, " *** n.init, line 2: not a plot setting; settings unchanged.\n");
    }
  }
}

// A short file written by hand: what it leaves out stays; texts keep their leading blanks.
TEST_F(SettingsFileTest, AShortFileSetsOnlyWhatItNames) {
  write_file("short.init", " ZELTRA DOPLOT settings\r\n CHSIZ = 0.3\r\n\n TITLE =   indented\n");
  ASSERT_TRUE(load_plot_settings("short.init")) << out_;
  EXPECT_EQ(r_doplot_par.chsiz, 0.3f);
  EXPECT_EQ(doplot_private.title.trimmed(), "  indented");
  EXPECT_EQ(doplot_private.ntitle, 10);
  EXPECT_EQ(r_doplot_par.xsize, 10.0f);
}

}  // namespace
}  // namespace zeltra::plot
