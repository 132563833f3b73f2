// The result files: peak DB file, spectrum DB file, initial-guess file, moments file.
#include "driver/result_files.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <complex>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <span>
#include <string>
#include <string_view>

#include "dbfile/asnfil.h"
#include "dbfmt/dbfmt.h"
#include "dialogue/ask.h"
#include "driver/commands.h"
#include "driver/freq_range.h"
#include "driver/freq_units.h"
#include "driver/peak_lists.h"
#include "driver/setchar.h"
#include "driver/spectrum_plots.h"
#include "dialogue/input.h"
#include "driver/state.h"
#include "driver/transform.h"
#include "output/conversions.h"
#include "output/failure.h"
#include "output/record.h"
#include "output/text.h"
#include "output/units.h"
#include "spectrum/spectctrl.h"

namespace zeltra::driver {

namespace {

constexpr int kTerminal = output::kUnitStdout;
constexpr int kGuessUnit = 9;
constexpr int kMaxSignals = 4;

// The title of the transformed spectrum.
const Text<100>& title(const Session& s) {
  return s.xform.origin.title;
}

void cannot_open(std::string_view name, const std::string& error) {
  output::write_record(kTerminal, R"(" *** Could not open file ", A, ": ", A)", name, error);
}

// ==== Spectrum DB file ========================================================================

// DB_FFT's interval: asked the first time (and whenever the last one does not fit this
// spectrum); afterwards the interval of the last PLOT or DB_FFT is used as it stands.
void choose_file_interval(Session& s) {
  SeeCtrl& sc = s.seectrl;
  const TransformResult& x = s.xform;
  if (sc.lfreq_sel && (sc.flo < x.fmin || sc.fhi > x.fmax)) sc.lfreq_sel = false;
  if (sc.lfreq_sel) return;
  write_range_line(sc.units, x.fmin, x.fmax);
  float a = 0.0f, b = 0.0f;
  ask_interval(sc.units, a, b);
  sc.lfreq_sel = true;
  if (b <= 0.0f) b = 9.99e9f;
  sc.flo = std::min(std::max(x.fmin, a), x.fmax);
  sc.fhi = std::max(sc.flo, std::min(x.fmax, b));
  output::write_free(kTerminal, "Using plot range : ", sc.flo, sc.fhi);
}

struct Noise {
  std::int32_t n = 0;
  float real = 0.0f, imag = 0.0f, ampl = 0.0f;  // RMS deviations from the means
};

// The noise outside the interval: bins 2 ... i1 and i2 ... nspec-1, both ends included.
Noise noise_outside(const Session& s, int i1, int i2) {
  const int last = spectrum_size(s.xform) - 1;
  auto each = [&](auto&& f) {
    for (int k = 2; k <= std::min(i1, last); ++k)
      f(s.fftdata.tran[static_cast<std::size_t>(k - 1)]);
    for (int k = std::max(i2, 2); k <= last; ++k)
      f(s.fftdata.tran[static_cast<std::size_t>(k - 1)]);
  };
  double n = 0.0, sr = 0.0, si = 0.0, sa = 0.0;
  each([&](const std::complex<float>& c) {
    n += 1.0;
    sr += c.real();
    si += c.imag();
    sa += std::abs(c);
  });
  Noise out;
  out.n = static_cast<std::int32_t>(n);
  if (n == 0.0) return out;
  const double mr = sr / n, mi = si / n, ma = sa / n;
  double dr = 0.0, di = 0.0, da = 0.0;
  each([&](const std::complex<float>& c) {
    dr += (c.real() - mr) * (c.real() - mr);
    di += (c.imag() - mi) * (c.imag() - mi);
    const double a = std::abs(c);
    da += (a - ma) * (a - ma);
  });
  out.real = static_cast<float>(std::sqrt(dr / n));
  out.imag = static_cast<float>(std::sqrt(di / n));
  out.ampl = static_cast<float>(std::sqrt(da / n));
  return out;
}

void write_spectrum_header(const Session& s, int unit) {
  const TransformResult& fc = s.xform;
  output::write_record(
      unit,
      R"(" TITLE", /, 1X, A, /, " COMMENTS", /, "  Spectrum type = ", I2, ".  Histograms =", 4(I2, 1X), /, "  Background bin range: ", 8(I5, 1X), /, "  Time range: ", F7.4, " to ", F7.4, /, "  Flatten = ", L2, ".  # of Frequency bins = ", I6)",
      title(s), fc.spectype, fc.origin.jhist, fc.origin.ibg, fc.tmin, fc.tmax, fc.if_flat,
      fc.nfbins);
  const int iapod = std::clamp<std::int32_t>(fc.iapod, kApodExponential, kApodNone);
  output::write_free(unit, " APOD: ", char_apod[static_cast<std::size_t>(iapod - 1)]);
  if (iapod <= kApodGaussian) {
    output::write_record(
        unit, R"("   Range: early= ", F7.4, " late= ", F7.4, ". Const: ", F7.4, " ", A1, "s")",
        fc.tapod1, fc.tapod2, fc.tapod, micro_text());
  } else if (iapod == kApodPower) {
    output::write_record(
        unit,
        R"("   Range: early= ", F7.4, " late= ", F7.4, ". Const: ", F7.4, " ", A1, "s.  Power = ", F7.4)",
        fc.tapod1, fc.tapod2, fc.tapod, micro_text(), fc.pwr);
  } else {
    output::write_free(unit, "    over whole time range.");
  }
  const SeeCtrl& sc = s.seectrl;
  output::write_record(unit, R"("  Frequency Range = ", F11.6, " to ", F11.6, " MHz")", sc.phlo,
                       sc.phhi);
  output::write_record(unit, R"("  Zeroth Order Phase Correction: dPHI0 =", F11.6)",
                       sc.dphi0 * 360.0f / s.fftctrl.twopi);
  // The frequency column in the unit of the frequency axis (UNITS).
  const AxisUnit& au = axis_unit(sc.units);
  output::write_record(
      unit,
      R"f(" ", /, " LABELS", /, 1X, A, /, " Real Fourier Amplitude", /, " Imag. Fourier Amplitude", /, " Magnitude Fourier Amplitude", /, /, " DATA  ", A, " REAL IMAG ABS ", /, "\-e")f",
      au.axis, sc.units == FreqUnit::mhz ? std::string_view("FREQ") : std::string_view("FIELD"));
}

// ==== Initial-guess file ======================================================================

// The parameter lines that come before the signals' (their count is returned).
int write_leading_parameters(const Session& s) {
  const std::int32_t type = s.xform.spectype;
  if (type <= spectrum::kLifetimeCorrected) {  // DB data (-1) included
    const float dt_ns = s.xform.dt * 1000.0f;
    const float n = dt_ns > 0.0f ? s.xform.norm / dt_ns : 0.0f;
    const float b = s.xform.bkgnd;
    output::write_record(kGuessUnit,
                         R"(1X, A, /, "   1  Norm     ", 4F10.2, /, "   2  Backgrnd ", 4F10.6)",
                         title(s), n, std::max(std::sqrt(std::max(n, 0.0f)), 10.0f), 0.5f * n,
                         2.0f * n, b, 0.1f * b, 0.0f, std::max(5.0f * b, 0.1f));
    return 2;
  }
  if (type <= spectrum::kRatio) {
    // Alpha starts from the detectors' measured balance, sum(1) / sum(2), inside its limits.
    const float alpha = s.xform.origin.alpha > 0.0f ? s.xform.origin.alpha : 1.0f;
    output::write_record(kGuessUnit, R"(1X, A, /, "   1  Alpha    ", F10.4, 3F10.1)", title(s),
                         alpha, 0.1f, std::min(0.2f, 0.5f * alpha), std::max(5.0f, 2.0f * alpha));
    return 1;
  }
  return 0;  // a rotating-frame spectrum starts with its signals
}

// The peak of signal s, by its number in the table shown; asked again until it is one of the
// peaks listed (only their widths, the relaxation estimates, are measured).
int ask_peak_for_signal(const PeakLists& p, int signal, FreqUnit units) {
  const std::int32_t listed = p.nshow;
  write_peak_table(p, kTerminal, units);
  for (;;) {
    output::write_record(kTerminal, R"(" Which Peak for Signal #", I2, "?", $)", signal);
    std::int32_t q = 0;
    dialogue::ask1(" ", "I", q);
    if (q >= 1 && q <= listed) return q;
    output::write_record(
        kTerminal, R"(" *** Peak number", I6, " is not listed: give 1 to", I5, ".")", q, listed);
  }
}

// The four parameter lines of signal s (parameters m+1 ... m+4) from peak q, with start values
// a fit can take as they are, each inside its limits:
//   phase: the peak's, referred to t = 0 (the transform shows cos(wt + phi) as -phi), degrees;
//   relaxation: from the peak's width beyond that of an undamped line (transform.h), per µs;
//   asymmetry: the amplitude undone for that relaxation, the window, the range and the line's
//   place between the bins;
//   frequency: the line's between the bins, its step and limits from the width, the limits
//   never below 0.
void write_signal(const Session& s, int signal, int m, int q) {
  const TransformResult& x = s.xform;
  const auto i = static_cast<std::size_t>(q - 1);
  // The line between the bins: its frequency, and the width and amplitude an undamped line
  // has at the peak's bin where it lies there.
  const double delta = line_offset(s, s.peaklists.ipeak[i]);
  const double offset = delta * x.dfreq;
  const float f = static_cast<float>(s.peaklists.fpeak[i] + offset);
  const float width = s.peaklists.awpeak[i];
  float r = rate_from_width(width, undamped_line_width(x.window, x.nkept, x.dt, x.dfreq, delta));
  float answer = 0.0f;
  dialogue::replace("Est. Relax. Rate (per " + micro_text() + "s) = ", r, answer, 'R');
  if (answer != 0.0f) r = answer;

  const float rstep = std::max(0.1f * std::fabs(r), 0.03f);
  const float rl = std::max(rstep, std::fabs(r));
  const float rhi = 10.0f * rl;
  const float rlo = r > rstep ? 0.0f : -10.0f * rl;
  const float fspread = width > 0.0f ? width : x.dfreq;
  const float fstep = 0.5f * fspread;
  float flo = f - 2.5f * fspread;
  float fhi = f + 2.5f * fspread;
  if (f >= 0.0f) {
    flo = std::max(flo, 0.0f);
  } else {
    fhi = std::min(fhi, 0.0f);  // a line turning the other way (complex data)
  }
  const float a = asymmetry_of(x, s.peaklists.apeak[i], r, offset);
  const float astep = std::max(0.05f * std::fabs(a), 0.005f);
  const float alim = std::max(0.5f, 1.25f * std::fabs(a));
  // The bin shows the line's phase -phi turned by the line's response where the bin lies.
  const std::complex<double> response =
      line_response(x.window, x.nkept, x.npts, x.tmin, x.dt, r, -offset, x.alpha, x.wmax);
  const double turned = response == 0.0 ? 0.0 : std::arg(response);
  const double degrees =
      -(static_cast<double>(s.peaklists.ppeak[i]) - turned) * 180.0 / std::numbers::pi;
  double reduced = std::remainder(degrees, 360.0);  // within [-180, 180]
  if (reduced <= -180.0) reduced += 360.0;
  const float phase = static_cast<float>(reduced);
  output::write_record(
      kGuessUnit,
      R"(1X, I3, 2X, "Phase", I1, 2X, 4F10.2, /, 1X, I3, 2X, "Asymm", I1, 2X, 4F10.5, /, 1X, I3, 2X, "Freq_", I1, 2X, 4F10.6, /, 1X, I3, 2X, "Relax", I1, 2X, 4F10.4)",
      m + 1, signal, phase, 5.0f, -300.0f, 300.0f, m + 2, signal, a, astep, -alim, alim, m + 3,
      signal, f, fstep, flo, fhi, m + 4, signal, r, rstep, rlo, rhi);
}

void write_guess_commands(const Session& s, std::string_view name, int nlead, int nsignals) {
  output::write_record(
      kGuessUnit,
      R"f(" ", /, "\-E (turn off Echo in Indirect mode)", /, "! -------------------- COMMENT for this run:", /, "! COMMENT will go Here.", /, "! ", /, "! -------------------- NAME of TARGET", " ""Initial Guess"" File for RESULTS:", /, "OUTPUT", /, "MIN=", A)f",
      name);
  output::write_record(kGuessUnit, R"("! -------------------- SIGNAL commands:")");
  for (int signal = 1; signal <= nsignals; ++signal) {
    const int m = nlead + 4 * (signal - 1);
    output::write_record(kGuessUnit, R"("SIGNAL ", 4(I2, ","))", m + 1, m + 2, m + 3, m + 4);
  }
  const std::int32_t type = s.xform.spectype;
  output::write_record(kGuessUnit, R"("! --------------------- SPECTRUM commands:")");
  output::unit_write(kGuessUnit, type <= spectrum::kLifetimeCorrected
                                     ? "SPECTRUM 1, 2,  ,  ,  ,  ,  ,  ,  ,"
                                     : "SPECTRUM 1,  ,  ,  ,  ,  ,  ,  ,  ,");
  // The data: the run file that was loaded; a DB table has none, and the run number names
  // the fit's own file of the run.
  const std::string_view run_file = s.xform.origin.run_file.trimmed();
  if (!run_file.empty()) {
    output::unit_write(kGuessUnit, run_file);
  } else {
    output::write_record(kGuessUnit, R"("TDD:", I6.6, ".wel")", s.xform.origin.run);
  }
  output::write_record(
      kGuessUnit,
      R"("SPEC_TYP ", I1, ",", F10.4, ",", F7.4, /, "HIST_# ", 4(I2, ","), /, "BACKGRND ", 4(2(I4, ","), 1X), /, "TIMES ", F7.4, ",", F7.4, ",", F9.4, /, /, /, "! --------------------- MINUIT commands:", /, "MIGRAD", /, "END")",
      type, s.xform.origin.frrf, s.xform.origin.tbinrrf, s.xform.origin.jhist, s.xform.origin.ibg,
      s.xform.tmin, s.xform.tmax, s.xform.dt * 1000.0f);
}

}  // namespace

std::string run_file_name(std::int32_t irun, const char* extension) {
  // All the digits, also of a run number too wide for the six or eight columns of the name's
  // field (which would make every such run "******.i").
  return std::to_string(std::abs(static_cast<long long>(irun))) + extension;
}

// ==== Peak DB file ============================================================================

void write_peak_db_file(const Session& s) {
  const int unit = s.fileio.lfdb_peaks;
  dialogue::ask0("Write to a .DB file: ");
  std::int32_t status = 0;
  dbfile::asnfil(unit, 'U', status);
  // The frequency column and the widths in the unit of the frequency axis (UNITS).
  const FreqUnit u = s.seectrl.units;
  const AxisUnit& au = axis_unit(u);
  output::write_record(
      unit,
      R"f(" TITLE", /, 1X, A, /, " LABELS", /, 1X, A, /, " Fourier Amplitude", /, " Phase", /, " Confidence Level", /, " Apparent FWHM (", A, ")", /, /, " DATA  ", A, " AMPL PHAS CONF FWHM")f",
      title(s), au.axis, au.name, au.column);
  const PeakLists& pl = s.peaklists;
  auto in_unit = [&](float mhz) { return static_cast<float>(to_unit(u, mhz)); };
  for (int i = 0; i < std::clamp(pl.nshow, 0, kMaxPks); ++i) {
    const auto k = static_cast<std::size_t>(i);
    // Fields in gauss need the room of larger numbers.
    const std::string_view layout =
        u == FreqUnit::mhz
            ? R"(2X, F12.6, ",", F8.6, ",,", F9.6, ",", F8.6, ",,", F10.4, ",,,", F11.4, ",,,", F15.6, ",,,")"
            : R"(2X, F14.6, ",", F12.6, ",,", F9.6, ",", F8.6, ",,", F10.4, ",,,", F11.4, ",,,", F15.6, ",,,")";
    output::write_record(unit, layout, in_unit(pl.fpeak[k]), in_unit(s.xform.dfreq / 2.0f),
                         pl.apeak[k], s.stats.rmsamp, pl.ppeak[k], pl.cpeak[k],
                         in_unit(pl.awpeak[k]));
  }
  output::write_record(unit, "/");
  output::unit_flush(unit);
}

// ==== DB_FFT ==================================================================================

void see_db_fft(Session& s) {
  if (!frequency_spectrum_ready(s.xform)) return;
  choose_file_interval(s);
  const TransformResult& x = s.xform;
  const double first = first_bin_frequency(x);
  int i1 = itrunc((static_cast<double>(s.seectrl.flo) - first) / x.dfreq + 1.0);
  int i2 = itrunc((static_cast<double>(s.seectrl.fhi) - first) / x.dfreq);
  i1 = std::max(i1, 1);
  i2 = std::min({i2, i1 + (kMaxPlotBins - 1), spectrum_size(x)});

  const Noise noise = noise_outside(s, i1, i2);
  output::write_free(kTerminal, "NUMBER OF FREQ BINS AVERAGED OVER =", noise.n);
  output::write_free(kTerminal, "RMS noise (REAL) on all but freq range plotted= ", noise.real);
  output::write_free(kTerminal, "RMS noise (IMAG) on all but freq range plotted= ", noise.imag);
  output::write_free(kTerminal, "RMS noise (AMPL) on all but freq range plotted= ", noise.ampl);

  const int unit = s.fileio.lfdb_fft;
  std::int32_t status = 0;
  dbfile::asnfil(unit, 'U', status);
  write_spectrum_header(s, unit);
  for (int k = i1; k <= i2; ++k) {
    const std::complex<float> c = s.fftdata.tran[static_cast<std::size_t>(k - 1)];
    const float f = bin_frequency(x, k);
    const float a = std::abs(c);
    const float fu = static_cast<float>(to_unit(s.seectrl.units, f));
    const std::array<float, 12> row = {fu,       0.0f,       0.0f,       c.real(),
                                       noise.real, noise.real, c.imag(), noise.imag,
                                       noise.imag, a,          noise.ampl, noise.ampl};
    dbfmt::db_fmt(unit, 4, row, " ", dbfmt::kDbFreeLayout, 1);
  }
  output::write_record(unit, "/");
  output::unit_flush(unit);
}

// ==== GUESS ===================================================================================

namespace {

// A guess file the system stopped taking (a full disk) has been said and closed: the person
// at the terminal is not asked for signals that go nowhere. A script's answers are still read,
// so that its next lines stay with their questions.
bool typed_for_nothing() { return output::unit_failed(kGuessUnit) && dialogue::interact(); }

}  // namespace

void see_guess(const Session& s) {
  if (s.peaklists.npk <= 0 || s.peaklists.nshow <= 0) {
    output::write_free(kTerminal,
                       "*** No significant peaks: there is no signal to start a fit from.");
    return;
  }
  FileName name(run_file_name(s.xform.origin.run, ".i"));
  for (;;) {
    dialogue::creplace("Name of \"FIT\" Initial-Guess (.i) File: ", name, name);
    std::string error;
    if (output::unit_open_result(kGuessUnit, name.trimmed(), &error)) break;
    cannot_open(name.trimmed(), error);
    // In a script the next line is no second try at the name: taken as one, it would be
    // written as a file of that name. The session stops.
    if (dialogue::loc_batch())
      output::stop_failed(output::ExitStatus::bad_input,
                          "file \"" + std::string(name.trimmed()) + "\" cannot be opened: " + error);
  }
  output::unit_rewind(kGuessUnit);

  const int nlead = write_leading_parameters(s);
  if (typed_for_nothing()) return;
  std::int32_t asked = 0;
  dialogue::ask1("How many Signals? (1 to 4, default 1) ", "I", asked);
  asked = std::max(asked, 1);
  const int nsignals = std::min(asked, kMaxSignals);
  if (asked > kMaxSignals) {
    // The peaks of the others are still asked, so that the answers that follow (a command
    // file's, say) stay with their questions.
    output::write_record(kTerminal,
                         R"(" *** The file takes at most", I2, " signals: the peaks asked for",)"
                         R"( " signals", I2, " to", I3, " are not written.")",
                         kMaxSignals, kMaxSignals + 1, asked);
  }
  for (int signal = 1; signal <= asked; ++signal) {
    const int q = ask_peak_for_signal(s.peaklists, signal, s.seectrl.units);
    if (signal <= nsignals) write_signal(s, signal, nlead + 4 * (signal - 1), q);
    if (typed_for_nothing()) return;
  }
  write_guess_commands(s, name.trimmed(), nlead, nsignals);
  output::unit_flush(kGuessUnit);
}

// ==== Moments file ============================================================================

void write_moments_file(const Session& s, const FrequencyMoments& m) {
  const int unit = s.fileio.lfdb_lsh;
  FileName name(run_file_name(s.xform.origin.run, ".aff"));
  for (;;) {
    std::string error;
    if (output::unit_open_result(unit, name.trimmed(), &error)) break;
    cannot_open(name.trimmed(), error);
    // A script has no answer for a name it did not choose: BEST has reported the moments, and
    // the session goes on without their file.
    if (dialogue::loc_batch()) {
      output::write_record(kTerminal, R"(" *** The moments are not written to a file ***")");
      return;
    }
    dialogue::creplace("Name of moments (.aff) File: ", name, name);
  }
  output::write_record(
      unit,
      R"(" RUN=", I6, ",,, \", /, "  IND_VAR = 0,,, \", /, "  AVGFRQ=", G14.6, ",,, \", /, "  M2=", G14.6, ",,, \", /, "  M3=", G14.6, ",,, \", /, "  SIGM_VRO=", G14.6, ",,, \", /, "  SKEW=", G14.6, ",,, \", /, "   ", A)",
      std::abs(static_cast<long long>(s.xform.origin.run)), m.mean, m.m2, m.m3, m.sigma, m.skewness,
      title(s));
  output::unit_close(unit);
}

}  // namespace zeltra::driver
