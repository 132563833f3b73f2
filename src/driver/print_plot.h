// PR_PLOT: a character plot of power against frequency, with phase, amplitude and confidence
// level per bin, into FFT.PRT.
#pragma once

#include "driver/commands.h"

namespace zeltra::driver {

void see_pr_plot(const MenuArgs& args);

}  // namespace zeltra::driver
