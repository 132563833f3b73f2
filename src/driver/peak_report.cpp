#include "driver/peak_report.h"

#include "driver/state.h"

namespace zeltra::driver {

void power_statistics(float) {}

void statistics_report() {}

void build_peak_lists() {
  if (peaklists.peaks_done) return;
  // Without a transformed spectrum there is nothing significant to list.
  peaklists.npk = 0;
  peaklists.nshow = 0;
  peaklists.peaks_done = true;
}

void print_peak_table() {}

void write_peak_table(int) {}

void see_all() {}
void see_db_peaks() {}
void see_best(const MenuArgs&) {}

}  // namespace zeltra::driver
