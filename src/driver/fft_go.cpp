#include "driver/fft_go.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>

#include "dialogue/ask.h"
#include "driver/apodize.h"
#include "driver/commands.h"
#include "driver/peak_lists.h"
#include "driver/setchar.h"
#include "driver/state.h"
#include "driver/time_plot.h"
#include "driver/transform.h"
#include "output/conversions.h"
#include "output/record.h"
#include "output/units.h"
#include "plot/doplot.h"
#include "spectrum/spectctrl.h"

namespace zeltra::driver {

namespace {

constexpr int kTerminal = output::kUnitStdout;
// The late region of a ramp window given no regions: this fraction of the data's span.
constexpr float kDefaultLateRegion = 0.25f;

// Labels of the windows in the terminal report, by iapod (the ramp windows continue with their
// regions, the Norton-Beer windows stand alone, NONE says nothing).
constexpr std::string_view kApodLabel[] = {
    "",
    " APOD: Exponential over first ",
    " APOD: Sine over first ",
    " APOD: Triangular over first ",
    " APOD: Gaussian over first ",
    " APOD: Variable power exp over first ",
    " APOD: Weak apodization over all time range",
    " APOD: Medium apodization over all time range",
    " APOD: Strong apodization over all time range",
    "",
};

// The time constant of the ramp windows: the one chosen, or twice the muon lifetime.
float time_constant(const FftCtrl& fc) {
  if (fc.tapod > 0.0f) return fc.tapod;
  const float tmu = spectrum::rspectctrl.tmu();
  return 2.0f * (tmu > 0.0f ? tmu : spectrum::tmupl);
}

// The first `width` characters of a number formatted for a report field.
std::string number_text(float x, int width) {
  return std::string(
      output::realtoch_v(x, width, 4).view().substr(0, static_cast<std::size_t>(width)));
}

// The record of a transform of the time window w on the frequency grid (shifted by the RRF
// frequency of a rotating-frame spectrum): the range, the grid, the window and preparation as
// the settings made them, and the loaded spectrum's own figures.
TransformResult transform_record(const Session& s, const TimeWindow& w, const FreqGrid& grid,
                                 float shift, const Filled& filled) {
  TransformResult r;
  r.spectype = s.loaded.spectype;
  r.nfbins = grid.nfbins;
  r.nbinsfft = grid.nbinsfft;
  r.nspec = grid.nspec;
  r.fbase = grid.fbase;
  r.npts = w.npts;
  r.nkept = filled.nkept;
  r.tmin = w.tmin;
  r.tmax = w.tmax;
  r.tspan = w.tspan;
  r.dt = s.loaded.dt;
  r.dfreq = grid.dfreq;
  r.fmin = grid.fmin;
  r.fmax = grid.fmax;
  r.frrf_shift = shift;
  r.iapod = s.fftctrl.iapod;
  r.tapod1 = s.fftctrl.tapod1;
  r.tapod2 = s.fftctrl.tapod2;
  r.tapod = s.fftctrl.tapod;
  r.pwr = s.fftctrl.pwr;
  r.if_flat = s.fftctrl.if_flat;
  r.norm = s.loaded.norm;
  r.bkgnd = s.loaded.bkgnd;
  r.tend = s.loaded.tend;
  r.origin = s.loaded.origin;
  r.wmax = filled.wmax;
  return r;
}

// The measured points of the window into the record (dat and err from its first bin), which
// become the record's own copy before a later DATA changes them.
void keep_points(TransformResult& x, std::span<const TimeBin> dat, std::span<const TimeBin> err,
                 std::int32_t nkept) {
  const auto n = std::min(static_cast<std::size_t>(std::max(nkept, 0)), dat.size());
  x.points.refer(dat.first(n));
  x.point_errors.refer(err.first(n));
}

// ---- Reports ---------------------------------------------------------------------------------

void report_window(const ApodWindow& w) {
  const std::int32_t i = w.iapod;
  if (i < kApodExponential || i >= kApodNone) return;
  const std::string_view label = kApodLabel[i];
  if (!is_ramp_window(i)) {
    output::write_free(kTerminal, label);
    return;
  }
  const std::string us = " " + micro_text() + "s.";
  output::write_free(kTerminal, label, w.tapod1, " and last ", w.tspan - w.late, us);
  if (i == kApodExponential || i == kApodGaussian) {
    output::write_free(kTerminal, " time constant = ", w.tau, us);
  } else if (i == kApodPower) {
    output::write_free(kTerminal, " time constant = ", w.tau, us + " Power = ", w.pwr);
  }
}

void report_transform(const Session& s, const TransformResult& x, const ApodWindow& w) {
  const int prt = s.fileio.print_unit();
  const std::string theor = R"("  Theor Avg Pwr =", G12.4, ",  Mean Sq Ampl =", G12.4)";
  output::write_record(kTerminal, theor, x.theorpow, x.msqamp);
  output::write_record(prt, R"(/, " Numerical fits on time interval requested:", /)");
  output::write_record(prt, theor, x.theorpow, x.msqamp);
  output::write_record(
      prt,
      R"f(/, 1X, I6, "-bin Fast Fourier Transform on", I6, F9.3, "-nsec data)f"
      R"f( bins", /, "  (filling zeros if needed to make NbinsFFT twice NFBINS)",)f"
      R"f( /, "  by steps of", G14.6, " from", G12.4, " to", G12.4, " MHz", /)f",
      x.nfbins, x.npts, x.dt * 1000.0f, x.dfreq, x.fmin, x.fmax);
  const std::string name(char_apod[static_cast<std::size_t>(w.iapod - 1)]);
  const float tau = is_ramp_window(w.iapod) ? w.tau : x.tapod;
  const std::string mu = micro_text();
  output::write_record(prt,
                       R"(2X, A, " apodization on first ", A7, " and last ", A8, " ", A, "s, ", /,)"
                       R"( 10X, "with apodization time constant =", A8, " ", A, "s", /)",
                       name.substr(0, name.find_last_not_of(' ') + 1), number_text(w.tapod1, 7),
                       number_text(x.tapod2, 8), mu, number_text(tau, 8), mu);
  if (s.loaded.frrf != 0.0f) {
    const std::string rrf = R"(5X, "ROTATING REFERENCE FRAME  Frequency =", F12.5, " MHz")";
    output::write_record(prt, rrf, s.loaded.frrf);
    output::write_record(kTerminal, rrf, s.loaded.frrf);
  }
}

// A time range longer than the transform loses its later bins: the person at the terminal is
// told, since the report in FFT.PRT shows only the bins used.
void report_cut(std::int32_t used, std::int32_t in_range) {
  output::write_record(kTerminal,
                       R"(" *** Only the first", I7, " of the", I7, " bins in the time range are",)"
                       R"( " transformed:", /, "     more FREQBINS, or larger bins (TIMES in the",)"
                       R"( " SPECT menu), take them all ***")",
                       used, in_range);
}

// Both ends of the time range fall inside the spectrum's own order only when the end comes
// after the start.
bool range_is_usable(const LoadedSpectrum& loaded, const TimeWindow& w) {
  if (w.tspan > 0.0f && loaded.dt > 0.0f && loaded.nbins >= 1) return true;
  output::write_record(kTerminal,
                       R"(" *** FFT time range: the end", G12.4, " is not after the start", G12.4,)"
                       R"( /, "     give TIME_RNG again ***")",
                       w.tmax, w.tmin_asked);
  return false;
}

}  // namespace

bool fft_go(Session& s) {
  const int prt = s.fileio.print_unit();
  const bool complex_data = s.fftctrl.if_cplx || s.loaded.spectype == spectrum::kRotatingFrame;
  const std::int32_t nbins = s.loaded.nbins;
  const float dt = s.loaded.dt;
  auto dat = std::span(s.fftdata.dat).first(static_cast<std::size_t>(nbins));
  auto err = std::span(s.fftdata.daterr).first(static_cast<std::size_t>(nbins));

  // The start the previous transform rounded to its first bin stands for the start asked then.
  float tmin_setting = s.fftctrl.tmin;
  if (s.fftctrl.have_range && tmin_setting != 0.0f && tmin_setting == s.fftctrl.tmin_rounded) {
    tmin_setting = s.fftctrl.tmin_asked;
  }
  TimeWindow w = time_window(tmin_setting, s.fftctrl.tmax, s.loaded.t1, dt, s.loaded.tend, nbins);
  if (!range_is_usable(s.loaded, w)) return false;

  // 1. Fitted parameters of spectra normalised by a decay (and of DB data, which have none).
  if (s.loaded.spectype <= spectrum::kLifetimeCorrected) {
    output::write_record(prt,
                         R"(/, " Fitted Parameters for last-read data:", "   NORM =", G12.4,)"
                         R"( ",   BKGND =", G12.4)",
                         s.loaded.norm, s.loaded.bkgnd);
  }

  // 2. Quadrature correction, kept in dat (the last transform's record keeps its points).
  if (s.fftctrl.if_quad && complex_data) {
    keep_own_points(s.xform);
    const Quadrature q = quadrature_correct(dat, err);
    if (!q.possible) {
      output::write_record(kTerminal, R"(" *** No quadrature correction: the Imaginary part, or)"
                                      R"( what of the Real part is not along it, is zero ***")");
    }
  }

  // 3. The time range; its replaced ends stay in the settings.
  s.fftctrl.tmin = w.tmin;
  s.fftctrl.tmax = w.tmax;
  s.fftctrl.tmin_asked = w.tmin_asked;
  s.fftctrl.tmin_rounded = w.tmin;
  s.fftctrl.have_range = true;

  // 4. Frequency bins; a longer range keeps the bins that fit the transform. A rotating-frame
  // spectrum is reported in the lab frame: its frame (as given, with its sign: the builder
  // turned the data by exp(-i 2 pi frrf t)) is added to every frequency.
  const float shift = s.loaded.spectype == spectrum::kRotatingFrame ? s.loaded.frrf : 0.0f;
  const FreqGrid grid = frequency_grid(s.fftctrl.nfbins, dt, shift, complex_data);
  s.fftctrl.nfbins = grid.nfbins;
  s.fftctrl.nbinsfft = grid.nbinsfft;
  const std::int32_t npts_in_range = w.npts;
  cut_to_transform(w, grid.nbinsfft, dt);
  const std::int32_t npts = w.npts;

  // 5. Apodization regions and the window.
  // The window is laid over the data in the range (a range reaching far beyond them would
  // leave them hardly tapered), and says so.
  // A ramp window without regions ramps down over the last quarter of the data: with no ramp
  // it would be no window at all ("Sine over first 0. and last 0. us").
  float tapod1 = s.fftctrl.tapod1, tapod2 = s.fftctrl.tapod2;
  if (is_ramp_window(s.fftctrl.iapod) && tapod1 == 0.0f && tapod2 == 0.0f) {
    tapod2 = kDefaultLateRegion * w.span;
  }
  const ApodRegions regions = apod_regions(tapod1, tapod2, w.span, dt, npts);
  const ApodWindow window = make_window(s.fftctrl.iapod, regions, w.span, dt, npts,
                                        time_constant(s.fftctrl), s.fftctrl.pwr);
  if (w.beyond_data && s.fftctrl.iapod != kApodNone) {
    output::write_record(kTerminal,
                         R"(" The window spans the data,", F9.4, " to", F9.4, " ", A, "s:",)"
                         R"( " the range reaches beyond.")",
                         w.tmin, w.tmin + w.span, micro_text());
  }

  // 6. Window, zero fill, Laplace damping.
  auto tran = std::span(s.fftdata.tran).first(static_cast<std::size_t>(grid.nbinsfft));
  const auto from_i1 = static_cast<std::size_t>(w.i1 - 1);
  // A range that starts after the spectrum's last bin holds none of it, as one that ends before
  // its first: the rounding to bins put its start on the last two, which are not in it.
  const float last_bin = s.loaded.t1 + dt * static_cast<float>(nbins - 1);
  const bool after_data = w.tmin_asked > last_bin + 0.5f * std::fabs(dt);
  const Filled filled =
      fill_window(std::span<const TimeBin>(dat).subspan(from_i1), tran, npts, w.tmin,
                  after_data ? w.tmin - std::fabs(dt) : w.tmax, dt, s.fftctrl.if_lapl,
                  s.fftctrl.alpha);
  if (filled.nkept == 0) {
    output::write_record(kTerminal, R"(" *** No data bin lies inside the time range: the)"
                                    R"( spectrum is all zero ***")");
  }

  // 7. Flattening, over the bins of data.
  if (s.fftctrl.if_flat) flatten(tran.first(static_cast<std::size_t>(filled.nkept)));

  // 8. Apodization.
  apodize(tran.first(static_cast<std::size_t>(npts)), window);
  report_window(window);

  // 9. Mean square amplitude, and the noise power the data's errors lead to.
  const float g = transform_normalisation(grid.nbinsfft, grid.nfbins, npts, complex_data);
  const bool divide_by_wmax = s.fftctrl.if_lapl && filled.wmax > 0.0f;
  double theor = static_cast<double>(g) * g *
                 noise_power(std::span<const TimeBin>(err).subspan(from_i1), filled.nkept, w.tmin,
                             dt, s.fftctrl.if_lapl, s.fftctrl.alpha, window);
  if (divide_by_wmax) theor /= static_cast<double>(filled.wmax) * filled.wmax;

  // The record of this transform, which every report on the new spectrum reads.
  s.xform = transform_record(s, w, grid, shift, filled);
  s.xform.complex_data = complex_data;
  // Over the window's npts bins: the zero fill beyond adds nothing to the sum.
  s.xform.msqamp = mean_square_amplitude(
      tran.first(std::min(tran.size(), static_cast<std::size_t>(npts))), npts,
      window.iapod == kApodSine ? ramp_bins(window) : 0);
  s.xform.theorpow = static_cast<float>(theor);
  s.xform.gnorm = g;
  s.xform.window = window;
  s.xform.tapod1 = tapod1;  // the regions as used
  s.xform.tapod2 = tapod2;
  s.xform.alpha = s.fftctrl.if_lapl ? s.fftctrl.alpha : 0.0f;
  keep_points(s.xform, dat.subspan(from_i1), err.subspan(from_i1), filled.nkept);
  s.maxent = MaxEntRecord{};  // a MaxEnt spectrum of the last transform's data no longer belongs here
  s.best = BestResult{};  // and neither does the last BEST

  // 10. Reports.
  report_transform(s, s.xform, window);
  if (npts_in_range > npts) report_cut(npts, npts_in_range);

  // 11. Title and time plot.
  const Text<100>& title = s.loaded.origin.title;
  plot::titlpl(static_cast<std::int32_t>(title.trimmed_length()), title.view());
  if (dialogue::ask_if(" Plot TIME Spectrum S(t)? ")) {
    if (time_plot(tran, npts, w.tmin, dt, complex_data)) return false;
  }

  // 12. The transform. The kernel's exponent is positive, so a real line cos(wt + phi) and a
  // complex one exp(-i(wt + phi)) (real part from one detector, imaginary part from the one
  // 90 degrees on) show at +w with the phase -phi. The spectrum builder turns a rotating-frame
  // spectrum by exp(-i w_rrf t), which leaves a line above the frame turning the other way,
  // exp(+i((w - w_rrf) t + phi)), and one below it turning as exp(-i ...). Their conjugates
  // show each at w - w_rrf, above or below the frame (w with the frame added back), with the
  // same phase -phi as every other kind of data.
  if (s.loaded.spectype == spectrum::kRotatingFrame) {
    for (cfloat& z : tran) z = std::conj(z);
  }
  fourier_transform(tran, std::span(s.fftdata.datr), std::span(s.fftdata.dati),
                    std::span(s.fftdata.tran));

  // 13, 14. Normalisation, and that of Laplace damping. A complex spectrum keeps both halves
  // of the transform, put into frequency order: its negative frequencies are the lines below
  // the frame (or, without a frame, the other sense of turning).
  const float laplace_wmax = divide_by_wmax ? filled.wmax : 0.0f;
  if (complex_data) {
    frequency_order(tran);
    normalise_complex_spectrum(tran, g, laplace_wmax);
  } else {
    normalise_spectrum(tran.first(static_cast<std::size_t>(grid.nfbins)), g, laplace_wmax);
  }
  if (s.fftctrl.if_lapl) {
    if (divide_by_wmax) {
      const std::string text = R"(" Normalizing Laplace amplitudes...")";
      output::write_record(kTerminal, text);
      output::write_record(prt, text);
    } else {
      const std::string text =
          R"(" *** Laplace amplitudes not normalized: the real data in the time range are all)"
          R"( zero ***")";
      output::write_record(kTerminal, text);
      output::write_record(prt, text);
    }
  }

  // 15. The statistics and the peak lists of the new spectrum.
  s.peaklists.peaks_done = false;
  power_statistics(s);
  statistics_report(s);
  return true;
}

}  // namespace zeltra::driver
