#include "maxent/chirp.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numbers>

#include "numeric/cft.h"

namespace zeltra::maxent {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

// The fractional part of x: phases are reduced in cycles before the sine and cosine, so that a
// product of a large frequency and a long time loses no more than its own rounding.
double frac(double x) { return x - std::floor(x); }

std::complex<float> cis(double cycles) {
  const double ph = kTwoPi * frac(cycles);
  return {static_cast<float>(std::cos(ph)), static_cast<float>(std::sin(ph))};
}

// out(q, exp(2 pi i (c0 + c1 q + c2 q^2))) for q = 0 ... n-1, phases in cycles: the exponential
// advanced by a rotation that itself turns by exp(2 pi i 2 c2) each step (two complex products
// in double precision instead of a sine and a cosine), started afresh from the phase reduced
// as cis reduces it every kFreshEvery steps, so the products' rounding (1e-16 a step) cannot
// grow to anything a float would show.
template <class Out>
void quadratic_phases(double c0, double c1, double c2, int n, Out out) {
  constexpr int kFreshEvery = 32;
  using cdouble = std::complex<double>;
  auto exact = [&](double cycles) {
    const double ph = kTwoPi * frac(cycles);
    return cdouble(std::cos(ph), std::sin(ph));
  };
  const cdouble turn = exact(2 * c2);
  cdouble z, d;
  for (int q = 0; q < n; ++q) {
    const double dq = q;
    if (q % kFreshEvery == 0) {
      z = exact(frac(c0) + frac(c1 * dq) + frac(c2 * (dq * dq)));
      d = exact(frac(c1) + frac(c2 * (2 * dq + 1)));
    }
    out(q, std::complex<float>(static_cast<float>(z.real()), static_cast<float>(z.imag())));
    z = {z.real() * d.real() - z.imag() * d.imag(), z.real() * d.imag() + z.imag() * d.real()};
    d = {d.real() * turn.real() - d.imag() * turn.imag(),
         d.real() * turn.imag() + d.imag() * turn.real()};
  }
}

bool fft_can_take(int n) {
  numeric::detail::Factors f;
  return numeric::detail::factor_length(n, f) == numeric::detail::FactorStatus::ok;
}

}  // namespace

int smooth_length(int n) {
  // A power of two times 1, 3, 5 or 9: the kernel's radix-4 and radix-2 passes with at most
  // one odd stage (measured faster than lengths with more factors 3 and 5 that pad less).
  int best = 0;
  for (int odd : {1, 3, 5, 9}) {
    long m = odd;
    while (m < n) m *= 2;
    if ((best == 0 || m < best) && fft_can_take(static_cast<int>(m))) best = static_cast<int>(m);
  }
  return best;
}

ChirpSum::ChirpSum(double a, double da, int P, double b, double db, int Q, bool force_direct)
    : P_(P), Q_(Q), direct_(force_direct || static_cast<long>(P) * Q <= kDirectLimit) {
  assert(P >= 1 && Q >= 1);
  const double beta = da * db;
  if (direct_) {
    // (a + p da)(b + q db) = ab + a db q + b da p + da db p q, each term reduced alone.
    table_.resize(static_cast<std::size_t>(P) * Q);
    const double ab = frac(a * b);
    for (int p = 0; p < P; ++p) {
      const double row = ab + frac(b * da * p);
      for (int q = 0; q < Q; ++q)
        table_[static_cast<std::size_t>(p) * Q + q] =
            cis(row + frac(a * db * q) + frac(beta * (static_cast<double>(p) * q)));
    }
    return;
  }
  // p q = (p^2 + q^2 - (p - q)^2) / 2: X(p) = post(p) sum_q [pre(q) x(q)] h(p - q) with
  // h(m) = exp(-i pi beta m^2), a circular convolution of length L >= P + Q - 1.
  L_ = smooth_length(P + Q - 1);
  pre_re_.resize(Q);
  pre_im_.resize(Q);
  quadratic_phases(0.0, a * db, 0.5 * beta, Q, [&](int q, std::complex<float> w) {
    pre_re_[q] = w.real();
    pre_im_[q] = w.imag();
  });
  post_re_.resize(P);
  post_im_.resize(P);
  quadratic_phases(a * b, b * da, 0.5 * beta, P, [&](int p, std::complex<float> w) {
    post_re_[p] = w.real();
    post_im_[p] = w.imag();
  });
  re_.assign(L_, 0.0F);
  im_.assign(L_, 0.0F);
  // The chirp h(m) = exp(-i pi beta m^2); m = p - q runs from -(Q - 1) to P - 1, negative m
  // wrap to the end of the array.
  quadratic_phases(0.0, 0.0, -0.5 * beta, std::max(P, Q), [&](int m, std::complex<float> h) {
    if (m < P) re_[m] = h.real(), im_[m] = h.imag();
    if (m >= 1 && m < Q) re_[L_ - m] = h.real(), im_[L_ - m] = h.imag();
  });
  int isn = -1;
  numeric::cft(re_.data(), im_.data(), L_, L_, L_, isn);
  // The inverse transform is unscaled: its 1/L goes into the kernel.
  const float scale = 1.0F / static_cast<float>(L_);
  kernel_re_.resize(L_);
  kernel_im_.resize(L_);
  for (int i = 0; i < L_; ++i) {
    kernel_re_[i] = re_[i] * scale;
    kernel_im_[i] = im_[i] * scale;
  }
}

void ChirpSum::apply(std::span<const std::complex<float>> x, std::span<std::complex<float>> out) {
  assert(static_cast<int>(x.size()) == Q_ && static_cast<int>(out.size()) == P_);
  if (direct_) {
    for (int p = 0; p < P_; ++p) {
      const std::complex<float>* row = &table_[static_cast<std::size_t>(p) * Q_];
      double sr = 0, si = 0;
      for (int q = 0; q < Q_; ++q) {
        const double xr = x[q].real(), xi = x[q].imag(), wr = row[q].real(), wi = row[q].imag();
        sr += xr * wr - xi * wi;
        si += xr * wi + xi * wr;
      }
      out[p] = {static_cast<float>(sr), static_cast<float>(si)};
    }
    return;
  }
  const float* xs = reinterpret_cast<const float*>(x.data());  // (re, im) pairs
  float* re = re_.data();
  float* im = im_.data();
  for (int q = 0; q < Q_; ++q) {
    const float xr = xs[2 * q], xi = xs[2 * q + 1];
    re[q] = pre_re_[q] * xr - pre_im_[q] * xi;
    im[q] = pre_re_[q] * xi + pre_im_[q] * xr;
  }
  for (int i = Q_; i < L_; ++i) re[i] = im[i] = 0.0F;
  int isn = -1;
  numeric::cft(re, im, L_, L_, L_, isn);
  const float* kr = kernel_re_.data();
  const float* ki = kernel_im_.data();
  for (int i = 0; i < L_; ++i) {
    const float ur = re[i], ui = im[i];
    re[i] = ur * kr[i] - ui * ki[i];
    im[i] = ur * ki[i] + ui * kr[i];
  }
  isn = 1;
  numeric::cft(re, im, L_, L_, L_, isn);
  float* os = reinterpret_cast<float*>(out.data());
  for (int p = 0; p < P_; ++p) {
    os[2 * p] = post_re_[p] * re[p] - post_im_[p] * im[p];
    os[2 * p + 1] = post_re_[p] * im[p] + post_im_[p] * re[p];
  }
}

}  // namespace zeltra::maxent
