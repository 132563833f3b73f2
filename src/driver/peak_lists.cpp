// The noise statistics, the peak lists and the peak table.
#include "driver/peak_lists.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numeric>
#include <span>

#include "calc/evaltab.h"
#include "driver/freq_units.h"
#include "driver/statistics.h"
#include "driver/transform.h"
#include "spectrum/spectctrl.h"
#include "numeric/order.h"
#include "numeric/peaks.h"
#include "output/record.h"
#include "output/units.h"

namespace zeltra::driver {

namespace {

constexpr int kTerminal = output::kUnitStdout;

// Sorts the first n entries of the peak lists by `key` (one of them; decreasing for
// isign <= 0, increasing otherwise, equal keys in their order), every list moving with its
// entry. The sort itself carries one companion, the entry's place, and the lists follow it.
void sort_peak_lists(PeakLists& p, int isign, std::int32_t n,
                     const std::array<float, kPeakListSize>& key) {
  if (n < 2) return;
  std::array<float, kPeakListSize> keys = key;
  std::array<std::int32_t, kPeakListSize> from{};
  std::iota(from.begin(), from.begin() + n, 0);
  numeric::order(isign, 2, n, keys.data(), from.data());
  auto follow = [&](auto& list) {
    const auto old = list;
    for (std::int32_t i = 0; i < n; ++i) list[i] = old[from[i]];
  };
  follow(p.ipeak);
  follow(p.fpeak);
  follow(p.apeak);
  follow(p.ppeak);
  follow(p.cpeak);
  follow(p.awpeak);
}

}  // namespace

// ---- Statistics --------------------------------------------------------------------------------

void power_statistics(Session& s) {
  const TransformResult& x = s.xform;
  const std::int32_t n = spectrum_size(x);
  // Bins 2 ... nspec-1: the first and the last bin are left out.
  std::span<const std::complex<float>> inner;
  if (n >= 3) inner = {s.fftdata.tran.data() + 1, static_cast<std::size_t>(n - 2)};
  const NoiseAverages a = noise_averages(inner);
  PowerStats& st = s.stats;
  st.avgraw = a.avgraw;
  st.avgpow = a.avgpow;
  st.maxpow = a.maxpow;
  st.ipkmax = a.imax + 2;
  st.pkfreq = bin_frequency(x, st.ipkmax);
  st.rmsamp = std::sqrt(st.avgpow);
  s.peaklists.peaks_done = false;
}

void statistics_report(Session& s) {
  const int prt = s.fileio.print_unit();
  const PowerStats& st = s.stats;
  output::write_record(prt,
                       R"(/, " Avg Power excl. 1st & Last bins  =", G11.3, /,)"
                       R"( " Avg Power excl. peaks above 7*raw avg =", G11.3)",
                       st.avgraw, st.avgpow);
  // The calculator gets the frequency as reported (a rotating-frame spectrum's in the lab
  // frame, as every range is given), for answers such as BEST PKFRQ-0.5,PKFRQ+0.5.
  calc::load_value("PKFRQ", static_cast<double>(st.pkfreq));
  output::write_record(kTerminal, R"(/, "  Peak in bin #", I6, "  at", G16.5, " MHz.", /)",
                       st.ipkmax, st.pkfreq);
  output::write_record(prt,
                       R"(/, " Theor Avg Power =", G11.3, "   Max Power =", G11.3, /, /,)"
                       R"( " Peak in bin #", I5, "  at", G13.5, " MHz.", /, /,)"
                       R"( " -- Avg Power Sans Peaks used to calc. Conf Levels --", /)",
                       s.xform.theorpow, st.maxpow, st.ipkmax, st.pkfreq);
  s.seectrl.iseecmd = 0;
  s.peaklists.byfreq = false;
  s.seectrl.if_3d = false;
  build_peak_lists(s);
}

// ---- Peak lists and the peak table
// ---------------------------------------------------------------

void build_peak_lists(Session& s) {
  PeakLists& p = s.peaklists;
  if (p.peaks_done) return;
  p.peaks_done = true;
  const TransformResult& x = s.xform;
  const auto& tran = s.fftdata.tran;
  const std::int32_t n = spectrum_size(x);
  const float threshold = significance_threshold(s.stats.avgpow, n);
  numeric::cpeaks(n, s.fftdata.tran.data(), kMaxPks, threshold, p.npk, p.ipeak.data());
  if (p.npk == 0) {
    p.nshow = 0;
    return;
  }
  for (std::int32_t i = 0; i < p.npk; ++i) {
    const std::complex<float> z = tran[p.ipeak[i] - 1];
    p.fpeak[i] = bin_frequency(x, p.ipeak[i]);
    p.apeak[i] = std::abs(z);
    p.ppeak[i] = bin_phase(s, p.ipeak[i]);
    p.cpeak[i] = confidence_level(p.apeak[i] * p.apeak[i], s.stats.avgpow, n);
    p.awpeak[i] = 0.0f;
  }
  sort_peak_lists(p, -1, p.npk, p.apeak);
  if (p.maxpk < 0) {
    p.byfreq = true;
    p.maxpk = -p.maxpk;
  }
  p.nshow = std::min(p.maxpk, p.npk);
  for (std::int32_t i = 0; i < p.nshow; ++i) {
    float width = 0.0f, right = 0.0f, left = 0.0f;
    numeric::cfwhm(p.ipeak[i], n, s.fftdata.tran.data(), width, right, left);
    p.awpeak[i] = width * x.dfreq;
  }
}

float bin_phase(const Session& s, std::int32_t bin) {
  return peak_phase(s.fftdata.tran[static_cast<std::size_t>(bin - 1)], grid_frequency(s.xform, bin),
                    s.xform.tmin);
}

// The rows are numbered: GUESS asks for its signals' peaks by these numbers.
bool is_asymmetry(const TransformResult& x) {
  if (x.spectype == spectrum::kRawCounts) return x.norm > 0.0f;  // converted with its N0
  return x.spectype >= spectrum::kRawCounts && x.spectype <= spectrum::kRotatingFrame;
}

float asymmetry_of(const TransformResult& x, float amplitude, float rate, double offset) {
  double gain =
      line_amplitude(x.window, x.nkept, x.npts, x.tmin, x.dt, rate, offset, x.alpha, x.wmax);
  if (x.spectype == spectrum::kRatio) gain *= 2.0;
  if (!(gain > 0.0) || !std::isfinite(gain)) return 0.0f;
  return static_cast<float>(amplitude / gain);
}

double line_offset(const Session& s, std::int32_t bin) {
  if (bin <= 1 || bin >= spectrum_size(s.xform)) return 0.0;
  auto amplitude = [&](std::int32_t k) {
    return std::abs(s.fftdata.tran[static_cast<std::size_t>(k - 1)]);
  };
  const PeakOffset p = interpolate_peak(amplitude(bin - 1), amplitude(bin), amplitude(bin + 1),
                                        std::sqrt(0.5f * s.stats.avgpow));
  return p.ok ? p.delta : 0.0;
}

void write_peak_table(const PeakLists& p, int unit, FreqUnit u) {
  output::write_record(
      unit,
      R"f(/, 1X, I10, " SIGNIFICANT (over 30% Conf Level) PEAKS;", /, /, 10X,)f"
      R"f( "the highest", I4, "  follow:", /, /, "   #", A16, 3X, "Amplitude",)f"
      R"f( 4X, "Phase", 3X, "Conf. Level", 3X, "Apparent FWHM", /)f",
      p.npk, p.nshow, axis_unit(u).axis);
  for (std::int32_t i = 0; i < p.nshow; ++i) {
    output::write_record(unit, "I4, 2X, F13.6, F12.6, F10.4, F11.4, F15.6", i + 1,
                         static_cast<float>(to_unit(u, p.fpeak[i])), p.apeak[i], p.ppeak[i],
                         p.cpeak[i], static_cast<float>(to_unit(u, p.awpeak[i])));
  }
}

bool print_peak_table(Session& s) {
  PeakLists& p = s.peaklists;
  if (p.npk == 0) return false;
  // In frequency order the lists stay reordered, so a later ALL lists them that way too.
  if (p.byfreq) sort_peak_lists(p, +1, p.nshow, p.fpeak);
  write_peak_table(p, s.fileio.print_unit(), s.seectrl.units);
  write_peak_table(p, kTerminal, s.seectrl.units);
  if (p.nshow > 0) {
    p.first_freq = p.fpeak[0];
    p.first_width = p.awpeak[0];
  }
  return true;
}

}  // namespace zeltra::driver
