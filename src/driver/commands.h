// The driver's command tables, as the command menus take them: names of 8 characters each,
// blank-padded, upper case, one after another. An all-blank name is chosen by an empty answer
// (an empty line at "FFT: " starts the transform, at "SEE: " it shows the help line).
//
// The enums give the 1-based command numbers the menus return.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "dialogue/help_dir.h"

namespace zeltra::driver {

// Which menu the session shows next.
enum class Menu { fft, see };
// The four reals typed after a command word (0 when not typed).
using MenuArgs = std::array<float, 4>;

constexpr int kCommandLength = 8;
// Menus get the name length negated, as the menu routine expects of every caller.
constexpr int kNameLength = -kCommandLength;

// ---- FFT menu --------------------------------------------------------------------------------

constexpr int kNumFftCommands = 12;
inline constexpr std::string_view kmd_fft =
    "COMPLEX "
    "DATA    "
    "TIME_RNG"
    "FREQBINS"
    "Y_VALUE "
    "LAPLACE "
    "APODIZE "
    "QUADRATU"
    "FLATTEN "
    "        "
    "FFT(GO) "
    "QUIT    ";

enum FftCommand : int {
  kFftComplex = 1,
  kFftData = 2,
  kFftTimeRange = 3,
  kFftFreqBins = 4,
  kFftYValue = 5,
  kFftLaplace = 6,
  kFftApodize = 7,
  kFftQuadrature = 8,
  kFftFlatten = 9,
  kFftBlank = 10,
  kFftGo = 11,
  kFftQuit = 12,
};

// ---- SEE menu --------------------------------------------------------------------------------

constexpr int kNumSeeCommands = 21;
inline constexpr std::string_view kmd_see =
    "EXIT    "
    "DATA    "
    "ZERO    "
    "ALL     "
    "DB_PEAKS"
    "DB_FFT  "
    "PLOT    "
    "BEST    "
    "PR_PLOT "
    "PHASCOR "
    "GUESS   "
    "2DPLOT  "
    "YVALUE  "
    "3DPLOT  "
    "FFT     "
    "        "
    "QUIT    "
    "MAXENT  "
    "DB_MAXEN"
    "SCAN_ROW"
    "UNITS   ";

enum SeeCommand : int {
  kSeeExit = 1,
  kSeeData = 2,
  kSeeZero = 3,
  kSeeAll = 4,
  kSeeDbPeaks = 5,
  kSeeDbFft = 6,
  kSeePlot = 7,
  kSeeBest = 8,
  kSeePrPlot = 9,
  kSeePhasCor = 10,
  kSeeGuess = 11,
  kSee2dPlot = 12,
  kSeeYValue = 13,
  kSee3dPlot = 14,
  kSeeFft = 15,
  kSeeBlank = 16,
  kSeeQuit = 17,
  kSeeMaxEnt = 18,
  kSeeDbMaxEnt = 19,
  kSeeScanRow = 20,
  kSeeUnits = 21,
};

// ---- Apodization sub-menu --------------------------------------------------------------------

constexpr int kNumApodCommands = 9;
inline constexpr std::string_view kmd_apod =
    "EXPNTIAL"
    "SINE    "
    "TRIANGLE"
    "GAUSSIAN"
    "POWER   "
    "WEAK    "
    "MEDIUM  "
    "STRONG  "
    "NONE    ";

// The long names of the apodizations in reports, 11 characters each, in the order of kmd_apod.
inline constexpr std::array<std::string_view, kNumApodCommands> char_apod = {
    "EXPONENTIAL", "SINE       ", "TRIANGLE   ", "GAUSSIAN   ", "POWER      ",
    "WEAK       ", "MEDIUM     ", "STRONG     ", "NONE       "};

// ---- PLOT sub-menu ---------------------------------------------------------------------------

constexpr int kNumPlotCommands = 11;
inline constexpr std::string_view kmd_plt =
    "AMPLITUD"
    "POWER   "
    "CONF_LEV"
    "PHASE   "
    "REAL    "
    "IMAG    "
    "DISTRIB "
    "YVALUE  "
    "        "
    "MAXENT  "
    "MAX_FIT ";

// ---- Help ----------------------------------------------------------------------------------

// Each menu's help file and the topic HELP starts at; "??" at the menu, and at the questions of
// its commands, shows the file's topics.
inline constexpr dialogue::MenuHelp kFftHelp{"fft", "MENU"};
inline constexpr dialogue::MenuHelp kSeeHelp{"see", "MENU"};
inline constexpr dialogue::MenuHelp kApodHelp{"apod", "MENU"};
inline constexpr dialogue::MenuHelp kPlotHelp{"plot", "MENU"};

static_assert(kmd_fft.size() == kNumFftCommands * kCommandLength);
static_assert(kmd_see.size() == kNumSeeCommands * kCommandLength);
static_assert(kmd_apod.size() == kNumApodCommands * kCommandLength);
static_assert(kmd_plt.size() == kNumPlotCommands * kCommandLength);

}  // namespace zeltra::driver
