// FFT(GO): the loaded time spectrum is cut to the time range, windowed, zero-filled, damped,
// flattened and apodized into `tran`, reported on the terminal and in FFT.PRT, optionally
// plotted, transformed and normalised; the noise statistics and the peak lists of the new
// spectrum follow (peak_lists.h). The computing steps are in transform.h and apodize.h.
//
// Changes: fftdata.tran/datr/dati (and dat with its errors, by the quadrature correction),
// xform (the record of the new transform), fftctrl (the replaced tmin and tmax with the start
// asked, nfbins rounded to a power of two), and through the statistics stats, peaklists and
// seectrl (iseecmd, if_3d); the plot title.
#pragma once

#include "driver/state.h"

namespace zeltra::driver {

// Only called with got_data set. True when the spectrum was transformed (the SEE menu comes
// next); false when the FFT menu is to come back without a transform: the time plot's answer
// to overlay another signal, or a time range that ends before it starts.
bool fft_go(Session& s);

}  // namespace zeltra::driver
