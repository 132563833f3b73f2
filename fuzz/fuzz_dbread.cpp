// Feeds arbitrary bytes to the DB table reader as the data section of a DB file.
//
// The first line of the input follows "DATA" as the column names; the other lines are the rows,
// and the file ends with enough empty lines to close the section and answer the error-bar
// question. Both column numbers are 1 (always a column). Lines of a DB file that begin with a
// command character are commands to the input layer, not rows (a shell escape, another file, a
// loop over this one), so the first character of every line is replaced when it is one of
// those; everything else, NULs, bytes above 127, backslash continuations, is left as it comes.
// The reader must return, with every stored point finite and within the arrays.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "dialogue/input.h"
#include "output/units.h"
#include "dbfile/xyreaddb.h"

namespace {

using namespace zeltra;

constexpr int kRoom = 32;

std::string scratch_file() {
  static const std::string name = "/tmp/fuzz_dbread_" + std::to_string(::getpid()) + ".db";
  return name;
}

std::string db_file_text(std::string_view input) {
  std::string names, rows;
  const std::size_t eol = input.find('\n');
  // The names are kept to letters, digits, "_" and blanks within one record: a line without
  // any column name makes the reader skip the section and wait at its menu for input that
  // never comes (the splitting of names at commas and quotes is left to the unit tests).
  for (char c : input.substr(0, std::min<std::size_t>(eol, 100))) {
    const bool word = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    names += word || c == ' ' ? c : '_';
  }
  if (eol != std::string_view::npos) rows.assign(input.substr(eol + 1));
  if (names.find_first_not_of(' ') == std::string::npos) names = "A B";
  std::string text = " DATA " + names + "\n";
  bool line_start = true;
  for (char c : rows) {
    if (line_start && std::string_view("@$\\").find(c) != std::string_view::npos) c = 'x';
    text += c;
    line_start = c == '\n';
  }
  return text + "\n\n\n\n\n\n\n\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::string terminal;
  static const bool ready = [] {
    dialogue::input_force_batch(1);
    output::unit6_capture(&terminal);
    return true;
  }();
  (void)ready;
  terminal.clear();
  dialogue::input_reset();

  const std::string text =
      db_file_text(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string file = scratch_file();
  std::FILE* fp = std::fopen(file.c_str(), "wb");
  if (!fp) return 0;
  std::fwrite(text.data(), 1, text.size(), fp);
  std::fclose(fp);

  output::unit5_feed("@" + file + "\n1\n1\n");
  static std::vector<float> x(kRoom), dx(kRoom), y(kRoom), dy(kRoom);
  std::int32_t npts = 0;
  dbfile::xyread_db(npts, kRoom, x, dx, y, dy);
  if (npts < 0 || npts > kRoom) std::abort();
  for (std::size_t i = 0; i < static_cast<std::size_t>(npts); ++i) {
    if (!std::isfinite(x[i]) || !std::isfinite(dx[i]) || !std::isfinite(y[i]) ||
        !std::isfinite(dy[i])) {
      std::abort();
    }
  }
  dialogue::input_reset();
  return 0;
}
