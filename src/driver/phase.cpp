/*
 * Changes the transformed spectrum in place: it clears a range of bins, or turns the phases by a
 * ramp linear in frequency, a constant angle, or both. The phase command settles its range and
 * angles by dialogue, computes the constant factor from bins still unchanged, then applies ramp
 * and factor to the whole transform. Phase turns keep amplitudes, so the peak lists just have
 * their phases read again; clearing bins makes the noise statistics and peak lists stale, so they
 * are redone. Bin numbers in ranges and peak lists count from 1, span indices from 0.
 */
#include "driver/phase.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>

#include "dialogue/ask.h"
#include "driver/freq_range.h"
#include "driver/peak_lists.h"
#include "driver/state.h"
#include "output/record.h"
#include "output/units.h"

namespace zeltra::driver {

namespace {

constexpr int kTerminal = output::kUnitStdout;
constexpr double kTwoPi = 2.0 * std::numbers::pi;
// The first zeroth-order correction looks at the strongest peak of the last table and this many
// of its widths on each side.
constexpr float kPeakWidths = 2.0f;

// Corrections run over the transform's own bin count. The clamp keeps a negative count from
// turning into a huge size and a large one from running past kMaxTransform.
std::span<std::complex<float>> transform_span(Session& s) {
  const auto n = static_cast<std::size_t>(
      std::clamp(s.xform.nbinsfft, 0, static_cast<std::int32_t>(kMaxTransform)));
  return {s.fftdata.tran.data(), n};
}

float degrees(const Session& s, float radians) {
  return radians * 360.0f / s.fftctrl.twopi;
}

// A complex value in a free-form line: "(re,im)" with the reals as the line writes them.
std::string complex_text(std::complex<float> c) {
  auto part = [](float x) {
    std::string s = output::fmt_free(x);
    return s.substr(s.find_first_not_of(' '));
  };
  return " (" + part(c.real()) + "," + part(c.imag()) + ")";
}

// The peak lists keep their bins, amplitudes and widths through a phase correction; their
// phases are read again from the corrected spectrum.
void refresh_peak_phases(Session& s) {
  // Lists that are not current need nothing here: build_peak_lists reads the phases from the
  // corrected spectrum when it next runs.
  PeakLists& p = s.peaklists;
  if (!p.peaks_done) return;
  for (std::int32_t i = 0; i < p.npk; ++i) {
    p.ppeak[i] = bin_phase(s, p.ipeak[i]);
  }
}

// The range of the first zeroth-order correction of the session: the first row of the last
// peak table +- two widths once ALL has run, else the whole spectrum.
void first_phase_range(Session& s) {
  SeeCtrl& sc = s.seectrl;
  const PeakLists& p = s.peaklists;
  // A first peak at 10 MHz with width 0.5 gives 9 to 11 MHz, then cut to the spectrum's limits. A
  // width of zero would leave an empty interval, so it takes the whole spectrum.
  if (p.all_done && p.first_width > 0.0f) {
    sc.phlo = p.first_freq - kPeakWidths * p.first_width;
    sc.phhi = p.first_freq + kPeakWidths * p.first_width;
  } else {
    sc.phlo = s.xform.fmin;
    sc.phhi = s.xform.fmax;
  }
  sc.phlo = std::max(sc.phlo, s.xform.fmin);
  sc.phhi = std::min(sc.phhi, s.xform.fmax);
}

}  // namespace

// ---- Computations ------------------------------------------------------------------------------

std::complex<float> first_order_factor(std::size_t k, float dfreq, float t1, float fbase) {
  // MHz times µs gives turns: with fbase 0, dfreq 0.5, k = 1 and t1 = 0.5 the angle is a quarter
  // turn and the factor is i.
  const double theta =
      kTwoPi * (static_cast<double>(fbase) + static_cast<double>(k) * dfreq) * t1;
  return {static_cast<float>(std::cos(theta)), static_cast<float>(std::sin(theta))};
}

void apply_first_order(std::span<std::complex<float>> spectrum, float dfreq, float t1,
                       float fbase) {
  for (std::size_t k = 0; k < spectrum.size(); ++k)
    spectrum[k] *= first_order_factor(k, dfreq, t1, fbase);
}

// Returns the unit factor that makes the bins' sum real and positive: a sum of 3+4i has size 5 and
// gives 0.6-0.8i, and their product is 5. With first_order_t1 set, the ramp is applied to copies,
// so first_index must be the 0-based place of bins[0] in the whole transform for it to match
// apply_first_order.
std::optional<std::complex<float>> zeroth_order_factor(std::span<const std::complex<float>> bins,
                                                       std::size_t first_index, float dfreq,
                                                       std::optional<float> first_order_t1,
                                                       float fbase) {
  std::complex<double> sum = 0.0;
  double magnitudes = 0.0;
  for (std::size_t i = 0; i < bins.size(); ++i) {
    std::complex<float> z = bins[i];
    if (first_order_t1) z *= first_order_factor(first_index + i, dfreq, *first_order_t1, fbase);
    sum += std::complex<double>(z);
    magnitudes += std::abs(z);
  }
  // Values that cancel leave only their rounding errors, whose phase means nothing.
  constexpr double kCancelled = 1e-6;
  const double size = std::abs(sum);
  // The strict comparison also refuses an empty or all-zero range, where both sides are 0 and the
  // division below would have no meaning.
  if (!std::isfinite(size) || !(size > kCancelled * magnitudes)) return std::nullopt;
  return std::complex<float>(size / sum);
}

// ---- ZERO --------------------------------------------------------------------------------------

void see_zero(Session& s, const MenuArgs& args) {
  std::array<float, 2> range{args[0], args[1]};
  bool ask_it = range[0] == 0.0f && range[1] == 0.0f;
  BinRange bins;
  for (;;) {
    if (ask_it) dialogue::ask1(" Zero what frequency range (MHz)? (-1: the strongest peak) ", "2R", range);
    // Ends that sum to zero leave the spectrum and its statistics as they were.
    if (range[0] + range[1] == 0.0f) return;  // nothing to zero
    float lower = 0.0f, upper = 0.0f;
    requested_range(s, range[0], range[1], lower, upper);
    bins = spectrum_bins(s.xform, lower, upper);
    if (!bins.empty()) break;
    report_empty_range(s.xform, lower, upper);
    // Without this, a bad range typed after the command word would be tried again forever.
    ask_it = true;
  }
  std::fill_n(s.fftdata.tran.begin() + (bins.first - 1), bins.count(), std::complex<float>{});
  const bool reprint = dialogue::ask_if(" Reprint statistics? ");
  s.peaklists.peaks_done = false;
  // Runs whatever the answer was, and before the report, which prints these figures and builds the
  // peak lists from their average power.
  power_statistics(s);
  if (reprint) statistics_report(s);
}

// ---- PHASCOR -----------------------------------------------------------------------------------

void see_phascor(Session& s, const MenuArgs& args) {
  SeeCtrl& sc = s.seectrl;
  std::array<float, 2> value{args[0], args[1]};
  const bool zeroth = dialogue::ask_if(" Zeroth order Phase Correction? ");
  if (zeroth) {
    // The default range is worked out once; later calls start from the range last kept.
    if (sc.l1_stpass) first_phase_range(s);
    sc.l1_stpass = false;
    output::write_record(kTerminal, "A, F6.2, A, F8.2, A",
                         " (Default selected peak range =", sc.phlo, ",", sc.phhi, ")");
    dialogue::ask1(" New selected peak range (MHz)? {<0,<0 means manual phase} ", "2R", value);
  }
  // Saved after the defaults are set, so a correction that fails can put back the range that was
  // offered.
  const float kept_lo = sc.phlo, kept_hi = sc.phhi;
  // Positive values become the range (and the next default) even without a correction now.
  if (value[0] > 0.0f) sc.phlo = std::max(value[0], s.xform.fmin);
  if (value[1] > 0.0f) sc.phhi = std::min(value[1], s.xform.fmax);
  // Both values must be negative for a manual phase. An answer of 0 and 5 stays automatic, moving
  // just the upper end.
  const bool manual = zeroth && value[0] < 0.0f && value[1] < 0.0f;
  const bool automatic = zeroth && !manual;

  BinRange bins;
  if (automatic) {
    bins = spectrum_bins(s.xform, sc.phlo, sc.phhi);
    if (bins.empty()) {
      report_empty_range(s.xform, sc.phlo, sc.phhi);
      sc.phlo = kept_lo;
      sc.phhi = kept_hi;
      return;
    }
  }
  if (manual) {
    output::write_free(kTerminal, " Current PHI0 =", degrees(s, sc.phi0));
    float increment = 0.0f;
    dialogue::ask1(" Input phase increment (deg): ", "1R", increment);
    sc.dphi0 = increment * s.fftctrl.twopi / 360.0f;
    sc.phi0 += sc.dphi0;
  }

  // Holding a value means that the first-order correction was requested.
  std::optional<float> t1;
  if (dialogue::ask_if(" First order Phase Correction? ")) {
    float ns = 0.0f;
    dialogue::ask1(" T_1 in nanoseconds? (Default is FFT T_1) ", "R", ns);
    t1 = ns / 1000.0f;  // µs
    if (*t1 == 0.0f) t1 = s.xform.tmin;  // the time of the first transformed bin
  }

  std::complex<float> c{1.0f, 0.0f};
  if (automatic) {
    const std::span<std::complex<float>> range_bins(s.fftdata.tran.data() + (bins.first - 1),
                                                    static_cast<std::size_t>(bins.count()));
    // Must come before the ramp is applied below, since it includes the ramp itself; afterwards
    // the ramp would count twice. It also lets a refusal return with the spectrum untouched.
    const auto factor = zeroth_order_factor(range_bins, static_cast<std::size_t>(bins.first - 1),
                                            s.xform.dfreq, t1, s.xform.fbase);
    if (!factor) {
      output::write_record(kTerminal,
                           R"(" No phase: the spectrum sums to zero from", F11.5, " to", F11.5,)"
                           R"( " MHz;", /, " nothing changed.")",
                           sc.phlo, sc.phhi);
      sc.phlo = kept_lo;
      sc.phhi = kept_hi;
      return;
    }
    c = *factor;
    sc.dphi0 = std::arg(c);  // -arg S
  } else if (manual) {
    c = std::complex<float>(std::polar(1.0, static_cast<double>(sc.dphi0)));
  }

  if (t1) apply_first_order(transform_span(s), s.xform.dfreq, *t1, s.xform.fbase);
  if (zeroth) {
    output::write_free(kTerminal, "dPHI0 =", degrees(s, sc.dphi0),
                       ";   e(i*dPHI0)=", complex_text(c));
    // The factor turns every bin of the transform, not just the selected range, and has size 1, so
    // powers and confidence levels still hold.
    for (std::complex<float>& z : transform_span(s)) z *= c;
  }
  if (t1 || zeroth) refresh_peak_phases(s);
}

}  // namespace zeltra::driver
