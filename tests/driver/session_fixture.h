// The session of one driver test: each test builds its own (a fresh Session at program start,
// the big arrays cleared) and reaches its blocks under the names the program gives them.
#pragma once

#include "driver/state.h"

namespace zeltra::driver::testing {

struct TestSession {
  TestSession() { session_.reset(); }
  TestSession(const TestSession&) = delete;
  TestSession& operator=(const TestSession&) = delete;

  Session session_;
  FftCtrl& fftctrl = session_.fftctrl;
  LoadedSpectrum& loaded = session_.loaded;
  TransformResult& xform = session_.xform;
  PowerStats& stats = session_.stats;
  PeakLists& peaklists = session_.peaklists;
  SeeCtrl& seectrl = session_.seectrl;
  BestResult& best = session_.best;
  FileIo& fileio = session_.fileio;
  View3d& view3d = session_.view3d;
  FftData& fftdata = session_.fftdata;
};

}  // namespace zeltra::driver::testing
