#include "driver/statistics.h"

#include <algorithm>
#include <cmath>
#include <numbers>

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
