#include "dialogue/input.h"

#include <readline/history.h>
#include <readline/readline.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "calc/eval.h"
#include "calc/evaltab.h"
#include "output/conversions.h"
#include "output/failure.h"
#include "output/interrupt.h"
#include "dialogue/help.h"
#include "dialogue/parse.h"
#include "output/record.h"
#include "output/units.h"

namespace zeltra::dialogue {

AskLuns ask_luns;

namespace {

// ==== Persistent state of the layer ===========================================================

struct InputState {
  bool echo = true;       // echo lines read from files or the caller's unit
  bool create = false;    // a recording file is open ...
  int lun_cr = 0;         // ... on this unit
  bool noisy_cr = true;   // prompts go into the recording as "!! " comments
  bool calc = false;      // calculator mode is running
  int iloop = 0;          // pass of the running "\L" loop (0: none)
  int nloop = 0;          // its limit
  // The source the running loop repeats: the indirect level (1 ... 10) and its unit, or level 0
  // for the caller's unit. The end of any other source (a file the looped one includes) is not
  // a pass of the loop; counting it as one rewound the included file instead of returning from
  // it, and a loop over a file that includes another never ended.
  int loop_level = 0;
  int loop_unit = 0;
  bool suspend_ind = false;  // indirect input suspended by "\-@" ...
  int jlunsav = 0;           // ... with the depth
  int mylunsav = 0;          // ... and the unit of the current file saved
  // The units of every suspended level: a file pushed at the terminal while input is suspended
  // takes level 1 again, and the outer levels must come back on resuming.
  std::array<std::int32_t, kMaxIndirectDepth> lunsav{};
  int forced_mode = -1;      // tests: -1 real, 0 interactive, 1 batch
  // Data mode, and which levels are data files (see input.h): their lines are never commands.
  // The flags of suspended levels are kept with their units.
  bool data_files = false;
  std::array<bool, kMaxIndirectDepth> data_level{};
  std::array<bool, kMaxIndirectDepth> data_levelsav{};
  bool echo_before_data = true;  // the echo setting when data mode was turned on
  bool menu = false;             // a menu question is being asked (set_ask_menu)
  // Physical lines read so far from each indirect level and from the caller's unit (for the
  // place of an answer in its file), and the place of the last answer.
  std::array<int, kMaxIndirectDepth> lines_read{};
  int caller_lines_read = 0;
  std::string answer_file;
  int answer_line = 0;
  bool answer_data = false;  // the last answer came from a data file
  // The innermost file was put there by a push beyond the nesting limit, and no answer has been
  // read since. A second such push in a row is dropped: a file that includes itself would
  // otherwise replace itself for ever.
  bool overflow_replaced = false;
  // An answer handed on by a menu (the rest of its command line, for the menu the command
  // opens): the next question takes it before any source is read.
  std::string ahead;
  bool have_ahead = false;
};

InputState state;

// Where the physical line of the answer being read came from.
enum class Source { terminal, indirect, caller };

constexpr std::string_view kSuspendMessage =
    " *** ASK:  Indirect input Suspended by \"\\-@\" command.  Resume with \"\\@\"  ***";

const std::string kLimit = std::to_string(kPhysicalLength);
const std::string kOverlongAnswer =
    " *** ASK:  Answer longer than " + kLimit + " characters refused ***";

// A line longer than the dialogue takes; `file` names where it came from ("" for the terminal).
void refuse_long_line(const std::string& file) {
  output::unit_write(output::kUnitStdout, " *** ASK:  Line longer than " + kLimit +
                                              " characters" +
                                              (file.empty() ? "" : " in " + file) +
                                              " refused ***");
}

// A source whose "lines" do not end: a binary file, a device.
void refuse_non_text(const std::string& what) {
  output::unit_write(output::kUnitStdout, " *** ASK:  " + what + " holds no lines of text ***");
}

// Characters from 1-based position `from` to the end of `s` (empty when beyond it).
std::string_view from_position(std::string_view s, std::size_t from) {
  return from - 1 < s.size() ? s.substr(from - 1) : std::string_view("");
}

int current_unit() { return ask_luns.lun[static_cast<std::size_t>(ask_luns.depth - 1)]; }

void close_recording() {
  if (state.create) output::unit_close(state.lun_cr);
  state.create = false;
  state.lun_cr = 0;
}

// Reads one record of a file as a physical line (a carriage return left by an editor from
// elsewhere is not part of it). A line longer than the dialogue takes is refused here, with the
// file named (ReadStatus::too_long); a file without lines of text is said to be one
// (ReadStatus::error).
output::ReadStatus read_file_line(int unit, std::string& record) {
  const output::ReadStatus status = output::unit_read(unit, record, kPhysicalLength);
  if (status == output::ReadStatus::too_long) refuse_long_line(output::unit_name(unit));
  if (status == output::ReadStatus::error) refuse_non_text(output::unit_name(unit));
  return status;
}

// What the terminal reader got.
enum class TerminalLine { line, end, too_long, interrupted };

TerminalLine read_terminal(std::string_view prompt, std::string& typed, std::size_t limit);

bool use_readline() { return state.forced_mode < 0 && ::isatty(STDIN_FILENO) != 0; }

// ==== Indirect files ==========================================================================

// The source lines are being read from: the caller's unit (level 0) before the current
// indirect file (its level); -1 for the terminal.
int reading_level() {
  if (ask_luns.caller_flag != 0) return 0;
  return ask_luns.depth > 0 ? ask_luns.depth : -1;
}
int unit_of_level(int level) {
  return level == 0 ? ask_luns.caller_unit : ask_luns.lun[static_cast<std::size_t>(level - 1)];
}

// A source read again from its start counts its lines from 1 again.
void restart_line_count(int level) {
  if (level == 0) {
    state.caller_lines_read = 0;
  } else if (level >= 1 && level <= kMaxIndirectDepth) {
    state.lines_read[static_cast<std::size_t>(level - 1)] = 0;
  }
}

// A loop whose source goes (its file closed, the caller's unit given up) is over, however it
// went: a later "\L" starts a new loop instead of counting passes of the old one.
void end_loop_of(int level) {
  if (state.iloop > 0 && state.loop_level == level) state.iloop = 0;
}
void clear_caller_flag() {
  ask_luns.caller_flag = 0;
  end_loop_of(0);
}
void pop_level() {
  end_loop_of(ask_luns.depth);
  output::unit_close(current_unit());
  ask_luns.lun[static_cast<std::size_t>(ask_luns.depth - 1)] = 0;
  state.data_level[static_cast<std::size_t>(ask_luns.depth - 1)] = false;
  --ask_luns.depth;
}

bool reading_data_file(Source source) {
  return source == Source::indirect && ask_luns.depth > 0 &&
         state.data_level[static_cast<std::size_t>(ask_luns.depth - 1)];
}

// The lines the input layer carries out instead of handing them to the question. A line of a
// data file is an answer whatever it begins with; only comments and message lines, which do
// nothing beyond the terminal, keep their meaning there.
bool is_command_line(std::string_view text, bool data) {
  if (text.empty()) return false;
  switch (text.front()) {
    case '!':
    case '"':
      return true;
    case '@':
    case '\\':
    case '$':
      return !data;
    case '?':
      return !data && text.starts_with("??");
    default:
      return false;
  }
}

// "\-e" or "\e" alone on its line (either case): the one command a data file may give.
bool is_echo_switch(std::string_view text) {
  if (text == "\\e" || text == "\\E") return true;
  return text.size() == 3 && text[0] == '\\' && text[1] == '-' &&
         output::upper_char(text[2]) == 'E';
}

// Pushes `name` as a new level. `strict` (set_ask_file): more than ten levels always stop, and
// no free unit counts as a failed open. The name is used whole, as typed: a name cut short
// would open another file.
void push_indirect(std::string_view name, bool strict) {
  const bool batch = loc_batch();
  ++ask_luns.depth;
  if (ask_luns.depth > kMaxIndirectDepth) {
    output::write_record(
        output::kUnitStdout,
        R"(/, " *** ASK:  Attempt to nest Indirect", " files more than 10 deep ***", /)");
    ask_luns.depth = kMaxIndirectDepth;
    if (batch || strict)
      output::stop_failed(output::ExitStatus::bad_input,
                          "command files nested more than 10 deep");
    if (state.overflow_replaced) return;
    // The new file replaces the innermost one, which is closed so that its unit is not lost.
    state.overflow_replaced = true;
    end_loop_of(ask_luns.depth);
    output::unit_close(current_unit());
  }
  const int unit = output::unit_first_free(kMyLun0 - 1, 1);
  ask_luns.lun[static_cast<std::size_t>(ask_luns.depth - 1)] = unit;
  state.lines_read[static_cast<std::size_t>(ask_luns.depth - 1)] = 0;
  state.data_level[static_cast<std::size_t>(ask_luns.depth - 1)] = state.data_files;
  const std::string file(trim_right(name));
  // Only a regular file is read as commands or a table: a directory or a device is refused
  // before it is opened, and a FIFO is never waited on.
  std::string error = "no free unit";
  const bool opened = unit != 0 && output::unit_open_regular(unit, file, &error);
  if (opened) return;
  // Said in batch mode too: the lines that follow were meant for the file's questions, and a
  // script that runs on without it answers the wrong prompts.
  output::write_record(output::kUnitStdout,
                       R"(" *** ASK:  Cannot Open #", I2, " Indirect file on LUN", I3, ": ", A, ": ", A)",
                       ask_luns.depth, unit, file, error);
  if (unit != 0) output::unit_close(unit);
  ask_luns.lun[static_cast<std::size_t>(ask_luns.depth - 1)] = 0;
  state.data_level[static_cast<std::size_t>(ask_luns.depth - 1)] = false;
  ask_luns.depth = std::max(ask_luns.depth - 1, 0);
  if (batch)
    output::stop_failed(output::ExitStatus::bad_input,
                        "command file \"" + file + "\" cannot be read: " + error);
}

// The end of the caller's unit or of the current indirect file (also a running loop's "\L").
void end_of_source(bool batch) {
  const int level = reading_level();
  const bool loop_source = state.iloop > 0 && level >= 0 && level == state.loop_level;
  if (loop_source) {
    if (state.iloop < state.nloop) {
      ++state.iloop;
      output::unit_rewind(state.loop_unit);
      restart_line_count(state.loop_level);
      return;
    }
    state.iloop = 0;
  } else if (level < 0) {
    state.iloop = 0;
  }
  if (ask_luns.caller_flag != 0) {
    clear_caller_flag();
  } else if (ask_luns.depth > 0) {
    pop_level();
  } else if (batch) {
    output::stop_silent();
  } else {
    close_recording();
  }
}

// ==== Command lines ===========================================================================

// The help-file name of "??name" and "\H name": the line from its third character when the
// line is longer than three characters, else the settings' file name.
std::string help_file_of(std::string_view text) {
  if (text.size() > 3) return std::string(from_position(text, 3));
  return cb_ask_help.file.str();
}

void write_value(double value) {
  output::write_record(output::kUnitStdout, "G20.8", value);
}

// "\C": evaluates lines until an empty one. Lines beginning with a backslash are not
// evaluated; calculator mode simply goes on.
void calculator_mode(bool batch) {
  state.calc = true;
  for (;;) {
    std::string text;
    if (batch && ask_luns.depth < 1) break;  // in batch mode only a command file feeds it
    if (!batch) {
      std::string typed;
      const TerminalLine got = read_terminal("CALC> ", typed, kPhysicalLength);
      if (got == TerminalLine::end || got == TerminalLine::interrupted) break;
      if (got == TerminalLine::too_long) continue;
      text = std::string(trim_right(typed));
    } else {
      const output::ReadStatus status = read_file_line(current_unit(), text);
      if (status == output::ReadStatus::too_long) continue;
      if (status != output::ReadStatus::ok) break;
      text = std::string(trim_right(text));
    }
    if (trim_left(text).empty()) break;
    if (text.front() == '\\') continue;
    double value = 0.0;
    if (calc::loc_eval(text, value) && !batch && ask_luns.caller_flag == 0) write_value(value);
  }
  state.calc = false;
}

// "\T name": shows a text file.
void type_file(std::string_view rest, bool batch) {
  std::string name(trim_right(trim_left(rest)));
  if (name.empty()) {
    if (batch || ask_luns.caller_flag != 0) return;
    Text<kPhysicalLength> typed;
    getinput("Filename to TYPE? ", typed);
    name = std::string(trim_right(trim_left(typed.view())));
  }
  const int unit = output::unit_first_free(kFirstTypeUnit, kLastTypeUnit);
  if (unit == 0) return;
  std::string error;
  bool ok = output::unit_open_regular(unit, name, &error);
  if (ok) {
    // Each line is shown as an 80-column record: its first 79 characters after a blank.
    std::string record;
    output::ReadStatus status;
    while ((status = output::unit_read(unit, record, 80)) == output::ReadStatus::ok ||
           status == output::ReadStatus::too_long) {
      output::unit_write(output::kUnitStdout,
                         " " + std::string(trim_right(std::string_view(record).substr(
                                   0, std::min<std::size_t>(record.size(), 79)))));
    }
    ok = status == output::ReadStatus::end_of_file;
    if (!ok) error = "holds no lines of text";
  }
  if (!ok && !batch) {
    output::write_record(output::kUnitStdout, R"(" *** ASK:  Cannot Open ", A, " on LUN", I3, ": ", A)",
                         name, unit, error);
  }
  output::unit_close(unit);
}

// "\L count": starts a loop over the current file, or ends one pass of a running loop.
void loop_command(std::string_view rest, Source source, bool batch) {
  if (state.iloop >= 1) {
    end_of_source(batch);
    return;
  }
  double count = 0.0;
  const std::string expression(trim_right(rest));
  // An empty count, or one that does not evaluate (or gives no number, as sqrt(-1)), counts
  // as 0 (one more pass).
  if (trim_left(expression).empty() || !calc::loc_eval(expression, count) || std::isnan(count))
    count = 0.0;
  state.nloop = static_cast<int>(std::clamp(count, -2.0e9, 2.0e9));
  if (source == Source::terminal) return;
  state.loop_level = source == Source::caller ? 0 : ask_luns.depth;
  state.loop_unit = unit_of_level(state.loop_level);
  output::unit_rewind(state.loop_unit);
  restart_line_count(state.loop_level);
  state.iloop = 1;
}

// A line beginning with a backslash. `text` is the answer line up to its last character.
void backslash_command(std::string& text, Source source, bool batch) {
  // Commands may be typed in either case, but only the command letter (after "-", the letter
  // that follows it) is one: the rest of the line is the user's own text, an expression or a
  // file name, and must reach the command as typed ("\=sqrt(2)", "\Tnotes.txt").
  if (text.size() >= 2) text[1] = output::upper_char(text[1]);
  if (text.size() >= 3 && text[1] == '-') text[2] = output::upper_char(text[2]);
  const char letter = text.size() >= 2 ? text[1] : ' ';
  const char minus_letter = (letter == '-' && text.size() >= 3) ? text[2] : ' ';
  const bool may_report = !batch && ask_luns.caller_flag == 0;
  auto char_at = [&](std::size_t pos) { return pos <= text.size() ? text[pos - 1] : ' '; };

  switch (letter) {
    case 'C':
      calculator_mode(batch);
      return;
    case '=': {
      double value = 0.0;
      if (calc::loc_eval(std::string(from_position(text, 3)), value) && may_report)
        write_value(value);
      return;
    }
    case 'T':
      type_file(from_position(text, 3), batch);
      return;
    case 'D':
      parse_add_delim(char_at(4));
      if (!batch) parse_write_delims();
      return;
    case 'G':
      parse_add_ignore(char_at(4));
      if (!batch) parse_write_ignore();
      return;
    case 'E':
      state.echo = true;
      return;
    case 'N':
      state.noisy_cr = true;
      return;
    case '@':
      if (state.suspend_ind && ask_luns.depth < 1) {
        ask_luns.depth = state.jlunsav;
        ask_luns.lun = state.lunsav;
        state.data_level = state.data_levelsav;
        ask_luns.lun[static_cast<std::size_t>(ask_luns.depth - 1)] = state.mylunsav;
        state.suspend_ind = false;
      }
      return;
    case 'H':
      if (may_report) help(cb_ask_help.path.view(), help_file_of(text), "ASK");
      return;
    case 'L':
      loop_command(from_position(text, 3), source, batch);
      return;
    case '-':
      switch (minus_letter) {
        case 'D':
          parse_delete_delim(char_at(5));
          if (!batch) parse_write_delims();
          return;
        case 'G':
          parse_delete_ignore(char_at(5));
          if (!batch) parse_write_ignore();
          return;
        case 'E':
          state.echo = false;
          return;
        case 'N':
          state.noisy_cr = false;
          return;
        case '@':
          if (ask_luns.depth >= 1 && !state.suspend_ind) {
            state.jlunsav = ask_luns.depth;
            state.mylunsav = current_unit();
            state.lunsav = ask_luns.lun;
            state.data_levelsav = state.data_level;
            ask_luns.depth = 0;
            output::unit_write(output::kUnitStdout, kSuspendMessage);
            state.suspend_ind = true;
          }
          return;
        case 'I':
          clear_caller_flag();
          return;
        default:
          break;
      }
      break;
    default:
      break;
  }
  if (!batch) {
    std::string shown = text.substr(0, std::min<std::size_t>(text.size(), 2));
    shown.resize(2, ' ');
    output::unit_write(output::kUnitStdout, " *** ASK:  Unknown Command \"" + shown + "\"");
  }
}

// Opens the recording file ("@+name") on the first free unit from 83 up.
void start_recording(std::string_view name) {
  close_recording();
  const int u = output::unit_first_free(kMyLun0, output::kMaxUnit);
  std::string error = "no free unit";
  const std::string file(trim_right(name));
  // A recording is a result file: a full disk stops it with a message, not the session.
  if (u != 0 && output::unit_open_result(u, file, &error)) {
    state.create = true;
    state.lun_cr = u;
    return;
  }
  // Not a word today would mean a session that the user believes recorded is lost.
  output::unit_write(output::kUnitStdout,
                     " *** ASK:  Cannot record into \"" + file + "\": " + error + " ***");
}

void record_line(std::string_view prompt, std::string_view text, bool continuation) {
  if (!continuation) {
    if (state.noisy_cr)
      output::unit_write(state.lun_cr, "!! " + std::string(trim_right(prompt)) + " ");
    // Command lines go in flush left, answers after a blank, so that an answer beginning with a
    // command character still replays as an answer. Comments and message lines count as
    // command lines too: typed, they are not answers, and replayed they must not become any.
    const bool command =
        !text.empty() && std::string_view("\\@?$!\"").find(text.front()) != std::string_view::npos;
    output::unit_write(state.lun_cr, command ? std::string(text) : " " + std::string(text));
  } else {
    // A continued piece never starts a command line, so it is stored exactly as typed.
    output::unit_write(state.lun_cr, text);
  }
  // A write the system refused has been reported and the file closed: recording is over.
  if (output::unit_failed(state.lun_cr)) {
    output::unit_close(state.lun_cr);
    state.create = false;
    state.lun_cr = 0;
  }
}

}  // namespace

bool answer_interrupt() {
  if (!output::interrupt_pending()) return false;
  const bool files = ask_luns.caller_flag != 0 || ask_luns.depth > 0 || state.suspend_ind;
  for (int n = 0; n <= kMaxIndirectDepth + 1 && interact_source_is_indirect(); ++n)
    set_ask_indir(0, 0);
  if (state.suspend_ind) {
    // The files put aside by "\-@" go too: nothing is to take up what was stopped.
    for (std::size_t k = 0; k < static_cast<std::size_t>(kMaxIndirectDepth); ++k) {
      if (state.lunsav[k] != 0) output::unit_close(state.lunsav[k]);
      state.lunsav[k] = 0;
    }
    state.suspend_ind = false;
  }
  state.iloop = 0;
  output::clear_interrupt();
  output::unit_write(output::kUnitStdout, "");
  output::unit_write(output::kUnitStdout, files ? " *** Interrupted: command files closed ***"
                                                : " *** Interrupted ***");
  return true;
}

// ==== Sources =================================================================================

bool loc_batch() {
  if (state.forced_mode >= 0) return state.forced_mode == 1;
  return ::isatty(STDIN_FILENO) == 0;
}

bool interact() { return !loc_batch() && ask_luns.caller_flag == 0 && ask_luns.depth <= 0; }

bool answer_from_terminal() { return ask_luns.caller_flag == 0 && ask_luns.depth <= 0; }

bool interact_source_is_indirect() { return ask_luns.caller_flag != 0 || ask_luns.depth != 0; }

namespace {

// Ctrl-C while the line editor waits: the line typed so far is given up and the editor returns
// at once, so that the interrupt is answered and the question asked again. The program's own
// signal response marks the interrupt, and the editor reads its keys here: a read the signal
// broke off ends the line (as a typed line end would) instead of being tried again. The editor
// is left out of the interrupt (it would otherwise take the signal first and go on reading).
int read_key_or_interrupt(std::FILE* stream) {
  for (;;) {
    if (output::interrupt_pending()) return '\n';
    rl_check_signals();  // the editor's own (a window that changed its size)
    unsigned char c = 0;
    const ssize_t n = ::read(::fileno(stream), &c, 1);
    if (n == 1) return c;
    if (n == 0) return EOF;
    if (errno != EINTR) return RL_ISSTATE(RL_STATE_READCMD) ? READERR : EOF;
  }
}

void prepare_line_editor() {
  static bool prepared = false;
  if (prepared) return;
  prepared = true;
  rl_catch_signals = 0;
  rl_getc_function = read_key_or_interrupt;
}

TerminalLine read_terminal(std::string_view prompt, std::string& typed, std::size_t limit) {
  const std::string shown(prompt.substr(0, std::min(prompt.size(), kTerminalPromptLength)));
  typed.clear();
  if (use_readline()) {
    prepare_line_editor();
    std::fflush(stdout);
    const std::string terminal_prompt = output::encode_text(output::shown_harmlessly(shown));
    char* answer = ::readline(terminal_prompt.c_str());
    if (output::interrupt_pending()) {
      std::free(answer);
      return TerminalLine::interrupted;
    }
    if (answer == nullptr) return TerminalLine::end;
    ::add_history(answer);  // empty lines too, so the history matches what was typed
    typed = output::decode_text(answer);
    std::free(answer);
    if (trim_right(typed).size() > limit) {
      typed.clear();
      refuse_long_line("");
      return TerminalLine::too_long;
    }
    return TerminalLine::line;
  }
  // Standard input read directly (batch mode, or a test feeding unit 5). The line read is
  // shown after the prompt, so the transcript reads as if it had been typed.
  output::unit_write(output::kUnitStdout, shown, false);
  const output::ReadStatus status = output::unit_read(output::kUnitStdin, typed, limit);
  switch (status) {
    case output::ReadStatus::ok:
      output::unit_write(output::kUnitStdout, typed);
      return TerminalLine::line;
    case output::ReadStatus::too_long:
      output::unit_write(output::kUnitStdout, "");
      typed.clear();
      refuse_long_line("");
      return TerminalLine::too_long;
    case output::ReadStatus::end_of_file:
      output::unit_write(output::kUnitStdout, "");
      return TerminalLine::end;
    case output::ReadStatus::error:
      break;
  }
  // Standard input that never ends a line (zeltra < /dev/zero) cannot answer anything.
  output::unit_write(output::kUnitStdout, "");
  refuse_non_text("Standard input");
  output::stop_failed(output::ExitStatus::bad_input, "standard input holds no lines of text");
}

}  // namespace

bool getinput(std::string_view prompt, std::span<char> line) {
  std::string typed;
  const TerminalLine got = read_terminal(prompt, typed, line.size());
  // An interrupted line reads as an empty one; the next question answers the interrupt.
  const std::size_t n = got == TerminalLine::line ? std::min(typed.size(), line.size()) : 0;
  std::copy_n(typed.begin(), n, line.begin());
  std::fill(line.begin() + static_cast<std::ptrdiff_t>(n), line.end(), ' ');
  return got != TerminalLine::end;
}

void set_ask_file(std::string_view name) { push_indirect(name, true); }

void set_ask_indir(std::int32_t flag, std::int32_t unit) {
  if (ask_luns.caller_flag == 0 && flag == 0 && ask_luns.depth > 0) pop_level();
  if (flag == 0 || unit != 0) end_loop_of(0);  // the caller's unit is given up or replaced
  if (unit != 0) state.caller_lines_read = 0;
  ask_luns.caller_flag = flag;
  if (unit != 0) ask_luns.caller_unit = unit;
}

void set_ask_echo(bool flag) { state.echo = flag; }

bool set_ask_menu(bool on) {
  const bool was = state.menu;
  state.menu = on;
  return was;
}

bool set_ask_data_files(bool on) {
  const bool was = state.data_files;
  state.data_files = on;
  if (on && !was) state.echo_before_data = state.echo;
  if (!on && was) {
    // The table is read: what is left of it answers no later question, and its echo switch
    // held for its own rows only.
    while (ask_luns.depth > 0 && state.data_level[static_cast<std::size_t>(ask_luns.depth - 1)])
      pop_level();
    state.echo = state.echo_before_data;
  }
  return was;
}

// ==== The reading cycle =======================================================================

void answer_ahead(std::string_view text) {
  state.ahead.assign(text.substr(0, std::min(text.size(), kPhysicalLength)));
  state.have_ahead = true;
}

AnswerStatus read_answer(std::string_view prompt, Text<kAnswerLength>& out, int& nch) {
  static Text<kAnswerLength> line;      // the joined answer line
  static Text<kPhysicalLength> chstr;   // the last physical line
  if (state.have_ahead) {
    // Typed already, on the line of the command that led here: neither shown nor recorded
    // again.
    state.have_ahead = false;
    out.assign(state.ahead);
    nch = static_cast<int>(trim_right(state.ahead).size());
    state.ahead.clear();
    return AnswerStatus::answer;
  }
  const bool batch = loc_batch();
  line.clear();
  std::size_t fill = 1;
  Source source = Source::terminal;
  int last_nch = 0;
  bool overflow = false;  // the answer is longer than the dialogue takes
  int physical_lines = 0;

  for (;;) {
    // One physical line from the first source that applies.
    // A line holding a lone backslash leaves the fill position at 1, so the position cannot
    // tell a continuation line from the first.
    const bool continuation = physical_lines++ > 0;
    if (answer_interrupt()) return AnswerStatus::ask_again;
    std::string record;
    if (ask_luns.caller_flag != 0 || ask_luns.depth > 0) {
      source = ask_luns.caller_flag != 0 ? Source::caller : Source::indirect;
      const int unit = source == Source::caller ? ask_luns.caller_unit : current_unit();
      const output::ReadStatus status = read_file_line(unit, record);
      int& counter = source == Source::caller
                         ? state.caller_lines_read
                         : state.lines_read[static_cast<std::size_t>(ask_luns.depth - 1)];
      if (status == output::ReadStatus::ok || status == output::ReadStatus::too_long) ++counter;
      state.answer_file = output::unit_name(unit);
      state.answer_line = counter;
      state.answer_data = reading_data_file(source);
      if (status == output::ReadStatus::too_long) return AnswerStatus::ask_again;  // said
      if (status != output::ReadStatus::ok) {
        // A file that holds no lines is not read again by a loop over it.
        if (status == output::ReadStatus::error) end_loop_of(reading_level());
        end_of_source(batch);
        return AnswerStatus::ask_again;
      }
      chstr.assign(record);
    } else {
      source = Source::terminal;
      const TerminalLine got = read_terminal(prompt, record, kPhysicalLength);
      state.answer_file.clear();
      state.answer_line = 0;
      state.answer_data = false;
      if (got == TerminalLine::too_long) return AnswerStatus::ask_again;  // said
      if (got == TerminalLine::interrupted) {
        answer_interrupt();
        return AnswerStatus::ask_again;
      }
      if (got == TerminalLine::end && !batch && state.menu && use_readline()) {
        // Ctrl-D at a menu: the input has ended, as at the end of a script. The shell's prompt
        // starts on a line of its own.
        output::unit_write(output::kUnitStdout, "");
        output::stop_silent();
      }
      if (got == TerminalLine::end && batch) {
        end_of_source(batch);  // end of standard input in batch mode: the program stops
        return AnswerStatus::ask_again;
      }
      chstr.assign(record);
    }
    const std::size_t n = chstr.trimmed_length();
    for (std::size_t i = n; i < kPhysicalLength; ++i) chstr[i] = ' ';
    const std::string_view piece = chstr.view().substr(0, n);
    last_nch = static_cast<int>(n);

    if (state.create && source == Source::terminal && !(!continuation && piece.starts_with("@-"))) {
      record_line(prompt, piece, continuation);
    }
    if (source != Source::terminal && state.echo) {
      output::unit_write(output::kUnitStdout,
                         continuation ? "+" + std::string(piece) : std::string(piece));
    }
    // The piece goes in at the fill position (over the backslash of a continued line). An
    // answer longer than the dialogue takes is refused whole, once its last piece is read: a
    // part of it would be taken as a different answer.
    if (!overflow && fill + n - 1 > kPhysicalLength) overflow = true;
    if (!overflow) {
      for (std::size_t i = 0; i < n; ++i) line.at1(fill + i) = piece[i];
      for (std::size_t i = fill + n; i <= kAnswerLength; ++i) line.at1(i) = ' ';
    }
    if (n == 0 || piece.back() != '\\') break;
    if (!overflow) fill = fill + n - 1;
  }
  if (overflow) {
    output::unit_write(output::kUnitStdout, kOverlongAnswer);
    return AnswerStatus::ask_again;
  }

  std::string text(line.trimmed());
  const bool data = reading_data_file(source);
  if (data && is_echo_switch(text)) {
    state.echo = text[1] != '-';
    return AnswerStatus::ask_again;
  }
  if (!is_command_line(text, data)) {
    out = line;
    nch = last_nch;
    state.overflow_replaced = false;
    return AnswerStatus::answer;
  }

  switch (text.front()) {
    case '@':
      if (text.starts_with("@-")) {
        close_recording();
        return AnswerStatus::ask_again;
      }
      clear_caller_flag();
      if (text.starts_with("@+")) {
        start_recording(from_position(text, 3));
      } else if (text.starts_with("@#")) {
        const std::string name(from_position(text, 3));
        calc::evalsave(name, 1, static_cast<int>(name.size()));
      } else {
        push_indirect(from_position(text, 2), false);
      }
      break;
    case '!':
      break;
    case '"':
      if (!batch && source != Source::terminal) output::unit_write(output::kUnitStdout, " " + text);
      break;
    case '\\':
      backslash_command(text, source, batch);
      break;
    case '$': {
      const std::string command(from_position(text, 2));
      std::fflush(stdout);
      const int status = std::system(command.c_str());
      (void)status;  // the command's own output is what the user wants; its status is not ours
      break;
    }
    case '?':  // "??": help
      if (!batch && ask_luns.caller_flag == 0) help(cb_ask_help.path.view(), help_file_of(text), " ");
      break;
    default:
      break;
  }
  return AnswerStatus::ask_again;
}

AnswerPlace last_answer_place() { return {state.answer_file, state.answer_line, state.answer_data}; }

// ==== Tests ===================================================================================

void input_force_batch(int mode) { state.forced_mode = mode < 0 ? -1 : (mode == 0 ? 0 : 1); }

void input_reset() {
  for (std::size_t k = 0; k < static_cast<std::size_t>(kMaxIndirectDepth); ++k) {
    if (ask_luns.lun[k] != 0) output::unit_close(ask_luns.lun[k]);
    if (state.suspend_ind && state.lunsav[k] != 0) output::unit_close(state.lunsav[k]);
  }
  close_recording();
  ask_luns = AskLuns{};
  const int forced = state.forced_mode;
  state = InputState{};
  state.forced_mode = forced;
}

}  // namespace zeltra::dialogue
