// zeltra: Fourier analysis of muon-spin-rotation time spectra. No arguments are used; every
// input comes at the program's prompts.
#include <clocale>

#include "driver/fft_menu.h"
#include "driver/see_menu.h"
#include "driver/session.h"
#include "driver/signals.h"

int main(int, char**) {
  // The character classes of the user's locale only, so that the line editor measures and
  // edits UTF-8 input by characters; numbers are read and written in the C locale throughout.
  std::setlocale(LC_CTYPE, "");
  zeltra::driver::install_signal_handlers();
  zeltra::driver::startup();
  zeltra::driver::run_session();
}
