/*
 * Does the arithmetic that takes a time spectrum to a normalised frequency spectrum, working in
 * place on the caller's spans and keeping nothing between calls. The shift between two complex
 * parts feeds their alignment; the time range is cut to the length the frequency grid sets, and
 * the number of bins kept by the window fill then limits the noise and line sums. Those sums must
 * use the same window, damping and bin times as the data, or amplitudes and errors no longer match
 * the spectrum. Scaling and reordering apply to the transform's output, which the kernel leaves
 * unscaled.
 */
#include "driver/transform.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "numeric/cft.h"
#include "numeric/peaks.h"
#include "output/conversions.h"

namespace zeltra::driver {

namespace {

// k must be at least 1: 0 would wrap to a huge unsigned index.
std::size_t index(std::int32_t k) { return static_cast<std::size_t>(k - 1); }

}  // namespace

// ---- Loading ---------------------------------------------------------------------------------

DecayFit fit_decay(std::span<const float> counts, float t1, float dt, float tau) {
  DecayFit fit;
  // The negated comparison also rejects a NaN lifetime. Every early return hands back the default
  // result, with ok false and both values 0, because the fields are filled only after the last
  // pass.
  if (counts.size() < 2 || !(tau > 0.0f) || !std::isfinite(dt) || !std::isfinite(t1)) return fit;
  const double e1 = std::exp(-static_cast<double>(t1) / tau);
  // The decay falls by a constant factor per bin, so one running product replaces an exponential
  // for each bin.
  const double ratio = std::exp(-static_cast<double>(dt) / tau);
  double n0 = 0.0, b = 0.0;
  // An unweighted fit first, then twice with each bin weighted by the variance the previous
  // fit expects there (Poisson counts: the variance is the mean), which keeps the background
  // of the sparse late bins from being swamped by the early ones.
  for (int pass = 0; pass < 3; ++pass) {
    double see = 0.0, se = 0.0, s1 = 0.0, sey = 0.0, sy = 0.0;
    double e = e1;
    for (const float y : counts) {
      // The floor of 1 keeps a tiny or negative expected count from giving a huge or negative
      // weight.
      const double w = pass == 0 ? 1.0 : 1.0 / std::max(n0 * e + b, 1.0);
      see += w * e * e;
      se += w * e;
      s1 += w;
      sey += w * e * y;
      sy += w * y;
      e *= ratio;
    }
    const double det = see * s1 - se * se;
    // det vanishes when the exponential is the same in every bin, since norm and background then
    // cannot be told apart. Comparing it with see * s1 makes the test independent of the scale of
    // the counts and weights.
    if (!(det > 1e-10 * see * s1) || !std::isfinite(det)) return fit;
    n0 = (sey * s1 - se * sy) / det;
    b = (see * sy - se * sey) / det;
  }
  if (!std::isfinite(n0) || !std::isfinite(b)) return fit;
  fit.norm = static_cast<float>(n0);
  fit.bkgnd = static_cast<float>(b);
  // A value finite in double can still overflow to infinity as a float.
  fit.ok = std::isfinite(fit.norm) && std::isfinite(fit.bkgnd);
  return fit;
}

float efficiency_ratio(float sum1, float sum2) {
  if (!(sum1 > 0.0f) || !(sum2 > 0.0f)) return 1.0f;
  const float a = sum1 / sum2;
  // The quotient of two positive floats can overflow to infinity or underflow to 0; both give the
  // neutral ratio 1.
  return std::isfinite(a) && a > 0.0f ? a : 1.0f;
}

std::int32_t complex_shift(float t1_real, float t1_imag, float dt) {
  // Positive when the imaginary part starts later. With dt 0.5, starts of 0 and 1.25 are 2.5 bins
  // apart and give 3; swapped, they give -3. A dt of 0 gives an infinity or NaN, hence a shift of
  // 0.
  const double bins = (static_cast<double>(t1_imag) - t1_real) / dt;
  if (!std::isfinite(bins)) return 0;
  return itrunc(std::round(bins));  // half a bin away from zero
}

std::int32_t align_complex_parts(std::span<TimeBin> dat, std::span<TimeBin> err,
                                 std::int32_t nreal, std::int32_t nimag, std::int32_t s) {
  const auto cap = static_cast<std::int32_t>(std::min(dat.size(), err.size()));
  std::int32_t extent[2] = {std::clamp(nreal, 0, cap), std::clamp(nimag, 0, cap)};
  if (s != 0) {
    // The part that starts later moves up by |s| bins.
    const int col = s < 0 ? 0 : 1;
    // Comparing s with -cap before negating it avoids overflow for the most negative integer, and
    // m never exceeds cap.
    const std::int32_t m = s < 0 ? (s < -cap ? cap : -s) : std::min(s, cap);
    // Runs from the top down because source and target overlap; going up would overwrite bins not
    // yet moved. Bins pushed beyond cap are dropped.
    for (std::int32_t k = extent[col]; k >= 1; --k) {
      const std::int32_t to = k + m;
      if (to > cap) continue;
      dat[index(to)][col] = dat[index(k)][col];
      err[index(to)][col] = err[index(k)][col];
    }
    for (std::int32_t k = 1; k <= m; ++k) {
      dat[index(k)][col] = 0.0f;
      err[index(k)][col] = 0.0f;
    }
    extent[col] = std::min(extent[col] + m, cap);
  }
  // With 100 bins in each part, s = 3 and room for 200, the imaginary part ends at bin 103, so
  // real bins 101 to 103 are cleared below of whatever they held.
  const std::int32_t nbins = std::max(extent[0], extent[1]);
  for (int col = 0; col < 2; ++col) {
    for (std::int32_t k = extent[col] + 1; k <= nbins; ++k) {
      dat[index(k)][col] = 0.0f;
      err[index(k)][col] = 0.0f;
    }
  }
  return nbins;
}

// ---- FFT(GO) ---------------------------------------------------------------------------------

Quadrature quadrature_correct(std::span<TimeBin> dat, std::span<TimeBin> err) {
  Quadrature q;
  double srm = 0.0, smm = 0.0;
  for (const TimeBin& b : dat) {
    srm += static_cast<double>(b[0]) * b[1];
    smm += static_cast<double>(b[1]) * b[1];
  }
  if (!(smm > 0.0)) return q;
  // c is the least-squares multiple of the imaginary part contained in the real one. For srm = 5,
  // smm = 10 and a remaining power of 2.5, c is 0.5 and g is 2, which brings that power back to
  // 10.
  q.c = srm / smm;
  double srest = 0.0;
  for (const TimeBin& b : dat) {
    const double r = b[0] - q.c * b[1];
    srest += r * r;
  }
  // When the real part is just a multiple of the imaginary one, nothing is left to scale up, so
  // the data stay as they are although q.c is already set.
  if (!(srest > 0.0) || !std::isfinite(srest)) return q;
  q.g = std::sqrt(smm / srest);
  q.possible = true;
  // Orthogonal with equal power already (to rounding): a second correction changes nothing.
  if (std::fabs(q.c) < 1e-6 && std::fabs(q.g - 1.0) < 1e-6) return q;
  const std::size_t n = std::min(dat.size(), err.size());
  for (std::size_t i = 0; i < dat.size(); ++i) {
    const double r = dat[i][0], m = dat[i][1];
    dat[i][0] = static_cast<float>(q.g * (r - q.c * m));
    if (i < n) {
      const double er = err[i][0], em = err[i][1];
      // Reads the old real error before replacing it, and adds the two contributions as
      // independent errors.
      err[i][0] = static_cast<float>(q.g * std::sqrt(er * er + q.c * q.c * em * em));
    }
  }
  q.applied = true;
  return q;
}

TimeWindow time_window(float tmin, float tmax, float t1, float dt, float tend,
                       std::int32_t nbins) {
  TimeWindow w;
  w.tmin_asked = tmin == 0.0f ? t1 : tmin;
  w.tmax = tmax == 0.0f ? tend : tmax;
  w.tspan = w.tmax - w.tmin_asked;
  // The nearest bins (single precision, truncation, as the grid is counted).
  std::int32_t i1 = itrunc((w.tmin_asked - t1) / dt + 1.5f);
  std::int32_t i2 = itrunc((w.tmax - t1) / dt + 1.5f);
  // The order of the limits matters: i2 is at least 2 before i1 is held below it, so the final
  // floor of 1 on i1 cannot undo i1 < i2.
  i2 = std::min(i2, nbins);
  i2 = std::max(i2, 2);
  i1 = std::min(i1, i2 - 1);
  i1 = std::max(i1, 1);
  w.i1 = i1;
  w.i2 = i2;
  w.npts = i2 - i1 + 1;
  w.tmin = t1 + dt * static_cast<float>(i1 - 1);
  // The overlap of the asked range with the data. Asking for 0 to 100 on data from 0 to 6 sets
  // span to 6 while tspan stays 100; a shortfall of up to one bin is ignored.
  const float covered = std::min(w.tmax, tend) - std::max(w.tmin_asked, t1);
  w.span = w.tspan;
  if (covered > 0.0f && covered < w.tspan - std::fabs(dt)) {
    w.span = covered;
    w.beyond_data = true;
  }
  return w;
}

void cut_to_transform(TimeWindow& w, std::int32_t nbinsfft, float dt) {
  if (w.npts <= nbinsfft) return;
  // For i1 = 11, 1000 points and a transform of 512, 488 bins are left out and i2 becomes 522.
  // tmax keeps its value, so npts is what limits the later fill.
  const std::int32_t left_out = w.npts - nbinsfft;
  w.npts = nbinsfft;
  w.i2 = w.i1 + nbinsfft - 1;
  w.tspan -= dt * static_cast<float>(left_out);
  w.span = std::min(w.span, w.tspan);
}

std::int32_t power_of_two_below(std::int32_t n) {
  if (n < 1) return 1;
  // The small addition keeps an exact power from dropping to the exponent below when the float
  // quotient lands just short of an integer. A request of 1000 gives 9.97, hence 512.
  const auto k = static_cast<int>(std::log(static_cast<float>(n)) / std::log(2.0f) + 0.0001f);
  // Limiting the exponent to 30 keeps the shifted value a positive 32-bit integer.
  return std::int32_t{1} << std::clamp(k, 0, 30);
}

FreqGrid frequency_grid(std::int32_t nfbins_request, float dt, float shift, bool complex_data) {
  FreqGrid g;
  g.nfbins = power_of_two_below(nfbins_request);
  g.nbinsfft = 2 * g.nfbins;
  g.dfreq = 1.0f / (dt * static_cast<float>(g.nbinsfft));
  g.nspec = complex_data ? g.nbinsfft : g.nfbins;
  g.fbase = complex_data ? -g.dfreq * static_cast<float>(g.nfbins) : 0.0f;
  g.fmin = (g.fbase + g.dfreq) + shift;
  g.fmax = (g.fbase + g.dfreq * static_cast<float>(g.nspec - 1)) + shift;
  return g;
}

void frequency_order(std::span<cfloat> tran) {
  const std::size_t half = tran.size() / 2;
  // For eight bins the order 0 1 2 3 -4 -3 -2 -1 becomes -4 ... 3. This relies on an even length,
  // as the grid's nbinsfft is.
  std::rotate(tran.begin(), tran.begin() + static_cast<std::ptrdiff_t>(half), tran.end());
}

Filled fill_window(std::span<const TimeBin> dat, std::span<cfloat> tran, std::int32_t npts,
                   float tmin, float tmax, float dt, bool damp, float alpha) {
  Filled f;
  const auto size = static_cast<std::int32_t>(tran.size());
  const std::int32_t kmax =
      std::min({npts, size, static_cast<std::int32_t>(dat.size())});
  // A bin whose centre is tmax up to rounding belongs to the range.
  const float last = tmax + 1e-4f * std::fabs(dt);
  std::int32_t k = 1;
  for (; k <= kmax; ++k) {
    const float t = tmin + static_cast<float>(k - 1) * dt;
    // Times rise with k for a positive dt, so the first bin beyond the end finishes the fill. k is
    // then one past the last bin kept, as it also is when the loop runs out.
    if (t > last) break;
    const TimeBin& b = dat[index(k)];
    f.wmax = std::max(f.wmax, std::fabs(b[0]));
    cfloat v(b[0], b[1]);
    if (damp) v *= std::exp(alpha * t);
    tran[index(k)] = v;
  }
  f.nkept = k - 1;
  std::fill(tran.begin() + f.nkept, tran.end(), cfloat(0.0f, 0.0f));
  return f;
}

void flatten(std::span<cfloat> tran) {
  const auto n = static_cast<double>(tran.size());
  // One point does not determine a line: den would be 0.
  if (tran.size() < 2) return;
  double sx = 0.0, sxx = 0.0;
  std::complex<double> sy = 0.0, sxy = 0.0;
  for (std::size_t i = 0; i < tran.size(); ++i) {
    const double x = static_cast<double>(i + 1);
    const std::complex<double> y(tran[i].real(), tran[i].imag());
    sx += x;
    sxx += x * x;
    sy += y;
    sxy += x * y;
  }
  // Real and imaginary parts are fitted separately: the same normal equations for each.
  const double den = n * sxx - sx * sx;
  // For the values 1, 3, 5, 7 the sums are sx = 10, sxx = 30, sy = 16 and sxy = 50, so den = 20, m
  // = 2 and c = -1, and the line removes them entirely.
  const std::complex<double> m = (n * sxy - sx * sy) / den;
  const std::complex<double> c = (sy - m * sx) / n;
  for (std::size_t i = 0; i < tran.size(); ++i) {
    const std::complex<double> line = c + m * static_cast<double>(i + 1);
    tran[i] -= cfloat(static_cast<float>(line.real()), static_cast<float>(line.imag()));
  }
}

float mean_square_amplitude(std::span<const cfloat> tran, std::int32_t npts, std::int32_t ramp) {
  const std::int32_t f = npts - ramp;
  // With npts = 1000 and ramp = 200, f is 800 and the divisor 900.
  const std::int32_t count = itrunc(0.5f * static_cast<float>(npts - f) + static_cast<float>(f));
  if (count <= 0) return 0.0f;
  double sum = 0.0;
  for (const cfloat& v : tran) sum += static_cast<double>(std::norm(v));
  return static_cast<float>(sum / count);
}

double noise_power(std::span<const TimeBin> err, std::int32_t nkept, float tmin, float dt,
                   bool damp, float alpha, const ApodWindow& window) {
  const std::int32_t n = std::min(nkept, static_cast<std::int32_t>(err.size()));
  double sum = 0.0;
  const bool flat = window.iapod == kApodNone;  // every factor 1, as apodize leaves the data
  for (std::int32_t k = 1; k <= n; ++k) {
    const TimeBin& e = err[index(k)];
    double f = flat ? 1.0 : apod_factor(window, k);
    // Uses the bin times of fill_window, so the errors are weighted as the data were; the factor
    // is squared below because variances are summed.
    if (damp) f *= std::exp(static_cast<double>(alpha) * (tmin + static_cast<float>(k - 1) * dt));
    const double var = static_cast<double>(e[0]) * e[0] + static_cast<double>(e[1]) * e[1];
    sum += f * f * var;
  }
  return sum;
}

float transform_normalisation(std::int32_t nbinsfft, std::int32_t nfbins, std::int32_t npts,
                              bool complex_data) {
  // Both factors become floats before multiplying, as their integer product could overflow. With
  // nbinsfft = 2 nfbins this is 4 / npts, so 1000 points give 0.004, or 0.002 for complex data.
  const float g = 2.0f * static_cast<float>(nbinsfft) /
                  (static_cast<float>(nfbins) * static_cast<float>(npts));
  return complex_data ? 0.5f * g : g;
}

void normalise_spectrum(std::span<cfloat> tran, float g, float laplace_wmax) {
  const std::size_t n = tran.size();
  if (n == 0) return;
  tran[0] *= g;
  tran[n - 1] *= 0.5f * g;
  if (laplace_wmax > 0.0f) {
    for (cfloat& z : tran) z /= laplace_wmax;
  }
  for (std::size_t k = 1; k + 1 < n; ++k) tran[k] *= g;
}

void normalise_complex_spectrum(std::span<cfloat> tran, float g, float laplace_wmax) {
  for (cfloat& z : tran) {
    z *= g;
    if (laplace_wmax > 0.0f) z /= laplace_wmax;
  }
}

double line_amplitude(const ApodWindow& window, std::int32_t nkept, std::int32_t npts, float tmin,
                      float dt, double rate, double offset, float alpha, float wmax) {
  return std::abs(line_response(window, nkept, npts, tmin, dt, rate, offset, alpha, wmax));
}

std::complex<double> line_response(const ApodWindow& window, std::int32_t nkept,
                                   std::int32_t npts, float tmin, float dt, double rate,
                                   double offset, float alpha, float wmax) {
  if (npts <= 0 || nkept <= 0) return 0.0;
  const bool damped = alpha != 0.0f && wmax > 0.0f;
  constexpr double kTwoPi = 6.283185307179586;
  std::complex<double> sum = 0.0;
  for (std::int32_t k = 1; k <= nkept; ++k) {
    const double t = static_cast<double>(tmin) + static_cast<double>(k - 1) * dt;
    // Relaxation counts from t = 0, not from the first bin, so a later start lowers the amplitude:
    // at rate 1 and tmin 1 the first term is already down to 0.37.
    double term = apod_factor(window, k) * std::exp(-rate * t);
    if (damped) term *= std::exp(static_cast<double>(alpha) * t);
    // At zero offset the phase factor is 1, which spares a sine and cosine per bin.
    sum += offset == 0.0 ? std::complex<double>(term) : std::polar(term, kTwoPi * offset * t);
  }
  if (damped) sum /= static_cast<double>(wmax);
  // Divides by npts rather than nkept because the spectrum's own normalisation does.
  return 2.0 * sum / static_cast<double>(npts);
}

float undamped_line_width(const ApodWindow& window, std::int32_t nkept, float dt, float dfreq,
                          double offset) {
  if (nkept < 2 || !(dt > 0.0f) || !(dfreq > 0.0f)) return 0.0f;
  // The line's amplitude over bins around it: an undamped line is about 1.2 / T wide (T the
  // time range), wider with a window; the offsets reach well beyond its half height.
  const double span = static_cast<double>(nkept) * dt;
  // A span of 8 with dfreq 0.125 gives 6 + 4 = 10 bins on each side, 21 in all. The upper limit
  // bounds the work, since each point sums over all the kept bins.
  const int reach = std::clamp(static_cast<int>(std::ceil(6.0 / (span * dfreq))) + 4, 4, 400);
  std::vector<cfloat> shape(static_cast<std::size_t>(2 * reach + 1));
  std::vector<double> w(static_cast<std::size_t>(nkept));
  for (std::int32_t k = 1; k <= nkept; ++k) w[static_cast<std::size_t>(k - 1)] = apod_factor(window, k);
  constexpr double kTwoPi = 6.283185307179586;
  for (int j = -reach; j <= reach; ++j) {
    std::complex<double> sum = 0.0;
    // The phase advance per time bin at j - offset frequency bins from the line. Time can start at
    // 0 here because only the modulus of the sum is used.
    const double step = kTwoPi * (j - offset) * static_cast<double>(dfreq) * dt;
    for (std::int32_t k = 0; k < nkept; ++k) sum += w[static_cast<std::size_t>(k)] * std::polar(1.0, step * k);
    shape[static_cast<std::size_t>(j + reach)] = cfloat(static_cast<float>(std::abs(sum)), 0.0f);
  }
  float width = 0.0f, right = 0.0f, left = 0.0f;
  // The peak is passed as position reach + 1, the element for j = 0. The width comes back in bins,
  // hence the factor dfreq below.
  if (numeric::cfwhm(reach + 1, 2 * reach + 1, shape.data(), width, right, left) != 0) return 0.0f;
  return width * dfreq;
}

float rate_from_width(float width, float undamped) {
  // Widths of 0.5 and 0.3 leave 0.16, whose root 0.4 gives a rate of about 0.73.
  const double extra = static_cast<double>(width) * width - static_cast<double>(undamped) * undamped;
  if (!(extra > 0.0)) return 0.0f;
  return static_cast<float>(kRateFromWidth * std::sqrt(extra));
}

void fourier_transform(std::span<cfloat> tran, std::span<float> datr, std::span<float> dati,
                       std::span<cfloat> room) {
  // Room is accepted only if it begins at tran and covers it; otherwise tran alone serves. The
  // kernel may overwrite all of room, including what lies beyond tran.
  if (room.data() != tran.data() || room.size() < tran.size()) room = tran;
  const auto n = static_cast<int>(tran.size());
  // This copy must be complete before the kernel runs, since tran's contents are lost as working
  // memory; the result is then read back from datr and dati.
  for (std::size_t i = 0; i < tran.size(); ++i) {
    datr[i] = tran[i].real();
    dati[i] = tran[i].imag();
  }
  // Until the result comes back, tran's 2n floats are the kernel's working memory: a long
  // transform then touches no 4 MiB of its own.
  int isn = 1;
  numeric::cft_using(datr.data(), dati.data(), n, isn,
                     std::span<float>(reinterpret_cast<float*>(room.data()), 2 * room.size()));
  for (std::size_t i = 0; i < tran.size(); ++i) tran[i] = cfloat(datr[i], dati[i]);
}

}  // namespace zeltra::driver
