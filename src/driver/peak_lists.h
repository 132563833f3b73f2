// Statistics and peaks of the transformed spectrum: the noise statistics after each transform
// and after ZERO, their report, the significant-peak lists and the peak table.
//
// The frequency spectrum is fftdata.tran(1 ... nfbins) on the grid of the transform's record
// (xform: nfbins, dfreq, fmin, fmax, frrf_shift, tmin); the pure computations are in
// statistics.h. The SEE commands that list and measure peaks (ALL, DB_PEAKS, BEST) are
// peak_report.h.
//
// Changes: stats, peaklists, seectrl (iseecmd, if_3d by the report), the calculator variable
// PKFRQ. Writes FFT.PRT (fileio's print unit) and the terminal.
#pragma once

#include <cstdint>

#include "driver/state.h"

namespace zeltra::driver {

// The three statistics passes over bins 2 ... nfbins-1 of tran (the spectrum normalised by
// its transform). The peak lists no longer belong to the spectrum afterwards (peaks_done
// cleared).
void power_statistics(Session& s);
// The statistics report (FFT.PRT and terminal) and PKFRQ; then iseecmd = 0, byfreq and if_3d
// cleared, and the peak lists built.
void statistics_report(Session& s);

// Builds the peak lists of the current spectrum unless peaks_done says they are current; sets
// peaks_done.
void build_peak_lists(Session& s);
// Prints the table of significant peaks (FFT.PRT and terminal); in frequency order after
// DB_PEAKS (the lists stay in that order). Without significant peaks nothing is printed and
// the result is false.
bool print_peak_table(Session& s);
// The header and rows of the peak table on one unit only (GUESS shows it on the terminal).
// The first column and the widths are in the unit of the frequency axis (UNITS).
void write_peak_table(const PeakLists& p, int unit, FreqUnit u = FreqUnit::mhz);
// The phase of bin `bin` (1-based) of the transformed spectrum referred to t = 0. The bin
// turns at its frequency in the transform's own grid: a rotating-frame spectrum was turned down
// by its frame with the time from t = 0, so its frame does not enter here.
float bin_phase(const Session& s, std::int32_t bin);

// What the amplitude of a line stands for. A line of asymmetry A relaxing at `rate` (per µs)
// has the amplitude A line_amplitude(...) of the transform (transform.h: 2 A for an undamped
// line over the range without a window); a ratio spectrum (type 3, F / (a B) - 1) swings by
// twice the asymmetry. asymmetry_of undoes that (0 when the line has no amplitude in the
// spectrum). DB tables and raw counts without a fitted N0 are no asymmetry (is_asymmetry
// false): their figure is only the amplitude's equivalent.
bool is_asymmetry(const TransformResult& x);
// `offset`: the distance (MHz) of the bin whose amplitude is given from the line's frequency.
float asymmetry_of(const TransformResult& x, float amplitude, float rate, double offset = 0.0);
// Where the line of the peak at bin `bin` lies, in bins from it: the top of the parabola
// through the bin and its neighbours (statistics.h, interpolate_peak); 0 when there is none.
double line_offset(const Session& s, std::int32_t bin);

}  // namespace zeltra::driver
