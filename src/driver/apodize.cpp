/*
 * Computes apodization factors bin by bin and multiplies them into complex time data. Requested
 * ramp lengths are first clamped and turned into bin numbers by apod_regions, then make_window
 * combines them with the shape parameters. From that window apod_factor picks a Norton-Beer
 * polynomial, a product of early and late ramps, or 1, and apodize applies it. Both setup calls
 * need the same tspan, dt and npts, or the bin numbers and times disagree.
 */
#include "driver/apodize.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zeltra::driver {

namespace {

constexpr float kHalfPi = static_cast<float>(std::numbers::pi / 2.0);

// INT(max(x, 1)) held to 1 ... npts (a region far beyond the range is the whole range).
std::int32_t ramp_end(float x, std::int32_t npts) {
  const double v = std::max(static_cast<double>(x), 1.0);  // a NaN gives 1
  // Capping comes before the cast because converting a double beyond the int32 range is undefined.
  // With npts 0 the result is still 1.
  const double capped = std::min(v, static_cast<double>(std::max(npts, 1)));
  return static_cast<std::int32_t>(capped);
}

// The shape of a ramp at a distance d (µs, >= 0) from where it reaches 1.
float ramp_shape(const ApodWindow& w, float d) {
  // Rounding in the bin times could make d slightly negative, and pow of a negative base with a
  // fractional exponent is NaN.
  d = std::max(d, 0.0f);
  switch (w.iapod) {
    case kApodExponential:
      return std::exp(-d / w.tau);
    case kApodGaussian: {
      const float z = d / w.tau;
      return std::exp(-0.5f * z * z);
    }
    case kApodPower:
      return std::exp(-std::pow(d / w.tau, w.pwr) / w.pwr);
    default:
      return 1.0f;
  }
}

float early_factor(const ApodWindow& w, std::int32_t k) {
  const float u = static_cast<float>(k - 1) * w.dt;
  switch (w.iapod) {
    case kApodSine:
      return std::sin(kHalfPi * static_cast<float>(k) / static_cast<float>(w.na));
    case kApodTriangle:
      // For TRIANGLE tapod1 is dt * na, so na = 4 gives 0, 0.25, 0.5, 0.75; the next bin is past
      // the ramp.
      return u / w.tapod1;
    default:
      return ramp_shape(w, w.tapod1 - u);
  }
}

float late_factor(const ApodWindow& w, std::int32_t k) {
  const float u = w.late + static_cast<float>(k - w.nb) * w.dt;
  switch (w.iapod) {
    case kApodSine: {
      // A late ramp of no length (nB = npts) leaves the last bin as it is.
      const std::int32_t length = w.npts - w.nb;
      if (length <= 0) return 1.0f;
      return std::cos(kHalfPi * static_cast<float>(k - w.nb) / static_cast<float>(length));
    }
    case kApodTriangle: {
      // The line from 1 at L down to 0 at the end of the range; past the end it stays 0 (the
      // last bin can lie a fraction of a bin beyond tspan).
      const float length = w.tspan - w.late;
      if (!(length > 0.0f)) return u <= w.tspan ? 1.0f : 0.0f;
      return std::clamp((w.tspan - u) / length, 0.0f, 1.0f);
    }
    default:
      return ramp_shape(w, u - w.late);
  }
}

}  // namespace

ApodRegions apod_regions(float tapod1, float tapod2, float tspan, float dt, std::int32_t npts) {
  ApodRegions r;
  r.tapod1 = std::clamp(tapod1, 0.0f, tspan);
  r.late = std::clamp(tspan - tapod2, 0.0f, tspan);
  if (std::isnan(r.tapod1)) r.tapod1 = 0.0f;
  if (std::isnan(r.late)) r.late = tspan;
  // With tspan 10, dt 0.5, npts 20, tapod1 2 and tapod2 3, na is 4, L is 7 and nb is 14.
  r.na = ramp_end(r.tapod1 / dt, npts);
  r.nb = ramp_end(r.late / dt, npts);
  return r;
}

bool is_ramp_window(std::int32_t iapod) {
  return iapod >= kApodExponential && iapod <= kApodPower;
}

ApodWindow make_window(std::int32_t iapod, const ApodRegions& regions, float tspan, float dt,
                       std::int32_t npts, float tau, float pwr) {
  ApodWindow w;
  w.iapod = (iapod >= kApodExponential && iapod <= kApodNone) ? iapod : kApodNone;
  w.npts = npts;
  w.dt = dt;
  w.tspan = tspan;
  w.tapod1 = regions.tapod1;
  w.late = regions.late;
  w.na = regions.na;
  w.nb = regions.nb;
  w.tau = tau;
  // POWER divides by pwr, so zero, negative or NaN values become 2, which gives the Gaussian
  // shape.
  w.pwr = pwr > 0.0f ? pwr : 2.0f;
  if (w.iapod == kApodTriangle) {
    w.tapod1 = dt * static_cast<float>(w.na);
    w.late = dt * static_cast<float>(w.nb);
  }
  return w;
}

float norton_beer(std::int32_t iapod, float x) {
  const float x2 = x * x;
  switch (iapod) {
    case kApodWeak:
      // The coefficients sum to 1, so the factor starts at 1 and falls to C0 (0.384 here) at x =
      // 1.
      return (c01 + c11 + c21) - (c11 + 2.0f * c21) * x2 + c21 * x2 * x2;
    case kApodMedium:
      return (c02 + c12 + c22) - (c12 + 2.0f * c22) * x2 + c22 * x2 * x2;
    case kApodStrong: {
      const float x4 = x2 * x2;
      return (c03 + c23 + c43) - (2.0f * c23 + 4.0f * c43) * x2 + (c23 + 6.0f * c43) * x4 -
             4.0f * c43 * x4 * x2 + c43 * x4 * x4;
    }
    default:
      return 1.0f;
  }
}

float apod_factor(const ApodWindow& w, std::int32_t k) {
  if (w.iapod >= kApodWeak && w.iapod <= kApodStrong) {
    return norton_beer(w.iapod, static_cast<float>(k - 1) * w.dt / w.tspan);
  }
  if (!is_ramp_window(w.iapod)) return 1.0f;
  float f = 1.0f;
  if (k <= w.na) f *= early_factor(w, k);
  if (k >= w.nb) f *= late_factor(w, k);
  // The sine ramp's cosine can round to just below 0 at the last bin.
  return std::max(f, 0.0f);
}

void apodize(std::span<std::complex<float>> tran, const ApodWindow& w) {
  if (w.iapod == kApodNone) return;
  const std::int32_t n = std::min<std::int32_t>(w.npts, static_cast<std::int32_t>(tran.size()));
  for (std::int32_t k = 1; k <= n; ++k) tran[static_cast<std::size_t>(k - 1)] *= apod_factor(w, k);
}

std::int32_t ramp_bins(const ApodWindow& w) {
  if (!is_ramp_window(w.iapod)) return 0;
  // Overlapping ramps count shared bins twice: npts 20, na 15, nb 10 gives 26, held to 20.
  return std::min(w.na + (w.npts - w.nb + 1), w.npts);
}

}  // namespace zeltra::driver
