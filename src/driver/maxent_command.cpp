#include "driver/maxent_command.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "dialogue/ask.h"
#include "driver/constants.h"
#include "driver/setchar.h"
#include "driver/state.h"
#include "dbfile/asnfil.h"
#include "dbfmt/dbfmt.h"
#include "output/record.h"
#include "output/units.h"
#include "spectrum/makespect.h"
#include "spectrum/runstore.h"
#include "spectrum/spectctrl.h"

namespace zeltra::driver {

namespace {

constexpr int kTerminal = output::kUnitStdout;
constexpr int kDefaultPoints = 1024;
constexpr int kMaxPoints = 65536;     // frequency points a reconstruction may take
constexpr int kProgressEvery = 5;     // iterations between progress lines

// One record on the terminal and in FFT.PRT (on unit prt).
template <class... A>
void report(int prt, std::string_view fields, const A&... values) {
  output::write_record(kTerminal, fields, values...);
  output::write_record(prt, fields, values...);
}

// Spectra whose values are (N - B) e^(t/tau) / N0 - 1: raw counts (which DATA corrects with
// its own fit of NORM and BKGND), one lifetime-corrected histogram, and the rotating frame's
// components. A background that is off gives them a baseline growing as e^(t/tau), which
// MaxEnt fits with a constant (an N0 that is off).
bool lifetime_corrected(std::int32_t spectype) {
  return spectype == spectrum::kRawCounts || spectype == spectrum::kLifetimeCorrected ||
         spectype == spectrum::kRotatingFrame;
}

// A point without an error (0: the builder found too few counts there, as at the end of a
// pulsed run) carries nothing to fit: it is left out (an infinite error). Returns how many.
std::size_t leave_out_unmeasured(MaxEntData& d) {
  std::size_t left_out = 0;
  for (std::vector<float>* e : {&d.err_re, &d.err_im})
    for (float& x : *e) {
      if (x > 0.0f && std::isfinite(x)) continue;
      x = std::numeric_limits<float>::infinity();
      ++left_out;
    }
  return left_out;
}

// The values fitted and those left out, said when there are any left out.
void report_left_out(int prt, const std::vector<MaxEntData>& data) {
  std::size_t left_out = 0, values = 0;
  for (const MaxEntData& d : data)
    for (const std::vector<float>* e : {&d.err_re, &d.err_im}) {
      values += e->size();
      left_out += static_cast<std::size_t>(
          std::count(e->begin(), e->end(), std::numeric_limits<float>::infinity()));
    }
  if (left_out > 0) {
    report(prt, R"(" MaxEnt:", I7, " of the", I7, " values have no error and are left out.")",
           static_cast<int>(left_out), static_cast<int>(values));
  }
}

// The points the last transform kept in its record: its time range as measured. Complex data
// take both columns. False (with a message) when there are none or they carry no errors.
bool take_points(const Session& s, MaxEntData& d) {
  const int prt = s.fileio.print_unit();
  const TransformResult& x = s.xform;
  if (x.points.empty() || !(x.dt > 0.0f)) {
    report(prt, R"(" MaxEnt: the last transform holds no time-spectrum points.")");
    return false;
  }
  d.t0 = x.tmin;
  d.dt = x.dt;
  d.norm = x.norm;
  d.bkgnd = x.bkgnd;
  for (std::size_t k = 0; k < x.points.size(); ++k) {
    d.re.push_back(x.points[k][0]);
    d.err_re.push_back(x.point_errors[k][0]);
    if (x.complex_data) {
      // Real + i imaginary turning as exp(+2 pi i nu t) shows at +nu in the transform's
      // spectrum, as in the reconstruction's model: each line comes where FFT(GO) shows it.
      d.im.push_back(x.points[k][1]);
      d.err_im.push_back(x.point_errors[k][1]);
    }
  }
  if (leave_out_unmeasured(d) == d.err_re.size() + d.err_im.size()) {
    report(prt, R"(" MaxEnt: this time spectrum has no errors (or errors of 0): chi2 needs them.",)"
                R"( /, "         Load a run, or a DB file with an error column.")");
    return false;
  }
  return true;
}

// The detector groups on offer: the histograms of the run the transformed spectrum was built
// from, when it has several and the store still holds it (0 otherwise). A DB table has none,
// and neither has a complex spectrum read in two parts (two builds, perhaps of two runs).
int groups_on_offer(const Session& s) {
  const TransformResult& x = s.xform;
  if (x.spectype < spectrum::kRawCounts || x.spectype > spectrum::kRotatingFrame) return 0;
  if (x.complex_data && x.spectype != spectrum::kRotatingFrame) return 0;
  if (x.origin.build.run_load == 0) return 0;
  if (x.origin.build.run_load != spectrum::run_loads()) {
    report(s.fileio.print_unit(),
           R"(" MaxEnt: the run this spectrum was built from is no longer loaded: its",)"
           R"( " detector", /, "         groups are not offered.")");
    return 0;
  }
  return spectrum::runheader.nHists >= 2 ? spectrum::runheader.nHists : 0;
}

// Each group's lifetime-corrected spectrum, built as the transformed spectrum was (its packed
// bins, range, lifetime and the overrides of its histograms), over the transform's time range:
// the bins whose centres lie within the transform's first and last bin (for a rotating-frame
// spectrum, whose bins were repacked, the packed bins within them). False (with a message)
// when one cannot be built or has no points there.
bool take_groups(const Session& s, int groups, std::vector<MaxEntData>& data) {
  const int prt = s.fileio.print_unit();
  const TransformResult& x = s.xform;
  const double lo = x.tmin - 0.5 * x.dt;
  const double hi = x.tmin + (static_cast<double>(x.points.size()) - 0.5) * x.dt;
  data.clear();
  for (int h = 1; h <= groups; ++h) {
    const spectrum::HistogramSpectrum b = spectrum::build_histogram(h, x.origin.build);
    if (b.status != 0) {
      report(prt, R"(" MaxEnt: the spectrum of histogram", I3, " cannot be built: ", A)", h,
             std::string(spectrum::errmess(b.status)));
      return false;
    }
    const auto n = static_cast<long>(b.values.size());
    const double slack = 1e-3;  // of a bin: times are single precision
    const long first = std::clamp<long>(std::lround(std::ceil((lo - b.t1) / b.dt - slack)), 0, n);
    const long end = std::clamp<long>(std::lround(std::ceil((hi - b.t1) / b.dt - slack)), first, n);
    if (end == first) {
      report(prt, R"(" MaxEnt: histogram", I3, " has no bins in the transform's time range.")", h);
      return false;
    }
    MaxEntData d;
    d.histogram = h;
    d.t0 = b.t1 + static_cast<float>(first) * b.dt;
    d.dt = b.dt;
    d.norm = b.norm;
    d.bkgnd = b.bkgnd;
    d.re.assign(b.values.begin() + first, b.values.begin() + end);
    d.err_re.assign(b.errors.begin() + first, b.errors.begin() + end);
    if (leave_out_unmeasured(d) == d.err_re.size()) {
      report(prt, R"(" MaxEnt: histogram", I3, " has no errors in the transform's time range.")", h);
      return false;
    }
    data.push_back(std::move(d));
  }
  return true;
}

// The frequency range and points: typed, or asked with the plotted or transformed range and
// 1024 points as defaults. False when what is given cannot make a grid.
bool choose_grid(const Session& session, const MenuArgs& args, maxent::Settings& s) {
  const int prt = session.fileio.print_unit();
  float f1 = args[0], f2 = args[1];
  int n = args[2] > 0.0f ? static_cast<int>(std::lround(args[2])) : 0;
  if (f1 == 0.0f && f2 == 0.0f) {
    std::array<float, 2> range{session.xform.fmin, session.xform.fmax};
    if (session.seectrl.lfreq_sel) range = {session.seectrl.flo, session.seectrl.fhi};
    int points = n > 0 ? n : kDefaultPoints;
    dialogue::askd(" MaxEnt frequency range (MHz) and points: ", "2R", range, "I", points);
    f1 = range[0];
    f2 = range[1];
    n = points;
  } else if (n == 0) {
    n = kDefaultPoints;
  }
  if (!(f2 > f1) || n < 2 || n > kMaxPoints) {
    report(prt, R"(" MaxEnt: the range needs f2 above f1 and 2 to", I6, " points.")", kMaxPoints);
    return false;
  }
  s.f1 = f1;
  s.f2 = f2;
  s.n = n;
  return true;
}

// A phase in degrees, -180 ... 180.
double degrees(double radians) {
  return std::remainder(radians, 2 * std::numbers::pi) * 180 / std::numbers::pi;
}

// What was fitted beside f: each group's phase (and relative amplitude), and its baseline as
// the physics of the spectrum reads it. Of a lifetime-corrected spectrum the background that
// the baseline stands for, BKGND + c1 NORM (per bin), beside the one the build took, and the
// factor 1 + c0 by which the build's N0 is off.
void report_fitted(int prt, const MaxEntRecord& r, bool lifetime) {
  for (std::size_t g = 0; g < r.data.size(); ++g) {
    const maxent::GroupResult& gr = r.result.groups[g];
    const MaxEntData& d = r.data[g];
    if (r.groups) {
      report(prt, R"(" MaxEnt: group", I3, " (histogram", I3, "): phase", F8.2, " deg,",)"
                  R"( " amplitude", F8.4)",
             static_cast<int>(g + 1), d.histogram, degrees(gr.phase), gr.amplitude);
    } else {
      report(prt, R"(" MaxEnt: phase", F8.2, " deg")", degrees(gr.phase));
    }
    if (lifetime && d.im.empty() && d.norm != 0.0f) {
      report(prt, R"(" MaxEnt:", 3X, "background per bin", F10.3, " (built", F10.3, "), N0 x",)"
                  R"( F8.5)",
             d.bkgnd + gr.growth_re * d.norm, d.bkgnd, 1 + gr.baseline_re);
    } else if (d.im.empty()) {
      report(prt, R"f(" MaxEnt:", 3X, "baseline (offset of the spectrum)", F10.5)f",
             gr.baseline_re);
    }
  }
}

void report_result(int prt, const MaxEntRecord& r, bool lifetime) {
  const maxent::Result& res = r.result;
  if (res.converged) {
    report(prt, R"(" MaxEnt: converged in", I5, " iterations, chi2/N =", F8.4)", res.iterations,
           res.chi2_per_n);
  } else {
    report(prt, R"(" MaxEnt: no convergence after", I5, " iterations, chi2/N =", F8.4)",
           res.iterations, res.chi2_per_n);
    report(prt, R"(" MaxEnt: the best result is kept; it is not converged.")");
  }
  if (std::abs(res.aim - r.settings.aim) > 1e-9) {
    report(prt, R"(" MaxEnt: positive spectra reach no lower chi2/N than", F8.4, " here.")",
           res.aim);
  }
  const maxent::Peak p = maxent::peak(r.settings, res.f);
  report(prt, R"(" MaxEnt: peak at", F12.6, " MHz =", F10.3, " G")", p.frequency,
         p.frequency / static_cast<double>(kGammaMu));
  const maxent::Moments m = maxent::moments(r.settings, res.f);
  report(prt, R"(" MaxEnt: mean", F12.6, " MHz, sigma", F12.6, " MHz, skewness", F9.4)", m.mean,
         m.sigma, m.skewness);
  report_fitted(prt, r, lifetime);
}

}  // namespace

void see_maxent(Session& session, const MenuArgs& args) {
  const int prt = session.fileio.print_unit();
  const TransformResult& x = session.xform;
  MaxEntRecord r;
  MaxEntData spectrum;
  if (!take_points(session, spectrum)) return;
  maxent::Settings& s = r.settings;
  if (!choose_grid(session, args, s)) return;

  // One spectrum, the one transformed, unless the run's detector groups are taken: one f for
  // all of them with a phase, an amplitude and a baseline each, each group's own spectrum
  // lifetime-corrected.
  const int groups = groups_on_offer(session);
  if (groups > 0) {
    r.groups = dialogue::ask_if(" MaxEnt on the run's " + std::to_string(groups) +
                                " detector groups (one f, a phase and amplitude each)? ");
  }
  bool lifetime = lifetime_corrected(x.spectype);
  if (r.groups) {
    if (!take_groups(session, groups, r.data)) return;
    lifetime = true;
    s.frame = 0.0;  // each group's spectrum is real, in the lab frame
    report(prt, R"(" MaxEnt of", I2, " detector groups: one f, a phase, an amplitude and a",)"
                R"( " baseline each")",
           groups);
  } else {
    r.data.push_back(std::move(spectrum));
    s.frame = x.frrf_shift;
    report(prt, R"(" MaxEnt of the transformed spectrum: its phase and baseline fitted with f")");
  }
  report_left_out(prt, r.data);
  // The phase is fitted with f (from the strongest line of the data), and so is the baseline:
  // an asymmetry's offset (an efficiency correction's, a non-precessing part) lies at zero
  // frequency, where the grid need not reach, and a lifetime-corrected spectrum's background
  // error grows as e^(t/tau).
  s.fit_phase = true;
  s.fit_baseline = true;
  s.baseline_lifetime = lifetime && x.origin.tmu > 0.0f ? x.origin.tmu : 0.0;

  std::vector<maxent::Group> in;
  for (const MaxEntData& d : r.data) {
    maxent::Group g;
    g.t0 = d.t0;
    g.dt = d.dt;
    g.re = d.re;
    g.im = d.im;
    g.err_re = d.err_re;
    g.err_im = d.err_im;
    in.push_back(g);
  }
  const double suggested = maxent::default_level(in, s.n);
  float level = static_cast<float>(suggested);
  dialogue::askd(" MaxEnt default level m: ", "R", level);
  if (!(level > 0.0f) || !std::isfinite(level)) {
    report(prt, R"(" MaxEnt: the default level must be above 0.")");
    return;
  }
  s.level = level;

  int points = 0;
  for (const MaxEntData& d : r.data) points += static_cast<int>(d.re.size());
  const MaxEntData& first = r.data.front();
  output::write_record(prt,
                       R"(/, " MaxEnt from", F9.4, " to", F9.4, " MHz on", I6, " points,",)"
                       R"( " default level", G12.4, /, 9X, I7, " time bins from", F10.4, 1X, A)",
                       s.f1, s.f2, s.n, s.level, points, first.t0, micro_text() + "s");
  r.result = maxent::maxent(in, s, [prt](const maxent::Progress& p) {
    if (p.iteration % kProgressEvery != 0) return;
    report(prt,
           R"(" MaxEnt: iteration", I5, ", chi2/N =", F10.4, ", S =", G12.4, ", test =", F8.4)",
           p.iteration, p.chi2_per_n, p.entropy, p.test);
  });
  if (r.result.status != maxent::Status::ok) {
    report(prt, R"(" MaxEnt: ", A)", std::string(maxent::status_message(r.result.status)));
    return;
  }
  r.valid = true;
  report_result(prt, r, lifetime);
  session.maxent = std::move(r);
}

void see_db_maxent(const Session& session) {
  const MaxEntRecord& last = session.maxent;
  if (!last.valid) {
    output::write_free(kTerminal, "No MaxEnt spectrum of this transform yet: MAXENT first.");
    return;
  }
  const int unit = session.fileio.lfdb_fft;
  std::int32_t status = 0;
  dbfile::asnfil(unit, 'U', status);
  const maxent::Settings& s = last.settings;
  const maxent::Result& res = last.result;
  const MaxEntData& d = last.data.front();
  output::write_record(
      unit,
      R"(" TITLE", /, 1X, A, /, " COMMENTS", /, "  MaxEnt from", F11.6, " to", F11.6, " MHz on",)"
      R"( I6, " points, default level", G12.4, /, "  Time range: ", F7.4, " to ", F7.4, ",", I7,)"
      R"( " bins.  Spectrum type = ", I2, /, "  chi2/N =", F8.4, " after", I5, " iterations,",)"
      R"( " converged = ", L2)",
      session.xform.origin.title, s.f1, s.f2, s.n, s.level, d.t0,
      d.t0 + static_cast<float>(d.re.size() - 1) * d.dt, static_cast<int>(d.re.size()),
      session.xform.spectype, res.chi2_per_n, res.iterations, res.converged);
  if (last.groups) {
    output::write_record(unit, R"("  Of", I3, " detector groups: one f, a phase and an",)"
                               R"( " amplitude each")",
                         static_cast<int>(last.data.size()));
  }
  output::write_record(unit, R"f(" ", /, " LABELS", /, " Frequency (MHz)", /, " Field (G)", /,)f"
                             R"f( " MaxEnt f", /, /, " DATA  FREQ FIELD F ", /, "\-e")f");
  for (int j = 0; j < s.n; ++j) {
    const auto nu = static_cast<float>(maxent::grid_frequency(s, j));
    const std::array<float, 9> row = {nu, 0.0f, 0.0f, nu / kGammaMu, 0.0f, 0.0f,
                                      res.f[static_cast<std::size_t>(j)], 0.0f, 0.0f};
    dbfmt::db_fmt(unit, 3, row, " ", dbfmt::kDbFreeLayout, 1);
  }
  output::write_record(unit, "/");
  output::unit_flush(unit);
}

}  // namespace zeltra::driver
