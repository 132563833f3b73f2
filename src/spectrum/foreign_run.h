// Runs of other facilities (PSI-BIN, muon NeXus) through the run store's seam.
//
// getrun (runstore.h) recognises a run file by its first bytes. A PSI-BIN or NeXus file is
// read by runfiles/, its detectors summed into groups (dead time corrected first), and the
// result answers the same calls the PIK library answers (foreign_access(), a RunFileAccess),
// so the store is filled exactly as for a PIK run: histograms = groups, t0 and good bins from
// the detectors, the default background, bin width as a femtosecond bin-width code.
//
// The settings chosen in SPECT (GROUPS, DEADTIME, PERIOD) live here for the whole run and are
// applied at every load of such a file; the loaded run's facts (format, dialect, groups used,
// dead time, periods) are kept for the DISPLAY screen and for the commands.
//
// State: `foreign_settings`, `foreign_loaded`, the image of the open file and the file that
// recognise_run_file left open.
#pragma once

#include <string>
#include <string_view>

#include "runfiles/groups.h"
#include "runfiles/recognise.h"
#include "runfiles/run.h"
#include "spectrum/runstore.h"

namespace zeltra::spectrum {

struct ForeignSettings {
  std::string groups;      // as typed (GROUPS); empty: the run's default groups
  bool dead_time = true;   // DEADTIME: correct the counts when the file gives dead times
  int period = 1;          // PERIOD: the period of a multi-period file
};
extern ForeignSettings foreign_settings;

// What the last load of a PSI-BIN or NeXus run delivered; `loaded` false after a PIK run.
struct ForeignLoaded {
  bool loaded = false;
  std::string kind, dialect;    // "PSI-BIN", "1N"; "muon NeXus", "v2 A (HDF5)"
  int detectors = 0, nbins = 0;
  double bin_width_us = 0.0;
  runfiles::Groups groups;
  std::string groups_origin;    // "the file's grouping", "one per detector", ...
  bool pulsed = false;
  bool dead_times_given = false, frames_given = false, dead_time_applied = false;
  double largest_correction_percent = 0.0;
  int periods = 1, period = 1;
  runfiles::BackgroundBins background;  // the default background of group 1
};
extern ForeignLoaded foreign_loaded;

// The access that answers getrun's calls from a PSI-BIN or NeXus file (any file name that is
// not of those kinds fails to open, with a line saying why).
RunFileAccess foreign_access();

// What kind of run file `name` is, by its first bytes (runfiles::recognise_file), for getrun's
// choice of reader. A PSI-BIN or NeXus file is left open for the next open through
// foreign_access() of that same name, which reads it from there instead of opening it again;
// any file left open before is closed.
runfiles::FileKind recognise_run_file(std::string_view name);

// The SPECT commands that change how such a run is loaded. Each writes what it did and
// returns true when the run must be loaded again for it to take effect. `text` is what
// followed the command word; empty asks (at the terminal) or shows the setting.
bool groups_command(std::string_view text);
bool deadtime_command(std::string_view text);
bool period_command(std::string_view text);

// The lines of the DISPLAY screen about a PSI-BIN or NeXus run (nothing after a PIK run).
void foreign_display();

}  // namespace zeltra::spectrum
