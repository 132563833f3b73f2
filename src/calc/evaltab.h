// Calculator variables: one table of named 64-bit values for the whole run.
//
// Expressions read and assign the variables (eval.h); the program defines its physical
// constants here at start (load_sym); the user can list the table (evaldump), save it to a file
// that replays as an indirect command file (evalsave with form flag 1) and load definitions
// from a file (evalload). Names are stored upper-cased and cut to 32 characters, so variable
// names are case-insensitive; variables stay in the order of their first definition.
//
// State: the shared block `evaltab`, which lives for the whole run, and the flag that says
// whether the constants E and PI have been defined (at the first evaluation).
// Calls outside: the unit table (files on the lowest free unit 1 ... 19, listings on unit 6),
// the record writer, the evaluator (loading).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "output/text.h"

namespace zeltra::calc {

constexpr int kEvalMaxVariables = 256;
constexpr std::size_t kEvalNameLength = 32;
constexpr int kEvalFirstFileUnit = 1;  // variable files go on the lowest free unit of 1 ... 19
constexpr int kEvalLastFileUnit = 19;

struct EvalTab {
  std::array<double, kEvalMaxVariables> values;  // value of variable 1 ... 256 (index 0 ... 255)
  std::int32_t count;                            // variables defined, 0 ... 256
  std::array<Text<kEvalNameLength>, kEvalMaxVariables> names;  // upper case, blank-padded
};
extern EvalTab evaltab;

// Defines "E" (exp(1)) and "PI" (4 atan(1)) the first time it is called; afterwards nothing.
void evalinit();
// Defines or replaces a variable; false when it is new and the table is full.
bool evaldefine(std::string_view name, double value, int length);
// True with the value when the (upper-cased) name exists.
bool evallookup(std::string_view name, double& value, int length);
// Removes every variable whose stored name equals `name` exactly as passed (no upper-casing:
// a lower-case name removes nothing); true when something was removed.
bool evalclear(std::string_view name, int length);
// evaldefine with a 32-bit value (the program's constants at start).
bool load_sym(std::string_view name, float value, int length);
// The one way the program hands a value to the calculator (its constants at start, and results
// such as PKFRQ and RMS_AMPL): defines or replaces the variable `name` (trailing blanks
// ignored) with the value as it is, not rounded through a text; false when the variable is new
// and the table is full.
bool load_value(std::string_view name, double value);
// One line per variable on unit 6: a blank, the 32-character name, "=", the value as G25.17.
void evaldump();
// Writes every variable to the file: form flag 0 "NAME...=value", any other flag the
// backslash command "\= NAME...=value", which replays as an indirect command file.
void evalsave(std::string_view file_name, int form, int length);
// Evaluates every line of the file (assignments such as X=2.5 or 'Y = 3*X'); stops at the first
// line that does not evaluate. Reads files written by evalsave in either form.
void evalload(std::string_view file_name, int length);
// Data initialisation of the table; the table starts empty, so there is nothing to do.
void evaltables();

template <std::size_t N>
bool evaldefine(const Text<N>& name, double value, int length) {
  return evaldefine(name.view(), value, length);
}
template <std::size_t N>
bool evallookup(const Text<N>& name, double& value, int length) {
  return evallookup(name.view(), value, length);
}
template <std::size_t N>
bool load_sym(const Text<N>& name, float value, int length) {
  return load_sym(name.view(), value, length);
}
template <std::size_t N>
void evalsave(const Text<N>& file_name, int form, int length) {
  evalsave(file_name.view(), form, length);
}
template <std::size_t N>
void evalload(const Text<N>& file_name, int length) {
  evalload(file_name.view(), length);
}

// For tests and the fuzz target: an empty table, with E and PI to be defined again.
void evaltab_reset();

}  // namespace zeltra::calc
