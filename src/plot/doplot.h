// The plot front-end: the only way the program draws.
//
// Callers pour points into the point buffer, set labels, title and a few sizes, then call
// doplot, which runs the plot cycle: the "DOPLOT: " menu (commands in doplot_commands.cpp),
// where an empty answer draws the picture on the screen and a second empty answer returns.
// Leaving by an empty answer or EXIT empties the buffer; KEEP and NEXT keep the points so the
// caller's next points are overlaid; QUIT ends the program (at the terminal once "End the
// program? " is answered yes).
//
//   plot::titlpl(ntitle, title);
//   plot::hlab(15, "Frequency (MHz)");
//   plot::vlab(17, "Fourier Amplitude");
//   plot::doplch(f[0], a[0], -4);              // first point of a curve: colour 4
//   for (k ...) plot::doplpt(f[k], a[k]);      // the curve, joined by lines
//   plot::doplot();
//
// The second name of each entry (doplot_char for doplch, ...) is the same operation.
//
// Plot settings hold their defaults from the start of the run; settings made through these
// entries before the first plot are kept by it, except the size: the first plot starts from
// the default 10 by 10 inches, which a hardcopy cuts to its page, so that a picture of the
// default size fills the page (a size set at start-up does not hold).
//
// State: plotbuf.h (points), plotstate.h (settings). Devices: device.h.
#pragma once

#include <cstdint>
#include <string_view>

#include "plot/plotbuf.h"

namespace zeltra::plot {

// ---- Points ----------------------------------------------------------------------------------

// A point with a style: an integer code (negative: coloured dots -c; 0 ... 7 markers) or up to
// four characters (one character: that PGPLOT symbol; four blanks: a line point).
void doplch(float x, float y, PointStyle style);
void doplot_char(float x, float y, PointStyle style);
// A line point (style four blanks), joined to the previous line point.
void doplpt(float x, float y);
void doplot_point(float x, float y);
// Point limit (held to the capacity of 10000).
void doplmx(std::int32_t n);
void doplot_buff(std::int32_t n);

// ---- Settings --------------------------------------------------------------------------------

// x limits when x1 < x2, y limits when y1 < y2 (0 means automatic at that end).
void setlim(float x1, float x2, float y1, float y2);
void doplot_limits(float x1, float x2, float y1, float y2);
// Hardcopy viewport: right and top edge (inches).
void ccdim(float width, float height);
void doplot_size(float width, float height);
// Hardcopy viewport: left and bottom edge (inches).
void doplot_margins(float xmarg, float ymarg);
// Label character height and marker size (inches); values <= 0 leave a size as it is.
void chsize(float character_height, float marker_size);
void doplot_char_size(float character_height, float marker_size);
// Dashed zero lines y = 0 (x) and x = 0 (y).
void doaxes(bool x, bool y);
void doplot_axes(bool x, bool y);
// Texts: n characters of the text (trailing blanks dropped): x label at most 100, y label at
// most 40, title at most 100.
void hlab(std::int32_t n, std::string_view text);
void vlab(std::int32_t n, std::string_view text);
void titlpl(std::int32_t n, std::string_view text);

// Accepted and ignored (kept for the callers' sake).
void doplot_luns(std::int32_t print_unit, std::int32_t other);
void doplot_lun(std::int32_t unit);
void doplot_recall();

// ---- Drawing ---------------------------------------------------------------------------------

// The plot cycle (the DOPLOT menu). doplot_status.npt = points held on return.
void doplot();
// Draws the buffer once on the screen, empties it and returns, without the menu.
void doplot_next();

}  // namespace zeltra::plot
