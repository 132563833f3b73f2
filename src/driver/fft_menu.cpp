#include "driver/fft_menu.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "dialogue/ask.h"
#include "dialogue/cmli.h"
#include "dialogue/help_dir.h"
#include "driver/commands.h"
#include "driver/fft_go.h"
#include "driver/load_data.h"
#include "driver/session_end.h"
#include "driver/setchar.h"
#include "driver/state.h"
#include "output/record.h"
#include "output/units.h"
#include "spectrum/spectctrl.h"

namespace zeltra::driver {

namespace {

constexpr int kTerminal = output::kUnitStdout;
constexpr std::int32_t kDefaultFreqBins = 2048;
// Fewer bins leave no bins between the first and the last for the noise statistics.
constexpr std::int32_t kMinFreqBins = 4;
// The FREQBINS question is composed in a field of this length (text, the largest count as I7,
// "): ", then blanks); the question shows it up to its last non-blank character.
constexpr std::size_t kFreqBinsPromptLength = 70;

// ---- FFT settings ----------------------------------------------------------------------------

void set_complex(Session& s) {
  s.fftctrl.if_cplx = dialogue::ask_if(" Complex Data (orthogonal histograms)? ");
  if (s.fftctrl.if_cplx) {
    output::write_record(kTerminal, R"(/, 5X, "OK, first get Real part, then Imaginary.", /, )"
                                    R"(5X, "NOTE: Take great care with NT0!", /)");
  }
  // Complex data start again with the real part.
  s.loaded.imag_next = false;
}

void set_time_range(FftCtrl& fc, MenuArgs& args) {
  if (args[0] == 0.0f && args[1] == 0.0f) {
    dialogue::ask1(" FFT time range [" + micro_text() + "s] (0,0: all): ", "2R",
                   std::span<float>(args.data(), 2));
  }
  fc.tmin = args[0];
  fc.tmax = args[1];
}

void set_freqbins(FftCtrl& fc, MenuArgs& args) {
  float& request = args[0];
  bool ask_it = request == 0.0f;
  std::int32_t n = 0;
  bool capped = false;
  for (;;) {
    if (ask_it) dialogue::ask1(freqbins_prompt(), "R", request);
    capped = request > static_cast<float>(kMaxBin);
    if (request >= static_cast<float>(kMaxBin)) {
      n = kMaxBin;
    } else if (request >= 0.0f) {
      n = static_cast<std::int32_t>(request);  // truncation, as INT does
    } else {
      n = -1;  // negative or NaN
    }
    if (n == 0) n = kDefaultFreqBins;
    if (n >= kMinFreqBins) break;
    output::write_free(kTerminal, " The number of freq bins must be at least 4 (0 gives 2048).");
    ask_it = true;
  }
  fc.nfbins = n;
  fc.nbinsfft = 2 * n;
  // The transform rounds down to a power of two; say now what it will use, when that is not
  // the number given.
  const int k = static_cast<int>(std::log(static_cast<float>(n)) / std::log(2.0f) + 0.0001f);
  const std::int32_t used = std::int32_t{1} << k;
  if (capped) {
    output::write_free(kTerminal, "  Capped at", kMaxBin, " freq bins, the largest.");
  } else if (used != n) {
    output::write_free(kTerminal, "  Rounded down to", used, " freq bins.");
  }
}

void set_yvalue(FftCtrl& fc, MenuArgs& args) {
  if (args[0] == 0.0f) dialogue::ask1("\"Y\" value for this spectrum? ", "R", args[0]);
  fc.yval = args[0];
}

void set_laplace(FftCtrl& fc, MenuArgs& args) {
  if (args[0] == 0.0f) {
    dialogue::ask1("ALPHA [" + micro_text() + "s-1] for Fourier -- Laplace Transform? (0: none) ", "R",
                   args[0]);
  }
  fc.alpha = args[0];
  fc.if_lapl = fc.alpha != 0.0f;
}

// ---- Apodization -----------------------------------------------------------------------------

// A time constant or power for the ramp windows: `typed` when given on the APOD line (0 means
// not given), otherwise asked. A negative value would turn the ramp into a growth, so it is
// refused and asked again. An empty answer or 0 gives `fallback`.
float positive_setting(const std::string& prompt, float typed, float fallback, bool ask_it) {
  float value = typed;
  for (;;) {
    if (ask_it) dialogue::ask1(prompt, "R", value);
    if (value >= 0.0f) break;  // false for NaN too
    output::write_free(kTerminal, " Please give a positive value (0 for the default).");
    ask_it = true;
  }
  return value == 0.0f ? fallback : value;
}

}  // namespace

std::string freqbins_prompt() {
  std::string prompt = output::fmt_record(
      R"("How many freq bins (power of 2; default 2048, max,", I7, "): ", $)", kMaxBin);
  prompt.resize(kFreqBinsPromptLength, ' ');
  return prompt;
}

void apodize_choice(FftCtrl& fc, int choice, const MenuArgs& args) {
  if (choice < kApodExponential || choice > kApodNone) return;
  fc.iapod = choice;
  if (choice >= kApodWeak) return;  // the Norton-Beer windows and NONE need nothing more

  // Values typed after the choice are the early and late regions, then the time constant,
  // then (POWER) the exponent; with them given nothing is asked.
  const bool typed = args[0] != 0.0f || args[1] != 0.0f;
  if (typed) {
    fc.tapod1 = args[0];
    fc.tapod2 = args[1];
  } else {
    output::write_free(kTerminal, " Apodization will be a function which ramps from a ");
    output::write_free(kTerminal, " low value to 1 from time 0 to \"early\", then remain ");
    output::write_free(kTerminal, " 1 until \"late\" " + micro_text() + "s from the end of the");
    output::write_free(kTerminal, " time range, then will ramp to a low value ");
    std::array<float, 2> regions{};
    dialogue::ask1("Apodization regions (early,late) in " + micro_text() + "s [0,0: the last " +
                       "quarter]: ",
                   "2R", regions);
    fc.tapod1 = regions[0];
    fc.tapod2 = regions[1];
  }

  // The default time constant is twice the muon lifetime of the spectrum parameters (0 there
  // stands for the standard lifetime until a spectrum is built).
  const float tmu =
      spectrum::rspectctrl.tmu() > 0.0f ? spectrum::rspectctrl.tmu() : spectrum::tmupl;
  const float two_tmu = 2.0f * tmu;
  const std::string default_tc = "s]? (Default = 2*TMU): ";
  switch (choice) {
    case kApodExponential:
      fc.tapod = positive_setting("Exponential time constant [" + micro_text() + default_tc,
                                  args[2], two_tmu, !typed);
      break;
    case kApodGaussian:
      if (!typed) output::write_free(kTerminal, "Warning: gaussians of form exp(-.5*(T/C)**2)}.");
      fc.tapod = positive_setting("Gaussian time constant [" + micro_text() + default_tc, args[2],
                                  two_tmu, !typed);
      break;
    case kApodPower:
      if (!typed) {
        output::write_free(kTerminal, "Variable power exponential of form exp( -(T/C)**PWR / PWR)");
      }
      fc.pwr = positive_setting("What power do you want? (Default = 2.0): ", args[3], 2.0f, !typed);
      fc.tapod = positive_setting("Variable power exp's time const [" + micro_text() + default_tc,
                                  args[2], two_tmu, !typed);
      break;
    default:  // SINE and TRIANGLE ramp over the regions alone
      break;
  }
}

void apodize_menu(Session& s) {
  int icmd = 0;
  MenuArgs args{};
  flush_print_file(s);
  dialogue::set_menu_help(kApodHelp);
  dialogue::cmli1("APOD: ", kNumApodCommands, kNameLength, kmd_apod, icmd, "4R", args);
  apodize_choice(s.fftctrl, icmd, args);
}

Menu fft_command(Session& s, int icmd, MenuArgs& args) {
  switch (icmd) {
    case kFftComplex:
      set_complex(s);
      break;
    case kFftData:
      fft_data(s);
      break;
    case kFftTimeRange:
      set_time_range(s.fftctrl, args);
      break;
    case kFftFreqBins:
      set_freqbins(s.fftctrl, args);
      break;
    case kFftYValue:
      set_yvalue(s.fftctrl, args);
      break;
    case kFftLaplace:
      set_laplace(s.fftctrl, args);
      break;
    case kFftApodize:
      apodize_menu(s);
      break;
    case kFftQuadrature:
      s.fftctrl.if_quad = dialogue::ask_if(" Do you want Quadrature Phase Correction? ");
      break;
    case kFftFlatten:
      s.fftctrl.if_flat = dialogue::ask_if(" Remove Const + Linear terms in S(t)? ");
      break;
    case kFftBlank:
    case kFftGo:
      if (!s.fftctrl.got_data) {
        output::write_free(kTerminal, "No DATA yet!");
        break;
      }
      // The SEE menu follows a transform; the time plot's overlay answer comes back here.
      if (!fft_go(s)) break;
      return Menu::see;
    case kFftQuit:
      end_session(s);
      return Menu::see;
    default:
      break;
  }
  return Menu::fft;
}

}  // namespace zeltra::driver
