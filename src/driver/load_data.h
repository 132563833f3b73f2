// DATA: a time spectrum into the driver's array `dat`, from a PIK run (through the spectrum
// builder's SPECT menu) or from an x/y DB table; in complex mode the real part first, then the
// imaginary part, aligned on one time axis.
//
// The spectrum builder hands its spectrum over as a value (spectrum::built_spectrum()), the DB
// reader its title and column labels, which go on to the plot front-end.
//
// Changes: fftdata.dat with its errors (daterr), fftdata.ttt/dttt (and, while a table is read,
// datr/dati), loaded (with the spectrum's title, parameters and run), fftctrl.got_data; the
// plot title and labels of a DB table, and the spectrum title the SPECT menu offers.
#pragma once

#include "driver/state.h"

namespace zeltra::driver {

void fft_data(Session& s);

}  // namespace zeltra::driver
