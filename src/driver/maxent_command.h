// MAXENT of the SEE menu: the frequency (field) distribution of the time spectrum the last
// FFT(GO) transformed, by maximum entropy (src/maxent), beside its Fourier spectrum.
//
// The command takes the points the transform's record keeps (their values and errors as
// measured; no window, zero fill, flattening or Laplace damping, which MaxEnt must not see), or,
// when the run that spectrum was built from has several histograms (detector groups) and is
// still loaded, offers each group's lifetime-corrected spectrum over the same time range: one
// f for all, a phase, an amplitude and a baseline per group. It asks for the frequency range,
// the number of points and the default level, and reports on the terminal and in FFT.PRT. The
// result goes into the session (Session::maxent, maxent_record.h) for what shows it: PLOT's
// MAXENT and MAX_FIT, the 3-D view, DB_MAXEN.
#pragma once

#include "driver/commands.h"
#include "driver/state.h"

namespace zeltra::driver {

// "MAXENT f1, f2, n": the reconstruction from f1 to f2 MHz on n points; what is not typed is
// asked, with the plotted (or else transformed) range and 1024 points as defaults.
void see_maxent(Session& s, const MenuArgs& args);

// DB_MAXEN: the last MAXENT's f as a DB table (frequency, field, f), on the spectrum DB unit.
void see_db_maxent(const Session& s);

}  // namespace zeltra::driver
