#include "driver/state.h"

#include "output/large_pages.h"

namespace zeltra::driver {

FftData& spectrum_arrays() {
  // Some 12 MB: in static storage, not on a stack; huge pages spare the transform's TLB misses.
  static FftData arrays;
  [[maybe_unused]] static const bool large_pages = advise_large_pages(&arrays, sizeof arrays);
  return arrays;
}

void Session::reset() {
  fftctrl = FftCtrl{};
  loaded = LoadedSpectrum{};
  xform = TransformResult{};
  stats = PowerStats{};
  peaklists = PeakLists{};
  seectrl = SeeCtrl{};
  fileio = FileIo{};
  view3d = View3d{};
  best = BestResult{};
  scanctrl = ScanCtrl{};
  maxent = MaxEntRecord{};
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
