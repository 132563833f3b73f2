// The zeltra session: start-up, the loop of the two menus, and the end of the session.
//
// The session alternates between the FFT menu ("FFT: ", fft_menu.h), where a time spectrum is
// loaded and the transform settings are made, and the SEE menu ("SEE: ", see_menu.h), which
// works on the transformed spectrum. Each menu prompt is one command-menu question; one
// command's work is done by the menu's dispatch function, which says which menu comes next.
//
// State: none of its own; start-up sets the session state (state.h) to its initial values.
#pragma once

namespace zeltra::driver {

// Start-up: calculator constants, the units and a blank spectrum title, special characters,
// the banner, the print-file unit for the plot front-end, the print file FFT.PRT on its unit
// (created, or emptied when it exists; failing to open it ends the program), two-pi and the
// plot-size defaults.
void startup();
// The FFT and SEE menus until the session ends (which ends the process).
[[noreturn]] void run_session();

// QUIT or EXIT: ends the program when the peak lists are current; otherwise performs ALL and
// returns, and the SEE menu is to be shown (EXIT stops at once after the implicit ALL; any
// other last SEE command prints the peak table first).
void end_session();

// The reports of the last command are put on disk before each prompt (an interrupt ends the
// process without flushing).
void flush_print_file();

}  // namespace zeltra::driver
