// The SPECT menu: loading a run and choosing the spectrum parameters, then building it.
//
// What the driver's DATA command does with it:
//
//   FileName filename = ...;          // the answer to "Enter PIK Filename: "
//   if (getspect(filename) != 0) ...  // no run loaded: the user left the run-file question
//   const BuiltSpectrum b = built_spectrum();   // (makespect.h) the spectrum as a value:
//                                     values, errors, grid, type, NORM, BKGND, lifetime,
//                                     histograms, background ranges, RRF parameters, run, title
//
// and, if it wants to know, rundamage (runstore.h): what the run that loaded has lost (a file
// cut short, missing scalers, histogram bins zero from some bin on); getrun has said so on the
// terminal already.
//
// On return `filename` holds the name of the file actually loaded (the user may have named
// another at the file prompt). A run that does not load is asked for again at the terminal (a
// command file that named it is abandoned first); an empty answer or QUIT there leaves. The
// program ends inside getspect on QUIT at the SPECT prompt (status 0), and with status 4 in
// batch mode when the run does not load (" *** stopped -- run file NAME could not be loaded
// ***") or a build fails, and on the fifth failed build in a row.
//
// State: the menu's own (the file name, the new-file mark, the failure count, the last TITLE
// answer and the last bin size asked by TIMES), kept between calls. Calls the dialogue library
// (ask, cmli), getrun (runstore.h), the titles (kovtitle.h) and makespect (makespect.h).
#pragma once

#include <string_view>

#include "dialogue/help_dir.h"
#include "output/text.h"

namespace zeltra::spectrum {

// The SPECT menu's commands (8 characters each; the blank entry is the empty line that builds),
// its help file and the topic HELP starts at.
// GROUPS, DEADTIME and PERIOD (runs of many detectors, foreign_run.h) come after the older
// commands, so that every abbreviation keeps the command it chose before.
constexpr int kSpectCommands = 18;
inline constexpr std::string_view kSpectMenu =
    "BACKGRNDDISPLAY FILENAMEHIST_#  INVERT  LIFETIMEMARKERS PREVIOUSRAW_BINSSPEC_TYP"
    "TIMES   TITLE   RUNPAR  QUIT    GROUPS  DEADTIMEPERIOD          ";
static_assert(kSpectMenu.size() == 8 * kSpectCommands);
inline constexpr dialogue::MenuHelp kSpectHelp{"spect", "MENU"};

// `filename` gives the run to load and gets back the one loaded. Returns 0 when a spectrum is
// built, kNoRunLoaded when the person at the terminal left the run-file question (an empty
// answer or QUIT) with no run loaded.
constexpr int kNoRunLoaded = 1;
int getspect(FileName& filename);
// True when an answer to "Enter PIK Filename: " leaves the question: empty, or QUIT in any case.
bool leaves_run_question(const FileName& answer);
// A caller's shorter field gets the name back cut to its length.
template <std::size_t N>
int getspect(Text<N>& filename) {
  FileName name(filename.view());
  const int status = getspect(name);
  filename = name;
  return status;
}

}  // namespace zeltra::spectrum
