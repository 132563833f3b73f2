// zeltra: Fourier analysis of muon-spin-rotation time spectra. No arguments are used; every
// input comes at the program's prompts.
#include "driver/menus.h"
#include "driver/signals.h"

int main(int, char**) {
  zeltra::driver::install_signal_handlers();
  zeltra::driver::startup();
  zeltra::driver::run_session();
}
