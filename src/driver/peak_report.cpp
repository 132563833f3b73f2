#include "driver/peak_report.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numeric>
#include <span>
#include <string>

#include "calc/eval.h"
#include "dialogue/ask.h"
#include "dialogue/tell.h"
#include "driver/constants.h"
#include "driver/result_files.h"
#include "driver/setchar.h"
#include "driver/state.h"
#include "numeric/order.h"
#include "numeric/peaks.h"
#include "output/record.h"
#include "output/units.h"

namespace zeltra::driver {

namespace {

constexpr int kTerminal = output::kUnitStdout;
// ZERO, BEST (and the print-plot) look at the strongest peak and this many bins on each side
// when no range is given.
constexpr float kPeakNeighbourhood = 40.0f;
// ALL lists this many peaks; DB_PEAKS without a count lists the whole capacity.
constexpr std::int32_t kAllPeaks = 16;

int print_unit() { return fileio.print_unit(); }

// The number of frequency bins of the current spectrum, never beyond the storage.
std::int32_t spectrum_bins_count() { return std::clamp(xform.nfbins, 0, kMaxBin); }

std::span<std::complex<float>> bins_span(BinRange r) {
  return {fftdata.tran.data() + (r.first - 1), static_cast<std::size_t>(r.count())};
}

// ---- The peak lists ----------------------------------------------------------------------------

// Sorts the first n entries of the peak lists by `key` (one of them; decreasing for
// isign <= 0, increasing otherwise, equal keys in their order), every list moving with its
// entry. The sort itself carries one companion, the entry's place, and the lists follow it.
void sort_peak_lists(int isign, std::int32_t n, const std::array<float, kPeakListSize>& key) {
  if (n < 2) return;
  std::array<float, kPeakListSize> keys = key;
  std::array<std::int32_t, kPeakListSize> from{};
  std::iota(from.begin(), from.begin() + n, 0);
  numeric::order(isign, 2, n, keys.data(), from.data());
  auto follow = [&](auto& list) {
    const auto old = list;
    for (std::int32_t i = 0; i < n; ++i) list[i] = old[from[i]];
  };
  PeakLists& p = peaklists;
  follow(p.ipeak);
  follow(p.fpeak);
  follow(p.apeak);
  follow(p.ppeak);
  follow(p.cpeak);
  follow(p.awpeak);
}

// The DB_PEAKS count: anything below 1 lists the whole capacity.
std::int32_t peaks_to_show(std::int32_t answer) { return answer < 1 ? kMaxPks : answer; }

// ---- BEST's reports ------------------------------------------------------------------------------

void report_best(float lower, float upper, const BestScan& scan, float omega, float field,
                 float interval_power, float cl, const FrequencyMoments* moments, float amin) {
  const int prt = print_unit();
  output::write_record(prt,
                       R"(/, /, " BEST (highest) peak in range ", F10.5, "  to ", F10.5, " MHz:")",
                       lower, upper);
  output::write_record(
      prt,
      R"f(/, " Peak Asymm =", G13.5, " (Real part =", G13.5, ")", /, "  at", G14.6,)f"
      R"f( " MHz, or", G14.6, " Rad/")f",
      scan.best_ampl, scan.best_real, scan.best_freq, omega);
  output::write_record(
      kTerminal,
      R"f(/, " Peak Asymm =", G13.5, " (Real part =", G13.5, ")", /, "  at", G14.6,)f"
      R"f( " MHz, or", G14.6, " Rad/", A, "s")f",
      scan.best_ampl, scan.best_real, scan.best_freq, omega, micro_text());
  for (int unit : {prt, kTerminal}) {
    output::write_record(unit, R"(" Corresponding field =", G14.6, " Gauss.")", field);
    output::write_record(
        unit,
        R"f(/, /, " Power at Peak =", G14.6, "  compared with", /, " Average Power =",)f"
        R"f( G14.6, " on interval scanned", /, 5X, "(overall Average Power =", G14.6,)f"
        R"f( ")", /, /, 5X, "giving Confidence Level", G14.6)f",
        scan.best_power, interval_power, stats.avgpow, cl);
    if (moments != nullptr) {
      output::write_record(
          unit,
          R"(/, " FREQUENCY (MHz) SPECTRUM:  ", /, " Mean =", G14.6, "; 2nd Moment =",)"
          R"( G14.6, "; 3rd Moment =", G14.6, /, 21X, "Varo's Sigma =", G14.6,)"
          R"( '; "Skewness" =', G14.6)",
          moments->mean, moments->m2, moments->m3, moments->sigma, moments->skewness);
    } else {
      // No real part passed the minimum: the moments would divide by a zero weight.
      output::write_record(
          unit,
          R"(/, " FREQUENCY (MHz) SPECTRUM:  no moments: no real part in the range",)"
          R"( " exceeds", G14.6)",
          amin);
    }
  }
}

}  // namespace

// ---- Statistics --------------------------------------------------------------------------------

void power_statistics() {
  const std::int32_t n = spectrum_bins_count();
  // Bins 2 ... nfbins-1: the first and the last bin are left out.
  std::span<const std::complex<float>> inner;
  if (n >= 3) inner = {fftdata.tran.data() + 1, static_cast<std::size_t>(n - 2)};
  const NoiseAverages a = noise_averages(inner);
  stats.avgraw = a.avgraw;
  stats.avgpow = a.avgpow;
  stats.maxpow = a.maxpow;
  stats.ipkmax = a.imax + 2;
  stats.pkfreq = xform.dfreq * static_cast<float>(stats.ipkmax - 1) + xform.frrf_shift;
  stats.rmsamp = std::sqrt(stats.avgpow);
  peaklists.peaks_done = false;
}

void statistics_report() {
  const int prt = print_unit();
  output::write_record(prt,
                       R"(/, " Avg Power excl. 1st & Last bins  =", G11.3, /,)"
                       R"( " Avg Power excl. peaks above 7*raw avg =", G11.3)",
                       stats.avgraw, stats.avgpow);
  // The calculator gets the frequency on the transform's own grid (no RRF shift), for answers
  // such as a time range or a frequency window around the peak.
  const double pkfrq = xform.dfreq * static_cast<float>(stats.ipkmax - 1);
  numeric::load_value("PKFRQ", pkfrq);
  output::write_record(kTerminal, R"(/, "  Peak in bin #", I6, "  at", G16.5, " MHz.", /)",
                       stats.ipkmax, stats.pkfreq);
  output::write_record(prt,
                       R"(/, " Theor Avg Power =", G11.3, "   Max Power =", G11.3, /, /,)"
                       R"( " Peak in bin #", I5, "  at", G13.5, " MHz.", /, /,)"
                       R"( " -- Avg Power Sans Peaks used to calc. Conf Levels --", /)",
                       xform.theorpow, stats.maxpow, stats.ipkmax, stats.pkfreq);
  seectrl.iseecmd = 0;
  peaklists.byfreq = false;
  seectrl.if_3d = false;
  build_peak_lists();
}

// ---- Peak lists and the peak table ---------------------------------------------------------------

void build_peak_lists() {
  PeakLists& p = peaklists;
  if (p.peaks_done) return;
  p.peaks_done = true;
  const std::int32_t n = spectrum_bins_count();
  const float threshold = significance_threshold(stats.avgpow, n);
  numeric::cpeaks(n, fftdata.tran.data(), kMaxPks, threshold, p.npk, p.ipeak.data());
  if (p.npk == 0) {
    p.nshow = 0;
    return;
  }
  for (std::int32_t i = 0; i < p.npk; ++i) {
    const std::complex<float> z = fftdata.tran[p.ipeak[i] - 1];
    p.fpeak[i] = xform.dfreq * static_cast<float>(p.ipeak[i] - 1) + xform.frrf_shift;
    p.apeak[i] = std::abs(z);
    p.ppeak[i] = bin_phase(p.ipeak[i]);
    p.cpeak[i] = confidence_level(p.apeak[i] * p.apeak[i], stats.avgpow, n);
    p.awpeak[i] = 0.0f;
  }
  sort_peak_lists(-1, p.npk, p.apeak);
  if (p.maxpk < 0) {
    p.byfreq = true;
    p.maxpk = -p.maxpk;
  }
  p.nshow = std::min(p.maxpk, p.npk);
  for (std::int32_t i = 0; i < p.nshow; ++i) {
    float width = 0.0f, right = 0.0f, left = 0.0f;
    numeric::cfwhm(p.ipeak[i], n, fftdata.tran.data(), width, right, left);
    p.awpeak[i] = width * xform.dfreq;
  }
}

float bin_phase(std::int32_t bin) {
  const float f = xform.dfreq * static_cast<float>(bin - 1);
  return peak_phase(fftdata.tran[static_cast<std::size_t>(bin - 1)], f, xform.tmin);
}

void write_peak_table(int unit) {
  const PeakLists& p = peaklists;
  output::write_record(
      unit,
      R"f(/, 1X, I10, " SIGNIFICANT (over 30% Conf Level) PEAKS;", /, /, 10X,)f"
      R"f( "the highest", I4, "  follow:", /, /, " Frequency (MHz)", 3X, "Amplitude",)f"
      R"f( 4X, "Phase", 3X, "Conf. Level", 3X, "Apparent FWHM", /)f",
      p.npk, p.nshow);
  for (std::int32_t i = 0; i < p.nshow; ++i) {
    output::write_record(unit, "2X, F13.6, F12.6, F10.4, F11.4, F15.6", p.fpeak[i], p.apeak[i],
                         p.ppeak[i], p.cpeak[i], p.awpeak[i]);
  }
}

void print_peak_table() {
  PeakLists& p = peaklists;
  if (p.npk == 0) return;
  // In frequency order the lists stay reordered, so a later ALL lists them that way too.
  if (p.byfreq) sort_peak_lists(+1, p.nshow, p.fpeak);
  write_peak_table(print_unit());
  write_peak_table(kTerminal);
  if (p.nshow > 0) {
    p.first_freq = p.fpeak[0];
    p.first_width = p.awpeak[0];
  }
  if (p.byfreq) write_peak_db_file();
}

void see_all() {
  peaklists.all_done = true;
  peaklists.maxpk = kAllPeaks;
  peaklists.byfreq = false;
  build_peak_lists();
  print_peak_table();
}

void see_db_peaks() {
  std::int32_t count = 0;
  dialogue::ask1("Max. Number of significant peaks to show? ", "I", count);
  // Negative: the lists, when next built, are shown in frequency order.
  peaklists.maxpk = -peaks_to_show(count);
  peaklists.byfreq = true;
  build_peak_lists();
  print_peak_table();
}

// ---- Frequency ranges ----------------------------------------------------------------------------

void requested_range(float first, float second, float& lower, float& upper) {
  if (first >= 0.0f) {
    lower = first;
    upper = second;
  } else {
    // Around the strongest listed peak; with no significant peak, around the strongest bin.
    const float centre = peaklists.npk > 0 ? peaklists.fpeak[0] : stats.pkfreq;
    lower = std::max(centre - kPeakNeighbourhood * xform.dfreq, xform.fmin);
    upper = std::min(centre + kPeakNeighbourhood * xform.dfreq, xform.fmax);
  }
  if (lower <= 0.0f) lower = xform.fmin;
  if (upper <= 0.0f) upper = xform.fmax;
}

BinRange spectrum_bins(float lower, float upper) {
  return bins_of_range(lower, upper, xform.dfreq, xform.frrf_shift, spectrum_bins_count());
}

void report_empty_range(float lower, float upper) {
  // Fixed fields keep the message inside the terminal's width whatever the numbers.
  output::write_record(kTerminal,
                       R"(" No frequency bin from", F11.5, " to", F11.5, " MHz;", /,)"
                       R"( " the spectrum runs from", F11.5, " to", F11.5, " MHz.")",
                       lower, upper, xform.fmin, xform.fmax);
}

// ---- BEST ----------------------------------------------------------------------------------------

void see_best(const MenuArgs& args) {
  PeakLists& p = peaklists;
  dialogue::ask0("BEST Peak from specified Freq range...");
  std::array<float, 2> range{args[0], args[1]};
  if (range[0] == 0.0f && range[1] == 0.0f) {
    if (p.bestlo + p.besthi > 0.0f) {
      dialogue::tell2("Default freq range (MHz) = ", "R", p.bestlo, "R", p.besthi);
    }
    dialogue::ask1("Specify freq range (MHz): ", "2R", range);
  }
  // An empty answer (0 0) keeps the last range.
  if (range[0] != 0.0f) p.bestlo = range[0];
  if (range[1] != 0.0f) p.besthi = range[1];
  if (p.bestlo + p.besthi == 0.0f) return;

  float lower = 0.0f, upper = 0.0f;
  requested_range(p.bestlo, p.besthi, lower, upper);
  const BinRange bins = spectrum_bins(lower, upper);
  if (bins.empty()) {
    report_empty_range(lower, upper);
    return;
  }

  const std::string rms = output::fmt_record(R"("RMS_AMPL=", G14.7, $)", stats.rmsamp);
  double defined = 0.0;
  calc::loc_eval(rms, defined);
  output::write_free(kTerminal, "RMS Amplitude on full freq range = ", stats.rmsamp);

  float amin = 0.0f;
  dialogue::ask1(" Min. ampl. for moment calc (default = RMS): ", "R", amin);
  if (amin == 0.0f) amin = stats.rmsamp;

  const BestScan scan = best_scan(bins_span(bins), bins.first, xform.dfreq, xform.frrf_shift, amin);
  FrequencyMoments moments;
  const bool have_moments = frequency_moments(scan, moments);
  const float cl = confidence_level(scan.best_power, stats.avgpow, spectrum_bins_count());
  const float omega = fftctrl.twopi * scan.best_freq;
  float field = scan.best_freq / kGammaMu;
  // Triplet muonium precesses at (gamma_e - gamma_mu)/2, (rmass - 1)/2 times the muon's rate.
  if (dialogue::ask_if(" Muonium signal? ")) field = field * 2.0f / (kMassRatio - 1.0f);

  report_best(lower, upper, scan, omega, field, scan.average_power(), cl,
              have_moments ? &moments : nullptr, amin);
  if (have_moments) write_moments_file(moments);
}

}  // namespace zeltra::driver
