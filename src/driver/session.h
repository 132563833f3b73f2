// The zeltra session: start-up and the loop of the two menus.
//
// The session alternates between the FFT menu ("FFT: ", fft_menu.h), where a time spectrum is
// loaded and the transform settings are made, and the SEE menu ("SEE: ", see_menu.h), which
// works on the transformed spectrum. Each menu prompt is one command-menu question; one
// command's work is done by the menu's dispatch function, which says which menu comes next.
//
// State: none of its own; the session (state.h) is made by main and handed in. Start-up sets
// its units and settings; the ending is session_end.h.
#pragma once

#include "driver/state.h"

namespace zeltra::driver {

// Start-up: calculator constants, the units and a blank spectrum title, special characters,
// the banner, the print-file unit for the plot front-end, the print file FFT.PRT on its unit
// (created, or emptied when it exists; failing to open it ends the program), two-pi and the
// plot-size defaults.
void startup(Session& s);
// The FFT and SEE menus until the session ends (which ends the process).
[[noreturn]] void run_session(Session& s);

}  // namespace zeltra::driver
