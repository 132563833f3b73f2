// The kernel on plain floats (any length) and on SSE2 vectors of four, which every x86-64
// processor has.
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "numeric/cft_plan.h"

namespace zeltra::numeric::detail {
namespace {

// Instantiates the shared transform template for one float and for four. VScalar and V4 offer the
// same load, store and arithmetic, so execute is written once against either. V4 adds the
// transpose and rotation that work across lanes; with a width of 1 there are no lanes to exchange,
// and make_plan leaves the lane tables empty.
struct VScalar {
  static constexpr int W = 1;
  float v;
  static VScalar load(const float* p) { return {*p}; }
  static void store(float* p, VScalar x) { *p = x.v; }
  static VScalar set1(float x) { return {x}; }
  friend VScalar operator+(VScalar a, VScalar b) { return {a.v + b.v}; }
  friend VScalar operator-(VScalar a, VScalar b) { return {a.v - b.v}; }
  friend VScalar operator*(VScalar a, VScalar b) { return {a.v * b.v}; }
  friend VScalar fmadd(VScalar a, VScalar b, VScalar c) { return {a.v * b.v + c.v}; }
  friend VScalar fmsub(VScalar a, VScalar b, VScalar c) { return {a.v * b.v - c.v}; }
};

#if defined(__SSE2__)
struct V4 {
  static constexpr int W = 4;
  __m128 v;
  static V4 load(const float* p) { return {_mm_loadu_ps(p)}; }
  static void store(float* p, V4 x) { _mm_storeu_ps(p, x.v); }
  static V4 set1(float x) { return {_mm_set1_ps(x)}; }
  friend V4 operator+(V4 a, V4 b) { return {_mm_add_ps(a.v, b.v)}; }
  friend V4 operator-(V4 a, V4 b) { return {_mm_sub_ps(a.v, b.v)}; }
  friend V4 operator*(V4 a, V4 b) { return {_mm_mul_ps(a.v, b.v)}; }
  // SSE2 has no fused form, so the product is rounded before the sum and the last bits can differ
  // from those of the AVX2 and AVX-512 kernels.
  friend V4 fmadd(V4 a, V4 b, V4 c) { return {_mm_add_ps(_mm_mul_ps(a.v, b.v), c.v)}; }
  friend V4 fmsub(V4 a, V4 b, V4 c) { return {_mm_sub_ps(_mm_mul_ps(a.v, b.v), c.v)}; }
  __attribute__((always_inline)) static void transpose(V4* r) {
    _MM_TRANSPOSE4_PS(r[0].v, r[1].v, r[2].v, r[3].v);
  }
  // Reads four doubles each from c and s, two per round of the loop, and turns each pair by the
  // one factor bc + i*bs.
  __attribute__((always_inline)) static void rotation(const double* c, const double* s,
                                                      double bc, double bs, V4& wr, V4& wi) {
    const __m128d b_c = _mm_set1_pd(bc), b_s = _mm_set1_pd(bs);
    __m128 re[2], im[2];
    for (int h = 0; h < 2; ++h) {
      const __m128d ch = _mm_loadu_pd(c + 2 * h), sh = _mm_loadu_pd(s + 2 * h);
      __m128d cc = _mm_mul_pd(b_c, ch), ss = _mm_mul_pd(b_s, sh);
      __m128d cs = _mm_mul_pd(b_c, sh), sc = _mm_mul_pd(b_s, ch);
      __asm__("" : "+x"(cc), "+x"(ss), "+x"(cs), "+x"(sc));  // no fused multiply-add
      re[h] = _mm_cvtpd_ps(_mm_sub_pd(cc, ss));
      im[h] = _mm_cvtpd_ps(_mm_add_pd(cs, sc));
    }
    // Each conversion leaves its two floats in the low half of a register; this joins them as
    // lanes 0, 1 and 2, 3.
    wr.v = _mm_movelh_ps(re[0], re[1]);
    wi.v = _mm_movelh_ps(im[0], im[1]);
  }
};
#endif

}  // namespace
}  // namespace zeltra::numeric::detail

#include "numeric/cft_kernel.h"

namespace zeltra::numeric::detail {

void execute_scalar(Plan& plan, float* re, float* im, Work work) {
  execute<VScalar>(plan, re, im, work);
}

#if defined(__SSE2__)
void execute_sse2(Plan& plan, float* re, float* im, Work work) {
  execute<V4>(plan, re, im, work);
}
#else
// Without SSE2 the same entry point still links and does its work one float at a time, instead of
// aborting as the wider kernels do.
void execute_sse2(Plan& plan, float* re, float* im, Work work) {
  execute<VScalar>(plan, re, im, work);
}
#endif

}  // namespace zeltra::numeric::detail
