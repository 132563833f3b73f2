#include "maxent/maxent.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <utility>

#include "maxent/chirp.h"

namespace zeltra::maxent {

namespace {

using cd = std::complex<double>;
using cf = std::complex<float>;

// Products written out: std::complex's checks for infinities cost more than the sums here.
inline cd mul(cd x, cd y) {
  return {x.real() * y.real() - x.imag() * y.imag(), x.real() * y.imag() + x.imag() * y.real()};
}

// ===== Tuning of the iteration =================================================================

// Trust distance: a step's length in the entropy metric, sum (df)^2 / f, at most this
// fraction of sum f (so no point changes by a large fraction of the whole spectrum at once).
constexpr double kDistance = 0.5;
// A point that a step would take to zero or below keeps this fraction of its value instead.
constexpr double kFloor = 0.1;
// Up to this many points held at the floor in one step are added to the model one by one
// (a time-spectrum pass each); more take a new model sum (two transforms).
constexpr std::size_t kHeldByColumn = 16;
// Converged: chi^2 within this many of its own standard deviations sqrt(2N) of the aim...
constexpr double kChi2Tolerance = 0.1;
// ... and the gradients of S and C parallel to this TEST.
constexpr double kTestTolerance = 0.02;
// Phases and amplitudes are refitted every this many iterations; a refit that changes one by
// less than kRefitChange leaves a converged result converged.
constexpr int kRefitEvery = 5;
// Positive spectra may not fit the data down to the aim (the noise's part that only a negative
// f would follow). When chi^2 falls by less than its tolerance in this many iterations while
// still above the aim, the aim becomes the chi^2 reached: the answer is then the spectrum of
// largest entropy among those that fit as well as positive spectra can.
constexpr int kStallIterations = 20;
constexpr double kRefitChange = 1e-2;

// The sum of term(j) over j = 0 ... n-1 in four interleaved partial sums: the additions do not
// wait on each other (a long sum of one accumulator runs at the adder's latency), and the order
// is fixed, so the same terms give the same sum bit for bit.
template <class Term>
double sum_of(int n, Term term) {
  double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
  int j = 0;
  for (; j + 4 <= n; j += 4) {
    s0 += term(j);
    s1 += term(j + 1);
    s2 += term(j + 2);
    s3 += term(j + 3);
  }
  for (; j < n; ++j) s0 += term(j);
  return (s0 + s1) + (s2 + s3);
}

// Terms of a fitted baseline: a constant and one growing as e^(t/tau).
constexpr int kBaselineTerms = 2;

// Solves the n x n system a x = a[.][n] by Gaussian elimination with partial pivoting; false
// when it is singular (a pivot that vanishes beside the largest diagonal element).
bool solve(double a[2 * kBaselineTerms][2 * kBaselineTerms + 1], int n, double x[]) {
  double scale = 0;
  for (int i = 0; i < n; ++i) scale = std::max(scale, std::abs(a[i][i]));
  if (!(scale > 0) || !std::isfinite(scale)) return false;
  for (int p = 0; p < n; ++p) {
    int best = p;
    for (int r = p + 1; r < n; ++r)
      if (std::abs(a[r][p]) > std::abs(a[best][p])) best = r;
    if (!(std::abs(a[best][p]) > 1e-13 * scale)) return false;
    if (best != p)
      for (int c = 0; c <= n; ++c) std::swap(a[p][c], a[best][c]);
    for (int r = p + 1; r < n; ++r) {
      const double q = a[r][p] / a[p][p];
      for (int c = p; c <= n; ++c) a[r][c] -= q * a[p][c];
    }
  }
  for (int i = n - 1; i >= 0; --i) {
    double v = a[i][n];
    for (int c = i + 1; c < n; ++c) v -= a[i][c] * x[c];
    x[i] = v / a[i][i];
  }
  return true;
}

// ===== One group's operators ===================================================================

struct GroupOps {
  const Group* in;
  double nu0, dnu;  // MHz: the model's first frequency (in the frame) and its step
  int N;
  bool two;  // two quadratures
  ChirpSum fwd, back;
  std::vector<double> w_re, w_im;  // 1 / sigma^2
  cd c;                            // amplitude e^(i phase)
  // The baseline (when fitted): sum_m coef_m b_m(t_k), at most two terms: b_0 = 1 (turning
  // e^(-2 pi i frame t) in two quadratures: a constant of the lab frame), b_1 = e^(t/tau) b_0.
  // Real coefficients for a real group, complex for two quadratures.
  int terms = 0;
  std::vector<cd> basis[kBaselineTerms];
  cd coef[kBaselineTerms] = {};
  double bmatrix[2 * kBaselineTerms][2 * kBaselineTerms] = {};  // its normal equations' matrix
  std::vector<cd> base;            // the baseline at each point (0 when not fitted)
  std::vector<cf> buf_n, buf_N;

  GroupOps(const Group& g, const Settings& s, double dnu)
      : in(&g),
        nu0(s.f1 - s.frame),
        dnu(dnu),
        N(static_cast<int>(g.re.size())),
        two(!g.im.empty()),
        fwd(g.t0, g.dt, N, s.f1 - s.frame, dnu, s.n),
        back(s.f1 - s.frame, dnu, s.n, g.t0, g.dt, N),
        c(std::polar(g.amplitude, g.phase)),
        base(static_cast<std::size_t>(N)),
        buf_n(s.n),
        buf_N(N) {
    w_re.resize(N);
    for (int k = 0; k < N; ++k) w_re[k] = 1.0 / (double(g.err_re[k]) * g.err_re[k]);
    if (two) {
      w_im.resize(N);
      for (int k = 0; k < N; ++k) w_im[k] = 1.0 / (double(g.err_im[k]) * g.err_im[k]);
    }
    if (s.fit_baseline) {
      terms = s.baseline_lifetime > 0 ? 2 : 1;
      for (int m = 0; m < terms; ++m) basis[m].resize(static_cast<std::size_t>(N));
      for (int k = 0; k < N; ++k) {
        const double t = g.t0 + g.dt * k;
        const double turn = two ? -2 * std::numbers::pi * (s.frame * t - std::floor(s.frame * t)) : 0.0;
        basis[0][k] = cd(std::cos(turn), std::sin(turn));
        if (terms > 1) basis[1][k] = std::exp(t / s.baseline_lifetime) * basis[0][k];
      }
      normal_matrix();
    }
  }

  // out = c Z v: the model of the spectrum v (complex; its real part for a real group).
  void forward(const std::vector<double>& v, std::vector<cd>& out) {
    for (std::size_t j = 0; j < v.size(); ++j) buf_n[j] = cf(static_cast<float>(v[j]), 0.0F);
    fwd.apply(buf_n, buf_N);
    out.resize(N);
    for (int k = 0; k < N; ++k) out[k] = mul(c, cd(buf_N[k]));
  }

  // model += amount c e^(2 pi i nu_j t_k): one point of the spectrum changed by amount. The
  // exponential turns by a fixed factor per time step (a recurrence in double precision).
  void add_column(int j, double amount, std::vector<cd>& model) const {
    const double nu = nu0 + dnu * j;
    const double start = 2 * std::numbers::pi * (nu * in->t0 - std::floor(nu * in->t0));
    const double turn = 2 * std::numbers::pi * (nu * in->dt - std::floor(nu * in->dt));
    const cd step(std::cos(turn), std::sin(turn));
    cd w = amount * mul(c, cd(std::cos(start), std::sin(start)));
    for (int k = 0; k < N; ++k) {
      model[k] += w;
      w = mul(w, step);
    }
  }

  // g(j) += scale Re[c sum_k conj(q_k) e^(2 pi i nu_j t_k)]: the transpose of the real model.
  void adjoint(const std::vector<cd>& q, double scale, std::vector<double>& g) {
    for (int k = 0; k < N; ++k) buf_N[k] = cf(std::conj(q[k]));
    back.apply(buf_N, buf_n);
    for (std::size_t j = 0; j < g.size(); ++j)
      g[j] += scale * (c.real() * buf_n[j].real() - c.imag() * buf_n[j].imag());
  }

  // The weighted residual w (d - model), each quadrature with its own weights.
  void residual(const std::vector<cd>& model, std::vector<cd>& q) const {
    q.resize(N);
    for (int k = 0; k < N; ++k) {
      const double r = w_re[k] * (in->re[k] - base[k].real() - model[k].real());
      const double i = two ? w_im[k] * (in->im[k] - base[k].imag() - model[k].imag()) : 0.0;
      q[k] = {r, i};
    }
  }

  // W applied to a model change u (the measured quadratures only).
  void weigh(const std::vector<cd>& u, std::vector<cd>& q) const {
    q.resize(N);
    if (two) {
      for (int k = 0; k < N; ++k) q[k] = {w_re[k] * u[k].real(), w_im[k] * u[k].imag()};
    } else {
      for (int k = 0; k < N; ++k) q[k] = {w_re[k] * u[k].real(), 0.0};
    }
  }

  double dot(const std::vector<cd>& u, const std::vector<cd>& v) const {
    if (!two) return sum_of(N, [&](int k) { return w_re[k] * u[k].real() * v[k].real(); });
    return sum_of(N, [&](int k) {
      return w_re[k] * u[k].real() * v[k].real() + w_im[k] * u[k].imag() * v[k].imag();
    });
  }

  double chi2(const std::vector<cd>& model) const {
    return sum_of(N, [&](int k) {
      const double r = in->re[k] - base[k].real() - model[k].real();
      double s = w_re[k] * r * r;
      if (two) {
        const double i = in->im[k] - base[k].imag() - model[k].imag();
        s += w_im[k] * i * i;
      }
      return s;
    });
  }

  // The baseline that fits the data best beside the model: linear least squares in its
  // coefficients (the real and imaginary part of each, for two quadratures). Unknown u changes
  // point k by col(u, k): for u < terms coefficient u's real part (b_u), else the imaginary part
  // of coefficient u - terms (i b). The normal equations' matrix does not depend on the model:
  // it is made once (normal_matrix), only the right-hand side at each fit.
  int unknowns() const { return two ? 2 * terms : terms; }
  cd col(int u, int k) const {
    const cd b = basis[u % terms][k];
    return u < terms ? b : cd(-b.imag(), b.real());
  }
  void normal_matrix() {
    const int nu = unknowns();
    for (int u = 0; u < nu; ++u)
      for (int v = 0; v <= u; ++v)
        bmatrix[u][v] = bmatrix[v][u] = sum_of(N, [&](int k) {
          const cd cu = col(u, k), cv = col(v, k);
          return w_re[k] * cu.real() * cv.real() + (two ? w_im[k] * cu.imag() * cv.imag() : 0.0);
        });
  }
  void fit_baseline(const std::vector<cd>& model) {
    const int nu = unknowns();
    double a[2 * kBaselineTerms][2 * kBaselineTerms + 1] = {};
    for (int u = 0; u < nu; ++u) {
      for (int v = 0; v < nu; ++v) a[u][v] = bmatrix[u][v];
      a[u][nu] = sum_of(N, [&](int k) {
        const cd cu = col(u, k);
        double r = w_re[k] * cu.real() * (in->re[k] - model[k].real());
        if (two) r += w_im[k] * cu.imag() * (in->im[k] - model[k].imag());
        return r;
      });
    }
    double x[2 * kBaselineTerms] = {};
    if (!solve(a, nu, x)) return;  // no data to fix it: the baseline stays
    for (int m = 0; m < terms; ++m) coef[m] = cd(x[m], two ? x[m + terms] : 0.0);
    if (terms == 1) {
      const cd c0 = coef[0];
      for (int k = 0; k < N; ++k) base[k] = two ? mul(c0, basis[0][k]) : cd(c0.real(), 0.0);
      return;
    }
    for (int k = 0; k < N; ++k) {
      const cd b = mul(coef[0], basis[0][k]) + mul(coef[1], basis[1][k]);
      base[k] = two ? b : cd(b.real(), 0.0);
    }
  }

  // Least-squares c for the model shape z = Z f (c already applied: z = model / c_old).
  cd fit(const std::vector<cd>& model) const {
    // Re(c z) = cr zr - ci zi; Im(c z) = cr zi + ci zr: linear in (cr, ci).
    double a11 = 0, a12 = 0, a22 = 0, b1 = 0, b2 = 0;
    for (int k = 0; k < N; ++k) {
      const cd z = model[k] / c;
      a11 += w_re[k] * z.real() * z.real();
      a12 -= w_re[k] * z.real() * z.imag();
      a22 += w_re[k] * z.imag() * z.imag();
      b1 += w_re[k] * z.real() * (in->re[k] - base[k].real());
      b2 -= w_re[k] * z.imag() * (in->re[k] - base[k].real());
      if (two) {
        a11 += w_im[k] * z.imag() * z.imag();
        a12 += w_im[k] * z.imag() * z.real();
        a22 += w_im[k] * z.real() * z.real();
        b1 += w_im[k] * z.imag() * (in->im[k] - base[k].imag());
        b2 += w_im[k] * z.real() * (in->im[k] - base[k].imag());
      }
    }
    const double det = a11 * a22 - a12 * a12;
    if (!(std::abs(det) > 1e-300)) return c;
    return {(a22 * b1 - a12 * b2) / det, (a11 * b2 - a12 * b1) / det};
  }
};

// ===== Small dense algebra =====================================================================

constexpr int kDirs = 3;

// Eigenvalues and eigenvectors (columns of v) of the symmetric r x r matrix a, by Jacobi
// rotations; a is destroyed.
void jacobi(double a[kDirs][kDirs], int r, double eval[kDirs], double v[kDirs][kDirs]) {
  for (int i = 0; i < r; ++i)
    for (int j = 0; j < r; ++j) v[i][j] = i == j ? 1.0 : 0.0;
  for (int sweep = 0; sweep < 50; ++sweep) {
    double off = 0;
    for (int i = 0; i < r; ++i)
      for (int j = i + 1; j < r; ++j) off += a[i][j] * a[i][j];
    if (off < 1e-30) break;
    for (int p = 0; p < r; ++p)
      for (int q = p + 1; q < r; ++q) {
        if (a[p][q] == 0.0) continue;
        const double theta = (a[q][q] - a[p][p]) / (2 * a[p][q]);
        const double t = (theta >= 0 ? 1.0 : -1.0) / (std::abs(theta) + std::sqrt(theta * theta + 1));
        const double cs = 1 / std::sqrt(t * t + 1), sn = t * cs;
        for (int k = 0; k < r; ++k) {
          const double akp = a[k][p], akq = a[k][q];
          a[k][p] = cs * akp - sn * akq;
          a[k][q] = sn * akp + cs * akq;
        }
        for (int k = 0; k < r; ++k) {
          const double apk = a[p][k], aqk = a[q][k];
          a[p][k] = cs * apk - sn * aqk;
          a[q][k] = sn * apk + cs * aqk;
        }
        for (int k = 0; k < r; ++k) {
          const double vkp = v[k][p], vkq = v[k][q];
          v[k][p] = cs * vkp - sn * vkq;
          v[k][q] = sn * vkp + cs * vkq;
        }
      }
  }
  for (int i = 0; i < r; ++i) eval[i] = a[i][i];
}

// The step in the diagonal subspace: x_k = (alpha s_k - c_k) / (alpha + gamma_k + p), with the
// distance multiplier p >= 0 the least that keeps |x|^2 <= l2.
struct Subspace {
  int r = 0;
  double s[kDirs] = {}, c[kDirs] = {}, gamma[kDirs] = {};

  void step(double alpha, double p, double x[kDirs]) const {
    for (int k = 0; k < r; ++k) x[k] = (alpha * s[k] - c[k]) / (alpha + gamma[k] + p);
  }
  static double norm2(const double x[kDirs], int r) {
    double s2 = 0;
    for (int k = 0; k < r; ++k) s2 += x[k] * x[k];
    return s2;
  }
  // The distance multiplier p for |x|^2 = l2 solves 1/|x(p)| = 1/sqrt(l2): that function of p
  // rises and bends down, so Newton's steps from p = 0 (where it lies below) approach the root
  // from below without passing it, in a few steps (Moré and Sorensen's form of the trust-region
  // equation). A direction with no curvature at alpha = 0 starts p a little above 0, still
  // below the root.
  void limited_step(double alpha, double l2, double x[kDirs]) const {
    step(alpha, 0, x);
    if (norm2(x, r) <= l2) return;
    const double target = 1 / std::sqrt(l2);
    double p = 0;
    for (int k = 0; k < r; ++k) {
      const double num = alpha * s[k] - c[k];
      if (!(alpha + gamma[k] > 0) && num != 0) p = std::max(p, 1e-6 * std::abs(num) * target);
    }
    for (int i = 0; i < 100; ++i) {
      double g = 0, g3 = 0;
      for (int k = 0; k < r; ++k) {
        const double num = alpha * s[k] - c[k], d = alpha + gamma[k] + p;
        if (num == 0) continue;
        g += (num / d) * (num / d);
        g3 += num * num / (d * d * d);
      }
      const double h = 1 / std::sqrt(g);
      if (!(target - h > 1e-12 * target)) break;
      const double slope = h * h * h * g3;
      if (!(slope > 0) || !std::isfinite(slope)) break;
      p += (target - h) / slope;
    }
    step(alpha, p, x);
  }
  double dchi2(const double x[kDirs]) const {
    double d = 0;
    for (int k = 0; k < r; ++k) d += c[k] * x[k] + 0.5 * gamma[k] * x[k] * x[k];
    return d;
  }
};

// ===== The reconstruction ======================================================================

struct Engine {
  const Settings& s;
  std::vector<GroupOps> ops;
  int n;
  double level, target, tol_chi2;
  int points = 0;

  std::vector<double> f, grad_s, grad_c;
  std::vector<std::vector<cd>> model;  // per group
  double chi2 = 0, entropy = 0, test = 1;

  Engine(std::span<const Group> groups, const Settings& settings, double dnu)
      : s(settings), n(settings.n), level(settings.level) {
    ops.reserve(groups.size());
    for (const Group& g : groups) {
      if (g.re.empty()) continue;
      ops.emplace_back(g, settings, dnu);
      for (std::span<const float> e : {g.err_re, g.err_im})
        for (float x : e) points += std::isfinite(x) ? 1 : 0;
    }
    target = settings.aim * points;
    tol_chi2 = kChi2Tolerance * std::sqrt(2.0 * points);
    f.assign(n, level);
    model.resize(ops.size());
  }

  void forward_all(const std::vector<double>& v, std::vector<std::vector<cd>>& out) {
    out.resize(ops.size());
    for (std::size_t g = 0; g < ops.size(); ++g) ops[g].forward(v, out[g]);
  }

  // chi^2, S, their gradients and TEST at the current f and model (the baselines, when
  // fitted, refitted to it first: chi^2 is then the least over them).
  void evaluate() {
    if (s.fit_baseline)
      for (std::size_t g = 0; g < ops.size(); ++g) ops[g].fit_baseline(model[g]);
    chi2 = 0;
    grad_c.resize(n);
    std::fill(grad_c.begin(), grad_c.end(), 0.0);
    for (std::size_t g = 0; g < ops.size(); ++g) {
      chi2 += ops[g].chi2(model[g]);
      ops[g].residual(model[g], work_q);
      ops[g].adjoint(work_q, -2.0, grad_c);
    }
    grad_s.resize(n);
    for (int j = 0; j < n; ++j) grad_s[j] = -std::log(f[j] / level);
    entropy = sum_of(n, [&](int j) { return f[j] - level + f[j] * grad_s[j]; });
    const double gs2 = sum_of(n, [&](int j) { return f[j] * grad_s[j] * grad_s[j]; });
    const double gc2 = sum_of(n, [&](int j) { return f[j] * grad_c[j] * grad_c[j]; });
    if (gs2 > 0 && gc2 > 0) {
      const double a = 1 / std::sqrt(gs2), b = 1 / std::sqrt(gc2);
      test = 0.5 * sum_of(n, [&](int j) {
        const double d = grad_s[j] * a - grad_c[j] * b;
        return f[j] * d * d;
      });
    } else {
      // At f = m (no entropy gradient) the default is the answer when chi^2 allows it.
      test = chi2 <= target ? 0.0 : 1.0;
    }
  }

  bool at_aim() const { return std::abs(chi2 - target) <= tol_chi2 || (test == 0 && chi2 <= target); }
  bool converged() const { return at_aim() && test <= kTestTolerance; }
  double score() const {
    return std::max(std::abs(chi2 - target) / tol_chi2, test / kTestTolerance);
  }

  // Working storage of an iteration, kept from one to the next (no allocation per iteration).
  std::vector<double> e[kDirs], inv_f, f_new;
  std::vector<std::vector<cd>> ae[kDirs];
  std::vector<cd> work_u, work_q;

  // One Skilling-Bryan step.
  void iterate() {
    // Directions e1 = f grad S, e2 = f grad C, e3 = f (grad grad C)(e1/|e1| - e2/|e2|), taken
    // as they come; their lengths in the metric are divided out of the small matrices below.
    for (auto& d : e) d.resize(n);
    inv_f.resize(n);
    for (int j = 0; j < n; ++j) {
      e[0][j] = f[j] * grad_s[j];
      e[1][j] = f[j] * grad_c[j];
      inv_f[j] = 1 / f[j];
    }
    auto metric = [&](const std::vector<double>& u, const std::vector<double>& v) {
      return sum_of(n, [&](int j) { return u[j] * v[j] * inv_f[j]; });
    };
    double mm[kDirs][kDirs] = {};
    mm[0][0] = metric(e[0], e[0]);
    mm[1][1] = metric(e[1], e[1]);
    const double u1 = mm[0][0] > 0 ? 1 / std::sqrt(mm[0][0]) : 0.0;
    const double u2 = mm[1][1] > 0 ? 1 / std::sqrt(mm[1][1]) : 0.0;
    forward_all(e[0], ae[0]);
    forward_all(e[1], ae[1]);
    std::fill(e[2].begin(), e[2].end(), 0.0);
    for (std::size_t g = 0; g < ops.size(); ++g) {
      work_u.resize(ops[g].N);
      const cd* a0 = ae[0][g].data();
      const cd* a1 = ae[1][g].data();
      for (int k = 0; k < ops[g].N; ++k) work_u[k] = a0[k] * u1 - a1[k] * u2;
      ops[g].weigh(work_u, work_q);
      ops[g].adjoint(work_q, 2.0, e[2]);
    }
    for (int j = 0; j < n; ++j) e[2][j] *= f[j];
    forward_all(e[2], ae[2]);
    mm[2][2] = metric(e[2], e[2]);

    // Unit length in the metric (scale[mu] = 1/|e_mu|); a direction of length 0 is left out.
    int use[kDirs], r0 = 0;
    double scale[kDirs] = {};
    for (int mu = 0; mu < kDirs; ++mu) {
      const double len = std::sqrt(mm[mu][mu]);
      if (!(len > 0) || !std::isfinite(len)) continue;
      scale[mu] = 1 / len;
      use[r0++] = mu;
    }
    if (r0 == 0) return;
    double bb[kDirs][kDirs] = {}, sv[kDirs] = {}, cv[kDirs] = {}, m1[kDirs][kDirs] = {};
    for (int a = 0; a < r0; ++a) {
      const int ia = use[a];
      sv[a] = scale[ia] * sum_of(n, [&](int j) { return e[ia][j] * grad_s[j]; });
      cv[a] = scale[ia] * sum_of(n, [&](int j) { return e[ia][j] * grad_c[j]; });
      for (int b = 0; b <= a; ++b) {
        const int ib = use[b];
        const double m = ia == ib ? mm[ia][ia] : metric(e[ia], e[ib]);
        m1[a][b] = m1[b][a] = m * scale[ia] * scale[ib];
        double bsum = 0;
        for (std::size_t g = 0; g < ops.size(); ++g) bsum += ops[g].dot(ae[ia][g], ae[ib][g]);
        bb[a][b] = bb[b][a] = 2 * bsum * scale[ia] * scale[ib];
      }
    }
    // Orthonormal in the metric: V = U L^(-1/2) over the eigenvalues that are not degenerate.
    double lam[kDirs], u[kDirs][kDirs];
    jacobi(m1, r0, lam, u);
    double lmax = 0;
    for (int k = 0; k < r0; ++k) lmax = std::max(lmax, lam[k]);
    double v[kDirs][kDirs] = {};
    int r1 = 0;
    for (int k = 0; k < r0; ++k) {
      if (!(lam[k] > 1e-9 * lmax)) continue;
      for (int a = 0; a < r0; ++a) v[a][r1] = u[a][k] / std::sqrt(lam[k]);
      ++r1;
    }
    // B in that basis, diagonalised: W = V R.
    double b1[kDirs][kDirs] = {};
    for (int k = 0; k < r1; ++k)
      for (int l = 0; l < r1; ++l) {
        double sum = 0;
        for (int a = 0; a < r0; ++a)
          for (int b = 0; b < r0; ++b) sum += v[a][k] * bb[a][b] * v[b][l];
        b1[k][l] = sum;
      }
    double gam[kDirs], rot[kDirs][kDirs];
    jacobi(b1, r1, gam, rot);
    double w[kDirs][kDirs] = {};
    for (int a = 0; a < r0; ++a)
      for (int k = 0; k < r1; ++k)
        for (int l = 0; l < r1; ++l) w[a][k] += v[a][l] * rot[l][k];
    Subspace sub;
    sub.r = r1;
    for (int k = 0; k < r1; ++k) {
      sub.gamma[k] = std::max(gam[k], 0.0);
      for (int a = 0; a < r0; ++a) {
        sub.s[k] += w[a][k] * sv[a];
        sub.c[k] += w[a][k] * cv[a];
      }
    }

    // The aim of this step: two thirds of the way to the least chi^2 within reach, not below
    // the target.
    double sumf = 0;
    for (double x : f) sumf += x;
    const double l2 = kDistance * sumf;
    double x[kDirs];
    sub.limited_step(0.0, l2, x);
    const double chi2_min = chi2 + sub.dchi2(x);
    const double aim = std::max(target, chi2 - 2.0 / 3.0 * (chi2 - chi2_min));
    // alpha (the weight of S against C): chi^2 of the step grows with alpha; bisect in log alpha
    // to a millionth of a decade.
    double lo = -30, hi = 30;
    auto chi2_at = [&](double la) {
      sub.limited_step(std::pow(10.0, la), l2, x);
      return chi2 + sub.dchi2(x);
    };
    if (chi2_at(hi) <= aim) {
      lo = hi;
    } else if (chi2_at(lo) >= aim) {
      hi = lo;
    } else {
      while (hi - lo > 1e-6) {
        const double mid = 0.5 * (lo + hi);
        (chi2_at(mid) > aim ? hi : lo) = mid;
      }
    }
    sub.limited_step(std::pow(10.0, lo), l2, x);

    // Back to the directions, then to f; a point driven to zero keeps a part of its value.
    double y[kDirs] = {};
    for (int a = 0; a < r0; ++a) {
      for (int k = 0; k < r1; ++k) y[a] += w[a][k] * x[k];
      y[a] *= scale[use[a]];  // for the directions as they came
    }
    f_new = f;
    for (int a = 0; a < r0; ++a) {
      const double ya = y[a];
      const double* ea = e[use[a]].data();
      for (int j = 0; j < n; ++j) f_new[j] += ya * ea[j];
    }
    // The model follows the step linearly; the few points held at the floor are added to it
    // one by one (a column of the model sum each), many by a new model sum.
    std::vector<std::pair<int, double>> held;  // point, its value over the linear step's
    for (int j = 0; j < n; ++j) {
      if (!(f_new[j] >= kFloor * f[j])) {
        held.emplace_back(j, kFloor * f[j] - f_new[j]);
        f_new[j] = kFloor * f[j];
      }
    }
    f.swap(f_new);
    if (held.size() > kHeldByColumn) {
      forward_all(f, model);
      return;
    }
    for (std::size_t g = 0; g < ops.size(); ++g) {
      cd* mg = model[g].data();
      for (int a = 0; a < r0; ++a) {
        const double ya = y[a];
        const cd* col = ae[use[a]][g].data();
        for (int k = 0; k < ops[g].N; ++k) mg[k] += ya * col[k];
      }
      for (const auto& [j, amount] : held) ops[g].add_column(j, amount, model[g]);
    }
  }


  // New phases and relative amplitudes for f as it stands (their mean amplitude 1); f keeps
  // its scale, so the refit turns and weighs the groups' models without moving S. Returns the
  // largest relative change.
  double refit() {
    std::vector<cd> fitted(ops.size());
    double mean = 0;
    for (std::size_t g = 0; g < ops.size(); ++g) {
      fitted[g] = ops[g].fit(model[g]);
      mean += std::abs(fitted[g]);
    }
    mean /= static_cast<double>(ops.size());
    if (!(mean > 0) || !std::isfinite(mean)) return 0;
    double change = 0;
    for (std::size_t g = 0; g < ops.size(); ++g) {
      const cd c = fitted[g] / mean;
      change = std::max(change, std::abs(c - ops[g].c) / std::abs(ops[g].c));
      ops[g].c = c;
    }
    forward_all(f, model);
    return change;
  }

  // Start values of the phases (and amplitudes) from the strongest line of the data's own
  // transform on the grid: for data A cos(2 pi nu t + phi) it peaks at nu with the phase phi.
  void start_phases() {
    std::vector<std::vector<cd>> d(ops.size());
    std::vector<double> power(n, 0.0);
    for (std::size_t g = 0; g < ops.size(); ++g) {
      GroupOps& o = ops[g];
      std::vector<cd> zero(o.N, 0.0), q;
      o.residual(zero, q);  // w d
      for (int k = 0; k < o.N; ++k) o.buf_N[k] = cf(std::conj(q[k]));
      o.back.apply(o.buf_N, o.buf_n);
      d[g].resize(n);
      for (int j = 0; j < n; ++j) {
        d[g][j] = std::conj(cd(o.buf_n[j]));  // sum_k w d e^(-2 pi i nu_j t_k)
        power[j] += std::abs(d[g][j]);
      }
    }
    const int jmax = static_cast<int>(std::max_element(power.begin(), power.end()) - power.begin());
    double mean = 0;
    std::vector<double> amp(ops.size());
    for (std::size_t g = 0; g < ops.size(); ++g) {
      double wsum = 0;
      for (double x : ops[g].w_re) wsum += x;
      amp[g] = std::abs(d[g][jmax]) / wsum;
      mean += amp[g];
    }
    mean /= static_cast<double>(ops.size());
    for (std::size_t g = 0; g < ops.size(); ++g) {
      const double a = mean > 0 ? amp[g] / mean : 1.0;
      ops[g].c = std::polar(a > 0 ? a : 1.0, std::arg(d[g][jmax]));
    }
  }
};

Status check(std::span<const Group> groups, const Settings& s) {
  if (!(s.n >= 2) || !std::isfinite(s.f1) || !std::isfinite(s.f2) || !(s.f2 > s.f1) ||
      !std::isfinite(s.frame))
    return Status::bad_grid;
  if (!(s.level > 0) || !std::isfinite(s.level)) return Status::bad_level;
  int points = 0;
  for (const Group& g : groups) {
    if (g.re.empty()) continue;
    if (!(g.dt > 0) || !std::isfinite(g.dt) || !std::isfinite(g.t0)) return Status::no_points;
    if (g.err_re.size() != g.re.size() || (!g.im.empty() && g.im.size() != g.re.size()) ||
        g.err_im.size() != g.im.size())
      return Status::bad_sizes;
    points += static_cast<int>(g.re.size());
  }
  if (points == 0) return Status::no_points;
  int measured = 0;
  for (const Group& g : groups) {
    for (std::span<const float> e : {g.err_re, g.err_im})
      for (float x : e) {
        if (!(x > 0)) return Status::no_errors;  // 0, negative or not a number
        measured += std::isfinite(x) ? 1 : 0;
      }
  }
  return measured > 0 ? Status::ok : Status::no_errors;
}

}  // namespace

const char* status_message(Status s) {
  switch (s) {
    case Status::ok: return "";
    case Status::bad_grid: return "MaxEnt needs at least 2 frequency points and f2 above f1.";
    case Status::bad_level: return "MaxEnt needs a default level above 0.";
    case Status::no_points: return "MaxEnt needs a time spectrum with points and a time step above 0.";
    case Status::bad_sizes: return "MaxEnt needs one error per time-spectrum point.";
    case Status::no_errors: return "MaxEnt needs the errors of the time spectrum (every error above 0).";
  }
  return "";
}

Result maxent(std::span<const Group> groups, const Settings& settings, const ProgressFn& progress) {
  Result res;
  res.status = check(groups, settings);
  if (res.status != Status::ok) return res;
  const double dnu = (settings.f2 - settings.f1) / (settings.n - 1);
  Engine eng(groups, settings, dnu);
  if (settings.fit_phase) eng.start_phases();
  eng.forward_all(eng.f, eng.model);
  eng.evaluate();

  std::vector<double> best_f = eng.f;
  std::vector<std::vector<cd>> best_model = eng.model;
  std::vector<cd> best_c;
  struct Baseline {
    std::vector<cd> base;
    std::array<cd, kBaselineTerms> coef;
  };
  std::vector<Baseline> best_base;
  for (auto& o : eng.ops) {
    best_c.push_back(o.c);
    best_base.push_back({o.base, {o.coef[0], o.coef[1]}});
  }
  double best_score = eng.score(), best_chi2 = eng.chi2, best_s = eng.entropy,
         best_test = eng.test;
  int it = 0;
  bool converged = false;
  std::vector<double> history{eng.chi2};
  for (;;) {
    if (eng.converged()) {
      // With fitted phases a converged f is final once a refit moves them no more.
      if (!settings.fit_phase || it == 0 || eng.refit() <= kRefitChange) {
        if (settings.fit_phase && it > 0) eng.evaluate();
        converged = true;
        break;
      }
      eng.evaluate();
    }
    if (it >= settings.max_iterations) break;
    eng.iterate();
    ++it;
    // Refits once the model is near the data: far from it, the shape of f decides the fit.
    if (settings.fit_phase && it % kRefitEvery == 0 && eng.chi2 < 2 * eng.target) eng.refit();
    eng.evaluate();
    history.push_back(eng.chi2);
    if (it >= kStallIterations && eng.chi2 > eng.target + eng.tol_chi2 &&
        history[it - kStallIterations] - eng.chi2 < eng.tol_chi2) {
      eng.target = eng.chi2;
      best_score = std::numeric_limits<double>::infinity();  // judged against the new aim
    }
    if (progress) progress({it, eng.chi2 / eng.points, eng.entropy, eng.test});
    if (eng.score() < best_score) {
      best_score = eng.score();
      best_f = eng.f;
      best_model = eng.model;
      for (std::size_t g = 0; g < eng.ops.size(); ++g) {
        best_c[g] = eng.ops[g].c;
        best_base[g] = {eng.ops[g].base, {eng.ops[g].coef[0], eng.ops[g].coef[1]}};
      }
      best_chi2 = eng.chi2;
      best_s = eng.entropy;
      best_test = eng.test;
    }
  }
  if (!converged) {
    eng.f = best_f;
    eng.model = best_model;
    for (std::size_t g = 0; g < eng.ops.size(); ++g) {
      eng.ops[g].c = best_c[g];
      eng.ops[g].base = best_base[g].base;
      for (int m = 0; m < kBaselineTerms; ++m) eng.ops[g].coef[m] = best_base[g].coef[m];
    }
    eng.chi2 = best_chi2;
    eng.entropy = best_s;
    eng.test = best_test;
  }

  res.converged = converged;
  res.iterations = it;
  res.points = eng.points;
  res.chi2_per_n = eng.chi2 / eng.points;
  res.aim = eng.target / eng.points;
  res.entropy = eng.entropy;
  res.test = eng.test;
  res.f.resize(settings.n);
  for (int j = 0; j < settings.n; ++j) res.f[j] = static_cast<float>(eng.f[j]);
  for (std::size_t g = 0; g < eng.ops.size(); ++g) {
    GroupResult gr;
    const GroupOps& o = eng.ops[g];
    gr.model_re.resize(o.N);
    if (o.two) gr.model_im.resize(o.N);
    for (int k = 0; k < o.N; ++k) {
      gr.model_re[k] = static_cast<float>(eng.model[g][k].real() + o.base[k].real());
      if (o.two) gr.model_im[k] = static_cast<float>(eng.model[g][k].imag() + o.base[k].imag());
    }
    gr.baseline_re = o.coef[0].real();
    gr.baseline_im = o.coef[0].imag();
    gr.growth_re = o.coef[1].real();
    gr.growth_im = o.coef[1].imag();
    gr.phase = std::arg(o.c);
    gr.amplitude = std::abs(o.c);
    gr.chi2 = o.chi2(eng.model[g]);
    res.groups.push_back(std::move(gr));
  }
  return res;
}

double default_level(std::span<const Group> groups, int n) {
  double excess = 0, noise = 0;
  int points = 0;
  for (const Group& g : groups) {
    for (int part = 0; part < 2; ++part) {
      const auto y = part == 0 ? g.re : g.im;
      const auto e = part == 0 ? g.err_re : g.err_im;
      for (std::size_t k = 0; k < y.size() && k < e.size(); ++k) {
        if (!std::isfinite(e[k])) continue;  // a point left out
        excess += double(y[k]) * y[k] - double(e[k]) * e[k];
        noise += double(e[k]) * e[k];
        ++points;
      }
    }
  }
  if (points == 0 || n < 1) return 0;
  // A cosine of amplitude A has mean square A^2 / 2; noise alone fakes an amplitude of about
  // 2 sigma / sqrt(N) at one frequency.
  const double amplitude = std::sqrt(2 * std::max(excess / points, 0.0));
  const double floor = 2 * std::sqrt(noise / points) / std::sqrt(double(points));
  return 0.1 * std::max(amplitude, floor) / n;
}

Moments moments(const Settings& s, std::span<const float> f, double lo, double hi) {
  Moments m;
  double w = 0, s1 = 0;
  const int n = static_cast<int>(f.size());
  auto inside = [&](double nu) { return lo > hi || (nu >= lo && nu <= hi); };
  for (int j = 0; j < n; ++j) {
    const double nu = grid_frequency(s, j);
    if (!inside(nu)) continue;
    w += f[j];
    s1 += f[j] * nu;
  }
  if (!(w > 0)) return m;
  m.weight = w;
  m.mean = s1 / w;
  double s2 = 0, s3 = 0;
  for (int j = 0; j < n; ++j) {
    const double nu = grid_frequency(s, j);
    if (!inside(nu)) continue;
    const double d = nu - m.mean;
    s2 += f[j] * d * d;
    s3 += f[j] * d * d * d;
  }
  m.sigma = std::sqrt(s2 / w);
  m.skewness = m.sigma > 0 ? s3 / w / (m.sigma * m.sigma * m.sigma) : 0.0;
  return m;
}

Peak peak(const Settings& s, std::span<const float> f, double lo, double hi) {
  Peak p;
  const int n = static_cast<int>(f.size());
  for (int j = 0; j < n; ++j) {
    const double nu = grid_frequency(s, j);
    if (lo <= hi && (nu < lo || nu > hi)) continue;
    if (p.index < 0 || f[j] > f[p.index]) p.index = j;
  }
  if (p.index < 0) return p;
  p.height = f[p.index];
  p.frequency = grid_frequency(s, p.index);
  if (p.index > 0 && p.index < n - 1) {
    const double a = f[p.index - 1], b = f[p.index], c = f[p.index + 1];
    const double den = a - 2 * b + c;
    if (den < 0) {
      const double off = 0.5 * (a - c) / den;
      if (std::abs(off) <= 1) p.frequency += off * (s.f2 - s.f1) / (s.n - 1);
    }
  }
  return p;
}

}  // namespace zeltra::maxent
