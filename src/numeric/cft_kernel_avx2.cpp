// The kernel on AVX2 vectors of eight with fused multiply-adds (built with -mavx2 -mfma; run
// only where the processor has both).
#include <cstddef>

#include "numeric/cft_plan.h"

#if defined(__AVX2__) && defined(__FMA__)
#include <immintrin.h>

namespace zeltra::numeric::detail {
namespace {

// Runs the shared transform template on eight floats at a time. V8 wraps one 256-bit register with
// the arithmetic, the in-place transpose and the rotation factors, and execute_avx2 instantiates
// execute with it. Without both instruction sets at build time, the function gets a body that
// aborts, so the symbol exists in either build.
struct V8 {
  static constexpr int W = 8;
  __m256 v;
  static V8 load(const float* p) { return {_mm256_loadu_ps(p)}; }
  static void store(float* p, V8 x) { _mm256_storeu_ps(p, x.v); }
  static V8 set1(float x) { return {_mm256_set1_ps(x)}; }
  friend V8 operator+(V8 a, V8 b) { return {_mm256_add_ps(a.v, b.v)}; }
  friend V8 operator-(V8 a, V8 b) { return {_mm256_sub_ps(a.v, b.v)}; }
  friend V8 operator*(V8 a, V8 b) { return {_mm256_mul_ps(a.v, b.v)}; }
  friend V8 fmadd(V8 a, V8 b, V8 c) { return {_mm256_fmadd_ps(a.v, b.v, c.v)}; }
  friend V8 fmsub(V8 a, V8 b, V8 c) { return {_mm256_fmsub_ps(a.v, b.v, c.v)}; }
  __attribute__((always_inline)) static void transpose(V8* r) {
    __m256 t[8], u[8];
    for (int k = 0; k < 4; ++k) {
      t[2 * k] = _mm256_unpacklo_ps(r[2 * k].v, r[2 * k + 1].v);
      t[2 * k + 1] = _mm256_unpackhi_ps(r[2 * k].v, r[2 * k + 1].v);
    }
    // Unpack and shuffle stay within 128-bit halves, so u[4g + c] gets rows 4g ... 4g+3 of column
    // c in its low half and of column c+4 in its high half.
    for (int g = 0; g < 2; ++g) {
      __m256* tg = t + 4 * g;
      __m256* ug = u + 4 * g;
      ug[0] = _mm256_shuffle_ps(tg[0], tg[2], 0x44);
      ug[1] = _mm256_shuffle_ps(tg[0], tg[2], 0xEE);
      ug[2] = _mm256_shuffle_ps(tg[1], tg[3], 0x44);
      ug[3] = _mm256_shuffle_ps(tg[1], tg[3], 0xEE);
    }
    // 0x20 joins the low halves, 0x31 the high ones: element 1 of row 2 ends as element 2 of r[1].
    // Overwriting r is fine here, as t already took every row.
    for (int c = 0; c < 4; ++c) {
      r[c].v = _mm256_permute2f128_ps(u[c], u[c + 4], 0x20);
      r[c + 4].v = _mm256_permute2f128_ps(u[c], u[c + 4], 0x31);
    }
  }
  // The complex product (bc + i*bs)(c[t] + i*s[t]) for eight lanes, four doubles at a time,
  // rounded to float only at the end.
  __attribute__((always_inline)) static void rotation(const double* c, const double* s,
                                                      double bc, double bs, V8& wr, V8& wi) {
    const __m256d b_c = _mm256_set1_pd(bc), b_s = _mm256_set1_pd(bs);
    __m128 re[2], im[2];
    for (int h = 0; h < 2; ++h) {
      const __m256d ch = _mm256_loadu_pd(c + 4 * h), sh = _mm256_loadu_pd(s + 4 * h);
      __m256d cc = _mm256_mul_pd(b_c, ch), ss = _mm256_mul_pd(b_s, sh);
      __m256d cs = _mm256_mul_pd(b_c, sh), sc = _mm256_mul_pd(b_s, ch);
      // Hides the products from the compiler, which could otherwise contract them into the sums
      // below and skip their rounding to double.
      __asm__("" : "+x"(cc), "+x"(ss), "+x"(cs), "+x"(sc));  // no fused multiply-add
      re[h] = _mm256_cvtpd_ps(_mm256_sub_pd(cc, ss));
      im[h] = _mm256_cvtpd_ps(_mm256_add_pd(cs, sc));
    }
    wr.v = _mm256_set_m128(re[1], re[0]);
    wi.v = _mm256_set_m128(im[1], im[0]);
  }
};

}  // namespace
}  // namespace zeltra::numeric::detail

#include "numeric/cft_kernel.h"

namespace zeltra::numeric::detail {
void execute_avx2(Plan& plan, float* re, float* im, Work work) {
  execute<V8>(plan, re, im, work);
}
}  // namespace zeltra::numeric::detail

#else

#include <cstdlib>

namespace zeltra::numeric::detail {
// Built without these instructions: the dispatcher never selects this kernel.
void execute_avx2(Plan&, float*, float*, Work) {
  std::abort();
}
}  // namespace zeltra::numeric::detail

#endif
