// The preparation steps of the transform as functions over spans: type conversions of a built
// spectrum, the fit of a raw decay, the alignment of complex parts, the quadrature correction,
// the time range, the frequency grid, the window with zero filling and Laplace damping,
// flattening, the mean square amplitude, the noise power the data's errors lead to, and the
// normalisation. They touch no session state, so each is tested against straightforward
// formulas; load_data.cpp and fft_go.cpp apply them to the session's arrays.
//
// Time bins are (real, imaginary) pairs; times in µs, frequencies in MHz. Bin numbers are
// 1-based as in the reports (bin k is element k - 1 of a span).
#pragma once

#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <span>

#include "driver/apodize.h"

namespace zeltra::driver {

using TimeBin = std::array<float, 2>;  // real, imaginary
using cfloat = std::complex<float>;

// ---- Loading: a built spectrum into the time spectrum ----------------------------------------

// N(t) = N0 exp(-t/tau) + B fitted to raw counts by least squares (weighted by the expected
// variance N0 exp(-t/tau) + B of each bin, refined twice from an unweighted start). Bin i
// (1-based) is at t1 + (i - 1) dt. ok is false when the counts do not fix both (fewer than
// two bins, a lifetime that is not positive, a decay that is flat over the range).
struct DecayFit {
  float norm = 0.0f;   // N0: counts per bin at t = 0
  float bkgnd = 0.0f;  // B: background counts per bin
  bool ok = false;
};
DecayFit fit_decay(std::span<const float> counts, float t1, float dt, float tau);

// How the values of one spectrum type become the time spectrum.
struct Conversion {
  std::int32_t spectype = 1;
  float tau = 0.0f;    // type 0: muon lifetime
  float norm = 0.0f;   // type 0: N0 per bin
  float bkgnd = 0.0f;  // type 0: background per bin
  float a = 1.0f;      // type 2: efficiency ratio sum(1) / sum(2) of the two histograms
                       // (positive)
};
struct ValueError {
  float value = 0.0f;
  float error = 0.0f;
};
// The value of one bin at time t and its error, carried through the conversion to first order:
//   type 0:  (y - B) / (N0 exp(-t/tau)) - 1 (the raw counts unchanged when N0 is 0)
//   type 2:  ((a - 1) - (a + 1) y) / ((a - 1) y - (a + 1)): the asymmetry (F - a B) / (F + a B)
//            with the second histogram scaled to the first one's counts
//   others:  y (type 3 comes from the builder as F / (a B) - 1, already scaled)
// Inline, so that the loop converting a whole spectrum (with the type fixed) is vectorised.
inline ValueError convert_bin(const Conversion& c, float y, float err, float t) {
  switch (c.spectype) {
    case 0: {
      const double n = static_cast<double>(c.norm) * std::exp(-static_cast<double>(t) / c.tau);
      if (!(n > 0.0) || !std::isfinite(n) || !(c.tau > 0.0f)) return {y, err};
      return {static_cast<float>((y - c.bkgnd) / n - 1.0), static_cast<float>(err / n)};
    }
    case 2: {
      const double a = c.a;
      const double den = (a - 1.0) * y - (a + 1.0);
      if (den == 0.0) return {0.0f, 0.0f};
      return {static_cast<float>(((a - 1.0) - (a + 1.0) * y) / den),
              static_cast<float>(err * std::fabs(4.0 * a / (den * den)))};
    }
    default:
      return {y, err};
  }
}

// The efficiency ratio a of two histograms from their background-subtracted counts (1 when
// either is not positive).
float efficiency_ratio(float sum1, float sum2);

// The shift in bins of the imaginary part against the real part: their first times t1 apart,
// rounded to the nearest bin.
std::int32_t complex_shift(float t1_real, float t1_imag, float dt);

// Puts the two parts of a complex spectrum on one time axis. On entry column 1 of dat holds the
// real part in bins 1 ... nreal, column 2 the imaginary part in bins 1 ... nimag (err likewise);
// s is complex_shift. The part that starts later is moved s bins toward higher indices and its
// first |s| bins become 0, so the time axis is that of the part that starts first. Bins beyond
// a part's end are 0 in its column. Returns the bins of the combined spectrum (at most
// dat.size()).
std::int32_t align_complex_parts(std::span<TimeBin> dat, std::span<TimeBin> err,
                                 std::int32_t nreal, std::int32_t nimag, std::int32_t s);

// ---- FFT(GO) ---------------------------------------------------------------------------------

// The quadrature correction of a complex spectrum: the real part r is made orthogonal to the
// imaginary part m and given its total power, r <- g (r - c m) with c = sum r m / sum m^2 and
// g = sqrt(sum m^2 / sum (r - c m)^2); the errors of r follow, sigma_r^2 <- g^2 (sigma_r^2 +
// c^2 sigma_m^2). Nothing changes when there is no imaginary power or nothing of r is left, or
// when the parts are orthogonal with equal power already (so applying it twice changes nothing
// more). applied tells whether dat changed.
struct Quadrature {
  double c = 0.0;
  double g = 1.0;
  bool applied = false;
  bool possible = false;  // the imaginary part and the orthogonal rest of r are not zero
};
Quadrature quadrature_correct(std::span<TimeBin> dat, std::span<TimeBin> err);

// The time range of a spectrum of nbins bins starting at t1, dt apart, ending at tend:
// tmin = 0 stands for t1 and tmax = 0 for tend; bins i1 and i2 nearest to them, held to
// 1 <= i1 < i2 <= nbins (i2 at least 2).
struct TimeWindow {
  float tmin_asked = 0.0f;  // the start asked (t1 for 0)
  float tmax = 0.0f;        // the end asked (tend for 0)
  float tspan = 0.0f;       // tmax - tmin_asked
  // The span the window is laid over: tspan, or, when the range reaches beyond the data (t1 to
  // tend) by more than a bin, the span of the data in it (a window over a range of 100 us on
  // 6 us of data would hardly taper them).
  float span = 0.0f;
  bool beyond_data = false;
  float tmin = 0.0f;        // the start rounded to bin i1: t1 + dt (i1 - 1)
  std::int32_t i1 = 1;
  std::int32_t i2 = 2;
  std::int32_t npts = 2;  // i2 - i1 + 1
};
TimeWindow time_window(float tmin, float tmax, float t1, float dt, float tend, std::int32_t nbins);

// A range longer than the transform keeps its first nbinsfft bins: npts and i2 are cut and
// tspan shortened by the bins left out (span no longer than tspan then).
void cut_to_transform(TimeWindow& w, std::int32_t nbinsfft, float dt);

// The frequency grid: nfbins the largest power of two not above the request
// (k = INT(ln n / ln 2 + 0.0001) in single precision), nbinsfft = 2 nfbins,
// dfreq = 1 / (dt nbinsfft). A real spectrum keeps the nspec = nfbins bins of the positive
// frequencies, bin k at (k - 1) dfreq. A complex spectrum (complex data, a rotating frame)
// has no mirror half: it keeps all nspec = nbinsfft bins, in frequency order from the
// negative Nyquist frequency, bin k at fbase + (k - 1) dfreq with fbase = -nfbins dfreq, so it
// runs from -1/(2 dt) to 1/(2 dt) - dfreq about its frame. fmin and fmax are the frequencies
// of bins 2 and nspec, both plus shift (the RRF frequency of a rotating-frame spectrum).
struct FreqGrid {
  std::int32_t nfbins = 0;
  std::int32_t nbinsfft = 0;
  std::int32_t nspec = 0;
  float dfreq = 0.0f;
  float fbase = 0.0f;
  float fmin = 0.0f;
  float fmax = 0.0f;
};
std::int32_t power_of_two_below(std::int32_t n);
FreqGrid frequency_grid(std::int32_t nfbins_request, float dt, float shift,
                        bool complex_data = false);

// A complex transform in the kernel's order (bins 1 ... nfbins at the frequencies 0 ...
// (nfbins - 1) dfreq, the others at the negative ones) put into frequency order, from
// -nfbins dfreq up: the two halves change places.
void frequency_order(std::span<cfloat> tran);

// The window of the transform: tran(k) = dat(k) for the bins k = 1 ... npts whose time
// tmin + (k - 1) dt is not beyond tmax, multiplied by exp(alpha t) with damping; every other
// entry of tran up to its size is 0 (zero filling, whatever earlier transforms left there).
// dat starts at bin i1 of the spectrum. wmax is the largest |real part| kept, before damping.
struct Filled {
  float wmax = 0.0f;
  std::int32_t nkept = 0;  // bins of data kept: tran(1 ... nkept)
};
Filled fill_window(std::span<const TimeBin> dat, std::span<cfloat> tran, std::int32_t npts,
                   float tmin, float tmax, float dt, bool damp, float alpha);

// Removes the straight line c + m k fitted by least squares (x = k = 1 ... n) from the real and
// from the imaginary parts of tran(1 ... n) separately.
void flatten(std::span<cfloat> tran);

// sum |tran(k)|^2 over tran divided by INT(0.5 (npts - F) + F), F = npts - ramp: a bin inside a
// sine ramp counts one half (ramp = 0 for every other window).
float mean_square_amplitude(std::span<const cfloat> tran, std::int32_t npts, std::int32_t ramp);

// The average power of a transformed bin that the data's errors alone produce, before the
// normalisation: sum over the kept bins k of (window(k) damping(k))^2 (sigma_re^2 +
// sigma_im^2). err starts at bin i1 of the spectrum.
double noise_power(std::span<const TimeBin> err, std::int32_t nkept, float tmin, float dt,
                   bool damp, float alpha, const ApodWindow& window);

// The normalisation g = 2 nbinsfft / (nfbins npts), halved for complex data.
float transform_normalisation(std::int32_t nbinsfft, std::int32_t nfbins, std::int32_t npts,
                              bool complex_data);

// The normalisation of a transformed spectrum, tran(1 ... nfbins) (the half of the transform
// that is kept): every bin times g, the last one times g/2; with laplace_wmax > 0 (Laplace
// damping) every bin also divided by the largest |real part| of the window. The steps are
// made in the order the program has always made them (bins 1 and nfbins scaled before the
// division, the others after it), so every stored result keeps its last digit.
void normalise_spectrum(std::span<cfloat> tran, float g, float laplace_wmax);
// The same for a complex spectrum, which has no mirror half: every bin times g (and divided by
// laplace_wmax when it is > 0).
void normalise_complex_spectrum(std::span<cfloat> tran, float g, float laplace_wmax);

// ---- Lines in the spectrum --------------------------------------------------------------------

// The amplitude a line of asymmetry 1 relaxing at `rate` (per µs, from t = 0) has `offset`
// MHz from its frequency in a spectrum made with `window` over the nkept bins of data from
// tmin, dt apart: |(2 / npts) sum_k w(k) exp(-rate t_k) exp(i 2 pi offset t_k)| (times
// exp(alpha t_k) / wmax with Laplace damping, alpha and wmax > 0). At the line it is 2 for an
// undamped line over a range without a window, as the normalisation makes it; the asymmetry
// of a line is the amplitude of a bin divided by this at the bin's distance from the line.
double line_amplitude(const ApodWindow& window, std::int32_t nkept, std::int32_t npts, float tmin,
                      float dt, double rate, double offset = 0.0, float alpha = 0.0f,
                      float wmax = 0.0f);
// The same sum with its phase: a line cos(2 pi f t + phi) shows in the bin `offset` MHz above
// f (the bin's phase referred to t = 0) with the phase -phi + arg(line_response(...)).
std::complex<double> line_response(const ApodWindow& window, std::int32_t nkept,
                                   std::int32_t npts, float tmin, float dt, double rate,
                                   double offset = 0.0, float alpha = 0.0f, float wmax = 0.0f);

// The apparent width (MHz, as the peak table measures it) of an undamped line `offset` bins
// from the strongest bin (|offset| <= 1/2) in a spectrum with step dfreq made with `window`
// over nkept bins dt apart: what the time range and the window alone give every line. 0 when
// it cannot be measured.
float undamped_line_width(const ApodWindow& window, std::int32_t nkept, float dt, float dfreq,
                          double offset = 0.0);

// The relaxation rate (per µs) of an exponentially relaxing line whose apparent width is
// `width` where an undamped one has `undamped` (MHz): the amplitude of such a line is a
// Lorentzian root, whose full width at half height is sqrt(3) rate / pi, so the rate is
// pi / sqrt(3) = 1.81 times the width the relaxation adds (taken as adding in quadrature to
// the undamped width). 0 for a line no wider than an undamped one.
constexpr double kRateFromWidth = 1.8137993642342178;  // pi / sqrt(3)
float rate_from_width(float width, float undamped);

// The transform of tran(1 ... n) through the FFT kernel (datr, dati as its input and output,
// at least n each; `room`, the storage tran begins, or else tran, best on a cache line, as its
// working memory meanwhile: with numeric::kWorkApart / 2 values more than n the kernel starts
// its two halves apart), with the positive exponent and no scaling. (The kernel's split arrays
// run faster than its interleaved form, which would spare the copies.)
void fourier_transform(std::span<cfloat> tran, std::span<float> datr, std::span<float> dati,
                       std::span<cfloat> room = {});

}  // namespace zeltra::driver
