// Terminal output of values: a message followed by the values of fields, shown compactly.
//
// Fields are (format code, variable) pairs as for questions. Numbers are written without
// surrounding blanks, texts without trailing blanks, arrays in brackets ("[1.5, 2, 0.1]"),
// several fields separated by ", ". The tell forms write the composed line as a free-form line
// on unit 6; the telld forms compose a question's prompt with the current values as defaults
// ("Range? {0.5, 10}") into a 131-character result and write nothing, apart from the lines of
// a composition that overflows (those are written even then, so nothing shown is lost).
//
// Showing an S or A field turns the NULs of the caller's text into blanks, in the text itself.
//
//   tell("Bins: ", "I", nbins);
//   tell2("x", "R", a, "I", n);
//   telld("Range? ", prompt, "R", lo, "R", hi);      // or tell2d("Range? ", "R", lo, "R", hi, prompt)
//
// The module owns no state; output goes through the record writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <complex>
#include <span>
#include <string_view>
#include <tuple>
#include <utility>

#include "output/field.h"
#include "output/text.h"

namespace zeltra::dialogue {

constexpr std::size_t kTellLineLength = 131;  // the composed line
constexpr std::size_t kTellValueLength = 32;  // the text of one element
using TellLine = Text<kTellLineLength>;

// ---------------------------------------------------------------------------------------------
// Bodies

// Writes the message followed by the field texts.
void tell(std::string_view message, std::span<const output::Field> fields);
// Composes message, "{", the field texts, "}" into `result` (blank-padded; 131 characters fit).
void telld(std::string_view message, std::span<const output::Field> fields, std::span<char> result);
inline void telld(std::string_view message, std::span<const output::Field> fields,
                  TellLine& result) {
  telld(message, fields, std::span<char>(result.data(), result.size()));
}

// Appends the text of one field to `line` at the 1-based position `pos` and advances `pos`.
// A field that does not fit makes the line so far be written and the line start again.
void tell_arr_out(std::string_view code, const output::FieldRef& var, std::span<char> line,
                  int& pos);
inline void tell_arr_out(std::string_view code, const output::FieldRef& var, TellLine& line,
                         int& pos) {
  tell_arr_out(code, var, std::span<char>(line.data(), line.size()), pos);
}

// The value text of element k (1-based) of a variable of the given type number, written at the
// start of `result` (at most 32 characters; cut to the result's size); returns its length. An
// element outside the storage, or type 0, gives length 0.
int setstr(const output::FieldRef& var, std::span<char> result, int type, int k);
int setstr_i(std::int32_t value, std::span<char> result);                 // "-12"
int setstr_l(std::int32_t value, std::span<char> result);                 // "T" / "F"
int setstr_r(float value, std::span<char> result, int digits);            // "2.048E3"
int setstr_c(std::complex<float> value, std::span<char> result, int digits);  // "(1.5,-2)"

// ---------------------------------------------------------------------------------------------
// Variadic forms: (message, code, variable, code, variable, ...)

template <class... Args>
  requires(sizeof...(Args) % 2 == 0)
void tell(std::string_view message, Args&&... pairs) {
    auto fields = output::make_fields(std::forward<Args>(pairs)...);
    tell(message, std::span<const output::Field>(fields));
}

template <class... Args>
  requires(sizeof...(Args) % 2 == 0)
void telld(std::string_view message, TellLine& result, Args&&... pairs) {
    auto fields = output::make_fields(std::forward<Args>(pairs)...);
    telld(message, std::span<const output::Field>(fields), result);
}

namespace detail {
inline std::span<char> tell_result(TellLine& t) { return {t.data(), t.size()}; }
template <std::size_t N>
std::span<char> tell_result(Text<N>& t) {
  return {t.data(), N};
}
template <std::size_t N>
std::span<char> tell_result(char (&t)[N]) {
  return {t, N};
}
inline std::span<char> tell_result(std::span<char> t) { return t; }

// (pairs..., result): the result is the last argument.
template <class Tuple, std::size_t... I>
void telld_last(std::string_view message, Tuple&& t, std::index_sequence<I...>) {
  auto fields = output::make_fields(std::get<I>(std::forward<Tuple>(t))...);
  telld(message, std::span<const output::Field>(fields),
        tell_result(std::get<sizeof...(I)>(std::forward<Tuple>(t))));
}
template <std::size_t N, class... Args>
void tell_n(std::string_view message, Args&&... pairs) {
  static_assert(sizeof...(Args) == 2 * N, "wrong number of (format code, variable) arguments");
  tell(message, std::forward<Args>(pairs)...);
}
template <std::size_t N, class... Args>
void tell_nd(std::string_view message, Args&&... args) {
  static_assert(sizeof...(Args) == 2 * N + 1,
                "expected N (format code, variable) pairs and then the result text");
  telld_last(message, std::forward_as_tuple(std::forward<Args>(args)...),
             std::make_index_sequence<2 * N>{});
}
}  // namespace detail

// The numbered names: tellN(message, N pairs); tellNd(message, N pairs, result).
inline void tell0(std::string_view message) {
  tell(message, std::span<const output::Field>());
}
// clang-format off
template <class... A> void tell1(std::string_view m, A&&... a) { detail::tell_n<1>(m, std::forward<A>(a)...); }
template <class... A> void tell2(std::string_view m, A&&... a) { detail::tell_n<2>(m, std::forward<A>(a)...); }
template <class... A> void tell3(std::string_view m, A&&... a) { detail::tell_n<3>(m, std::forward<A>(a)...); }
template <class... A> void tell4(std::string_view m, A&&... a) { detail::tell_n<4>(m, std::forward<A>(a)...); }
template <class... A> void tell5(std::string_view m, A&&... a) { detail::tell_n<5>(m, std::forward<A>(a)...); }
template <class... A> void tell6(std::string_view m, A&&... a) { detail::tell_n<6>(m, std::forward<A>(a)...); }
template <class... A> void tell7(std::string_view m, A&&... a) { detail::tell_n<7>(m, std::forward<A>(a)...); }
template <class... A> void tell8(std::string_view m, A&&... a) { detail::tell_n<8>(m, std::forward<A>(a)...); }
template <class... A> void tell9(std::string_view m, A&&... a) { detail::tell_n<9>(m, std::forward<A>(a)...); }
template <class... A> void tell10(std::string_view m, A&&... a) { detail::tell_n<10>(m, std::forward<A>(a)...); }
template <class... A> void tell1d(std::string_view m, A&&... a) { detail::tell_nd<1>(m, std::forward<A>(a)...); }
template <class... A> void tell2d(std::string_view m, A&&... a) { detail::tell_nd<2>(m, std::forward<A>(a)...); }
template <class... A> void tell3d(std::string_view m, A&&... a) { detail::tell_nd<3>(m, std::forward<A>(a)...); }
template <class... A> void tell4d(std::string_view m, A&&... a) { detail::tell_nd<4>(m, std::forward<A>(a)...); }
template <class... A> void tell5d(std::string_view m, A&&... a) { detail::tell_nd<5>(m, std::forward<A>(a)...); }
template <class... A> void tell6d(std::string_view m, A&&... a) { detail::tell_nd<6>(m, std::forward<A>(a)...); }
template <class... A> void tell7d(std::string_view m, A&&... a) { detail::tell_nd<7>(m, std::forward<A>(a)...); }
template <class... A> void tell8d(std::string_view m, A&&... a) { detail::tell_nd<8>(m, std::forward<A>(a)...); }
template <class... A> void tell9d(std::string_view m, A&&... a) { detail::tell_nd<9>(m, std::forward<A>(a)...); }
template <class... A> void tell10d(std::string_view m, A&&... a) { detail::tell_nd<10>(m, std::forward<A>(a)...); }
// clang-format on

}  // namespace zeltra::dialogue
