#include "driver/menus.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "dialogue/ask.h"
#include "dialogue/cmli.h"
#include "calc/evaltab.h"
#include "output/failure.h"
#include "output/record.h"
#include "output/units.h"
#include "driver/commands.h"
#include "driver/setchar.h"
#include "driver/state.h"
#include "plot/doplot.h"
#include "spectrum/spectctrl.h"

namespace zeltra::driver {

namespace {

constexpr int kTerminal = ask::kUnitStdout;
constexpr const char* kPrintFile = "FFT.PRT";
constexpr std::int32_t kDefaultFreqBins = 2048;
// Fewer bins leave no bins between the first and the last for the noise statistics.
constexpr std::int32_t kMinFreqBins = 4;
// The FREQBINS question is composed in a field of this length (text, the largest count as I7,
// "): ", then blanks); the question shows it up to its last non-blank character.
constexpr std::size_t kFreqBinsPromptLength = 70;
// Plot size defaults (inches), the right and top edge of the hardcopy viewport.
constexpr float kPlotWidth = 10.0f;
constexpr float kPlotHeight = 4.0f;

std::string micro() {
  return std::string(1, spchars.micro);
}

// The menus flush the print file before each prompt, so that the reports of the last command
// are on disk while the program waits (an interrupt ends the process without flushing).
void flush_print_file() {
  ask::unit_flush(fileio.print_unit());
}

// ---- Start-up --------------------------------------------------------------------------------

void define_constant(std::string_view name, float value) {
  ask::load_sym(name, value, static_cast<int>(name.size()));
}

void open_print_file() {
  const int unit = fileio.print_unit();
  std::string error;
  if (!ask::unit_open(unit, kPrintFile, "UNKNOWN", &error))
    ask::io_fatal("open", kPrintFile, error);
  // Each session starts its print file afresh: what an earlier session left there goes now,
  // not at the first report.
  if (::truncate(kPrintFile, 0) != 0) ask::io_fatal("open", kPrintFile, std::strerror(errno));
  ask::unit_rewind(unit);
}

// ---- FFT settings ----------------------------------------------------------------------------

void set_complex() {
  fftctrl.if_cplx = ask::ask_if(" Complex Data (orthogonal histograms)? ");
  if (fftctrl.if_cplx) {
    ask::write_record(kTerminal, R"(/, 5X, "OK, first get Real part, then Imaginary.", /, )"
                                 R"(5X, "NOTE: Take great care with NT0!", /)");
  }
}

void set_time_range(MenuArgs& args) {
  if (args[0] == 0.0f && args[1] == 0.0f) {
    ask::ask1(" FFT time range [" + micro() + "s]: ", "2R", std::span<float>(args.data(), 2));
  }
  fftctrl.tmin = args[0];
  fftctrl.tmax = args[1];
}

void set_freqbins(MenuArgs& args) {
  float& request = args[0];
  bool ask_it = request == 0.0f;
  std::int32_t n = 0;
  for (;;) {
    if (ask_it) ask::ask1(freqbins_prompt(), "R", request);
    if (request >= static_cast<float>(kMaxBin)) {
      n = kMaxBin;
    } else if (request >= 0.0f) {
      n = static_cast<std::int32_t>(request);  // truncation, as INT does
    } else {
      n = -1;  // negative or NaN
    }
    if (n == 0) n = kDefaultFreqBins;
    if (n >= kMinFreqBins) break;
    ask::write_free(kTerminal, " The number of freq bins must be at least 4 (0 gives 2048).");
    ask_it = true;
  }
  fftctrl.nfbins = n;
  fftctrl.nbinsfft = 2 * n;
  // The transform rounds down to a power of two; say now what it will use.
  const int k = static_cast<int>(std::log(static_cast<float>(n)) / std::log(2.0f) + 0.0001f);
  ask::write_free(kTerminal, "  Rounded down to", std::int32_t{1} << k, " freq bins.");
}

void set_yvalue(MenuArgs& args) {
  if (args[0] == 0.0f) ask::ask1("\"Y\" value for this spectrum? ", "R", args[0]);
  fftctrl.yval = args[0];
}

void set_laplace(MenuArgs& args) {
  if (args[0] == 0.0f) {
    ask::ask1("ALPHA [" + micro() + "s-1] for Fourier -- Laplace Transform? ", "R", args[0]);
  }
  fftctrl.alpha = args[0];
  fftctrl.if_lapl = fftctrl.alpha != 0.0f;
}

// ---- Apodization -----------------------------------------------------------------------------

// A time constant or power for the ramp windows: `typed` when given on the APOD line (0 means
// not given), otherwise asked. A negative value would turn the ramp into a growth, so it is
// refused and asked again. An empty answer or 0 gives `fallback`.
float positive_setting(const std::string& prompt, float typed, float fallback, bool ask_it) {
  float value = typed;
  for (;;) {
    if (ask_it) ask::ask1(prompt, "R", value);
    if (value >= 0.0f) break;  // false for NaN too
    ask::write_free(kTerminal, " Please give a positive value (0 for the default).");
    ask_it = true;
  }
  return value == 0.0f ? fallback : value;
}

}  // namespace

std::string freqbins_prompt() {
  std::string prompt = ask::fmt_record(
      R"("How many freq bins (power of 2; default 2048, max,", I7, "): ", $)", kMaxBin);
  prompt.resize(kFreqBinsPromptLength, ' ');
  return prompt;
}

void apodize_choice(int choice, const MenuArgs& args) {
  if (choice < kApodExponential || choice > kApodNone) return;
  fftctrl.iapod = choice;
  if (choice >= kApodWeak) return;  // the Norton-Beer windows and NONE need nothing more

  // Values typed after the choice are the early and late regions, then the time constant,
  // then (POWER) the exponent; with them given nothing is asked.
  const bool typed = args[0] != 0.0f || args[1] != 0.0f;
  if (typed) {
    fftctrl.tapod1 = args[0];
    fftctrl.tapod2 = args[1];
  } else {
    ask::write_free(kTerminal, " Apodization will be a function which ramps from a ");
    ask::write_free(kTerminal, " low value to 1 from time 0 to \"early\", then remain ");
    ask::write_free(kTerminal, " 1 until \"late\" " + micro() + "s from the end of the");
    ask::write_free(kTerminal, " time range, then will ramp to a low value ");
    std::array<float, 2> regions{};
    ask::ask1("Apodization regions (early,late) in " + micro() + "s: ", "2R", regions);
    fftctrl.tapod1 = regions[0];
    fftctrl.tapod2 = regions[1];
  }

  // The default time constant is twice the muon lifetime of the spectrum parameters (0 there
  // stands for the standard lifetime until a spectrum is built).
  const float tmu = spectrum::rspectctrl.tmu() > 0.0f ? spectrum::rspectctrl.tmu()
                                                      : spectrum::tmupl;
  const float two_tmu = 2.0f * tmu;
  const std::string default_tc = "s]? (Default = 2*TMU): ";
  switch (choice) {
    case kApodExponential:
      fftctrl.tapod = positive_setting("Exponential time constant [" + micro() + default_tc,
                                       args[2], two_tmu, !typed);
      break;
    case kApodGaussian:
      if (!typed) ask::write_free(kTerminal, "Warning: gaussians of form exp(-.5*(T/C)**2)}.");
      fftctrl.tapod = positive_setting("Gaussian time constant [" + micro() + default_tc, args[2],
                                       two_tmu, !typed);
      break;
    case kApodPower:
      if (!typed) {
        ask::write_free(kTerminal, "Variable power exponential of form exp( -(T/C)**PWR / PWR)");
      }
      fftctrl.pwr =
          positive_setting("What power do you want? (Default = 2.0): ", args[3], 2.0f, !typed);
      fftctrl.tapod = positive_setting("Variable power exp's time const [" + micro() + default_tc,
                                       args[2], two_tmu, !typed);
      break;
    default:  // SINE and TRIANGLE ramp over the regions alone
      break;
  }
}

void apodize_menu() {
  int icmd = 0;
  MenuArgs args{};
  flush_print_file();
  ask::cmli1("APOD: ", kNumApodCommands, kNameLength, kmd_apod, icmd, "4R", args);
  apodize_choice(icmd, args);
}

// ---- Start-up and the menus ------------------------------------------------------------------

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

  ask::write_record(kTerminal, R"(/, 10X, "---    Z E L    T R A    ---", /)");
  ask::unit_flush(kTerminal);

  plot::doplot_luns(fileio.print_unit(), 0);
  open_print_file();

  fftctrl.twopi = 2.0f * static_cast<float>(std::atan2(0.0, -1.0));

  plot::ccdim(kPlotWidth, kPlotHeight);
}

void end_session() {
  if (peaklists.peaks_done) ask::stop_silent();
  // An implicit ALL: the session does not end before the peaks of the last transform were
  // looked at.
  peaklists.all_done = true;
  peaklists.maxpk = 16;
  peaklists.byfreq = false;
  build_peak_lists();
  switch (seectrl.iseecmd) {
    case 0:
      return;
    case kSeeExit:
      ask::stop_silent();
    default:
      if (peaklists.npk > 0) print_peak_table();
      return;
  }
}

Menu fft_command(int icmd, MenuArgs& args) {
  switch (icmd) {
    case kFftComplex:
      set_complex();
      break;
    case kFftData:
      fft_data();
      break;
    case kFftTimeRange:
      set_time_range(args);
      break;
    case kFftFreqBins:
      set_freqbins(args);
      break;
    case kFftYValue:
      set_yvalue(args);
      break;
    case kFftLaplace:
      set_laplace(args);
      break;
    case kFftApodize:
      apodize_menu();
      break;
    case kFftQuadrature:
      fftctrl.if_quad = ask::ask_if(" Do you want Quadrature Phase Correction? ");
      break;
    case kFftFlatten:
      fftctrl.if_flat = ask::ask_if(" Remove Const + Linear terms in S(t)? ");
      break;
    case kFftBlank:
    case kFftGo:
      if (!fftctrl.got_data) {
        ask::write_free(kTerminal, "No DATA yet!");
        break;
      }
      fft_go();
      seectrl.iseecmd = 0;
      build_peak_lists();
      return Menu::see;
    case kFftQuit:
      end_session();
      return Menu::see;
    default:
      break;
  }
  return Menu::fft;
}

Menu see_command(int icmd, MenuArgs& args) {
  // DATA and FFT leave the last command alone: it decides what ending the session prints.
  if (icmd != kSeeData && icmd != kSeeFft) seectrl.iseecmd = icmd;
  switch (icmd) {
    case kSeeExit:
    case kSeeQuit:
      end_session();
      break;
    case kSeeData:
    case kSeeFft:
      return Menu::fft;
    case kSeeZero:
      see_zero(args);
      break;
    case kSeeAll:
      see_all();
      break;
    case kSeeDbPeaks:
      see_db_peaks();
      break;
    case kSeeDbFft:
      see_db_fft();
      break;
    case kSeePlot:
      see_plot();
      break;
    case kSeeBest:
      see_best(args);
      break;
    case kSeePrPlot:
      see_pr_plot();
      break;
    case kSeePhasCor:
      see_phascor(args);
      break;
    case kSeeGuess:
      see_guess();
      break;
    case kSee2dPlot:
      seectrl.if_3d = false;
      ask::write_record(kTerminal, R"(5X, "OK, 2-dimensional Plot this time.")");
      break;
    case kSeeYValue:
      ask::write_record(kTerminal, R"(' "Y" value now =', G13.5, $)", fftctrl.yval);
      ask::ask1("   Replacement: ", "R", fftctrl.yval);
      break;
    case kSee3dPlot:
      ask::write_record(kTerminal, R"(5X, "OK, Load a spectrum for a 3-D Plot:")");
      ask::ask1("What \"Y\" value for this spectrum? ", "R", fftctrl.yval);
      seectrl.if_3d = true;
      break;
    case kSeeBlank:
      ask::write_free(kTerminal, " ? -- HELP, FFT -- RERUN FFT OR GET NEW DATA");
      break;
    default:
      break;
  }
  return Menu::see;
}

void run_session() {
  Menu menu = Menu::fft;
  MenuArgs args{};
  int icmd = 0;
  for (;;) {
    flush_print_file();
    if (menu == Menu::fft) {
      ask::cmli1("FFT: ", kNumFftCommands, kNameLength, kmd_fft, icmd, "4R", args);
      menu = fft_command(icmd, args);
    } else {
      ask::cmli1("SEE: ", kNumSeeCommands, kNameLength, kmd_see, icmd, "4R", args);
      menu = see_command(icmd, args);
    }
  }
}

}  // namespace zeltra::driver
