// Drawing one picture: device and viewport, limits and scales, frame, texts, points, caption.
#include "plot/plotdraw.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "output/record.h"
#include "output/units.h"
#include "plot/device.h"
#include "plot/pgcalls.h"
#include "plot/plotbuf.h"
#include "plot/plotstate.h"
#include "plot/waterfall.h"

namespace zeltra::plot {
namespace {

constexpr float kNoPositive = 1e20f;  // "smallest positive value" when there is none
constexpr double kMaxTicks = 1000.0;  // major tics on one axis that a picture may ask for

// ---- Device and viewport ----------------------------------------------------------------------

bool open_device_and_viewport() {
  DoplotPrivate& p = doplot_private;
  RDoplotPar& r = r_doplot_par;
  float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
  if (p.hardcopy) {
    p.hardcopy = false;
    if (!open_hardcopy_device()) return false;
    pg::qvsz_inches(x1, x2, y1, y2);
    // The size settings are cut to the page for good, so the next hardcopy fits too.
    if (r.xsize + r.xmarg > x2) r.xsize = x2 - r.xmarg;
    if (r.ysize + r.ymarg > y2) r.ysize = y2 - r.ymarg;
    pg::vsiz(r.xmarg, r.xsize, r.ymarg, r.ysize);
  } else {
    if (!open_screen_device()) return false;
    pg::qvsz_inches(x1, x2, y1, y2);
    const float c = r.chsiz;
    // The 3-D view writes each curve's Y value beyond the frame's right edge.
    const float right = stack_drawn() ? 4.0f * c : 1.5f * c;
    if (l_doplot_par.labels) {
      pg::vsiz(3.2f * c, x2 - right, 3.2f * c, y2 - 2.5f * c);
    } else {
      pg::vsiz(1.5f * c, x2 - right, 1.5f * c, y2 - 0.1f);
    }
  }
  return true;
}

// ---- Limits and scales -----------------------------------------------------------------------

struct AxisRange {
  bool any = false;  // some value was finite
  float lo = 0.0f, hi = 0.0f;
  float smallest_positive = kNoPositive;
};

void take_value(AxisRange& a, float x) {
  if (!std::isfinite(x)) return;
  if (!a.any) {
    a.any = true;
    a.lo = x;
    a.hi = x + 1e-8f;
  } else {
    if (x < a.lo) a.lo = x;
    if (x > a.hi) a.hi = x;
  }
  if (x > 0.0f && x < a.smallest_positive) a.smallest_positive = x;
}

// The range starts at the first value that is a number: a spectrum whose first bin is 0/0 (no
// counts in either histogram) must still get a picture. Values that are not finite are not
// drawn either.
AxisRange data_range(const std::array<float, kMaxPoints>& v, std::int32_t n) {
  AxisRange a;
  for (std::int32_t i = 0; i < n; ++i) take_value(a, v[static_cast<std::size_t>(i)]);
  return a;
}

// Without any finite value the picture shows the frame over 0 ... 1; a range narrower than
// 1e-5 is widened.
void finish_range(AxisRange& a) {
  if (!a.any) {
    a.lo = 0.0f;
    a.hi = 1.0f;
  }
  if (a.hi - a.lo < 1e-5f) {
    a.lo -= 1e-5f;
    a.hi += 1e-5f;
  }
}

// The 3-D view's stack, when it is shown, takes part in the limits with the buffer's points.
void take_stack(AxisRange& xr, AxisRange& yr) {
  if (!stack_drawn()) return;
  const StackExtent e = stack_extent();
  if (!e.any) return;
  take_value(xr, e.xlo);
  take_value(xr, e.xhi);
  take_value(yr, e.ylo);
  take_value(yr, e.yhi);
  xr.smallest_positive = std::min(xr.smallest_positive, e.xpos);
  yr.smallest_positive = std::min(yr.smallest_positive, e.ypos);
}

// Window limits of one axis: PGPLOT's margins, the user limits, the scale.
void axis_limits(const AxisRange& range, float user_min, float user_max, bool log, bool inv,
                 float& lo, float& hi) {
  pg::rnge(range.lo, range.hi, lo, hi);
  if (user_min != user_max) {
    if (user_min != 0.0f) lo = user_min;
    if (user_max != 0.0f) hi = user_max;
  }
  if (log) {
    lo = std::max(lo, range.smallest_positive);
    lo = std::log10(lo);
    hi = std::log10(hi);
  } else if (inv) {
    lo = std::max(lo, range.smallest_positive);
    lo = -std::log10(lo);
    hi = -std::log10(hi);
  }
}

// The tick interval given to PGPLOT for one axis. PGPLOT draws and labels every tick it is
// asked for, so an interval far below the window's width (TICS 1e-6 on a 0 ... 6 axis: six
// million labelled ticks) would keep the program busy for minutes. Such an interval is left to
// PGPLOT's own choice for this picture, with a message; the setting itself stays as typed.
float usable_tic(float tic, float lo, float hi, const char* axis) {
  if (tic == 0.0f) return 0.0f;
  const double ticks = std::fabs((static_cast<double>(hi) - lo) / tic);
  if (ticks <= kMaxTicks) return tic;
  output::write_record(output::kUnitStdout,
                       R"(" *** Tic interval on ", A, " gives too many tics: default tics used.")",
                       axis);
  return 0.0f;
}

// A coordinate on its scale; nothing when it has no finite position there.
std::optional<float> on_scale(float v, bool log, bool inv) {
  float s = v;
  if (log || inv) {
    if (!(v > 0.0f)) return std::nullopt;
    s = log ? std::log10(v) : -std::log10(v);
  }
  if (!std::isfinite(s)) return std::nullopt;
  return s;
}

struct Position {
  bool ok;
  float x, y;
};

// A world position put on the picture's scale, for the stack's drawing.
bool to_picture_scale(float& x, float& y) {
  const LDoplotPar& l = l_doplot_par;
  const auto sx = on_scale(x, l.logx, l.invx);
  const auto sy = on_scale(y, l.logy, l.invy);
  if (!sx || !sy) return false;
  x = *sx;
  y = *sy;
  return true;
}

Position position_of(std::int32_t i) {
  const LDoplotPar& l = l_doplot_par;
  const auto k = static_cast<std::size_t>(i);
  const auto x = on_scale(point_buffer.dopltx[k], l.logx, l.invx);
  const auto y = on_scale(point_buffer.doplty[k], l.logy, l.invy);
  if (!x || !y) return {false, 0.0f, 0.0f};
  return {true, *x, *y};
}

// ---- The passes over the points ---------------------------------------------------------------

void lines_pass() {
  pg::sci(1);
  bool pen = false;  // a line can continue from the last point drawn
  const PointBuffer& b = point_buffer;
  for (std::int32_t i = 0; i < b.npt; ++i) {
    const PointStyle& s = b.dopltl[static_cast<std::size_t>(i)];
    const Position at = position_of(i);
    if (i == 0 || !(s == b.dopltl[static_cast<std::size_t>(i - 1)])) {
      // A new run. Its colour holds even where its first point cannot be drawn.
      if (s.is_colour()) pg::sci(dot_colour(s.as_integer()));
      if (at.ok) {
        pg::move(at.x, at.y);
        pg::pt1(at.x, at.y, -1);
      }
      pen = at.ok;
    } else if (s.is_line()) {
      if (!at.ok) {
        pen = false;  // the line is broken at a point off the scale
      } else if (pen) {
        pg::draw(at.x, at.y);
      } else {
        pg::move(at.x, at.y);
        pen = true;
      }
    } else if (s.is_colour()) {
      if (at.ok) pg::pt1(at.x, at.y, -1);
    }
  }
}

void markers_pass(float chbase) {
  const RDoplotPar& r = r_doplot_par;
  pg::sch(2.0f * r.ptsiz / chbase);
  const PointBuffer& b = point_buffer;
  for (std::int32_t i = 0; i < b.npt; ++i) {
    const PointStyle& s = b.dopltl[static_cast<std::size_t>(i)];
    if (s.is_line() || s.is_colour()) continue;
    const Position at = position_of(i);
    if (!at.ok) continue;
    if (r.ptsiz < 0.005f || l_doplot_par.terse) {
      pg::pt1(at.x, at.y, -1);
    } else if (s.is_character()) {
      pg::pt1(at.x, at.y, static_cast<signed char>(s.character()));
    } else {
      const std::int32_t k = s.as_integer();
      pg::sci(marker_colour(k));
      pg::pt1(at.x, at.y, marker_symbol(k));
      pg::sci(1);
    }
  }
}

}  // namespace

bool draw_picture() {
  DoplotPrivate& p = doplot_private;
  const LDoplotPar& l = l_doplot_par;
  const RDoplotPar& r = r_doplot_par;
  p.no_change = true;
  if (!open_device_and_viewport()) return false;

  pg::bbuf();
  float chbase = pg::character_height_inches();
  if (!(chbase > 0.0f) || !std::isfinite(chbase)) chbase = 1.0f;  // a device without text size
  pg::scf(p.font);

  const PointBuffer& b = point_buffer;
  AxisRange xr = data_range(b.dopltx, b.npt);
  AxisRange yr = data_range(b.doplty, b.npt);
  take_stack(xr, yr);
  finish_range(xr);
  finish_range(yr);
  float xlo = 0.0f, xhi = 0.0f, ylo = 0.0f, yhi = 0.0f;
  axis_limits(xr, r.xmin, r.xmax, l.logx, l.invx, xlo, xhi);
  axis_limits(yr, r.ymin, r.ymax, l.logy, l.invy, ylo, yhi);
  if (!std::isfinite(xlo) || !std::isfinite(xhi) || !std::isfinite(ylo) ||
      !std::isfinite(yhi)) {
    // No positive value on a logarithmic or inverse axis (or a limit that is not a number):
    // there is no window to draw in.
    pg::ebuf();
    pg::close();
    output::write_record(output::kUnitStdout,
                         R"(" *** No finite plot limits: nothing to plot on this scale.")");
    return false;
  }
  pg::swin(xlo, xhi, ylo, yhi);

  // The 3-D view's stack goes first: its curves hide each other by filling below them, and the
  // frame, the labels and the buffer's points are then drawn over it.
  if (stack_drawn()) {
    StackWindow w;
    w.xlo = xlo;
    w.xhi = xhi;
    w.ylo = ylo;
    w.yhi = yhi;
    w.linear_y = !l.logy && !l.invy;
    w.marker_height = 2.0f * r.ptsiz / chbase;
    w.text_height = r.chsiz / chbase;
    draw_stack(to_picture_scale, w);
  }

  // Frame.
  pg::sch(r.chsiz / chbase);
  const float xtic = usable_tic(r.xtic, xlo, xhi, "X");
  const float ytic = usable_tic(r.ytic, ylo, yhi, "Y");
  pg::box((l.logx || l.invx) ? "BCLNTS" : "BCNTS", xtic, 0, " ", 0.0f, 0);
  pg::box(" ", 0.0f, 0, (l.logy || l.invy) ? "BCLNTS" : "BCNTS", ytic, 0);

  // Dashed zero lines.
  if (l.xaxis) {
    pg::sls(2);
    pg::box("A", 0.0f, 0, " ", 0.0f, 0);
    pg::sls(1);
  }
  if (l.yaxis) {
    pg::sls(2);
    pg::box(" ", 0.0f, 0, "A", 0.0f, 0);
    pg::sls(1);
  }

  // Labels and title.
  const float label_height = 1.2f * r.chsiz / chbase;
  pg::sch(label_height);
  if (l.labels) {
    if (p.nxlabel > 0) pg::mtxt("B", 2.0f, 0.5f, 0.5f, p.xlabel.view().substr(0, p.nxlabel));
    if (p.nylabel > 0) pg::mtxt("L", 1.8f, 0.5f, 0.5f, p.ylabel.view().substr(0, p.nylabel));
    if (p.ntitle > 0) {
      // A spectrum title (run, sample, histograms ...) is often wider than the frame: it is
      // written smaller then, so that it stays inside the picture.
      const std::string_view title = p.title.view().substr(0, p.ntitle);
      const float width = pg::text_width(title);
      if (width > 1.0f) pg::sch(label_height / width);
      pg::mtxt("T", 1.0f, 0.5f, 0.5f, title);
      pg::sch(label_height);
    }
  }

  lines_pass();
  markers_pass(chbase);

  if (b.ignpt >= 1) {
    output::write_record(output::kUnitStdout,
                         R"(" Too many points!", I7, " points plotted,", I8, " ignored.")", b.npt,
                         b.ignpt);
  }

  // Caption: placed with the cursor once, then drawn at the same world position every time.
  if (p.ncaption > 0) {
    if (p.do_caption) {
      p.do_caption = false;
      if (pg::has_cursor()) {
        float x = p.caption_x, y = p.caption_y;
        char ch = ' ';
        if (pg::curs(x, y, ch)) {
          p.caption_x = x;
          p.caption_y = y;
        }
      }
    }
    pg::sch(p.caption_height / chbase);
    pg::ptxt(p.caption_x, p.caption_y, p.caption_angle, 0.0f,
             p.caption.view().substr(0, p.ncaption));
  }

  pg::ebuf();
  pg::close();
  return true;
}

}  // namespace zeltra::plot
