#include "numeric/cft.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>

#include "output/failure.h"
#include "output/record.h"
#include "output/units.h"

namespace zeltra::numeric {

using detail::Factors;
using detail::FactorStatus;
using detail::kMaxFactors;
using detail::kMaxPerm;
using detail::kMaxPrime;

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

namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;
// Single-precision constants of the three- and five-point butterflies.
constexpr float kC72 = 0.309017F;     // cos 72 degrees
constexpr float kS72 = 0.95105654F;   // sin 72 degrees
constexpr float kS120 = 0.8660254F;   // sin 120 degrees

// Values of one index set that stay in cache, with their rotation factors, while all the
// remaining stages run on them (a stage splits its span into independent spans).
constexpr int kCacheBlock = 16384;
// The rotation factors of the remaining stages of one cache block number less than its length
// (a stage that divides the span S by p needs (p-1)*S/p of them, and these telescope), so one
// table of kCacheBlock holds them all; it is kept for the next call of the same length and
// sign. The stages before that make their rotation factors in chunks of kChunk.
constexpr int kChunk = 8192;
// Largest tile edge of the square-factor unscrambling (16 floats are a cache line).
constexpr int kTile = 16;

struct CftWork {
  int nfac[kMaxFactors];
  int np[kMaxPerm];
  // The buffer of the square-free permutation (at most kMaxPrime values of each array move at
  // a time); the cosines and sines of the multiples of 2*pi/p for the odd factor `odd_factor`
  // (signed: the sign of the exponent). The sums and differences of an odd stage are kept in
  // local strips of the stage loop, where they can stay in registers.
  double at[kMaxPrime], bt[kMaxPrime], ck[kMaxPrime], sk[kMaxPrime];
  int odd_factor;
  int table_n;     // length and sign of the rotation factors in twr/twi (0: none)
  int table_sign;
  alignas(64) float twr[kCacheBlock];
  alignas(64) float twi[kCacheBlock];
  alignas(64) float chunk_r[kChunk];
  alignas(64) float chunk_i[kChunk];
  // The two tiles of a pairwise exchange of the square-factor unscrambling.
  alignas(64) float tile_r[2][kTile * kTile];
  alignas(64) float tile_i[2][kTile * kTile];
};

CftWork cft_work;

[[noreturn]] void error_finish(int& isn) {
  isn = 0;
  output::write_record(output::kUnitStdout, R"("0ARRAY BOUNDS EXCEEDED WITHIN SUBROUTINE CFT")");
  output::stop_silent();
}

// ---------------------------------------------------------------------------------------------
// Rotation factors
// ---------------------------------------------------------------------------------------------

// w^t, w = exp(i*theta), by the recurrence c <- c - (cd*c + sd*s), s <- s + (sd*c - cd*s)
// (cd = 2 sin^2(theta/2), sd = sin theta), run in double precision: in single precision the
// error of a recurrence over the 131072 steps of a long stage would dominate the transform.
// It runs in two levels, w^0 ... w^7 with the step w and w^(8m) with the step w^8, so the
// error grows with an eighth of the steps and the eight products of a group are independent.
class Rotor {
 public:
  void start(double theta) {
    const double h = std::sin(0.5 * theta);
    const double cd = 2.0 * h * h;
    const double sd = std::sin(theta);
    fc_[0] = 1.0;
    fs_[0] = 0.0;
    for (int j = 1; j < 8; ++j) {
      fc_[j] = fc_[j - 1] - (cd * fc_[j - 1] + sd * fs_[j - 1]);
      fs_[j] = fs_[j - 1] + (sd * fc_[j - 1] - cd * fs_[j - 1]);
    }
    const double h8 = std::sin(4.0 * theta);
    cd8_ = 2.0 * h8 * h8;
    sd8_ = std::sin(8.0 * theta);
    c_ = 1.0;
    s_ = 0.0;
  }

  // Writes the powers w^(j*t), j = 1 ... p-1, of the next `count` values of t into row j-1 of
  // tr/ti (rows `ld` apart). Every call but the last must ask for a multiple of 8 values.
  void fill(int p, int count, float* tr, float* ti, int ld) {
    for (int t0 = 0; t0 < count; t0 += 8) {
      const int g = std::min(8, count - t0);
      for (int j = 0; j < g; ++j) {
        const double wc = c_ * fc_[j] - s_ * fs_[j];
        const double ws = c_ * fs_[j] + s_ * fc_[j];
        double pc = wc;
        double ps = ws;
        tr[t0 + j] = static_cast<float>(pc);
        ti[t0 + j] = static_cast<float>(ps);
        for (int q = 2; q < p; ++q) {
          const double nc = pc * wc - ps * ws;
          ps = pc * ws + ps * wc;
          pc = nc;
          tr[(q - 1) * ld + t0 + j] = static_cast<float>(pc);
          ti[(q - 1) * ld + t0 + j] = static_cast<float>(ps);
        }
      }
      const double nc = c_ - (cd8_ * c_ + sd8_ * s_);
      s_ = s_ + (sd8_ * c_ - cd8_ * s_);
      c_ = nc;
    }
  }

 private:
  double fc_[8], fs_[8];
  double cd8_ = 0.0, sd8_ = 0.0, c_ = 1.0, s_ = 0.0;
};

// ---------------------------------------------------------------------------------------------
// Stage kernels
//
// A stage of factor p and span L works on blocks of p*L values: value t + j*L of a block
// (t < L, j < p) is element (t + j*L)*st of the arrays. The "rows" kernels do the butterflies
// for t = t0 ... t0+count-1 of one block and multiply output j by w^(j*t) from the table
// (row j-1, entry t-t0); the "blocks" kernels do a stage of span 1 (no rotation) over `nblk`
// consecutive blocks. With Unit the step is 1 and the loops vectorise.
// ---------------------------------------------------------------------------------------------

// The loops take their rows as restrict parameters: the rows of a block never overlap, and
// only parameters (not local pointers) carry that promise to the vectoriser.
template <int Sgn, bool Unit, int Count>
void radix4_loop(float* __restrict a0, float* __restrict a1, float* __restrict a2,
                 float* __restrict a3, float* __restrict b0, float* __restrict b1,
                 float* __restrict b2, float* __restrict b3, const float* __restrict w1r,
                 const float* __restrict w1i, const float* __restrict w2r,
                 const float* __restrict w2i, const float* __restrict w3r,
                 const float* __restrict w3i, int count_, std::ptrdiff_t st) {
  const int count = Count != 0 ? Count : count_;  // a fixed count unrolls the short spans
  const std::ptrdiff_t s = Unit ? 1 : st;
  for (int i = 0; i < count; ++i) {
    const std::ptrdiff_t k = i * s;
    const float akp = a0[k] + a2[k], akm = a0[k] - a2[k];
    const float ajp = a1[k] + a3[k], ajm = a1[k] - a3[k];
    const float bkp = b0[k] + b2[k], bkm = b0[k] - b2[k];
    const float bjp = b1[k] + b3[k], bjm = b1[k] - b3[k];
    a0[k] = akp + ajp;
    b0[k] = bkp + bjp;
    const float y2r = akp - ajp, y2i = bkp - bjp;
    float y1r, y1i, y3r, y3i;
    if constexpr (Sgn > 0) {
      y1r = akm - bjm, y1i = bkm + ajm, y3r = akm + bjm, y3i = bkm - ajm;
    } else {
      y1r = akm + bjm, y1i = bkm - ajm, y3r = akm - bjm, y3i = bkm + ajm;
    }
    a1[k] = y1r * w1r[i] - y1i * w1i[i];
    b1[k] = y1r * w1i[i] + y1i * w1r[i];
    a2[k] = y2r * w2r[i] - y2i * w2i[i];
    b2[k] = y2r * w2i[i] + y2i * w2r[i];
    a3[k] = y3r * w3r[i] - y3i * w3i[i];
    b3[k] = y3r * w3i[i] + y3i * w3r[i];
  }
}

template <int Sgn, bool Unit, int Count = 0>
void radix4_rows(float* a, float* b, std::ptrdiff_t st, int L, int t0, int count,
                 const float* tr, const float* ti, int ld) {
  const std::ptrdiff_t s = Unit ? 1 : st;
  const std::ptrdiff_t ls = static_cast<std::ptrdiff_t>(L) * s;
  float* a0 = a + t0 * s;
  float* b0 = b + t0 * s;
  radix4_loop<Sgn, Unit, Count>(a0, a0 + ls, a0 + 2 * ls, a0 + 3 * ls, b0, b0 + ls, b0 + 2 * ls,
                                b0 + 3 * ls, tr, ti, tr + ld, ti + ld, tr + 2 * ld, ti + 2 * ld,
                                count, st);
}

template <int Sgn, bool Unit>
void radix4_blocks(float* __restrict a, float* __restrict b, std::ptrdiff_t st, int nblk) {
  const std::ptrdiff_t s = Unit ? 1 : st;
  for (int q = 0; q < nblk; ++q) {
    const std::ptrdiff_t k0 = 4 * q * s, k1 = k0 + s, k2 = k1 + s, k3 = k2 + s;
    const float akp = a[k0] + a[k2], akm = a[k0] - a[k2];
    const float ajp = a[k1] + a[k3], ajm = a[k1] - a[k3];
    const float bkp = b[k0] + b[k2], bkm = b[k0] - b[k2];
    const float bjp = b[k1] + b[k3], bjm = b[k1] - b[k3];
    a[k0] = akp + ajp;
    b[k0] = bkp + bjp;
    a[k2] = akp - ajp;
    b[k2] = bkp - bjp;
    if constexpr (Sgn > 0) {
      a[k1] = akm - bjm, b[k1] = bkm + ajm, a[k3] = akm + bjm, b[k3] = bkm - ajm;
    } else {
      a[k1] = akm + bjm, b[k1] = bkm - ajm, a[k3] = akm - bjm, b[k3] = bkm + ajm;
    }
  }
}

template <bool Unit>
void radix2_loop(float* __restrict a0, float* __restrict a1, float* __restrict b0,
                 float* __restrict b1, const float* __restrict wr, const float* __restrict wi,
                 int count, std::ptrdiff_t st) {
  const std::ptrdiff_t s = Unit ? 1 : st;
  for (int i = 0; i < count; ++i) {
    const std::ptrdiff_t k = i * s;
    const float dr = a0[k] - a1[k], di = b0[k] - b1[k];
    a0[k] = a0[k] + a1[k];
    b0[k] = b0[k] + b1[k];
    a1[k] = dr * wr[i] - di * wi[i];
    b1[k] = dr * wi[i] + di * wr[i];
  }
}

template <bool Unit>
void radix2_rows(float* a, float* b, std::ptrdiff_t st, int L, int t0, int count,
                 const float* tr, const float* ti) {
  const std::ptrdiff_t s = Unit ? 1 : st;
  const std::ptrdiff_t ls = static_cast<std::ptrdiff_t>(L) * s;
  float* a0 = a + t0 * s;
  float* b0 = b + t0 * s;
  radix2_loop<Unit>(a0, a0 + ls, b0, b0 + ls, tr, ti, count, st);
}

template <bool Unit>
void radix2_blocks(float* __restrict a, float* __restrict b, std::ptrdiff_t st, int nblk) {
  const std::ptrdiff_t s = Unit ? 1 : st;
  for (int q = 0; q < nblk; ++q) {
    const std::ptrdiff_t k0 = 2 * q * s, k1 = k0 + s;
    const float dr = a[k0] - a[k1], di = b[k0] - b[k1];
    a[k0] = a[k0] + a[k1];
    b[k0] = b[k0] + b[k1];
    a[k1] = dr;
    b[k1] = di;
  }
}

// (xr, xi) times (wr, wi).
inline void cmul(float& xr, float& xi, float wr, float wi) {
  const float r = xr * wr - xi * wi;
  xi = xr * wi + xi * wr;
  xr = r;
}

// Three-point butterfly with s120; Rot: outputs 1 and 2 rotated by table rows 0 and 1.
template <int Sgn, bool Unit, bool Rot>
void radix3_loop(float* __restrict a0, float* __restrict a1, float* __restrict a2,
                 float* __restrict b0, float* __restrict b1, float* __restrict b2,
                 const float* __restrict w1r, const float* __restrict w1i,
                 const float* __restrict w2r, const float* __restrict w2i, int count,
                 std::ptrdiff_t st) {
  const std::ptrdiff_t s = Unit ? 1 : st;
  const float s120 = Sgn > 0 ? kS120 : -kS120;
  for (int i = 0; i < count; ++i) {
    const std::ptrdiff_t k = i * s;
    const float aj = a1[k] + a2[k], bj = b1[k] + b2[k];
    const float dj = (a1[k] - a2[k]) * s120, ej = (b1[k] - b2[k]) * s120;
    const float ak = -0.5F * aj + a0[k], bk = -0.5F * bj + b0[k];
    a0[k] = a0[k] + aj;
    b0[k] = b0[k] + bj;
    float y1r = ak - ej, y1i = bk + dj, y2r = ak + ej, y2i = bk - dj;
    if constexpr (Rot) {
      cmul(y1r, y1i, w1r[i], w1i[i]);
      cmul(y2r, y2i, w2r[i], w2i[i]);
    }
    a1[k] = y1r, b1[k] = y1i, a2[k] = y2r, b2[k] = y2i;
  }
}

// Five-point butterfly with c72, s72 and c2 = c72^2 - s72^2, s2 = 2 c72 s72.
template <int Sgn, bool Unit, bool Rot>
void radix5_loop(float* __restrict a0, float* __restrict a1, float* __restrict a2,
                 float* __restrict a3, float* __restrict a4, float* __restrict b0,
                 float* __restrict b1, float* __restrict b2, float* __restrict b3,
                 float* __restrict b4, const float* __restrict tr, const float* __restrict ti,
                 int ld, int count, std::ptrdiff_t st) {
  const std::ptrdiff_t s = Unit ? 1 : st;
  const float c72 = kC72;
  const float s72 = Sgn > 0 ? kS72 : -kS72;
  const float c2 = c72 * c72 - s72 * s72;
  const float s2 = 2.0F * c72 * s72;
  for (int i = 0; i < count; ++i) {
    const std::ptrdiff_t k = i * s;
    const float akp = a1[k] + a4[k], akm = a1[k] - a4[k];
    const float bkp = b1[k] + b4[k], bkm = b1[k] - b4[k];
    const float ajp = a2[k] + a3[k], ajm = a2[k] - a3[k];
    const float bjp = b2[k] + b3[k], bjm = b2[k] - b3[k];
    const float aa = a0[k], bb = b0[k];
    a0[k] = aa + akp + ajp;
    b0[k] = bb + bkp + bjp;
    float ak = akp * c72 + ajp * c2 + aa, bk = bkp * c72 + bjp * c2 + bb;
    float aj = akm * s72 + ajm * s2, bj = bkm * s72 + bjm * s2;
    float y1r = ak - bj, y1i = bk + aj, y4r = ak + bj, y4i = bk - aj;
    ak = akp * c2 + ajp * c72 + aa, bk = bkp * c2 + bjp * c72 + bb;
    aj = akm * s2 - ajm * s72, bj = bkm * s2 - bjm * s72;
    float y2r = ak - bj, y2i = bk + aj, y3r = ak + bj, y3i = bk - aj;
    if constexpr (Rot) {
      cmul(y1r, y1i, tr[i], ti[i]);
      cmul(y2r, y2i, tr[ld + i], ti[ld + i]);
      cmul(y3r, y3i, tr[2 * ld + i], ti[2 * ld + i]);
      cmul(y4r, y4i, tr[3 * ld + i], ti[3 * ld + i]);
    }
    a1[k] = y1r, b1[k] = y1i, a2[k] = y2r, b2[k] = y2i;
    a3[k] = y3r, b3[k] = y3i, a4[k] = y4r, b4[k] = y4i;
  }
}

// Tabulates cos and sin of the multiples of 2*pi/p (sign of the exponent on the sines) for a
// general odd factor, unless they are there from the previous odd stage.
void tabulate_odd(int p, int sgn) {
  CftWork& w = cft_work;
  if (w.odd_factor == sgn * p) return;
  const double c1 = std::cos(kTwoPi / p);
  const double s1 = sgn * std::sin(kTwoPi / p);
  w.ck[0] = 1.0;
  w.sk[0] = 0.0;
  for (int j = 1; j < p; ++j) {
    w.ck[j] = w.ck[j - 1] * c1 - w.sk[j - 1] * s1;
    w.sk[j] = w.ck[j - 1] * s1 + w.sk[j - 1] * c1;
  }
  w.odd_factor = sgn * p;
}

// A general odd factor p: the p outputs as direct sums over the sums and differences of the
// pairs j, p-j, accumulated in double precision, for strips of values at a time so that the
// loops over a strip vectorise.
template <bool Rot>
void odd_loop(int p, float* a, float* b, std::ptrdiff_t s, std::ptrdiff_t ls, int count,
              const float* tr, const float* ti, int ld) {
  constexpr int kStrip = 16;
  constexpr int kHalf = (kMaxPrime - 1) / 2;
  const int h = (p - 1) / 2;
  double ck[kMaxPrime], sk[kMaxPrime];
  std::copy_n(cft_work.ck, p, ck);
  std::copy_n(cft_work.sk, p, sk);
  double ur[kHalf + 1][kStrip], ui[kHalf + 1][kStrip], dr[kHalf + 1][kStrip],
      di[kHalf + 1][kStrip];
  double x0r[kStrip], x0i[kStrip], sr[kStrip], si[kStrip];
  double ar[kStrip], ai[kStrip], br[kStrip], bi[kStrip];
  for (int i0 = 0; i0 < count; i0 += kStrip) {
    const int g = std::min(kStrip, count - i0);
    const std::ptrdiff_t base = i0 * s;
    for (int e = 0; e < g; ++e) {
      sr[e] = x0r[e] = a[base + e * s];
      si[e] = x0i[e] = b[base + e * s];
    }
    for (int j = 1; j <= h; ++j) {
      const std::ptrdiff_t rj = base + j * ls, rp = base + (p - j) * ls;
      for (int e = 0; e < g; ++e) {
        const double xr = a[rj + e * s], xi = b[rj + e * s];
        const double yr = a[rp + e * s], yi = b[rp + e * s];
        ur[j][e] = xr + yr, ui[j][e] = xi + yi;
        dr[j][e] = xr - yr, di[j][e] = xi - yi;
        sr[e] += ur[j][e], si[e] += ui[j][e];
      }
    }
    for (int e = 0; e < g; ++e) {
      a[base + e * s] = static_cast<float>(sr[e]);
      b[base + e * s] = static_cast<float>(si[e]);
    }
    for (int k = 1; k <= h; ++k) {
      for (int e = 0; e < g; ++e) ar[e] = x0r[e], ai[e] = x0i[e], br[e] = 0.0, bi[e] = 0.0;
      int jk = 0;
      for (int j = 1; j <= h; ++j) {
        jk += k;
        if (jk >= p) jk -= p;
        const double c = ck[jk], sn = sk[jk];
        for (int e = 0; e < g; ++e) {
          ar[e] += ur[j][e] * c, ai[e] += ui[j][e] * c;
          br[e] += dr[j][e] * sn, bi[e] += di[j][e] * sn;
        }
      }
      const std::ptrdiff_t rk = base + k * ls, rm = base + (p - k) * ls;
      for (int e = 0; e < g; ++e) {
        float ykr = static_cast<float>(ar[e] - bi[e]), yki = static_cast<float>(ai[e] + br[e]);
        float ymr = static_cast<float>(ar[e] + bi[e]), ymi = static_cast<float>(ai[e] - br[e]);
        if constexpr (Rot) {
          const std::ptrdiff_t ek = (k - 1) * static_cast<std::ptrdiff_t>(ld) + i0 + e;
          const std::ptrdiff_t em = (p - k - 1) * static_cast<std::ptrdiff_t>(ld) + i0 + e;
          cmul(ykr, yki, tr[ek], ti[ek]);
          cmul(ymr, ymi, tr[em], ti[em]);
        }
        a[rk + e * s] = ykr, b[rk + e * s] = yki;
        a[rm + e * s] = ymr, b[rm + e * s] = ymi;
      }
    }
  }
}

template <int Sgn, bool Unit, bool Rot>
void odd_rows(int p, float* a, float* b, std::ptrdiff_t st, int L, int t0, int count,
              const float* tr, const float* ti, int ld) {
  const std::ptrdiff_t s = Unit ? 1 : st;
  const std::ptrdiff_t ls = static_cast<std::ptrdiff_t>(L) * s;
  float* a0 = a + t0 * s;
  float* b0 = b + t0 * s;
  switch (p) {
    case 3:
      radix3_loop<Sgn, Unit, Rot>(a0, a0 + ls, a0 + 2 * ls, b0, b0 + ls, b0 + 2 * ls, tr, ti,
                                  tr + ld, ti + ld, count, st);
      break;
    case 5:
      radix5_loop<Sgn, Unit, Rot>(a0, a0 + ls, a0 + 2 * ls, a0 + 3 * ls, a0 + 4 * ls, b0,
                                  b0 + ls, b0 + 2 * ls, b0 + 3 * ls, b0 + 4 * ls, tr, ti, ld,
                                  count, st);
      break;
    default:
      tabulate_odd(p, Sgn);
      odd_loop<Rot>(p, a0, b0, s, ls, count, tr, ti, ld);
      break;
  }
}

// The butterflies of t0 ... t0+count-1 of one block of a stage (rotation table rows `ld` apart;
// no table for a stage of span 1).
template <int Sgn, bool Unit>
void stage_rows(int p, float* a, float* b, std::ptrdiff_t st, int L, int t0, int count,
                const float* tr, const float* ti, int ld) {
  switch (p) {
    case 4: radix4_rows<Sgn, Unit>(a, b, st, L, t0, count, tr, ti, ld); break;
    case 2: radix2_rows<Unit>(a, b, st, L, t0, count, tr, ti); break;
    default:
      if (tr != nullptr) {
        odd_rows<Sgn, Unit, true>(p, a, b, st, L, t0, count, tr, ti, ld);
      } else {
        odd_rows<Sgn, Unit, false>(p, a, b, st, L, t0, count, tr, ti, ld);
      }
      break;
  }
}

// A whole stage over `nblk` consecutive blocks of span L, with the rotation table of the
// complete span (or none when L is 1).
template <int Sgn, bool Unit>
void stage_blocks(int p, float* a, float* b, std::ptrdiff_t st, int L, int nblk, const float* tr,
                  const float* ti) {
  if (L == 1 && p == 4) return radix4_blocks<Sgn, Unit>(a, b, st, nblk);
  if (L == 1 && p == 2) return radix2_blocks<Unit>(a, b, st, nblk);
  const std::ptrdiff_t block = static_cast<std::ptrdiff_t>(p) * L * (Unit ? 1 : st);
  if (L == 4 && p == 4) {
    for (int q = 0; q < nblk; ++q) {
      radix4_rows<Sgn, Unit, 4>(a + q * block, b + q * block, st, 4, 0, 4, tr, ti, 4);
    }
    return;
  }
  for (int q = 0; q < nblk; ++q) {
    stage_rows<Sgn, Unit>(p, a + q * block, b + q * block, st, L, 0, L, L == 1 ? nullptr : tr,
                          L == 1 ? nullptr : ti, L);
  }
}

// ---------------------------------------------------------------------------------------------
// Unscrambling
// ---------------------------------------------------------------------------------------------

// x as digits, most significant first, in radices r[0..len-1]; the value of the same digits
// read least significant first (digit i weighs r[0]*...*r[i-1]).
int reverse_msb_first(int x, const int* r, int len) {
  int d[kMaxFactors];
  for (int i = len - 1; i >= 0; --i) {
    d[i] = x % r[i];
    x /= r[i];
  }
  int v = 0;
  for (int i = len - 1; i >= 0; --i) v = v * r[i] + d[i];
  return v;
}

// The inverse: x as digits least significant first, read most significant first.
int reverse_lsb_first(int x, const int* r, int len) {
  int d[kMaxFactors];
  for (int i = 0; i < len; ++i) {
    d[i] = x % r[i];
    x /= r[i];
  }
  int v = 0;
  for (int i = 0; i < len; ++i) v = v * r[i] + d[i];
  return v;
}

// After the stages, the transform value of frequency k sits at the position whose digits (most
// significant first, radices in factor order) are the digits of k least significant first.
// With the square factors f0..f(kt-1) at both ends of the list, a position is
// (alpha, m, beta): alpha in the top kt digits, m in the square-free middle, beta in the bottom
// kt digits. First the square factors: (alpha, m, beta) <-> (R^-1(beta), m, R(alpha)), which
// is a set of pairwise swaps; it is done in tiles of T x T values (T = product of the first
// square factors), so that both partners of a swap are in cache. Then the square-free middle,
// by following the cycles of its digit reversal.
template <bool Unit>
void unscramble(float* a, float* b, std::ptrdiff_t st, int n, const Factors& fl) {
  CftWork& w = cft_work;
  const std::ptrdiff_t s = Unit ? 1 : st;
  const int kt = fl.square;
  const int* f = fl.f;
  int sq = 1;
  for (int i = 0; i < kt; ++i) sq *= f[i];
  const int q_free = n / (sq * sq);

  if (kt > 0) {
    int j = 0, tile = 1;
    while (j < kt && tile * f[j] <= kTile) tile *= f[j++];
    int* rh = w.np;             // R on the top j digits
    int* rh_inv = w.np + tile;  // and its inverse
    for (int x = 0; x < tile; ++x) {
      rh[x] = reverse_msb_first(x, f, j);
      rh_inv[x] = reverse_lsb_first(x, f, j);
    }
    const int sl = sq / tile;  // range of the remaining top digits and of the high bottom digits
    const std::ptrdiff_t qs = static_cast<std::ptrdiff_t>(q_free) * sq;
    const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(sl) * qs * s;  // alpha_h steps
    for (int m = 0; m < q_free; ++m) {
      for (int al = 0; al < sl; ++al) {
        const int bh2 = reverse_msb_first(al, f + j, kt - j);
        for (int bh = 0; bh < sl; ++bh) {
          const int al2 = reverse_lsb_first(bh, f + j, kt - j);
          const long long key1 = static_cast<long long>(al) * sl + bh;
          const long long key2 = static_cast<long long>(al2) * sl + bh2;
          if (key2 < key1) continue;
          const std::ptrdiff_t base1 =
              (al * qs + static_cast<std::ptrdiff_t>(m) * sq + static_cast<std::ptrdiff_t>(bh) * tile) * s;
          const std::ptrdiff_t base2 =
              (al2 * qs + static_cast<std::ptrdiff_t>(m) * sq + static_cast<std::ptrdiff_t>(bh2) * tile) * s;
          // Value (x, y) of one tile belongs at (rh_inv[y], rh[x]) of its partner and back:
          // gather each tile into a buffer in its partner's order, then copy rows back.
          const int ntiles = key2 == key1 ? 1 : 2;
          const std::ptrdiff_t base[2] = {base1, base2};
          for (int u = 0; u < ntiles; ++u) {
            float* __restrict gr = w.tile_r[u];
            float* __restrict gi = w.tile_i[u];
            const std::ptrdiff_t from = base[ntiles - 1 - u];
            for (int x = 0; x < tile; ++x) {
              const std::ptrdiff_t col = from + rh[x] * s;
              for (int y = 0; y < tile; ++y) {
                gr[x * tile + y] = a[col + rh_inv[y] * row];
                gi[x * tile + y] = b[col + rh_inv[y] * row];
              }
            }
          }
          for (int u = 0; u < ntiles; ++u) {
            const float* __restrict gr = w.tile_r[u];
            const float* __restrict gi = w.tile_i[u];
            for (int x = 0; x < tile; ++x) {
              float* __restrict ra = a + base[u] + x * row;
              float* __restrict rb = b + base[u] + x * row;
              for (int y = 0; y < tile; ++y) {
                ra[y * s] = gr[x * tile + y];
                rb[y * s] = gi[x * tile + y];
              }
            }
          }
        }
      }
    }
  }

  const int nfree = fl.count - 2 * kt;
  if (nfree < 2) return;
  // np[x-1] = the middle index whose values belong at x (x = 1 ... q_free-1); negative marks
  // the smallest index of each cycle, where the cycle is started.
  const int* r = f + kt;
  int* inv = w.np;
  for (int x = 1; x < q_free; ++x) inv[x - 1] = reverse_lsb_first(x, r, nfree);
  for (int x = 1; x < q_free; ++x) {
    int y = inv[x - 1];
    while (y > x) y = std::abs(inv[y - 1]);
    if (y == x && inv[x - 1] != x) inv[x - 1] = -inv[x - 1];
  }
  const std::ptrdiff_t mstep = static_cast<std::ptrdiff_t>(sq) * s;
  const std::ptrdiff_t top_step = static_cast<std::ptrdiff_t>(q_free) * sq * s;
  for (int top = 0; top < sq; ++top) {
    for (int b0 = 0; b0 < sq; b0 += kMaxPrime) {
      const int len = std::min(kMaxPrime, sq - b0);
      const std::ptrdiff_t base = top * top_step + static_cast<std::ptrdiff_t>(b0) * s;
      for (int x = 1; x < q_free; ++x) {
        if (inv[x - 1] >= 0) continue;
        for (int e = 0; e < len; ++e) {
          w.at[e] = a[base + x * mstep + e * s];
          w.bt[e] = b[base + x * mstep + e * s];
        }
        int cur = x;
        for (;;) {
          const int y = std::abs(inv[cur - 1]);
          if (y == x) break;
          for (int e = 0; e < len; ++e) {
            a[base + cur * mstep + e * s] = a[base + y * mstep + e * s];
            b[base + cur * mstep + e * s] = b[base + y * mstep + e * s];
          }
          cur = y;
        }
        for (int e = 0; e < len; ++e) {
          a[base + cur * mstep + e * s] = static_cast<float>(w.at[e]);
          b[base + cur * mstep + e * s] = static_cast<float>(w.bt[e]);
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// One index set
// ---------------------------------------------------------------------------------------------

// Transforms the n values a[0], a[st], ... (and b) of one index set. The first stages, whose
// spans exceed a cache block, run over the whole set with their rotation factors made in
// chunks; once the span fits, each block of that span gets all the remaining stages in turn,
// with their rotation factors tabulated once.
template <int Sgn, bool Unit>
void transform_set(float* a, float* b, std::ptrdiff_t st, int n, const Factors& fl) {
  CftWork& w = cft_work;
  const std::ptrdiff_t s = Unit ? 1 : st;
  Rotor rotor;
  int span = n;
  int i = 0;
  for (; i < fl.count && span > kCacheBlock; ++i) {
    const int p = fl.f[i];
    const int L = span / p;
    const int nblk = n / span;
    const std::ptrdiff_t block = static_cast<std::ptrdiff_t>(span) * s;
    rotor.start(Sgn * kTwoPi / span);
    const int chunk = std::min(L, (kChunk / (p - 1)) / 8 * 8);
    for (int t0 = 0; t0 < L; t0 += chunk) {
      const int count = std::min(chunk, L - t0);
      rotor.fill(p, count, w.chunk_r, w.chunk_i, count);
      for (int q = 0; q < nblk; ++q) {
        stage_rows<Sgn, Unit>(p, a + q * block, b + q * block, st, L, t0, count, w.chunk_r,
                              w.chunk_i, count);
      }
    }
    span = L;
  }
  if (i < fl.count) {
    int offset[kMaxFactors];
    const bool fill = !(w.table_n == n && w.table_sign == Sgn);
    int used = 0;
    for (int j = i, sp = span; j < fl.count; ++j) {
      const int L = sp / fl.f[j];
      offset[j] = used;
      if (L > 1) {
        if (fill) {
          rotor.start(Sgn * kTwoPi / sp);
          rotor.fill(fl.f[j], L, w.twr + used, w.twi + used, L);
        }
        used += (fl.f[j] - 1) * L;
      }
      sp = L;
    }
    w.table_n = n;
    w.table_sign = Sgn;
    const std::ptrdiff_t block = static_cast<std::ptrdiff_t>(span) * s;
    for (int q = 0; q < n / span; ++q) {
      float* qa = a + q * block;
      float* qb = b + q * block;
      for (int j = i, sp = span; j < fl.count; ++j) {
        const int L = sp / fl.f[j];
        stage_blocks<Sgn, Unit>(fl.f[j], qa, qb, st, L, span / sp, w.twr + offset[j],
                                w.twi + offset[j]);
        sp = L;
      }
    }
  }
  unscramble<Unit>(a, b, st, n, fl);
}

template <int Sgn>
void transform_all(float* a, float* b, std::ptrdiff_t nt, std::ptrdiff_t ks, std::ptrdiff_t inc,
                   int n, const Factors& fl) {
  const std::ptrdiff_t jc = ks / n;  // spacing of consecutive values of this dimension
  for (std::ptrdiff_t q = 0; q + ks <= nt; q += ks) {
    for (std::ptrdiff_t r = 0; r < jc; r += inc) {
      if (jc == 1) {
        transform_set<Sgn, true>(a + q + r, b + q + r, 1, n, fl);
      } else {
        transform_set<Sgn, false>(a + q + r, b + q + r, jc, n, fl);
      }
    }
  }
}

}  // namespace

void cft(float a[], float b[], int ntot, int n, int nspan, int& isn) {
  // nspan < n leaves no complete index set (and nspan <= 0 would never end the loop over them).
  if (n < 2 || isn == 0 || nspan < n) return;
  Factors fl;
  if (detail::factor_length(n, fl) != FactorStatus::ok) error_finish(isn);
  std::copy_n(fl.f, fl.count, cft_work.nfac);
  const std::ptrdiff_t inc = std::abs(static_cast<std::ptrdiff_t>(isn));
  const std::ptrdiff_t nt = inc * ntot;
  const std::ptrdiff_t ks = inc * nspan;
  if (isn > 0) {
    transform_all<1>(a, b, nt, ks, inc, n, fl);
  } else {
    transform_all<-1>(a, b, nt, ks, inc, n, fl);
  }
}

}  // namespace zeltra::numeric
