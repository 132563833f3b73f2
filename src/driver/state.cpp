#include "driver/state.h"

#include "output/large_pages.h"

namespace zeltra::driver {

FftCtrl fftctrl;
FftData fftdata;
LoadedSpectrum loaded;
TransformResult xform;
PowerStats stats;
PeakLists peaklists;
SeeCtrl seectrl;
FileIo fileio;

namespace {

[[maybe_unused]] const bool large_pages = advise_large_pages(&fftdata, sizeof fftdata);

}  // namespace

void reset_session_state() {
  fftctrl = FftCtrl{};
  loaded = LoadedSpectrum{};
  xform = TransformResult{};
  stats = PowerStats{};
  peaklists = PeakLists{};
  seectrl = SeeCtrl{};
  fileio = FileIo{};
  // The arrays are cleared in place: a temporary FftData would not fit on the stack.
  fftdata.ttt.fill(0.0f);
  fftdata.dttt.fill(0.0f);
  fftdata.dat.fill({0.0f, 0.0f});
  fftdata.tran.fill({0.0f, 0.0f});
  fftdata.datr.fill(0.0f);
  fftdata.dati.fill(0.0f);
  fftdata.daterr.fill({0.0f, 0.0f});
}

}  // namespace zeltra::driver
