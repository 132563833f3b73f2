// PLOT: the frequency spectrum in one of its presentations ("Plot WHAT ? "), and the 3-D view.
//
// Changes: seectrl (lfreq_sel, flo, fhi).
#pragma once

namespace zeltra::driver {

void see_plot();

// The 3-D view's stack of spectra follows the plot mode: 2DPLOT leaves the 3-D view,
// 3DPLOT enters it (with the new spectrum's Y value already in fftctrl.yval).
void waterfall_leave();
void waterfall_enter();

}  // namespace zeltra::driver
