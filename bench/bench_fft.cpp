// cft against FFTW's single-precision split-array transform of the same data, same sign.
//
// For each length: the median time of one in-place transform (data restored before each run,
// outside the timing; FFTW planned with FFTW_ESTIMATE outside the timing), and the rms error
// of each result relative to a long-double transform of the same single-precision input. One
// line per length:
//   cft n=<n> time_ratio=<cft/fftw> error_ratio=<cft rms error / fftw rms error>
#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <random>
#include <vector>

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
    for (int r = 0; r < p; ++r) step(in + static_cast<long long>(r) * stride, out + r * m, m, stride * p);
    const long long scale = n_ / n;
    cld* y = tmp_.data();
    for (int k = 0; k < m; ++k) {
      for (int r = 0; r < p; ++r) y[r] = out[r * m + k];
      for (int q = 0; q < p; ++q) {
        cld sum = 0;
        for (int r = 0; r < p; ++r) sum += y[r] * w_[(static_cast<long long>(r) * (k + q * m) * scale) % n_];
        out[k + q * m] = sum;
      }
    }
  }
  int n_;
  std::vector<cld> w_, out_, tmp_;
};

double rel_rms(const std::vector<float>& re, const std::vector<float>& im,
               const std::vector<cld>& ref) {
  long double err = 0, norm = 0;
  for (std::size_t k = 0; k < ref.size(); ++k) {
    err += std::norm(cld(re[k], im[k]) - ref[k]);
    norm += std::norm(ref[k]);
  }
  return static_cast<double>(std::sqrt(err / norm));
}

// Median times of two transforms, run alternately on the same restored input so that both see
// the same machine load.
template <class First, class Second>
void median_seconds(const std::vector<float>& re0, const std::vector<float>& im0,
                    std::vector<float>& re, std::vector<float>& im, First&& first,
                    Second&& second, double& t_first, double& t_second) {
  using clock = std::chrono::steady_clock;
  std::vector<double> times[2];
  double total = 0;
  auto run = [&](auto& transform, std::vector<double>& out) {
    std::copy(re0.begin(), re0.end(), re.begin());
    std::copy(im0.begin(), im0.end(), im.begin());
    const auto t0 = clock::now();
    transform();
    const auto t1 = clock::now();
    out.push_back(std::chrono::duration<double>(t1 - t0).count());
    total += out.back();
  };
  while ((total < 0.6 && times[0].size() < 4000) || times[0].size() < 21) {
    run(first, times[0]);
    run(second, times[1]);
  }
  for (auto& t : times) std::nth_element(t.begin(), t.begin() + t.size() / 2, t.end());
  t_first = times[0][times[0].size() / 2];
  t_second = times[1][times[1].size() / 2];
}

void bench_length(int n) {
  std::mt19937 gen(static_cast<unsigned>(n));
  std::uniform_real_distribution<float> u(-1.0F, 1.0F);
  std::vector<float> re0(n), im0(n);
  for (int i = 0; i < n; ++i) re0[i] = u(gen), im0[i] = u(gen);

  std::vector<cld> in(n);
  for (int i = 0; i < n; ++i) in[i] = cld(re0[i], im0[i]);
  ReferenceFft reference(n);
  const std::vector<cld>& ref = reference.run(in);

  std::vector<float> re(n), im(n);
  // FFTW's split transform has the negative exponent; exchanging the real and imaginary arrays
  // gives the positive one, as cft with isn = 1.
  fftwf_iodim dim{n, 1, 1};
  fftwf_plan plan = fftwf_plan_guru_split_dft(1, &dim, 0, nullptr, im.data(), re.data(),
                                              im.data(), re.data(), FFTW_ESTIMATE);
  auto run_fftw = [&] { fftwf_execute_split_dft(plan, im.data(), re.data(), im.data(), re.data()); };
  auto run_cft = [&] {
    int isn = 1;
    zeltra::numeric::cft(re.data(), im.data(), n, n, n, isn);
  };
  double t_fftw = 0, t_cft = 0;
  median_seconds(re0, im0, re, im, run_fftw, run_cft, t_fftw, t_cft);

  std::copy(re0.begin(), re0.end(), re.begin());
  std::copy(im0.begin(), im0.end(), im.begin());
  run_fftw();
  const double e_fftw = rel_rms(re, im, ref);
  fftwf_destroy_plan(plan);
  std::copy(re0.begin(), re0.end(), re.begin());
  std::copy(im0.begin(), im0.end(), im.begin());
  run_cft();
  const double e_cft = rel_rms(re, im, ref);

  std::printf("cft n=%d time_ratio=%.2f error_ratio=%.2f\n", n, t_cft / t_fftw, e_cft / e_fftw);
  std::fflush(stdout);
}

}  // namespace

int main() {
  for (int n : {1 << 10, 1 << 12, 1 << 14, 1 << 16, 1 << 18, 1 << 19, 20160, 579600}) bench_length(n);
  return 0;
}
