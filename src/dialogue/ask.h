// Questions: the ask family and the small question routines built on it.
//
// A question is a prompt and 0 to 20 fields (format code + caller variable, see field.h). One
// answer line is obtained from the input layer (input.h: terminal, indirect command files, the
// caller's unit; command lines are carried out there and the question is put again), split into
// tokens (parse.h) and converted field by field: texts are stored cut or blank-padded, every
// numeric token goes through the expression evaluator, so «2*pi/3» or a calculator variable is
// accepted wherever a number is asked for. A token the evaluator rejects makes the whole
// question be asked again; values stored before the failing token keep their new values.
//
// One body serves the whole family:
//
//   ask(prompt, "R", lo, "R", hi);          // no defaults: an empty token stores the empty value
//   askd(prompt, "R", lo, "R", hi);         // current values shown as {lo, hi} and kept on empty
//   asks(prompt, "132S", name, nch);        // also returns the typed length in nch
//
// and the numbered names ask1 ... ask20, ask1d ... ask10d, ask0s ... ask20s are the same calls
// with the field count checked at compile time.
//
// Complex (C) fields take two tokens per element, the real and the imaginary part, so the shown
// form «(1.5,2)» typed back reads as 1.5 + 2i (an unbalanced "(" opening the real part and ")"
// closing the imaginary part are dropped); a missing imaginary part is an empty token.
//
// State: the prompt buffer of the last question (131 characters). Single-threaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <tuple>
#include <utility>

#include "output/field.h"
#include "dialogue/parse.h"
#include "output/text.h"

namespace zeltra::dialogue {

constexpr std::size_t kPromptLength = 131;
constexpr int kMaxAskFields = 20;

// ---- The body --------------------------------------------------------------------------------

// Asks one question with `fields`. use_def: show the current values as defaults and keep them
// on empty tokens. nch (when not null): the length of the answer line as typed, trailing blanks
// excluded. With no fields the prompt is written as a line when the terminal is the source.
void ask_fields(std::string_view prompt, std::span<const output::Field> fields, bool use_def,
                int* nch);
// One reading of the question: as ask_fields, but an answer that is refused (a number the
// calculator cannot read, its message shown) is not asked again: false, and the fields hold
// what was stored before the refused one. For a reader of rows, where the next line is the next
// row and a refused one must be said with its place.
bool ask_fields_once(std::string_view prompt, std::span<const output::Field> fields, bool use_def,
                     int* nch);

// Writes " <prompt>" as a line when the answer would come from the terminal; reads nothing.
void ask0(std::string_view prompt);
void baseask(std::string_view prompt);
// As ask0; nch is left unchanged.
void ask0s(std::string_view prompt, int& nch);

template <class... Args>
void ask(std::string_view prompt, Args&&... pairs) {
  static_assert(sizeof...(Args) % 2 == 0, "fields come in (format code, variable) pairs");
  static_assert(sizeof...(Args) / 2 <= kMaxAskFields, "at most 20 fields");
  auto fields = output::make_fields(std::forward<Args>(pairs)...);
  ask_fields(prompt, fields, false, nullptr);
}

template <class... Args>
void askd(std::string_view prompt, Args&&... pairs) {
  static_assert(sizeof...(Args) % 2 == 0, "fields come in (format code, variable) pairs");
  static_assert(sizeof...(Args) / 2 <= kMaxAskFields, "at most 20 fields");
  auto fields = output::make_fields(std::forward<Args>(pairs)...);
  ask_fields(prompt, fields, true, nullptr);
}

namespace detail {
template <class Tuple, std::size_t... I>
void asks_fields(std::string_view prompt, Tuple&& t, int& nch, std::index_sequence<I...>) {
  auto fields = output::make_fields(std::get<I>(std::forward<Tuple>(t))...);
  ask_fields(prompt, fields, false, &nch);
}
}  // namespace detail

// (prompt, code, variable, ..., nch): the last argument receives the answer length.
template <class... Args>
void asks(std::string_view prompt, Args&&... pairs_then_nch) {
  static_assert(sizeof...(Args) % 2 == 1, "fields in pairs, then the answer length");
  constexpr std::size_t n = sizeof...(Args) - 1;
  static_assert(n / 2 <= kMaxAskFields, "at most 20 fields");
  if constexpr (n == 0) {
    ask0s(prompt, pairs_then_nch...);
  } else {
    auto t = std::forward_as_tuple(std::forward<Args>(pairs_then_nch)...);
    int& nch = std::get<n>(t);
    detail::asks_fields(prompt, std::move(t), nch, std::make_index_sequence<n>{});
  }
}

// ---- The numbered names ----------------------------------------------------------------------

#define ZELTRA_ASK_ALIAS(N)                                                        \
  template <class... Args>                                                         \
  void ask##N(std::string_view prompt, Args&&... pairs) {                          \
    static_assert(sizeof...(Args) == 2 * (N), "ask" #N " takes " #N " fields");    \
    ask(prompt, std::forward<Args>(pairs)...);                                     \
  }                                                                                \
  template <class... Args>                                                         \
  void ask##N##s(std::string_view prompt, Args&&... pairs_then_nch) {              \
    static_assert(sizeof...(Args) == 2 * (N) + 1, "ask" #N "s takes " #N " fields and nch"); \
    asks(prompt, std::forward<Args>(pairs_then_nch)...);                           \
  }
#define ZELTRA_ASKD_ALIAS(N)                                                       \
  template <class... Args>                                                         \
  void ask##N##d(std::string_view prompt, Args&&... pairs) {                       \
    static_assert(sizeof...(Args) == 2 * (N), "ask" #N "d takes " #N " fields");   \
    askd(prompt, std::forward<Args>(pairs)...);                                    \
  }

ZELTRA_ASK_ALIAS(1)
ZELTRA_ASK_ALIAS(2)
ZELTRA_ASK_ALIAS(3)
ZELTRA_ASK_ALIAS(4)
ZELTRA_ASK_ALIAS(5)
ZELTRA_ASK_ALIAS(6)
ZELTRA_ASK_ALIAS(7)
ZELTRA_ASK_ALIAS(8)
ZELTRA_ASK_ALIAS(9)
ZELTRA_ASK_ALIAS(10)
ZELTRA_ASK_ALIAS(11)
ZELTRA_ASK_ALIAS(12)
ZELTRA_ASK_ALIAS(13)
ZELTRA_ASK_ALIAS(14)
ZELTRA_ASK_ALIAS(15)
ZELTRA_ASK_ALIAS(16)
ZELTRA_ASK_ALIAS(17)
ZELTRA_ASK_ALIAS(18)
ZELTRA_ASK_ALIAS(19)
ZELTRA_ASK_ALIAS(20)
ZELTRA_ASKD_ALIAS(1)
ZELTRA_ASKD_ALIAS(2)
ZELTRA_ASKD_ALIAS(3)
ZELTRA_ASKD_ALIAS(4)
ZELTRA_ASKD_ALIAS(5)
ZELTRA_ASKD_ALIAS(6)
ZELTRA_ASKD_ALIAS(7)
ZELTRA_ASKD_ALIAS(8)
ZELTRA_ASKD_ALIAS(9)
ZELTRA_ASKD_ALIAS(10)
#undef ZELTRA_ASK_ALIAS
#undef ZELTRA_ASKD_ALIAS

// ---- Small questions -------------------------------------------------------------------------

// Replaces the delimiter set by `chars`; at the terminal the new set is reported.
void set_ask_delims(std::string_view chars);

// Yes/no: Y or y true; N, n or an empty answer false; anything else is asked again.
bool ask_if(std::string_view prompt);
// Yes/no with the current answer shown as the default and kept on an empty answer; the result
// is also stored in `flag`.
bool ask_ifd(std::string_view prompt, bool& flag);

// Asks for a file name and opens it on `unit`: mode 'R' an existing file, 'U' new or existing,
// anything else opens nothing. status: 1 no name given (unit untouched), 0 opened, -1 the open
// failed (" *** Could not open file <name>: <reason>"). The name is taken whole (up to the
// longest answer); "R" opens only a regular file, "U" a result file (output/units.h).
void askfile(std::string_view prompt, int unit, char mode, int& status);

// Shows " <message> [old]" and reads the replacement after ": " (type 'I' for an integer, 'R'
// for a float; any other type character, or one that does not match the storage, reports
// *** UNDEFINED TYPE "x" *** and copies the old value). An empty answer gives 0.
void replace(std::string_view message, std::int32_t old_value, std::int32_t& new_value,
             char type = 'I');
void replace(std::string_view message, float old_value, float& new_value, char type = 'R');

// Shows "<message> [old] >" and reads a new text; an empty answer keeps the old text. `old_text`
// and `new_text` may be the same variable.
void creplace(std::string_view message, std::string_view old_text, std::span<char> new_text);
template <std::size_t N, std::size_t M>
void creplace(std::string_view message, const Text<N>& old_text, Text<M>& new_text) {
  creplace(message, old_text.view(), std::span<char>(new_text.data(), M));
}

}  // namespace zeltra::dialogue
