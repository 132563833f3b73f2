// The end of the session and the print file's flush.
#include "driver/session_end.h"

#include "driver/commands.h"
#include "driver/peak_lists.h"
#include "output/failure.h"
#include "output/units.h"

namespace zeltra::driver {

void flush_print_file(const Session& s) {
  output::unit_flush(s.fileio.print_unit());
}

void end_session(Session& s) {
  PeakLists& p = s.peaklists;
  if (p.peaks_done) output::stop_silent();
  // An implicit ALL: the session does not end before the peaks of the last transform were
  // looked at.
  p.all_done = true;
  p.maxpk = 16;
  p.byfreq = false;
  build_peak_lists(s);
  switch (s.seectrl.iseecmd) {
    case 0:  // no SEE command since the transform (or no transform yet): the SEE menu first
      return;
    case kSeeExit:  // EXIT means it, peaks or none
      output::stop_silent();
    default:  // the table of the peaks not yet looked at; a second QUIT then stops
      print_peak_table(s);
      return;
  }
}

}  // namespace zeltra::driver
