// The FFT kernel against FFTW's double-precision transform of the same single-precision input:
// every length from 2 to 512 that the kernel takes and a sample of the longer ones up to 2^19
// (all powers of two among them), at every instruction set the processor has; the
// instruction sets against each other; and lengths taken in turn beyond the plans kept.
#include <fftw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "numeric/cft.h"

namespace zeltra::numeric {
namespace {

using detail::SimdLevel;

bool takes(int n) {
  detail::Factors f;
  return detail::factor_length(n, f) == detail::FactorStatus::ok;
}

std::vector<int> lengths() {
  std::vector<int> v;
  for (int n = 2; n <= 512; ++n) {
    if (takes(n)) v.push_back(n);
  }
  for (int e = 10; e <= 19; ++e) v.push_back(1 << e);
  // Three lengths per doubling, each the first one the kernel takes from a random start.
  std::mt19937 gen(2024);
  for (int e = 9; e < 19; ++e) {
    std::uniform_int_distribution<int> pick(1 << e, (2 << e) - 1);
    for (int k = 0; k < 3; ++k) {
      int n = pick(gen);
      while (!takes(n)) ++n;
      v.push_back(n);
    }
  }
  v.insert(v.end(), {20160, 579600, 15360, 245760});
  return v;
}

std::vector<SimdLevel> machine_levels() {
  std::vector<SimdLevel> v;
  for (auto l : {SimdLevel::scalar, SimdLevel::sse2, SimdLevel::avx2, SimdLevel::avx512}) {
    if (l <= detail::simd_machine()) v.push_back(l);
  }
  return v;
}

double bound(int n) {
  return 3e-7 * (1.0 + std::log2(static_cast<double>(n)));
}

struct Signal {
  std::vector<float> re, im;
};

// n random values in [-1, 1) into s (which may be longer).
void random_signal(int n, unsigned seed, Signal& s) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> u(-1.0F, 1.0F);
  s.re.resize(std::max<std::size_t>(s.re.size(), n));
  s.im.resize(s.re.size());
  for (int i = 0; i < n; ++i) s.re[i] = u(gen), s.im[i] = u(gen);
}

// FFTW's transforms with exp(+2 pi i j k / n) in double precision, one plan per length, on
// arrays kept for all lengths (the sanitizer build makes every allocation slow).
class FftwReference {
 public:
  explicit FftwReference(int most)
      : in_(fftw_alloc_complex(most)), out_(fftw_alloc_complex(most)) {}
  ~FftwReference() {
    if (plan_ != nullptr) fftw_destroy_plan(plan_);
    fftw_free(in_);
    fftw_free(out_);
  }
  // The transform of (re, im) with the sign of `sign`: the negative one is the positive one of
  // the data with real and imaginary parts exchanged, exchanged back.
  const fftw_complex* run(const float* re, const float* im, int n, int sign) {
    if (n != n_) {
      if (plan_ != nullptr) fftw_destroy_plan(plan_);
      plan_ = fftw_plan_dft_1d(n, in_, out_, FFTW_BACKWARD, FFTW_ESTIMATE);
      n_ = n;
    }
    const int r = sign > 0 ? 0 : 1;
    for (int j = 0; j < n; ++j) in_[j][r] = re[j], in_[j][1 - r] = im[j];
    fftw_execute(plan_);
    if (sign < 0) {
      for (int k = 0; k < n; ++k) std::swap(out_[k][0], out_[k][1]);
    }
    return out_;
  }

 private:
  fftw_complex* in_;
  fftw_complex* out_;
  fftw_plan plan_ = nullptr;
  int n_ = 0;
};

// Relative rms difference of (re, im) from the complex values ref.
double rel_rms(const float* re, const float* im, const fftw_complex* ref, int n) {
  double err = 0, norm = 0;
  for (int k = 0; k < n; ++k) {
    const double dr = re[k] - ref[k][0], di = im[k] - ref[k][1];
    err += dr * dr + di * di;
    norm += ref[k][0] * ref[k][0] + ref[k][1] * ref[k][1];
  }
  return std::sqrt(err / norm);
}

// A level runs for a length only when its vector width for it differs from the narrower
// levels' (the same width is the same code); the plain-float kernel, which every level uses for
// the lengths that no vector width divides, is forced only up to 4096.
TEST(CftAgainstFftw, EveryLevelMatchesFftwAndTheOtherLevels) {
  const std::vector<int> ns = lengths();
  const int most = *std::max_element(ns.begin(), ns.end());
  const std::vector<SimdLevel> all = machine_levels();
  FftwReference fftw(most);
  fftw_complex* widest = fftw_alloc_complex(most);
  Signal x;
  std::vector<Signal> ys(all.size(),
                         Signal{std::vector<float>(most + 32), std::vector<float>(most + 32)});
  // The kernel's passes depend on whether the arrays are on cache lines: every other length is
  // transformed on 64-byte boundaries, the others three floats past one.
  auto at_line = [](std::vector<float>& v, std::size_t offset) {
    const auto base = (reinterpret_cast<std::uintptr_t>(v.data()) + 63) / 64 * 64;
    return reinterpret_cast<float*>(base) + offset;
  };
  std::size_t count = 0;
  for (int n : ns) {
    const std::size_t offset = count++ % 2 == 0 ? 0 : 3;
    std::vector<std::size_t> runs;
    for (std::size_t l = 0; l < all.size(); ++l) {
      const int w = detail::vector_width(n, all[l]);
      if (w == 1 && n > 4096 && l + 1 < all.size()) continue;
      if (!runs.empty() && detail::vector_width(n, all[runs.back()]) == w) runs.pop_back();
      runs.push_back(l);
    }
    for (int sign : {1, -1}) {
      // The negative sign is the same kernel on exchanged arrays: the short lengths show it.
      if (sign < 0 && n > 4096) continue;
      random_signal(n, static_cast<unsigned>(n) * 2 + (sign > 0), x);
      const fftw_complex* ref = fftw.run(x.re.data(), x.im.data(), n, sign);
      for (std::size_t l : runs) {
        detail::force_simd_level(all[l]);
        float* yr = at_line(ys[l].re, offset);
        float* yi = at_line(ys[l].im, offset);
        std::copy_n(x.re.begin(), n, yr);
        std::copy_n(x.im.begin(), n, yi);
        int isn = sign;
        cft(yr, yi, n, n, n, isn);
        ASSERT_LT(rel_rms(yr, yi, ref, n), bound(n))
            << "n=" << n << " sign=" << sign << " " << detail::simd_name(all[l]);
      }
      detail::force_simd_level(detail::simd_machine());
      // The levels differ by rounding only: no more from each other than from FFTW's result.
      const float* wr = at_line(ys[runs.back()].re, offset);
      const float* wi = at_line(ys[runs.back()].im, offset);
      for (int k = 0; k < n; ++k) widest[k][0] = wr[k], widest[k][1] = wi[k];
      for (std::size_t r = 0; r + 1 < runs.size(); ++r) {
        ASSERT_LT(
            rel_rms(at_line(ys[runs[r]].re, offset), at_line(ys[runs[r]].im, offset), widest, n),
            2 * bound(n))
            << "n=" << n << " " << detail::simd_name(all[runs[r]]) << " against the widest";
      }
    }
  }
  fftw_free(widest);
}

// Lengths in turn, more of them than the kernel keeps plans for, and each again: a plan that was
// dropped is made anew, one that was kept is still right.
TEST(CftAgainstFftw, LengthsTakenInTurnBeyondTheKeptPlans) {
  FftwReference fftw(1 << 15);
  const int ns[] = {4096, 20160, 60, 1024, 23 * 16, 4096, 60, 4096, 1 << 15, 20160, 1024};
  for (int n : ns) {
    Signal x;
    random_signal(n, static_cast<unsigned>(n), x);
    Signal y = x;
    int isn = 1;
    cft(y.re.data(), y.im.data(), n, n, n, isn);
    EXPECT_LT(rel_rms(y.re.data(), y.im.data(), fftw.run(x.re.data(), x.im.data(), n, 1), n),
              bound(n))
        << n;
  }
}

}  // namespace
}  // namespace zeltra::numeric
