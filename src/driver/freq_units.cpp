// The units of the frequency axis.
#include "driver/freq_units.h"

#include <array>
#include <string>

#include "dialogue/ask.h"
#include "dialogue/cmli.h"
#include "driver/constants.h"
#include "output/record.h"
#include "output/units.h"

namespace zeltra::driver {

namespace {

constexpr int kTerminal = output::kUnitStdout;
// kGammaMu is in MHz per gauss, so its reciprocal is the field in gauss of 1 MHz; the cast makes
// the division run in double.
constexpr double kGaussPerMhz = 1.0 / static_cast<double>(kGammaMu);

// The menu of the units, with an empty answer (the blank entry) keeping the one in use.
constexpr int kNumUnitCommands = 4;
// Four names of eight characters each, the last all blank. The first three must stay in the order
// of FreqUnit, because see_units turns the position into the enum value.
constexpr std::string_view kmd_units = "MHZ     GAUSS   TESLA           ";

}  // namespace

const AxisUnit& axis_unit(FreqUnit u) {
  // Indexed by the enum's value, so the rows follow FreqUnit; static because callers keep a
  // reference to a row.
  static const std::array<AxisUnit, 3> units = {{
      {"Frequency (MHz)", "MHz", "Freq", "FRQ", 1.0},
      {"Field (G)", "G", "Field", "FLD", kGaussPerMhz},
      {"Field (T)", "T", "Field", "FLD", 1e-4 * kGaussPerMhz},
  }};
  return units[static_cast<std::size_t>(u)];
}

void write_range_line(FreqUnit u, double lo, double hi) {
  const AxisUnit& a = axis_unit(u);
  const double l = to_unit(u, lo), h = to_unit(u, hi);
  // The fields of the line as it has always been written, where the numbers fit them.
  const bool fits = l > -99.995 && l < 999.995 && h > -99999.995 && h < 999999.995;
  // The limits allow for rounding: 999.995 would print as 1000.00, seven characters in an F6.2
  // field. A NaN fails the comparisons and takes the wider G13.6 form.
  if (fits) {
    output::write_record(kTerminal, R"(1X, A, " range ", F6.2, " to ", F9.2, 1X, A, ".")", a.range,
                         l, h, a.name);
  } else {
    output::write_record(kTerminal, R"(1X, A, " range ", G13.6, " to ", G13.6, 1X, A, ".")",
                         a.range, l, h, a.name);
  }
}

void ask_interval(FreqUnit u, float& a, float& b) {
  const std::string prompt =
      "Plot interval (" + std::string(axis_unit(u).name) + ") [<=0 for MIN,MAX]: ";
  float x = 0.0f, y = 0.0f;
  dialogue::ask2(prompt, "R", x, "R", y);
  // The factor is positive, so dividing by it keeps the sign and a typed value <= 0 still means
  // MIN or MAX.
  a = static_cast<float>(from_unit(u, x));
  b = static_cast<float>(from_unit(u, y));
}

void see_units(Session& s) {
  int choice = 0;
  dialogue::cmli0("Frequency axis in MHZ, GAUSS or TESLA? ", kNumUnitCommands, -8, kmd_units,
                  choice);
  // Positions count from 1: GAUSS gives 2, stored as enum value 1. The blank entry, 4, leaves the
  // unit unchanged.
  if (choice >= 1 && choice <= 3) s.seectrl.units = static_cast<FreqUnit>(choice - 1);
  const AxisUnit& a = axis_unit(s.seectrl.units);
  if (s.seectrl.units == FreqUnit::mhz) {
    output::write_record(kTerminal, R"(" Frequency axis in MHz.")");
  } else {
    output::write_record(kTerminal,
                         R"(" Frequency axis in ", A, ": the fields B = f /", F11.8, " MHz/G.")",
                         a.name, kGammaMu);
  }
}

}  // namespace zeltra::driver
