// The SEE commands that list and measure the peaks of the transformed spectrum: ALL (the
// table by amplitude), DB_PEAKS (the table in frequency order, then the peak DB file) and BEST
// (the strongest peak of a range, its field and the frequency moments, then the moments file).
//
// Changes: peaklists (count, order, BEST's range), the calculator variable RMS_AMPL; writes
// FFT.PRT and the terminal; the files through result_files.h.
#pragma once

#include "driver/commands.h"
#include "driver/state.h"

namespace zeltra::driver {

void see_all(Session& s);
void see_db_peaks(Session& s);
void see_best(Session& s, const MenuArgs& args);

}  // namespace zeltra::driver
