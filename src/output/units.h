// The unit table: the program's text files, addressed by unit number.
//
// Every text file the program reads or writes is open on a small unit number fixed by the code
// that opens it (FFT.PRT on 2, DB files on 47 and 48, indirect command files counting down from
// 82, ...); unit numbers appear in messages, so they are real and stable. Units 5 and 6 are the
// terminal (standard input and output) and are always open. The table owns the open files; it is
// process-wide state used from one thread.
//
// Files are read and written as records: one line each, without the line end. A failed write
// is fatal (an unhandled input/output failure ends the program with a message naming the
// operation, the file and the error); opens and reads report their status to the caller.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "output/text.h"

namespace zeltra::output {

constexpr int kUnitStdin = 5;
constexpr int kUnitStdout = 6;
constexpr int kMaxUnit = 99;  // units 1 ... kMaxUnit; 0 is never a file

// Reading a record: a line, its end not included.
//   ok          the record; beyond `limit` it held nothing but blanks and NULs (those are dropped)
//   too_long    the line holds more than `limit` characters that mean something: `record` holds
//               the first `limit` of them, the rest of the line has been skipped
//   end_of_file nothing left
//   error       the system refused the read, or the "line" did not end within kMaxLineScan
//               characters (a device such as /dev/zero, a binary file): no lines of text
enum class ReadStatus { ok, end_of_file, error, too_long };

// No read keeps more than this of one line, so a file without line ends cannot make the
// program grow; and no read looks further than kMaxLineScan characters for the end of a line.
constexpr std::size_t kMaxRecordLength = 65536;
constexpr std::size_t kMaxLineScan = std::size_t{1} << 20;

// Opens `name` on `unit` with status "UNKNOWN" (create, or rewrite from the start), "OLD" (must
// exist; positioned at its first record) or "NEW" (must not exist yet). The status is matched
// ignoring case and blanks. A unit already open is closed first.
// Returns true on success; on failure the unit is left closed and `error` (when given) holds the
// system's reason.
bool unit_open(int unit, std::string_view name, std::string_view status,
               std::string* error = nullptr);
// Opens a file the program is to write (a result file the user names) as "UNKNOWN" does, but
// an existing file that cannot be opened for writing is refused with the system's reason, not
// opened for reading only (where the first record written would end the program).
// A write to a result file that the system refuses (a full disk) does not end the program:
// the terminal is told which file failed and why, the file is closed with what reached it,
// and the rest of what its command writes there is dropped (unit_failed is then true, until
// the unit is closed or opened again).
bool unit_open_result(int unit, std::string_view name, std::string* error = nullptr);
// Opens an existing file that the program is to read as lines (a command file, a table): as
// "OLD", but only a regular file. A directory, a FIFO or a device is refused before it is
// opened (`error`: "is a directory", "is not a regular file"), so that nothing waits on a FIFO
// or reads a directory.
bool unit_open_regular(int unit, std::string_view name, std::string* error = nullptr);
// Why `name` cannot be read as a file of data: "" when it names a regular file; else "is a
// directory", "is not a regular file" (a FIFO, a device, a socket) or the system's reason ("No
// such file or directory", "Permission denied").
std::string not_a_regular_file(std::string_view name);
// Keeps what an earlier session left under `name` (a file about to be rewritten from its start):
// a regular file that is not empty is renamed to name.1, or name.2, ..., the first that does
// not exist. Returns the name it was kept under ("" when there was nothing to keep); false in
// `kept_ok` (with `error`) when it could not be renamed, so that the caller writes nothing over
// it.
std::string keep_previous_file(std::string_view name, bool& kept_ok, std::string* error = nullptr);
void unit_close(int unit);            // closing a closed unit, 5 or 6 does nothing
void unit_close_all();                // every file unit; flushes the terminal
bool unit_rewind(int unit);           // back to the first record; false when not open
bool unit_is_open(int unit);          // 5 and 6 are always open
bool unit_is_free(int unit);          // a unit in 1 ... kMaxUnit with no file on it (never 5 or 6)
bool unit_failed(int unit);           // a result file on it failed and was closed (see above)
// The first free unit met going from `from` to `to` (upwards or downwards, both included);
// 0 when there is none.
int unit_first_free(int from, int to);
std::string unit_name(int unit);      // the file name the unit was opened with ("" when closed)

// Reads the next record (the line without its end) into `record`, at most `limit` characters of
// it (see ReadStatus). Unit 5 reads standard input.
ReadStatus unit_read(int unit, std::string& record, std::size_t limit = kMaxRecordLength);
// Reads the next line of standard input as unit_read(5) does, except that an interrupt from the
// terminal (interrupt.h) that breaks off the read ends it at once: `interrupted` is then true
// and `record` empty, so that the caller answers the interrupt instead of waiting for a line.
ReadStatus unit_read_stdin(std::string& record, std::size_t limit, bool& interrupted);
// Reads the next record into a fixed-length field: a shorter line is padded with blanks, a longer
// one cut, as a record read with an "A" field of the field's length.
template <std::size_t N>
ReadStatus unit_read(int unit, Text<N>& record) {
  std::string line;
  ReadStatus status = unit_read(unit, line);
  if (status == ReadStatus::ok) record.assign(line);
  return status;
}

// Writes `text`; `end_record` false leaves the line open (a prompt, or a record ending in "$").
// Writing on a unit that is not open, or a write the system refuses, ends the program.
void unit_write(int unit, std::string_view text, bool end_record = true);
void unit_flush(int unit);

// For callers that report a failed write themselves (a variable file that cannot be written
// gets its own message): false instead of ending the program. The unit stays open after a
// failed write; unit_try_close closes it in any case and says whether the last buffered
// records reached the file.
bool unit_try_write(int unit, std::string_view text, bool end_record = true);
bool unit_try_close(int unit);

// Text for people. The program's texts hold one byte per character, Latin-1 (the micro sign
// 0xB5, plus/minus 0xB1), so that fixed-width fields count columns right. What goes out through
// a unit (the terminal, whether or not it is a terminal device, FFT.PRT and every other file the
// program writes) is written in the text charset: UTF-8 under a UTF-8 locale, Latin-1 under any
// other. Every record read (files, standard input, the line editor) is taken in either: a UTF-8
// character of U+0080 ... U+00FF becomes its Latin-1 byte, every other byte stays as it is.
// The charset is Latin-1 until the program sets it from the locale at start.
enum class Charset { latin1, utf8 };
Charset locale_charset();            // LC_ALL, else LC_CTYPE, else LANG: UTF-8 when it says so
Charset text_charset();
void set_text_charset(Charset charset);
// Every byte above 0x7F as its character, except where the bytes already are a well-formed
// UTF-8 character (a text that came in from elsewhere in UTF-8 is not encoded twice).
std::string latin1_to_utf8(std::string_view text);
std::string utf8_to_latin1(std::string_view text);  // U+0080 ... U+00FF to one byte; rest kept
// What is written for `text`: in the text charset.
std::string encode_text(std::string_view text);
// What the program takes of a line read: UTF-8 of Latin-1 characters made Latin-1.
std::string decode_text(std::string_view text);
// Texts from files reach the terminal (run titles, histogram titles, DB titles and labels, the
// lines of command files echoed): their control characters must not act on it (clear the
// screen, set the window title, ring the bell). Everything unit 6 shows passes here, and so do
// the line editor's prompts: a NUL becomes a blank (texts are padded with them), the other C0
// controls but tab and line end, DEL and the C1 controls (bytes 0x80 to 0x9F that are no part
// of a UTF-8 character, 0x9B being a CSI to some terminals; U+0080 to U+009F) are shown the
// way `cat -v` shows them: ^[ ^? M-^[.
std::string shown_harmlessly(std::string_view text);

// For tests: unit 6 output goes to `buffer` (appended, as the program's own bytes, not encoded)
// until called again with nullptr.
void unit6_capture(std::string* buffer);
// For tests: unit 5 reads the lines of `text` instead of standard input; unit5_unfeed() goes
// back to standard input. At the end of the text unit 5 reports end of file.
void unit5_feed(std::string_view text);
void unit5_unfeed();

}  // namespace zeltra::output
