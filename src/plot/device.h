// Plot devices: which device a picture goes to, the PGPLOT way.
//
// giza has no default device of its own. A blank device specification means, as with PGPLOT,
// the device named by the environment variable PGPLOT_DEV, else the X Window screen "/xw" when
// DISPLAY is set. Only when that gives no device, or the device does not open, does the program
// list the devices (not in batch mode) and ask "Format? (filename/devicetype): ".
//
// Hardcopy devices are named in giza's syntax: "/png", "/pdf", "/ps", "/svg" (written as
// giza.png, ...), "name.png/png", or just "name.ext" with one of those extensions.
//
// The module owns no state; the last device typed is kept in doplot_private.device.
#pragma once

#include <string>

namespace zeltra::plot {

// The device a blank specification stands for: $PGPLOT_DEV (blanks trimmed) when set and not
// blank, else "/xw" when $DISPLAY is set and not empty, else "" (no default device).
std::string default_device();

// Opens the screen device for a picture: the default device first, then (when there is none or
// it fails) the device the user names. False when no device opened.
bool open_screen_device();
// Asks for a device (listing the devices first unless in batch mode) and opens it. False when
// it did not open.
bool open_hardcopy_device();

}  // namespace zeltra::plot
