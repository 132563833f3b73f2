// Statistics and peaks of the current frequency spectrum: the noise statistics after each
// transform and after ZERO, their report, the significant-peak lists and the peak table, and
// the SEE commands ALL, DB_PEAKS and BEST.
//
// Changes: stats, peaklists, seectrl (iseecmd, if_3d), the calculator variables PKFRQ and
// RMS_AMPL.
#pragma once

#include "driver/commands.h"

namespace zeltra::driver {

// The three statistics passes over bins 2 ... nfbins-1 of tran, multiplying them by g first
// (the transform's normalisation; 1 after ZERO).
void power_statistics(float g);
// The statistics report (FFT.PRT and terminal) and PKFRQ; then iseecmd = 0, byfreq and if_3d
// cleared, and the peak lists built.
void statistics_report();

// Builds the peak lists of the current spectrum unless peaks_done says they are current; sets
// peaks_done.
void build_peak_lists();
// Prints the table of significant peaks (FFT.PRT and terminal); after DB_PEAKS also writes the
// peak DB file.
void print_peak_table();
// The header and rows of the peak table on one unit only (GUESS shows it on the terminal).
void write_peak_table(int unit);

void see_all();
void see_db_peaks();
void see_best(const MenuArgs& args);

}  // namespace zeltra::driver
