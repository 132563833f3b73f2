#include "driver/session.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "calc/evaltab.h"
#include "dialogue/cmli.h"
#include "dialogue/help_dir.h"
#include "driver/commands.h"
#include "driver/fft_menu.h"
#include "driver/peak_report.h"
#include "driver/see_menu.h"
#include "driver/setchar.h"
#include "driver/state.h"
#include "output/failure.h"
#include "output/record.h"
#include "output/units.h"
#include "plot/doplot.h"
#include "spectrum/spectctrl.h"

namespace zeltra::driver {

namespace {

constexpr int kTerminal = output::kUnitStdout;
constexpr const char* kPrintFile = "FFT.PRT";
// Plot size defaults (inches), the right and top edge of the hardcopy viewport.
constexpr float kPlotWidth = 10.0f;
constexpr float kPlotHeight = 4.0f;

// ---- Start-up --------------------------------------------------------------------------------

void define_constant(std::string_view name, float value) {
  calc::load_sym(name, value, static_cast<int>(name.size()));
}

void open_print_file() {
  const int unit = fileio.print_unit();
  std::string error;
  if (!output::unit_open(unit, kPrintFile, "UNKNOWN", &error))
    output::io_fatal("open", kPrintFile, error);
  // Each session starts its print file afresh: what an earlier session left there goes now,
  // not at the first report.
  if (::truncate(kPrintFile, 0) != 0) output::io_fatal("open", kPrintFile, std::strerror(errno));
  output::unit_rewind(unit);
}

}  // namespace

void flush_print_file() {
  output::unit_flush(fileio.print_unit());
}

void startup() {
  define_constant("GMU", 0.013553879f);
  define_constant("GMM", 1.3944703f);
  define_constant("C", 299792448.0f);
  define_constant("HBAR", 6.5821221e-22f);

  fileio.fileio = {1, 2, 3, 4};
  fftctrl.got_data = false;
  spectrum::cspectctrl.title.assign("");
  fftctrl.iapod = kApodNone;

  set_characters(kCharsLatin1);

  output::write_record(kTerminal, R"(/, 10X, "---    Z E L    T R A    ---", /)");
  output::unit_flush(kTerminal);

  plot::doplot_luns(fileio.print_unit(), 0);
  open_print_file();

  fftctrl.twopi = 2.0f * static_cast<float>(std::atan2(0.0, -1.0));

  plot::ccdim(kPlotWidth, kPlotHeight);
}

void end_session() {
  if (peaklists.peaks_done) output::stop_silent();
  // An implicit ALL: the session does not end before the peaks of the last transform were
  // looked at.
  peaklists.all_done = true;
  peaklists.maxpk = 16;
  peaklists.byfreq = false;
  build_peak_lists();
  switch (seectrl.iseecmd) {
    case 0:  // no SEE command since the transform (or no transform yet): the SEE menu first
      return;
    case kSeeExit:  // EXIT means it, peaks or none
      output::stop_silent();
    default:  // the table of the peaks not yet looked at; a second QUIT then stops
      print_peak_table();
      return;
  }
}

void run_session() {
  Menu menu = Menu::fft;
  MenuArgs args{};
  int icmd = 0;
  for (;;) {
    flush_print_file();
    if (menu == Menu::fft) {
      dialogue::set_menu_help(kFftHelp);
      dialogue::cmli1("FFT: ", kNumFftCommands, kNameLength, kmd_fft, icmd, "4R", args);
      menu = fft_command(icmd, args);
    } else {
      dialogue::set_menu_help(kSeeHelp);
      dialogue::cmli1("SEE: ", kNumSeeCommands, kNameLength, kmd_see, icmd, "4R", args);
      menu = see_command(icmd, args);
    }
  }
}

}  // namespace zeltra::driver
