// The plans of the transform kernel behind cft: for one length and one vector width, the order
// of the butterfly stages, their rotation factors, and the working arrays; and the executors of
// a plan, one per instruction set.
//
// The transform of length n runs on vectors of W single-precision values (W = 1, 4, 8 or 16,
// the widths of plain code, SSE2, AVX2 and AVX-512), n = W*M. First a self-sorting (Stockham)
// transform of length M treats each vector as one value, so the W lanes of a vector are W
// independent transforms of the values j1, j1+W, j1+2W, ... (j1 = lane); every operation is
// the same on all lanes. Then the lane stage: blocks of W vectors are transposed, rotated by
// exp(2*pi*i*j1*k2/n) and given a W-point transform, which combines the lanes and writes the
// values k2 + M*k1 in natural order. The first stage reads the caller's arrays, the last one
// writes them, and the stages between alternate between two pairs of working arrays.
//
// Every plan is for the positive exponent exp(+2*pi*i*j*k/n); the negative one is the same
// transform with the real and imaginary arrays exchanged.
//
// State: plan_for keeps the plans of the last few (length, width) pairs it was asked for, with
// their tables and working arrays, so that a session that transforms one length again and again
// computes its rotation factors once and allocates nothing after the first call. Not
// re-entrant.
#pragma once

#include <cstddef>
#include <memory>

namespace zeltra::numeric::detail {

constexpr int kMaxStages = 40;  // a 32-bit length has fewer prime factors than this
// The shortest transform with one pair of working arrays and eights instead of sixteens.
constexpr int kCompactFrom = 65536 + 1;

// Floats on 64-byte boundaries (one cache line, one AVX-512 vector); an array of several MiB
// on large pages where the system gives them.
class AlignedFloats {
 public:
  AlignedFloats() = default;
  explicit AlignedFloats(std::size_t count);
  float* data() const { return data_.get(); }
  std::size_t size() const { return size_; }

 private:
  struct Free {
    void operator()(float* p) const;
  };
  std::unique_ptr<float[], Free> data_;
  std::size_t size_ = 0;
};

// A part of a plan's one allocation.
template <class T>
struct Part {
  T* p = nullptr;
  std::size_t n = 0;
  T* data() const { return p; }
  std::size_t size() const { return n; }
};
using Floats = Part<float>;
using Doubles = Part<double>;

// One Stockham stage: sub-transforms of length radix*m at stride s (vectors); the butterfly of
// (p, q) reads values q + s*(p + r*m) and writes q + s*(p*radix + r), r < radix, the outputs
// r >= 1 rotated by exp(2*pi*i*r*p/(radix*m)), stored from tw (re, im) as [p][r-1].
struct Stage {
  int radix = 0;
  int m = 0;
  int s = 0;
  std::size_t tw = 0;   // offset of the stage's rotation factors in Plan::twr/twi
  std::size_t odd = 0;  // offset of cos/sin(2*pi*j*k/radix) in Plan::oddc/odds (radix 7 and up)
};

struct Plan {
  int n = 0;
  int width = 1;  // W
  int m = 0;      // M = n / W
  int nstages = 0;
  Stage stages[kMaxStages];
  // Every table and working array below is a part of `arena`, each on a cache line of its own.
  AlignedFloats arena;
  Floats twr, twi;    // rotation factors of all Stockham stages
  Floats oddc, odds;  // per general odd radix p: [(j-1)*h + k-1], h = (p-1)/2
  // Lane stage: per block c of W vectors, for j1 = 1 ... W-1, the W lanes t of
  // exp(2*pi*i*j1*(c*W + t)/n) = exp(2*pi*i*j1*c*W/n) exp(2*pi*i*j1*t/n), the product taken in
  // double precision and rounded once to float. (Products of the two rounded to float made the
  // transform's rms error 1 % larger, as large as FFTW's.) The short transforms keep the
  // rounded products as a table [c][j1-1][t] (lane_r, lane_i); the long ones, whose table of
  // nearly n values took more time to make than the transform and to read than to compute,
  // keep the two factors in double precision, per block [c][j1-1] (block_c, block_s) and per
  // lane [j1-1][t] (step_c, step_s), and the lane stage multiplies them as it goes, to the
  // same floats.
  Floats lane_r, lane_i;
  Doubles block_c, block_s, step_c, step_s;
  // The last M mod W vectors, done value by value: exp(2*pi*i*j1*(k2 + M*k1)/n) as
  // [k2 - first][k1][j1].
  Floats tail_r, tail_i;
  // The second pair of working arrays of n values (work2) of the shorter lengths, used when
  // the caller's arrays are not aligned to the vectors (see execute in cft_kernel.h).
  Floats work2_r, work2_i;
  // The first pair, n values each (when the plan needs one: two passes or more): the caller's
  // (cft_using) or else these, allocated by the first call that needs them.
  std::size_t nwork = 0;
  AlignedFloats work;
  // An index set gathered from strided data (2n values: real parts, then imaginary parts),
  // allocated by the first call that needs it.
  AlignedFloats set;
};

// The plan of length n (n >= 2, prime factors up to 23) on vectors of `width` values
// (1, or 4, 8, 16 with width*width <= n and width dividing n), from the cache or made now.
Plan& plan_for(int n, int width);

// The kept plan of length n on vectors of `width` values, made the most recently used, or null
// when there is none (a length with a kept plan is within the transform's limits).
Plan* kept_plan(int n, int width);

// Forgets every kept plan (their memory is returned).
void drop_plans();

// The first pair of working arrays, each plan.nwork values, for a transform of re and im: the
// plan's own, allocated now if it has none yet, placed after where re and im lie in memory.
struct Work {
  float* r = nullptr;
  float* i = nullptr;
};
Work own_work(Plan& plan, const float* re, const float* im);

// The executors: the transform of the plan on re[0 ... n-1], im[0 ... n-1] in place (positive
// exponent), with `work` as the first pair of working arrays. Each is built for its
// instruction set; call one only when the processor has it.
void execute_scalar(Plan& plan, float* re, float* im, Work work);
void execute_sse2(Plan& plan, float* re, float* im, Work work);
void execute_avx2(Plan& plan, float* re, float* im, Work work);
void execute_avx512(Plan& plan, float* re, float* im, Work work);

}  // namespace zeltra::numeric::detail
