// The SEE menu ("SEE: "): the commands that work on the transformed spectrum. Its dispatch
// keeps `iseecmd` (the last command, which decides what ending the session prints) and hands
// each command to the module that does its work: statistics and peak lists (peak_report.h),
// ZERO and PHASCOR (phase.h), plots (spectrum_plots.h), result files (result_files.h) and the
// print-plot (print_plot.h). The small commands (2DPLOT, YVALUE, 3DPLOT, the help line) are
// done here.
//
// Changes: seectrl (iseecmd, if_3d), fftctrl.yval, view3d; the rest through the commands.
#pragma once

#include "driver/commands.h"
#include "driver/state.h"

namespace zeltra::driver {

// One command; `args` are the reals typed after the command word. The result is the menu to
// show next.
Menu see_command(Session& s, int icmd, MenuArgs& args);

}  // namespace zeltra::driver
