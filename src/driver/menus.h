// The zeltra session: start-up, the FFT menu ("FFT: ") with its settings commands and the
// apodization sub-menu ("APOD: "), the SEE menu ("SEE: ") and the end of the session.
//
// Each menu is a loop around one command-menu question; the work of one command is done by a
// dispatch function that returns which menu comes next, so the settings commands can be driven
// one by one (tests feed their questions' answers through the input layer). The state they
// change is the driver's session state (state.h); the work behind DATA, FFT(GO) and the SEE
// analysis commands is in analysis.h.
#pragma once

#include <string>

#include "driver/analysis.h"

namespace zeltra::driver {

enum class Menu { fft, see };

// Start-up: calculator constants, the units and a blank spectrum title, special characters,
// the banner, the print-file unit for the plot front-end, the print file FFT.PRT on its unit
// (created, or emptied when it exists; failing to open it ends the program), two-pi and the
// plot-size defaults.
void startup();
// The FFT and SEE menus until the session ends (which ends the process).
[[noreturn]] void run_session();

// One command of each menu; `args` are the reals typed after the command word, and questions
// write their answers into them. The result is the menu to show next.
Menu fft_command(int icmd, MenuArgs& args);
Menu see_command(int icmd, MenuArgs& args);

// The apodization sub-menu, and the questions of one choice (1 ... 9) with the values typed
// after it.
void apodize_menu();
void apodize_choice(int choice, const MenuArgs& args);

// QUIT or EXIT: ends the program when the peak lists are current; otherwise performs ALL and
// returns, and the SEE menu is to be shown (EXIT stops at once after the implicit ALL).
void end_session();

// The prompt of the FREQBINS question (it holds the largest count in a fixed field).
std::string freqbins_prompt();

}  // namespace zeltra::driver
