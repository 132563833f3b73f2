// Scan-table files: the locked append, reading, sorting, writing, and the DB form.
#include "scan/scanfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "dbfmt/dbfmt.h"
#include "output/text.h"
#include "output/units.h"

namespace zeltra::scan {
namespace {

std::string system_error(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

// Closes the descriptor when the scope ends (releasing its lock).
struct FileDescriptor {
  int fd = -1;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// Waits for the exclusive lock of the whole file; an interrupted wait waits again.
bool lock_whole_file(int fd) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;
  while (::fcntl(fd, F_SETLKW, &lock) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// Writes all of `text`; a write cut short by a signal goes on where it stopped (the lock keeps
// the other writers out meanwhile).
bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The first line of the file (at most 4 KiB of it) and whether its last byte is a line end.
bool first_line_and_end(int fd, off_t size, std::string& first, bool& ends_in_newline) {
  std::array<char, 4096> buf{};
  ssize_t n;
  do {
    n = ::pread(fd, buf.data(), buf.size(), 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return false;
  const std::string_view head(buf.data(), static_cast<std::size_t>(n));
  first = std::string(head.substr(0, head.find('\n')));
  char last = '\n';
  do {
    n = ::pread(fd, &last, 1, size - 1);
  } while (n < 0 && errno == EINTR);
  if (n != 1) return false;
  ends_in_newline = last == '\n';
  return true;
}

}  // namespace

bool append_row(const std::string& path, const ScanRow& row, std::string& error) {
  FileDescriptor file;
  file.fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (file.fd < 0) {
    error = system_error("cannot open", path);
    return false;
  }
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) {
    error = system_error("cannot look at", path);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error = path + " is not a regular file";
    return false;
  }
  if (!lock_whole_file(file.fd)) {
    error = system_error("cannot lock", path);
    return false;
  }
  // The size only counts once the lock is held: another session may have just written the
  // header.
  if (::fstat(file.fd, &st) != 0) {
    error = system_error("cannot look at", path);
    return false;
  }
  const std::string header = header_line();
  std::string text;
  if (st.st_size == 0) {
    text = header + "\n";
  } else {
    std::string first;
    bool ends_in_newline = true;
    if (!first_line_and_end(file.fd, st.st_size, first, ends_in_newline)) {
      error = system_error("cannot read", path);
      return false;
    }
    if (trim_right(first, kWhiteSpace) != header) {
      error = path + " is not a scan table of these columns (its first line is not the header " +
              "this program writes): name another file";
      return false;
    }
    // A line left without its end (a session killed while writing, an editor) stays apart.
    if (!ends_in_newline) text = "\n";
  }
  text += format_row(row) + "\n";
  if (!write_all(file.fd, text)) {
    error = system_error("cannot write", path);
    return false;
  }
  const int fd = file.fd;
  file.fd = -1;
  // A network file system reports a failed write only here.
  if (::close(fd) != 0) {
    error = system_error("cannot write", path);
    return false;
  }
  return true;
}

bool read_table(const std::string& path, ScanTable& table, std::string& error) {
  table = ScanTable{};
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    error = path + " is not a regular file";
    return false;
  }
  std::ifstream in(path);
  if (!in) {
    error = system_error("cannot open", path);
    return false;
  }
  std::vector<std::string> headings;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    const std::string_view text = trim(line, kWhiteSpace);
    if (text.empty()) continue;
    if (text.front() == '#') {
      if (headings.empty()) {
        headings = parse_header(text);
        if (!headings.empty()) continue;
      }
      table.notes.emplace_back(trim(text.substr(1), kWhiteSpace));
      continue;
    }
    const std::string where = path + ", line " + std::to_string(number) + ": ";
    if (headings.empty()) {
      error = where + "a row before the header line";
      return false;
    }
    ScanRow row;
    std::string why;
    if (!parse_row(text, headings, row, why)) {
      error = where + why;
      return false;
    }
    table.rows.push_back(std::move(row));
  }
  if (in.bad()) {
    error = system_error("cannot read", path);
    return false;
  }
  return true;
}

void sort_by_run(ScanTable& table) {
  std::stable_sort(table.rows.begin(), table.rows.end(),
                   [](const ScanRow& a, const ScanRow& b) { return a.run < b.run; });
}

namespace {

// A name beside `path` for the file that is renamed over it.
std::string new_file_beside(const std::string& path) {
  return path + ".new" + std::to_string(::getpid());
}

bool replace_with(const std::string& fresh, const std::string& path, std::string& error) {
  if (std::rename(fresh.c_str(), path.c_str()) != 0) {
    error = system_error("cannot replace", path);
    std::remove(fresh.c_str());
    return false;
  }
  return true;
}

}  // namespace

bool write_table(const std::string& path, const ScanTable& table, std::string& error) {
  std::string text = header_line() + "\n";
  for (const ScanRow& row : table.rows) text += format_row(row) + "\n";
  for (const std::string& note : table.notes) text += "# " + note + "\n";
  const std::string fresh = new_file_beside(path);
  FileDescriptor file;
  file.fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (file.fd < 0) {
    error = system_error("cannot create", fresh);
    return false;
  }
  const bool written = write_all(file.fd, text);
  const int fd = file.fd;
  file.fd = -1;
  if (::close(fd) != 0 || !written) {
    error = system_error("cannot write", fresh);
    std::remove(fresh.c_str());
    return false;
  }
  return replace_with(fresh, path, error);
}

// ---- The DB form ------------------------------------------------------------------------------

namespace {

// The columns a DB table holds: those with a DB name that are known in some row. The error
// of the interpolated frequency goes with it as its error.
std::vector<const Column*> db_columns(const ScanTable& table) {
  std::vector<const Column*> cols;
  for (const Column& c : kColumns) {
    if (c.db_name.empty()) continue;
    const bool known = std::any_of(table.rows.begin(), table.rows.end(), [&](const ScanRow& r) {
      return std::isfinite(c.value(r));
    });
    if (known) cols.push_back(&c);
  }
  return cols;
}

// A comment line of the DB table: the reader takes it as a text answer, so it must not be
// empty (that would close the section).
std::string comment(std::string_view text) {
  std::string line = " " + std::string(trim(text, kWhiteSpace));
  return line.size() > 1 ? line : " -";
}

}  // namespace

bool write_db_table(const std::string& path, const ScanTable& table, const std::string& title,
                    std::string& error) {
  const std::vector<const Column*> cols = db_columns(table);
  const std::string fresh = new_file_beside(path);
  const int unit = output::unit_first_free(60, 79);
  if (unit == 0) {
    error = "no free unit for " + path;
    return false;
  }
  std::string why;
  if (!output::unit_open_result(unit, fresh, &why)) {
    error = "cannot create " + fresh + ": " + why;
    return false;
  }
  output::unit_write(unit, " TITLE");
  output::unit_write(unit, comment(title.substr(0, 79)));
  output::unit_write(unit, " COMMENTS");
  output::unit_write(unit, comment("A scan table: one row per run."));
  for (const ScanRow& r : table.rows) {
    std::string line = "run " + std::to_string(r.run) + ": histograms " +
                       std::to_string(r.hist1) + " " + std::to_string(r.hist2) + " " +
                       std::to_string(r.hist3) + " " + std::to_string(r.hist4);
    std::string unknown;
    for (const Column* c : cols) {
      if (!std::isfinite(c->value(r))) unknown += " " + std::string(c->db_name);
    }
    if (!unknown.empty()) line += "; unknown, written as 0:" + unknown;
    output::unit_write(unit, comment(line));
  }
  for (const std::string& note : table.notes) output::unit_write(unit, comment(note));
  output::unit_write(unit, "");
  output::unit_write(unit, " LABELS");
  for (const Column* c : cols) output::unit_write(unit, comment(c->label));
  output::unit_write(unit, "");
  std::string data = " DATA";
  for (const Column* c : cols) data += " " + std::string(c->db_name);
  output::unit_write(unit, data);
  std::vector<float> values;
  for (const ScanRow& r : table.rows) {
    values.clear();
    for (const Column* c : cols) {
      const double v = c->value(r);
      double e = 0.0;
      if (c->real == &ScanRow::interp_freq && std::isfinite(r.interp_err)) e = r.interp_err;
      values.push_back(std::isfinite(v) ? static_cast<float>(v) : 0.0f);
      values.push_back(static_cast<float>(e));
      values.push_back(static_cast<float>(e));
    }
    dbfmt::db_fmt(unit, static_cast<std::int32_t>(cols.size()), values, " ", dbfmt::kDbFreeLayout,
                  1);
  }
  // Every DB table ends with two empty lines.
  output::unit_write(unit, "");
  output::unit_write(unit, "");
  if (!output::unit_try_close(unit)) {
    error = "cannot write " + fresh;
    std::remove(fresh.c_str());
    return false;
  }
  return replace_with(fresh, path, error);
}

}  // namespace zeltra::scan
