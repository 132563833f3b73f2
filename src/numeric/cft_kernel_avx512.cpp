// The kernel on AVX-512 vectors of sixteen (built with -mavx512f -mavx512dq and FMA; run only
// where the processor has AVX-512F and DQ).
#include <cstddef>

#include "numeric/cft_plan.h"

#if defined(__AVX512F__) && defined(__AVX512DQ__)
#include <immintrin.h>

namespace zeltra::numeric::detail {
namespace {

struct V16 {
  static constexpr int W = 16;
  __m512 v;
  static V16 load(const float* p) { return {_mm512_loadu_ps(p)}; }
  static void store(float* p, V16 x) { _mm512_storeu_ps(p, x.v); }
  static V16 set1(float x) { return {_mm512_set1_ps(x)}; }
  friend V16 operator+(V16 a, V16 b) { return {_mm512_add_ps(a.v, b.v)}; }
  friend V16 operator-(V16 a, V16 b) { return {_mm512_sub_ps(a.v, b.v)}; }
  friend V16 operator*(V16 a, V16 b) { return {_mm512_mul_ps(a.v, b.v)}; }
  friend V16 fmadd(V16 a, V16 b, V16 c) { return {_mm512_fmadd_ps(a.v, b.v, c.v)}; }
  friend V16 fmsub(V16 a, V16 b, V16 c) { return {_mm512_fmsub_ps(a.v, b.v, c.v)}; }
  // Pairs of rows interleaved, then pairs of pairs, then the 128-bit quarters gathered twice:
  // column c ends in row c.
  __attribute__((always_inline)) static void transpose(V16* r) {
    __m512 t[16], u[16];
    for (int k = 0; k < 8; ++k) {
      t[2 * k] = _mm512_unpacklo_ps(r[2 * k].v, r[2 * k + 1].v);
      t[2 * k + 1] = _mm512_unpackhi_ps(r[2 * k].v, r[2 * k + 1].v);
    }
    // u[4g + c]: rows 4g ... 4g+3 of the columns c, c+4, c+8, c+12 (one per quarter).
    for (int g = 0; g < 4; ++g) {
      const __m512d* tg = reinterpret_cast<const __m512d*>(t + 4 * g);
      u[4 * g + 0] = _mm512_castpd_ps(_mm512_unpacklo_pd(tg[0], tg[2]));
      u[4 * g + 1] = _mm512_castpd_ps(_mm512_unpackhi_pd(tg[0], tg[2]));
      u[4 * g + 2] = _mm512_castpd_ps(_mm512_unpacklo_pd(tg[1], tg[3]));
      u[4 * g + 3] = _mm512_castpd_ps(_mm512_unpackhi_pd(tg[1], tg[3]));
    }
    for (int c = 0; c < 4; ++c) {
      const __m512 a0 = _mm512_shuffle_f32x4(u[c], u[4 + c], 0x88);  // columns c, c+8
      const __m512 a1 = _mm512_shuffle_f32x4(u[8 + c], u[12 + c], 0x88);
      const __m512 b0 = _mm512_shuffle_f32x4(u[c], u[4 + c], 0xDD);  // columns c+4, c+12
      const __m512 b1 = _mm512_shuffle_f32x4(u[8 + c], u[12 + c], 0xDD);
      r[c].v = _mm512_shuffle_f32x4(a0, a1, 0x88);
      r[c + 8].v = _mm512_shuffle_f32x4(a0, a1, 0xDD);
      r[c + 4].v = _mm512_shuffle_f32x4(b0, b1, 0x88);
      r[c + 12].v = _mm512_shuffle_f32x4(b0, b1, 0xDD);
    }
  }
  __attribute__((always_inline)) static void rotation(const double* c, const double* s,
                                                      double bc, double bs, V16& wr, V16& wi) {
    const __m512d b_c = _mm512_set1_pd(bc), b_s = _mm512_set1_pd(bs);
    __m256 re[2], im[2];
    for (int h = 0; h < 2; ++h) {
      const __m512d ch = _mm512_loadu_pd(c + 8 * h), sh = _mm512_loadu_pd(s + 8 * h);
      __m512d cc = _mm512_mul_pd(b_c, ch), ss = _mm512_mul_pd(b_s, sh);
      __m512d cs = _mm512_mul_pd(b_c, sh), sc = _mm512_mul_pd(b_s, ch);
      __asm__("" : "+v"(cc), "+v"(ss), "+v"(cs), "+v"(sc));  // no fused multiply-add
      re[h] = _mm512_cvtpd_ps(_mm512_sub_pd(cc, ss));
      im[h] = _mm512_cvtpd_ps(_mm512_add_pd(cs, sc));
    }
    wr.v = _mm512_insertf32x8(_mm512_castps256_ps512(re[0]), re[1], 1);
    wi.v = _mm512_insertf32x8(_mm512_castps256_ps512(im[0]), im[1], 1);
  }
};

}  // namespace
}  // namespace zeltra::numeric::detail

#include "numeric/cft_kernel.h"

namespace zeltra::numeric::detail {
void execute_avx512(Plan& plan, float* re, float* im, Work work) {
  execute<V16>(plan, re, im, work);
}
}  // namespace zeltra::numeric::detail

#else

#include <cstdlib>

namespace zeltra::numeric::detail {
// Built without these instructions: the dispatcher never selects this kernel.
void execute_avx512(Plan&, float*, float*, Work) {
  std::abort();
}
}  // namespace zeltra::numeric::detail

#endif
