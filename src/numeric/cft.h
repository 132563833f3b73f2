// Mixed-radix fast Fourier transform: the program's only Fourier transform.
//
// Singleton's interface and limits: an in-place, unscaled complex transform of any length whose
// prime factors do not exceed 23, on separate arrays of real and imaginary parts in single
// precision. The work is done by a self-sorting (Stockham) kernel with radix 2, 3, 4, 5, 8,
// 16 and general odd butterflies on vectors of real and imaginary parts (plain floats, SSE2,
// AVX2 with FMA or AVX-512, whichever the processor has; see cft_plan.h), so no unscrambling
// pass is needed.
//
// State: the plans of the last few lengths (their rotation factors and working arrays, these
// allocated only when a call comes without its own), kept so that a length transformed again
// needs no new tables and allocates nothing; the instruction set in use. Not re-entrant.
#pragma once

#include <cstddef>
#include <span>

namespace zeltra::numeric {

// Replaces, for every index set of the current dimension, x(0) ... x(n-1) by
//   X(k) = sum over j of x(j) * exp(s * 2*pi*i * j*k / n),   s = sign of isn,
// without scaling (a call with isn = 1 and one with isn = -1 multiply the data by n).
//   a, b   real and imaginary parts (ntot values each, |isn| apart)
//   ntot   total number of complex values
//   n      length of the dimension being transformed (n < 2: nothing happens)
//   nspan  n times the spacing of consecutive values of this dimension; a one-dimensional
//          transform has ntot = n = nspan, a column-ordered array is transformed by one call
//          per dimension with nspan = product of the lengths up to this dimension
//          (nspan < n: no complete index set, nothing happens)
//   isn    sign of the exponent; |isn| is the step between values (2 with b = a + 1 transforms
//          one interleaved complex array)
// A length outside the routine's limits (a prime factor above 23, square-free factors whose
// product exceeds 210, more than 11 factors) sets isn to 0, writes
// "0ARRAY BOUNDS EXCEEDED WITHIN SUBROUTINE CFT" on the terminal and stops the program
// (status 0); the data are left untouched.
void cft(float a[], float b[], int ntot, int n, int nspan, int& isn);

// cft of one one-dimensional transform (ntot = n = nspan) with `work` as the kernel's working
// arrays instead of the plan's own: at least 2n floats, overlapping neither a nor b, whatever
// they hold overwritten. For a caller that holds memory it has no use for during the transform
// (the driver's complex spectrum, about to be replaced by the result): the plan of a long
// transform then needs no n values of working memory of its own. Best on 64-byte boundaries.
// With kWorkApart floats more, the imaginary working array starts that much after the real one
// ends: two arrays of a length that is a multiple of 1024 that start at the same place within
// a page put the values the kernel reads or writes together into the same sets of the cache.
// With |isn| other than 1, or fewer than 2n floats, it is cft itself.
constexpr std::size_t kWorkApart = 256;  // 1 KiB
void cft_using(float a[], float b[], int n, int& isn, std::span<float> work);

namespace detail {

// Instruction sets of the kernel, narrowest first.
enum class SimdLevel { scalar, sse2, avx2, avx512 };

const char* simd_name(SimdLevel level);  // "scalar", "sse2", "avx2", "avx512"
// The widest the processor (and this build) has.
SimdLevel simd_machine();
// The one in use: the machine's, or the narrower one named by the environment variable
// ZELTRA_SIMD when the program started.
SimdLevel simd_level();
// Uses `level` from now on, or the machine's widest if that is narrower; returns the one in use.
SimdLevel force_simd_level(SimdLevel level);
// The vector width the kernel takes for length n at `level` (1, 4, 8 or 16).
int vector_width(int n, SimdLevel level);

constexpr int kMaxFactors = 11;  // entries of the factor list
constexpr int kMaxPrime = 23;    // largest odd prime factor with a stage kernel
constexpr int kMaxPerm = 209;    // square-free product minus one that the permutation holds

struct Factors {
  int count = 0;   // factors in processing order
  int square = 0;  // the first `square` factors stand for squares and recur mirrored at the end
  int f[kMaxFactors] = {};
};

enum class FactorStatus { ok, too_many_factors, prime_too_large, square_free_too_large };

// Factors n (n >= 2) into the processing order of the transform and checks the limits.
FactorStatus factor_length(int n, Factors& out);

}  // namespace detail

}  // namespace zeltra::numeric
