// Small queries on a run.
#include "runfiles/run.h"

#include <algorithm>

namespace zeltra::runfiles {

bool Run::has_dead_times() const {
  return std::any_of(detectors.begin(), detectors.end(),
                     [](const Detector& d) { return d.dead_time_us != 0.0; });
}

}  // namespace zeltra::runfiles
