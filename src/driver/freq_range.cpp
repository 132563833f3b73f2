// Frequency ranges on the grid of the last transform.
#include "driver/freq_range.h"

#include <algorithm>

#include "output/record.h"
#include "output/units.h"

namespace zeltra::driver {

namespace {

constexpr int kTerminal = output::kUnitStdout;
// ZERO and BEST look at the strongest peak and this many bins on each side when no range is
// given.
constexpr float kPeakNeighbourhood = 40.0f;

}  // namespace

bool frequency_spectrum_ready(const TransformResult& x) {
  if (x.dfreq > 0.0f && x.nfbins > 2) return true;
  output::write_free(kTerminal, "No frequency spectrum yet: DATA, then FFT(GO).");
  return false;
}

void requested_range(const Session& s, float first, float second, float& lower, float& upper) {
  const TransformResult& x = s.xform;
  // A complex spectrum has negative frequencies too (below its frame, or turning the other
  // way): a range from a lower to a higher value is taken as it is given there.
  const bool negative_range = x.complex_data && second != 0.0f && first < second;
  if (first >= 0.0f || negative_range) {
    lower = first;
    upper = second;
  } else {
    // Around the strongest listed peak; with no significant peak, around the strongest bin.
    const float centre = s.peaklists.npk > 0 ? s.peaklists.fpeak[0] : s.stats.pkfreq;
    lower = std::max(centre - kPeakNeighbourhood * x.dfreq, x.fmin);
    upper = std::min(centre + kPeakNeighbourhood * x.dfreq, x.fmax);
  }
  if (x.complex_data) {
    if (lower == 0.0f && !negative_range) lower = x.fmin;
    if (upper == 0.0f) upper = x.fmax;
    return;
  }
  if (lower <= 0.0f) lower = x.fmin;
  if (upper <= 0.0f) upper = x.fmax;
}

BinRange spectrum_bins(const TransformResult& x, float lower, float upper) {
  return bins_of_range(lower, upper, x.dfreq, first_bin_frequency(x), spectrum_size(x));
}

void report_empty_range(const TransformResult& x, float lower, float upper) {
  // Fixed fields keep the message inside the terminal's width whatever the numbers.
  output::write_record(kTerminal,
                       R"(" No frequency bin from", F11.5, " to", F11.5, " MHz;", /,)"
                       R"( " the spectrum runs from", F11.5, " to", F11.5, " MHz.")",
                       lower, upper, x.fmin, x.fmax);
}

}  // namespace zeltra::driver
