// Command menus: the cmli family.
//
// A menu is one question whose first field is the command word (the first blank-delimited word
// of the answer, upper-cased and matched by prefix against a table of names) followed by the
// caller's argument fields, filled from the rest of the line by the ask rules (ask.h):
//
//   static constexpr std::string_view kFftMenu = "COMPLEX DATA    TIME_RNG ... QUIT    ";
//   int icmd;
//   cmli("FFT: ", 12, -8, kFftMenu, icmd, "4R", range);     // or cmli1(...)
//
// The table holds ncmd names of |name_length| characters each (8 in every menu), blank-padded,
// upper case; an all-blank name is chosen by an empty answer. The earlier name wins when a word
// is a prefix of several. "?" lists the commands and HELP opens the help text (at the terminal
// only); an unrecognised word is reported and asked again, which also abandons all indirect
// input; in batch mode it ends the program. Around its own parsing a menu always splits at
// commas, whatever delimiters the user set.
//
// State: the menu settings (upper-casing, abbreviations, whether an unrecognised command leaves
// indirect input alone) for the run; the help settings live in the help module.
#pragma once

#include <span>
#include <string_view>
#include <utility>

#include "output/field.h"

namespace zeltra::dialogue {

constexpr int kMaxCmliFields = 19;

struct CmliSettings {
  bool upper = true;      // the typed word is upper-cased before matching
  bool abbrev = true;     // a typed word matches any name that begins with it
  bool indir_ok = false;  // an unrecognised command leaves indirect input open
};
extern CmliSettings cmli_settings;

// The body: icmd = 1-based index of the chosen command (0 and nothing asked when ncmd < 1).
// The commands listed in `submenus` open a menu of their own: what is typed after such a
// command is not read as its arguments but handed to that menu's question as its answer
// (input.h, answer_ahead), so "APODIZE NONE" chooses in one line what "APODIZE", then "NONE",
// chooses in two; their arguments stay 0.
void cmli_fields(std::string_view prompt, int ncmd, int name_length, std::string_view table,
                 int& icmd, std::span<const output::Field> args,
                 std::span<const int> submenus = {});

// A menu with sub-menu commands (see cmli_fields).
template <class... Args>
void cmli_sub(std::string_view prompt, int ncmd, int name_length, std::string_view table,
              std::span<const int> submenus, int& icmd, Args&&... pairs) {
  static_assert(sizeof...(Args) % 2 == 0, "fields come in (format code, variable) pairs");
  static_assert(sizeof...(Args) / 2 <= kMaxCmliFields, "at most 19 argument fields");
  auto fields = output::make_fields(std::forward<Args>(pairs)...);
  cmli_fields(prompt, ncmd, name_length, table, icmd, fields, submenus);
}

template <class... Args>
void cmli(std::string_view prompt, int ncmd, int name_length, std::string_view table, int& icmd,
          Args&&... pairs) {
  static_assert(sizeof...(Args) % 2 == 0, "fields come in (format code, variable) pairs");
  static_assert(sizeof...(Args) / 2 <= kMaxCmliFields, "at most 19 argument fields");
  auto fields = output::make_fields(std::forward<Args>(pairs)...);
  cmli_fields(prompt, ncmd, name_length, table, icmd, fields);
}

#define ZELTRA_CMLI_ALIAS(N)                                                                \
  template <class... Args>                                                                  \
  void cmli##N(std::string_view prompt, int ncmd, int name_length, std::string_view table, \
               int& icmd, Args&&... pairs) {                                                \
    static_assert(sizeof...(Args) == 2 * (N), "cmli" #N " takes " #N " argument fields");   \
    cmli(prompt, ncmd, name_length, table, icmd, std::forward<Args>(pairs)...);             \
  }
ZELTRA_CMLI_ALIAS(0)
ZELTRA_CMLI_ALIAS(1)
ZELTRA_CMLI_ALIAS(2)
ZELTRA_CMLI_ALIAS(3)
ZELTRA_CMLI_ALIAS(4)
ZELTRA_CMLI_ALIAS(5)
ZELTRA_CMLI_ALIAS(6)
ZELTRA_CMLI_ALIAS(7)
ZELTRA_CMLI_ALIAS(8)
ZELTRA_CMLI_ALIAS(9)
ZELTRA_CMLI_ALIAS(10)
ZELTRA_CMLI_ALIAS(11)
ZELTRA_CMLI_ALIAS(12)
ZELTRA_CMLI_ALIAS(13)
ZELTRA_CMLI_ALIAS(14)
ZELTRA_CMLI_ALIAS(15)
ZELTRA_CMLI_ALIAS(16)
ZELTRA_CMLI_ALIAS(17)
ZELTRA_CMLI_ALIAS(18)
ZELTRA_CMLI_ALIAS(19)
#undef ZELTRA_CMLI_ALIAS

void cmli_upper(bool flag);
void cmli_abbrev(bool flag);
void cmli_indir_ok(bool flag);
// The help directory, help-file name and starting topic used when HELP is typed at a menu.
void cmli_help(std::string_view directory, std::string_view file, std::string_view topic);

}  // namespace zeltra::dialogue
