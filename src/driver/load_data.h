// DATA: a time spectrum into the driver's array `dat`, from a PIK run (through the spectrum
// builder's SPECT menu) or from an x/y DB table; in complex mode the real part first, then the
// imaginary part, aligned on one time axis.
//
// Changes: fftdata.dat with its errors (daterr), fftdata.ttt/dttt, loaded, fftctrl.got_data,
// seectrl.irun; the spectrum parameters' NORM and BKGND rows of a raw-count spectrum.
#pragma once

#include "driver/state.h"

namespace zeltra::driver {

void fft_data(Session& s);

}  // namespace zeltra::driver
