// Result files: the peak DB file (after DB_PEAKS), the spectrum DB file with its noise figures
// (DB_FFT), the initial-guess file of the fitting program (GUESS) and the moments file (BEST).
//
// Units: the peak DB file on fileio.lfdb_peaks (47), the spectrum DB file on lfdb_fft (48), the
// moments file on lfdb_lsh (48), the initial-guess file on 9. The DB files and the initial-guess
// file stay open until their unit is opened again or the program ends (each is flushed after
// it is written, so it can be read back at once, by DATA say); the moments file is closed after
// its line. The DB file names are asked by asnfil; the initial-guess and moments files are
// named after the run (xform.origin.run: "2045.i", "2045.aff"), and a name that cannot be
// created is reported and asked for again instead of ending the program.
//
// Reads: the record of the transform (xform: grid, range, window, the spectrum's title,
// parameters and run), stats, peaklists, seectrl. Changes: seectrl (lfreq_sel, flo, fhi by
// DB_FFT's interval).
#pragma once

#include <cstdint>
#include <string>

#include "driver/state.h"
#include "driver/statistics.h"

namespace zeltra::driver {

// The peak DB file of the peak table just printed (unit 47).
void write_peak_db_file(const Session& s);
// The one-line moments file of the run (unit 48, closed after its line).
void write_moments_file(const Session& s, const FrequencyMoments& moments);

void see_db_fft(Session& s);
void see_guess(const Session& s);

// The file name of a run's result: |irun| and the extension, without blanks ("0.i", "2045.aff").
std::string run_file_name(std::int32_t irun, const char* extension);

}  // namespace zeltra::driver
