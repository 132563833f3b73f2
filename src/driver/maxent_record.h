// The record of the last MAXENT: the reconstruction and the points it was made of, kept in the
// session (Session::maxent) for what shows it (PLOT's MAXENT and MAX_FIT, the 3-D view,
// DB_MAXEN) until the next MAXENT or transform.
#pragma once

#include <vector>

#include "maxent/maxent.h"

namespace zeltra::driver {

// One time spectrum MaxEnt fitted: the transformed spectrum, or one detector group's.
struct MaxEntData {
  int histogram = 0;             // the run's histogram (detector group) it is; 0: the spectrum
  float t0 = 0.0f, dt = 0.0f;    // the time of its first point and its step (µs)
  std::vector<float> re, im;     // the points (im empty for a real spectrum)
  std::vector<float> err_re, err_im;  // their errors (+infinity: the point is left out)
  float norm = 0.0f, bkgnd = 0.0f;    // NORM and BKGND per bin of its build (lifetime-corrected
                                      // spectra), what its fitted baseline is read against
};

struct MaxEntRecord {
  bool valid = false;            // a reconstruction of the current transform's data
  bool groups = false;           // of the run's detector groups: one f, a phase and an
                                 // amplitude each (data holds one entry per group)
  maxent::Settings settings;     // grid, frame, baseline and default level used
  maxent::Result result;         // f, the model time spectra, chi^2/N, iterations
  std::vector<MaxEntData> data;  // the spectra fitted, in the order of result.groups
};

}  // namespace zeltra::driver
