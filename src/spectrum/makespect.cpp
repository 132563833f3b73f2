// Spectrum construction: raw grid, packing grid, time range, background, packing,
// normalisation, and the values of the five spectrum types.
#include "spectrum/makespect.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "output/field.h"
#include "output/record.h"
#include "output/units.h"
#include "spectrum/runstore.h"
#include "spectrum/spectctrl.h"

namespace zeltra::spectrum {

Data1 data1;
Data2 data2;
SpecTimes spectimes;

namespace {

using ask::write_record;
constexpr int kTerminal = ask::kUnitStdout;
// The screens and messages carry the ISO 8859-1 micro sign as one byte.
constexpr char kMicro[] = "\xB5";

bool first_call = true;

constexpr std::string_view kErrMess[] = {
    "Illegal histogram selections (JHIST)            ",
    "Error checking parameters                       ",
    "Packing Incompatibility                         ",
    "Packing failure                                 ",
    "                                                ",
    "Renormalization failure                         ",
    "Asy failure: Counts too low                     ",
    "Failure making one-hist Asymmetry               ",
    "Failure making RRF                              ",
    "                                                ",
    "                                                ",
};
constexpr std::string_view kBlankMess = "                                                ";

// Rounded to nearest, halves away from zero; held inside the int range, NaN gives 0.
int nint(double x) { return ask::round_to_int32(x); }
// Truncated toward zero, held inside the int range, NaN gives 0.
int itrunc(double x) {
  if (std::isnan(x)) return 0;
  if (x >= 2147483647.0) return INT32_MAX;
  if (x <= -2147483648.0) return INT32_MIN;
  return static_cast<int>(x);
}

// Raw bin width in µs of a bin-width code: powers of two of 78.125 fs up to 15, powers of two
// of 48.828125 fs from 16 to 27, femtoseconds from 28 on. (The run-file library still reads 28
// as a power of two; the spectrum builder keeps its own table.)
float code_width_us(std::int32_t c) {
  if (c < 0) return 0.0f;
  if (c <= 15) return static_cast<float>(std::ldexp(7.8125e-5, c));
  if (c <= 27) return static_cast<float>(std::ldexp(4.8828125e-5, c - 16));
  return static_cast<float>(static_cast<double>(c) * 1e-9);
}

// Working values of one histogram slot.
struct Slot {
  bool used = false;
  int h = 0;            // histogram number
  float dtraw = 0.0f;   // raw bin width, µs
  int kt0 = 0;          // raw bin whose centre is t = 0
  int kt1 = 0, kt2 = 0; // first and last raw bin to use
  int npac = 1;         // raw bins per packed bin
  double bkgd = 0.0;    // background per packed bin
  double dndt = 0.0;    // N0: counts per packed bin extrapolated to t = 0
};

float* seg_val(int jh, int npack) { return data1.bin_in + static_cast<std::size_t>(jh - 1) * npack; }
float* seg_err(int jh, int npack) { return data2.err_in + static_cast<std::size_t>(jh - 1) * npack; }

// (N - B) e^(t/tmu) / N0 - 1 over one segment, with its error; the lifetime factor is advanced
// by one multiplication per bin.
void lifetime_correct(const Slot& s, int jh, int npack, double tfirst, double tbin, double tmu) {
  float* val = seg_val(jh, npack);
  float* err = seg_err(jh, npack);
  double r = std::exp(tfirst / tmu) / s.dndt;
  const double step = std::exp(tbin / tmu);
  for (int i = 0; i < npack; ++i) {
    const double n = val[i];
    err[i] = static_cast<float>(std::sqrt(n + 1.0) * r);
    val[i] = static_cast<float>((n - s.bkgd) * r - 1.0);
    r *= step;
  }
}

}  // namespace

std::string_view errmess(int status) {
  const int k = -100 - status;
  if (k < 1 || k > 11) return kBlankMess;
  return kErrMess[k - 1];
}

void packi2r(const std::int32_t* raw, float* out, int nout, int npac) {
  if (nout <= 0 || npac <= 0) return;
  for (int k = 0; k < nout; ++k) {
    float sum = 0.0f;
    const std::int32_t* p = raw + static_cast<std::size_t>(k) * npac;
    for (int j = 0; j < npac; ++j) sum += static_cast<float>(p[j]);
    out[k] = sum;
  }
}

void join2asy(float* val, float* err, int a, int b, int n) {
  if (a < 1 || a > 4 || b < 1 || b > 4) return;
  float* va = val + static_cast<std::size_t>(a - 1) * n;
  float* ea = err + static_cast<std::size_t>(a - 1) * n;
  const float* vb = val + static_cast<std::size_t>(b - 1) * n;
  const float* eb = err + static_cast<std::size_t>(b - 1) * n;
  for (int i = 0; i < n; ++i) {
    const float e1 = 1.0f / (ea[i] * ea[i]);
    const float e2 = 1.0f / (eb[i] * eb[i]);
    va[i] = (e1 * va[i] - e2 * vb[i]) / (e1 + e2);
    ea[i] = std::sqrt(1.0f / (e1 + e2));
  }
}

void makespect(int& status) {
  ISpectCtrl& ic = ispectctrl;
  RSpectCtrl& rc = rspectctrl;
  if (first_call) {
    ic.row(1, 2) = kNoPreviousSpectrum;
    first_call = false;
  }

  // ---- Histogram check ----------------------------------------------------------------------
  status = kStatusHistograms;
  const int type = ic.spectype();
  const int nh = slots_of_type(type);
  for (int jh = 1; jh <= nh; ++jh) {
    const int h = ic.jhist(jh);
    const int lowest = (type >= 4 && jh >= 2) ? 0 : 1;
    if (h < lowest || h > runheader.nHists) {
      write_record(kTerminal, R"x(" Histogram", I4, " is not in the range (1,", I2, ")")x", h,
                   runheader.nHists);
      return;
    }
  }

  // ---- Save the parameters as those of the previous spectrum --------------------------------
  status = kStatusParameters;
  std::copy_n(ic.i_ctl[0], kIctlRows, ic.i_ctl[1]);
  std::copy_n(rc.r_ctl[0], kRctlRows, rc.r_ctl[1]);

  // ---- Raw grid of each used slot -----------------------------------------------------------
  Slot slot[5];  // slot[jh], jh = 1 ... 4
  float tbin = rc.tbin();
  float t1max = -100.0f;
  float t2min = 1e9f;
  double rbmax = 0.0;
  for (int jh = 1; jh <= nh; ++jh) {
    Slot& s = slot[jh];
    s.h = ic.jhist(jh);
    s.used = s.h != 0;
    if (!s.used) continue;
    const int hi = s.h - 1;
    s.dtraw = rc.raw_bin(jh);
    if (s.dtraw < 1e-6f) s.dtraw = code_width_us(histhdrs.fsperbin[hi]);
    // A zero width (a negative code) cannot be packed; stop before dividing by it.
    if (!(s.dtraw > 0.0f) || !std::isfinite(s.dtraw)) {
      write_record(kTerminal, R"x(" Histogram", I3, " has no usable raw bin width (code", I11, ")")x",
                   s.h, histhdrs.fsperbin[hi]);
      return;
    }
    s.kt0 = histhdrs.t0_bin[hi];
    if (rc.raw_t0(jh) > 0.0f) s.kt0 = itrunc(static_cast<double>(rc.raw_t0(jh)) / s.dtraw);
    if (ic.it0(jh) > 0) s.kt0 = ic.it0(jh);
    s.kt1 = histhdrs.goodbin1[hi];
    s.kt2 = histhdrs.goodbin2[hi];
    if (ic.igood(jh, 1) > 0) s.kt1 = ic.igood(jh, 1);
    if (ic.igood(jh, 2) > 0) s.kt2 = ic.igood(jh, 2);
    s.kt2 = static_cast<int>(std::min<std::int64_t>(s.kt2, std::int64_t{histhdrs.nbins[hi]} - 1));
    t1max = std::max(t1max, s.dtraw * static_cast<float>(std::int64_t{s.kt1} - s.kt0));
    t2min = std::min(t2min, s.dtraw * static_cast<float>(std::int64_t{s.kt2} - s.kt0 + 1));
    if (!(tbin >= s.dtraw)) tbin = s.dtraw;  // also replaces a NaN
    rbmax = std::max(rbmax, static_cast<double>(s.dtraw));
  }

  // ---- Packing grid -------------------------------------------------------------------------
  status = kStatusPackingGrid;
  const int m = std::max(1, nint(tbin / rbmax));
  tbin = static_cast<float>(rbmax * m);
  for (int jh = 1; jh <= nh; ++jh) {
    Slot& s = slot[jh];
    if (!s.used) continue;
    s.npac = nint(static_cast<double>(tbin) / s.dtraw);
    const float dtpac = s.dtraw * static_cast<float>(s.npac);
    if (std::fabs(dtpac / tbin - 1.0f) > 2e-5f) {
      write_record(kTerminal,
                   R"x(" *** Packing incompatibility ***", /, "Histogram", I3, " has a bin size ",)x"
                   R"x( F12.6, " which is incompatible with ", /, F12.6, "ns (gives ", F12.6, ")")x",
                   s.h, s.dtraw * 1000.0f, tbin * 1000.0f, dtpac * 1000.0f);
      return;
    }
  }

  // ---- Time range ---------------------------------------------------------------------------
  rc.tbin() = tbin;
  const double d = (tbin - rbmax) / 2.0;
  if (rc.tfirst() == 0.0f) rc.tfirst() = t1max;
  double et1 = nint((rc.tfirst() - d) / rbmax) * rbmax;
  et1 = std::max(et1, static_cast<double>(t1max));
  rc.tfirst() = static_cast<float>(et1 + d);
  if (rc.tlast() == 0.0f) rc.tlast() = t2min;
  double et2 = rc.tlast() + d;
  et2 = et1 + nint((et2 - et1) / tbin) * static_cast<double>(tbin);
  et2 = std::min(et2, static_cast<double>(t2min));
  rc.tlast() = static_cast<float>(et2 - d);
  const float tfirst = rc.tfirst();
  const float tlast = rc.tlast();
  const int npack = itrunc((tlast - tfirst) / tbin + 0.01f);
  ic.npack = npack;
  write_record(kTerminal,
               R"x(" Ready to pack", I6, F10.6, "-", A, "s bins from", F10.6, " to", F11.6, 1X, A,)x"
               R"x( "s")x",
               npack, tbin, kMicro, tfirst, tlast, kMicro);
  spectimes = SpecTimes{tbin, tfirst, tlast};
  for (int jh = 1; jh <= nh; ++jh) {
    Slot& s = slot[jh];
    if (!s.used) continue;
    const double off = nint((tfirst - (tbin - s.dtraw) / 2.0) / s.dtraw);
    s.kt1 = static_cast<int>(std::clamp(s.kt0 + off, -2147483648.0, 2147483647.0));
  }

  // ---- Background before t = 0, per packed bin ----------------------------------------------
  if (type >= 1 && type <= 4) {
    for (int jh = 1; jh <= nh; ++jh) {
      Slot& s = slot[jh];
      if (!s.used) continue;
      const int hi = s.h - 1;
      int kbg1 = histhdrs.bkgd1[hi];
      int kbg2 = histhdrs.bkgd2[hi];
      if (ic.ibg(jh, 1) > 0) kbg1 = ic.ibg(jh, 1);
      if (ic.ibg(jh, 2) > 0) kbg2 = ic.ibg(jh, 2);
      // Limited to the bins really held, so a short or skipped histogram is never read past.
      const int stored = stored_bins(s.h);
      s.bkgd = 0.0;
      if (stored < 1) continue;
      kbg1 = std::min(std::max(kbg1, 1), stored);
      kbg2 = std::min(std::max(kbg2, kbg1), stored);
      float sum = 0.0f;
      for (int i = kbg1; i <= kbg2; ++i) sum += static_cast<float>(histograms.ih(i, s.h));
      s.bkgd = static_cast<double>(sum * static_cast<float>(s.npac) /
                                   static_cast<float>(kbg2 - kbg1 + 1));
    }
  }

  // ---- Packing ------------------------------------------------------------------------------
  status = kStatusPacking;
  for (int jh = 1; jh <= nh; ++jh) {
    Slot& s = slot[jh];
    if (!s.used) continue;
    const std::int64_t first = s.kt1;
    const std::int64_t last = first + std::int64_t{npack} * s.npac - 1;
    const int stored = stored_bins(s.h);
    if (npack <= 0 || first < 1 || last > stored) {
      write_record(kTerminal,
                   R"x(" *** Histogram", I3, ": raw bins", I10, " to", I10, " asked for, it holds)x"
                   R"x( bins 1 to", I7, " ***")x",
                   s.h, first, last, stored);
      return;
    }
    packi2r(histograms.column(s.h) + (s.kt1 - 1), seg_val(jh, npack), npack, s.npac);
  }

  if (rc.tmu() == 0.0f) rc.tmu() = tmupl;
  const double tmu = rc.tmu();

  // ---- Normalisation (types 1 and 4) --------------------------------------------------------
  if (type == 1 || type == 4) {
    status = kStatusNormalisation;
    if (std::fabs(tmu) < 1e-15) return;
    const double a = tfirst - tbin / 2.0;
    const double c = tlast + tbin / 2.0;
    const double expa = std::exp(-a / tmu);
    const double expc = std::exp(-c / tmu);
    double b = -tmu * std::log((expa + expc) / 2.0);
    const int ib = std::clamp(nint((b - a) / tbin), 0, npack);
    b = a + ib * static_cast<double>(tbin);
    const double expb = std::exp(-b / tmu);
    double span = (c - a) + 0.1;
    if (type == 4) {
      const double f = rc.frrf();
      span = 1.0 / (1.0 / span + 300.0 / (f * f * f * f + 0.1));
    }
    const double w = std::exp(-(span / tmu) * (span / tmu));
    for (int jh = 1; jh <= nh; ++jh) {
      rc.sum(jh) = 0.0f;
      Slot& s = slot[jh];
      if (!s.used) continue;
      const float* v = seg_val(jh, npack);
      double s1 = 0.0, s2 = 0.0;
      for (int i = 0; i < ib; ++i) s1 += v[i];
      for (int i = ib; i < npack; ++i) s2 += v[i];
      if (w < 0.999 && npack > 5) {
        // Fit N0 e^(-t/tmu) + B to the two halves of the decay; w keeps the t < 0 background
        // when the range is short compared with the lifetime.
        const double den = (c - b) * expa - (c - a) * expb + (b - a) * expc;
        if (!(std::fabs(den) >= 1e-15)) return;
        s.bkgd = w * s.bkgd +
                 (1.0 - w) * tbin * (s2 * (expa - expb) - (expb - expc) * s1) / den;
      }
      const double sum = s1 + s2 - s.bkgd * npack;
      rc.sum(jh) = static_cast<float>(sum);
      s.dndt = sum * tbin / ((expa - expc) * tmu);
      if (!(std::fabs(s.dndt) >= 1e-15)) return;  // a NaN fails too
    }
  }

  // NORM and BKGND of the spectrum (rows 23 and 15): N0 and the background per packed bin of
  // slot 1, where the build normalises (types 1 and 4); 0 otherwise.
  const bool normalised = type == 1 || type == 4;
  rc.row(23) = normalised ? static_cast<float>(slot[1].dndt) : 0.0f;
  rc.row(15) = normalised ? static_cast<float>(slot[1].bkgd) : 0.0f;

  // ---- Values and errors by type ------------------------------------------------------------
  float* val = data1.bin_in;
  float* err = data2.err_in;
  if (type == 1) {
    status = kStatusOneHist;
    lifetime_correct(slot[1], 1, npack, tfirst, tbin, tmu);
    status = 0;
    return;
  }
  if (type == 2 || type == 3) {
    status = kStatusAsymmetry;
    rc.sum(1) = 0.0f;
    rc.sum(2) = 0.0f;
    double sum1 = 0.0, sum2 = 0.0;
    for (int i = 0; i < npack; ++i) {
      const double f0 = val[i];
      const double b0 = val[i + npack];
      const double f = f0 - slot[1].bkgd;
      const double bk = b0 - slot[2].bkgd;
      if (f <= 0.0 || bk <= 0.0) return;
      sum1 += f;
      sum2 += bk;
      rc.sum(1) = static_cast<float>(sum1);
      rc.sum(2) = static_cast<float>(sum2);
      if (type == 2) {
        val[i] = static_cast<float>((f - bk) / (f + bk));
        err[i] = static_cast<float>(2.0 * std::sqrt(f0 * bk * bk + b0 * f * f) /
                                    ((f + bk) * (f + bk)));
      } else {
        val[i] = static_cast<float>(f / bk);
        err[i] = static_cast<float>(std::sqrt(f0 * bk * bk + b0 * f * f) / (bk * bk));
      }
    }
    status = 0;
    return;
  }
  if (type != 4) {  // raw counts, also for any type outside 1 ... 4
    for (int i = 0; i < npack; ++i) err[i] = std::sqrt(val[i] + 1.0f);
    status = 0;
    return;
  }

  // ---- Type 4: complex spectrum in a rotating reference frame -------------------------------
  status = kStatusOneHist;
  for (int jh = 1; jh <= 4; ++jh)
    if (slot[jh].used) lifetime_correct(slot[jh], jh, npack, tfirst, tbin, tmu);
  if (ic.jhist(2) != 0) join2asy(val, err, 1, 2, npack);
  double x = 2.0, y = 0.0;
  if (ic.jhist(3) != 0 || ic.jhist(4) != 0) {
    float* v3 = seg_val(3, npack);
    float* e3 = seg_err(3, npack);
    if (ic.jhist(3) != 0 && ic.jhist(4) != 0) {
      join2asy(val, err, 3, 4, npack);
    } else if (ic.jhist(4) != 0) {
      const float* v4 = seg_val(4, npack);
      const float* e4 = seg_err(4, npack);
      for (int i = 0; i < npack; ++i) {
        v3[i] = -v4[i];
        e3[i] = e4[i];
      }
    }
    // Balance the two components over the first microsecond: each pair's amplitude from its
    // mean square, both scaled to their weighted mean.
    const double t = std::min(tfirst + 1.0f, tlast);
    const int k = std::clamp(nint((t - tfirst) / tbin), 1, std::max(npack, 1));
    double arms[2], da[2];
    for (int p = 0; p < 2; ++p) {
      const int jh = p == 0 ? 1 : 3;
      const float* v = seg_val(jh, npack);
      const float* e = seg_err(jh, npack);
      double wsum = 0.0, q = 0.0;
      for (int i = 0; i < k; ++i) {
        const double e2 = static_cast<double>(e[i]) * e[i];
        wsum += 1.0 / e2;
        q += static_cast<double>(v[i]) * v[i] / e2;
      }
      arms[p] = std::sqrt(2.0 * q / wsum + 1e-10);
      da[p] = std::sqrt(2.0 / wsum);
      rc.arms(jh) = static_cast<float>(arms[p]);
    }
    const double e1 = 1.0 / (da[0] * da[0]);
    const double e2 = 1.0 / (da[1] * da[1]);
    const double mean = (e1 * arms[0] + e2 * arms[1]) / (e1 + e2);
    x = mean / arms[0];
    y = mean / arms[1];
  }

  status = kStatusRrf;
  const double frrf = rc.frrf();
  const double twopi = 2.0 * std::numbers::pi;
  const double step = twopi * frrf * tbin;
  const double cstep = std::cos(step), sstep = std::sin(step);
  const double theta0 = twopi * frrf * (static_cast<double>(tfirst) - tbin);
  double cs = std::cos(theta0);
  double sn = std::sin(theta0);
  const float* v3 = seg_val(3, npack);
  const float* e3 = seg_err(3, npack);
  for (int i = 0; i < npack; ++i) {
    const double xv = x * val[i], dx = x * err[i];
    // Without a second pair y is 0 and segment 3 holds no data of this build.
    const double yv = y != 0.0 ? y * v3[i] : 0.0;
    const double dy = y != 0.0 ? y * e3[i] : 0.0;
    double re = xv, im = yv, dre = dx, dim = dy;
    if (frrf != 0.0) {
      const double c2 = cs * cstep - sn * sstep;
      sn = sn * cstep + cs * sstep;
      cs = c2;
      re = xv * cs + yv * sn;
      im = yv * cs - xv * sn;
      dre = std::sqrt((dx * cs) * (dx * cs) + (dy * sn) * (dy * sn));
      dim = std::sqrt((dx * sn) * (dx * sn) + (dy * cs) * (dy * cs));
    }
    val[i] = static_cast<float>(re);
    err[i] = static_cast<float>(dre);
    val[npack + i] = static_cast<float>(im);
    err[npack + i] = static_cast<float>(dim);
  }

  const float tbinrrf = rc.tbinrrf();
  if (tbinrrf == 0.0f) {
    status = 0;
    return;
  }

  // ---- Repacking after rotation -------------------------------------------------------------
  status = -110;
  const int mr = std::max(1, nint(std::fabs(tbinrrf) / tbin));
  const int nr = npack / mr;
  if (nr < 1) {
    // Nothing would be left of the spectrum: report it rather than hand on an empty one.
    write_record(kTerminal,
                 R"x(" *** Final RRF bin size", F12.6, 1X, A, "s is longer than the spectrum ***")x",
                 std::fabs(tbinrrf), kMicro);
    status = kStatusRrf;
    return;
  }
  const float newbin = static_cast<float>(mr) * tbin;
  spectimes = SpecTimes{newbin, tfirst - tbin / 2.0f + newbin / 2.0f,
                        tlast - tbin / 2.0f + newbin / 2.0f};
  for (int p = 0; p < 2; ++p) {
    for (int k = 0; k < nr; ++k) {
      double sv = 0.0, se = 0.0;
      const std::size_t base = static_cast<std::size_t>(p) * npack + static_cast<std::size_t>(k) * mr;
      for (int j = 0; j < mr; ++j) {
        sv += val[base + j];
        se += static_cast<double>(err[base + j]) * err[base + j];
      }
      val[static_cast<std::size_t>(p) * nr + k] = static_cast<float>(sv / mr);
      err[static_cast<std::size_t>(p) * nr + k] = static_cast<float>(std::sqrt(se) / mr);
    }
  }
  ic.npack = nr;
  if (tbinrrf > 0.0f) {
    status = 0;
    return;
  }

  status = -111;
  for (int k = 0; k < nr; ++k) {
    const double re = val[k], im = val[nr + k];
    const double er = err[k], ei = err[nr + k];
    val[k] = static_cast<float>(std::sqrt(re * re + im * im));
    err[k] = static_cast<float>(std::sqrt(1.0 / (1.0 / (er * er) + 1.0 / (ei * ei))));
    val[nr + k] = 0.0f;
    err[nr + k] = 0.0f;
  }
  status = 0;
}

}  // namespace zeltra::spectrum
