// Expression evaluator: every number the user types is an expression.
//
// A text such as «2*pi», «x = 3», «1 + 2 > 2» or «sqrt(2) .gt. 1.4» becomes one 64-bit value.
// The evaluator reads numbers, calculator variables (evaltab.h), eighteen built-in functions,
// arithmetic, comparison and logical operators, and an optional leading assignment
// `name = expression` that stores the result as a variable. It builds no tree: the text is cut
// into a flat token array which is reduced, innermost parenthesised group first, by one pass per
// precedence level. On an error it writes one free-form line on unit 6 (the message, then the
// text in double quotes) and returns false.
//
// State: the token array is module storage, overwritten by every call; nothing carries from one
// evaluation to the next except the variables of evaltab.h. Not re-entrant.
// Calls outside: the variable table (evaltab.h), the record writer (free-form error lines).
#pragma once

#include <cstddef>
#include <string_view>

#include "output/text.h"

namespace zeltra::calc {

// Token codes of the evaluator, one character each.
namespace token {
constexpr char open = '(';
constexpr char close = ')';
constexpr char comma = ',';
constexpr char value = '#';     // a number, a variable or a reduced group
constexpr char function = '$';  // one of the eighteen function names
constexpr char plus = '+';
constexpr char minus = '-';
constexpr char times = '*';
constexpr char divide = '/';
constexpr char power = '^';  // "**"
constexpr char eq = '=';     // "==" ".EQ."
constexpr char ne = '~';     // ".NE."
constexpr char lt = '<';     // "<" ".LT."
constexpr char gt = '>';     // ">" ".GT."
constexpr char le = '{';     // "<=" ".LE."
constexpr char ge = '}';     // ">=" ".GE."
constexpr char and_ = '&';   // "&" ".AND."
constexpr char or_ = '|';    // "|" ".OR."
constexpr char not_ = '!';   // "!" ".NOT."
constexpr char true_ = 'T';  // ".TRUE." and comparison results
constexpr char false_ = 'F';
constexpr char assign = ':';  // a single "="
constexpr char name = 'N';    // a name, before it is looked up
constexpr char number = '0';  // a number text, before it is read
constexpr char invalid = '?';
constexpr char end = ' ';  // end of the text
}  // namespace token

constexpr int kEvalMaxTokens = 256;  // entries of the token array, the added parentheses included
constexpr int kEvalFunctions = 18;

// Evaluates the first `length` characters of `text` (clamped to 0 ... text.size()); true with
// `value` set, or false after writing the error line (the value is then left alone). The
// two-argument forms take the whole text. min and max take one or more arguments separated by
// commas («max(1,2)» is 2, «max(3)» is 3); anywhere else a comma leaves its group unreduced.
bool eval(std::string_view text, double& value, int length);
bool eval(std::string_view text, double& value);
template <std::size_t N>
bool eval(const Text<N>& text, double& value, int length) {
  return eval(text.view(), value, length);
}

// The name under which the rest of the program evaluates (same arguments, same result).
bool loc_eval(std::string_view text, double& value, int length);
bool loc_eval(std::string_view text, double& value);
template <std::size_t N>
bool loc_eval(const Text<N>& text, double& value, int length) {
  return loc_eval(text.view(), value, length);
}

// Reads one token of the first `length` characters of `text`. Positions are 1-based: `position`
// is the next character to read and is advanced past the token; `token_start` and `token_end`
// are the first and last characters of the token (both equal to the position, blanks skipped,
// at the end of the text, where `code` is token::end). `code` is one of the token codes above;
// names and numbers come back as token::name and token::number, an unknown character as
// token::invalid (one character long).
void evaltoken(char& code, std::string_view text, int& position, int& token_start, int& token_end,
               int length);

// True when the first `length` characters of `name` are one of the eighteen function names
// (lower case only: "sin", "cos", "tan", "asin", "acos", "atan", "sinh", "cosh", "tanh", "exp",
// "log", "log10", "sqrt", "aint", "anint", "min", "max", "abs"), with its number 1 ... 18.
bool evalisfun(std::string_view name, int& function_number, int length);

// The function's result for one argument; min (16) and max (17) return the argument unchanged,
// any other number returns it unchanged too. Domain errors give NaN, as the library does.
double evaldofun(int function_number, double argument);

}  // namespace zeltra::calc
