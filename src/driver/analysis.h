// The analysis behind the menus: loading a spectrum (DATA), the transform and its statistics
// (FFT(GO)), the peak lists and the SEE commands that work on the transformed spectrum.
//
// The menus (menus.h) call these entry points and own nothing of their work. Until the run
// loader, the transform, the statistics and the result files are in place, the entry points do
// no work: DATA and the SEE commands return to their menu without output, and the peak lists
// of a session without a transform are empty (but counted as built, so that ending the session
// works as it will with a spectrum).
#pragma once

#include <array>

namespace zeltra::driver {

using MenuArgs = std::array<float, 4>;  // the four reals typed after a command word

// FFT menu: DATA loads a time spectrum and sets got_data; fft_go transforms it and runs the
// statistics (only called with got_data set).
void fft_data();
void fft_go();

// Builds the peak lists of the current spectrum unless peaks_done says they are current; sets
// peaks_done.
void build_peak_lists();
// Prints the table of significant peaks (terminal and FFT.PRT).
void print_peak_table();

// SEE commands.
void see_zero(const MenuArgs& args);
void see_all();
void see_db_peaks();
void see_db_fft();
void see_plot();
void see_best(const MenuArgs& args);
void see_pr_plot();
void see_phascor(const MenuArgs& args);
void see_guess();

}  // namespace zeltra::driver
