// PR_PLOT: a character plot of power against frequency, with phase, amplitude and confidence
// level per bin, into FFT.PRT.
//
// Reads the transform's record, the statistics and the spectrum; writes FFT.PRT only.
#pragma once

#include "driver/commands.h"
#include "driver/state.h"

namespace zeltra::driver {

void see_pr_plot(const Session& s, const MenuArgs& args);

}  // namespace zeltra::driver
