// Record writer: fixed-layout records in Fortran edit-descriptor notation, and free-form lines.
//
// A record layout is written once, as the text of its field list, and used as it stands:
//
//   write_record(2, R"(/, " BEST (highest) peak in range ", F10.5, "  to ", F10.5, " MHz:")",
//                lo, hi);
//
// (A list holding the characters )" needs a raw-string delimiter: R"f(..., ")", ...)f".)
//
// Fields: Iw, Iw.m, Fw.d, Ew.d, Ew.dEe, Gw.d, Gw.dEe, Aw, A, Lw, Zw, Zw.m, nX, "/" (n/ for n line
// ends), ":" (stop here when the values have run out), "$" (no line end: prompts), n(...) repeat
// groups and repeat counts (3I5), texts in double or single quotes (a doubled quote inside stands
// for one), an optional pair of outer parentheses; commas next to "/", ":" and "$" may be left
// out, blanks between fields are ignored, letters may be lower case. I0, Z0 and F0.d give the
// shortest form. The output is that of gfortran's formatted output, character for character:
// rounding of the exact binary value (ties to even), the optional zero before the point, the
// choice between the F and E forms of G (boundaries compared in the value's own precision, as the
// Fortran library does), exponents beyond 99 without the letter E, "-0.00" for a negative value
// rounding to zero, Infinity/Inf/NaN (Inf in the shortest form F0.d), asterisks for a value too
// wide; Z of a real writes the bits it was given (a 32-bit signalling NaN stays signalling).
// When the values run out the record ends at the next field that needs one (texts, X and "/"
// before it are still written); when the fields run out first, the line ends and the last
// top-level parenthesised group (with its repeat count), or the whole list, is used again on a
// new line. Blanks of X that nothing follows on a line are not written, except before the open
// end of a "$" record, where the cursor stands after them.
//
// Slips of the calling code never crash: a value of the wrong kind for its field (a text for I, a
// number for A) is written as asterisks (G takes every kind: integers as Iw, logicals as Lw, texts
// as Aw; Z shows the bits of a real), and a malformed list yields the text
// «<bad format: "list": what at column n>» as the record.
//
// Free-form lines follow the list-directed layout of the program: texts unchanged (a blank
// before the first item of a line), integers as a blank and the digits, reals as a blank, the sign
// or a blank and "%.9G" with the point inserted (2.0 gives «  2.», zero « 0.», NaN «  NaN»,
// infinities «  Infinity» and « -Infinity»), logicals as T/F; a line is ended before an item that
// would reach column 80.
//
// Values are passed as FieldValue: integers (32-bit in the program, 64-bit accepted), 32- and
// 64-bit reals, texts and logicals (a real bool only); arrays (std::span, std::array,
// std::vector, C arrays) give one value per element. Nothing here owns state; output goes through
// the unit table.
#pragma once

#include <array>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "output/text.h"

namespace zeltra::output {

class FieldValue {
 public:
  enum class Kind { integer, real32, real64, text, logical };

  FieldValue(int v) : kind_(Kind::integer), i_(v) {}  // NOLINT: implicit on purpose
  FieldValue(long v) : kind_(Kind::integer), i_(v) {}
  FieldValue(long long v) : kind_(Kind::integer), i_(v) {}
  FieldValue(short v) : kind_(Kind::integer), i_(v) {}
  FieldValue(unsigned v) : kind_(Kind::integer), i_(v) {}
  FieldValue(unsigned long v) : kind_(Kind::integer), i_(static_cast<long long>(v)) {}
  FieldValue(unsigned long long v) : kind_(Kind::integer), i_(static_cast<long long>(v)) {}
  // A real keeps its own bits beside its value for Z editing: widening a 32-bit signalling NaN
  // to double sets its quiet bit, so the bits are taken before.
  FieldValue(float v) : kind_(Kind::real32), bits_(std::bit_cast<std::uint32_t>(v)), d_(v) {}
  FieldValue(double v) : kind_(Kind::real64), bits_(std::bit_cast<std::uint64_t>(v)), d_(v) {}
  // Only a real bool is a logical: a pointer (an array of numbers, say) must not turn into one.
  template <class B>
  requires std::same_as<B, bool> FieldValue(B v) : kind_(Kind::logical), i_(v ? 1 : 0) {}
  FieldValue(const char* s) : kind_(Kind::text), s_(s) {}
  FieldValue(std::string_view s) : kind_(Kind::text), s_(s) {}
  FieldValue(const std::string& s) : kind_(Kind::text), s_(s) {}
  template <std::size_t N>
  FieldValue(const Text<N>& t) : kind_(Kind::text), s_(t.view()) {}  // the whole field

  // A 32-bit logical stored as an integer (0 false, anything else true).
  static FieldValue logical(long long v) {
    FieldValue f(v != 0);
    return f;
  }

  Kind kind() const { return kind_; }
  long long as_integer() const { return i_; }
  double as_real() const { return d_; }  // a 32-bit value widened exactly
  std::uint64_t real_bits() const { return bits_; }  // of a real: 32 or 64 bits as stored
  std::string_view as_text() const { return s_; }
  bool as_logical() const { return i_ != 0; }

 private:
  Kind kind_;
  long long i_ = 0;
  std::uint64_t bits_ = 0;
  double d_ = 0.0;
  std::string_view s_;
};

// The text of a record: its lines joined by '\n', with a final '\n' unless the record ends with
// "$". A malformed field list is a programming error and yields the text "<bad format: ...>".
// (Every layout of the program is checked by a test that reads them from the sources.)
std::string format_record(std::string_view fields, std::span<const FieldValue> values);

// What is wrong with a field list ("what at column n", as a bad format says), or "" when it
// is well formed.
std::string layout_error(std::string_view fields);

// The text of a free-form line (one or more lines when it wraps), without the final '\n'.
std::string format_free(std::span<const FieldValue> items);

namespace detail {
template <class T>
constexpr bool is_value_array =
    std::is_array_v<T> && !std::is_same_v<std::remove_cv_t<std::remove_extent_t<T>>, char>;

// How many values an argument gives (1, or one per element of an array).
template <class T>
std::size_t count_values(const T& v) {
  if constexpr (!is_value_array<T> && std::is_convertible_v<const T&, FieldValue>) {
    return 1;
  } else {
    std::size_t n = 0;
    for (const auto& e : v) n += count_values(e);
    return n;
  }
}
template <class T>
void collect(std::vector<FieldValue>& out, const T& v) {
  if constexpr (!is_value_array<T> && std::is_convertible_v<const T&, FieldValue>) {
    out.emplace_back(v);
  } else {
    for (const auto& e : v) collect(out, e);  // arrays: one value per element
  }
}
template <class... Args>
std::vector<FieldValue> collect_all(const Args&... args) {
  std::vector<FieldValue> out;
  out.reserve((std::size_t{0} + ... + count_values(args)));
  (collect(out, args), ...);
  return out;
}
}  // namespace detail

template <class... Args>
std::string fmt_record(std::string_view fields, const Args&... args) {
  auto values = detail::collect_all(args...);
  return format_record(fields, values);
}

template <class... Args>
std::string fmt_free(const Args&... args) {
  auto items = detail::collect_all(args...);
  return format_free(items);
}

// Writes a record on a unit through the unit table (a record ending in "$" leaves the line open).
void write_record_values(int unit, std::string_view fields, std::span<const FieldValue> values);
template <class... Args>
void write_record(int unit, std::string_view fields, const Args&... args) {
  auto values = detail::collect_all(args...);
  write_record_values(unit, fields, values);
}

// Writes a free-form line on a unit.
void write_free_values(int unit, std::span<const FieldValue> items);
template <class... Args>
void write_free(int unit, const Args&... args) {
  auto items = detail::collect_all(args...);
  write_free_values(unit, items);
}

}  // namespace zeltra::output
