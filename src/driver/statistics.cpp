#include "driver/statistics.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <vector>

namespace zeltra::driver {

float confidence_level(float power, float avgpow, std::int32_t nfbins) {
  if (nfbins == 0) return 1.0f;
  if (avgpow == 0.0f) return power > 0.0f ? 1.0f : 0.0f;
  const double below = 1.0 - std::exp(-static_cast<double>(power) / avgpow);
  return static_cast<float>(std::pow(below, nfbins));
}

float significance_threshold(float avgpow, std::int32_t nfbins) {
  if (nfbins <= 0) return 0.0f;
  // 1 - 0.3^(1/nfbins) is about 1.2/nfbins: expm1 keeps its digits for the largest spectra.
  const double tail = -std::expm1(std::log(static_cast<double>(kSignificantLevel)) / nfbins);
  return static_cast<float>(std::sqrt(-static_cast<double>(avgpow) * std::log(tail)));
}

namespace {

// Mean power of the bins whose power is at most `limit` (every bin for an infinite limit).
double mean_power_up_to(std::span<const std::complex<float>> bins, double limit) {
  double sum = 0.0;
  std::int64_t count = 0;
  for (const std::complex<float>& z : bins) {
    const double p = std::norm(z);
    if (p <= limit) {
      sum += p;
      ++count;
    }
  }
  return count > 0 ? sum / static_cast<double>(count) : 0.0;
}

}  // namespace

NoiseAverages noise_averages(std::span<const std::complex<float>> bins) {
  NoiseAverages out;
  // The largest power and the mean of every bin in one pass (the sum in the same order as
  // mean_power_up_to's; a power that is not a number counts in neither).
  double sum = 0.0;
  std::int64_t count = 0;
  for (std::size_t i = 0; i < bins.size(); ++i) {
    const float p = std::norm(bins[i]);
    if (p > out.maxpow) {  // strictly larger: the first of equal maxima stays
      out.maxpow = p;
      out.imax = static_cast<std::int32_t>(i);
    }
    if (static_cast<double>(p) <= HUGE_VAL) {
      sum += p;
      ++count;
    }
  }
  const double raw = count > 0 ? sum / static_cast<double>(count) : 0.0;
  const double a2 = mean_power_up_to(bins, kExclusionFactor * raw);
  const double avg = mean_power_up_to(bins, kExclusionFactor * a2);
  out.avgraw = static_cast<float>(raw);
  out.a2 = static_cast<float>(a2);
  out.avgpow = static_cast<float>(avg);
  return out;
}

BinRange bins_of_range(float lower, float upper, float dfreq, float shift, std::int32_t nfbins) {
  if (std::isnan(lower) || std::isnan(upper) || lower > upper || !(dfreq > 0.0f) ||
      nfbins < 1) {
    return {};
  }
  // Bin k is at shift + (k - 1) dfreq; the tolerance absorbs the rounding of range ends that
  // were computed from bin frequencies in single precision.
  constexpr double kTolerance = 1e-3;
  const double lo = (static_cast<double>(lower) - shift) / dfreq;
  const double hi = (static_cast<double>(upper) - shift) / dfreq;
  const double first = std::clamp(std::ceil(lo - kTolerance) + 1.0, 1.0, nfbins + 1.0);
  const double last = std::clamp(std::floor(hi + kTolerance) + 1.0, 0.0, static_cast<double>(nfbins));
  return {static_cast<std::int32_t>(first), static_cast<std::int32_t>(last)};
}

float peak_phase(std::complex<float> z, float f, float tmin) {
  constexpr double kTwoPi = 2.0 * std::numbers::pi;
  double phase = z == std::complex<float>(0.0f, 0.0f) ? 0.0 : std::atan2(z.imag(), z.real());
  // A peak's phase at the first transformed bin, moved back to time 0 of the data.
  phase += kTwoPi * static_cast<double>(f) * static_cast<double>(tmin);
  return static_cast<float>(std::fmod(phase, kTwoPi));
}

BestScan best_scan(std::span<const std::complex<float>> bins, std::int32_t first_bin,
                   float dfreq, float shift, float amin) {
  BestScan s;
  s.bins = static_cast<std::int32_t>(bins.size());
  for (std::size_t i = 0; i < bins.size(); ++i) {
    const std::int32_t k = first_bin + static_cast<std::int32_t>(i);
    const float f = dfreq * static_cast<float>(k - 1) + shift;
    const float r = bins[i].real();
    const float a = std::abs(bins[i]);
    const float p = a * a;
    if (r > amin) {
      const double fd = f;
      s.weight += r;
      s.fmom[0] += r * fd;
      s.fmom[1] += r * fd * fd;
      s.fmom[2] += r * fd * fd * fd;
      ++s.weighted;
    }
    s.power_sum += p;
    if (p >= s.best_power) {  // later bins win ties
      s.best_bin = k;
      s.best_power = p;
      s.best_freq = f;
      s.best_ampl = a;
      s.best_real = r;
      s.best_bin = k;
    }
  }
  return s;
}

PeakOffset interpolate_peak(float a_minus, float a0, float a_plus, float noise) {
  PeakOffset out;
  const double am = a_minus, a = a0, ap = a_plus;
  const double d = am - 2.0 * a + ap;
  const double n = am - ap;
  if (!(a >= am && a >= ap) || !(d < 0.0) || !std::isfinite(d)) return out;
  out.ok = true;
  out.delta = std::clamp(n / (2.0 * d), -0.5, 0.5);
  out.error = static_cast<double>(noise) * std::sqrt(2.0 * d * d + 6.0 * n * n) / (2.0 * d * d);
  return out;
}

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
// The turning exp(i 2 pi f t) goes from point to point by one multiplication; it is set afresh
// every this many points, so that the rounding of 2^18 steps never piles up.
constexpr std::size_t kFreshTurn = 1024;
// The search for a line's top samples |F| this many times over the width of a line (1 / T),
// at most this many times between the strongest bin and a neighbour.
constexpr double kSamplesPerWidth = 8.0;
constexpr int kMaxSamplesPerSide = 16;
// The fit of a relaxing line to real points, in units of an undamped line's width 1 / T: its
// frequency within this reach of the top of |F|, its rate from -kRateBelow to kRateAbove
// (a line 16 bins wide at most), each to its tolerance, one after the other until a round
// moves the frequency by less than kSettled (the two hardly depend on each other at a
// symmetric line's top: two rounds, more for a broad line near zero frequency, whose image
// and offset lean on it); a frequency within kEdge of its reach's end is no top.
constexpr double kImageReach = 0.5;
constexpr double kRateBelow = 4.0;
constexpr double kRateAbove = 30.0;
constexpr double kRateTolerance = 1e-3;
constexpr double kFreqTolerance = 1e-7;
constexpr int kMaxFitRounds = 8;
constexpr double kSettled = 1e-5;
constexpr double kEdge = 1e-3;
// A pivot of the normal equations below this fraction of their scale: parts that cannot be
// told apart.
constexpr double kCollinear = 1e-12;
// Laplace damping that grows the points by less than this over their span (alpha T).
constexpr double kWeakDamping = 1e-3;

// Calls visit(k, t, c, s) for every point k = 0 ... n-1 at t = k dt with exp(i 2 pi f t) =
// c + i s. (The real arithmetic spares std::complex's checks for infinities on each step.)
template <class Visit>
void for_each_turn(std::size_t n, double dt, double f, Visit&& visit) {
  const double w = kTwoPi * f * dt;
  const double step_c = std::cos(w), step_s = std::sin(w);
  double c = 1.0, s = 0.0;
  for (std::size_t k = 0; k < n; ++k) {
    if (k % kFreshTurn == 0) {
      c = std::cos(w * static_cast<double>(k));
      s = std::sin(w * static_cast<double>(k));
    }
    visit(k, dt * static_cast<double>(k), c, s);
    const double next_c = c * step_c - s * step_s;
    s = c * step_s + s * step_c;
    c = next_c;
  }
}

// Half of d|F|^2/df and of d^2|F|^2/df^2.
double half_slope(const LocalTransform& t) { return std::real(std::conj(t.value) * t.slope); }
double half_bend(const LocalTransform& t) {
  return std::norm(t.slope) + std::real(std::conj(t.value) * t.curvature);
}

}  // namespace

LocalTransform local_transform(std::span<const std::complex<float>> points, double dt, double f) {
  double s0r = 0.0, s0i = 0.0, s1r = 0.0, s1i = 0.0, s2r = 0.0, s2i = 0.0;
  for_each_turn(points.size(), dt, f, [&](std::size_t k, double t, double c, double s) {
    const double xr = points[k].real(), xi = points[k].imag();
    const double zr = xr * c - xi * s, zi = xr * s + xi * c;
    s0r += zr;
    s0i += zi;
    s1r += t * zr;
    s1i += t * zi;
    s2r += t * t * zr;
    s2i += t * t * zi;
  });
  // d/df exp(i 2 pi f t) = i 2 pi t exp(i 2 pi f t).
  const std::complex<double> i2pi(0.0, kTwoPi);
  return {{s0r, s0i}, i2pi * std::complex<double>(s1r, s1i),
          i2pi * i2pi * std::complex<double>(s2r, s2i)};
}

namespace {

// Brent's search for the largest value of fn on [a, b] (golden sections, parabolas through
// the last three points where they behave), to within tol of its place.
template <class Fn>
double maximise(Fn&& fn, double a, double b, double tol) {
  constexpr double kGolden = 0.3819660112501051;  // (3 - sqrt 5) / 2
  constexpr int kMaxSteps = 100;
  double x = a + kGolden * (b - a), w = x, v = x;
  double fx = -fn(x), fw = fx, fv = fx;  // minimised: -fn
  double d = 0.0, e = 0.0;
  for (int i = 0; i < kMaxSteps; ++i) {
    const double m = 0.5 * (a + b);
    if (std::fabs(x - m) <= 2.0 * tol - 0.5 * (b - a)) break;
    bool golden = true;
    if (std::fabs(e) > tol) {
      double r = (x - w) * (fx - fv);
      double q = (x - v) * (fx - fw);
      double step = (x - v) * q - (x - w) * r;
      q = 2.0 * (q - r);
      if (q > 0.0) {
        step = -step;
      } else {
        q = -q;
      }
      const double before = e;
      e = d;
      if (std::fabs(step) < std::fabs(0.5 * q * before) && step > q * (a - x) &&
          step < q * (b - x)) {
        d = step / q;
        const double u = x + d;
        if (u - a < 2.0 * tol || b - u < 2.0 * tol) d = x < m ? tol : -tol;
        golden = false;
      }
    }
    if (golden) {
      e = (x < m ? b : a) - x;
      d = kGolden * e;
    }
    const double u = std::fabs(d) >= tol ? x + d : x + (d > 0.0 ? tol : -tol);
    const double fu = -fn(u);
    if (fu <= fx) {
      (u < x ? b : a) = x;
      v = w;
      fv = fw;
      w = x;
      fw = fx;
      x = u;
      fx = fu;
    } else {
      (u < x ? a : b) = u;
      if (fu <= fw || w == x) {
        v = w;
        fv = fw;
        w = u;
        fw = fu;
      } else if (fu <= fv || v == x || v == w) {
        v = u;
        fv = fu;
      }
    }
  }
  return x;
}

// The top of |F| of the points between lower and upper around the strongest bin at start.
std::optional<double> modulus_top(std::span<const std::complex<float>> points, double dt,
                                  double lower, double start, double upper) {
  // The largest |F| on a grid finer than the line's width (a line is at least 1 / T wide, T
  // the time spanned by the points): between bins that lie a line's width apart a neighbour
  // can sit on a side lobe, where |F| rises again away from the top.
  const double span = dt * static_cast<double>(points.size());
  const int per_side =
      std::clamp(static_cast<int>(std::ceil(kSamplesPerWidth * (upper - start) * span)), 2,
                 kMaxSamplesPerSide);
  const double below = (start - lower) / per_side, above = (upper - start) / per_side;
  auto sample = [&](int j) { return j < 0 ? start + j * below : start + j * above; };
  int best = 0;
  double best_norm = std::norm(local_transform(points, dt, start).value);
  for (int j = -per_side + 1; j < per_side; ++j) {
    if (j == 0) continue;
    const double p = std::norm(local_transform(points, dt, sample(j)).value);
    if (p > best_norm) {
      best_norm = p;
      best = j;
    }
  }
  // |F| rises from both sides towards the top between them.
  double lo = sample(best - 1), hi = sample(best + 1);
  if (!(half_slope(local_transform(points, dt, lo)) > 0.0) ||
      !(half_slope(local_transform(points, dt, hi)) < 0.0)) {
    return std::nullopt;
  }
  // Newton steps on d|F|^2/df from the largest sample, a step that would leave the bracket (or
  // that meets no maximum) halving it instead.
  constexpr int kMaxSteps = 60;
  const double tolerance = 1e-10 * (upper - lower);
  double f = sample(best);
  LocalTransform at = local_transform(points, dt, f);
  for (int i = 0; i < kMaxSteps; ++i) {
    const double g = half_slope(at);
    if (g == 0.0) break;
    (g > 0.0 ? lo : hi) = f;
    const double h = half_bend(at);
    double next = h < 0.0 ? f - g / h : 0.5 * (lo + hi);
    if (!(next > lo && next < hi)) next = 0.5 * (lo + hi);
    const bool done = std::fabs(next - f) <= tolerance || hi - lo <= tolerance;
    f = next;
    at = local_transform(points, dt, f);
    if (done) break;
  }
  return f;
}

// The level under a line: the data's offset (whose tail at zero frequency leans on a line as
// the line's image does), w_k c d_k with d_k = exp(alpha t_k) the Laplace damping that grew
// the points (1 without); for flattened points also the straight line taken off them before
// the window, w_k (c' + c'' t_k). Its parts at every point, and their sums with the points and
// with each other.
struct Level {
  int parts = 0;
  std::vector<std::array<double, 3>> q;  // q_kj, j < parts
  double yq[3] = {};                     // sum y_k q_kj
  double qq[3][3] = {};                  // sum q_ki q_kj
};

Level level_of(const TransformedPoints& p) {
  Level level;
  const std::size_t n = p.values.size();
  // Damping too weak to tell its offset from the flattened level's counts as none.
  const bool damped = std::fabs(p.damping) * p.dt * static_cast<double>(n) > kWeakDamping;
  level.parts = p.flattened ? (damped ? 3 : 2) : 1;
  level.q.resize(n);
  for (std::size_t k = 0; k < n; ++k) {
    const double w = p.window[k], t = p.dt * static_cast<double>(k);
    std::array<double, 3>& q = level.q[k];
    int j = 0;
    if (damped || !p.flattened) q[j++] = w * (damped ? std::exp(p.damping * t) : 1.0);
    if (p.flattened) {
      q[j++] = w;
      q[j++] = w * t;
    }
    for (int i = 0; i < level.parts; ++i) {
      level.yq[i] += p.values[k].real() * q[i];
      for (int l = 0; l < level.parts; ++l) level.qq[i][l] += q[i] * q[l];
    }
  }
  return level;
}

// The power that the relaxing line u_k (a cos 2 pi f t_k + b sin 2 pi f t_k), u_k =
// w_k exp(-r t_k), on the level, fitted by least squares in a, b and the level's parts, takes
// up of real points y_k. With e_k = exp(i 2 pi f t_k): the cos and sin parts have the normal
// matrix ((S + Re H, Im H), (Im H, S - Re H)) / 2 with S = sum u_k^2 and H = sum u_k^2 e_k^2
// (its off-diagonal and unequal diagonal are the line's image), the level's part j meets them
// in K_j = sum u_k q_kj e_k, and the right-hand sides are G = sum y_k u_k e_k and sum y_k q_kj.
double line_power(const TransformedPoints& p, const Level& level, double f, double r) {
  const double decay = std::exp(-r * p.dt);
  double gr = 0.0, gi = 0.0, hr = 0.0, hi = 0.0, s2 = 0.0, envelope = 1.0;
  double kr[3] = {}, ki[3] = {};
  const int parts = level.parts;
  for_each_turn(p.values.size(), p.dt, f, [&](std::size_t k, double t, double c, double s) {
    if (k % kFreshTurn == 0) envelope = std::exp(-r * t);
    const double u = p.window[k] * envelope;
    const double yu = p.values[k].real() * u;
    gr += yu * c;
    gi += yu * s;
    const double u2 = u * u;
    hr += u2 * (c * c - s * s);
    hi += u2 * 2.0 * c * s;
    s2 += u2;
    for (int j = 0; j < parts; ++j) {
      kr[j] += u * level.q[k][j] * c;
      ki[j] += u * level.q[k][j] * s;
    }
    envelope *= decay;
  });
  // b^T M^-1 b for the symmetric normal matrix M, by elimination of the level first.
  const int size = 2 + parts;
  double m[5][5] = {{0.5 * (s2 + hr), 0.5 * hi}, {0.5 * hi, 0.5 * (s2 - hr)}};
  double b[5] = {gr, gi};
  for (int j = 0; j < parts; ++j) {
    m[0][2 + j] = m[2 + j][0] = kr[j];
    m[1][2 + j] = m[2 + j][1] = ki[j];
    for (int l = 0; l < parts; ++l) m[2 + j][2 + l] = level.qq[j][l];
    b[2 + j] = level.yq[j];
  }
  const double scale = s2 + level.qq[0][0];
  double power = 0.0;
  for (int i = size - 1; i >= 0; --i) {
    // A part that cannot be told from those before it (the sine part at zero frequency or
    // Nyquist's) takes up nothing more.
    if (!(m[i][i] > kCollinear * scale)) continue;
    power += b[i] * b[i] / m[i][i];
    for (int j = 0; j < i; ++j) {
      const double ratio = m[j][i] / m[i][i];
      for (int l = 0; l < i; ++l) m[j][l] -= ratio * m[i][l];
      b[j] -= ratio * b[i];
    }
  }
  return power;
}

// The standard error of the top of |Z| at f, Z the transform of the points z whose real and
// imaginary noise have the spreads sz times sqrt(scale2).
double top_error(std::span<const std::complex<float>> z, std::span<const std::array<float, 2>> sz,
                 double dt, double f, double scale2) {
  const LocalTransform at = local_transform(z, dt, f);
  const double bend = half_bend(at);
  if (!(bend < 0.0) || !std::isfinite(bend)) return std::numeric_limits<double>::quiet_NaN();
  // The noise n_k of point k moves d|Z|^2/df = 2 Re(conj(Z) Z') by 2 Re(e_k c_k n_k), with
  // e_k = exp(i 2 pi f t_k) and c_k = conj(Z) i 2 pi t_k + conj(Z'): by 2 Re(e_k c_k) u for
  // a real noise u, by -2 Im(e_k c_k) v for an imaginary one i v. The top moves by that over
  // -d^2|Z|^2/df^2.
  const std::complex<double> zbar = std::conj(at.value), slope_bar = std::conj(at.slope);
  double variance = 0.0;
  for_each_turn(z.size(), dt, f, [&](std::size_t k, double t, double c, double s) {
    const double cr = slope_bar.real() - kTwoPi * t * zbar.imag();
    const double ci = slope_bar.imag() + kTwoPi * t * zbar.real();
    const double re = c * cr - s * ci, im = c * ci + s * cr;
    const double sr = sz[k][0], si = sz[k][1];
    variance += sr * sr * re * re + si * si * im * im;
  });
  variance *= 4.0 * scale2;
  return std::sqrt(variance) / (2.0 * std::fabs(bend));
}

}  // namespace

LineTop line_top(const TransformedPoints& p, double lower, double start, double upper,
                 double noise_power) {
  LineTop out;
  const std::size_t n = p.values.size();
  if (n == 0 || p.sigma.size() != n || p.window.size() != n || !(lower < start && start < upper) ||
      !std::isfinite(upper - lower) || !(p.dt > 0.0) || !(noise_power > 0.0) ||
      !std::isfinite(noise_power)) {
    return out;
  }
  double spread = 0.0;
  for (const auto& e : p.sigma) {
    spread += static_cast<double>(e[0]) * e[0] + static_cast<double>(e[1]) * e[1];
  }
  if (!(spread > 0.0) || !std::isfinite(spread)) return out;
  const std::optional<double> top = modulus_top(p.values, p.dt, lower, start, upper);
  if (!top) return out;
  double f = *top, r = 0.0;

  // The points the frequency is read from, and their noise: the points themselves for the
  // top of |F|; for real data the points y_k times the fitted line's u_k = w_k exp(-r t_k),
  // as its least squares take them up (sum y_k u_k e_k).
  std::vector<std::complex<float>> z(p.values.begin(), p.values.end());
  std::vector<std::array<float, 2>> sz(p.sigma.begin(), p.sigma.end());
  if (p.real) {
    const double width = 1.0 / (p.dt * static_cast<double>(n));  // of an undamped line, MHz
    const double f_lo = *top - kImageReach * width, f_hi = *top + kImageReach * width;
    const Level level = level_of(p);
    for (int round = 0; round < kMaxFitRounds; ++round) {
      r = maximise([&](double rate) { return line_power(p, level, f, rate); },
                   -kRateBelow * width, kRateAbove * width, kRateTolerance * width);
      const double before = f;
      f = maximise([&](double freq) { return line_power(p, level, freq, r); }, f_lo, f_hi,
                   kFreqTolerance * width);
      if (std::fabs(f - before) < kSettled * width) break;
    }
    // A top at the end of its search: no line of that shape fits here; the spectrum's own
    // top stands.
    if (std::fabs(f - f_lo) < kEdge * width || std::fabs(f_hi - f) < kEdge * width) {
      f = *top;
      r = 0.0;
    } else {
      for (std::size_t k = 0; k < n; ++k) {
        const auto weight =
            static_cast<float>(p.window[k] * std::exp(-r * p.dt * static_cast<double>(k)));
        z[k] *= weight;
        sz[k] = {sz[k][0] * weight, sz[k][1] * weight};
      }
    }
  }
  const double error = top_error(z, sz, p.dt, f, noise_power / spread);
  if (!std::isfinite(error)) return out;
  out.ok = true;
  out.freq = f;
  out.error = error;
  out.rate = r;
  return out;
}

bool frequency_moments(const BestScan& scan, FrequencyMoments& out) {
  if (scan.weighted == 0 || scan.weight == 0.0) return false;
  const double m1 = scan.fmom[0] / scan.weight;
  const double m2 = scan.fmom[1] / scan.weight;
  const double m3 = scan.fmom[2] / scan.weight;
  const double second = m2 - m1 * m1;
  const double third = 2.0 * m1 * m1 * m1 + m3 - 3.0 * m1 * m2;
  out.mean = static_cast<float>(m1);
  out.m2 = static_cast<float>(second);
  out.m3 = static_cast<float>(third);
  out.sigma = static_cast<float>(kMomentTwoPi * std::sqrt(std::fabs(second)));
  out.skewness = static_cast<float>(kMomentTwoPi * std::cbrt(third));  // sign(M3) |M3|^(1/3)
  return true;
}

}  // namespace zeltra::driver
