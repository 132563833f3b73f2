/*
 * Runs one SEE command on the session and tells the menu loop where to go next. Ordinary commands
 * fall out of the switch and keep the SEE menu; DATA and FFT return early and only change the
 * menu, running nothing themselves. The command is recorded before the dispatch because
 * end_session reads it.
 */
#include "driver/see_menu.h"

#include "dialogue/ask.h"
#include "driver/commands.h"
#include "driver/freq_units.h"
#include "driver/maxent_command.h"
#include "driver/peak_report.h"
#include "driver/phase.h"
#include "driver/print_plot.h"
#include "driver/result_files.h"
#include "driver/scan_row.h"
#include "driver/session_end.h"
#include "driver/spectrum_plots.h"
#include "output/record.h"
#include "output/units.h"

namespace zeltra::driver {

namespace {
constexpr int kTerminal = output::kUnitStdout;
}  // namespace

Menu see_command(Session& s, int icmd, MenuArgs& args) {
  // DATA and FFT leave the last command alone: it decides what ending the session prints.
  if (icmd != kSeeData && icmd != kSeeFft) s.seectrl.iseecmd = icmd;
  switch (icmd) {
    case kSeeExit:
    case kSeeQuit:
      // This returns when the peaks of the transform were not yet looked at, so a first QUIT
      // prints their table and lands back at the SEE prompt.
      end_session(s);
      break;
    case kSeeData:
    case kSeeFft:
      return Menu::fft;
    case kSeeZero:
      see_zero(s, args);
      break;
    case kSeeAll:
      see_all(s);
      break;
    case kSeeDbPeaks:
      see_db_peaks(s);
      break;
    case kSeeDbFft:
      see_db_fft(s);
      break;
    case kSeePlot:
      see_plot(s);
      break;
    case kSeeBest:
      see_best(s, args);
      break;
    case kSeePrPlot:
      see_pr_plot(s, args);
      break;
    case kSeePhasCor:
      see_phascor(s, args);
      break;
    case kSeeGuess:
      see_guess(s);
      break;
    case kSee2dPlot:
      s.seectrl.if_3d = false;
      // Only marks the view closed; the stacked curves stay until the next 3DPLOT clears them.
      waterfall_leave(s.view3d);
      output::write_record(kTerminal, R"(5X, "OK, 2-dimensional Plot this time.")");
      break;
    case kSeeYValue:
      output::write_record(kTerminal, R"(' "Y" value now =', G13.5, $)", s.fftctrl.yval);
      // In 3-D mode the next PLOT of the same spectrum replaces the last curve at this new value.
      dialogue::ask1("   Replacement: ", "R", s.fftctrl.yval);
      break;
    case kSee3dPlot:
      output::write_record(kTerminal, R"(5X, "OK, Load a spectrum for a 3-D Plot:")");
      dialogue::ask1("What \"Y\" value for this spectrum? ", "R", s.fftctrl.yval);
      s.seectrl.if_3d = true;
      // Makes the next PLOT add a curve instead of replacing the last; an open stack keeps its
      // curves.
      waterfall_enter(s.view3d);
      break;
    case kSeeMaxEnt:
      see_maxent(s, args);
      break;
    case kSeeDbMaxEnt:
      see_db_maxent(s);
      break;
    case kSeeScanRow:
      see_scan_row(s);
      break;
    case kSeeUnits:
      see_units(s);
      break;
    case kSeeBlank:
      output::write_free(kTerminal, " ? -- HELP, FFT -- RERUN FFT OR GET NEW DATA");
      break;
    default:
      break;
  }
  return Menu::see;
}

}  // namespace zeltra::driver
