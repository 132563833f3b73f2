// ALL, DB_PEAKS and BEST.
#include "driver/peak_report.h"

#include <algorithm>
#include <array>
#include <complex>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "calc/evaltab.h"
#include "dialogue/ask.h"
#include "dialogue/tell.h"
#include "driver/apodize.h"
#include "driver/constants.h"
#include "driver/freq_range.h"
#include "driver/peak_lists.h"
#include "driver/result_files.h"
#include "driver/setchar.h"
#include "driver/statistics.h"
#include "driver/transform.h"
#include "numeric/peaks.h"
#include "output/record.h"
#include "output/units.h"
#include "spectrum/spectctrl.h"

namespace zeltra::driver {

namespace {

constexpr int kTerminal = output::kUnitStdout;
// ALL lists this many peaks; DB_PEAKS without a count lists the whole capacity.
constexpr std::int32_t kAllPeaks = 16;

// The DB_PEAKS count: anything below 1 lists the whole capacity.
std::int32_t peaks_to_show(std::int32_t answer) { return answer < 1 ? kMaxPks : answer; }

std::span<const std::complex<float>> bins_span(const Session& s, BinRange r) {
  return {s.fftdata.tran.data() + (r.first - 1), static_cast<std::size_t>(r.count())};
}

// ---- BEST's reports ------------------------------------------------------------------------------

void report_best(int print_unit, const PowerStats& st, const BestResult& best, float omega,
                 float interval_power, const BestScan& scan, const FrequencyMoments* moments,
                 float amin, bool asymmetry) {
  const int prt = print_unit;
  output::write_record(prt,
                       R"(/, /, " BEST (highest) peak in range ", F10.5, "  to ", F10.5, " MHz:")",
                       best.lower, best.upper);
  for (int unit : {prt, kTerminal}) {
    // The amplitude of the spectrum, and the asymmetry it stands for (an undamped line with
    // this transform's window and range); a table of other values has no asymmetry.
    if (asymmetry) {
      output::write_record(
          unit, R"f(/, " Peak Ampl  =", G13.5, " (Real part =", G13.5, "), Asymmetry =", G13.5)f",
          best.ampl, best.real, best.asymmetry);
    } else {
      output::write_record(unit, R"f(/, " Peak Ampl  =", G13.5, " (Real part =", G13.5, ")")f",
                           best.ampl, best.real);
    }
    output::write_record(unit, R"f("  at", G14.6, " MHz, or", G14.6, " Rad/", A, "s")f",
                         best.freq, omega, micro_text());
    if (best.at_edge) {
      output::write_record(unit,
                           R"(" *** Largest value at an end of the range (", F10.4, " MHz):", /,)"
                           R"( "     the line may lie beyond it; widen the range.")",
                           best.freq);
    } else if (best.have_interpolation) {
      output::write_record(unit,
                           R"(" Line interpolated at", F13.6, " +-", F10.6, " MHz")",
                           best.interp_freq, best.interp_err);
    }
    if (best.have_interpolation) {
      output::write_record(unit, R"(" Corresponding field =", F13.3, " +-", F10.3, " Gauss.")",
                           best.field, best.field_error);
    } else {
      output::write_record(unit, R"(" Corresponding field =", G14.6, " Gauss.")", best.field);
    }
    output::write_record(
        unit,
        R"f(/, /, " Power at Peak =", G14.6, "  compared with", /, " Average Power =",)f"
        R"f( G14.6, " on interval scanned", /, 5X, "(overall Average Power =", G14.6,)f"
        R"f( ")", /, /, 5X, "giving Confidence Level", G14.6)f",
        scan.best_power, interval_power, st.avgpow, best.confidence);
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

// The points of the last transform prepared again as FFT(GO) gave them to the kernel (Laplace
// damping, flattening, the window; conjugated in a rotating frame), and the share of each
// point's error that reached the spectrum (the window's and the damping's factor times the
// error; the factor alone where the data carry no errors).
struct PreparedPoints {
  std::vector<cfloat> x;
  std::vector<float> window;
  std::vector<TimeBin> sigma;
  TransformedPoints view(const TransformResult& t) const {
    return {x,       window, sigma, static_cast<double>(t.dt), !t.complex_data, t.if_flat,
            t.alpha};
  }
};

PreparedPoints prepared_points(const TransformResult& x) {
  PreparedPoints p;
  const std::size_t n = x.points.size();
  if (n == 0 || !(x.dt > 0.0f)) return p;
  p.x.resize(n);
  const bool damp = x.alpha != 0.0f;
  const std::span<const TimeBin> points(x.points.begin(), x.points.end());
  fill_window(points, p.x, static_cast<std::int32_t>(n), x.tmin, x.tmax, x.dt, damp, x.alpha);
  if (x.if_flat) flatten(p.x);
  apodize(p.x, x.window);
  if (x.spectype == spectrum::kRotatingFrame) {
    for (cfloat& z : p.x) z = std::conj(z);
  }
  // Data without errors: the same error in every point (both parts of complex data).
  const bool have_errors =
      std::any_of(x.point_errors.begin(), x.point_errors.end(),
                  [](const TimeBin& e) { return e[0] != 0.0f || e[1] != 0.0f; });
  p.sigma.resize(n);
  p.window.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    p.window[i] = apod_factor(x.window, static_cast<std::int32_t>(i + 1));
    float factor = p.window[i];
    if (damp) factor *= std::exp(x.alpha * (x.tmin + static_cast<float>(i) * x.dt));
    TimeBin e{1.0f, x.complex_data ? 1.0f : 0.0f};
    if (have_errors) e = i < x.point_errors.size() ? x.point_errors[i] : TimeBin{};
    p.sigma[i] = {factor * e[0], factor * e[1]};
  }
  return p;
}

// The top of the line at bin k found on the transform of the points themselves, between the
// bins: the same on any grid, with its error from the spectrum's noise level. Nothing when
// the spectrum around the line is no longer the transform of the points (ZERO cleared it) or
// the line does not rise to a top between the neighbours.
std::optional<LineTop> transformed_line(const Session& s, std::int32_t k) {
  const TransformResult& x = s.xform;
  const PreparedPoints p = prepared_points(x);
  if (p.x.empty()) return std::nullopt;
  const double dt = x.dt;
  double freq[3], shown[3], ours[3];
  for (int j = 0; j < 3; ++j) {
    const std::int32_t bin = k - 1 + j;
    freq[j] = static_cast<double>(x.fbase) + static_cast<double>(x.dfreq) * (bin - 1);
    shown[j] = std::abs(s.fftdata.tran[static_cast<std::size_t>(bin - 1)]);
    ours[j] = std::abs(local_transform(p.x, dt, freq[j]).value);
  }
  // The spectrum is the transform times the normalisation; its bins and ours agree to the
  // kernel's rounding where it has not been changed since.
  const double scale = shown[1] / ours[1];
  if (!(scale > 0.0) || !std::isfinite(scale)) return std::nullopt;
  constexpr double kAgreement = 1e-3;
  for (int j = 0; j < 3; ++j) {
    if (!(std::fabs(shown[j] - scale * ours[j]) <= kAgreement * shown[1])) return std::nullopt;
  }
  const double noise_power = static_cast<double>(s.stats.avgpow) / (scale * scale);
  const LineTop top = line_top(p.view(x), freq[0], freq[1], freq[2], noise_power);
  if (!top.ok) return std::nullopt;
  return top;
}

// The line of the scan's strongest bin: at an end of the range it may lie beyond it, and no
// top is looked for; inside, the top between the bins with its error from the noise. A
// spectrum that is not the transform of its points takes the parabola through the three
// amplitudes instead.
void find_line(const Session& s, const BinRange& bins, const BestScan& scan, BestResult& b) {
  const TransformResult& x = s.xform;
  b.real = scan.best_real;
  b.at_edge = bins.count() > 1 && (scan.best_bin == bins.first || scan.best_bin == bins.last);
  const std::int32_t k = scan.best_bin;
  float line = scan.best_freq;
  if (!b.at_edge && k > 1 && k < spectrum_size(x)) {
    if (const std::optional<LineTop> top = transformed_line(s, k)) {
      b.have_interpolation = true;
      line = static_cast<float>(top->freq + static_cast<double>(x.frrf_shift));
      b.interp_freq = line;
      b.interp_err = static_cast<float>(top->error);
    } else {
      auto amplitude = [&](std::int32_t bin) {
        return std::abs(s.fftdata.tran[static_cast<std::size_t>(bin - 1)]);
      };
      const PeakOffset off = interpolate_peak(amplitude(k - 1), amplitude(k), amplitude(k + 1),
                                              std::sqrt(0.5f * s.stats.avgpow));
      if (off.ok) {
        b.have_interpolation = true;
        line = static_cast<float>(scan.best_freq + off.delta * x.dfreq);
        b.interp_freq = line;
        b.interp_err = static_cast<float>(off.error * x.dfreq);
      }
    }
  }
  // The bin's amplitude is lower than the line's where the line lies between bins.
  b.asymmetry = asymmetry_of(x, scan.best_ampl, 0.0f, line - scan.best_freq);
}

}  // namespace

void see_all(Session& s) {
  PeakLists& p = s.peaklists;
  p.all_done = true;
  p.maxpk = kAllPeaks;
  p.byfreq = false;
  build_peak_lists(s);
  print_peak_table(s);
}

void see_db_peaks(Session& s) {
  std::int32_t count = 0;
  dialogue::ask1("Max. Number of significant peaks to show? (0: all) ", "I", count);
  // Negative: the lists, when next built, are shown in frequency order.
  s.peaklists.maxpk = -peaks_to_show(count);
  s.peaklists.byfreq = true;
  build_peak_lists(s);
  if (print_peak_table(s) && s.peaklists.byfreq) write_peak_db_file(s);
}

// ---- BEST ----------------------------------------------------------------------------------------

namespace {

// BEST's result for the scan table: the peak, its apparent width and the moments.
void remember_best(Session& s, float lower, float upper, const BestScan& scan, float field,
                   float cl, const FrequencyMoments* moments) {
  BestResult& b = s.best;
  b = BestResult{};
  b.valid = true;
  b.lower = lower;
  b.upper = upper;
  b.freq = scan.best_freq;
  b.ampl = scan.best_ampl;
  b.field = field;
  b.confidence = cl;
  float width = 0.0f, right = 0.0f, left = 0.0f;
  const bool measured =
      numeric::cfwhm(scan.best_bin, spectrum_size(s.xform), s.fftdata.tran.data(), width, right,
                     left) == 0;
  b.width = measured ? width * s.xform.dfreq : std::numeric_limits<float>::quiet_NaN();
  if (moments) {
    b.have_moments = true;
    b.mean = moments->mean;
    b.m2 = moments->m2;
    b.m3 = moments->m3;
    b.sigma = moments->sigma;
    b.skewness = moments->skewness;
  }
}

}  // namespace

void see_best(Session& s, const MenuArgs& args) {
  PeakLists& p = s.peaklists;
  const TransformResult& x = s.xform;
  const PowerStats& st = s.stats;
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
  requested_range(s, p.bestlo, p.besthi, lower, upper);
  const BinRange bins = spectrum_bins(x, lower, upper);
  if (bins.empty()) {
    report_empty_range(x, lower, upper);
    return;
  }

  calc::load_value("RMS_AMPL", st.rmsamp);
  output::write_free(kTerminal, "RMS Amplitude on full freq range = ", st.rmsamp);

  float amin = 0.0f;
  dialogue::ask1(" Min. ampl. for moment calc (default = RMS): ", "R", amin);
  if (amin == 0.0f) amin = st.rmsamp;

  const BestScan scan =
      best_scan(bins_span(s, bins), bins.first, x.dfreq, first_bin_frequency(x), amin);
  FrequencyMoments moments;
  const bool have_moments = frequency_moments(scan, moments);
  const float omega = s.fftctrl.twopi * scan.best_freq;
  // Triplet muonium precesses at (gamma_e - gamma_mu)/2, (rmass - 1)/2 times the muon's rate.
  const float muonium = dialogue::ask_if(" Muonium signal? ") ? 2.0f / (kMassRatio - 1.0f) : 1.0f;
  const float cl = confidence_level(scan.best_power, st.avgpow, spectrum_size(x));
  remember_best(s, lower, upper, scan, scan.best_freq / kGammaMu * muonium, cl,
                have_moments ? &moments : nullptr);
  BestResult& best = s.best;
  find_line(s, bins, scan, best);
  if (best.have_interpolation) {
    best.field = best.interp_freq / kGammaMu * muonium;
    best.field_error = best.interp_err / kGammaMu * muonium;
  }

  report_best(s.fileio.print_unit(), st, best, omega, scan.average_power(), scan,
              have_moments ? &moments : nullptr, amin, is_asymmetry(x));
  if (have_moments) write_moments_file(s, moments);
}

}  // namespace zeltra::driver
