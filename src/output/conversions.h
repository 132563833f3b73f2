// Number and text conversions shared by the whole program.
//
// Integers to right-justified decimal text (btd), floats to a compact significant-digit form for
// display (encdx), floats to fixed-width tables (dbltoch_f) and their variable-width form
// (dbltoch_v), and the small routines on fixed-length, blank-padded texts: shifting, filling,
// trimming (NUL counts as blank, because texts filled by other code may end in NULs), blank
// removal and upper-casing. Positions and lengths are 1-based character counts; every routine
// stays inside the text it is given, whatever length it is asked to work on.
//
// Texts are passed as std::span<char> (or std::string_view when only read); Text<N> overloads
// forward to those. Nothing here owns state apart from the upper-casing table, built once.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "output/text.h"

namespace zeltra {

// x truncated toward zero (Fortran's INT) and held inside the 32-bit range, NaN giving 0: how a
// real becomes an integer parameter (a menu argument) or a bin number, so that no absurd value
// makes the conversion undefined.
inline std::int32_t itrunc(double x) {
  if (std::isnan(x)) return 0;
  if (x >= 2147483647.0) return INT32_MAX;
  if (x <= -2147483648.0) return INT32_MIN;
  return static_cast<std::int32_t>(x);
}

}  // namespace zeltra

namespace zeltra::output {

// ---------------------------------------------------------------------------------------------
// Numbers to text

// n in decimal, right-justified in the first `width` characters of `text` (width 0 or less:
// just wide enough; at most 12, and never beyond the text). Positions left of the digits get
// `fill`; a negative n puts "-" just before its digits; 0 gives fill characters only.
// `ndigits` returns the number of digits plus one for a minus sign (0 for n = 0).
// Returns true when the width asked for exceeds 12.
bool btd(std::int32_t n, std::span<char> text, int width, int& ndigits, char fill = ' ');
template <std::size_t N>
bool btd(std::int32_t n, Text<N>& text, int width, int& ndigits, char fill = ' ') {
  return btd(n, std::span<char>(text.data(), N), width, ndigits, fill);
}
// The decimal digits of n, just wide enough ("-45", "0").
std::string btd_string(std::int32_t n);

// Compact form of x with `s` significant digits in a text of width w = text.size():
// q is the largest decimal exponent written without "E" (the library uses 1); j below 0 left-,
// 0 centre-, above 0 right-justifies, and 2 or more keeps a trailing point; a negative s keeps
// trailing zeros until |s| characters remain. s returns the number of characters used.
// The mantissa has at most seven digits, so s above 6 adds nothing. Values that are not finite
// are written "NaN", "Inf", "-Inf".
void encdx(float x, std::span<char> text, int q, int j, int& s);
template <std::size_t N>
void encdx(float x, Text<N>& text, int q, int j, int& s) {
  encdx(x, std::span<char>(text.data(), N), q, j, s);
}
// The display form used for values shown to the user: encdx with q = 1, width 12, left
// justified, `digits` significant digits, up to its first blank ("2.048E3", "0.5", "3.141593").
std::string encdx_display(float x, int digits = 6);

// Fixed layout of x, right-justified in `width` columns (outside 3 ... 32 means 32) with
// `decimals` decimals, in exponent form when the number does not fit or is below 10^-3;
// "NAN" for a NaN or an infinity. The text is 32 characters, blank after the width.
Text<32> dbltoch_f(double x, int width, int decimals);
void dbltoch_f(std::span<char> text, double x, int width, int decimals);
// The same number left-justified, trailing zeros of the mantissa removed ("2.5", "1.", "0.",
// "-7.25E-7").
Text<32> dbltoch_v(double x, int width, int decimals);
void dbltoch_v(std::span<char> text, double x, int width, int decimals);
// 32-bit floats: widened to 64 bits first.
Text<32> realtoch_f(float x, int width, int decimals);
void realtoch_f(std::span<char> text, float x, int width, int decimals);
Text<32> realtoch_v(float x, int width, int decimals);
void realtoch_v(std::span<char> text, float x, int width, int decimals);

// ---------------------------------------------------------------------------------------------
// Moving and filling characters

// Moves characters 1 ... m of the text to 1 + n ... m + n, working from the right end so the
// ranges may overlap. Characters that would land outside the text are dropped.
void rshc(int n, int m, std::span<char> text);
// Copies n characters of source to destination, first to last.
void movec(int n, std::string_view source, std::span<char> destination);
// Sets characters 1 ... n of the text to c.
void setc(int n, std::span<char> text, char c);
// The same with the first character of `c` (a blank when it is empty).
void sets(int n, std::span<char> text, std::string_view c);

// ---------------------------------------------------------------------------------------------
// Trimming (blank and NUL alike)

// Position of the last character of text(1:n) that is neither blank nor NUL; 0 when none.
int trimstop(std::string_view text, int n);
inline int trimstop(std::string_view text) { return trimstop(text, static_cast<int>(text.size())); }
// The same, but at least 1.
int chtrim(std::string_view text, int n);
inline int chtrim(std::string_view text) { return chtrim(text, static_cast<int>(text.size())); }
// Position of the first character of text(1:n) that is neither blank nor NUL; n when there is
// none before position n.
int trimstart(std::string_view text, int n);
inline int trimstart(std::string_view text) {
  return trimstart(text, static_cast<int>(text.size()));
}
// A length above 1000 or below 0 becomes 0; then it is reduced past trailing blanks and NULs.
void trim_blnk(int& length, std::string_view text);
// length = the text's length reduced past trailing blanks and NULs; the trailing NULs passed
// become blanks in the text.
void chtrim_blnk(int& length, std::span<char> text);
template <std::size_t N>
void chtrim_blnk(int& length, Text<N>& text) {
  chtrim_blnk(length, std::span<char>(text.data(), N));
}
// Removes every blank and NUL of text(1:length), moving the other characters left and
// blank-filling the rest; returns the new length, at least 1.
int nospaces(std::span<char> text, int length);
template <std::size_t N>
int nospaces(Text<N>& text, int length = static_cast<int>(N)) {
  return nospaces(std::span<char>(text.data(), N), length);
}

// ---------------------------------------------------------------------------------------------
// Upper-casing: only "a" ... "z" change; every other code, 128 ... 255 included, stays.

char upper_char(char c);
void case_upper(int n, std::span<char> text);
void str_upper(std::span<char> text);
template <std::size_t N>
void str_upper(Text<N>& text) {
  str_upper(std::span<char>(text.data(), N));
}
template <std::size_t N>
void case_upper(int n, Text<N>& text) {
  case_upper(n, std::span<char>(text.data(), N));
}

}  // namespace zeltra::output
