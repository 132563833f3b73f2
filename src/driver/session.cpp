#include "driver/session.h"

#include <array>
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
#include "driver/see_menu.h"
#include "driver/session_end.h"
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
// The plot size at start (inches; the right and top edge of the hardcopy viewport): 10 by 10,
// which a hardcopy cuts to its page, so that a picture fills it. (10 by 4 left the top third
// of every page blank.)
constexpr float kPlotWidth = 10.0f;
constexpr float kPlotHeight = 10.0f;

// ---- Start-up --------------------------------------------------------------------------------

void define_constant(std::string_view name, float value) {
  calc::load_value(name, value);
}

void open_print_file(const Session& s) {
  const int unit = s.fileio.print_unit();
  std::string error;
  // What an earlier session printed is kept, under the first free FFT.PRT.n, and said.
  bool kept_ok = true;
  const std::string kept = output::keep_previous_file(kPrintFile, kept_ok, &error);
  if (!kept_ok) output::io_fatal("keep the previous", kPrintFile, error);
  if (!kept.empty())
    output::write_record(kTerminal, R"(" Previous ", A, " kept as ", A)", kPrintFile, kept);
  if (!output::unit_open(unit, kPrintFile, "UNKNOWN", &error))
    output::io_fatal("open", kPrintFile, error);
  // Each session starts its print file afresh: what an earlier session left there goes now,
  // not at the first report.
  if (::truncate(kPrintFile, 0) != 0) output::io_fatal("open", kPrintFile, std::strerror(errno));
  output::unit_rewind(unit);
}

}  // namespace

void startup(Session& s) {
  define_constant("GMU", 0.013553879f);
  define_constant("GMM", 1.3944703f);
  define_constant("C", 299792448.0f);
  define_constant("HBAR", 6.5821221e-22f);

  s.fileio.fileio = {1, 2, 3, 4};
  s.fftctrl.got_data = false;
  spectrum::cspectctrl.title.assign("");
  s.fftctrl.iapod = kApodNone;

  set_characters(kCharsLatin1);

  output::write_record(kTerminal, R"(/, 10X, "---    Z E L    T R A    ---", /)");
  output::unit_flush(kTerminal);

  plot::doplot_luns(s.fileio.print_unit(), 0);
  open_print_file(s);

  s.fftctrl.twopi = 2.0f * static_cast<float>(std::atan2(0.0, -1.0));

  plot::ccdim(kPlotWidth, kPlotHeight);
}

void run_session(Session& s) {
  Menu menu = Menu::fft;
  MenuArgs args{};
  int icmd = 0;
  for (;;) {
    flush_print_file(s);
    if (menu == Menu::fft) {
      dialogue::set_menu_help(kFftHelp);
      // APODIZE opens the window menu: "APODIZE NONE" chooses in one line.
      static constexpr std::array<int, 1> kOpensMenu = {kFftApodize};
      dialogue::cmli_sub("FFT: ", kNumFftCommands, kNameLength, kmd_fft, kOpensMenu, icmd, "4R",
                         args);
      menu = fft_command(s, icmd, args);
    } else {
      dialogue::set_menu_help(kSeeHelp);
      // UNITS opens the menu of the units: "UNITS GAUSS" in one line; PLOT its menu of what to
      // plot ("PLOT MAXENT", as the help writes it); what follows DB_PEAKS answers its question
      // of the count ("DB_PEAKS 5").
      static constexpr std::array<int, 3> kSeeOpensMenu = {kSeeUnits, kSeePlot, kSeeDbPeaks};
      dialogue::cmli_sub("SEE: ", kNumSeeCommands, kNameLength, kmd_see, kSeeOpensMenu, icmd,
                         "4R", args);
      menu = see_command(s, icmd, args);
    }
  }
}

}  // namespace zeltra::driver
