// Statistics and peaks of the current frequency spectrum: the noise statistics after each
// transform and after ZERO, their report, the significant-peak lists and the peak table, and
// the SEE commands ALL, DB_PEAKS and BEST.
//
// The frequency spectrum is fftdata.tran(1 ... nfbins) on the grid of the last transform
// (xform: dfreq, fmin, fmax, frrf_shift); the pure computations are in statistics.h.
//
// Changes: stats, peaklists, seectrl (iseecmd, if_3d), the calculator variables PKFRQ and
// RMS_AMPL. Writes FFT.PRT (fileio's print unit) and the terminal; DB_PEAKS hands on to the
// peak DB file and BEST to the moments file (result_files.h).
#pragma once

#include "driver/commands.h"
#include "driver/statistics.h"

namespace zeltra::driver {

// The three statistics passes over bins 2 ... nfbins-1 of tran (the spectrum normalised by
// its transform). The peak lists no longer belong to the spectrum afterwards (peaks_done
// cleared).
void power_statistics();
// The statistics report (FFT.PRT and terminal) and PKFRQ; then iseecmd = 0, byfreq and if_3d
// cleared, and the peak lists built.
void statistics_report();

// Builds the peak lists of the current spectrum unless peaks_done says they are current; sets
// peaks_done.
void build_peak_lists();
// Prints the table of significant peaks (FFT.PRT and terminal); after DB_PEAKS also writes the
// peak DB file. Without significant peaks nothing is printed.
void print_peak_table();
// The header and rows of the peak table on one unit only (GUESS shows it on the terminal).
void write_peak_table(int unit);
// The phase of bin `bin` (1-based) of the current spectrum referred to t = 0. The bin turns
// at its frequency in the transform's own grid: a rotating-frame spectrum was turned down by
// its frame with the time from t = 0, so its frame does not enter here.
float bin_phase(std::int32_t bin);

void see_all();
void see_db_peaks();
void see_best(const MenuArgs& args);

// ---- Frequency ranges of ZERO and BEST --------------------------------------------------------

// The range (MHz) that a pair of values typed for ZERO or BEST stands for: a first value >= 0
// gives (first, second); a negative one the strongest listed peak +- 40 bins, within
// [fmin, fmax] (the strongest bin when no peak is listed). An end <= 0 is fmin or fmax.
void requested_range(float first, float second, float& lower, float& upper);
// The bins of the current spectrum in [lower, upper] (frequencies as reported, RRF shift
// included).
BinRange spectrum_bins(float lower, float upper);
// The message for a range that holds no bin of the spectrum.
void report_empty_range(float lower, float upper);

}  // namespace zeltra::driver
