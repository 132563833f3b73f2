// The FFT menu ("FFT: "): loading a time spectrum (DATA), the transform settings (COMPLEX,
// TIME_RNG, FREQBINS, Y_VALUE, LAPLACE, APODIZE with its "APOD: " sub-menu, QUADRATU, FLATTEN)
// and the transform itself (FFT(GO), or an empty line).
//
// The settings change the FFT settings (fftctrl; COMPLEX also starts complex data again with
// the real part, loaded.imag_next); DATA is load_data.h, the transform fft_go.h.
#pragma once

#include <string>

#include "driver/commands.h"
#include "driver/state.h"

namespace zeltra::driver {

// One command; `args` are the reals typed after the command word, and questions write their
// answers into them. The result is the menu to show next.
Menu fft_command(Session& s, int icmd, MenuArgs& args);

// The apodization sub-menu, and the questions of one choice (1 ... 9) with the values typed
// after it.
void apodize_menu(Session& s);
void apodize_choice(FftCtrl& fc, int choice, const MenuArgs& args);

// The prompt of the FREQBINS question (it holds the largest count in a fixed field).
std::string freqbins_prompt();

}  // namespace zeltra::driver
