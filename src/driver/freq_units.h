// The unit of the frequency axis (UNITS at "SEE: "): frequencies in MHz, or the fields they
// stand for in gauss or tesla, B = f / gamma_mu. Plots, the peak table and the DB files of peaks
// and of the spectrum show their frequency axis in it; the ranges of BEST, ZERO, PHASCOR and
// PR_PLOT stay in MHz, as their questions say.
//
// State: the choice lives in the session (seectrl.units); nothing of its own.
#pragma once

#include <string_view>

#include "driver/state.h"

namespace zeltra::driver {

struct AxisUnit {
  std::string_view axis;     // the axis label: "Frequency (MHz)", "Field (G)", "Field (T)"
  std::string_view name;     // the unit alone: "MHz", "G", "T"
  std::string_view range;    // the word of the range line: "Freq", "Field"
  std::string_view column;   // the DB files' column name: "FRQ", "FLD"
  double per_mhz = 1.0;      // the unit's value of 1 MHz
};
const AxisUnit& axis_unit(FreqUnit u);

// A frequency (MHz) in the unit, and back.
inline double to_unit(FreqUnit u, double mhz) { return mhz * axis_unit(u).per_mhz; }
inline double from_unit(FreqUnit u, double value) { return value / axis_unit(u).per_mhz; }

// UNITS: the unit from the word typed after it, else asked (an empty answer keeps it).
void see_units(Session& s);

// The line " Freq range   0.02 to     49.98 MHz." of a frequency range (MHz) in the unit (the
// numbers in wider fields when they need them).
void write_range_line(FreqUnit u, double lo, double hi);
// "Plot interval (MHz) [<=0 for MIN,MAX]: " in the unit; the two values typed, in MHz (a value
// <= 0 keeps its meaning).
void ask_interval(FreqUnit u, float& a, float& b);

}  // namespace zeltra::driver
