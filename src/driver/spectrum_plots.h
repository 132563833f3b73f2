// PLOT: the frequency spectrum in one of its presentations ("Plot WHAT ? "), and the 3-D view.
//
// A 2-D plot passes one curve (and its reference markers: the RMS amplitude, the average power
// or +-RMS) to the plot front-end and runs its DOPLOT menu. In 3-D mode (3DPLOT, seectrl.if_3d)
// the same curve goes into the 3-D view's stack instead (plot/waterfall.h), at the spectrum's
// "Y" value (fftctrl.yval), and DOPLOT shows the whole stack, one curve behind the other with
// hidden lines, on the screen or on any hardcopy device.
//
// A scan is built as DATA, FFT, 3DPLOT with the run's Y value, PLOT; DATA, FFT, 3DPLOT, PLOT;
// ... Every transform clears if_3d, so the stack outlives it: it is emptied only when 3-D mode
// starts again after 2DPLOT left it (or at the first 3DPLOT). The first PLOT after a 3DPLOT
// adds the spectrum; a further PLOT before the next 3DPLOT (another interval, a new Y given
// with YVALUE) replaces it instead of stacking the same spectrum twice. A stack holds one
// presentation: a spectrum of another one is refused with a message.
//
// Reads the transform's record, the statistics, the peak lists and the spectrum. Changes:
// seectrl (lfreq_sel, flo, fhi), view3d, the plot front-end's labels and points, the 3-D view's
// stack.
#pragma once

#include "driver/state.h"

namespace zeltra::driver {

// The presentations, numbered as the "Plot WHAT ? " menu (kmd_plt) numbers them.
enum PlotChoice : int {
  kPlotAmplitude = 1,
  kPlotPower = 2,
  kPlotConfLevel = 3,
  kPlotPhase = 4,
  kPlotReal = 5,
  kPlotImag = 6,
  kPlotDistrib = 7,
  kPlotYValue = 8,
  kPlotBlank = 9,
  kPlotMaxEnt = 10,  // the last MAXENT's f against frequency
  kPlotMaxFit = 11,  // its reconstructed time spectrum over the data, with the residuals
};

// At most this many frequency bins go into one plot.
constexpr int kMaxPlotBins = 4000;

void see_plot(Session& s);

// The 3-D view's stack follows the plot mode: 2DPLOT leaves the 3-D view, 3DPLOT enters it
// (with the new spectrum's Y value already in fftctrl.yval).
void waterfall_leave(View3d& v);
void waterfall_enter(View3d& v);

}  // namespace zeltra::driver
