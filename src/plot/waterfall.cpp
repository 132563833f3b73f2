// The 3-D view's stack of spectra and its hidden-line drawing.
#include "plot/waterfall.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "plot/pgcalls.h"
#include "plot/plotbuf.h"

namespace zeltra::plot {

// Filled in when the program is built (constinit): no code clears and blanks its 2 MB at every
// start, in sessions that never draw a waterfall.
constinit SpectrumStack spectrum_stack;

namespace {

constexpr int kBackground = 0;   // colour index of the background
constexpr int kSolidFill = 1;    // fill-area style: solid
constexpr int kDot = -1;         // PGPLOT symbol: a single dot
constexpr int kStackMarker = 5;  // marker code of single-marker curves (PLOT's PHASE, DISTRIB)

void store(StackCurve& c, float yvalue, std::span<const float> x, std::span<const float> v,
           std::span<const float> ref, const CurveLabel& label) {
  const std::size_t n = std::min({x.size(), v.size(), static_cast<std::size_t>(kMaxStackPoints)});
  c.yvalue = yvalue;
  c.run = label.run;
  c.title.assign(label.title);
  c.npt = static_cast<std::int32_t>(n);
  std::copy_n(x.begin(), n, c.x.begin());
  std::copy_n(v.begin(), n, c.v.begin());
  const std::size_t nref = std::min(ref.size(), static_cast<std::size_t>(kMaxReferenceLevels));
  c.nref = static_cast<std::int32_t>(nref);
  std::copy_n(ref.begin(), nref, c.ref.begin());
}

int colour_of(std::int32_t curve) {
  return kStackColours[static_cast<std::size_t>(curve) % kStackColours.size()];
}

// ---- One curve -------------------------------------------------------------------------------

// Work space: one curve's points on the picture's scale, whether each has a place there, and
// the polygon of one filled run (its points and the two corners below its ends).
struct Mapped {
  std::array<float, kMaxStackPoints> x{}, y{};
  std::array<bool, kMaxStackPoints> ok{};
  std::array<float, kMaxStackPoints + 2> px{}, py{};
};
Mapped mapped;

void map_curve(const StackCurve& c, const StackGeometry& g, ScalePosition to_scale) {
  for (std::int32_t i = 0; i < c.npt; ++i) {
    const auto k = static_cast<std::size_t>(i);
    float x = c.x[k];
    float y = c.yvalue + g.scale * c.v[k];
    mapped.ok[k] = std::isfinite(x) && std::isfinite(y) && to_scale(x, y);
    mapped.x[k] = x;
    mapped.y[k] = y;
  }
}

// Fills below each run of drawable points, down to the bottom of the window, in the background
// colour: whatever was drawn behind the curve and below it disappears.
void hide_below(const StackCurve& c, float ybottom) {
  pg::sci(kBackground);
  std::int32_t i = 0;
  while (i < c.npt) {
    if (!mapped.ok[static_cast<std::size_t>(i)]) {
      ++i;
      continue;
    }
    std::int32_t end = i;
    while (end < c.npt && mapped.ok[static_cast<std::size_t>(end)]) ++end;
    const std::int32_t n = end - i;
    if (n >= 2) {
      auto& px = mapped.px;
      auto& py = mapped.py;
      const auto first = static_cast<std::size_t>(i);
      const auto count = static_cast<std::size_t>(n);
      std::copy_n(mapped.x.begin() + static_cast<std::ptrdiff_t>(first), count, px.begin());
      std::copy_n(mapped.y.begin() + static_cast<std::ptrdiff_t>(first), count, py.begin());
      px[count] = px[count - 1];
      py[count] = ybottom;
      px[count + 1] = px[0];
      py[count + 1] = ybottom;
      pg::poly(n + 2, px.data(), py.data());
    }
    i = end;
  }
}

void draw_line(const StackCurve& c) {
  bool pen = false;
  for (std::int32_t i = 0; i < c.npt; ++i) {
    const auto k = static_cast<std::size_t>(i);
    if (!mapped.ok[k]) {
      pen = false;
      continue;
    }
    if (pen) {
      pg::draw(mapped.x[k], mapped.y[k]);
    } else {
      pg::move(mapped.x[k], mapped.y[k]);
      pen = true;
    }
  }
}

void draw_markers(const StackCurve& c) {
  for (std::int32_t i = 0; i < c.npt; ++i) {
    const auto k = static_cast<std::size_t>(i);
    if (mapped.ok[k]) pg::pt1(mapped.x[k], mapped.y[k], marker_symbol(kStackMarker));
  }
}

// A reference level as a row of dots at the curve's points, on the curve's own scale.
void draw_reference_levels(const StackCurve& c, const StackGeometry& g, ScalePosition to_scale) {
  for (std::int32_t r = 0; r < c.nref; ++r) {
    for (std::int32_t i = 0; i < c.npt; ++i) {
      float x = c.x[static_cast<std::size_t>(i)];
      float y = c.yvalue + g.scale * c.ref[static_cast<std::size_t>(r)];
      if (std::isfinite(x) && std::isfinite(y) && to_scale(x, y)) pg::pt1(x, y, kDot);
    }
  }
}

}  // namespace

// ---- The stack -------------------------------------------------------------------------------

void stack_clear() { spectrum_stack.ncurves = 0; }

bool stack_add(float yvalue, std::span<const float> x, std::span<const float> v,
               std::span<const float> ref, CurveForm form, const CurveLabel& label) {
  SpectrumStack& s = spectrum_stack;
  if (s.ncurves >= kMaxStackCurves) return false;
  store(s.curves[static_cast<std::size_t>(s.ncurves)], yvalue, x, v, ref, label);
  ++s.ncurves;
  s.form = form;
  return true;
}

void stack_replace_last(float yvalue, std::span<const float> x, std::span<const float> v,
                        std::span<const float> ref, CurveForm form, const CurveLabel& label) {
  SpectrumStack& s = spectrum_stack;
  if (s.ncurves == 0) {
    stack_add(yvalue, x, v, ref, form, label);
    return;
  }
  store(s.curves[static_cast<std::size_t>(s.ncurves - 1)], yvalue, x, v, ref, label);
  s.form = form;
}

void stack_show(bool on) { spectrum_stack.shown = on; }

void stack_value_label(std::string_view text) { spectrum_stack.value_label.assign(text); }

std::string stack_title() {
  const SpectrumStack& s = spectrum_stack;
  if (s.ncurves == 0) return "";
  // The words all titles begin with: their common beginning, cut back to a whole word and
  // without the punctuation that joined it to what differs ("Field scan: 100 G" and "Field
  // scan: 400 G" share "Field scan").
  std::string_view common = s.curves[0].title.trimmed();
  for (std::int32_t c = 1; c < s.ncurves; ++c) {
    const std::string_view t = s.curves[static_cast<std::size_t>(c)].title.trimmed();
    std::size_t n = 0;
    while (n < common.size() && n < t.size() && common[n] == t[n]) ++n;
    const bool word_ends = (n == common.size() || common[n] == ' ') && (n == t.size() || t[n] == ' ');
    const bool after_blank = n > 0 && common[n - 1] == ' ';
    common = common.substr(0, n);
    if (!word_ends && !after_blank) {
      const std::size_t blank = common.find_last_of(' ');
      common = blank == std::string_view::npos ? std::string_view() : common.substr(0, blank);
    }
  }
  const std::size_t keep = common.find_last_not_of(" :;,.-/([");
  common = keep == std::string_view::npos ? std::string_view() : common.substr(0, keep + 1);
  const std::size_t lead = common.find_first_not_of(' ');
  common = lead == std::string_view::npos ? std::string_view() : common.substr(lead);

  const std::int32_t first = s.curves[0].run;
  const std::int32_t last = s.curves[static_cast<std::size_t>(s.ncurves - 1)].run;
  std::string runs;
  if (first != 0 && last != 0) {
    runs = first == last ? "Run " + std::to_string(first)
                         : "Runs " + std::to_string(first) + " to " + std::to_string(last);
  }
  if (runs.empty()) return std::string(common);
  return common.empty() ? runs : runs + ": " + std::string(common);
}

bool stack_drawn() { return spectrum_stack.shown && spectrum_stack.ncurves > 0; }

StackGeometry stack_geometry() {
  const SpectrumStack& s = spectrum_stack;
  StackGeometry g;
  if (s.ncurves == 0) return g;
  float ylo = s.curves[0].yvalue, yhi = ylo;
  double vmax = 0.0;
  for (std::int32_t c = 0; c < s.ncurves; ++c) {
    const StackCurve& curve = s.curves[static_cast<std::size_t>(c)];
    ylo = std::min(ylo, curve.yvalue);
    yhi = std::max(yhi, curve.yvalue);
    for (std::int32_t i = 0; i < curve.npt; ++i) {
      const float v = curve.v[static_cast<std::size_t>(i)];
      if (std::isfinite(v)) vmax = std::max(vmax, static_cast<double>(std::fabs(v)));
    }
  }
  const double spacing =
      s.ncurves > 1 ? (static_cast<double>(yhi) - ylo) / (s.ncurves - 1) : 0.0;
  g.unit = (spacing > 0.0 && std::isfinite(spacing)) ? static_cast<float>(spacing) : 1.0f;
  const double scale = vmax > 0.0 ? kStackHeight * g.unit / vmax : 0.0;
  g.scale = std::isfinite(scale) ? static_cast<float>(scale) : 0.0f;
  return g;
}

float stack_scale_value() {
  const SpectrumStack& s = spectrum_stack;
  double vmax = 0.0;
  for (std::int32_t c = 0; c < s.ncurves; ++c) {
    const StackCurve& curve = s.curves[static_cast<std::size_t>(c)];
    for (std::int32_t i = 0; i < curve.npt; ++i) {
      const float v = curve.v[static_cast<std::size_t>(i)];
      if (std::isfinite(v)) vmax = std::max(vmax, static_cast<double>(std::fabs(v)));
    }
  }
  const double half = 0.5 * vmax;
  if (!(half > 0.0) || !std::isfinite(half)) return 0.0f;
  const double decade = std::pow(10.0, std::floor(std::log10(half)));
  double value = decade;
  for (double m : {2.0, 5.0, 10.0}) {
    if (m * decade <= half * (1.0 + 1e-9)) value = m * decade;
  }
  return static_cast<float>(value);
}

StackExtent stack_extent() {
  const SpectrumStack& s = spectrum_stack;
  const StackGeometry g = stack_geometry();
  StackExtent e;
  auto take = [&e](float x, float y) {
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    if (!e.any) {
      e.any = true;
      e.xlo = e.xhi = x;
      e.ylo = e.yhi = y;
    }
    e.xlo = std::min(e.xlo, x);
    e.xhi = std::max(e.xhi, x);
    e.ylo = std::min(e.ylo, y);
    e.yhi = std::max(e.yhi, y);
    if (x > 0.0f) e.xpos = std::min(e.xpos, x);
    if (y > 0.0f) e.ypos = std::min(e.ypos, y);
  };
  for (std::int32_t c = 0; c < s.ncurves; ++c) {
    const StackCurve& curve = s.curves[static_cast<std::size_t>(c)];
    for (std::int32_t i = 0; i < curve.npt; ++i) {
      const auto k = static_cast<std::size_t>(i);
      take(curve.x[k], curve.yvalue + g.scale * curve.v[k]);
      take(curve.x[k], curve.yvalue);  // the base line shows even under a curve of zeros
      for (std::int32_t r = 0; r < curve.nref; ++r) {
        take(curve.x[k], curve.yvalue + g.scale * curve.ref[static_cast<std::size_t>(r)]);
      }
    }
  }
  return e;
}

namespace {

// A number as the axes write it: up to four significant digits, no trailing zeros.
std::string short_number(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4g", static_cast<double>(v));
  return text;
}

// Each curve's Y value outside the frame's right edge, level with its base line, in its colour.
void write_yvalues(ScalePosition to_scale, const StackWindow& w) {
  const SpectrumStack& s = spectrum_stack;
  const float height = w.yhi - w.ylo;
  if (!(height != 0.0f) || !std::isfinite(height)) return;
  pg::sch(w.text_height);
  for (std::int32_t c = 0; c < s.ncurves; ++c) {
    const StackCurve& curve = s.curves[static_cast<std::size_t>(c)];
    float x = curve.npt > 0 ? curve.x[0] : w.xlo;
    float y = curve.yvalue;
    if (!std::isfinite(x) || !std::isfinite(y) || !to_scale(x, y)) continue;
    const float at = (y - w.ylo) / height;
    if (!(at >= 0.0f && at <= 1.0f)) continue;
    pg::sci(colour_of(c));
    pg::mtxt("RV", 0.7f, at, 0.0f, short_number(curve.yvalue));
  }
  pg::sci(1);
}

// The amplitude scale: a bar as tall as the round value stack_scale_value() on the curves'
// scale, in the upper left corner, the values' name and the value to its right. (In a field
// scan the back curve's line is at its highest frequency, so the corner above its low
// frequencies is free.)
void draw_amplitude_scale(const StackGeometry& g, const StackWindow& w) {
  const float value = stack_scale_value();
  const float bar = value * g.scale;
  const float width = w.xhi - w.xlo, height = w.yhi - w.ylo;
  if (!w.linear_y || !(bar > 0.0f) || !std::isfinite(bar) || !(height > 0.0f) ||
      bar > 0.8f * height || !std::isfinite(width))
    return;
  const float x = w.xlo + 0.03f * width;
  const float top = w.yhi - 0.06f * height;
  const float bottom = top - bar;
  const float tick = 0.008f * width;
  pg::sci(1);
  pg::move(x - tick, top);
  pg::draw(x + tick, top);
  pg::move(x, top);
  pg::draw(x, bottom);
  pg::move(x - tick, bottom);
  pg::draw(x + tick, bottom);
  std::string text = short_number(value);
  const std::string_view name = spectrum_stack.value_label.trimmed();
  if (!name.empty()) text = std::string(name) + " " + text;
  pg::sch(w.text_height);
  pg::ptxt(x + 2.0f * tick, bottom, 0.0f, 0.0f, text);
}

}  // namespace

void draw_stack(ScalePosition to_scale, const StackWindow& w) {
  const float ybottom = w.ylo;
  const float marker_height = w.marker_height;
  const SpectrumStack& s = spectrum_stack;
  const StackGeometry g = stack_geometry();
  // Back to front: the largest Y first; of equal Y values the one added first is behind.
  std::array<std::int32_t, kMaxStackCurves> order{};
  std::iota(order.begin(), order.begin() + s.ncurves, 0);
  std::stable_sort(order.begin(), order.begin() + s.ncurves, [&](std::int32_t a, std::int32_t b) {
    return s.curves[static_cast<std::size_t>(a)].yvalue > s.curves[static_cast<std::size_t>(b)].yvalue;
  });
  pg::sfs(kSolidFill);
  pg::sch(marker_height);
  for (std::int32_t n = 0; n < s.ncurves; ++n) {
    const std::int32_t c = order[static_cast<std::size_t>(n)];
    const StackCurve& curve = s.curves[static_cast<std::size_t>(c)];
    map_curve(curve, g, to_scale);
    if (s.form == CurveForm::line) hide_below(curve, ybottom);
    pg::sci(colour_of(c));
    if (s.form == CurveForm::line) {
      draw_line(curve);
    } else {
      draw_markers(curve);
    }
    draw_reference_levels(curve, g, to_scale);
  }
  pg::sci(1);
  write_yvalues(to_scale, w);
  draw_amplitude_scale(g, w);
}

}  // namespace zeltra::plot
