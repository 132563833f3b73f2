// The plot settings file of REMEMBER and RECALL (default name "DOPLOT.INIT").
//
// A readable text file, one setting a line, "KEY = value":
//
//    ZELTRA DOPLOT settings
//    XAXIS = T            (flags: XAXIS YAXIS LABELS TERSE LOGX LOGY INVX INVY PUBLISH, T or F)
//    XTIC =  0.           (numbers: XTIC YTIC XMIN XMAX YMIN YMAX XSIZE YSIZE XMARG YMARG
//    ...                   CHSIZ PTSIZ CAPTION_HEIGHT CAPTION_ANGLE CAPTION_X CAPTION_Y)
//    FONT = 1
//    TITLE = Run 2045 ...  (texts: TITLE XLABEL YLABEL CAPTION, the rest of the line)
//
// Saving writes every setting. Loading reads the whole file first and changes nothing unless
// every line is good: the first line must be the header, each further line a known key with a
// valid value (font 1 ... 4, sizes as the commands accept them); keys left out keep their
// values, so a short file written by hand is fine.
//
// The module owns no state; it reads and writes l_doplot_par, r_doplot_par and doplot_private.
#pragma once

#include <string_view>

namespace zeltra::plot {

// Both write one line on the terminal saying what was done or why not.
bool save_plot_settings(std::string_view file_name);
bool load_plot_settings(std::string_view file_name);

}  // namespace zeltra::plot
