#include "dialogue/ask.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "output/conversions.h"
#include "output/failure.h"
#include "dialogue/input.h"
#include "dialogue/parse.h"
#include "output/record.h"
#include "dialogue/tell.h"
#include "output/units.h"

namespace zeltra::dialogue {

namespace {

// The prompt of the last question, cut to its 131 characters; every question overwrites it.
Text<kPromptLength> prompt_buffer;

// The prompt handed to the input layer: the text up to its last non-blank character and one
// blank to separate it from the answer.
std::string terminal_prompt(std::string_view text) {
  std::string p(trim_right(text));
  p += ' ';
  return p;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The question cycle

void ask0(std::string_view prompt) {
  prompt_buffer.assign(prompt);
  if (!answer_from_terminal()) return;
  std::string line = " ";
  line += prompt.substr(0, std::min(prompt.size(), kPromptLength));
  output::unit_write(output::kUnitStdout, line);
}

void baseask(std::string_view prompt) { ask0(prompt); }

void ask0s(std::string_view prompt, int& /*nch*/) { ask0(prompt); }

bool ask_fields_once(std::string_view prompt, std::span<const output::Field> fields, bool use_def,
                     int* nch) {
  if (fields.empty()) {
    ask0(prompt);
    return true;
  }
  // The joined answer line; static because it is large and every question overwrites it.
  static Text<kAnswerLength> answer;
  for (;;) {
    prompt_buffer.assign(prompt);
    std::string shown;
    if (use_def && answer_from_terminal()) {
      // The current values go into the prompt only when the answer is to be typed, not when it
      // comes from a file. The prompt is taken as the caller wrote it ("Range? "), so the
      // braces follow its own blank.
      TellLine composed;
      telld(prompt.substr(0, std::min(prompt.size(), kPromptLength)), fields, composed);
      shown = terminal_prompt(composed.view());
    } else {
      shown = terminal_prompt(prompt_buffer.view());
    }
    int typed = 0;
    // Asked again without an answer having been read (a command line such as "\=x" was typed).
    if (read_answer(shown, answer, typed) == AnswerStatus::ask_again) continue;

    if (!parse_fields(answer.view(), fields, use_def)) return false;
    if (nch != nullptr) *nch = typed;
    return true;
  }
}

namespace {

// An answer a question refuses, in batch mode: asked again, the question would take the script's
// next line, meant for another prompt, and the script would run on out of step (its commands
// read as answers, its answers as commands). The session stops there, as it does at a command
// no menu knows. A line of a data file (a DB table the reader reads) is no line of the script:
// the question reads the table's next line, as at the terminal.
void refused_in_batch(std::string_view prompt) {
  if (!loc_batch() || last_answer_place().data) return;
  output::stop_failed(output::ExitStatus::bad_input,
                      "answer refused at the prompt \"" + std::string(trim(prompt)) + "\"");
}

}  // namespace

void ask_fields(std::string_view prompt, std::span<const output::Field> fields, bool use_def,
                int* nch) {
  while (!ask_fields_once(prompt, fields, use_def, nch)) refused_in_batch(prompt);
}

// ---------------------------------------------------------------------------------------------
// Small questions

void set_ask_delims(std::string_view chars) {
  parse_set_delims(chars);
  if (!loc_batch()) parse_write_delims();
}

bool ask_if(std::string_view prompt) {
  for (;;) {
    Text<4> answer;
    ask1(prompt, "4S", answer);
    switch (answer[0]) {
      case 'Y':
      case 'y':
        return true;
      case ' ':
      case 'N':
      case 'n':
        return false;
      default:
        output::write_free(output::kUnitStdout, "Please answer Y or N.");
        refused_in_batch(prompt);
    }
  }
}

bool ask_ifd(std::string_view prompt, bool& flag) {
  for (;;) {
    Text<4> answer(flag ? "Y" : "N");
    ask1d(prompt, "4A", answer);
    switch (answer[0]) {
      case 'Y':
      case 'y':
        flag = true;
        return true;
      case 'N':
      case 'n':
        flag = false;
        return false;
      case ' ':
        return flag;
      default:
        output::write_free(output::kUnitStdout, "Please answer Y or N.");
        refused_in_batch(prompt);
    }
  }
}

void askfile(std::string_view prompt, int unit, char mode, int& status) {
  FileName name;
  int nch = 0;
  ask1s(prompt, "512S", name, nch);
  if (nch == 0) {
    status = 1;
    return;
  }
  output::unit_close(unit);
  bool opened = false;
  std::string error = "nothing is opened in this mode";
  // A file to read is read only when it is a regular file; a file to write is a result file:
  // one that cannot be written is refused, and a full disk later is said, not fatal.
  if (mode == 'R') {
    opened = output::unit_open_regular(unit, name.trimmed(), &error);
  } else if (mode == 'U') {
    opened = output::unit_open_result(unit, name.trimmed(), &error);
  }
  // Another mode opens nothing, and the caller must not go on to read a closed unit as if a
  // file were there: it is reported as a failed open.
  if (!opened) {
    output::unit_write(output::kUnitStdout,
                       " *** Could not open file " + std::string(name.trimmed()) + ": " + error);
    status = -1;
  } else {
    status = 0;
  }
}

namespace {

std::string without_blanks(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c != ' ') out += c;
  return out;
}

void undefined_type(char type) {
  std::string line = "*** UNDEFINED TYPE \"";
  line += type;
  line += "\" ***";
  output::unit_write(output::kUnitStdout, line);
}

void show_old(std::string_view message, std::string_view old_text) {
  std::string line = " ";
  line += message;
  output::unit_write(output::kUnitStdout, line, false);
  output::unit_write(output::kUnitStdout, " [" + without_blanks(old_text) + "]", false);
}

}  // namespace

void replace(std::string_view message, std::int32_t old_value, std::int32_t& new_value,
             char type) {
  if (type != 'I') {
    output::unit_write(output::kUnitStdout, " " + std::string(message), false);
    undefined_type(type);
    new_value = old_value;
    return;
  }
  show_old(message, std::to_string(old_value));  // the I14 text without its blanks
  const char code[2] = {type, '\0'};
  ask1(": ", code, new_value);
}

void replace(std::string_view message, float old_value, float& new_value, char type) {
  if (type != 'R') {
    output::unit_write(output::kUnitStdout, " " + std::string(message), false);
    undefined_type(type);
    new_value = old_value;
    return;
  }
  const Text<32> old_text = output::realtoch_v(old_value, 11, 7);
  show_old(message, old_text.trimmed());
  const char code[2] = {type, '\0'};
  ask1(": ", code, new_value);
}

void creplace(std::string_view message, std::string_view old_text, std::span<char> new_text) {
  // The old text first: the caller may pass the same variable twice.
  const std::string old_copy(old_text);
  std::string prompt(trim_right(message));
  prompt += " [";
  prompt += trim_right(old_copy);
  prompt += "] >";
  if (prompt.size() > 80) prompt.resize(80);

  char code[16];
  std::snprintf(code, sizeof code, "%03zuA", new_text.size());
  // As long as any answer: a new file name must not be cut to the name of another file.
  Text<kPhysicalLength> answer;
  int nch = 0;
  ask1s(trim_right(prompt), std::string_view(code), answer, nch);

  const std::string_view from = nch > 0 ? answer.view() : std::string_view(old_copy);
  const std::size_t n = std::min(from.size(), new_text.size());
  std::copy_n(from.data(), n, new_text.begin());
  std::fill(new_text.begin() + static_cast<std::ptrdiff_t>(n), new_text.end(), ' ');
}

}  // namespace zeltra::dialogue
