#include "driver/maxent_command.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "dialogue/ask.h"
#include "driver/constants.h"
#include "driver/setchar.h"
#include "driver/state.h"
#include "dbfile/asnfil.h"
#include "dbfmt/dbfmt.h"
#include "output/record.h"
#include "output/units.h"

namespace zeltra::driver {

namespace {

constexpr int kTerminal = output::kUnitStdout;
constexpr int kDefaultPoints = 1024;
constexpr int kMaxPoints = 65536;     // frequency points a reconstruction may take
constexpr int kProgressEvery = 5;     // iterations between progress lines

MaxEntRecord last;

// One record on the terminal and in FFT.PRT (on unit prt).
template <class... A>
void report(int prt, std::string_view fields, const A&... values) {
  output::write_record(kTerminal, fields, values...);
  output::write_record(prt, fields, values...);
}

// The points of the last transform's time range as loaded: from its first bin, the bins of
// data it kept. Complex data take both columns. False (with a message) when there are none
// or they carry no errors.
bool take_points(const Session& s, MaxEntRecord& r) {
  const int prt = s.fileio.print_unit();
  const float dt = s.loaded.dt;
  if (!(dt > 0.0f) || s.xform.nkept <= 0) {
    report(prt, R"(" MaxEnt: the last transform holds no time-spectrum points.")");
    return false;
  }
  const long first = std::lround((s.xform.tmin - s.loaded.t1) / dt);
  const long count = std::min<long>(s.xform.nkept, s.loaded.nbins - first);
  if (first < 0 || count <= 0) {
    report(prt, R"(" MaxEnt: the last transform holds no time-spectrum points.")");
    return false;
  }
  r.t0 = s.loaded.t1 + static_cast<float>(first) * dt;
  r.dt = dt;
  r.re.clear();
  r.im.clear();
  r.err_re.clear();
  r.err_im.clear();
  for (long k = first; k < first + count; ++k) {
    const auto i = static_cast<std::size_t>(k);
    r.re.push_back(s.fftdata.dat[i][0]);
    r.err_re.push_back(s.fftdata.daterr[i][0]);
    if (s.xform.complex_data) {
      // Real + i imaginary turning as exp(+2 pi i nu t) shows at +nu in the transform's
      // spectrum, as in the reconstruction's model: each line comes where FFT(GO) shows it.
      r.im.push_back(s.fftdata.dat[i][1]);
      r.err_im.push_back(s.fftdata.daterr[i][1]);
    }
  }
  // A point without an error (0: the builder found too few counts there, as at the end of a
  // pulsed run) carries nothing to fit: it is left out (an infinite error). With none left
  // the spectrum is refused.
  std::size_t left_out = 0, values = 0;
  for (std::vector<float>* e : {&r.err_re, &r.err_im})
    for (float& x : *e) {
      ++values;
      if (x > 0.0f && std::isfinite(x)) continue;
      x = std::numeric_limits<float>::infinity();
      ++left_out;
    }
  if (left_out == values) {
    report(prt, R"(" MaxEnt: this time spectrum has no errors (or errors of 0): chi2 needs them.",)"
                R"( /, "         Load a run, or a DB file with an error column.")");
    return false;
  }
  if (left_out > 0) {
    report(prt, R"(" MaxEnt:", I7, " of the", I7, " values have no error and are left out.")",
           static_cast<int>(left_out), static_cast<int>(values));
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

void report_result(int prt, const MaxEntRecord& r) {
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
}

}  // namespace

const MaxEntRecord& maxent_last() { return last; }

void maxent_forget() { last.valid = false; }

void see_maxent(const Session& session, const MenuArgs& args) {
  const int prt = session.fileio.print_unit();
  MaxEntRecord r;
  if (!take_points(session, r)) return;
  maxent::Settings& s = r.settings;
  s.frame = session.xform.frrf_shift;
  // The phase is fitted with f (from the strongest line of the data), and so is a constant
  // baseline: an asymmetry's offset (an efficiency correction's, a non-precessing part) lies at
  // zero frequency, where the grid need not reach.
  s.fit_phase = true;
  s.fit_baseline = true;
  if (!choose_grid(session, args, s)) return;

  maxent::Group g;
  g.t0 = r.t0;
  g.dt = r.dt;
  g.re = r.re;
  g.im = r.im;
  g.err_re = r.err_re;
  g.err_im = r.err_im;
  const double suggested = maxent::default_level({&g, 1}, s.n);
  float level = static_cast<float>(suggested);
  dialogue::askd(" MaxEnt default level m: ", "R", level);
  if (!(level > 0.0f) || !std::isfinite(level)) {
    report(prt, R"(" MaxEnt: the default level must be above 0.")");
    return;
  }
  s.level = level;

  output::write_record(prt,
                       R"(/, " MaxEnt from", F10.4, " to", F10.4, " MHz on", I6, " points,",)"
                       R"( " default level", G12.4, /, 9X, I7, " time bins from", F10.4, 1X, A)",
                       s.f1, s.f2, s.n, s.level, static_cast<int>(r.re.size()), r.t0,
                       micro_text() + "s");
  r.result = maxent::maxent({&g, 1}, s, [prt](const maxent::Progress& p) {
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
  report_result(prt, r);
  last = std::move(r);
}

void see_db_maxent(const Session& session) {
  if (!last.valid) {
    output::write_free(kTerminal, "No MaxEnt spectrum of this transform yet: MAXENT first.");
    return;
  }
  const int unit = session.fileio.lfdb_fft;
  std::int32_t status = 0;
  dbfile::asnfil(unit, 'U', status);
  const maxent::Settings& s = last.settings;
  const maxent::Result& res = last.result;
  output::write_record(
      unit,
      R"(" TITLE", /, 1X, A, /, " COMMENTS", /, "  MaxEnt from", F11.6, " to", F11.6, " MHz on",)"
      R"( I6, " points, default level", G12.4, /, "  Time range: ", F7.4, " to ", F7.4, ",", I7,)"
      R"( " bins.  Spectrum type = ", I2, /, "  chi2/N =", F8.4, " after", I5, " iterations,",)"
      R"( " converged = ", L2)",
      session.xform.origin.title, s.f1, s.f2, s.n, s.level, last.t0,
      last.t0 + static_cast<float>(last.re.size() - 1) * last.dt, static_cast<int>(last.re.size()),
      session.xform.spectype, res.chi2_per_n, res.iterations, res.converged);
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
