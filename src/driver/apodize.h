// The nine apodization windows as pure functions: the factor of each prepared time bin.
//
// The ramp windows (EXPONENTIAL, SINE, TRIANGLE, GAUSSIAN, POWER) rise from a low value to 1
// over an early region at the start of the time range and fall back over a late region at its
// end; the Norton-Beer windows (WEAK, MEDIUM, STRONG) taper the whole range; NONE is 1. Bins
// are counted k = 1 ... npts from the first bin of the range, dt apart (times in µs).
//
//   const ApodRegions r = apod_regions(tapod1, tapod2, tspan, dt, npts);
//   const ApodWindow w = make_window(iapod, r, tspan, dt, npts, tau, pwr);
//   apodize(tran.first(npts), w);
//
// Nothing here owns state.
#pragma once

#include <complex>
#include <cstdint>
#include <span>

namespace zeltra::driver {

// Apodization choices, the numbers of the APOD menu (iapod).
enum Apodization : std::int32_t {
  kApodExponential = 1,
  kApodSine = 2,
  kApodTriangle = 3,
  kApodGaussian = 4,
  kApodPower = 5,
  kApodWeak = 6,
  kApodMedium = 7,
  kApodStrong = 8,
  kApodNone = 9,
};

// Norton-Beer apodization coefficients: weak (c01, c11, c21), medium (c02, c12, c22) and
// strong (c03, c23, c43); the window is C0 + C1 (1 - x^2) + C2 (1 - x^2)^2 (+ C4 (1 - x^2)^4).
constexpr float c01 = 0.384093f, c11 = -0.087577f, c21 = 0.703484f;
constexpr float c02 = 0.152442f, c12 = -0.136176f, c22 = 0.983734f;
constexpr float c03 = 0.045335f, c23 = 0.554883f, c43 = 0.399782f;

// The early and late regions of a time range of length tspan: the early region tapod1 and the
// late boundary L = tspan - tapod2 (the late region is measured from the end), both held to
// [0, tspan]; nA = INT(max(tapod1 / dt, 1)) and nB = INT(max(L / dt, 1)), both at most npts.
struct ApodRegions {
  float tapod1 = 0.0f;  // early region used (µs)
  float late = 0.0f;    // late boundary L (µs from the start of the range)
  std::int32_t na = 1;  // last bin of the early ramp
  std::int32_t nb = 1;  // first bin of the late ramp
};
// tspan must be positive.
ApodRegions apod_regions(float tapod1, float tapod2, float tspan, float dt, std::int32_t npts);

// Everything one window needs. For TRIANGLE the regions are whole bins: tapod1 = dt nA and
// L = dt nB.
struct ApodWindow {
  std::int32_t iapod = 9;  // 1 ... 9 as in the APOD menu
  std::int32_t npts = 0;
  float dt = 0.0f;
  float tspan = 0.0f;
  float tapod1 = 0.0f;
  float late = 0.0f;
  std::int32_t na = 1;
  std::int32_t nb = 1;
  float tau = 0.0f;  // time constant of EXPONENTIAL, GAUSSIAN and POWER (µs)
  float pwr = 2.0f;  // exponent of POWER
};
ApodWindow make_window(std::int32_t iapod, const ApodRegions& regions, float tspan, float dt,
                       std::int32_t npts, float tau, float pwr);

// True for the five windows with an early and a late ramp.
bool is_ramp_window(std::int32_t iapod);

// The factor of bin k (1 ... npts). Ramp windows: the early ramp covers k = 1 ... nA with
// u = (k - 1) dt, the late ramp k = nB ... npts with u = L + (k - nB) dt (where the regions
// overlap both factors apply). A factor is never negative.
float apod_factor(const ApodWindow& w, std::int32_t k);

// The Norton-Beer windows at x = t / tspan: C0 + C1 (1 - x^2) + C2 (1 - x^2)^2 (+ C4 (1 - x^2)^4
// for STRONG), written out as the polynomials in x^2; 1 for any other choice.
float norton_beer(std::int32_t iapod, float x);

// Multiplies tran(1 ... w.npts) (tran.size() of them at most) by the window.
void apodize(std::span<std::complex<float>> tran, const ApodWindow& w);

// Bins inside the ramps of a ramp window (nA + npts - nB + 1, at most npts); 0 for the others.
std::int32_t ramp_bins(const ApodWindow& w);

}  // namespace zeltra::driver
