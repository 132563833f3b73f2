#include "output/units.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "output/conversions.h"
#include "output/failure.h"
#include "output/interrupt.h"

namespace zeltra::output {

namespace {

// One open file. Sequential files behave as records: writing a record after opening, rewinding
// or reading makes it the last record of the file, so a file opened "UNKNOWN" is not cut short
// until something is written to it (reading an existing file opened that way loses nothing).
struct UnitFile {
  std::FILE* fp = nullptr;
  std::string name;
  bool cut_at_next_write = false;
  bool writing = false;  // the last operation was a write (a read must seek first)
  // A result file (unit_open_result): a write the system refuses is reported and the file
  // closed, not the end of the program. After such a failure the unit holds no file but is
  // `failed`: the records its command still writes are dropped, and nothing else is opened on
  // it, until it is closed or opened again.
  bool result = false;
  bool failed = false;
  std::string failed_name;
};

struct UnitTable {
  Charset charset = Charset::latin1;
  std::array<UnitFile, kMaxUnit + 1> files;
  std::string* unit6_buffer = nullptr;
  bool unit5_fed = false;
  std::string unit5_text;
  std::size_t unit5_pos = 0;
};

UnitTable& table() {
  static UnitTable t;
  return t;
}

bool valid_file_unit(int unit) {
  return unit >= 1 && unit <= kMaxUnit && unit != kUnitStdin && unit != kUnitStdout;
}

std::string normalised_status(std::string_view status) {
  std::string s;
  for (char c : status) {
    if (blank_or_nul(c)) continue;
    s += upper_char(c);
  }
  return s;
}

bool file_exists(const std::string& name) {
  struct stat st;
  return ::stat(name.c_str(), &st) == 0;
}

// Reads one line from a stream, keeping at most `limit` characters of it (see ReadStatus).
// `interrupted` (when given): an interrupt from the terminal that breaks off the read ends it
// at once, as an empty line, and sets the flag.
ReadStatus read_line(std::FILE* fp, std::string& line, std::size_t limit,
                     bool* interrupted = nullptr) {
  line.clear();
  int c;
  bool any = false;
  bool cut = false;        // something that means more than a blank was left out
  std::size_t seen = 0;    // characters of the line looked at
  bool pending_cr = false; // a carriage return just before the line end is not part of it
  for (;;) {
    c = std::getc(fp);
    if (c == EOF) {
      // A read that an interrupt from the terminal broke off goes on: the interrupt is answered
      // at the next question, not taken for the end of the input.
      if (std::ferror(fp) && errno == EINTR && interrupt_pending()) {
        std::clearerr(fp);
        if (interrupted == nullptr) continue;
        *interrupted = true;
        line.clear();
        return ReadStatus::ok;
      }
      break;
    }
    any = true;
    if (c == '\n') break;
    if (++seen > kMaxLineScan) return ReadStatus::error;
    if (pending_cr) {  // the carriage return was inside the line after all
      if (line.size() < limit) line.push_back('\r'); else cut = true;
      pending_cr = false;
    }
    if (c == '\r') {
      pending_cr = true;
      continue;
    }
    if (line.size() < limit) {
      line.push_back(static_cast<char>(c));
    } else if (!blank_or_nul(static_cast<char>(c))) {
      cut = true;
    }
  }
  if (std::ferror(fp)) return ReadStatus::error;
  if (!any) return ReadStatus::end_of_file;
  return cut ? ReadStatus::too_long : ReadStatus::ok;
}

std::string kind_problem(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return "";
  return S_ISDIR(st.st_mode) ? "is a directory" : "is not a regular file";
}

// The one open behind unit_open, unit_open_result and unit_open_regular.
bool open_unit(int unit, std::string_view name, std::string_view status, std::string* error,
               bool read_only_allowed, bool regular_only = false, bool result = false) {
  if (!valid_file_unit(unit)) {
    if (error) *error = "unit " + std::to_string(unit) + " cannot hold a file";
    return false;
  }
  unit_close(unit);
  const std::string file(trim_right(name));
  const std::string st = normalised_status(status);
  if (file.empty()) {
    if (error) *error = "no file name";
    return false;
  }
  if (regular_only) {
    const std::string problem = not_a_regular_file(file);
    if (!problem.empty()) {
      if (error) *error = problem;
      return false;
    }
  }
  std::FILE* fp = nullptr;
  if (st == "OLD") {
    fp = std::fopen(file.c_str(), "r+");
    if (!fp && errno != ENOENT && read_only_allowed) fp = std::fopen(file.c_str(), "r");
  } else if (st == "NEW") {
    fp = std::fopen(file.c_str(), "wx+");
  } else if (st == "UNKNOWN") {
    const bool existed = file_exists(file);
    fp = existed ? std::fopen(file.c_str(), "r+") : std::fopen(file.c_str(), "w+");
    if (!fp && errno == EACCES && read_only_allowed && existed)
      fp = std::fopen(file.c_str(), "r");  // a read-only file: it can still be read
    // (Looking whether the file exists must not replace the reason the open failed: a folder
    // that cannot be written gives "Permission denied", not the stat's "No such file".)
  } else {
    if (error) *error = "unknown status \"" + std::string(status) + "\"";
    return false;
  }
  if (!fp) {
    if (error) *error = std::strerror(errno);
    return false;
  }
  if (regular_only) {
    // What was opened is what is read: the name may have been replaced since it was looked at.
    struct stat opened;
    const std::string problem =
        ::fstat(::fileno(fp), &opened) == 0 ? kind_problem(opened) : std::strerror(errno);
    if (!problem.empty()) {
      std::fclose(fp);
      if (error) *error = problem;
      return false;
    }
  }
  UnitFile& u = table().files[static_cast<std::size_t>(unit)];
  u.fp = fp;
  u.name = file;
  u.cut_at_next_write = true;
  u.writing = false;
  u.result = result;
  // Each record of a result file goes to the system as it is written, so that a full disk is
  // noticed at the record that did not fit, while the command that writes it still runs.
  if (result) std::setvbuf(fp, nullptr, _IOLBF, BUFSIZ);
  return true;
}

// True when `text` may hold a character that shown_harmlessly changes.
bool needs_care(std::string_view text) {
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c < 0x20 && c != '\t' && c != '\n') || (c >= 0x7F && c < 0xA0)) return true;
  }
  return false;
}

// A result file the system would not write: the user is told which file and why, and the file
// is closed with what reached it so far; the session goes on.
void report_result_failure(const std::string& name, const std::string& error) {
  unit_write(kUnitStdout, " *** Cannot write \"" + name + "\": " + error +
                              "; the file is closed ***");
}

void fail_result_unit(int unit, const std::string& error) {
  UnitFile& u = table().files[static_cast<std::size_t>(unit)];
  std::FILE* fp = u.fp;
  const std::string name = u.name;
  u.fp = nullptr;
  u.name.clear();
  u.result = false;
  u.failed = true;
  u.failed_name = name;
  if (fp) {
    std::clearerr(fp);
    std::fclose(fp);  // what is still buffered could not be written either
  }
  report_result_failure(name, error);
}

}  // namespace

bool unit_open(int unit, std::string_view name, std::string_view status, std::string* error) {
  return open_unit(unit, name, status, error, true);
}

bool unit_open_result(int unit, std::string_view name, std::string* error) {
  return open_unit(unit, name, "UNKNOWN", error, false, false, true);
}

bool unit_open_regular(int unit, std::string_view name, std::string* error) {
  return open_unit(unit, name, "OLD", error, true, true);
}

std::string keep_previous_file(std::string_view name, bool& kept_ok, std::string* error) {
  kept_ok = true;
  const std::string file(trim_right(name));
  struct stat st;
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return "";
  for (int n = 1; n < 100000; ++n) {
    const std::string kept = file + "." + std::to_string(n);
    struct stat other;
    if (::lstat(kept.c_str(), &other) == 0) continue;
    if (::rename(file.c_str(), kept.c_str()) == 0) return kept;
    kept_ok = false;
    if (error) *error = std::strerror(errno);
    return "";
  }
  kept_ok = false;
  if (error) *error = "no free name to keep it under";
  return "";
}

std::string not_a_regular_file(std::string_view name) {
  const std::string file(trim_right(name));
  struct stat st;
  if (::stat(file.c_str(), &st) != 0) return std::strerror(errno);
  return kind_problem(st);
}

void unit_close(int unit) {
  if (!valid_file_unit(unit)) return;
  UnitFile& u = table().files[static_cast<std::size_t>(unit)];
  u.failed = false;
  u.failed_name.clear();
  if (!u.fp) return;
  // The unit is free before the failure is reported, so ending the program (which closes
  // every unit) cannot come back here for it.
  std::FILE* fp = u.fp;
  const std::string name = u.name;
  const bool result = u.result;
  u.fp = nullptr;
  u.name.clear();
  u.result = false;
  if (std::fclose(fp) != 0) {
    const std::string error = std::strerror(errno);
    if (!result) io_fatal("close", name, error);
    report_result_failure(name, error);
  }
}

void unit_close_all() {
  for (int unit = 1; unit <= kMaxUnit; ++unit) unit_close(unit);
  std::fflush(stdout);
}

bool unit_rewind(int unit) {
  if (!valid_file_unit(unit)) return false;
  UnitFile& u = table().files[static_cast<std::size_t>(unit)];
  if (!u.fp) return false;
  std::rewind(u.fp);
  u.cut_at_next_write = true;
  u.writing = false;
  return true;
}

bool unit_is_open(int unit) {
  if (unit == kUnitStdin || unit == kUnitStdout) return true;
  if (!valid_file_unit(unit)) return false;
  return table().files[static_cast<std::size_t>(unit)].fp != nullptr;
}

bool unit_is_free(int unit) {
  return valid_file_unit(unit) && !unit_is_open(unit) &&
         !table().files[static_cast<std::size_t>(unit)].failed;
}

bool unit_failed(int unit) {
  return valid_file_unit(unit) && table().files[static_cast<std::size_t>(unit)].failed;
}

int unit_first_free(int from, int to) {
  const int step = from <= to ? 1 : -1;
  for (int u = from;; u += step) {
    if (unit_is_free(u)) return u;
    if (u == to) return 0;
  }
}

std::string unit_name(int unit) {
  if (!valid_file_unit(unit)) return "";
  return table().files[static_cast<std::size_t>(unit)].name;
}

namespace {

// A record is taken in either charset (UTF-8 of a Latin-1 character becomes its byte), and the
// limit counts the characters the program takes. A character takes at most two bytes in the
// file, so the raw line was read up to twice the limit.
ReadStatus decoded(ReadStatus status, std::string& record, std::size_t limit) {
  if (status != ReadStatus::ok && status != ReadStatus::too_long) {
    record.clear();
    return status;
  }
  record = decode_text(record);
  if (record.size() > limit) {
    if (!trim_right(std::string_view(record).substr(limit)).empty()) status = ReadStatus::too_long;
    record.resize(limit);
  }
  return status;
}

}  // namespace

ReadStatus unit_read_stdin(std::string& record, std::size_t limit, bool& interrupted) {
  interrupted = false;
  if (table().unit5_fed) return unit_read(kUnitStdin, record, limit);
  record.clear();
  limit = std::min(limit, kMaxRecordLength);
  std::fflush(stdout);  // a prompt written before the read must be seen
  // Ctrl-C pressed as the prompt appeared, before the read began, breaks no read: it would wait
  // for the next line typed. Answer it now, as one that breaks the read off.
  if (interrupt_pending()) {
    interrupted = true;
    return ReadStatus::ok;
  }
  return decoded(read_line(stdin, record, 2 * limit, &interrupted), record, limit);
}

ReadStatus unit_read(int unit, std::string& record, std::size_t limit) {
  UnitTable& t = table();
  record.clear();
  limit = std::min(limit, kMaxRecordLength);
  const std::size_t raw_limit = 2 * limit;
  if (unit == kUnitStdin) {
    if (t.unit5_fed) {
      if (t.unit5_pos >= t.unit5_text.size()) return ReadStatus::end_of_file;
      std::size_t end = t.unit5_text.find('\n', t.unit5_pos);
      if (end == std::string::npos) end = t.unit5_text.size();
      const std::string_view whole =
          std::string_view(t.unit5_text).substr(t.unit5_pos, end - t.unit5_pos);
      t.unit5_pos = end + 1;
      if (whole.size() > kMaxLineScan) return ReadStatus::error;
      record = whole.substr(0, std::min(raw_limit, whole.size()));
      const bool cut = whole.size() > raw_limit && !trim_right(whole.substr(raw_limit)).empty();
      return decoded(cut ? ReadStatus::too_long : ReadStatus::ok, record, limit);
    }
    std::fflush(stdout);  // a prompt written before the read must be seen
    return decoded(read_line(stdin, record, raw_limit), record, limit);
  }
  if (!valid_file_unit(unit)) return ReadStatus::error;
  UnitFile& u = t.files[static_cast<std::size_t>(unit)];
  if (!u.fp) return ReadStatus::error;
  if (u.writing) {
    std::fseek(u.fp, 0, SEEK_CUR);
    u.writing = false;
  }
  const ReadStatus status = read_line(u.fp, record, raw_limit);
  u.cut_at_next_write = true;
  return decoded(status, record, limit);
}

namespace {

// The bytes to write for `text`: the text itself when it is plain ASCII (most records), else
// its encoding, kept in `buffer`.
std::string_view encoded_for_writing(std::string_view text, std::string& buffer) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      buffer = encode_text(text);
      return buffer;
    }
  }
  return text;
}

// Writes on a file unit; false with the system's reason when the unit is not open or the
// system refuses the write.
bool write_file_unit(int unit, std::string_view raw, bool end_record, std::string& error) {
  UnitTable& t = table();
  std::string encoded;
  const std::string_view text = encoded_for_writing(raw, encoded);
  if (!valid_file_unit(unit) || !t.files[static_cast<std::size_t>(unit)].fp) {
    error = "unit is not open";
    return false;
  }
  UnitFile& u = t.files[static_cast<std::size_t>(unit)];
  if (u.cut_at_next_write) {
    // Fortran sequential semantics: what follows the record being written is gone. Devices
    // and pipes have no length to cut.
    std::fflush(u.fp);
    const long pos = std::ftell(u.fp);
    std::fseek(u.fp, pos, SEEK_SET);  // switching from reading to writing needs a seek
    struct stat st;
    const bool regular = ::fstat(::fileno(u.fp), &st) == 0 && S_ISREG(st.st_mode);
    if (regular && pos >= 0 && ::ftruncate(::fileno(u.fp), pos) != 0) {
      error = std::strerror(errno);
      return false;
    }
    u.cut_at_next_write = false;
  }
  u.writing = true;
  std::size_t written = text.empty() ? 0 : std::fwrite(text.data(), 1, text.size(), u.fp);
  bool ok = written == text.size();
  if (ok && end_record) ok = std::fputc('\n', u.fp) != EOF;
  if (!ok || std::ferror(u.fp)) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

void unit_write(int unit, std::string_view text, bool end_record) {
  UnitTable& t = table();
  if (unit == kUnitStdout) {
    // After Ctrl-C at the terminal nothing more is shown until the next question answers it.
    if (interrupt_pending()) return;
    std::string harmless;
    if (needs_care(text)) {
      harmless = shown_harmlessly(text);
      text = harmless;
    }
    if (t.unit6_buffer) {
      t.unit6_buffer->append(text.data(), text.size());
      if (end_record) t.unit6_buffer->push_back('\n');
      return;
    }
    std::string encoded;
    const std::string_view shown = encoded_for_writing(text, encoded);
    if (!shown.empty()) std::fwrite(shown.data(), 1, shown.size(), stdout);
    if (end_record) std::fputc('\n', stdout);
    if (!end_record) std::fflush(stdout);
    return;
  }
  if (valid_file_unit(unit) && t.files[static_cast<std::size_t>(unit)].failed) return;
  std::string error;
  if (!write_file_unit(unit, text, end_record, error)) {
    const std::string name = unit_name(unit);
    if (valid_file_unit(unit) && t.files[static_cast<std::size_t>(unit)].result) {
      fail_result_unit(unit, error);
      return;
    }
    io_fatal("write", name.empty() ? "unit " + std::to_string(unit) : name, error);
  }
}

bool unit_try_write(int unit, std::string_view text, bool end_record) {
  if (unit == kUnitStdout) {
    unit_write(unit, text, end_record);
    return true;
  }
  std::string error;
  return write_file_unit(unit, text, end_record, error);
}

bool unit_try_close(int unit) {
  if (!valid_file_unit(unit)) return true;
  UnitFile& u = table().files[static_cast<std::size_t>(unit)];
  if (u.failed) {
    u.failed = false;
    return false;
  }
  if (!u.fp) return true;
  std::FILE* fp = u.fp;
  u.fp = nullptr;
  u.name.clear();
  u.result = false;
  return std::fclose(fp) == 0;
}

void unit_flush(int unit) {
  if (unit == kUnitStdout) {
    std::fflush(stdout);
    return;
  }
  if (valid_file_unit(unit) && table().files[static_cast<std::size_t>(unit)].fp) {
    UnitFile& u = table().files[static_cast<std::size_t>(unit)];
    if (std::fflush(u.fp) != 0) {
      const std::string error = std::strerror(errno);
      if (!u.result) io_fatal("write", u.name, error);
      fail_result_unit(unit, error);
    }
  }
}

namespace {

bool plain_ascii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

bool continuation_byte(std::string_view text, std::size_t i) {
  return i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 character at text[i] (2 to 4 bytes, shortest form, no
// surrogates, at most U+10FFFF); 0 when the bytes there are not one.
std::size_t utf8_length_at(std::string_view text, std::size_t i) {
  const auto c = static_cast<unsigned char>(text[i]);
  std::size_t n = 0;
  std::uint32_t cp = 0;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k < n; ++k) {
    if (!continuation_byte(text, i + k)) return 0;
    cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  }
  const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

void show_c1(std::string& out, unsigned char c) {
  out += "M-^";
  out.push_back(static_cast<char>(c - 0x80 + 0x40));
}

}  // namespace

std::string shown_harmlessly(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == 0) {
      out.push_back(' ');
    } else if (c == '\t' || c == '\n' || (c >= 0x20 && c < 0x7F)) {
      out.push_back(text[i]);
    } else if (c == 0x7F) {
      out += "^?";
    } else if (c < 0x20) {
      out.push_back('^');
      out.push_back(static_cast<char>(c + 0x40));
    } else if (const std::size_t n = utf8_length_at(text, i); n > 0) {
      const auto second = static_cast<unsigned char>(text[i + 1]);
      if (c == 0xC2 && second < 0xA0) {
        show_c1(out, second);  // U+0080 ... U+009F
      } else {
        out.append(text.substr(i, n));
      }
      i += n - 1;
    } else if (c < 0xA0) {
      show_c1(out, c);
    } else {
      out.push_back(text[i]);  // a Latin-1 character
    }
  }
  return out;
}

Charset locale_charset() {
  const char* value = nullptr;
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = std::getenv(var);
    if (v && *v) {
      value = v;
      break;
    }
  }
  if (!value) return Charset::latin1;
  std::string lower;
  for (const char* p = value; *p; ++p)
    lower += static_cast<char>((*p >= 'A' && *p <= 'Z') ? *p - 'A' + 'a' : *p);
  const bool utf8 =
      lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
  return utf8 ? Charset::utf8 : Charset::latin1;
}

Charset text_charset() { return table().charset; }

void set_text_charset(Charset charset) { table().charset = charset; }

std::string latin1_to_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out.push_back(text[i]);
    } else if (const std::size_t n = utf8_length_at(text, i); n > 0) {
      out.append(text.substr(i, n));
      i += n - 1;
    } else {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::string utf8_to_latin1(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c == 0xC2 || c == 0xC3) && continuation_byte(text, i + 1)) {
      const auto d = static_cast<unsigned char>(text[i + 1]);
      out.push_back(static_cast<char>(((c & 0x03) << 6) | (d & 0x3F)));
      ++i;
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

std::string encode_text(std::string_view text) {
  if (plain_ascii(text)) return std::string(text);
  return text_charset() == Charset::utf8 ? latin1_to_utf8(text) : utf8_to_latin1(text);
}

std::string decode_text(std::string_view text) {
  if (plain_ascii(text)) return std::string(text);
  return utf8_to_latin1(text);
}

void unit6_capture(std::string* buffer) { table().unit6_buffer = buffer; }

void unit5_feed(std::string_view text) {
  UnitTable& t = table();
  t.unit5_fed = true;
  t.unit5_text.assign(text);
  t.unit5_pos = 0;
}

void unit5_unfeed() {
  UnitTable& t = table();
  t.unit5_fed = false;
  t.unit5_text.clear();
  t.unit5_pos = 0;
}

}  // namespace zeltra::output
