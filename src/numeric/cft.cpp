#include "numeric/cft.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "numeric/cft_plan.h"
#include "output/failure.h"
#include "output/record.h"
#include "output/units.h"

namespace zeltra::numeric {

using detail::Factors;
using detail::FactorStatus;

namespace detail {

FactorStatus factor_length(int n, Factors& out) {
  out = Factors{};
  // The list is built in a longer scratch list so that an overlong factorisation is told
  // apart instead of running past the end of the factor list.
  constexpr int kScratch = 64;
  int list[kScratch];
  int m = 0;
  auto push = [&](int f) {
    if (m < kScratch) list[m] = f;
    ++m;
  };
  long long k = n;
  while (k % 16 == 0) {
    push(4);
    k /= 16;
  }
  for (long long j = 3; j * j <= k; j += 2) {
    while (k % (j * j) == 0) {
      push(static_cast<int>(j));
      k /= j * j;
    }
  }
  int kt = 0;
  if (k <= 4) {
    kt = m;
    if (k != 1) push(static_cast<int>(k));
  } else {
    if (k % 4 == 0) {
      push(2);
      k /= 4;
    }
    kt = m;
    for (long long j = 2; j <= k; j = (j == 2) ? 3 : j + 2) {
      if (k % j == 0) {
        push(static_cast<int>(j));
        k /= j;
      }
      // A square-free remainder with no factor up to the largest kernel has a prime above it.
      if (j > kMaxPrime && k > 1) return FactorStatus::prime_too_large;
    }
  }
  for (int j = kt; j >= 1; --j) push(list[j - 1]);

  if (m > kMaxFactors) return FactorStatus::too_many_factors;
  long long square_free = 1;
  for (int i = 0; i < m; ++i) {
    if (list[i] > kMaxPrime) return FactorStatus::prime_too_large;
    if (i >= kt && i < m - kt) square_free *= list[i];
  }
  if (m - 2 * kt >= 2 && square_free - 1 > kMaxPerm) return FactorStatus::square_free_too_large;
  out.count = m;
  out.square = kt;
  std::copy_n(list, m, out.f);
  return FactorStatus::ok;
}

}  // namespace detail

// ---------------------------------------------------------------------------------------------
// Instruction sets
// ---------------------------------------------------------------------------------------------

namespace detail {

namespace {

SimdLevel machine_level() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
#if defined(ZELTRA_CFT_AVX512)
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq")) {
    return SimdLevel::avx512;
  }
#endif
#if defined(ZELTRA_CFT_AVX2)
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return SimdLevel::avx2;
#endif
#if defined(__SSE2__)
  return SimdLevel::sse2;
#endif
#endif
  return SimdLevel::scalar;
}

// The level asked for by ZELTRA_SIMD (scalar, sse2, avx2, avx512), else the machine's.
SimdLevel initial_level() {
  const SimdLevel best = machine_level();
  const char* env = std::getenv("ZELTRA_SIMD");
  if (env == nullptr) return best;
  for (SimdLevel l : {SimdLevel::scalar, SimdLevel::sse2, SimdLevel::avx2, SimdLevel::avx512}) {
    if (std::strcmp(env, simd_name(l)) == 0) return std::min(l, best);
  }
  return best;
}

SimdLevel& level_in_use() {
  static SimdLevel level = initial_level();
  return level;
}

}  // namespace

const char* simd_name(SimdLevel level) {
  switch (level) {
    case SimdLevel::scalar:
      return "scalar";
    case SimdLevel::sse2:
      return "sse2";
    case SimdLevel::avx2:
      return "avx2";
    case SimdLevel::avx512:
      return "avx512";
  }
  return "scalar";
}

SimdLevel simd_machine() {
  static const SimdLevel best = machine_level();
  return best;
}

SimdLevel simd_level() {
  return level_in_use();
}

SimdLevel force_simd_level(SimdLevel level) {
  level_in_use() = std::min(level, simd_machine());
  return level_in_use();
}

int vector_width(int n, SimdLevel level) {
  static constexpr struct {
    SimdLevel level;
    int width;
  } kWidths[] = {{SimdLevel::avx512, 16}, {SimdLevel::avx2, 8}, {SimdLevel::sse2, 4}};
  for (const auto& w : kWidths) {
    if (level >= w.level && n % w.width == 0 && w.width * w.width <= n) return w.width;
  }
  return 1;
}

}  // namespace detail

// ---------------------------------------------------------------------------------------------
// The transform
// ---------------------------------------------------------------------------------------------

namespace {

[[noreturn]] void error_finish(int& isn) {
  isn = 0;
  output::write_record(output::kUnitStdout, R"("0ARRAY BOUNDS EXCEEDED WITHIN SUBROUTINE CFT")");
  output::stop_silent();
}

using Executor = void (*)(detail::Plan&, float*, float*, detail::Work);

Executor executor_for(int width) {
  switch (width) {
    case 16:
      return detail::execute_avx512;
    case 8:
      return detail::execute_avx2;
    case 4:
      return detail::execute_sse2;
    default:
      return detail::execute_scalar;
  }
}

// The transform of every index set, with `given` as the first pair of working arrays (the
// plan's own when it has none).
void transform(float a[], float b[], int ntot, int n, int nspan, int& isn, detail::Work given) {
  // nspan < n leaves no complete index set (and nspan <= 0 would never end the loop over them).
  if (n < 2 || isn == 0 || nspan < n) return;
  const int width = detail::vector_width(n, detail::simd_level());
  // A length transformed again has its plan kept and needs no new check of its factors (the
  // check took 1 % of a 1024-point transform, the whole call's overhead 5 %).
  detail::Plan* kept = detail::kept_plan(n, width);
  if (kept == nullptr) {
    Factors fl;
    if (detail::factor_length(n, fl) != FactorStatus::ok) error_finish(isn);
    kept = &detail::plan_for(n, width);
  }
  detail::Plan& plan = *kept;
  const bool own = given.r == nullptr && plan.nwork != 0;
  const Executor executor = executor_for(width);
  auto run = [&](detail::Plan& p, float* re, float* im) {
    executor(p, re, im, own ? detail::own_work(p, re, im) : given);
  };
  // The kernel has the positive exponent; the negative one is its transform of the data with
  // the real and imaginary parts exchanged (which exchanges them in the result too).
  float* re = isn > 0 ? a : b;
  float* im = isn > 0 ? b : a;
  const std::ptrdiff_t inc = std::abs(static_cast<std::ptrdiff_t>(isn));
  const std::ptrdiff_t nt = inc * ntot;
  const std::ptrdiff_t ks = inc * nspan;
  const std::ptrdiff_t jc = ks / n;  // spacing of consecutive values of this dimension
  for (std::ptrdiff_t q = 0; q + ks <= nt; q += ks) {
    if (jc == 1) {
      run(plan, re + q, im + q);
      continue;
    }
    // Values of an index set that are not adjacent are gathered into the plan's set arrays.
    if (plan.set.size() == 0) plan.set = detail::AlignedFloats(2 * static_cast<std::size_t>(n));
    float* sr = plan.set.data();
    float* si = plan.set.data() + n;
    for (std::ptrdiff_t r = 0; r < jc; r += inc) {
      const float* xr = re + q + r;
      const float* xi = im + q + r;
      for (int j = 0; j < n; ++j) sr[j] = xr[j * jc], si[j] = xi[j * jc];
      run(plan, sr, si);
      float* yr = re + q + r;
      float* yi = im + q + r;
      for (int j = 0; j < n; ++j) yr[j * jc] = sr[j], yi[j * jc] = si[j];
    }
  }
}

}  // namespace

void cft(float a[], float b[], int ntot, int n, int nspan, int& isn) {
  transform(a, b, ntot, n, nspan, isn, {});
}

void cft_using(float a[], float b[], int n, int& isn, std::span<float> work) {
  if (isn != 1 && isn != -1) {
    transform(a, b, n, n, n, isn, {});
    return;
  }
  const std::size_t two_n = 2 * static_cast<std::size_t>(std::max(n, 0));
  const std::size_t apart = work.size() >= two_n + kWorkApart ? kWorkApart : 0;
  const detail::Work w =
      work.size() >= two_n ? detail::Work{work.data(), work.data() + n + apart} : detail::Work{};
  transform(a, b, n, n, n, isn, w);
}

}  // namespace zeltra::numeric
