// Test fixture of the plot front-end: fresh plot state, terminal output captured, answers fed
// in batch mode, a scratch directory as the working directory (support/dialogue_fixture.h),
// and the PGPLOT calls recorded.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "output/units.h"
#include "plot/doplot.h"
#include "plot/pgcalls.h"
#include "plot/plotbuf.h"
#include "plot/plotstate.h"
#include "support/dialogue_fixture.h"

namespace zeltra::plot {

class PlotTest : public zeltra::testing::DialogueFixture {
 protected:
  PlotTest() : DialogueFixture(1) {}
  void SetUp() override {
    DialogueFixture::SetUp();
    setenv("PGPLOT_DEV", "/null", 1);
    unsetenv("DISPLAY");
    reset_plot_settings();
    doplot_private = DoplotPrivate{};
    point_buffer.npt = 0;
    point_buffer.ignpt = 0;
    point_buffer.maxpt = kMaxPoints;
    pg::trace(&calls_);
  }
  void TearDown() override {
    pg::trace(nullptr);
    DialogueFixture::TearDown();
    // ZELTRA_KEEP_PLOTS=1 keeps the pictures of a run, to look at them.
    if (std::getenv("ZELTRA_KEEP_PLOTS")) {
      dir_.keep();
      std::printf("pictures kept in %s\n", dir_.path().c_str());
    }
  }

  // Runs the plot cycle on the given answer lines (the last must leave it).
  void cycle(std::string_view answers) {
    output::unit5_feed(answers);
    doplot();
  }

  int count_calls(std::string_view prefix) const {
    return static_cast<int>(std::count_if(calls_.begin(), calls_.end(), [&](const std::string& c) {
      return c.rfind(prefix, 0) == 0;
    }));
  }
  // The calls from the first that begins with `from` on.
  std::vector<std::string> calls_from(std::string_view from) const {
    auto it = std::find_if(calls_.begin(), calls_.end(),
                           [&](const std::string& c) { return c.rfind(from, 0) == 0; });
    return {it, calls_.end()};
  }
  const std::string* find_call(std::string_view prefix) const {
    for (const auto& c : calls_) {
      if (c.rfind(prefix, 0) == 0) return &c;
    }
    return nullptr;
  }

  std::vector<std::string> calls_;
};

}  // namespace zeltra::plot
