#include "numeric/cft_plan.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

#include "output/large_pages.h"

namespace zeltra::numeric::detail {

AlignedFloats::AlignedFloats(std::size_t count) : size_(count) {
  if (count == 0) return;
  // The working arrays of a long transform are first written by its first call: on 2 MiB
  // pages that is one page fault per page instead of 512.
  constexpr std::size_t kLargePage = std::size_t{2} << 20;
  const std::size_t line = count * sizeof(float) >= 2 * kLargePage ? kLargePage : 64;
  const std::size_t bytes = (count * sizeof(float) + line - 1) / line * line;
  void* p = std::aligned_alloc(line, bytes);
  if (p == nullptr) throw std::bad_alloc();
  if (line == kLargePage) advise_large_pages(p, bytes);
  data_.reset(static_cast<float*>(p));
}

void AlignedFloats::Free::operator()(float* p) const {
  std::free(p);
}

namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;

// exp(2*pi*i*e/big) in double precision.
struct Unit {
  double c, s;
};

Unit unit(long long e, long long big) {
  e %= big;
  if (e < 0) e += big;
  const double a = kTwoPi * static_cast<double>(e) / static_cast<double>(big);
  return {std::cos(a), std::sin(a)};
}

// sink(t, w) for w = exp(2*pi*i*(t*step)/big), t = 0 ... count-1: by products in double
// precision, started afresh from the trigonometric functions every 32 values (their error
// stays far below a float's rounding).
template <class Sink>
void powers(long long big, long long step, int count, Sink sink) {
  const Unit w = unit(step, big);
  Unit x{1.0, 0.0};
  for (int t = 0; t < count; ++t) {
    if (t % 32 == 0) x = unit(static_cast<long long>(t) * step, big);
    sink(t, x);
    x = Unit{x.c * w.c - x.s * w.s, x.c * w.s + x.s * w.c};
  }
}

// The radices of a Stockham transform of length m: sixteens, then an eight, a four or a two
// for the rest of the factor two (an eight and a four in place of a sixteen and a two), then
// the odd primes from the smallest, so that the largest one is the last stage, the one without
// rotation factors. With AVX-512's 32 vector registers fewer passes pay more than the
// sixteen-point butterfly's registers cost: measured 3 to 12 % faster than eights at most powers
// of two up to 65536. With the 16 registers of SSE2 and AVX2 its 32 vectors of real and
// imaginary parts do not fit and half of them go to the stack and back: there eights were
// 15 to 25 % faster (AVX2, 1024 to 32768 points). The long transforms, whose rounding errors
// are the largest, keep eights at every width: the sixteen-point butterfly's inner rotations by
// 22.5 degrees brought their rms error from 0.97 to 1.01 times FFTW's, and their time, set by
// the memory, hardly moved.
std::vector<int> radices(int m, bool sixteens_too) {
  std::vector<int> r;
  int twos = 0;
  while (m % 2 == 0) {
    m /= 2;
    ++twos;
  }
  if (sixteens_too) {
    int sixteens = twos / 4;
    const int rest = twos % 4;
    if (rest == 1 && sixteens >= 1) --sixteens;
    r.assign(sixteens, 16);
    if (rest == 1 && sixteens < twos / 4) r.insert(r.end(), {8, 4});
    if (rest == 1 && sixteens == twos / 4) r.push_back(2);
    if (rest == 2) r.push_back(4);
    if (rest == 3) r.push_back(8);
  } else {
    // Eights, then a four (two fours for an eight and a two) or a two.
    int fours = twos % 3 == 2 ? 1 : 0;
    if (twos % 3 == 1 && twos >= 4) fours = 2;
    const int two = twos % 3 == 1 && twos < 4 ? 1 : 0;
    r.assign((twos - 2 * fours - two) / 3, 8);
    r.insert(r.end(), fours, 4);
    r.insert(r.end(), two, 2);
  }
  for (int p = 3; m > 1; p += 2) {
    while (m % p == 0) {
      r.push_back(p);
      m /= p;
    }
  }
  return r;
}

std::unique_ptr<Plan> make_plan(int n, int width) {
  auto pl = std::make_unique<Plan>();
  pl->n = n;
  pl->width = width;
  pl->m = n / width;
  const int big_m = pl->m;
  const std::vector<int> rad = radices(big_m, n < kCompactFrom && width == 16);  // see radices
  pl->nstages = static_cast<int>(rad.size());

  std::size_t ntw = 0;
  std::size_t nodd = 0;
  for (int k = 0, len = big_m, s = 1; k < pl->nstages; ++k) {
    Stage& st = pl->stages[k];
    st.radix = rad[k];
    st.m = len / rad[k];
    st.s = s;
    st.tw = ntw;
    ntw += static_cast<std::size_t>(st.m) * (st.radix - 1);
    len = st.m;
    s *= st.radix;
  }
  for (int k = 0; k < pl->nstages; ++k) {
    Stage& st = pl->stages[k];
    if (st.radix < 7) continue;
    std::size_t at = nodd;
    bool found = false;
    for (int j = 0; j < k; ++j) {
      if (pl->stages[j].radix == st.radix) {
        at = pl->stages[j].odd;
        found = true;
      }
    }
    st.odd = at;
    if (!found) {
      const std::size_t h = (st.radix - 1) / 2;
      nodd += h * h;
    }
  }

  // Sizes of the parts of the arena, then the arena, then the tables.
  const int blocks = width > 1 ? big_m / width : 0;
  const bool compact = n >= kCompactFrom;
  const std::size_t per_block = static_cast<std::size_t>(width - 1) * width;
  // Long transforms keep the lane rotations as their two factors (see Plan).
  const std::size_t nlane = compact ? 0 : per_block * blocks;
  const std::size_t nblock = compact ? static_cast<std::size_t>(width - 1) * blocks : 0;
  const std::size_t nstep = compact ? per_block : 0;
  const std::size_t ntail =
      width > 1 ? static_cast<std::size_t>(big_m - blocks * width) * width * width : 0;
  const int passes = pl->nstages + (width > 1 ? 1 : 0);
  pl->nwork = passes >= 2 ? n : 0;
  const std::size_t nwork2 = passes >= 3 && !compact ? n : 0;
  // In floats (a double takes two), each part on cache lines of its own.
  const std::size_t sizes[] = {ntw,       ntw,       nodd,  nodd,  nlane,  nlane, 2 * nblock,
                               2 * nblock, 2 * nstep, 2 * nstep, ntail, ntail, nwork2, nwork2};
  auto lines = [](std::size_t count) { return (count + 15) / 16 * 16; };
  std::size_t total = 0;
  for (std::size_t s : sizes) total += lines(s);
  pl->arena = AlignedFloats(total);
  float* at = pl->arena.data();
  auto take = [&](std::size_t k) {
    float* p = at;
    at += lines(sizes[k]);
    return p;
  };
  Floats* floats[] = {&pl->twr, &pl->twi, &pl->oddc, &pl->odds, &pl->lane_r, &pl->lane_i};
  std::size_t k = 0;
  for (Floats* f : floats) *f = Floats{take(k), sizes[k]}, ++k;
  for (Doubles* d : {&pl->block_c, &pl->block_s, &pl->step_c, &pl->step_s})
    *d = Doubles{reinterpret_cast<double*>(take(k)), sizes[k] / 2}, ++k;
  for (Floats* f : {&pl->tail_r, &pl->tail_i, &pl->work2_r, &pl->work2_i})
    *f = Floats{take(k), sizes[k]}, ++k;

  for (int k = 0; k < pl->nstages; ++k) {
    const Stage& st = pl->stages[k];
    const int r1 = st.radix - 1;
    float* wr = pl->twr.data() + st.tw;
    float* wi = pl->twi.data() + st.tw;
    for (int r = 1; r <= r1; ++r) {
      powers(static_cast<long long>(st.m) * st.radix, r, st.m, [&](int p, Unit w) {
        wr[static_cast<std::size_t>(p) * r1 + r - 1] = static_cast<float>(w.c);
        wi[static_cast<std::size_t>(p) * r1 + r - 1] = static_cast<float>(w.s);
      });
    }
  }
  for (int k = 0; k < pl->nstages; ++k) {
    const Stage& st = pl->stages[k];
    if (st.radix < 7) continue;
    const int h = (st.radix - 1) / 2;
    for (int j = 1; j <= h; ++j) {
      for (int q = 1; q <= h; ++q) {
        const Unit w = unit(static_cast<long long>(j) * q, st.radix);
        pl->oddc.data()[st.odd + (j - 1) * h + q - 1] = static_cast<float>(w.c);
        pl->odds.data()[st.odd + (j - 1) * h + q - 1] = static_cast<float>(w.s);
      }
    }
  }

  if (width > 1) {
    // exp(2*pi*i*j*(c*W + t)/n) as the product, in double precision, of the block's
    // exp(2*pi*i*j*c*W/n) and the lane's exp(2*pi*i*j*t/n), each entry rounded once to float:
    // here for the table of a short transform, in the lane stage for a long one.
    double small_c[16 * 16], small_s[16 * 16];
    for (int j = 1; j < width; ++j) {
      for (int t = 0; t < width; ++t) {
        const Unit w = unit(static_cast<long long>(j) * t, n);
        small_c[j * width + t] = w.c;
        small_s[j * width + t] = w.s;
      }
    }
    if (compact) {
      std::copy_n(small_c + width, per_block, pl->step_c.data());
      std::copy_n(small_s + width, per_block, pl->step_s.data());
    }
    for (int j = 1; j < width; ++j) {
      const double* sc = small_c + j * width;
      const double* ss = small_s + j * width;
      powers(n, static_cast<long long>(j) * width, blocks, [&](int blk, Unit b) {
        if (compact) {
          const std::size_t e = static_cast<std::size_t>(blk) * (width - 1) + j - 1;
          pl->block_c.data()[e] = b.c;
          pl->block_s.data()[e] = b.s;
          return;
        }
        float* lr = pl->lane_r.data() + static_cast<std::size_t>(blk) * per_block + (j - 1) * width;
        float* li = pl->lane_i.data() + static_cast<std::size_t>(blk) * per_block + (j - 1) * width;
        for (int t = 0; t < width; ++t) {
          lr[t] = static_cast<float>(b.c * sc[t] - b.s * ss[t]);
          li[t] = static_cast<float>(b.c * ss[t] + b.s * sc[t]);
        }
      });
    }
    const int first = blocks * width;
    std::size_t at = 0;
    for (int k2 = first; k2 < big_m; ++k2) {
      for (int k1 = 0; k1 < width; ++k1) {
        for (int j = 0; j < width; ++j, ++at) {
          const Unit w =
              unit(static_cast<long long>(j) * (k2 + static_cast<long long>(big_m) * k1), n);
          pl->tail_r.data()[at] = static_cast<float>(w.c);
          pl->tail_i.data()[at] = static_cast<float>(w.s);
        }
      }
    }
  }
  return pl;
}

// The kept plans, the most recently used first.
constexpr std::size_t kKeptPlans = 4;
std::vector<std::unique_ptr<Plan>> kept_plans;

}  // namespace

Plan* kept_plan(int n, int width) {
  for (std::size_t k = 0; k < kept_plans.size(); ++k) {
    if (kept_plans[k]->n == n && kept_plans[k]->width == width) {
      std::rotate(kept_plans.begin(), kept_plans.begin() + static_cast<std::ptrdiff_t>(k),
                  kept_plans.begin() + static_cast<std::ptrdiff_t>(k) + 1);
      return kept_plans[0].get();
    }
  }
  return nullptr;
}

Plan& plan_for(int n, int width) {
  if (Plan* kept = kept_plan(n, width)) return *kept;
  if (kept_plans.size() == kKeptPlans) kept_plans.pop_back();
  kept_plans.insert(kept_plans.begin(), make_plan(n, width));
  return *kept_plans[0];
}

void drop_plans() {
  kept_plans.clear();
}

Work own_work(Plan& plan, const float* re, const float* im) {
  // Each array of the pair gets a page of slack, so that it can start at any cache line of a
  // page (see below).
  constexpr std::size_t kPage = 4096 / sizeof(float);
  auto lines = [](std::size_t count) { return (count + 15) / 16 * 16; };
  const std::size_t each = lines(plan.nwork) + kPage;
  if (plan.work.size() == 0 && plan.nwork > 0) plan.work = AlignedFloats(2 * each);
  if (plan.work.size() == 0) return {};
  // A pass reads one pair and writes the other at the same offsets, stream by stream: where a
  // working array starts at the same place within a 4 KiB page as the caller's, the loads of
  // one alias the stores of the other (same cache set, the same low address bits that the
  // processor compares to forward a store), and how often depended on where the caller's and
  // the plan's memory happened to begin in that run. Each working array starts a fixed
  // distance within the page from the caller's arrays instead: a quarter of a page past the
  // real parts, three quarters past the imaginary ones.
  auto at = [&](float* base, const float* caller, std::size_t quarter) {
    const std::size_t want =
        (reinterpret_cast<std::uintptr_t>(caller) / 64 * 64 + quarter * 1024) % 4096;
    const std::size_t have = reinterpret_cast<std::uintptr_t>(base) % 4096;
    return base + (want + 4096 - have) % 4096 / sizeof(float);
  };
  return {at(plan.work.data(), re, 1), at(plan.work.data() + each, im, 3)};
}

}  // namespace zeltra::numeric::detail
