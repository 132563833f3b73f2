// cft against FFTW's single-precision complex transform of the same data, same sign.
//
// For each length: the median time of one transform by cft (split arrays, in place) and by
// FFTW (one interleaved complex array, positive exponent) with plans made by FFTW_MEASURE and
// by FFTW_ESTIMATE; each FFTW mode gets the better of its in-place and its out-of-place plan.
// The plans are made before the timing; every array is aligned as fftwf_alloc aligns (the
// program's transform arrays are too); the five transforms take turns on the same restored
// input, so that all see the same machine load. Short lengths are timed in batches of a few
// transforms in a row (the data restored before each batch). Then the rms error of each result
// relative to a long-double transform of the same single-precision input. Prints the
// instruction set the kernel uses, then one line per length:
//   cft simd=<level in use> machine=<widest the processor has>
//   cft n=<n> measure_ratio=<cft / FFTW_MEASURE> estimate_ratio=<cft / FFTW_ESTIMATE>
//       error_ratio=<cft rms error / FFTW_MEASURE rms error>
// ZELTRA_SIMD=sse2|avx2|avx512 (or scalar) runs the kernel at a narrower instruction set.
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "bench_timing.h"
#include "numeric/cft.h"

namespace {

using cld = std::complex<long double>;
constexpr long double kTwoPi = 6.283185307179586476925286766559L;

// Reference: a mixed-radix decimation-in-time transform in long double with exact roots,
// X(k) = sum_j x(j) exp(+2 pi i j k / n).
class ReferenceFft {
 public:
  explicit ReferenceFft(int n) : n_(n), w_(n), out_(n), tmp_(n) {
    for (int m = 0; m < n; ++m) {
      const long double ph = kTwoPi * static_cast<long double>(m) / n;
      w_[m] = cld(std::cos(ph), std::sin(ph));
    }
  }
  const std::vector<cld>& run(const std::vector<cld>& in) {
    step(in.data(), out_.data(), n_, 1);
    return out_;
  }

 private:
  void step(const cld* in, cld* out, int n, int stride) {
    if (n == 1) {
      out[0] = in[0];
      return;
    }
    int p = 2;
    while (n % p != 0) ++p;
    const int m = n / p;
    for (int r = 0; r < p; ++r)
      step(in + static_cast<long long>(r) * stride, out + r * m, m, stride * p);
    const long long scale = n_ / n;
    cld* y = tmp_.data();
    for (int k = 0; k < m; ++k) {
      for (int r = 0; r < p; ++r) y[r] = out[r * m + k];
      for (int q = 0; q < p; ++q) {
        cld sum = 0;
        for (int r = 0; r < p; ++r)
          sum += y[r] * w_[(static_cast<long long>(r) * (k + q * m) * scale) % n_];
        out[k + q * m] = sum;
      }
    }
  }
  int n_;
  std::vector<cld> w_, out_, tmp_;
};

template <class Get>
double rel_rms(int n, Get get, const std::vector<cld>& ref) {
  long double err = 0, norm = 0;
  for (int k = 0; k < n; ++k) {
    err += std::norm(get(k) - ref[k]);
    norm += std::norm(ref[k]);
  }
  return static_cast<double>(std::sqrt(err / norm));
}

// One contestant: restores its input, then runs its transform `batch` times.
struct Contestant {
  virtual ~Contestant() = default;
  virtual void restore() = 0;
  virtual void run() = 0;
  std::vector<double> times;
};

// cft's arrays are aligned as FFTW's own (fftwf_alloc) are, and as the program's are.
struct Cft : Contestant {
  const std::vector<float>& re0;
  const std::vector<float>& im0;
  float* re;
  float* im;
  Cft(const std::vector<float>& r, const std::vector<float>& i) : re0(r), im0(i) {
    re = fftwf_alloc_real(r.size());
    im = fftwf_alloc_real(r.size());
  }
  ~Cft() override {
    fftwf_free(re);
    fftwf_free(im);
  }
  void restore() override {
    std::copy(re0.begin(), re0.end(), re);
    std::copy(im0.begin(), im0.end(), im);
  }
  void run() override {
    const int n = static_cast<int>(re0.size());
    int isn = 1;
    zeltra::numeric::cft(re, im, n, n, n, isn);
  }
};

struct Fftw : Contestant {
  const std::vector<float>& re0;
  const std::vector<float>& im0;
  fftwf_complex* in;
  fftwf_complex* out;
  fftwf_plan plan;
  Fftw(const std::vector<float>& r, const std::vector<float>& i, bool in_place, unsigned flags)
      : re0(r), im0(i) {
    const int n = static_cast<int>(r.size());
    in = fftwf_alloc_complex(n);
    out = in_place ? in : fftwf_alloc_complex(n);
    plan = fftwf_plan_dft_1d(n, in, out, FFTW_BACKWARD, flags);
  }
  ~Fftw() override {
    fftwf_destroy_plan(plan);
    if (out != in) fftwf_free(out);
    fftwf_free(in);
  }
  void restore() override {
    for (std::size_t k = 0; k < re0.size(); ++k) in[k][0] = re0[k], in[k][1] = im0[k];
  }
  void run() override { fftwf_execute(plan); }
};

void bench_length(int n) {
  std::mt19937 gen(static_cast<unsigned>(n));
  std::uniform_real_distribution<float> u(-1.0F, 1.0F);
  std::vector<float> re0(n), im0(n);
  for (int i = 0; i < n; ++i) re0[i] = u(gen), im0[i] = u(gen);

  Cft cft(re0, im0);
  // The quick plans first: FFTW_ESTIMATE would otherwise take the measured plans from the
  // wisdom that FFTW_MEASURE leaves.
  fftwf_forget_wisdom();
  Fftw estimate_in(re0, im0, true, FFTW_ESTIMATE), estimate_out(re0, im0, false, FFTW_ESTIMATE);
  Fftw measure_in(re0, im0, true, FFTW_MEASURE), measure_out(re0, im0, false, FFTW_MEASURE);
  Contestant* all[] = {&cft, &measure_in, &measure_out, &estimate_in, &estimate_out};

  // A batch of transforms in a row keeps the clock's own cost small beside short transforms;
  // the data grow by about sqrt(n) per transform, far from a float's range in a batch.
  const int batch = std::max(1, 16384 / n);
  using zeltra::bench::Clock;
  using zeltra::bench::median;
  using zeltra::bench::seconds_since;
  double total = 0;
  for (Contestant* c : all) c->restore(), c->run();  // first touch, plan's tables
  while ((total < 1.0 && cft.times.size() < 4000) || cft.times.size() < 31) {
    for (Contestant* c : all) {
      c->restore();
      const auto t0 = Clock::now();
      for (int b = 0; b < batch; ++b) c->run();
      c->times.push_back(seconds_since(t0));
      total += c->times.back();
    }
  }
  const double t_cft = median(cft.times);
  const double t_measure = std::min(median(measure_in.times), median(measure_out.times));
  const double t_estimate = std::min(median(estimate_in.times), median(estimate_out.times));

  std::vector<cld> in(n);
  for (int i = 0; i < n; ++i) in[i] = cld(re0[i], im0[i]);
  ReferenceFft reference(n);
  const std::vector<cld>& ref = reference.run(in);
  cft.restore();
  cft.run();
  const double e_cft = rel_rms(
      n, [&](int k) { return cld(cft.re[k], cft.im[k]); }, ref);
  measure_in.restore();
  measure_in.run();
  const double e_fftw = rel_rms(
      n, [&](int k) { return cld(measure_in.out[k][0], measure_in.out[k][1]); }, ref);

  std::printf("cft n=%d measure_ratio=%.2f estimate_ratio=%.2f error_ratio=%.2f\n", n,
              t_cft / t_measure, t_cft / t_estimate, e_cft / e_fftw);
  std::fflush(stdout);
}

}  // namespace

int main() {
  using namespace zeltra::numeric::detail;
  std::printf("cft simd=%s machine=%s\n", simd_name(simd_level()), simd_name(simd_machine()));
  for (int e = 10; e <= 19; ++e) bench_length(1 << e);
  // Mixed lengths: 2^6*3^2*5*7, 2^4*3^2*5^2*7*23, 2^10*3*5, 2^14*3*5.
  for (int n : {20160, 579600, 15360, 245760}) bench_length(n);
  return 0;
}
