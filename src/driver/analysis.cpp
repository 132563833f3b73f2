#include "driver/analysis.h"

#include "driver/state.h"

namespace zeltra::driver {

void fft_data() {}

void fft_go() {}

void build_peak_lists() {
  if (peaklists.peaks_done) return;
  // Without a transformed spectrum there is nothing significant to list.
  peaklists.npk = 0;
  peaklists.nshow = 0;
  peaklists.peaks_done = true;
}

void print_peak_table() {}

void see_zero(const MenuArgs&) {}
void see_all() {}
void see_db_peaks() {}
void see_db_fft() {}
void see_plot() {}
void see_best(const MenuArgs&) {}
void see_pr_plot() {}
void see_phascor(const MenuArgs&) {}
void see_guess() {}

}  // namespace zeltra::driver
