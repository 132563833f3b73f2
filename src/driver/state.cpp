#include "driver/state.h"

#include <sys/mman.h>

#include <cstdint>

namespace zeltra::driver {

FftCtrl fftctrl;
FftData fftdata;
LoadedSpectrum loaded;
TransformInfo xform;
PowerStats stats;
PeakLists peaklists;
SeeCtrl seectrl;
FileIo fileio;

namespace {

// The spectrum arrays (16 MiB) are first written by a load and a transform. Where the system
// gives large pages on request, the 2 MiB pages inside them cost one page fault each instead of
// 512; the memory used is the same for the largest spectra.
bool advise_large_pages(void* start, std::size_t bytes) {
  constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
  const auto begin = (reinterpret_cast<std::uintptr_t>(start) + kLargePage - 1) & ~(kLargePage - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(start) + bytes) & ~(kLargePage - 1);
  if (end <= begin) return false;
  return ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE) == 0;
}
[[maybe_unused]] const bool large_pages = advise_large_pages(&fftdata, sizeof fftdata);

}  // namespace

void reset_session_state() {
  fftctrl = FftCtrl{};
  loaded = LoadedSpectrum{};
  xform = TransformInfo{};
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
