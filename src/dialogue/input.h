// The input layer: where the next answer line comes from, and the command lines in it.
//
// Every question of the ask family and every menu gets its answer line from here. A physical
// line comes from the first source that applies: the unit the calling code has opened (the
// caller's unit, set by set_ask_indir), the innermost of up to ten nested indirect command files
// ("@name"), or the terminal (GNU Readline with history). Lines ending in a backslash continue on
// the next physical line. Lines read from files are echoed, lines typed at the terminal can be
// recorded into a file ("@+name" ... "@-") that replays as a command file, and command lines
// ("@", "!", '"', "\", "$", "??") are carried out here before any question sees them.
//
// State owned here: the shared block `ask_luns` (depth and units of the indirect files, the
// caller's unit) and the layer's own persistent settings (echo, recording, loop counter,
// suspension of indirect input). Indirect files take the highest free unit below 83 (82, 81,
// ...), the recording file the first free unit from 83 up, typed files 84 ... 99; the numbers
// appear in messages.
//
// Contract with the ask family (one call of read_answer per question attempt):
//
//   for (;;) {
//     const bool terminal = answer_from_terminal();   // compose the prompt: defaults shown only
//     std::string prompt = ...;                       // when the line is to be typed
//     Text<kAnswerLength> line; int nch = 0;
//     if (read_answer(prompt, line, nch) == AnswerStatus::ask_again) continue;
//     ... parse `line`; on a conversion error `continue` ...
//     break;
//   }
//
// * answer_from_terminal() is true when the next physical line will be read at the terminal
//   (no caller's unit, no active indirect file). ask0 uses it to decide whether to show its line.
// * read_answer(prompt, line, nch) reads one answer line (physical lines joined, at most
//   kPhysicalLength characters, blank-padded; a longer line or answer is refused with a
//   message and the question asked again). The prompt is shown as given (at most its first 80 characters,
//   so the caller appends the blank that separates it from the answer); it is also written as
//   a "!! " comment into a recording. Result:
//     - AnswerStatus::answer: `line` holds an answer; `nch` is its length as typed, trailing
//       blanks excluded (of a continued answer, the length of its last physical line).
//     - AnswerStatus::ask_again: the line was a command line and has been carried out, or a
//       source ended; the question must be asked again (prompt recomposed: the source may have
//       changed). `line` and `nch` are unspecified.
//   In batch mode (standard input not a terminal) the end of standard input stops the program
//   (exit status 0, no message); at a real terminal it is an empty answer.
// * The menus abandon indirect input after an unrecognised command by calling
//   set_ask_indir(0, 0) while interact_source_is_indirect() (caller's unit set or depth > 0).
//
// Data files. A table reader (the DB file reader) gets its lines the way every question does,
// from a file the user names as an indirect file at its prompt ("@name.db"). A table is data,
// not a script: none of its lines may run a shell command, open or write a file, type a file,
// start the calculator or show help. So the reader turns data mode on while it reads
// (set_ask_data_files(true), and back to what it was when it returns). A file pushed while data
// mode is on ("@name" or set_ask_file) is a data file. When data mode ends, the data files still
// open at the innermost levels are closed with what is left of them unread (a program-written
// table ends with empty lines, which would otherwise answer the next menu and start its default
// command), and the echo gets back the setting it had when data mode began. A line read from a data file is an answer whatever it begins with
// ("$", "@", "@+", "@-", "@#", "??", "\", ...), so the question takes it as text or rejects it
// as a bad number; it never changes the sources, so a data file cannot push another file. The
// exceptions keep program-written tables readable and are harmless: the echo switches "\-e"
// and "\e" (either case, alone on their line; a spectrum table switches the echo of its rows
// off after its DATA line) keep their meaning, silently, and comment lines ("!") and message
// lines ('"') are what they are in any file. A backslash at the end of a line still continues
// it. Lines typed at the terminal and lines of other files stay command lines: the "@name.db"
// that names the table is one.
//
// Batch mode: standard input is read directly, not through Readline (Readline on a pipe would
// echo the characters it reads and may write terminal control sequences). So that a piped
// session still reads like one typed at the terminal, each prompt is written followed by the
// line read from standard input.
//
// Calls outside: the tokenizer's delimiter operations (parse.h), the calculator (eval.h), the
// help reader (help.h), the unit table and the record writer; stops through failure.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "output/text.h"

namespace zeltra::dialogue {

constexpr int kMaxIndirectDepth = 10;       // nested indirect command files
constexpr int kMyLun0 = 83;                 // indirect files below it; recording, typed files above
constexpr int kFirstTypeUnit = 84;          // "\T" files take a unit in 84 ... 99
constexpr int kLastTypeUnit = 99;
constexpr std::size_t kAnswerLength = 1024;  // the joined answer line
// The longest line the dialogue takes, physical or joined: the columns the tokenizer looks at.
// A longer line, from the terminal, standard input or a file alike, is refused with a message
// rather than cut (a cut file name names another file, a cut row is another row).
constexpr std::size_t kPhysicalLength = 512;
static_assert(kFileNameLength == kPhysicalLength, "a file name field holds any line typed");
constexpr std::size_t kTerminalPromptLength = 80;

// Shared block `ask_luns` (13 signed 32-bit integers, all initially 0).
struct AskLuns {
  std::int32_t depth = 0;                              // open indirect files, 0 ... 10
  std::array<std::int32_t, kMaxIndirectDepth> lun{};   // lun[level - 1]: unit of that level
  std::int32_t caller_flag = 0;  // not 0: answers come from caller_unit before anything else
  std::int32_t caller_unit = 0;
};
extern AskLuns ask_luns;

// ---- Sources ---------------------------------------------------------------------------------

// True when standard input is not a terminal (recomputed at every call).
bool loc_batch();
// True when not batch, no caller's unit is set and no indirect file is open.
bool interact();
// True when the next physical line will be read at the terminal (caller's flag 0, depth <= 0).
bool answer_from_terminal();
// True while a caller's unit is set or an indirect file is open (what the menus undo).
bool interact_source_is_indirect();

// Terminal line reader. Shows the first min(80, size) characters of `prompt`, reads one line
// (Readline with history at a terminal; standard input directly in batch mode), copies it into
// `line` and pads it with blanks. Returns false at end of input: `line` is then all blanks. A
// line longer than `line` is refused with a message and reads as an empty line; standard input
// that holds no lines of text (no line end within a megabyte) ends a batch session (status 3).
bool getinput(std::string_view prompt, std::span<char> line);
template <std::size_t N>
bool getinput(std::string_view prompt, Text<N>& line) {
  return getinput(prompt, std::span<char>(line.data(), N));
}

// Pushes `name` as a new indirect command file, as an "@name" line does, except that more than
// ten levels always stop the program and a lack of free units counts as a failed open.
void set_ask_file(std::string_view name);
// If no caller's unit is set, `flag` is 0 and depth is not 0: closes the current indirect file
// and decreases depth. Then the caller's-unit flag becomes `flag`, and a unit not 0 becomes the
// caller's unit. (0, 0) abandons one level of indirect input.
void set_ask_indir(std::int32_t flag, std::int32_t unit);
// Echo of lines read from files on the terminal (initially on).
void set_ask_echo(bool flag);
// Data mode (see Data files above): files pushed while it is on are data files. Returns the
// setting it replaces.
bool set_ask_data_files(bool on);
// Menu questions (the menus turn it on while they ask): the end of input typed at a terminal
// (Ctrl-D) ends the program there, as the end of standard input does in batch mode, instead of
// being an empty answer (which at "FFT: " would start the transform). At other questions it
// stays an empty answer. Returns the setting it replaces.
bool set_ask_menu(bool on);

// ---- The reading cycle ---------------------------------------------------------------------

enum class AnswerStatus { answer, ask_again };
AnswerStatus read_answer(std::string_view prompt, Text<kAnswerLength>& line, int& nch);

// Answers an interrupt from the terminal (output/interrupt.h), if one waits: every command file
// is closed and a running loop ends, so that the next line is typed; the terminal is told
// (" *** Interrupted ***"). True when there was one. read_answer calls it; a reader of lines past
// the input layer calls it when its read was interrupted.
bool answer_interrupt();

// Where the last answer came from, for messages about the data it held: the name of its file
// and the number (from 1) of its last physical line there; "" and 0 when it was typed.
struct AnswerPlace {
  std::string file;
  int line = 0;
  bool data = false;  // the file is a data file (a DB table), not a command file
};
AnswerPlace last_answer_place();
// The next read_answer returns `text` as its answer at once, before any source is read, and
// shows and records nothing: a menu hands the menu a command opens the rest of the command's
// line ("APODIZE NONE" in one line). input_reset forgets it.
void answer_ahead(std::string_view text);

// ---- Tests -----------------------------------------------------------------------------------

// Forces the mode: -1 the real test of standard input, 0 interactive, 1 batch. While forced,
// terminal lines are read from unit 5 (see unit5_feed) with the prompt and the line written on
// unit 6, never through Readline.
void input_force_batch(int mode);
// Closes every indirect file and the recording and returns the layer to its initial state
// (settings included). For tests.
void input_reset();

}  // namespace zeltra::dialogue
