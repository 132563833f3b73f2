// MAXENT of the SEE menu: the frequency (field) distribution of the time spectrum the last
// FFT(GO) transformed, by maximum entropy (src/maxent), beside its Fourier spectrum.
//
// The command takes the points of that transform's time range as they were loaded (their
// values and errors; no window, zero fill, flattening or Laplace damping, which MaxEnt must
// not see), asks for the frequency range, the number of points and the default level, and
// reports on the terminal and in FFT.PRT. The result stays here until the next MAXENT or
// transform for what shows it: PLOT's MAXENT and MAX_FIT, the 3-D view, DB_MAXEN.
//
// State: the last reconstruction (maxent_last), in static storage of this module.
#pragma once

#include <vector>

#include "driver/commands.h"
#include "driver/state.h"
#include "maxent/maxent.h"

namespace zeltra::driver {

// The last reconstruction and what it was made of.
struct MaxEntRecord {
  bool valid = false;            // a reconstruction of the current transform's data
  maxent::Settings settings;     // grid, frame and default level used
  maxent::Result result;         // f, the model time spectrum, chi^2/N, iterations
  float t0 = 0.0f, dt = 0.0f;    // the time grid of the points used (µs)
  std::vector<float> re, im;     // the points used (im empty for a real spectrum)
  std::vector<float> err_re, err_im;
};

// The last reconstruction (valid is false when none belongs to the current transform).
const MaxEntRecord& maxent_last();
// Forgets the last reconstruction (a new transform makes it stale).
void maxent_forget();

// "MAXENT f1, f2, n": the reconstruction from f1 to f2 MHz on n points; what is not typed is
// asked, with the plotted (or else transformed) range and 1024 points as defaults.
void see_maxent(const Session& s, const MenuArgs& args);

// DB_MAXEN: the last MAXENT's f as a DB table (frequency, field, f), on the spectrum DB unit.
void see_db_maxent(const Session& s);

}  // namespace zeltra::driver
