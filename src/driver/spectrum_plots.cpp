// PLOT and the 3-D view.
#include "driver/spectrum_plots.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <limits>
#include <span>
#include <string>
#include <string_view>

#include "dialogue/ask.h"
#include "dialogue/cmli.h"
#include "driver/setchar.h"
#include "driver/commands.h"
#include "driver/freq_range.h"
#include "driver/freq_units.h"
#include "driver/state.h"
#include "driver/statistics.h"
#include "output/conversions.h"
#include "output/record.h"
#include "output/units.h"
#include "plot/doplot.h"
#include "plot/waterfall.h"
#include "scan/scanrow.h"

namespace zeltra::driver {

namespace {

constexpr int kTerminal = output::kUnitStdout;

// Style codes of the plotted points (meaning defined by the plot front-end).
constexpr int kStyleAmplitude = -4;  // blue dots, and the line that follows them
constexpr int kStylePower = -6;
constexpr int kStyleReal = -2;
constexpr int kStyleImag = -3;
constexpr int kStyleMarker = 5;  // single markers (PHASE, DISTRIB)

constexpr int kDistribClasses = 50;  // classes of Power/Avg Power, each 1/20 wide

// ==== The presentations ========================================================================

enum class Value { amplitude, power, confidence, real_fraction, real, imag };
enum class Extra { none, amplitude_peaks, power_peaks, min_cl };
enum class Reference { none, rms_amplitude, average_power, plus_minus_rms };

struct Presentation {
  std::string_view vlabel;
  Value value;
  int style;
  Extra extra;
  bool truncation;  // the "Truncation limit" question
  Reference reference;
};

// By PlotChoice (DISTRIB has its own plot). YVALUE plots amplitudes, as the blank choice does,
// after the questions of POWER; its axis is labelled with what it shows.
Presentation presentation_of(int choice) {
  switch (choice) {
    case kPlotPower:
      return {"Fourier Power", Value::power, kStylePower, Extra::power_peaks, true,
              Reference::average_power};
    case kPlotConfLevel:
      return {"Confidence Level", Value::confidence, kStylePower, Extra::none, false,
              Reference::none};
    case kPlotPhase:
      return {"Real Fraction", Value::real_fraction, kStyleMarker, Extra::min_cl, false,
              Reference::none};
    case kPlotReal:
      return {"Real Amplitude", Value::real, kStyleReal, Extra::none, false,
              Reference::plus_minus_rms};
    case kPlotImag:
      return {"Imag Amplitude", Value::imag, kStyleImag, Extra::none, false,
              Reference::plus_minus_rms};
    case kPlotYValue:
      return {"Fourier Amplitude", Value::amplitude, kStyleAmplitude, Extra::power_peaks, true,
              Reference::none};
    case kPlotAmplitude:
    case kPlotBlank:
    default:
      return {"Fourier Amplitude", Value::amplitude, kStyleAmplitude, Extra::amplitude_peaks, true,
              Reference::rms_amplitude};
  }
}

// The presentation as the stack of the 3-D view knows it: the blank choice is AMPLITUD.
int stack_kind(int choice) { return choice == kPlotBlank ? kPlotAmplitude : choice; }

std::string_view choice_name(int choice) {
  std::string_view name = kmd_plt.substr(static_cast<std::size_t>(choice - 1) * kCommandLength,
                                         kCommandLength);
  return name.substr(0, name.find_last_not_of(' ') + 1);
}

// ==== Labels, questions and the interval ======================================================

void set_hlab(std::string_view text) {
  plot::hlab(static_cast<std::int32_t>(text.size()), text);
}

// In 3-D mode the vertical axis reads in "Y" units (label_stack names them once the curve is
// in the stack); the curves show the presentation.
void set_vlab(std::string_view text, bool three_d) {
  if (!three_d) {
    plot::vlab(static_cast<std::int32_t>(text.size()), text);
    return;
  }
  const std::string label = "\"Y\"  (" + std::string(text) + ")";
  plot::vlab(static_cast<std::int32_t>(label.size()), label);
}

// What a spectrum's "Y" value is, judged from its run: the run's field or its temperature when
// it is that (within half a per cent), else neither.
View3d::Quantity quantity_of(const SpectrumOrigin& o, float yval) {
  auto same = [&](double v) {
    return std::isfinite(v) && std::fabs(yval - v) <= std::max(0.005 * std::fabs(v), 1e-3);
  };
  if (same(scan::parse_header_quantity(o.field.trimmed(), scan::Quantity::field)))
    return View3d::Quantity::field;
  if (same(scan::parse_header_quantity(o.temperature.trimmed(), scan::Quantity::temperature)))
    return View3d::Quantity::temperature;
  return View3d::Quantity::other;
}

// The labels of the 3-D view's picture: the y axis named after what the "Y" values are, the
// curves' values beside the amplitude scale, the scan's runs in the title.
void label_stack(const Session& s, std::string_view values) {
  std::string_view axis = "\"Y\"";
  if (s.view3d.quantity == View3d::Quantity::field) axis = "Field (G)";
  if (s.view3d.quantity == View3d::Quantity::temperature) axis = "Temperature (K)";
  plot::vlab(static_cast<std::int32_t>(axis.size()), axis);
  plot::stack_value_label(values);
  const std::string title = plot::stack_title();
  if (!title.empty()) plot::titlpl(static_cast<std::int32_t>(title.size()), title);
}

// A plain plot is titled by its own spectrum (a 3-D view before it titled the scan).
void set_title(const Session& s) {
  const Text<100>& title = s.xform.origin.title;
  plot::titlpl(static_cast<std::int32_t>(title.trimmed_length()), title.view());
}

// DOPLOT on what was passed; in 3-D mode its pictures show the stack, labelled for it, the
// curves' values named `values`.
void run_doplot(const Session& s, bool three_d, std::string_view values) {
  if (three_d) {
    label_stack(s, values);
  } else {
    set_title(s);
  }
  plot::stack_show(three_d);
  plot::doplot();
  plot::stack_show(false);
}

// The first three peaks of the lists (as many as there are).
void first_peaks(const PeakLists& pl, Extra extra) {
  const auto n = static_cast<std::size_t>(std::clamp(pl.npk, 0, 3));
  std::array<float, 3> shown{};
  for (std::size_t i = 0; i < n; ++i) {
    const float a = pl.apeak[i];
    shown[i] = extra == Extra::power_peaks ? a * a : a;
  }
  const std::span<const float> values(shown.data(), n);
  if (extra == Extra::power_peaks) {
    output::write_record(kTerminal, R"(" First 3 power peaks:", 3G12.4)", values);
  } else {
    output::write_record(kTerminal, R"(" First 3 amplitude peaks:", 3G12.4)", values);
  }
}

// The plot interval: the last one while it lies inside this spectrum's frequencies, else the
// whole spectrum; the answer changes either end, 0 (or less) keeping it.
void choose_plot_interval(Session& s) {
  SeeCtrl& sc = s.seectrl;
  const TransformResult& x = s.xform;
  if (sc.lfreq_sel && (sc.flo < x.fmin || sc.fhi > x.fmax)) sc.lfreq_sel = false;
  if (!sc.lfreq_sel) {
    sc.flo = x.fmin;
    sc.fhi = x.fmax;
  }
  write_range_line(sc.units, sc.flo, sc.fhi);
  float a = 0.0f, b = 0.0f;
  ask_interval(sc.units, a, b);
  if (a > 0.0f || b > 0.0f) sc.lfreq_sel = true;
  if (a <= 0.0f) a = sc.flo;
  if (b <= 0.0f) b = sc.fhi;
  sc.flo = std::min(std::max(x.fmin, a), x.fmax);
  sc.fhi = std::max(std::min(x.fmax, b), sc.flo);
}

// ==== The curve ===============================================================================

struct Curve {
  std::array<float, kMaxPlotBins> f{};
  std::array<float, kMaxPlotBins> y{};
  int n = 0;
  std::array<float, plot::kMaxReferenceLevels> ref{};
  int nref = 0;
};

float frequency_of_bin(const Session& s, int k) { return bin_frequency(s.xform, k); }

const std::complex<float>& bin(const Session& s, int k) {
  return s.fftdata.tran[static_cast<std::size_t>(k - 1)];
}

// The bins of the interval: the first one above the bin of flo, at most kMaxPlotBins.
void plot_bins(const Session& s, int& i1, int& i2) {
  const double first = first_bin_frequency(s.xform);
  const double lo = (static_cast<double>(s.seectrl.flo) - first) / s.xform.dfreq;
  const double hi = (static_cast<double>(s.seectrl.fhi) - first) / s.xform.dfreq;
  i1 = std::max(itrunc(lo + 2.0), 1);
  i2 = std::min(itrunc(hi), i1 + (kMaxPlotBins - 1));
  i2 = std::min(i2, spectrum_size(s.xform));  // the interval lies inside the spectrum; rounding aside
}

void fill_curve(const Session& s, Curve& curve, const Presentation& how, float trunc, float mincl) {
  int i1 = 0, i2 = 0;
  plot_bins(s, i1, i2);
  const float avgpow = s.stats.avgpow;
  const std::int32_t nfbins = spectrum_size(s.xform);
  curve.n = 0;
  for (int k = i1; k <= i2; ++k) {
    const std::complex<float> c = bin(s, k);
    const float f = frequency_of_bin(s, k);
    const float a = std::abs(c);
    float y = 0.0f;
    switch (how.value) {
      case Value::amplitude:
        y = (trunc > 0.0f && a > trunc) ? trunc : a;
        break;
      case Value::power:
        y = std::norm(c);
        if (trunc > 0.0f && y > trunc) y = trunc;
        break;
      case Value::confidence:
        y = confidence_level(std::norm(c), avgpow, nfbins);
        break;
      case Value::real_fraction:
        // Only bins that carry a phase and are significant enough: the part of the amplitude
        // that is real once the phase is referred to time zero.
        if (!(a > 0.0f) || !(confidence_level(std::norm(c), avgpow, nfbins) >= mincl)) continue;
        y = static_cast<float>(std::cos(std::atan2(static_cast<double>(c.imag()), c.real()) +
                                        static_cast<double>(s.fftctrl.twopi) *
                                            grid_frequency(s.xform, k) * s.xform.tmin));
        break;
      case Value::real:
        y = c.real();
        break;
      case Value::imag:
        y = c.imag();
        break;
    }
    curve.f[static_cast<std::size_t>(curve.n)] = static_cast<float>(to_unit(s.seectrl.units, f));
    curve.y[static_cast<std::size_t>(curve.n)] = y;
    ++curve.n;
  }
  curve.nref = 0;
  switch (how.reference) {
    case Reference::rms_amplitude:
      curve.ref[0] = s.stats.rmsamp;
      curve.nref = 1;
      break;
    case Reference::average_power:
      curve.ref[0] = s.stats.avgpow;
      curve.nref = 1;
      break;
    case Reference::plus_minus_rms:
      curve.ref[0] = s.stats.rmsamp;
      curve.ref[1] = -s.stats.rmsamp;
      curve.nref = 2;
      break;
    case Reference::none:
      break;
  }
}

// A 2-D plot: the curve (its first point coloured, then joined by lines; or single markers),
// then the reference markers at every plotted frequency.
void pass_curve(const Curve& curve, int style) {
  for (int i = 0; i < curve.n; ++i) {
    const auto k = static_cast<std::size_t>(i);
    if (style == kStyleMarker) {
      plot::doplch(curve.f[k], curve.y[k], kStyleMarker);
      continue;
    }
    if (i == 0) plot::doplch(curve.f[k], curve.y[k], style);
    plot::doplpt(curve.f[k], curve.y[k]);
  }
  for (int i = 0; i < curve.n; ++i) {
    for (int r = 0; r < curve.nref; ++r) {
      plot::doplch(curve.f[static_cast<std::size_t>(i)], curve.ref[static_cast<std::size_t>(r)],
                   style);
    }
  }
}

// ==== The 3-D view ============================================================================

// The curve goes into the stack at the spectrum's Y value: added after a 3DPLOT, otherwise in
// place of the last one (the same spectrum plotted again).
void stack_curve(Session& s, const Curve& curve, int kind, plot::CurveForm form) {
  View3d& v = s.view3d;
  if (!v.open) {  // 3-D mode without a 3DPLOT (cannot happen from the menu): a new stack
    plot::stack_clear();
    v.open = true;
    v.take_new = true;
  }
  if (curve.n == 0) {
    output::write_free(kTerminal, "*** 3-D view: no bin of the interval to stack.");
    return;
  }
  const plot::SpectrumStack& stack = plot::spectrum_stack;
  const bool replace = !v.take_new && stack.ncurves > 0;
  const bool only_one = replace && stack.ncurves == 1;
  if (stack.ncurves > 0 && kind != v.kind && !only_one) {
    output::write_free(kTerminal, "*** 3-D view: the stack holds " +
                                      std::string(choice_name(v.kind)) +
                                      " spectra; 2DPLOT, then 3DPLOT, starts a new one.");
    return;
  }
  const float yval = s.fftctrl.yval;
  const std::span<const float> f(curve.f.data(), static_cast<std::size_t>(curve.n));
  const std::span<const float> y(curve.y.data(), static_cast<std::size_t>(curve.n));
  const std::span<const float> ref(curve.ref.data(), static_cast<std::size_t>(curve.nref));
  const plot::CurveLabel label{s.xform.origin.run, s.xform.origin.run_title.trimmed()};
  const View3d::Quantity q = quantity_of(s.xform.origin, yval);
  if (replace) {
    plot::stack_replace_last(yval, f, y, ref, form, label);
    output::write_free(kTerminal, "3-D view: spectrum", stack.ncurves,
                       " of the stack replaced, \"Y\" =", yval);
  } else {
    if (!plot::stack_add(yval, f, y, ref, form, label)) {
      output::write_free(kTerminal, "*** 3-D view: the stack is full (" +
                                        std::to_string(plot::kMaxStackCurves) +
                                        " spectra); 2DPLOT, then 3DPLOT, starts a new one.");
      return;
    }
    v.take_new = false;
    output::write_free(kTerminal, "3-D view: spectrum", stack.ncurves,
                       " of the stack, \"Y\" =", yval);
  }
  v.kind = kind;
  // The first curve says what the "Y" values are; a later one that says otherwise leaves them
  // just "Y".
  if (stack.ncurves <= 1 || v.quantity == View3d::Quantity::none) {
    v.quantity = q;
  } else if (v.quantity != q) {
    v.quantity = View3d::Quantity::other;
  }
  for (std::int32_t c = 0; c + 1 < stack.ncurves; ++c) {
    if (stack.curves[static_cast<std::size_t>(c)].yvalue == yval) {
      output::write_free(kTerminal,
                         "3-D view: another spectrum of the stack has this \"Y\" value too (YVALUE"
                         " changes it).");
      break;
    }
  }
}



// ==== DISTRIB =================================================================================

void plot_distribution(Session& s, bool three_d) {
  Curve curve;
  set_hlab("Power/Avg Power");
  set_vlab("log 10 (occurrence rate)", three_d);
  // A work list of its own: the peak lists are not touched.
  std::array<std::int32_t, kDistribClasses> count{};
  const float width = s.stats.avgpow / 20.0f;
  for (int k = 2; k <= spectrum_size(s.xform) - 1; ++k) {
    const float q = std::norm(bin(s, k)) / width;  // an empty spectrum (width 0) counts nothing
    if (q >= 1.0f && q < static_cast<float>(kDistribClasses + 1)) {
      ++count[static_cast<std::size_t>(itrunc(q) - 1)];
    }
  }
  curve.n = 0;
  curve.nref = 0;
  for (int j = 1; j <= kDistribClasses; ++j) {
    const std::int32_t c = count[static_cast<std::size_t>(j - 1)];
    if (c <= 0) continue;
    curve.f[static_cast<std::size_t>(curve.n)] = static_cast<float>(j) / 20.0f;
    curve.y[static_cast<std::size_t>(curve.n)] = std::log10(static_cast<float>(c));
    ++curve.n;
  }
  if (three_d) {
    stack_curve(s, curve, kPlotDistrib, plot::CurveForm::markers);
  } else {
    pass_curve(curve, kStyleMarker);
  }
  run_doplot(s, three_d, "log 10 (occurrence rate)");
}

// ==== MAXENT and MAX_FIT ======================================================================

// f of the last MAXENT against frequency over the plot interval (within its grid), as a density
// per MHz (f over the grid step): its area is the amplitude, whatever the number of points.
void plot_maxent(Session& s, bool three_d) {
  const MaxEntRecord& m = s.maxent;
  set_vlab("MaxEnt f per MHz", three_d);
  const double step = (m.settings.f2 - m.settings.f1) / (m.settings.n - 1);
  choose_plot_interval(s);
  Curve curve;
  curve.n = 0;
  curve.nref = 0;
  const int n = static_cast<int>(m.result.f.size());
  for (int j = 0; j < n && curve.n < kMaxPlotBins; ++j) {
    const auto nu = static_cast<float>(maxent::grid_frequency(m.settings, j));
    if (nu < s.seectrl.flo || nu > s.seectrl.fhi) continue;
    curve.f[static_cast<std::size_t>(curve.n)] = static_cast<float>(to_unit(s.seectrl.units, nu));
    curve.y[static_cast<std::size_t>(curve.n)] =
        static_cast<float>(m.result.f[static_cast<std::size_t>(j)] / step);
    ++curve.n;
  }
  if (three_d) {
    stack_curve(s, curve, kPlotMaxEnt, plot::CurveForm::line);
  } else {
    pass_curve(curve, kStyleAmplitude);
  }
  run_doplot(s, three_d, "MaxEnt f per MHz");
}

// The data (blue dots), the reconstructed time spectrum (a red line) and, below them, the
// residuals (green dots about a level of their own), against time; of complex data the real
// part; of detector groups the one asked for.
void plot_maxent_fit(const Session& s) {
  const MaxEntRecord& rec = s.maxent;
  int group = 1;
  const int groups = static_cast<int>(rec.data.size());
  if (groups > 1) {
    dialogue::askd(" MaxEnt group to plot (1 to " + std::to_string(groups) + "): ", "I", group);
    if (group < 1 || group > groups) {
      output::write_free(kTerminal, "*** There are groups 1 to " + std::to_string(groups) +
                                        ": group 1 is plotted.");
      group = 1;
    }
  }
  const MaxEntData& m = rec.data[static_cast<std::size_t>(group - 1)];
  const std::vector<float>& model = rec.result.groups[static_cast<std::size_t>(group - 1)].model_re;
  const int n = std::min(static_cast<int>(m.re.size()), kMaxPlotBins);
  set_hlab("Time (" + micro_text() + "s)");
  const std::string label = m.im.empty() ? "MaxEnt fit, and residuals below"
                                         : "MaxEnt fit (real part), and residuals below";
  plot::vlab(static_cast<std::int32_t>(label.size()), label);
  float lowest = 0.0f, widest = 0.0f;
  for (int k = 0; k < n; ++k) {
    lowest = std::min({lowest, m.re[static_cast<std::size_t>(k)], model[static_cast<std::size_t>(k)]});
    widest = std::max(widest, std::fabs(m.re[static_cast<std::size_t>(k)] - model[static_cast<std::size_t>(k)]));
  }
  const float level = lowest - 1.5f * widest;  // the residuals' zero
  auto t = [&](int k) { return m.t0 + static_cast<float>(k) * m.dt; };
  for (int k = 0; k < n; ++k) plot::doplch(t(k), m.re[static_cast<std::size_t>(k)], kStyleAmplitude);
  for (int k = 0; k < n; ++k) {
    if (k == 0) plot::doplch(t(k), model[0], kStyleReal);
    plot::doplpt(t(k), model[static_cast<std::size_t>(k)]);
  }
  for (int k = 0; k < n; ++k) {
    const auto i = static_cast<std::size_t>(k);
    plot::doplch(t(k), level + (m.re[i] - model[i]), kStyleImag);
  }
  run_doplot(s, false, "");
}

}  // namespace

void see_plot(Session& s) {
  if (!frequency_spectrum_ready(s.xform)) return;
  int choice = 0;
  dialogue::set_menu_help(kPlotHelp);
  dialogue::cmli0("Plot WHAT ? ", kNumPlotCommands, kNameLength, kmd_plt, choice);
  const bool three_d = s.seectrl.if_3d;
  // The labels are set in 3-D mode too: the stack's picture has axes of its own, and the
  // labels left by a time plot or a DB table would be wrong there.
  set_hlab(axis_unit(s.seectrl.units).axis);
  if (choice == kPlotMaxEnt || choice == kPlotMaxFit) {
    if (!s.maxent.valid) {
      output::write_free(kTerminal, "No MaxEnt spectrum of this transform yet: MAXENT first.");
      return;
    }
    if (choice == kPlotMaxEnt) {
      plot_maxent(s, three_d);
    } else {
      plot_maxent_fit(s);
    }
    return;
  }
  if (choice == kPlotDistrib) {
    plot_distribution(s, three_d);
    return;
  }
  const Presentation how = presentation_of(choice);
  set_vlab(how.vlabel, three_d);
  float trunc = 0.0f, mincl = 0.0f;
  if (how.extra == Extra::amplitude_peaks || how.extra == Extra::power_peaks) {
    first_peaks(s.peaklists, how.extra);
  }
  if (how.truncation) dialogue::ask1("Truncation limit (0 for none): ", "R", trunc);
  if (how.extra == Extra::min_cl) dialogue::ask1("Min CL for Real Fraction plot (0: all bins): ", "R", mincl);

  choose_plot_interval(s);
  Curve curve;
  fill_curve(s, curve, how, trunc, mincl);
  if (three_d) {
    stack_curve(s, curve, stack_kind(choice),
                how.style == kStyleMarker ? plot::CurveForm::markers : plot::CurveForm::line);
  } else {
    pass_curve(curve, how.style);
  }
  run_doplot(s, three_d, how.vlabel);
}

void waterfall_leave(View3d& v) {
  v.open = false;
}

void waterfall_enter(View3d& v) {
  if (!v.open) {
    plot::stack_clear();
    v.open = true;
    v.kind = 0;
    v.quantity = View3d::Quantity::none;
  }
  v.take_new = true;
}

}  // namespace zeltra::driver
