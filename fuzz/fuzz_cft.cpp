// Feeds random lengths, strides and data to the FFT kernel.
//
// Input layout: 2 bytes (little-endian) pick the length n (2 ... 4097, the next one upwards that
// the kernel takes, its prime factors up to 23); 1 byte the instruction set (narrowest first,
// modulo the ones the processor has) and the call: one array (isn = 1 or -1), one interleaved
// complex array (isn = 2 or -2, the imaginary array one float after the real one), or two
// index sets of a two-row column-ordered array; the rest are the values, signed bytes read as
// real and imaginary parts in turn (missing ones are zero). Every array is exactly as long as
// the call needs on the heap, so one value beyond is an address-sanitizer report. The result is
// compared with the direct sum in double precision (lengths up to 600: about a third of a
// million products), and with the widest instruction set's result for longer lengths.
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "numeric/cft.h"

namespace {

using namespace zeltra::numeric;
using cd = std::complex<double>;

bool takes(int n) {
  detail::Factors f;
  return detail::factor_length(n, f) == detail::FactorStatus::ok;
}

// Relative rms distance of got from want (0 when both vanish).
double distance(const std::vector<cd>& got, const std::vector<cd>& want) {
  double err = 0, norm = 0;
  for (std::size_t k = 0; k < want.size(); ++k)
    err += std::norm(got[k] - want[k]), norm += std::norm(want[k]);
  return norm == 0 ? std::sqrt(err) : std::sqrt(err / norm);
}

// Transforms x (n values, each of `sets` index sets) with the given call; returns the results.
std::vector<cd> run(const std::vector<cd>& x, int n, int call, int sign) {
  const int sets = call == 2 ? 2 : 1;
  const std::size_t total = static_cast<std::size_t>(n) * sets;
  std::vector<cd> y(total);
  if (call == 1) {  // interleaved: re, im, re, im, ...
    std::vector<float> c(2 * total);
    for (std::size_t j = 0; j < total; ++j)
      c[2 * j] = static_cast<float>(x[j].real()), c[2 * j + 1] = static_cast<float>(x[j].imag());
    int isn = 2 * sign;
    cft(c.data(), c.data() + 1, n, n, n, isn);
    for (std::size_t j = 0; j < total; ++j) y[j] = {c[2 * j], c[2 * j + 1]};
    return y;
  }
  // Separate arrays; with two sets a 2 x n column-ordered array (value j of set r at 2j + r),
  // transformed along its second dimension.
  std::vector<float> a(total), b(total);
  for (std::size_t j = 0; j < total; ++j) {
    const std::size_t at = sets == 1 ? j : 2 * (j % n) + j / n;
    a[at] = static_cast<float>(x[j].real()), b[at] = static_cast<float>(x[j].imag());
  }
  int isn = sign;
  const int nt = static_cast<int>(total);
  cft(a.data(), b.data(), nt, n, nt, isn);
  for (std::size_t j = 0; j < total; ++j) {
    const std::size_t at = sets == 1 ? j : 2 * (j % n) + j / n;
    y[j] = {a[at], b[at]};
  }
  return y;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  int n = 2 + ((data[0] | (data[1] << 8)) & 4095);
  while (!takes(n)) ++n;
  const int pick = data[2];
  const int call = (pick >> 3) % 3;  // 0 one array, 1 interleaved, 2 two index sets
  const int sign = (pick & 4) != 0 ? -1 : 1;
  std::vector<detail::SimdLevel> levels;
  for (auto l : {detail::SimdLevel::scalar, detail::SimdLevel::sse2, detail::SimdLevel::avx2,
                 detail::SimdLevel::avx512}) {
    if (l <= detail::simd_machine()) levels.push_back(l);
  }
  const detail::SimdLevel level = levels[(pick & 3) % levels.size()];
  const int sets = call == 2 ? 2 : 1;
  std::vector<cd> x(static_cast<std::size_t>(n) * sets);
  for (std::size_t j = 0, at = 3; j < x.size(); ++j, at += 2) {
    const double re = at < size ? static_cast<std::int8_t>(data[at]) / 128.0 : 0.0;
    const double im = at + 1 < size ? static_cast<std::int8_t>(data[at + 1]) / 128.0 : 0.0;
    x[j] = {re, im};
  }

  detail::force_simd_level(level);
  const std::vector<cd> y = run(x, n, call, sign);
  detail::force_simd_level(detail::simd_machine());

  const double bound = 3e-7 * (1.0 + std::log2(static_cast<double>(n)));
  std::vector<cd> want(y.size());
  if (n <= 600) {
    std::vector<cd> w(n);
    for (int m = 0; m < n; ++m) w[m] = std::polar(1.0, sign * 6.283185307179586 * m / n);
    for (int s = 0; s < sets; ++s) {
      for (int k = 0; k < n; ++k) {
        cd sum = 0;
        for (long long j = 0, jk = 0; j < n; ++j, jk = (jk + k) % n) sum += x[s * n + j] * w[jk];
        want[s * n + k] = sum;
      }
    }
  } else {
    want = run(x, n, call, sign);
  }
  if (distance(y, want) > 2 * bound) std::abort();
  return 0;
}
