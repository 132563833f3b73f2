// Every menu shows its own help: "??" at its prompt opens the help file it names, and a menu
// run inside another menu's command gives the caller its help back when it returns (the
// questions after a plot or a spectrum build belong to the calling menu).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "dbfile/xyreaddb.h"
#include "dialogue/help.h"
#include "dialogue/help_dir.h"
#include "dialogue/input.h"
#include "driver/commands.h"
#include "output/units.h"
#include "plot/commands.h"
#include "plot/doplot.h"
#include "spectrum/getspect.h"
#include "spectrum/spectctrl.h"
#include "support/dialogue_fixture.h"
#include "support/files.h"
#include "support/pty_session.h"

namespace zeltra::testing {
namespace {

const std::string kHelpDir = std::string(ZELTRA_SOURCE_DIR) + "/help";

std::string opened(std::string_view file) { return "help-unx: " + kHelpDir + "/" + std::string(file) + ".hlp"; }

// The sub-menus, run in this process with answers "typed at the terminal"; the caller's help is
// the FFT menu's.
class SubMenuHelp : public DialogueFixture {
 protected:
  void SetUp() override {
    ::unsetenv("KOVHELP");
    DialogueFixture::SetUp();
    dialogue::set_menu_help(driver::kFftHelp);
  }
  void TearDown() override {
    DialogueFixture::TearDown();
    dialogue::init_help("", "", "");
  }
  void expect_callers_help_back() const {
    EXPECT_EQ(dialogue::cb_ask_help.file.trimmed(), driver::kFftHelp.file);
    EXPECT_EQ(dialogue::cb_ask_help.topic.trimmed(), driver::kFftHelp.topic);
  }
};

TEST_F(SubMenuHelp, PlotMenu) {
  plot::doplpt(0.0f, 0.0f);
  plot::doplpt(1.0f, 1.0f);
  output::unit5_feed("??\n\nEXIT\n");
  plot::doplot();
  EXPECT_NE(out_.find("DOPLOT: ??\n" + opened(plot::kDoplotHelp.file) + "\n"), std::string::npos) << out_;
  expect_callers_help_back();
}

TEST_F(SubMenuHelp, DbTableReader) {
  std::vector<float> x(4), dx(4), y(4), dy(4);
  std::int32_t npts = 0;
  // "??", leave the help, a DATA section typed by hand: columns 1 and 2, one row, its end.
  output::unit5_feed("??\n\nDATA X Y\n1\n2\n1,,,2\n\n");
  dbfile::xyread_db(npts, 4, x, dx, y, dy);
  EXPECT_NE(out_.find("XYREAD_DB> ??\n" + opened(dbfile::kXyreadDbHelp.file) + "\n"), std::string::npos)
      << out_;
  EXPECT_EQ(npts, 1);
  expect_callers_help_back();
}

TEST_F(SubMenuHelp, SpectrumParameterMenu) {
  ScratchDir dir;
  const std::string run = dir.file("run.pik");
  const std::string cmd = std::string(PIKGEN_PATH) + " --out '" + run + "' --hists 2 --bins 1200";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  spectrum::ispectctrl = spectrum::ISpectCtrl{};
  spectrum::ispectctrl.jhist(1) = 1;
  output::unit5_feed("??\n\n\n");  // "??", leave the help, build
  Text<80> name(run);
  spectrum::getspect(name);
  EXPECT_NE(out_.find("SPECT: ??\n" + opened(spectrum::kSpectHelp.file) + "\n"), std::string::npos) << out_;
  expect_callers_help_back();
}

// The program's own menus, through a terminal: "??" and HELP at each, "\H" at a question.
TEST(MenuHelp, EachMenuOfTheProgramShowsItsOwnHelp) {
  ScratchDir dir;
  ::unsetenv("KOVHELP");
  PtySession s(ZELTRA_EXE, {}, dir.path());
  ASSERT_TRUE(s.started());
  ASSERT_TRUE(s.wait_for("FFT: "));
  struct Step {
    std::string send;
    std::vector<std::string> shown;  // in this order, after the line is sent
  };
  const std::string fft = opened("fft"), apod = opened("apod"), see = opened("see");
  const Step steps[] = {
      {"??", {fft, "topic? "}},            {"", {"FFT: "}},
      {"help", {fft, "\nMENU", "topic? "}}, {"", {"FFT: "}},
      {"apodize", {"APOD: "}},             {"??", {apod, "topic? "}},
      {"", {"APOD: "}},                    {"none", {"FFT: "}},
      {"time_rng", {"time range"}},        {"\\H", {fft, "\nASK", "topic? "}},
      {"", {"time range"}},                {"0 0", {"FFT: "}},
      {"quit", {"SEE: "}},                 {"??", {see, "topic? "}},
      {"", {"SEE: "}},
  };
  for (const Step& step : steps) {
    s.send_line(step.send);
    for (const std::string& text : step.shown)
      ASSERT_TRUE(s.wait_for(text)) << "after \"" << step.send << "\", no " << text << ":\n" << s.recent();
  }
  s.send_line("quit");
  EXPECT_EQ(s.wait_exit(), 0) << s.output();
}


// The PLOT sub-menu of a transformed spectrum shows the plot help, and the SEE menu its own
// again after the plot.
TEST(MenuHelp, PlotMenuShowsThePlotHelp) {
  ScratchDir dir;
  ::unsetenv("KOVHELP");
  ::setenv("PGPLOT_DEV", "/null", 1);
  const std::string cmd = std::string(PIKGEN_PATH) + " --out '" + dir.file("run.pik") + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  PtySession s(ZELTRA_EXE, {}, dir.path());
  ASSERT_TRUE(s.started());
  ASSERT_TRUE(s.wait_for("FFT: "));
  const std::string plot = opened("plot"), see = opened("see");
  const std::pair<std::string, std::vector<std::string>> steps[] = {
      {"data", {"Read in .DB data? "}},
      {"n", {"Enter PIK Filename: "}},
      {"run.pik", {"SPECT: "}},
      {"spec_typ 2", {"SPECT: "}},
      {"hist_# 1,3", {"SPECT: "}},
      {"", {"FFT: "}},
      {"", {"Plot TIME Spectrum S(t)? "}},
      {"n", {"SEE: "}},
      {"plot", {"Plot WHAT ? "}},
      {"??", {plot, "topic? "}},
      {"", {"Plot WHAT ? "}},
      {"amplitud", {"Truncation limit"}},
      {"0", {"Plot interval"}},
      {"", {"DOPLOT: "}},
      {"exit", {"SEE: "}},
      {"??", {see, "topic? "}},
      {"", {"SEE: "}},
  };
  for (const auto& [send, shown] : steps) {
    s.send_line(send);
    for (const std::string& text : shown)
      ASSERT_TRUE(s.wait_for(text)) << "after \"" << send << "\", no " << text << ":\n" << s.recent();
  }
  s.send_line("exit");
  EXPECT_EQ(s.wait_exit(), 0) << s.output();
  ::unsetenv("PGPLOT_DEV");
}

}  // namespace
}  // namespace zeltra::testing
