// Noise statistics of a frequency spectrum and the confidence level of a power, as pure
// functions: the three averaging passes, the significance threshold, the bins of a frequency
// range, the phase of a peak, and BEST's scan of a range with its frequency moments.
//
// Nothing here touches the session state: the spectra come in as spans of complex bins, the
// frequency grid as values. Powers are |z|^2; sums are kept in double precision, so a spectrum
// of 262144 bins averages to float accuracy.
#pragma once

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
