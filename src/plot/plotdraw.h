// Drawing one picture of the point buffer with the current plot settings.
//
// The picture goes to the screen device, or, when doplot_private.hardcopy is set, to a device
// the user names (the flag is cleared). Frame, dashed zero lines, labels and title, then the
// lines pass (line points joined, coloured dots), the markers pass, the caption. The whole
// picture is drawn inside one pgbbuf/pgebuf pair and the device is closed at the end.
//
// Points that have no finite position on the scale (zero or negative values on a logarithmic
// or inverse axis, and values that are not numbers) are not drawn; a line is broken there, and
// values that are not finite take no part in the data range. A tic interval that would put more
// than 1000 tics on an axis is replaced by PGPLOT's own choice for that picture.
//
// Uses and changes: point_buffer (read), l_doplot_par, r_doplot_par (the hardcopy size may be
// cut to the page), doplot_private (no_change, hardcopy, device, caption position).
#pragma once

namespace zeltra::plot {

// Draws the picture. Returns false when no device opened or the picture has no finite limits
// (nothing is drawn then). Sets no_change in every case.
bool draw_picture();

}  // namespace zeltra::plot
