// Spectrum construction: one function per stage (histogram check, raw grid, packing grid, time
// range, background, packing, normalisation, and the values of each spectrum type), called in
// order by makespect, which keeps the status of the stage it is in.
#include "spectrum/makespect.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>

#include "output/field.h"
#include "output/large_pages.h"
#include "output/record.h"
#include "output/units.h"
#include "pik/pik_binwidth.h"
#include "spectrum/runstore.h"
#include "spectrum/spectctrl.h"

namespace zeltra::spectrum {

Data1 data1;
Data2 data2;

namespace {
[[maybe_unused]] const bool data_large_pages =
    advise_large_pages(&data1, sizeof data1) && advise_large_pages(&data2, sizeof data2);
}  // namespace
SpecTimes spectimes;

namespace {

using output::write_record;
constexpr int kTerminal = output::kUnitStdout;
// The screens and messages carry the ISO 8859-1 micro sign as one byte.
constexpr char kMicro[] = "\xB5";

bool first_call = true;
// A build for build_histogram: the " Ready to pack" line is not written.
bool quiet_build = false;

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
int nint(double x) {
  return output::round_to_int32(x);
}

// Raw bin width in µs of a bin-width code, by the spectrum builder's rule (femtoseconds from
// code 28 on, see pik/pik_binwidth.h).
float code_width_us(std::int32_t c) {
  return static_cast<float>(
      pik::bin_width_of_code(c, pik::kBuilderFirstFemtosecondCode, pik::kMicroseconds));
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
// slot[jh], jh = 1 ... 4 (slot[0] unused)
using Slots = Slot[5];

// The grid the slots are packed onto, µs.
struct Grid {
  float tbin = 0.0f;     // packed bin size
  float t1max = -100.0f; // latest start of good data
  float t2min = 1e9f;    // earliest end of good data
  double rbmax = 0.0;    // largest raw bin width
  float tfirst = 0.0f;   // centre of the first packed bin
  float tlast = 0.0f;    // centre of the last packed bin
  int npack = 0;         // packed bins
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

// ===== Stages of a build =====================================================================

// Every selected histogram exists (histogram 0 means "none" in slots 2 ... 4 of type 4).
bool check_histograms(std::int32_t type, int nh) {
  for (int jh = 1; jh <= nh; ++jh) {
    const int h = ispectctrl.jhist(jh);
    const int lowest = (type >= kRotatingFrame && jh >= 2) ? 0 : 1;
    if (h < lowest || h > runheader.nHists) {
      write_record(kTerminal, R"x(" Histogram", I4, " is not in the range (1,", I2, ")")x", h,
                   runheader.nHists);
      return false;
    }
  }
  // An asymmetry or ratio of a histogram with itself is 0 or 1 everywhere: no spectrum.
  if ((type == kAsymmetry || type == kRatio) && ispectctrl.jhist(1) == ispectctrl.jhist(2)) {
    write_record(kTerminal,
                 R"x(" *** HIST_#: histogram", I3, " twice; a two-histogram spectrum needs two ***")x",
                 ispectctrl.jhist(1));
    return false;
  }
  return true;
}

// The packed bin size and the time range asked for (TIMES) describe a spectrum: a negative
// size, or a last bin before the first, does not, and is refused rather than replaced.
bool check_times() {
  RSpectCtrl& rc = rspectctrl;
  if (rc.tbin() < 0.0f) {
    write_record(kTerminal, R"x(" *** TIMES: a packed bin of", F12.4, " ns is no size ***")x",
                 rc.tbin() * 1000.0f);
    return false;
  }
  if (rc.tfirst() != 0.0f && rc.tlast() != 0.0f && rc.tlast() < rc.tfirst()) {
    write_record(kTerminal,
                 R"x(" *** TIMES: the last packed bin (", F10.6, 1X, A, "s) comes before the first (",)x"
                 R"x( F10.6, 1X, A, "s) ***")x",
                 rc.tlast(), kMicro, rc.tfirst(), kMicro);
    return false;
  }
  return true;
}

void save_previous() {
  std::copy_n(ispectctrl.i_ctl[0], kIctlRows, ispectctrl.i_ctl[1]);
  std::copy_n(rspectctrl.r_ctl[0], kRctlRows, rspectctrl.r_ctl[1]);
}

// Raw bin width, t = 0 bin and good range of each used slot, and the range all of them share.
// False when a slot has no usable raw bin width.
bool raw_grid(int nh, Slots& slot, Grid& g) {
  ISpectCtrl& ic = ispectctrl;
  RSpectCtrl& rc = rspectctrl;
  g.tbin = rc.tbin();
  for (int jh = 1; jh <= nh; ++jh) {
    Slot& s = slot[jh];
    s.h = ic.jhist(jh);
    s.used = s.h != 0;
    if (!s.used) continue;
    const int hi = s.h - 1;
    s.dtraw = rc.raw_bin(jh);
    if (s.dtraw < 0.0f) {  // 0 takes the file's width; a negative one is no width
      write_record(kTerminal, R"x(" *** RAW_BINS: a raw bin of", F12.4, " ns is no size ***")x",
                   s.dtraw * 1000.0f);
      return false;
    }
    if (s.dtraw < 1e-6f) s.dtraw = code_width_us(histhdrs.fsperbin[hi]);
    // A zero width (a negative code) cannot be packed; stop before dividing by it.
    if (!(s.dtraw > 0.0f) || !std::isfinite(s.dtraw)) {
      write_record(kTerminal, R"x(" Histogram", I3, " has no usable raw bin width (code", I11, ")")x",
                   s.h, histhdrs.fsperbin[hi]);
      return false;
    }
    s.kt0 = histhdrs.t0_bin[hi];
    if (rc.raw_t0(jh) > 0.0f) s.kt0 = itrunc(static_cast<double>(rc.raw_t0(jh)) / s.dtraw);
    if (ic.it0(jh) > 0) s.kt0 = ic.it0(jh);
    s.kt1 = histhdrs.goodbin1[hi];
    s.kt2 = histhdrs.goodbin2[hi];
    if (ic.igood(jh, 1) > 0) s.kt1 = ic.igood(jh, 1);
    if (ic.igood(jh, 2) > 0) s.kt2 = ic.igood(jh, 2);
    s.kt2 = static_cast<int>(std::min<std::int64_t>(s.kt2, std::int64_t{histhdrs.nbins[hi]} - 1));
    g.t1max = std::max(g.t1max, s.dtraw * static_cast<float>(std::int64_t{s.kt1} - s.kt0));
    g.t2min = std::min(g.t2min, s.dtraw * static_cast<float>(std::int64_t{s.kt2} - s.kt0 + 1));
    if (!(g.tbin >= s.dtraw)) g.tbin = s.dtraw;  // also replaces a NaN
    g.rbmax = std::max(g.rbmax, static_cast<double>(s.dtraw));
  }
  return true;
}

// The packed bin size: a whole number of the largest raw width, and of every slot's width.
// False when the raw widths do not pack to one size.
bool packing_grid(int nh, Slots& slot, Grid& g) {
  const int m = std::max(1, nint(g.tbin / g.rbmax));
  g.tbin = static_cast<float>(g.rbmax * m);
  for (int jh = 1; jh <= nh; ++jh) {
    Slot& s = slot[jh];
    if (!s.used) continue;
    s.npac = nint(static_cast<double>(g.tbin) / s.dtraw);
    const float dtpac = s.dtraw * static_cast<float>(s.npac);
    if (std::fabs(dtpac / g.tbin - 1.0f) > 2e-5f) {
      write_record(kTerminal,
                   R"x(" *** Packing incompatibility ***", /, "Histogram", I3, " has a bin size ",)x"
                   R"x( F12.6, " which is incompatible with ", /, F12.6, "ns (gives ", F12.6, ")")x",
                   s.h, s.dtraw * 1000.0f, g.tbin * 1000.0f, dtpac * 1000.0f);
      return false;
    }
  }
  // Histograms of different raw widths pack to the larger; said, since a spectrum of two
  // detectors read at different widths is seldom what was meant.
  for (int ja = 1; ja <= nh; ++ja) {
    for (int jb = ja + 1; jb <= nh; ++jb) {
      const Slot& a = slot[ja];
      const Slot& b = slot[jb];
      if (!a.used || !b.used || std::fabs(a.dtraw / b.dtraw - 1.0f) <= 2e-5f) continue;
      write_record(kTerminal,
                   R"x(" *** Histograms", I3, " and", I3, " have bins of", F12.6, " and", F12.6,)x"
                   R"x( " ns: packed to", F12.6, " ns ***")x",
                   a.h, b.h, a.dtraw * 1000.0f, b.dtraw * 1000.0f, g.tbin * 1000.0f);
      return true;
    }
  }
  return true;
}

// The centres of the first and last packed bins (the desired ones, or the shared good range,
// put on the raw grid), the number of packed bins, and each slot's first raw bin.
void time_range(int nh, Slots& slot, Grid& g) {
  RSpectCtrl& rc = rspectctrl;
  rc.tbin() = g.tbin;
  const double d = (g.tbin - g.rbmax) / 2.0;
  const float asked_first = rc.tfirst();
  const float asked_last = rc.tlast();
  if (rc.tfirst() == 0.0f) rc.tfirst() = g.t1max;
  double et1 = nint((rc.tfirst() - d) / g.rbmax) * g.rbmax;
  et1 = std::max(et1, static_cast<double>(g.t1max));
  rc.tfirst() = static_cast<float>(et1 + d);
  if (rc.tlast() == 0.0f) rc.tlast() = g.t2min;
  double et2 = rc.tlast() + d;
  et2 = et1 + nint((et2 - et1) / g.tbin) * static_cast<double>(g.tbin);
  et2 = std::min(et2, static_cast<double>(g.t2min));
  rc.tlast() = static_cast<float>(et2 - d);
  g.tfirst = rc.tfirst();
  g.tlast = rc.tlast();
  g.npack = itrunc((g.tlast - g.tfirst) / g.tbin + 0.01f);
  ispectctrl.npack = g.npack;
  if (!quiet_build)
    write_record(kTerminal,
               R"x(" Ready to pack", I6, F10.6, "-", A, "s bins from", F10.6, " to", F11.6, 1X, A,)x"
               R"x( "s")x",
               g.npack, g.tbin, kMicro, g.tfirst, g.tlast, kMicro);
  spectimes = SpecTimes{g.tbin, g.tfirst, g.tlast};
  // A range asked for that the good data do not hold is cut to them: said, with where.
  if (asked_first != 0.0f && g.tfirst > asked_first + g.tbin)
    write_record(kTerminal,
                 R"x(" *** The time range asked for begins at", F11.6, 1X, A, "s; the good data begin)x"
                 R"x( at", F11.6, 1X, A, "s: the spectrum begins there ***")x",
                 asked_first, kMicro, g.tfirst, kMicro);
  if (asked_last != 0.0f && g.tlast < asked_last - g.tbin)
    write_record(kTerminal,
                 R"x(" *** The time range asked for ends at", F11.6, 1X, A, "s; the good data end at",)x"
                 R"x( F11.6, 1X, A, "s: the spectrum ends there ***")x",
                 asked_last, kMicro, g.tlast, kMicro);
  for (int jh = 1; jh <= nh; ++jh) {
    Slot& s = slot[jh];
    if (!s.used) continue;
    const double off = nint((g.tfirst - (g.tbin - s.dtraw) / 2.0) / s.dtraw);
    s.kt1 = static_cast<int>(std::clamp(s.kt0 + off, -2147483648.0, 2147483647.0));
  }
}

// A pulsed run's bins before t0 are the pulse's rise and the previous pulse: no background
// is taken from them unless BACKGRND names bins for the slot.
bool pulsed_without_background(int jh) {
  return runorigin.pulsed && ispectctrl.ibg(jh, 1) <= 0 && ispectctrl.ibg(jh, 2) <= 0;
}

// The background bins of a used slot: the file's range, or the parameters' where they are > 0,
// limited to the bins really held (so a short or skipped histogram is never read past). False
// when there is none (no bin held, or a pulsed run whose background is not asked for).
bool background_range(int jh, const Slot& s, int& kbg1, int& kbg2) {
  kbg1 = kbg2 = 0;
  if (pulsed_without_background(jh)) return false;
  const int hi = s.h - 1;
  kbg1 = histhdrs.bkgd1[hi];
  kbg2 = histhdrs.bkgd2[hi];
  if (ispectctrl.ibg(jh, 1) > 0) kbg1 = ispectctrl.ibg(jh, 1);
  if (ispectctrl.ibg(jh, 2) > 0) kbg2 = ispectctrl.ibg(jh, 2);
  const int stored = stored_bins(s.h);
  if (stored < 1) {
    kbg1 = kbg2 = 0;
    return false;
  }
  kbg1 = std::min(std::max(kbg1, 1), stored);
  kbg2 = std::min(std::max(kbg2, kbg1), stored);
  return true;
}

// One rule for every background range, the file's or BACKGRND's: it lies within the bins the
// histogram holds and runs forwards, or the build is refused and says so. (Moved silently into
// the histogram, a first bin of 2147483647 took the last bin's counts as the background.)
bool check_backgrounds(int nh, const Slots& slot) {
  for (int jh = 1; jh <= nh; ++jh) {
    const Slot& s = slot[jh];
    if (!s.used || pulsed_without_background(jh)) continue;
    const int hi = s.h - 1;
    const std::int32_t first = ispectctrl.ibg(jh, 1) > 0 ? ispectctrl.ibg(jh, 1) : histhdrs.bkgd1[hi];
    const std::int32_t last = ispectctrl.ibg(jh, 2) > 0 ? ispectctrl.ibg(jh, 2) : histhdrs.bkgd2[hi];
    const int stored = stored_bins(s.h);
    if (first >= 1 && last >= first && last <= stored) continue;
    write_record(kTerminal,
                 R"x(" *** Histogram", I3, ": background bins", I11, " to", I11, " asked for; it holds)x"
                 R"x( bins 1 to", I7, " (BACKGRND sets others) ***")x",
                 s.h, first, last, stored);
    return false;
  }
  return true;
}

// The background ranges of the last build, slot by slot (first and last bin; 0 for a slot not
// used or without background): what a fit of the spectrum is to take.
std::array<std::int32_t, 8> used_background{};

void record_background_ranges(int nh, const Slots& slot) {
  used_background.fill(0);
  for (int jh = 1; jh <= nh && jh <= 4; ++jh) {
    if (!slot[jh].used) continue;
    int kbg1 = 0, kbg2 = 0;
    if (!background_range(jh, slot[jh], kbg1, kbg2)) continue;
    used_background[static_cast<std::size_t>(2 * (jh - 1))] = kbg1;
    used_background[static_cast<std::size_t>(2 * (jh - 1) + 1)] = kbg2;
  }
}

// The t < 0 background of each used slot, per packed bin.
void backgrounds(int nh, Slots& slot) {
  for (int jh = 1; jh <= nh; ++jh) {
    Slot& s = slot[jh];
    if (!s.used) continue;
    s.bkgd = 0.0;
    int kbg1 = 0, kbg2 = 0;
    if (!background_range(jh, s, kbg1, kbg2)) continue;
    float sum = 0.0f;
    for (int i = kbg1; i <= kbg2; ++i) sum += static_cast<float>(histograms.ih(i, s.h));
    s.bkgd = static_cast<double>(sum * static_cast<float>(s.npac) /
                                 static_cast<float>(kbg2 - kbg1 + 1));
  }
}

// Each used slot's raw bins summed into its segment. False when the range holds no packed bin
// or reaches outside the bins the store holds.
bool pack(int nh, const Slots& slot, int npack) {
  for (int jh = 1; jh <= nh; ++jh) {
    const Slot& s = slot[jh];
    if (!s.used) continue;
    const std::int64_t first = s.kt1;
    const std::int64_t last = first + std::int64_t{npack} * s.npac - 1;
    const int stored = stored_bins(s.h);
    if (npack <= 0 || first < 1 || last > stored) {
      write_record(kTerminal,
                   R"x(" *** Histogram", I3, ": raw bins", I10, " to", I10, " asked for, it holds)x"
                   R"x( bins 1 to", I7, " ***")x",
                   s.h, first, last, stored);
      return false;
    }
    packi2r(histograms.column(s.h) + (s.kt1 - 1), seg_val(jh, npack), npack, s.npac);
  }
  return true;
}

// N0 (dndt) and the background of each used slot from the packed counts (types 1 and 4).
// False when the lifetime, the fit's denominator or N0 is too close to 0.
bool normalise(std::int32_t type, int nh, Slots& slot, const Grid& g, double tmu) {
  RSpectCtrl& rc = rspectctrl;
  if (std::fabs(tmu) < 1e-15) return false;
  const int npack = g.npack;
  const double tbin = g.tbin;
  // The fit compares the sums of the packed bins with the integrals of N0 e^(-t/tmu) + B over
  // the time they cover: from the start of the first packed bin to the end of the last one.
  // (tlast lies one bin beyond the last packed bin's centre: npack counts the bins between the
  // centres tfirst and tlast. An end at tlast + tbin/2 took one bin more into the integrals
  // than into the sums, which put the missing bin's counts into B: on a 3 us range of 0.1 us
  // bins a background about 2.5 % of N0 too low, a baseline growing with e^(t/tmu).)
  const double a = g.tfirst - tbin / 2.0;
  const double c = a + npack * tbin;
  const double expa = std::exp(-a / tmu);
  const double expc = std::exp(-c / tmu);
  double b = -tmu * std::log((expa + expc) / 2.0);
  const int ib = std::clamp(nint((b - a) / tbin), 0, npack);
  b = a + ib * tbin;
  const double expb = std::exp(-b / tmu);
  double span = (c - a) + 0.1;
  if (type == kRotatingFrame) {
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
      if (!(std::fabs(den) >= 1e-15)) return false;
      s.bkgd = w * s.bkgd + (1.0 - w) * tbin * (s2 * (expa - expb) - (expb - expc) * s1) / den;
    }
    const double sum = s1 + s2 - s.bkgd * npack;
    rc.sum(jh) = static_cast<float>(sum);
    s.dndt = sum * tbin / ((expa - expc) * tmu);
    if (!(std::fabs(s.dndt) >= 1e-15)) return false;  // a NaN fails too
  }
  return true;
}

// Type 0 (and any type outside 1 ... 4): the packed counts with sqrt(N + 1) errors.
void raw_counts(int npack) {
  for (int i = 0; i < npack; ++i) data2.err_in[i] = std::sqrt(data1.bin_in[i] + 1.0f);
}

// A bin of types 2 and 3 gives a value only where both background-subtracted counts are
// positive. One that does not (the long tail of a run whose counts have died out) gets the
// value 0 with the error 0, so that it adds nothing to the noise power the errors lead to.
bool usable(double f, double bk) { return (f > 0.0) & (bk > 0.0); }

// Types 2 and 3 from the background-subtracted counts F and B of the two slots: the sums of
// each over the usable bins into sum(1) and sum(2), and one line saying how many bins are not
// usable from which time on. False when not one bin is usable.
bool two_histogram_sums(const Slots& slot, const Grid& g) {
  RSpectCtrl& rc = rspectctrl;
  const int npack = g.npack;
  const float* val = data1.bin_in;
  rc.sum(1) = 0.0f;
  rc.sum(2) = 0.0f;
  double sum1 = 0.0, sum2 = 0.0;
  int empty = 0, first_empty = 0;
  for (int i = 0; i < npack; ++i) {
    const double f = val[i] - slot[1].bkgd;
    const double bk = val[i + npack] - slot[2].bkgd;
    if (!usable(f, bk)) {
      if (empty++ == 0) first_empty = i;
      continue;
    }
    sum1 += f;
    sum2 += bk;
    rc.sum(1) = static_cast<float>(sum1);
    rc.sum(2) = static_cast<float>(sum2);
  }
  if (empty == npack) return false;
  if (empty > 0)
    write_record(kTerminal,
                 R"x(" ***", I7, " bins from t =", F10.4, 1X, A, "s on have too few counts for an)x"
                 R"x( asymmetry:", /, "     value 0, error 0 ***")x",
                 empty, g.tfirst + static_cast<float>(first_empty) * g.tbin, kMicro);
  return true;
}

// Types 2 and 3, bin by bin: the value and error that `value` makes of the counts F0 and B0 of
// the two slots and of F and B, those less their backgrounds; a bin without usable counts is
// 0 with error 0.
template <class Value>
void two_histogram_values(const Slots& slot, int npack, Value value) {
  float* val = data1.bin_in;
  float* err = data2.err_in;
  const double bkgd1 = slot[1].bkgd, bkgd2 = slot[2].bkgd;
  for (int i = 0; i < npack; ++i) {
    const double f0 = val[i];
    const double b0 = val[i + npack];
    const double f = f0 - bkgd1;
    const double bk = b0 - bkgd2;
    // Every bin is computed and the unusable ones then set to 0 (their quotients and roots
    // are of no use, and raise nothing): without a branch the loop is vectorised.
    const bool ok = usable(f, bk);
    const auto [v, e] = value(f0, b0, f, bk);
    val[i] = ok ? static_cast<float>(v) : 0.0f;
    err[i] = ok ? static_cast<float>(e) : 0.0f;
  }
}

// Type 2: (F - B) / (F + B).
void asymmetry(const Slots& slot, int npack) {
  two_histogram_values(slot, npack, [](double f0, double b0, double f, double bk) {
    return std::pair{(f - bk) / (f + bk),
                     2.0 * std::sqrt(f0 * bk * bk + b0 * f * f) / ((f + bk) * (f + bk))};
  });
}

// Type 3: F / (a B) - 1 with a = sum(1) / sum(2), the second detector scaled to the counts of
// the first. The ratio F / B alone stands at the level a (and swings by about 2 a A P(t) about
// it): that level would be the strongest line of the transform, at zero frequency, leaking into
// the lines near it, where every other type swings about 0.
void ratio_about_level(const Slots& slot, int npack) {
  const double a = static_cast<double>(rspectctrl.sum(1)) / rspectctrl.sum(2);
  two_histogram_values(slot, npack, [a](double f0, double b0, double f, double bk) {
    return std::pair{f / (a * bk) - 1.0, std::sqrt(f0 * bk * bk + b0 * f * f) / (a * bk * bk)};
  });
}

// ----- Type 4, the rotating reference frame --------------------------------------------------

// The multipliers of the two components: with the second pair of detectors, both scaled to
// the weighted mean of their amplitudes over the first microsecond; without it x = 2, y = 0.
// Segment 1 becomes the first pair's asymmetry, segment 3 the second pair's.
void rrf_components(const Grid& g, double& x, double& y) {
  ISpectCtrl& ic = ispectctrl;
  const int npack = g.npack;
  float* val = data1.bin_in;
  float* err = data2.err_in;
  if (ic.jhist(2) != 0) join2asy(val, err, 1, 2, npack);
  x = 2.0;
  y = 0.0;
  if (ic.jhist(3) == 0 && ic.jhist(4) == 0) return;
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
  const double t = std::min(g.tfirst + 1.0f, g.tlast);
  const int k = std::clamp(nint((t - g.tfirst) / g.tbin), 1, std::max(npack, 1));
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
    rspectctrl.arms(jh) = static_cast<float>(arms[p]);
  }
  const double e1 = 1.0 / (da[0] * da[0]);
  const double e2 = 1.0 / (da[1] * da[1]);
  const double mean = (e1 * arms[0] + e2 * arms[1]) / (e1 + e2);
  x = mean / arms[0];
  y = mean / arms[1];
}

// Real part x A1 cos + y A2 sin and imaginary part y A2 cos - x A1 sin at 1 ... npack and
// npack + 1 ... 2 npack, the angle advanced by one rotation per bin in double precision.
void rrf_rotate(const Grid& g, double x, double y) {
  const int npack = g.npack;
  float* val = data1.bin_in;
  float* err = data2.err_in;
  const double frrf = rspectctrl.frrf();
  const double twopi = 2.0 * std::numbers::pi;
  const double step = twopi * frrf * g.tbin;
  const double cstep = std::cos(step), sstep = std::sin(step);
  const double theta0 = twopi * frrf * (static_cast<double>(g.tfirst) - g.tbin);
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
}

// Means of m consecutive rotated bins, m = |tbinrrf| / tbin; leftover bins are dropped.
// False when not one repacked bin would be left.
bool rrf_repack(const Grid& g, float tbinrrf) {
  const int npack = g.npack;
  const float tbin = g.tbin;
  float* val = data1.bin_in;
  float* err = data2.err_in;
  const int mr = std::max(1, nint(std::fabs(tbinrrf) / tbin));
  const int nr = npack / mr;
  if (nr < 1) {
    // Nothing would be left of the spectrum: report it rather than hand on an empty one.
    write_record(kTerminal,
                 R"x(" *** Final RRF bin size", F12.6, 1X, A, "s is longer than the spectrum ***")x",
                 std::fabs(tbinrrf), kMicro);
    return false;
  }
  const float newbin = static_cast<float>(mr) * tbin;
  spectimes = SpecTimes{newbin, g.tfirst - tbin / 2.0f + newbin / 2.0f,
                        g.tlast - tbin / 2.0f + newbin / 2.0f};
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
  ispectctrl.npack = nr;
  return true;
}

// The magnitude of the complex spectrum at 1 ... n, its imaginary positions 0.
void rrf_magnitude(int n) {
  float* val = data1.bin_in;
  float* err = data2.err_in;
  for (int k = 0; k < n; ++k) {
    const double re = val[k], im = val[n + k];
    const double er = err[k], ei = err[n + k];
    val[k] = static_cast<float>(std::sqrt(re * re + im * im));
    err[k] = static_cast<float>(std::sqrt(1.0 / (1.0 / (er * er) + 1.0 / (ei * ei))));
    val[n + k] = 0.0f;
    err[n + k] = 0.0f;
  }
}

// Type 4 from the packed and normalised slots, `status` set to each stage as it is entered:
// lifetime correction, rotation, repacking, magnitude. A repacking that would leave no bin
// fails as the rotation does.
void rotating_frame(const Slots& slot, const Grid& g, double tmu, int& status) {
  status = kStatusOneHist;
  for (int jh = 1; jh <= 4; ++jh)
    if (slot[jh].used) lifetime_correct(slot[jh], jh, g.npack, g.tfirst, g.tbin, tmu);
  double x = 2.0, y = 0.0;
  rrf_components(g, x, y);
  status = kStatusRrf;
  rrf_rotate(g, x, y);
  const float tbinrrf = rspectctrl.tbinrrf();
  if (tbinrrf != 0.0f) {
    status = kStatusRrfRepack;
    if (!rrf_repack(g, tbinrrf)) {
      status = kStatusRrf;
      return;
    }
    if (tbinrrf < 0.0f) {
      status = kStatusRrfMagnitude;
      rrf_magnitude(ispectctrl.npack);
    }
  }
  status = 0;
}

}  // namespace

std::string_view errmess(int status) {
  const int k = -100 - status;
  if (k < 1 || k > 11) return kBlankMess;
  return kErrMess[k - 1];
}

void packi2r(const std::int32_t* raw, float* out, int nout, int npac) {
  if (nout <= 0 || npac <= 0) return;
  if (npac == 1) {
    // Unpacked: each sum is the one count (0 + x is x), in a loop the compiler vectorises.
    for (int k = 0; k < nout; ++k) out[k] = static_cast<float>(raw[k]);
    return;
  }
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
  if (first_call) {
    ispectctrl.row(1, 2) = kNoPreviousSpectrum;
    first_call = false;
  }
  const std::int32_t type = ispectctrl.spectype();
  const int nh = slots_of_type(type);
  Slots slot;
  Grid g;

  status = kStatusHistograms;
  if (!check_histograms(type, nh)) return;
  status = kStatusParameters;
  save_previous();
  if (!check_times() || !raw_grid(nh, slot, g)) return;
  if (type >= kLifetimeCorrected && type <= kRotatingFrame && !check_backgrounds(nh, slot)) return;
  status = kStatusPackingGrid;
  if (!packing_grid(nh, slot, g)) return;
  time_range(nh, slot, g);
  status = kStatusPacking;
  if (g.npack < 1) {
    write_record(kTerminal, R"x(" *** The time range holds no packed bin ***")x");
    return;
  }
  record_background_ranges(nh, slot);
  if (type >= kLifetimeCorrected && type <= kRotatingFrame) backgrounds(nh, slot);
  status = kStatusPacking;
  if (!pack(nh, slot, g.npack)) return;

  if (rspectctrl.tmu() == 0.0f) rspectctrl.tmu() = tmupl;
  const double tmu = rspectctrl.tmu();
  const bool normalised = type == kLifetimeCorrected || type == kRotatingFrame;
  if (normalised) {
    status = kStatusNormalisation;
    if (!normalise(type, nh, slot, g, tmu)) return;
  }
  // NORM and BKGND of the spectrum (rows 23 and 15): N0 and the background per packed bin of
  // slot 1, where the build normalises (types 1 and 4); 0 otherwise.
  rspectctrl.norm() = normalised ? static_cast<float>(slot[1].dndt) : 0.0f;
  rspectctrl.bkgnd() = normalised ? static_cast<float>(slot[1].bkgd) : 0.0f;

  switch (type) {
    case kLifetimeCorrected:
      status = kStatusOneHist;
      lifetime_correct(slot[1], 1, g.npack, g.tfirst, g.tbin, tmu);
      status = 0;
      return;
    case kAsymmetry:
    case kRatio:
      status = kStatusAsymmetry;
      if (!two_histogram_sums(slot, g)) return;
      if (type == kAsymmetry)
        asymmetry(slot, g.npack);
      else
        ratio_about_level(slot, g.npack);
      status = 0;
      return;
    case kRotatingFrame:
      rotating_frame(slot, g, tmu, status);
      return;
    default:  // raw counts, also for any type outside 1 ... 4
      raw_counts(g.npack);
      status = 0;
      return;
  }
}

BuiltSpectrum built_spectrum() {
  BuiltSpectrum b;
  b.spectype = ispectctrl.spectype();
  b.nbins = std::clamp<std::int32_t>(ispectctrl.npack, 0, kMaxSpectrum / 2);
  const auto values =
      static_cast<std::size_t>(b.spectype == kRotatingFrame ? 2 * b.nbins : b.nbins);
  b.values = std::span<const float>(data1.bin_in, values);
  b.errors = std::span<const float>(data2.err_in, values);
  b.times = spectimes;
  b.tmu = rspectctrl.tmu();
  b.norm = rspectctrl.norm();
  b.bkgnd = rspectctrl.bkgnd();
  b.sum = {rspectctrl.sum(1), rspectctrl.sum(2)};
  b.frrf = rspectctrl.frrf();
  b.tbinrrf = rspectctrl.tbinrrf();
  for (int jh = 1; jh <= 4; ++jh) {
    const auto i = static_cast<std::size_t>(jh - 1);
    b.jhist[i] = ispectctrl.jhist(jh);
    b.ibg[2 * i] = ispectctrl.ibg(jh, 1);
    b.ibg[2 * i + 1] = ispectctrl.ibg(jh, 2);
  }
  b.ibg_used = used_background;
  b.run = runheader.runNumber;
  b.title = cspectctrl.title;
  b.parameters = BuildParameters{ispectctrl, rspectctrl, run_loads()};
  return b;
}

HistogramSpectrum build_histogram(int h, const BuildParameters& p) {
  // What the build changes, kept to be put back: the parameter blocks (both columns), the grid,
  // the background ranges and the values of the built spectrum that built_spectrum() shows.
  const std::size_t kept = std::min<std::size_t>(
      static_cast<std::size_t>(std::max(ispectctrl.npack, 0)) *
          (ispectctrl.spectype() == kRotatingFrame ? 2 : 1),
      kMaxSpectrum);
  const ISpectCtrl ic = ispectctrl;
  const RSpectCtrl rc = rspectctrl;
  const SpecTimes times = spectimes;
  const std::array<std::int32_t, 8> background = used_background;
  const std::vector<float> values(data1.bin_in, data1.bin_in + kept);
  const std::vector<float> errors(data2.err_in, data2.err_in + kept);

  ISpectCtrl& i = ispectctrl;
  RSpectCtrl& r = rspectctrl;
  i = p.ic;
  r = p.rc;
  i.spectype() = kLifetimeCorrected;
  for (int jh = 1; jh <= 4; ++jh) {
    i.jhist(jh) = 0;
    i.it0(jh) = 0;
    r.raw_bin(jh) = 0.0f;
    r.raw_t0(jh) = 0.0f;
    for (int k = 1; k <= 2; ++k) i.ibg(jh, k) = i.igood(jh, k) = 0;
  }
  i.jhist(1) = h;
  ISpectCtrl from = p.ic;  // (its accessors are not const)
  RSpectCtrl rfrom = p.rc;
  for (int jh = 1; jh <= 4; ++jh) {
    if (from.jhist(jh) != h) continue;
    i.it0(1) = from.it0(jh);
    r.raw_bin(1) = rfrom.raw_bin(jh);
    r.raw_t0(1) = rfrom.raw_t0(jh);
    for (int k = 1; k <= 2; ++k) {
      i.ibg(1, k) = from.ibg(jh, k);
      i.igood(1, k) = from.igood(jh, k);
    }
    break;
  }
  HistogramSpectrum out;
  quiet_build = true;
  makespect(out.status);
  quiet_build = false;
  if (out.status == 0) {
    const auto n = static_cast<std::size_t>(std::clamp(i.npack, 0, kMaxSpectrum));
    out.t1 = spectimes.t1;
    out.dt = spectimes.dt;
    out.values.assign(data1.bin_in, data1.bin_in + n);
    out.errors.assign(data2.err_in, data2.err_in + n);
    out.norm = r.norm();
    out.bkgnd = r.bkgnd();
  }

  ispectctrl = ic;
  rspectctrl = rc;
  spectimes = times;
  used_background = background;
  std::copy(values.begin(), values.end(), data1.bin_in);
  std::copy(errors.begin(), errors.end(), data2.err_in);
  return out;
}

}  // namespace zeltra::spectrum
