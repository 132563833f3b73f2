// The stage loops of the transform kernel, written once over a vector type V and compiled
// once per instruction set (cft_kernel_base.cpp, cft_kernel_avx2.cpp, cft_kernel_avx512.cpp).
//
// V provides: W (lanes), load/store (any alignment), set1 (broadcast), + - *, fmadd(a, b, c) =
// a*b + c, fmsub(a, b, c) = a*b - c, and for W > 1 transpose(V[W]) (W x W, rows to columns) and
// rotation(c, s, bc, bs, wr, wi): lanes t of wr = float(bc*c[t] - bs*s[t]) and
// wi = float(bc*s[t] + bs*c[t]) from doubles, each product rounded in double before the sum
// (never fused), so that every instruction set makes the same floats.
//
// Everything here has internal linkage and calls nothing outside the file: each instruction
// set's translation unit gets its own copy, and no copy built for a wider instruction set can
// be picked by the linker for code that runs on a processor without it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "numeric/cft_plan.h"

namespace zeltra::numeric::detail {
namespace {

using std::ptrdiff_t;

// The butterflies work on arrays of vectors that must stay in registers: they are always
// inlined into their stage loop.
#define ZELTRA_CFT_INLINE inline __attribute__((always_inline))

// ---------------------------------------------------------------------------------------------
// Complex arithmetic on vectors of real and imaginary parts
// ---------------------------------------------------------------------------------------------

// (r, i) *= (wr, wi)
template <class V>
ZELTRA_CFT_INLINE void cmul(V& r, V& i, V wr, V wi) {
  const V t = r;
  r = fmsub(t, wr, i * wi);
  i = fmadd(t, wi, i * wr);
}

// ---------------------------------------------------------------------------------------------
// Butterflies: x[0 ... R-1] replaced by X(k) = sum over j of x(j) exp(+2*pi*i*j*k/R)
// ---------------------------------------------------------------------------------------------

constexpr float kSqrtHalf = 0.70710678118654752440F;
constexpr float kSin60 = 0.86602540378443864676F;
constexpr float kCos72 = 0.30901699437494742410F;
constexpr float kSin72 = 0.95105651629515357212F;
constexpr float kCos144 = -0.80901699437494742410F;
constexpr float kSin144 = 0.58778525229247312917F;
constexpr float kCos22 = 0.92387953251128675613F;  // 22.5 degrees
constexpr float kSin22 = 0.38268343236508977173F;

template <class V>
ZELTRA_CFT_INLINE void bfly2(V* r, V* i) {
  const V tr = r[0] - r[1], ti = i[0] - i[1];
  r[0] = r[0] + r[1];
  i[0] = i[0] + i[1];
  r[1] = tr;
  i[1] = ti;
}

// Four values at x[0], x[d], x[2d], x[3d].
template <class V, int D = 1>
ZELTRA_CFT_INLINE void bfly4(V* r, V* i) {
  const V ar = r[0] + r[2 * D], ai = i[0] + i[2 * D];
  const V sr = r[0] - r[2 * D], si = i[0] - i[2 * D];
  const V br = r[D] + r[3 * D], bi = i[D] + i[3 * D];
  const V dr = r[D] - r[3 * D], di = i[D] - i[3 * D];
  r[0] = ar + br;
  i[0] = ai + bi;
  r[2 * D] = ar - br;
  i[2 * D] = ai - bi;
  r[D] = sr - di;
  i[D] = si + dr;
  r[3 * D] = sr + di;
  i[3 * D] = si - dr;
}

template <class V>
ZELTRA_CFT_INLINE void bfly3(V* r, V* i) {
  const V tr = r[1] + r[2], ti = i[1] + i[2];
  const V h = V::set1(-0.5F), s = V::set1(kSin60);
  const V ur = fmadd(tr, h, r[0]), ui = fmadd(ti, h, i[0]);
  const V vr = (r[1] - r[2]) * s, vi = (i[1] - i[2]) * s;
  r[0] = r[0] + tr;
  i[0] = i[0] + ti;
  r[1] = ur - vi;
  i[1] = ui + vr;
  r[2] = ur + vi;
  i[2] = ui - vr;
}

template <class V>
ZELTRA_CFT_INLINE void bfly5(V* r, V* i) {
  const V c1 = V::set1(kCos72), s1 = V::set1(kSin72), c2 = V::set1(kCos144), s2 = V::set1(kSin144);
  const V u1r = r[1] + r[4], u1i = i[1] + i[4], d1r = r[1] - r[4], d1i = i[1] - i[4];
  const V u2r = r[2] + r[3], u2i = i[2] + i[3], d2r = r[2] - r[3], d2i = i[2] - i[3];
  const V a1r = fmadd(c2, u2r, fmadd(c1, u1r, r[0])), a1i = fmadd(c2, u2i, fmadd(c1, u1i, i[0]));
  const V a2r = fmadd(c1, u2r, fmadd(c2, u1r, r[0])), a2i = fmadd(c1, u2i, fmadd(c2, u1i, i[0]));
  const V b1r = fmadd(s2, d2r, s1 * d1r), b1i = fmadd(s2, d2i, s1 * d1i);
  const V b2r = fmsub(s2, d1r, s1 * d2r), b2i = fmsub(s2, d1i, s1 * d2i);
  r[0] = r[0] + u1r + u2r;
  i[0] = i[0] + u1i + u2i;
  r[1] = a1r - b1i;
  i[1] = a1i + b1r;
  r[4] = a1r + b1i;
  i[4] = a1i - b1r;
  r[2] = a2r - b2i;
  i[2] = a2i + b2r;
  r[3] = a2r + b2i;
  i[3] = a2i - b2r;
}

// X(2k) is the four-point transform of x(r) + x(r+4), X(2k+1) that of (x(r) - x(r+4)) w8^r.
template <class V>
ZELTRA_CFT_INLINE void bfly8(V* r, V* i) {
  const V h = V::set1(kSqrtHalf);
  V ar[4], ai[4], br[4], bi[4];
  for (int j = 0; j < 4; ++j) {
    ar[j] = r[j] + r[j + 4];
    ai[j] = i[j] + i[j + 4];
    br[j] = r[j] - r[j + 4];
    bi[j] = i[j] - i[j + 4];
  }
  {
    const V tr = br[1] - bi[1], ti = br[1] + bi[1];  // times (1 + i)/sqrt 2
    br[1] = tr * h;
    bi[1] = ti * h;
  }
  {
    const V t = br[2];  // times i
    br[2] = V::set1(0.0F) - bi[2];
    bi[2] = t;
  }
  {
    const V tr = V::set1(0.0F) - br[3] - bi[3], ti = br[3] - bi[3];  // times (-1 + i)/sqrt 2
    br[3] = tr * h;
    bi[3] = ti * h;
  }
  bfly4<V>(ar, ai);
  bfly4<V>(br, bi);
  for (int k = 0; k < 4; ++k) {
    r[2 * k] = ar[k];
    i[2 * k] = ai[k];
    r[2 * k + 1] = br[k];
    i[2 * k + 1] = bi[k];
  }
}

// Sixteen values as 4 x 4: four-point transforms over j2 of x(j1 + 4*j2), rotation by
// w16^(j1*k2), four-point transforms over j1; X(k2 + 4*k1) ends in x[4*k2 + k1].
template <class V>
ZELTRA_CFT_INLINE void bfly16_transposed(V* r, V* i) {
  bfly4<V, 4>(r + 0, i + 0);
  bfly4<V, 4>(r + 1, i + 1);
  bfly4<V, 4>(r + 2, i + 2);
  bfly4<V, 4>(r + 3, i + 3);
  // x(j1 + 4*k2) *= w16^(j1*k2)
  const V c1 = V::set1(kCos22), s1 = V::set1(kSin22), h = V::set1(kSqrtHalf);
  cmul(r[1 + 4], i[1 + 4], c1, s1);  // w^1
  cmul(r[2 + 4], i[2 + 4], h, h);    // w^2
  cmul(r[3 + 4], i[3 + 4], s1, c1);  // w^3
  cmul(r[1 + 8], i[1 + 8], h, h);    // w^2
  {                                  // w^4 = i
    const V t = r[2 + 8];
    r[2 + 8] = V::set1(0.0F) - i[2 + 8];
    i[2 + 8] = t;
  }
  cmul(r[3 + 8], i[3 + 8], V::set1(0.0F) - h, h);                      // w^6
  cmul(r[1 + 12], i[1 + 12], s1, c1);                                  // w^3
  cmul(r[2 + 12], i[2 + 12], V::set1(0.0F) - h, h);                    // w^6
  cmul(r[3 + 12], i[3 + 12], V::set1(0.0F) - c1, V::set1(0.0F) - s1);  // w^9
  bfly4<V>(r + 0, i + 0);
  bfly4<V>(r + 4, i + 4);
  bfly4<V>(r + 8, i + 8);
  bfly4<V>(r + 12, i + 12);
}

// Sixteen values in natural order.
template <class V>
ZELTRA_CFT_INLINE void bfly16(V* r, V* i) {
  bfly16_transposed<V>(r, i);
  V tr[16], ti[16];
  for (int k = 0; k < 16; ++k) {
    tr[k] = r[4 * (k & 3) + (k >> 2)];
    ti[k] = i[4 * (k & 3) + (k >> 2)];
  }
  for (int k = 0; k < 16; ++k) {
    r[k] = tr[k];
    i[k] = ti[k];
  }
}

// A general odd radix P from the sums u(j) = x(j) + x(P-j) and differences d(j) = x(j) - x(P-j):
// X(k) = x(0) + sum_j [c(jk) u(j) + i s(jk) d(j)], X(P-k) the same with -i.
template <class V, int P>
ZELTRA_CFT_INLINE void bfly_odd(V* r, V* i, const float* cs, const float* sn) {
  constexpr int H = (P - 1) / 2;
  V ur[H], ui[H], dr[H], di[H];
  V sr = r[0], si = i[0];
#pragma GCC unroll 16
  for (int j = 0; j < H; ++j) {
    ur[j] = r[j + 1] + r[P - 1 - j];
    ui[j] = i[j + 1] + i[P - 1 - j];
    dr[j] = r[j + 1] - r[P - 1 - j];
    di[j] = i[j + 1] - i[P - 1 - j];
    sr = sr + ur[j];
    si = si + ui[j];
  }
  const V x0r = r[0], x0i = i[0];
  r[0] = sr;
  i[0] = si;
#pragma GCC unroll 16
  for (int k = 0; k < H; ++k) {
    V ar = x0r, ai = x0i, br = V::set1(0.0F), bi = V::set1(0.0F);
#pragma GCC unroll 16
    for (int j = 0; j < H; ++j) {
      const V c = V::set1(cs[j * H + k]), s = V::set1(sn[j * H + k]);
      ar = fmadd(c, ur[j], ar);
      ai = fmadd(c, ui[j], ai);
      br = fmadd(s, dr[j], br);
      bi = fmadd(s, di[j], bi);
    }
    r[k + 1] = ar - bi;
    i[k + 1] = ai + br;
    r[P - 1 - k] = ar + bi;
    i[P - 1 - k] = ai - br;
  }
}

// ---------------------------------------------------------------------------------------------
// Stockham stages
// ---------------------------------------------------------------------------------------------

// A stride that the compiler must take as unknown again at each iteration of a loop. Known, it
// lets the compiler give each stream of a butterfly (up to 16 loads and 16 stores of real and
// imaginary parts) a pointer of its own, more than the 15 general registers hold; the rest
// lived on the stack, and each step of theirs was a load and a store (AVX2, radix 8: 28 stores
// per butterfly instead of 16, 10 to 20 % of the transform's time). Taken afresh, each address
// is a base plus a multiple of the stride: a scaled index, or one lea shared by the real and
// imaginary parts.
ZELTRA_CFT_INLINE ptrdiff_t fresh(ptrdiff_t stride) {
  __asm__("" : "+r"(stride));
  return stride;
}

// Whether a and b start at the same place within a 4 KiB page, and so a value of one and the
// value of the other at the same index share a set of the first-level cache.
ZELTRA_CFT_INLINE bool same_place_in_page(const float* a, const float* b) {
  return ((reinterpret_cast<std::uintptr_t>(a) ^ reinterpret_cast<std::uintptr_t>(b)) & 4095) == 0;
}

// stage_loop where its inputs conflict in the first-level cache: the input streams of each
// array lie a multiple of 4 KiB apart, so that the R streams of real parts fall in one set of
// the cache, and the two arrays start at the same place within a page (as the caller's often
// do: two arrays of one power-of-two size from the allocator), so that the R streams of
// imaginary parts fall in the same set, 2R lines for its 8 ways. The next butterfly along the
// streams reads the other halves of the same lines, which were evicted in between and fetched
// again: here both halves are read at once, the second put aside for the next butterfly.
// (AVX2, 16384 points, the first pass: 18.5 thousand clock ticks, 17.1 so; 11.4 where the
// arrays start apart. The rest is the second-level cache, where the same streams conflict.)
// Where the inputs do not conflict so, this costs 3 to 4 % and stage_loop does without.
template <class V, int R, class Bfly>
__attribute__((noinline)) void stage_loop_pairs(const float* xr, const float* xi, float* yr,
                                                float* yi, int m, int s, const float* twr,
                                                const float* twi, const Bfly& bfly) {
  constexpr int W = V::W;
  const ptrdiff_t sw = static_cast<ptrdiff_t>(s) * W;   // floats from p to p+1 in x
  const ptrdiff_t rs = static_cast<ptrdiff_t>(m) * sw;  // floats from input r to r+1
  // The butterfly (p, q) of the vectors r, i: transformed, rotated, stored.
  auto finish = [&](int p, ptrdiff_t q, V* r, V* i) __attribute__((always_inline)) {
    float* orr = yr + p * R * sw + q;
    float* oi = yi + p * R * sw + q;
    const ptrdiff_t out = fresh(sw);
    bfly(r, i);
    V::store(orr, r[0]);
    V::store(oi, i[0]);
    if (p == 0) {
      for (int j = 1; j < R; ++j) {
        V::store(orr + j * out, r[j]);
        V::store(oi + j * out, i[j]);
      }
      return;
    }
    const float* wr = twr + static_cast<ptrdiff_t>(p) * (R - 1);
    const float* wi = twi + static_cast<ptrdiff_t>(p) * (R - 1);
    // The rotation factors are broadcast from the table at each use: kept in registers
    // across the loop they would push the butterfly's own vectors out to the stack.
    __asm__("" : "+r"(wr), "+r"(wi));
    for (int j = 1; j < R; ++j) {
      cmul(r[j], i[j], V::set1(wr[j - 1]), V::set1(wi[j - 1]));
      V::store(orr + j * out, r[j]);
      V::store(oi + j * out, i[j]);
    }
  };
  // The inputs of butterfly (p, q); with `held`, also those of the butterfly whose inputs are
  // the next W floats of each stream, put aside there (R vectors of real parts, then R of
  // imaginary ones).
  auto start = [&](int p, ptrdiff_t q, V* r, V* i, float* held) __attribute__((always_inline)) {
    const float* ar = xr + p * sw + q;
    const float* ai = xi + p * sw + q;
    const ptrdiff_t in = fresh(rs);
    for (int j = 0; j < R; ++j) {
      r[j] = V::load(ar + j * in);
      i[j] = V::load(ai + j * in);
      if (held != nullptr) {
        V::store(held + j * W, V::load(ar + j * in + W));
        V::store(held + (R + j) * W, V::load(ai + j * in + W));
      }
    }
  };
  auto resume = [&](V* r, V* i, const float* held) __attribute__((always_inline)) {
    for (int j = 0; j < R; ++j) {
      r[j] = V::load(held + j * W);
      i[j] = V::load(held + (R + j) * W);
    }
  };
  {
    alignas(64) float held[2 * R * W];
    for (int p = 0; p < m; ++p) {
      if (sw == W && p + 1 < m) {  // the next butterfly along the streams is p + 1
        V r[R], i[R];
        start(p, 0, r, i, held);
        finish(p, 0, r, i);
        resume(r, i, held);
        finish(p + 1, 0, r, i);
        ++p;
        continue;
      }
      ptrdiff_t q = 0;
      for (; q + W < sw; q += 2 * W) {
        V r[R], i[R];
        start(p, q, r, i, held);
        finish(p, q, r, i);
        resume(r, i, held);
        finish(p, q + W, r, i);
      }
      for (; q < sw; q += W) {
        V r[R], i[R];
        start(p, q, r, i, nullptr);
        finish(p, q, r, i);
      }
    }
  }
}

// One stage of radix R: for p < m, q < s the butterfly of the vectors q + s*(p + r*m) of x,
// written to q + s*(p*R + r) of y, outputs r >= 1 rotated (none for p = 0). With m = 1, x may
// be y.
template <class V, int R, class Bfly>
void stage_loop(const float* xr, const float* xi, float* yr, float* yi, int m, int s,
                const float* twr, const float* twi, const Bfly& bfly) {
  constexpr int W = V::W;
  const ptrdiff_t sw = static_cast<ptrdiff_t>(s) * W;   // floats from p to p+1 in x
  const ptrdiff_t rs = static_cast<ptrdiff_t>(m) * sw;  // floats from input r to r+1
  if (W > 1 && rs % 1024 == 0 && same_place_in_page(xr, xi)) {
    stage_loop_pairs<V, R>(xr, xi, yr, yi, m, s, twr, twi, bfly);
    return;
  }
  for (int p = 0; p < m; ++p) {
    const float* pr = xr + p * sw;
    const float* pi = xi + p * sw;
    float* orr = yr + p * R * sw;
    float* oi = yi + p * R * sw;
    if (p == 0) {
      for (ptrdiff_t q = 0; q < sw; q += W) {
        const ptrdiff_t in = fresh(rs), out = fresh(sw);
        V r[R], i[R];
        for (int j = 0; j < R; ++j) {
          r[j] = V::load(pr + q + j * in);
          i[j] = V::load(pi + q + j * in);
        }
        bfly(r, i);
        for (int j = 0; j < R; ++j) {
          V::store(orr + q + j * out, r[j]);
          V::store(oi + q + j * out, i[j]);
        }
      }
      continue;
    }
    const float* wr = twr + static_cast<ptrdiff_t>(p) * (R - 1);
    const float* wi = twi + static_cast<ptrdiff_t>(p) * (R - 1);
    for (ptrdiff_t q = 0; q < sw; q += W) {
      const ptrdiff_t in = fresh(rs), out = fresh(sw);
      V r[R], i[R];
      for (int j = 0; j < R; ++j) {
        r[j] = V::load(pr + q + j * in);
        i[j] = V::load(pi + q + j * in);
      }
      bfly(r, i);
      V::store(orr + q, r[0]);
      V::store(oi + q, i[0]);
      __asm__("" : "+r"(wr), "+r"(wi));  // see finish
      for (int j = 1; j < R; ++j) {
        cmul(r[j], i[j], V::set1(wr[j - 1]), V::set1(wi[j - 1]));
        V::store(orr + q + j * out, r[j]);
        V::store(oi + q + j * out, i[j]);
      }
    }
  }
}

template <class V, int P>
void odd_stage(const Plan& pl, const Stage& st, const float* xr, const float* xi, float* yr,
               float* yi) {
  const float* cs = pl.oddc.data() + st.odd;
  const float* sn = pl.odds.data() + st.odd;
  stage_loop<V, P>(
      xr, xi, yr, yi, st.m, st.s, pl.twr.data() + st.tw, pl.twi.data() + st.tw,
      [ cs, sn ](V * r, V * i) __attribute__((always_inline)) { bfly_odd<V, P>(r, i, cs, sn); });
}

// A butterfly as a type, so that its stage loop inlines it.
template <class V, void (*F)(V*, V*)>
struct Call {
  ZELTRA_CFT_INLINE void operator()(V* r, V* i) const { F(r, i); }
};

template <class V>
void run_stage(const Plan& pl, const Stage& st, const float* xr, const float* xi, float* yr,
               float* yi) {
  const float* wr = pl.twr.data() + st.tw;
  const float* wi = pl.twi.data() + st.tw;
  switch (st.radix) {
    case 2:
      stage_loop<V, 2>(xr, xi, yr, yi, st.m, st.s, wr, wi, Call<V, bfly2<V>>{});
      break;
    case 3:
      stage_loop<V, 3>(xr, xi, yr, yi, st.m, st.s, wr, wi, Call<V, bfly3<V>>{});
      break;
    case 4:
      stage_loop<V, 4>(xr, xi, yr, yi, st.m, st.s, wr, wi, Call<V, bfly4<V>>{});
      break;
    case 5:
      stage_loop<V, 5>(xr, xi, yr, yi, st.m, st.s, wr, wi, Call<V, bfly5<V>>{});
      break;
    case 8:
      stage_loop<V, 8>(xr, xi, yr, yi, st.m, st.s, wr, wi, Call<V, bfly8<V>>{});
      break;
    case 16:
      stage_loop<V, 16>(xr, xi, yr, yi, st.m, st.s, wr, wi, Call<V, bfly16<V>>{});
      break;
    case 7:
      odd_stage<V, 7>(pl, st, xr, xi, yr, yi);
      break;
    case 11:
      odd_stage<V, 11>(pl, st, xr, xi, yr, yi);
      break;
    case 13:
      odd_stage<V, 13>(pl, st, xr, xi, yr, yi);
      break;
    case 17:
      odd_stage<V, 17>(pl, st, xr, xi, yr, yi);
      break;
    case 19:
      odd_stage<V, 19>(pl, st, xr, xi, yr, yi);
      break;
    default:
      odd_stage<V, 23>(pl, st, xr, xi, yr, yi);
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// Lane stage
// ---------------------------------------------------------------------------------------------

// The W-point transform of vectors r[0 ... W-1] (one per j1); output k1 ends in r[lane_out(k1)].
template <class V>
ZELTRA_CFT_INLINE void lane_transform(V* r, V* i) {
  constexpr int W = V::W;
  if constexpr (W == 16) bfly16_transposed<V>(r, i);
  if constexpr (W == 8) bfly8<V>(r, i);
  if constexpr (W == 4) bfly4<V>(r, i);
}

template <int W>
constexpr int lane_out(int k) {
  return W == 16 ? 4 * (k & 3) + (k >> 2) : k;
}

// Block c of the lane stage up to its stores: its W vectors transposed, rotated and transformed.
template <class V>
ZELTRA_CFT_INLINE void lane_block(const Plan& pl, const float* xr, const float* xi, int c, V* r,
                                  V* i) {
  constexpr int W = V::W;
  const float* br = xr + static_cast<ptrdiff_t>(c) * W * W;
  const float* bi = xi + static_cast<ptrdiff_t>(c) * W * W;
  for (int t = 0; t < W; ++t) {
    r[t] = V::load(br + t * W);
    i[t] = V::load(bi + t * W);
  }
  V::transpose(r);
  V::transpose(i);
  if (pl.lane_r.size() != 0) {
    const float* cr = pl.lane_r.data() + static_cast<ptrdiff_t>(c) * (W - 1) * W;
    const float* ci = pl.lane_i.data() + static_cast<ptrdiff_t>(c) * (W - 1) * W;
    for (int j = 1; j < W; ++j)
      cmul(r[j], i[j], V::load(cr + (j - 1) * W), V::load(ci + (j - 1) * W));
  } else {  // the factors of the rotations (see Plan)
    const double* bc = pl.block_c.data() + static_cast<ptrdiff_t>(c) * (W - 1);
    const double* bs = pl.block_s.data() + static_cast<ptrdiff_t>(c) * (W - 1);
    for (int j = 1; j < W; ++j) {
      V wr, wi;
      V::rotation(pl.step_c.data() + (j - 1) * W, pl.step_s.data() + (j - 1) * W, bc[j - 1],
                  bs[j - 1], wr, wi);
      cmul(r[j], i[j], wr, wi);
    }
  }
  lane_transform<V>(r, i);
}

// x holds the M vectors of the Stockham transform (vector k2, lane j1); y gets the values
// k2 + M*k1 = sum over j1 of x(k2, j1) exp(2*pi*i*j1*(k2 + M*k1)/n).
//
// Blocks c and c+1 write the two halves of the same cache lines (AVX2: 32 bytes of each of 16
// lines, a row of real and a row of imaginary parts per k1): a block's rows are put aside and
// written with the next block's, so that each line is written whole at once. Written half by
// half, the 2W lines of a block, M floats apart and so all in one set of the first-level cache
// when M is a multiple of 1024, were often evicted between the halves and fetched again:
// where the caller's real and imaginary parts start at the same place within a page, the lane
// stage of 16384 points took 1.9 times as long as where they do not, and 1.4 times with the
// lines written whole (AVX2; the same time as before where they do not).
template <class V>
void lane_stage(const Plan& pl, const float* xr, const float* xi, float* yr, float* yi) {
  constexpr int W = V::W;
  const ptrdiff_t m = pl.m;
  const int blocks = pl.m / W;
  int c = 0;
  // Rows less than 4 KiB apart fall in different sets: there holding costs more than it saves.
  const bool pairs = m % 1024 == 0;
  for (; pairs && c + 1 < blocks; c += 2) {
    alignas(64) float held_r[W * W], held_i[W * W];
    {
      V r[W], i[W];
      lane_block<V>(pl, xr, xi, c, r, i);
      for (int k = 0; k < W; ++k) {
        V::store(held_r + k * W, r[lane_out<W>(k)]);
        V::store(held_i + k * W, i[lane_out<W>(k)]);
      }
    }
    V r[W], i[W];
    lane_block<V>(pl, xr, xi, c + 1, r, i);
    const ptrdiff_t out = fresh(m);
    float* ar = yr + static_cast<ptrdiff_t>(c) * W;
    float* ai = yi + static_cast<ptrdiff_t>(c) * W;
    for (int k = 0; k < W; ++k) {
      V::store(ar + k * out, V::load(held_r + k * W));
      V::store(ar + k * out + W, r[lane_out<W>(k)]);
      V::store(ai + k * out, V::load(held_i + k * W));
      V::store(ai + k * out + W, i[lane_out<W>(k)]);
    }
  }
  for (; c < blocks; ++c) {
    V r[W], i[W];
    lane_block<V>(pl, xr, xi, c, r, i);
    const ptrdiff_t out = fresh(m);
    for (int k = 0; k < W; ++k) {
      V::store(yr + static_cast<ptrdiff_t>(c) * W + k * out, r[lane_out<W>(k)]);
      V::store(yi + static_cast<ptrdiff_t>(c) * W + k * out, i[lane_out<W>(k)]);
    }
  }
  // The last vectors value by value.
  const float* tr = pl.tail_r.data();
  const float* ti = pl.tail_i.data();
  for (int k2 = blocks * W; k2 < pl.m; ++k2) {
    const float* vr = xr + static_cast<ptrdiff_t>(k2) * W;
    const float* vi = xi + static_cast<ptrdiff_t>(k2) * W;
    for (int k1 = 0; k1 < W; ++k1) {
      float sr = 0.0F, si = 0.0F;
      for (int j = 0; j < W; ++j) {
        sr += vr[j] * tr[j] - vi[j] * ti[j];
        si += vr[j] * ti[j] + vi[j] * tr[j];
      }
      tr += W;
      ti += W;
      yr[k2 + m * k1] = sr;
      yi[k2 + m * k1] = si;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The whole transform
// ---------------------------------------------------------------------------------------------

// The passes alternate between the caller's arrays and the plan's working pair, the last
// Stockham stage in place when the number of passes is odd, so that the result ends in the
// caller's arrays. Caller's arrays whose vectors would straddle cache lines (a split line costs
// each vector load and store twice) are read by the first pass and written by the last only,
// the passes between alternating between two working pairs, when the plan has them (shorter
// lengths). Arrays on a vector's own alignment split no line (AVX2: 32 bytes, as FFTW's
// allocator gives them; the second pair made the working set 1.5 times as large, 4 to 7 %
// slower from 2048 to 4096 points). A single Stockham stage (of span 1) runs in place.
template <class V>
void execute(Plan& pl, float* re, float* im, Work work) {
  const int passes = pl.nstages + (V::W > 1 ? 1 : 0);
  const bool aligned = ((reinterpret_cast<std::uintptr_t>(re) |
                         reinterpret_cast<std::uintptr_t>(im)) & (sizeof(V) - 1)) == 0;
  const bool two = pl.work2_r.size() != 0 && !aligned;
  const bool last_in_place = !two && passes % 2 == 1;
  float* wr[2] = {work.r, two ? pl.work2_r.data() : re};
  float* wi[2] = {work.i, two ? pl.work2_i.data() : im};
  const float* xr = re;
  const float* xi = im;
  int cur = -1;  // the working pair written last (-1: the caller's arrays)
  for (int k = 0; k < passes; ++k) {
    if (two) {
      cur = k == passes - 1 ? -1 : k % 2;
    } else if (!(last_in_place && k == pl.nstages - 1)) {
      cur = cur == -1 ? 0 : -1;
    }
    float* yr = cur == -1 ? re : wr[cur];
    float* yi = cur == -1 ? im : wi[cur];
    if (k < pl.nstages) {
      run_stage<V>(pl, pl.stages[k], xr, xi, yr, yi);
    } else if constexpr (V::W > 1) {
      lane_stage<V>(pl, xr, xi, yr, yi);
    }
    xr = yr;
    xi = yi;
  }
}

#undef ZELTRA_CFT_INLINE

}  // namespace
}  // namespace zeltra::numeric::detail
