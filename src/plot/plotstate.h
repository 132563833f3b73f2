// Plot settings of the front-end: flags, sizes and limits, and the private settings (texts,
// caption, font, device name, settings file, menu flags), kept for the whole run.
//
// Owns the shared blocks `l_doplot_par` (eight flags), `r_doplot_par` (twelve sizes and limits,
// lengths in inches), `doplot_status` (npt when the plot cycle returns) and the private
// settings `doplot_private`. All start with their defaults; the entries of doplot.h and the
// DOPLOT commands change them.
#pragma once

#include <cstdint>

#include "output/text.h"

namespace zeltra::plot {

struct LDoplotPar {
  bool xaxis = true;    // draw the dashed line y = 0
  bool yaxis = true;    // draw the dashed line x = 0
  bool labels = true;   // draw x label, y label and title, and leave room for them
  bool terse = false;   // every marker as a dot
  bool logx = false;    // logarithmic x scale
  bool logy = false;    // logarithmic y scale
  bool invx = false;    // inverse x scale: the axis shows -log10(x)
  bool invy = false;    // inverse y scale
};
extern LDoplotPar l_doplot_par;

struct RDoplotPar {
  float xtic = 0.0f, ytic = 0.0f;    // tick intervals; 0 lets PGPLOT choose
  float xmin = 0.0f, xmax = 0.0f;    // user x limits: used when they differ, each when not 0
  float ymin = 0.0f, ymax = 0.0f;    // user y limits, the same way
  float xsize = 10.0f, ysize = 10.0f;  // hardcopy viewport: right and top edge (inches)
  float xmarg = 1.0f, ymarg = 1.0f;    // hardcopy viewport: left and bottom edge (inches)
  float chsiz = 0.25f;               // label character height (inches)
  float ptsiz = 0.125f;              // marker size (inches)
};
extern RDoplotPar r_doplot_par;

struct DoplotStatus {
  std::int32_t npt = 0;  // points held when the plot cycle or doplot_next returned
};
extern DoplotStatus doplot_status;

constexpr int kTitleLength = 100;
constexpr int kXLabelLength = 100;
constexpr int kYLabelLength = 40;
constexpr int kCaptionLength = 132;
constexpr int kLunDb = 80;  // unit of the DB_DUMP file
inline constexpr const char* kDefaultSettingsFile = "DOPLOT.INIT";

struct DoplotPrivate {
  Text<kTitleLength> title;
  int ntitle = 0;
  Text<kXLabelLength> xlabel;
  int nxlabel = 0;
  Text<kYLabelLength> ylabel;
  int nylabel = 0;

  Text<kCaptionLength> caption;
  int ncaption = 0;
  float caption_height = 0.0f;  // inches
  float caption_angle = 0.0f;   // degrees
  float caption_x = 0.0f;       // world coordinates of the first character
  float caption_y = 0.0f;
  bool do_caption = false;      // ask the cursor for the caption position at the next drawing

  FileName device;              // the last device specification typed (a file name in it)
  int font = 1;                 // PGPLOT font 1 ... 4
  bool hardcopy = false;        // the next drawing goes to a device named by the user
  bool no_change = false;       // the picture on the screen is current

  FileName settings_file{kDefaultSettingsFile};
  bool settings_saving = false;  // direction of the last REMEMBER (true) or RECALL (false)
  int lun_db = kLunDb;
  float xccmax = 10.25f, yccmax = 8.25f;  // full page used by BOX (inches)
  bool first_call = true;        // no plot cycle has run yet

  bool publish = false;          // PUBLISH's answer, kept (and saved) but not used in drawing
  bool add_line = false;         // ADD: the points typed form a line
  bool add_char = false;         // ADD: the points typed carry characters
};
extern DoplotPrivate doplot_private;

// Every plot setting back to its default (flags, sizes, limits and font), and the next plot
// cycle counts as the first. Texts, caption and device name are kept. For tests and for a fresh
// start.
void reset_plot_settings();

}  // namespace zeltra::plot
