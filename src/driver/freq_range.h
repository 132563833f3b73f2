// The frequency ranges that ZERO, BEST, PHASCOR and the print-plot are given, on the grid of the
// last transform (the transform's record, xform): the range a pair of typed values stands for,
// its bins, and the message for a range without bins.
//
// State: none of its own; reads the transform's record and the peak lists.
#pragma once

#include "driver/state.h"
#include "driver/statistics.h"

namespace zeltra::driver {

// True when a transform has left a frequency spectrum to work on; otherwise says so on the
// terminal (the SEE menu can be reached before any transform, by QUIT at "FFT: ").
bool frequency_spectrum_ready(const TransformResult& x);

// The range (MHz) that a pair of values typed for ZERO or BEST stands for: a first value >= 0
// gives (first, second); a negative one the strongest listed peak +- 40 bins, within
// [fmin, fmax] (the strongest bin when no peak is listed). An end <= 0 is fmin or fmax. A
// complex spectrum, which has negative frequencies, takes (first, second) as given whenever
// first < second and second is not 0; there only an end of 0 is fmin or fmax.
void requested_range(const Session& s, float first, float second, float& lower, float& upper);
// The bins of the transformed spectrum in [lower, upper] (frequencies as reported: a
// rotating-frame spectrum's in the lab frame).
BinRange spectrum_bins(const TransformResult& x, float lower, float upper);
// The message for a range that holds no bin of the spectrum.
void report_empty_range(const TransformResult& x, float lower, float upper);

}  // namespace zeltra::driver
