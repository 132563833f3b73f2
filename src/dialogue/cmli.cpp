#include "dialogue/cmli.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "dialogue/ask.h"
#include "output/conversions.h"
#include "output/failure.h"
#include "dialogue/help.h"
#include "dialogue/input.h"
#include "dialogue/parse.h"
#include "output/record.h"
#include "output/units.h"

namespace zeltra::dialogue {

CmliSettings cmli_settings;

void cmli_upper(bool flag) { cmli_settings.upper = flag; }
void cmli_abbrev(bool flag) { cmli_settings.abbrev = flag; }
void cmli_indir_ok(bool flag) { cmli_settings.indir_ok = flag; }
void cmli_help(std::string_view directory, std::string_view file, std::string_view topic) {
  init_help(directory, file, topic);
}

namespace {

constexpr int kListWidth = 72;    // the command listing fills 72 columns
constexpr int kMaxNameLength = 132;  // no answer word is longer than a physical line

// Name i (1-based) of the table, `mch` characters; a table shorter than ncmd names reads as
// blanks past its end rather than beyond it.
std::string command_name(std::string_view table, int i, int mch) {
  std::string name(static_cast<std::size_t>(mch), ' ');
  const std::size_t from = static_cast<std::size_t>(i - 1) * static_cast<std::size_t>(mch);
  if (from < table.size()) {
    const std::size_t n = std::min(table.size() - from, static_cast<std::size_t>(mch));
    std::copy_n(table.data() + from, n, name.begin());
  }
  return name;
}

// The names that can be typed: a blank entry (the command of an empty line) is neither listed
// nor counted.
void list_commands(std::string_view table, int ncmd, int mch) {
  std::vector<std::string> names;
  for (int i = 1; i <= ncmd; ++i) {
    std::string name = command_name(table, i, mch);
    if (name.find_first_not_of(' ') != std::string::npos) names.push_back(std::move(name));
  }
  const int count = static_cast<int>(names.size());
  output::write_record(output::kUnitStdout, R"(1X, I2, " CMLI Commands:")", count);
  const int column = mch + 2;
  const int per_line = std::max(1, kListWidth / column);
  const int lines = (count + per_line - 1) / per_line;
  for (int row = 0; row < lines; ++row) {
    std::string line(kListWidth, ' ');
    for (int c = 0; c < per_line; ++c) {
      const int i = row * per_line + c;
      if (i >= count) break;
      const std::string& name = names[static_cast<std::size_t>(i)];
      const std::size_t at = static_cast<std::size_t>(c * column);
      if (at >= line.size()) break;
      line.replace(at, std::min(name.size(), line.size() - at), name, 0,
                   std::min(name.size(), line.size() - at));
    }
    output::unit_write(output::kUnitStdout, " " + line);
  }
  output::unit_write(output::kUnitStdout, "  ");
}

void unrecognised(std::string_view word, int mch) {
  std::string line = " *** CMLI -- Unrecognized Command \"";
  line += word.substr(0, static_cast<std::size_t>(std::min(mch, 8)));
  line += '"';
  output::unit_write(output::kUnitStdout, line);
  output::unit_write(output::kUnitStdout, "");
}

}  // namespace

namespace {

// The arguments of a command from the rest of its line, as the ask rules fill them; false
// after a number that cannot be evaluated (the evaluator has said why).
bool parse_arguments(std::string_view rest, std::span<const output::Field> args) {
  return parse_fields(rest, args, false);
}

}  // namespace

void cmli_fields(std::string_view prompt, int ncmd, int name_length, std::string_view table,
                 int& icmd, std::span<const output::Field> args, std::span<const int> submenus) {
  icmd = 0;
  if (ncmd < 1) return;
  // Every menu passes -8; the bounds only keep a wrong caller from reading outside the word.
  const int mch = std::clamp(name_length < 0 ? -static_cast<long long>(name_length)
                                             : static_cast<long long>(name_length),
                             1LL, static_cast<long long>(kMaxNameLength));
  char code[8];
  std::snprintf(code, sizeof code, "%3dW", mch);

  // The word padded to at least four characters, for the "?" and HELP tests.
  std::string word(static_cast<std::size_t>(std::max(mch, 4)), ' ');
  std::vector<output::Field> fields;
  fields.reserve(args.size() + 1);
  fields.push_back(output::Field{std::string_view(code),
                                 output::FieldRef(word.data(), static_cast<std::size_t>(mch))});
  // With sub-menu commands the rest of the line is read whole first: whether it is arguments
  // depends on the command.
  Text<kParseLineLength> rest;
  if (submenus.empty()) {
    fields.insert(fields.end(), args.begin(), args.end());
  } else {
    fields.push_back(output::Field{"512A", output::FieldRef(rest)});
  }

  for (;;) {
    // Menus split their arguments at commas whatever the user set with backslash commands.
    parse_push_delims(",");
    const bool was_menu = set_ask_menu(true);
    ask_fields(prompt, fields, false, nullptr);
    set_ask_menu(was_menu);
    parse_pop_delims();

    const std::string_view typed(word.data(), static_cast<std::size_t>(mch));
    const int blanks = static_cast<int>(std::count(typed.begin(), typed.end(), ' '));
    const int nchr = std::max(mch - blanks, 1);
    if (cmli_settings.upper) output::case_upper(nchr, std::span<char>(word.data(), word.size()));

    const bool online = !loc_batch();
    const std::string_view first4(word.data(), 4);
    if (first4 == "?   ") {
      if (online) {
        list_commands(table, ncmd, mch);
        continue;
      }
    } else if (first4 == "HELP") {
      if (online) {
        help(cb_ask_help.path.view(), cb_ask_help.file.view(), cb_ask_help.topic.view());
        continue;
      }
    } else {
      // No check for ambiguity: the earlier name wins ("F" is FREQBINS before FFT(GO)).
      const int lch = cmli_settings.abbrev ? nchr : mch;
      bool bad_number = false;
      for (int i = 1; i <= ncmd; ++i) {
        const std::string name = command_name(table, i, mch);
        if (std::string_view(name).substr(0, static_cast<std::size_t>(lch)) ==
            typed.substr(0, static_cast<std::size_t>(lch))) {
          if (submenus.empty()) {
            icmd = i;
            return;
          }
          const bool opens_menu =
              std::find(submenus.begin(), submenus.end(), i) != submenus.end();
          parse_push_delims(",");
          const bool read =
              parse_arguments(opens_menu ? std::string_view() : rest.view(), args);
          parse_pop_delims();
          if (!read) {  // a bad number: the menu is asked again
            bad_number = true;
            break;
          }
          if (opens_menu && !rest.blank()) answer_ahead(rest.trimmed());
          icmd = i;
          return;
        }
      }
      if (bad_number) continue;
    }

    unrecognised(typed, mch);
    if (!online) {
      // A script that runs on past a command it does not have would answer the wrong prompts.
      output::stop_failed(output::ExitStatus::bad_input,
                          "unrecognised command \"" + std::string(trim_right(typed)) +
                              "\" at the prompt \"" + std::string(trim_right(prompt)) + "\"");
    }
    if (!cmli_settings.indir_ok) {
      // Back to the terminal: a command file that went wrong must not run on.
      // Each call drops the caller's unit or one level; the bound only guards against a loop.
      for (int n = 0; n <= kMaxIndirectDepth + 1 && interact_source_is_indirect(); ++n)
        set_ask_indir(0, 0);
    }
  }
}

}  // namespace zeltra::dialogue
