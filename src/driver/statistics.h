// Noise statistics of a frequency spectrum and the confidence level of a power, as pure
// functions: the three averaging passes, the significance threshold, the bins of a frequency
// range, the phase of a peak, and BEST's scan of a range with its frequency moments.
//
// Nothing here touches the session state: the spectra come in as spans of complex bins, the
// frequency grid as values. Powers are |z|^2; sums are kept in double precision, so a spectrum
// of 262144 bins averages to float accuracy.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <span>

namespace zeltra::driver {

// ---- Confidence levels -----------------------------------------------------------------------

// The probability that pure noise of average power `avgpow` keeps every one of `nfbins` bins
// below `power`: (1 - exp(-power / avgpow))^nfbins; 1 when nfbins is 0. Noise of no power
// (avgpow 0, a spectrum zeroed by ZERO) stays below every positive power: 1 for power > 0,
// 0 for power 0.
float confidence_level(float power, float avgpow, std::int32_t nfbins);

// The confidence level that makes a peak significant, and the amplitude that reaches it:
// A30 = sqrt(-avgpow ln(1 - 0.3^(1/nfbins))), the root of CL(A30^2) = 0.3.
constexpr float kSignificantLevel = 0.3f;
float significance_threshold(float avgpow, std::int32_t nfbins);

// ---- Average power ---------------------------------------------------------------------------

// The three passes over the bins a statistic uses (bins 2 ... nfbins-1 of a spectrum):
// avgraw = mean power of all; a2 = mean of the powers <= 7 avgraw; avgpow = mean of the
// powers <= 7 a2. A strong line thus leaves the noise level it is judged against. maxpow is
// the largest power and imax its index in `bins` (0-based; the first on ties, 0 when every
// power is 0). A pass that keeps no bin (no bins at all, or NaN powers) averages to 0.
struct NoiseAverages {
  float avgraw = 0.0f;
  float a2 = 0.0f;
  float avgpow = 0.0f;
  float maxpow = 0.0f;
  std::int32_t imax = 0;
};
NoiseAverages noise_averages(std::span<const std::complex<float>> bins);

// Powers above this multiple of a pass's average are left out of the next pass.
constexpr float kExclusionFactor = 7.0f;

// ---- Frequency ranges --------------------------------------------------------------------------

// Bins first ... last (1-based) of a spectrum of nfbins bins; empty when last < first.
struct BinRange {
  std::int32_t first = 1;
  std::int32_t last = 0;
  bool empty() const { return last < first; }
  std::int32_t count() const { return empty() ? 0 : last - first + 1; }
};

// The bins whose frequencies shift + (k - 1) dfreq lie in [lower, upper] (MHz), within a
// thousandth of a bin, so that a range given as frequencies computed in single precision
// (a peak's frequency +- 40 bins, say) keeps both its end bins; limited to 1 ... nfbins. An end
// that is not a number, or lower > upper, gives an empty range.
BinRange bins_of_range(float lower, float upper, float dfreq, float shift, std::int32_t nfbins);

// ---- Peaks -----------------------------------------------------------------------------------

// The phase (radians) of a bin at frequency f (MHz) referred to time 0 of the data, when the
// transform started at tmin (µs): arg z (0 for z = 0) + 2 pi f tmin, reduced to the remainder
// of its truncating division by 2 pi (so it keeps its sign, within (-2 pi, 2 pi)).
float peak_phase(std::complex<float> z, float f, float tmin);

// ---- BEST ------------------------------------------------------------------------------------

// One pass of BEST over bins k = first_bin ... of `bins`, at frequencies f = shift + (k - 1)
// dfreq: the power sum, the largest power (later bins win ties, so an all-zero range names
// its last bin) with its frequency, amplitude and real part, and the real-part-weighted
// frequency sums of the bins whose real part exceeds amin.
struct BestScan {
  std::int32_t bins = 0;       // bins scanned
  double power_sum = 0.0;
  float best_power = 0.0f;
  float best_freq = 0.0f;      // MHz
  float best_ampl = 0.0f;
  float best_real = 0.0f;
  std::int32_t best_bin = 0;   // its bin (1-based, of the spectrum); 0 for an empty range
  std::int32_t weighted = 0;   // bins with real part > amin
  double weight = 0.0;         // sum of their real parts
  double fmom[3] = {};         // sums of r f, r f^2, r f^3
  float average_power() const { return bins > 0 ? static_cast<float>(power_sum / bins) : 0.0f; }
};
BestScan best_scan(std::span<const std::complex<float>> bins, std::int32_t first_bin,
                   float dfreq, float shift, float amin);

// The top of a line between bins: the parabola through the amplitudes a_minus, a0, a_plus of
// the strongest bin and its two neighbours peaks delta = (a_minus - a_plus) / (2 (a_minus -
// 2 a0 + a_plus)) bins from the strongest one (|delta| <= 1/2). Its standard error comes from
// the noise of each amplitude, `noise` (the spread of one component of a bin, sqrt(avgpow / 2)),
// through delta's derivatives: noise sqrt(2 D^2 + 6 N^2) / (2 D^2), D and N the denominator's
// and numerator's differences. Not ok unless a0 is at least as large as both neighbours and
// the three do not lie on a line.
struct PeakOffset {
  bool ok = false;
  double delta = 0.0;  // bins
  double error = 0.0;  // bins
};
PeakOffset interpolate_peak(float a_minus, float a0, float a_plus, float noise);

// ---- The top of a transformed line ------------------------------------------------------------

// The transform of the prepared time points x_k (k = 0 ... n-1, dt apart: windowed, damped,
// as the kernel received them) at any frequency f (MHz), not only at the bins of a grid:
// F(f) = sum_k x_k exp(i 2 pi f k dt), the kernel's positive exponent with times counted from
// the first point, and its first and second derivatives in f (per MHz, per MHz^2). A direct
// sum over the points: cheap for one frequency, exact on any grid with or without zero fill.
struct LocalTransform {
  std::complex<double> value;
  std::complex<double> slope;
  std::complex<double> curvature;
};
LocalTransform local_transform(std::span<const std::complex<float>> points, double dt, double f);

// The points of a transform as the kernel received them, for finding a line between bins.
struct TransformedPoints {
  std::span<const std::complex<float>> values;  // x_k, k = 0 ... n-1, dt apart
  std::span<const float> window;                // the window's factor in each
  // The spread of the real and the imaginary noise of each point, in any common scale.
  std::span<const std::array<float, 2>> sigma;
  double dt = 0.0;  // µs
  // Real data: a line cos(2 pi f0 t + phi) shows at +f0 and, mirrored, at -f0.
  bool real = true;
  // A straight line was taken off the points (before the window).
  bool flattened = false;
  // The Laplace damping alpha (per µs) that grew the points by exp(alpha t) (0: none).
  double damping = 0.0;
};

// The frequency of the line whose strongest bin is at `start` (MHz), its neighbours at
// `lower` and `upper`, with its standard error from the noise.
//
// Complex data: the top of |F| (the transform is exact between bins, so the top is the same
// on every grid with or without zero fill; a line's shape is symmetric about its frequency).
// Real data: the tails of the line's mirror image at -f0 and of the data's offset at zero
// frequency lean on the line and shift the top of |F| by up to a few hundredths of a bin on a
// narrow line, by tenths on a broad one near zero frequency; the frequency is instead the one
// at which a relaxing line w_k exp(-r t_k) (a cos 2 pi f t_k + b sin 2 pi f t_k), its image
// included, on a level (the offset w_k c, grown by the damping as the points were; for
// flattened points also the straight line taken off them, w_k (c' + c'' t_k)) takes up the
// most of the points: least squares in the amplitudes, f and the rate r (r may come out
// negative where Laplace damping grew the points).
//
// The error: the line's frequency moves with the noise n_k of the points through the slope
// of the power the line takes up, to first order; `sigma` is scaled so that the noise power
// of a transformed bin, sum (sigma_re^2 + sigma_im^2), is `noise_power` (the noise level of
// the spectrum, in the points' units), so the error is the same whatever the grid the
// spectrum is shown on. Not ok when |F| does not rise towards a top between the neighbours
// or the points carry no noise to scale.
struct LineTop {
  bool ok = false;
  double freq = 0.0;   // MHz
  double error = 0.0;  // MHz
  double rate = 0.0;   // real data: the relaxation r of the fitted line (per µs)
};
LineTop line_top(const TransformedPoints& p, double lower, double start, double upper,
                 double noise_power);

// BEST's frequency moments of the spectrum (MHz, MHz^2, MHz^3; sigma and skewness in the
// angular units BEST reports).
struct FrequencyMoments {
  float mean = 0.0f;
  float m2 = 0.0f;
  float m3 = 0.0f;
  float sigma = 0.0f;
  float skewness = 0.0f;
};

// The moments of the weighted frequency distribution: mean m1, second central moment
// m2 - m1^2, third central moment 2 m1^3 + m3 - 3 m1 m2, and in angular units (the factor
// 6.28318, 2 pi to the figures the reports have always used) Varo's width 6.28318 sqrt(|M2|)
// and skewness 6.28318 sign(M3) |M3|^(1/3). False (and `out` untouched) when there is no
// weight to divide by: no bin above the minimum amplitude, or real parts that cancel.
constexpr double kMomentTwoPi = 6.28318;
bool frequency_moments(const BestScan& scan, FrequencyMoments& out);

}  // namespace zeltra::driver
