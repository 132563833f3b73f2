#include "driver/load_data.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <functional>
#include <span>

#include "dbfile/xyreaddb.h"
#include "dialogue/ask.h"
#include "driver/state.h"
#include "driver/transform.h"
#include "output/record.h"
#include "output/text.h"
#include "output/units.h"
#include "plot/doplot.h"
#include "spectrum/getspect.h"
#include "spectrum/makespect.h"
#include "spectrum/runstore.h"
#include "spectrum/spectctrl.h"

namespace zeltra::driver {

namespace {

constexpr int kTerminal = output::kUnitStdout;
constexpr std::int32_t kDbCapacity = static_cast<std::int32_t>(kMaxDbPoints);
// Points of a DB table may lie off the equally spaced grid by this fraction of a bin (the
// times are written with a limited number of digits) and still count as on it.
constexpr double kGridTolerance = 0.01;

// One part of the data as it was read, before it goes into dat: its values and errors (for
// type 4 the imaginary parts after the real ones), grid, conversion and description.
struct Part {
  std::int32_t spectype = spectrum::kRawCounts;
  std::int32_t nbins = 0;
  float t1 = 0.0f, dt = 0.0f, tend = 0.0f;
  std::span<const float> values, errors;
  Conversion conversion;
  float norm = 0.0f, bkgnd = 0.0f;  // reported as NORM and BKGND
  float frrf = 0.0f;                // RRF frequency of a type 4 spectrum, else 0
  SpectrumOrigin origin;
};

void error_line(std::string_view text) {
  output::write_record(kTerminal, R"(" ERROR: ", A)", text);
}

// ---- A DB table ------------------------------------------------------------------------------

// The x values must lie on one equally spaced, increasing grid: every point is checked against
// the grid through the first and the last, not only the last against the first two. Returns
// the index of the first point off that grid (0 when the step itself is no step), -1 when all
// lie on it.
std::ptrdiff_t off_grid_point(std::span<const float> x, double& step) {
  const std::size_t n = x.size();
  step = (static_cast<double>(x[n - 1]) - x[0]) / static_cast<double>(n - 1);
  if (!(step > 1e-20) || !std::isfinite(step)) return 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double grid = x[0] + step * static_cast<double>(i);
    const double tolerance = kGridTolerance * step + 4.0 * FLT_EPSILON * std::fabs(x[i]);
    if (!(std::fabs(x[i] - grid) <= tolerance)) return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

// Why the x values are no time grid. Times that go back are said as such; increasing times
// with a gap (a row left out of the table, say) or an uneven step get the point off the grid.
void say_off_grid(std::span<const float> x, std::ptrdiff_t bad) {
  if (bad == 0 || !std::is_sorted(x.begin(), x.end(), std::less_equal<float>())) {
    error_line(" Time (X) values do not increase monotonically.");
    return;
  }
  error_line(" Time (X) values are not equally spaced, as the transform needs:");
  output::write_record(kTerminal, R"(9X, "point", I6, " at X =", F13.6, " is off the grid of )"
                                  R"(the first and last.")",
                       static_cast<std::int32_t>(bad + 1), x[static_cast<std::size_t>(bad)]);
}

bool read_db_part(Session& s, Part& p) {
  // The y values and their errors are read into the kernel's arrays, which hold nothing until
  // the transform.
  FftData& d = s.fftdata;
  const auto room = static_cast<std::size_t>(kDbCapacity);
  const std::span<float> y(d.datr.data(), room), dy(d.dati.data(), room);
  std::int32_t n = 0;
  const dbfile::DbPlotTexts texts =
      dbfile::xyread_db(n, kDbCapacity, std::span<float>(d.ttt), std::span<float>(d.dttt), y, dy);
  // The next plot carries the table's title and the labels of its chosen columns.
  if (texts.title_read) plot::titlpl(texts.ntitle, texts.title.view());
  if (texts.columns_chosen) {
    plot::hlab(texts.nxlabel, texts.xlabel.view());
    plot::vlab(texts.nylabel, texts.ylabel.view());
  }
  if (n < 2) {
    output::write_record(
        kTerminal,
        R"(" ERROR: ", " A time spectrum needs at least 2 points; the table gave",)"
        R"( I6, ".")",
        n);
    return false;
  }
  double step = 0.0;
  const std::span<const float> times(d.ttt.data(), static_cast<std::size_t>(n));
  if (const std::ptrdiff_t bad = off_grid_point(times, step); bad >= 0) {
    say_off_grid(times, bad);
    return false;
  }
  p.spectype = kDbData;
  p.nbins = n;
  p.t1 = d.ttt[0];
  p.dt = static_cast<float>(step);
  p.tend = d.ttt[static_cast<std::size_t>(n - 1)];
  p.values = y.first(static_cast<std::size_t>(n));
  p.errors = dy.first(static_cast<std::size_t>(n));
  p.conversion.spectype = kDbData;
  // A table has no histograms of its own: the parameters of the last run built stay, the title
  // is the table's (blank when it has none) and the run number 0.
  p.origin = s.loaded.origin;
  p.origin.run = 0;
  p.origin.temperature = "";
  p.origin.field = "";
  const std::string_view title = dbfile::db_text.title.trimmed();
  const std::size_t first = title.find_first_not_of(' ');
  p.origin.title.assign(first == std::string_view::npos ? "" : title.substr(first));
  p.origin.run_title = p.origin.title;
  // It is the title of the spectrum the SPECT menu offers to replace, too.
  spectrum::cspectctrl.title = p.origin.title;
  return true;
}

// ---- A run -----------------------------------------------------------------------------------

// True when a run was loaded and its spectrum built; false when the person at the terminal left
// the run-file question (an empty answer or QUIT) with no run loaded.
bool read_run_part(Part& p) {
  FileName filename;
  int nch = 0;
  dialogue::ask1s("Enter PIK Filename: ", "512A", filename, nch);
  if (spectrum::leaves_run_question(filename) || spectrum::getspect(filename) != 0) {
    output::write_record(kTerminal, R"(" No run loaded.")");
    return false;
  }
  const spectrum::BuiltSpectrum b = spectrum::built_spectrum();

  p.spectype = b.spectype;
  p.nbins = std::clamp<std::int32_t>(b.nbins, 0, kMaxTimeBins);
  p.t1 = b.times.t1;
  p.dt = b.times.dt;
  p.tend = b.times.tend;
  p.values = b.values;
  p.errors = b.errors;
  p.frrf = p.spectype == spectrum::kRotatingFrame ? b.frrf : 0.0f;
  SpectrumOrigin& o = p.origin;
  o.title = b.title;
  o.jhist = b.jhist;
  o.ibg = b.ibg;
  o.frrf = b.frrf;
  o.tbinrrf = b.tbinrrf;
  o.run = b.run;
  o.temperature = spectrum::runheader.temperature;
  o.run_title.assign(spectrum::runheader.title.trimmed());
  o.field = spectrum::runheader.field;
  o.ibg = b.ibg_used;
  o.run_file.assign(filename.trimmed());
  o.tmu = b.tmu;
  o.build = b.parameters;

  Conversion& c = p.conversion;
  c.spectype = p.spectype;
  c.tau = b.tmu;
  switch (p.spectype) {
    case spectrum::kRawCounts: {
      const DecayFit fit =
          fit_decay(b.values.first(static_cast<std::size_t>(p.nbins)), p.t1, p.dt, c.tau);
      if (fit.ok && fit.norm > 0.0f) {
        c.norm = fit.norm;
        c.bkgnd = fit.bkgnd;
      } else {
        output::write_record(kTerminal, R"(" *** NORM*exp(-t/TMU)+BKGND does not fit these)"
                                        R"( counts: the raw counts are kept ***")");
      }
      // The builder normalises no raw counts: their NORM and BKGND are the fit's.
      p.norm = c.norm;
      p.bkgnd = c.bkgnd;
      break;
    }
    case spectrum::kAsymmetry:
      c.a = efficiency_ratio(b.sum[0], b.sum[1]);
      o.alpha = c.a;
      break;
    case spectrum::kRatio:  // built as F / (a B) - 1: the ratio a is the detectors' balance
      o.alpha = efficiency_ratio(b.sum[0], b.sum[1]);
      break;
    default:
      p.norm = b.norm;
      p.bkgnd = b.bkgnd;
      break;
  }
  return true;
}

// ---- Into the time spectrum ------------------------------------------------------------------

// Converts the part into column `col` of dat (both columns for a type 4 spectrum, whatever part
// is being read); reading the real part clears the imaginary column.
// The conversion of every bin into column `col`, with the conversion's kind fixed when this is
// compiled (and its parameters in a local copy, which the stores into dat cannot change): the
// loop is then vectorised.
template <std::int32_t Kind>
void convert_part(Session& s, const Part& p, int col) {
  const std::span<const float> v = p.values, e = p.errors;
  const auto n = static_cast<std::size_t>(p.nbins);
  auto& dat = s.fftdata.dat;
  auto& err = s.fftdata.daterr;
  Conversion c = p.conversion;
  c.spectype = Kind;
  const float t1 = p.t1, dt = p.dt;
  for (std::size_t i = 0; i < n; ++i) {
    const float t = t1 + static_cast<float>(i) * dt;
    const ValueError ve = convert_bin(c, v[i], e[i], t);
    if (col == 0) {
      dat[i] = {ve.value, 0.0f};
      err[i] = {ve.error, 0.0f};
    } else {
      dat[i][1] = ve.value;
      err[i][1] = ve.error;
    }
  }
}

void store_part(Session& s, const Part& p, int col) {
  const std::span<const float> v = p.values, e = p.errors;
  const auto n = static_cast<std::size_t>(p.nbins);
  auto& dat = s.fftdata.dat;
  auto& err = s.fftdata.daterr;
  if (p.spectype == spectrum::kRotatingFrame) {
    for (std::size_t i = 0; i < n; ++i) {
      dat[i] = {v[i], v[i + n]};
      err[i] = {e[i], e[i + n]};
    }
    return;
  }
  switch (p.conversion.spectype) {  // the kinds convert_bin tells apart
    case 0:
      convert_part<0>(s, p, col);
      break;
    case 2:
      convert_part<2>(s, p, col);
      break;
    default:
      convert_part<1>(s, p, col);
      break;
  }
}

// Bins beyond the new spectrum keep nothing of an earlier, longer one.
void clear_beyond(Session& s, std::int32_t nbins, std::int32_t old_nbins) {
  const std::int32_t end = std::min<std::int32_t>(std::max(old_nbins, nbins + 1), kMaxTimeBins);
  for (std::int32_t i = nbins; i < end; ++i) {
    s.fftdata.dat[static_cast<std::size_t>(i)] = {0.0f, 0.0f};
    s.fftdata.daterr[static_cast<std::size_t>(i)] = {0.0f, 0.0f};
  }
}

void take_part(Session& s, const Part& p) {
  s.loaded.spectype = p.spectype;
  s.loaded.norm = p.norm;
  s.loaded.bkgnd = p.bkgnd;
  s.loaded.frrf = p.frrf;
  s.loaded.origin = p.origin;
}

}  // namespace

void fft_data(Session& s) {
  if (s.fftctrl.if_cplx) {
    output::write_record(kTerminal, R"(/, 5X, "OK, first get Real part, then Imaginary.", /, )"
                                    R"(5X, "NOTE: Take great care with NT0!", /)");
  }
  if (!s.fftctrl.if_cplx) s.loaded.imag_next = false;
  for (;;) {
    const bool imaginary = s.fftctrl.if_cplx && s.loaded.imag_next;
    Part p;
    if (dialogue::ask_if("Read in .DB data? ")) {
      if (!read_db_part(s, p)) return;
    } else if (!read_run_part(p)) {
      return;
    }
    if (imaginary && p.spectype != spectrum::kRotatingFrame &&
        std::fabs(p.dt - s.loaded.real_dt) > 1e-4f * std::fabs(s.loaded.real_dt)) {
      output::write_record(kTerminal,
                           R"(" ERROR: ", " The Imaginary part has bins of", F10.4, " ns, the Real)"
                           R"( part", F10.4, " ns.")",
                           p.dt * 1000.0f, s.loaded.real_dt * 1000.0f);
      return;
    }
    keep_own_points(s.xform);  // the time spectrum it transformed is replaced now
    take_part(s, p);
    if (!imaginary) {
      clear_beyond(s, p.nbins, s.loaded.nbins);
      store_part(s, p, 0);
      s.loaded.nbins = p.nbins;
      s.loaded.t1 = p.t1;
      s.loaded.dt = p.dt;
      s.loaded.tend = p.tend;
      if (!s.fftctrl.if_cplx) break;
      output::write_record(kTerminal, R"(/, " Got Real part; now read in Imaginary part...", /)");
      s.loaded.real_nbins = p.nbins;
      s.loaded.real_t1 = p.t1;
      s.loaded.real_dt = p.dt;
      s.loaded.real_tend = p.tend;
      s.loaded.imag_next = true;
      continue;
    }
    // The imaginary part, and both parts on one time axis. A type 4 spectrum brings both parts
    // itself: it replaces the real part too and there is nothing to align.
    store_part(s, p, 1);
    if (p.spectype == spectrum::kRotatingFrame) {
      s.loaded.real_nbins = p.nbins;
      s.loaded.real_t1 = p.t1;
      s.loaded.real_tend = p.tend;
    }
    const std::int32_t shift = complex_shift(s.loaded.real_t1, p.t1, s.loaded.real_dt);
    s.loaded.nbins =
        align_complex_parts(s.fftdata.dat, s.fftdata.daterr, s.loaded.real_nbins, p.nbins, shift);
    s.loaded.t1 = shift < 0 ? p.t1 : s.loaded.real_t1;
    s.loaded.dt = s.loaded.real_dt;
    s.loaded.tend = std::max(s.loaded.real_tend, p.tend);
    s.loaded.imag_next = false;
    break;
  }
  s.fftctrl.got_data = true;
  output::write_record(kTerminal, R"(" Got data.  Do FFT...")");
}

}  // namespace zeltra::driver
