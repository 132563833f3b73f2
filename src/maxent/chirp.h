// Sums of the form X(p) = sum over q of x(q) exp(2 pi i (a + p da)(b + q db)), p = 0 ... P-1,
// q = 0 ... Q-1: a spectrum on an arbitrary evenly spaced frequency grid from a time spectrum on
// an evenly spaced time grid, or the way back, for any grid steps (the product da db need not
// be 1/n for an FFT length n).
//
// Bluestein's chirp-z form: with p q = (p^2 + q^2 - (p - q)^2) / 2 the sum becomes a
// convolution with the chirp exp(-i pi da db m^2), done by two transforms of the FFT kernel
// (cft) of a length L >= P + Q - 1, a power of two times 1, 3, 5 or 9; the chirp's own
// transform is made once at setup. Small problems (P Q up to kDirectLimit) take the direct sum
// over a table of the exponentials instead, which is then cheaper and exact to rounding.
//
// State: one object per grid pair owns its tables and working storage (allocated at setup,
// reused by every apply); apply is not re-entrant on one object. The FFT kernel itself keeps
// working storage between calls (see numeric/cft.h), so nothing here is thread-safe.
#pragma once

#include <complex>
#include <span>
#include <vector>

namespace zeltra::maxent {

class ChirpSum {
 public:
  // Direct sums up to this many terms P Q; above it the chirp-z convolution.
  static constexpr long kDirectLimit = 1L << 15;

  // P outputs on the grid a + p da, Q inputs on the grid b + q db (P, Q >= 1).
  // force_direct takes the direct sum whatever the size (the reference in tests).
  ChirpSum(double a, double da, int P, double b, double db, int Q, bool force_direct = false);

  // out(p) = sum over q of x(q) exp(2 pi i (a + p da)(b + q db)); x has Q entries, out P.
  void apply(std::span<const std::complex<float>> x, std::span<std::complex<float>> out);

  int outputs() const { return P_; }
  int inputs() const { return Q_; }
  bool direct() const { return direct_; }
  int fft_length() const { return L_; }  // 0 for the direct sum

 private:
  int P_, Q_, L_ = 0;
  bool direct_;
  std::vector<std::complex<float>> table_;        // direct: P x Q exponentials, row p
  // chirp-z, each as real and imaginary parts apart (so that the products vectorise): the input
  // and output factors, the chirp's transform over L, and the FFT kernel's working arrays
  std::vector<float> pre_re_, pre_im_, post_re_, post_im_, kernel_re_, kernel_im_;
  std::vector<float> re_, im_;
};

// The convolution length for n: the smallest power of two times 1, 3, 5 or 9 that is >= n.
int smooth_length(int n);

}  // namespace zeltra::maxent
