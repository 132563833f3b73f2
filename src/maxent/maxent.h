// The frequency (field) distribution of a muSR time spectrum by maximum entropy.
//
// A Fourier spectrum of a short, noisy, damped signal has side lobes, a resolution of about
// 1/T and negative wiggles; no field distribution has them. Here the spectrum is a positive
// f(nu) on n frequency points nu_j = f1 ... f2 whose model time spectrum
//     y(t) = a_g Re[ e^(i phi_g) sum_j f_j e^(2 pi i (nu_j - frame) t) ]      (real group)
//     z(t) = a_g    e^(i phi_g) sum_j f_j e^(2 pi i (nu_j - frame) t)         (two quadratures)
// fits every group g of measured points to chi^2 = sum (data - model)^2 / sigma^2 = N (the
// points used, each quadrature counted), and which has the largest entropy
//     S = sum_j (f_j - m - f_j ln(f_j / m))
// with the default level m: of all spectra that fit the data as well as the errors allow, the
// one with the least structure that the data do not demand. With no data pulling, f stays at m.
//
// The method is Skilling and Bryan's (Mon. Not. R. astr. Soc. 211 (1984) 111): at each
// iteration the three search directions f grad S, f grad C and f (grad grad C)(their
// difference), taken in the entropy metric 1/f (which keeps f positive); the quadratic models
// of S and C in that subspace, diagonalised together; a step that approaches the chi^2 aim by
// at most two thirds of the way per iteration within a trust distance; converged when chi^2/N
// is at the aim and TEST = |grad S/|grad S| - grad C/|grad C||^2 / 2 (the angle between the
// gradients) is small. A group's phase and amplitude, when fitted, are refitted by linear
// least squares every few iterations with f held (one f for all groups; the amplitudes' mean
// is 1, the overall scale is f's). A baseline per group (a constant, and one growing with the
// muon lifetime), when fitted, is the least-squares one at every iteration (chi^2 is then the
// least over it).
//
// The model sums go through the FFT kernel by chirp-z convolution (maxent/chirp.h), so an
// iteration costs about five transforms per group. Pure computing: inputs by span, results by
// value, no global state (the FFT kernel's working storage aside); the same input gives the
// same f bit for bit.
#pragma once

#include <functional>
#include <span>
#include <vector>

namespace zeltra::maxent {

// One measured time spectrum: points at t = t0 + k dt (us), k = 0 ... size-1.
struct Group {
  double t0 = 0, dt = 0;
  std::span<const float> re;      // real part (or the real spectrum)
  std::span<const float> im;      // imaginary part: empty for a real spectrum
  std::span<const float> err_re;  // one error per point, > 0; +infinity leaves the point out
  std::span<const float> err_im;  // errors of the imaginary part (size of im)
  double phase = 0;               // radians: the model's phase (the start value when fitted)
  double amplitude = 1;           // relative amplitude (the start value when fitted)
};

struct Settings {
  double f1 = 0, f2 = 0;     // MHz: the frequency grid, n points from f1 to f2
  int n = 1024;
  double frame = 0;          // MHz: rotating-frame frequency taken off the grid in the model
  double level = 0;          // the default level m (> 0)
  int max_iterations = 100;
  bool fit_phase = false;    // fit each group's phase and amplitude with f
  // Fit a baseline to each group with f: what no frequency of the grid can follow. A constant
  // (an asymmetry's offset: an efficiency's error, a part that does not precess; in two
  // quadratures in a rotating frame the constant of the lab frame, which turns at minus the
  // frame there) and, with baseline_lifetime > 0, a term growing as e^(t/baseline_lifetime)
  // (us): a lifetime-corrected spectrum whose background is off by dB has the baseline
  // dB e^(t/tau) / N0, one whose N0 is off a constant.
  bool fit_baseline = false;
  double baseline_lifetime = 0;
  double aim = 1.0;          // chi^2/N to reach
};

// The state after one iteration, for progress reports.
struct Progress {
  int iteration = 0;
  double chi2_per_n = 0, entropy = 0, test = 0;
};
using ProgressFn = std::function<void(const Progress&)>;

enum class Status {
  ok,
  bad_grid,      // n < 2, f2 <= f1, or values that are not numbers
  bad_level,     // m <= 0 or not a number
  no_points,     // no group with points, or a group whose time step is not > 0
  bad_sizes,     // a group's errors or imaginary part do not match its points
  no_errors,     // an error <= 0 or not a number, or no finite error: chi^2 has no meaning
};

struct GroupResult {
  std::vector<float> model_re, model_im;  // the reconstructed time spectrum (im: two quadratures),
                                          // its baseline included
  // The fitted baseline c0 b(t) + c1 e^(t/tau) b(t) (b = 1, or the lab frame's constant
  // e^(-2 pi i frame t) in two quadratures): c0 and c1, real and imaginary parts (0 when not
  // fitted; imaginary parts 0 for a real group).
  double baseline_re = 0, baseline_im = 0;
  double growth_re = 0, growth_im = 0;
  double phase = 0, amplitude = 1;        // as used (fitted when asked)
  double chi2 = 0;                        // this group's share of chi^2
};

struct Result {
  Status status = Status::ok;
  std::vector<float> f;             // the spectrum, n values >= 0 (empty unless ok)
  std::vector<GroupResult> groups;
  double chi2_per_n = 0, entropy = 0, test = 0;
  double aim = 1;                   // chi^2/N aimed at: the one asked for, or the least that
                                    // positive spectra reached when that one was out of reach
  int points = 0;                   // N: the data values fitted (each quadrature counted, those
                                    // with an infinite error left out)
  int iterations = 0;
  bool converged = false;           // false: the iteration limit was reached, the best kept
};

// The reconstruction. progress (if given) is called once per iteration.
Result maxent(std::span<const Group> groups, const Settings& settings,
              const ProgressFn& progress = {});

// The message for a status that is not ok, for the terminal.
const char* status_message(Status s);

// A default level for data: the amplitude that the data's power above their noise stands for,
// spread over the n points, with a floor at the noise (so that pure noise gets a level at
// which it cannot make a line).
double default_level(std::span<const Group> groups, int n);

// ===== Reading the spectrum ===================================================================

// The frequency of point j = 0 ... n-1 of the grid f1 ... f2.
inline double grid_frequency(const Settings& s, int j) {
  return s.f1 + (s.f2 - s.f1) * j / (s.n - 1);
}

struct Moments {
  double mean = 0, sigma = 0, skewness = 0;  // MHz, MHz, dimensionless
  double weight = 0;                         // sum of f over the range
};

// Moments of f taken as a distribution over its frequencies, for the points with
// lo <= nu <= hi (every point when lo > hi). weight 0: no moments (all zero).
Moments moments(const Settings& s, std::span<const float> f, double lo = 1, double hi = 0);

struct Peak {
  int index = -1;        // 0-based index of the largest f in the range (-1: none)
  double frequency = 0;  // MHz, refined by a parabola through the three points around it
  double height = 0;
};
Peak peak(const Settings& s, std::span<const float> f, double lo = 1, double hi = 0);

}  // namespace zeltra::maxent
