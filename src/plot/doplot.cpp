// The entry points of the plot front-end and the plot cycle.
#include "plot/doplot.h"

#include <algorithm>

#include "dialogue/cmli.h"
#include "dialogue/help_dir.h"
#include "output/conversions.h"
#include "output/record.h"
#include "output/units.h"
#include "plot/commands.h"
#include "plot/plotdraw.h"
#include "plot/plotstate.h"
#include "plot/waterfall.h"

namespace zeltra::plot {

// ---- Points ----------------------------------------------------------------------------------

void doplch(float x, float y, PointStyle style) { add_point(x, y, style); }
void doplot_char(float x, float y, PointStyle style) { add_point(x, y, style); }
void doplpt(float x, float y) { add_point(x, y, PointStyle::line()); }
void doplot_point(float x, float y) { add_point(x, y, PointStyle::line()); }
void doplmx(std::int32_t n) { set_point_limit(n); }
void doplot_buff(std::int32_t n) { set_point_limit(n); }

// ---- Settings --------------------------------------------------------------------------------

void setlim(float x1, float x2, float y1, float y2) {
  if (x1 < x2) {
    r_doplot_par.xmin = x1;
    r_doplot_par.xmax = x2;
  }
  if (y1 < y2) {
    r_doplot_par.ymin = y1;
    r_doplot_par.ymax = y2;
  }
}
void doplot_limits(float x1, float x2, float y1, float y2) { setlim(x1, x2, y1, y2); }

void ccdim(float width, float height) {
  r_doplot_par.xsize = width;
  r_doplot_par.ysize = height;
}
void doplot_size(float width, float height) { ccdim(width, height); }

void doplot_margins(float xmarg, float ymarg) {
  r_doplot_par.xmarg = xmarg;
  r_doplot_par.ymarg = ymarg;
}

void chsize(float character_height, float marker_size) {
  if (character_height > 0.0f) r_doplot_par.chsiz = character_height;
  if (marker_size > 0.0f) r_doplot_par.ptsiz = marker_size;
}
void doplot_char_size(float character_height, float marker_size) {
  chsize(character_height, marker_size);
}

void doaxes(bool x, bool y) {
  l_doplot_par.xaxis = x;
  l_doplot_par.yaxis = y;
}
void doplot_axes(bool x, bool y) { doaxes(x, y); }

int stored_text_length(std::int32_t n, std::string_view text, int capacity) {
  int length = std::max<std::int32_t>(n, 0);
  length = std::min<int>(length, static_cast<int>(text.size()));
  output::trim_blnk(length, text);
  return std::min(length, capacity);
}

template <std::size_t N>
static void set_text(Text<N>& field, int& stored, std::int32_t n, std::string_view text) {
  stored = stored_text_length(n, text, static_cast<int>(N));
  field.clear();
  output::movec(stored, text, std::span<char>(field.data(), N));
}

void hlab(std::int32_t n, std::string_view text) {
  set_text(doplot_private.xlabel, doplot_private.nxlabel, n, text);
}
void vlab(std::int32_t n, std::string_view text) {
  set_text(doplot_private.ylabel, doplot_private.nylabel, n, text);
}
void titlpl(std::int32_t n, std::string_view text) {
  set_text(doplot_private.title, doplot_private.ntitle, n, text);
}

void doplot_luns(std::int32_t, std::int32_t) {}
void doplot_lun(std::int32_t) {}
void doplot_recall() {}

// ---- The plot cycle ---------------------------------------------------------------------------

static void not_worth_plotting() {
  const PointBuffer& b = point_buffer;
  output::write_record(
      output::kUnitStdout,
      R"(/, /, /, " ***** DOPLOT called with only", I3, "  point(s).   Not worth plotting.  Points are:", /, /)",
      b.npt);
  for (std::int32_t i = 0; i < b.npt; ++i) {
    const auto k = static_cast<std::size_t>(i);
    output::write_record(output::kUnitStdout, R"(20X, "X = ", G14.7, ",    Y = ", G14.7)",
                         b.dopltx[k], b.doplty[k]);
  }
}

// The first picture of the run starts from the default size, 10 by 10 inches, which a
// hardcopy cuts to its page so that the picture fills it. A size given before (the program
// sets 10 by 4 at its start) would leave the top of every page blank; sizes set with WIDTH,
// HEIGHT, BOX or a settings file during the run hold. The other settings callers made before
// the first picture (flags, characters, limits) stay in force.
static void first_cycle() {
  DoplotPrivate& p = doplot_private;
  if (!p.first_call) return;
  p.first_call = false;
  const RDoplotPar defaults;
  r_doplot_par.xsize = defaults.xsize;
  r_doplot_par.ysize = defaults.ysize;
}

void doplot() {
  const dialogue::KeepHelpSettings callers_help;
  DoplotPrivate& p = doplot_private;
  first_cycle();
  p.no_change = false;
  // The 3-D view's stack is a picture of its own even when no point is buffered.
  if (point_buffer.npt <= 1 && !stack_drawn()) not_worth_plotting();

  for (;;) {
    int icmd = 0;
    float args[2] = {0.0f, 0.0f};
    dialogue::set_menu_help(kDoplotHelp);
    dialogue::cmli1("DOPLOT: ", kDoplotCommands, -8, kDoplotTable, icmd, "2R", args);
    if (icmd == kCmdBlank && p.no_change) {
      clear_points();
      break;
    }
    if (icmd != kCmdHardcopy && icmd != kCmdCaption) p.no_change = false;
    const CommandResult result = doplot_command(icmd, args[0], args[1]);
    if (result == CommandResult::leave_emptying) {
      clear_points();
      break;
    }
    if (result == CommandResult::leave_keeping) break;
  }
  doplot_status.npt = point_buffer.npt;
}

void doplot_next() {
  first_cycle();
  doplot_private.hardcopy = false;
  draw_picture();
  clear_points();
  doplot_status.npt = 0;
}

}  // namespace zeltra::plot
