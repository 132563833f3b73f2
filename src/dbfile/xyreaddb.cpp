#include "dbfile/xyreaddb.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <string>

#include "dbfile/stdinline.h"
#include "dialogue/ask.h"
#include "dialogue/cmli.h"
#include "dialogue/help_dir.h"
#include "dialogue/input.h"
#include "dialogue/parse.h"
#include "output/conversions.h"
#include "output/field.h"
#include "output/record.h"
#include "output/units.h"

namespace zeltra::dbfile {

DbText db_text;
DbData db_data;

namespace {

using output::kUnitStdout;

enum Command { kTitle = 1, kAbstract = 2, kComments = 3, kLabels = 4, kData = 5, kBlank = 6 };

// What follows the command word DATA on its line: up to 19 comma-separated pieces, each split
// again at blanks into column names.
constexpr int kDataPieces = dialogue::kMaxCmliFields;
using DataPiece = Text<dialogue::kParseLineLength>;

// Private state of the reader.
struct ReaderState {
  // Value, positive error, negative error per column: read as 64-bit numbers, so that a value
  // beyond the range of a 32-bit real is said with its row and column, then kept as reals.
  std::array<double, 3 * kDbSlots> row64{};
  std::array<float, 3 * kDbSlots> row{};
  int jx = 0;                             // chosen columns, 1 ... ndb
  int jy = 0;
  int k = 0;  // points read by this call
  std::array<DataPiece, kDataPieces> pieces;
  DbPlotTexts texts;  // what this call read for the plot
};
ReaderState reader;

// ==== Sections of text ========================================================================

// TITLE: one text answer (a comma ends it), kept in db_text and returned for the plot.
void read_title() {
  int nch = 0;
  dialogue::ask1s(">", "80A", db_text.title, nch);
  output::write_free(kUnitStdout, "Title (", nch, ") ", db_text.title.trimmed());
  reader.texts.title_read = true;
  reader.texts.title = db_text.title;
  reader.texts.ntitle = static_cast<std::int32_t>(db_text.title.trimmed_length());
}

// ABSTRACT and COMMENTS: lines up to the first empty one, not kept.
void skip_text_lines() {
  Text<kDbTextLength> line;
  int nch = 0;
  do {
    nch = 0;
    dialogue::ask1s(">", "80S", line, nch);
  } while (nch > 0);
}

// LABELS: one label per column up to the empty line (which takes a place of its own, with
// length 0) or the 19th label. The section ends at an empty answer line; a line whose text
// reads as blank (", x", say) is a blank label and keeps its column's place.
void read_labels() {
  for (std::size_t i = 0; i < static_cast<std::size_t>(kDbMaxColumns); ++i) {
    int nch = 0;
    dialogue::ask1s(">", "80S", db_text.label[i], nch);
    db_text.label_length[i] =
        nch == 0 ? 0 : static_cast<std::int32_t>(db_text.label[i].trimmed_length());
    if (nch == 0) break;
  }
}

// ==== The data section ========================================================================

// The rest of a data section that is not stored, up to its closing empty line, so that its rows
// are not taken as answers to the questions that follow. Only lines from a file are skipped:
// at the terminal nothing is pending.
// Skips the rest of a data section read from a file; returns the rows skipped.
int skip_rows() {
  Text<1> ignored;
  int rows = 0;
  while (!dialogue::answer_from_terminal()) {
    int nch = 0;
    dialogue::ask1s(">", "1S", ignored, nch);
    if (nch == 0) break;
    ++rows;
  }
  return rows;
}

// The column names: the pieces after DATA split at blanks (the menu has split at commas), the
// first 19 words, each cut to 32 and kept to 8 characters.
int column_names() {
  int ndb = 0;
  for (const DataPiece& piece : reader.pieces) {
    const std::string_view text = piece.trimmed();
    std::size_t pos = 0;
    while (ndb < kDbMaxColumns) {
      pos = text.find_first_not_of(" \t,", pos);
      if (pos == std::string_view::npos) break;
      std::size_t end = text.find_first_of(" \t,", pos);
      if (end == std::string_view::npos) end = text.size();
      const std::string_view word = text.substr(pos, std::min(end - pos, kDbWordLength));
      db_data.name[static_cast<std::size_t>(ndb)].assign(word);
      ++ndb;
      pos = end;
    }
  }
  return ndb;
}

// " Variable # for X > ": a column number read as I2 from standard input directly, asked
// until it is 1 ... ndb. I2 takes the first two characters, blanks ignored; anything that is
// not such an integer is asked again.
int read_column(std::string_view prompt, int ndb) {
  for (;;) {
    const std::string line = read_stdin_line(prompt);
    const std::string_view field =
        std::string_view(line).substr(0, std::min<std::size_t>(line.size(), 2));
    int value = 0;
    int sign = 1;
    bool digits = false;
    bool bad = false;
    for (std::size_t i = 0; i < field.size(); ++i) {
      const char c = field[i];
      if (c == ' ') continue;
      if ((c == '+' || c == '-') && !digits && sign == 1 && i == field.find_first_not_of(' ')) {
        sign = c == '-' ? -1 : 1;
      } else if (c >= '0' && c <= '9') {
        value = 10 * value + (c - '0');
        digits = true;
      } else {
        bad = true;
      }
    }
    value *= sign;
    if (!bad && digits && value >= 1 && value <= ndb) return value;
  }
}

// The error of a value: the mean of its positive and negative errors, an empty (zero) negative
// error meaning the same as the positive one. Summed in 64 bits so that two errors near the
// largest float do not overflow to infinity.
float mean_error(float plus, float minus) {
  if (minus == 0.0f) minus = plus;
  return output::narrow_to_float(0.5 * (static_cast<double>(plus) + static_cast<double>(minus)));
}

// The first of the value, positive and negative error of column j (1-based) that is no finite
// 32-bit real: 0, 1 or 2; -1 when all three are.
int not_finite_in_column(int j) {
  const std::size_t k = 3 * static_cast<std::size_t>(j - 1);
  for (int e = 0; e < 3; ++e) {
    const double v = reader.row64[k + static_cast<std::size_t>(e)];
    if (!std::isfinite(v) || std::fabs(v) > static_cast<double>(FLT_MAX)) return e;
  }
  return -1;
}

// Whether the row just read gave the value field of column j (1-based): the token there is
// neither empty nor missing. An error may be left empty (it then reads as 0, or as the positive
// error), but a value left out would read as 0 and be taken for a measured point.
bool value_given(int j) {
  std::array<char, dialogue::kParseLineLength> line = dialogue::parse_state.line;
  const std::string_view delims = dialogue::parse_state.delim.view();
  const std::string_view ignore = dialogue::parse_state.ignore.view();
  int pos = 1, start = 0, end = 0;
  for (int t = 0; t <= 3 * (j - 1); ++t) {
    if (pos > static_cast<int>(line.size())) return false;
    dialogue::gettoken(line, delims, ignore, pos, start, end);
  }
  return end >= start;
}

// "line 12 of peaks.db: " (or "" for a row typed at the terminal), for the messages on a row.
std::string row_place() {
  const dialogue::AnswerPlace place = dialogue::last_answer_place();
  if (place.line <= 0) return "";
  return "line " + std::to_string(place.line) + " of " + place.file + ": ";
}

std::string column_label(int j) {
  return std::string(db_data.name[static_cast<std::size_t>(j - 1)].trimmed()) + " (column " +
         std::to_string(j) + ")";
}

// A row that cannot be taken as a point: said with its place and the column, and left out.
void refuse_row(const std::string& why) {
  output::unit_write(kUnitStdout, " *** XYREAD_DB: " + row_place() + why + "; row left out ***");
}

// DATA: the column listing and questions, then the rows. Returns false when the line named no
// columns (the reader then goes back to its menu).
bool read_data(std::int32_t& npts, int capacity, std::span<float> x, std::span<float> dx,
               std::span<float> y, std::span<float> dy) {
  const int ndb = column_names();
  db_data.ndb = ndb;
  if (ndb == 0) {
    output::unit_write(kUnitStdout,
                       " *** XYREAD_DB: DATA names no columns; data section skipped ***");
    skip_rows();
    return false;
  }
  const std::string count = std::to_string(3 * ndb);
  const std::string code = std::string(3 - count.size(), ' ') + count + "D";  // I3, "D"

  for (int j = 1; j <= ndb; ++j) {
    const auto i = static_cast<std::size_t>(j - 1);
    const auto n = static_cast<std::size_t>(std::clamp<std::int32_t>(
        db_text.label_length[i], 1, static_cast<std::int32_t>(kDbTextLength)));
    output::write_record(kUnitStdout, R"(1X, I2, 2X, A8, " = ", A)", j, db_data.name[i],
                         db_text.label[i].view().substr(0, n));
  }
  reader.jx = read_column(" Variable # for X > ", ndb);
  reader.jy = read_column(" Variable # for Y > ", ndb);
  const auto ix = static_cast<std::size_t>(reader.jx - 1);
  const auto iy = static_cast<std::size_t>(reader.jy - 1);
  DbPlotTexts& t = reader.texts;
  t.columns_chosen = true;
  t.xlabel = db_text.label[ix];
  t.nxlabel = db_text.label_length[ix];
  t.ylabel = db_text.label[iy];
  t.nylabel = db_text.label_length[iy];

  const std::int32_t first = npts;  // the points held before this call keep their x errors
  for (;;) {
    int nch = 0;
    // A field the calculator refuses (inf, an unknown name) has been said by it; the row is
    // said with its place and left out, and the next line is the next row.
    const auto fields = output::make_fields(code, reader.row64);
    if (!dialogue::ask_fields_once(">", fields, false, &nch)) {
      refuse_row("a field that the calculator cannot read");
      continue;
    }
    for (std::size_t i = 0; i < reader.row.size(); ++i)
      reader.row[i] = static_cast<float>(std::clamp(reader.row64[i], -static_cast<double>(FLT_MAX),
                                                    static_cast<double>(FLT_MAX)));
    if (nch == 0) break;
    if (npts >= capacity) {
      // The row just read is dropped with the rest of the section, and said so with its count.
      const int left_out = 1 + skip_rows();
      output::write_record(kUnitStdout,
                           R"(" *** XYREAD_DB: the table holds", I7, " rows more than the", I7,)"
                           R"( " points kept; they are left out ***")",
                           left_out, capacity);
      break;
    }
    bool refused = false;
    for (const int j : {reader.jx, reader.jy}) {
      if (refused || value_given(j)) continue;
      refuse_row("no value for " + column_label(j));
      refused = true;
    }
    // A field such as sqrt(-1) arrives as a NaN, 1e40 as a number no 32-bit real holds; stored,
    // either would spoil every later sum over the spectrum, so the row is left out and said so.
    static constexpr const char* kWhich[] = {"value", "positive error", "negative error"};
    for (const int j : {reader.jx, reader.jy}) {
      if (refused) break;
      const int e = not_finite_in_column(j);
      if (e < 0) continue;
      refuse_row(std::string("the ") + kWhich[e] + " of " + column_label(j) +
                 " is not a finite 32-bit real");
      refused = true;
    }
    if (refused) continue;
    const std::size_t cx = 3 * ix;
    const std::size_t cy = 3 * iy;
    const auto p = static_cast<std::size_t>(npts);
    x[p] = reader.row[cx];
    dx[p] = mean_error(reader.row[cx + 1], reader.row[cx + 2]);
    y[p] = reader.row[cy];
    dy[p] = mean_error(reader.row[cy + 1], reader.row[cy + 2]);
    ++npts;
    ++reader.k;
  }
  // Counts beyond four digits (a table may hold 16384 points) get the room they need.
  if (reader.k <= 9999) {
    output::write_record(kUnitStdout, R"(1X, I4, " data points.  Total now", I6)", reader.k, npts);
  } else {
    output::write_record(kUnitStdout, R"(1X, I6, " data points.  Total now", I6)", reader.k, npts);
  }

  bool x_errors = false;
  for (auto p = static_cast<std::size_t>(first); p < static_cast<std::size_t>(npts); ++p)
    x_errors = x_errors || dx[p] != 0.0f;
  if (x_errors && !dialogue::ask_if("Retain Error bars on Independent variable? ")) {
    for (auto p = static_cast<std::size_t>(first); p < static_cast<std::size_t>(npts); ++p)
      dx[p] = 0.0f;
  }
  return true;
}

// While the reader runs, a file named at its prompt is a data file of the input layer: its
// lines are text and rows, never command lines (no shell escape, no file opened or written).
class DataFilesWhileReading {
 public:
  DataFilesWhileReading() : was_(dialogue::set_ask_data_files(true)) {}
  ~DataFilesWhileReading() { dialogue::set_ask_data_files(was_); }
  DataFilesWhileReading(const DataFilesWhileReading&) = delete;
  DataFilesWhileReading& operator=(const DataFilesWhileReading&) = delete;

 private:
  bool was_;
};

}  // namespace

DbPlotTexts xyread_db(std::int32_t& npts, std::int32_t maxpts, std::span<float> x,
                      std::span<float> dx, std::span<float> y, std::span<float> dy) {
  const dialogue::KeepHelpSettings callers_help;
  output::unit_write(kUnitStdout, std::string(" XYREAD_DB: Retrieve Y(X) data from") +
                                      " standard format " + "\"*.DB\"" + " file.");
  const DataFilesWhileReading data_files;
  db_data.ndb = 0;
  reader.k = 0;
  reader.texts = DbPlotTexts{};
  if (npts < 0) npts = 0;
  // Nothing is stored beyond the arrays, whatever capacity the caller names.
  const std::size_t room = std::min({x.size(), dx.size(), y.size(), dy.size()});
  const int capacity =
      static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(std::max(maxpts, 0)), room));

  std::array<output::Field, kDataPieces> args;
  for (std::size_t i = 0; i < args.size(); ++i) {
    args[i] = output::Field{"512A", output::FieldRef(reader.pieces[i])};
  }
  for (;;) {
    dialogue::set_menu_help(kXyreadDbHelp);
    int icmd = 0;
    dialogue::cmli_fields("XYREAD_DB>", kXyreadDbCommands, -8, kXyreadDbMenu, icmd, args);
    switch (icmd) {
      case kTitle:
        read_title();
        break;
      case kAbstract:
      case kComments:
        skip_text_lines();
        break;
      case kLabels:
        read_labels();
        break;
      case kData:
        if (read_data(npts, capacity, x, dx, y, dy)) return reader.texts;
        break;
      default:  // the blank entry: asked again
        break;
    }
  }
}

}  // namespace zeltra::dbfile
