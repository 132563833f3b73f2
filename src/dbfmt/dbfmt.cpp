#include "dbfmt/dbfmt.h"

#include <algorithm>

#include "output/conversions.h"
#include "output/field.h"
#include "output/record.h"
#include "output/units.h"

namespace zeltra::dbfmt {

namespace {

using output::chtrim;
using output::realtoch_f;
using output::realtoch_v;

// The row being built and the next writing position (1-based), kept for the lines of one row.
struct RowState {
  DbLine line;
  std::int32_t nch = 1;
};
RowState row;

// Puts `text` into the line from the 1-based position `pos` on; characters beyond the line are
// dropped (the row rules keep every row far inside it).
void put(DbLine& line, int pos, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::size_t p = static_cast<std::size_t>(pos) + i;
    if (p >= 1 && p <= kDbLineLength) line.at1(p) = text[i];
  }
}

// Writes a number at nch, then ",  " after the last non-blank character of the line; nch
// ends on the third character of that, where the next number goes.
void put_number(RowState& r, float x, int width, int decimals) {
  put(r.line, r.nch, realtoch_v(x, width, decimals).trimmed());
  const int last = chtrim(r.line.view());
  put(r.line, last + 1, ",  ");
  r.nch = last + 3;
}

// Writes the line with a backslash after the last field's blank: the row goes on on the next.
void write_continued(RowState& r, int unit) {
  put(r.line, r.nch, "\\");
  ++r.nch;
  db_fmt_writeline(r.line, r.nch, unit);
}

// After a column with more to come: a row that has passed the last column where one may begin
// is continued on the next line.
void continue_when_full(RowState& r, int unit) {
  if (r.nch > kDbContinueAfter) write_continued(r, unit);
}

void free_layout(RowState& r, int n, std::span<const float> v, int unit) {
  for (int i = 1; i <= n; ++i) {
    const std::size_t k = 3 * static_cast<std::size_t>(i - 1);
    put_number(r, v[k], 11, 8);
    put_number(r, v[k + 1], 9, 6);
    if (v[k + 2] != v[k + 1]) {
      put_number(r, v[k + 2], 9, 6);
    } else {
      // Equal errors: an empty field, which the reader takes as "the same as positive".
      r.nch += 2;
      put(r.line, r.nch - 2, ",  ");
    }
    if (i < n) continue_when_full(r, unit);
  }
}

// The plot's point table: every value without errors, the last one (the point style) an
// integer. The first column starts after a blank.
void point_layout(RowState& r, int n, std::span<const float> v, int unit) {
  if (n < 1) return;
  r.nch = 2;
  for (int i = 1; i <= n; ++i) {
    const float x = v[3 * static_cast<std::size_t>(i - 1)];
    const std::string text = i < n ? std::string(realtoch_f(x, 15, 7).view().substr(0, 15))
                                   : output::fmt_record("I6$", output::round_to_int32(x));
    put(r.line, r.nch, text);
    put(r.line, r.nch + static_cast<int>(text.size()), ",,, ");
    r.nch += static_cast<int>(text.size()) + 4;
    if (i < n) continue_when_full(r, unit);
  }
}

// Fixed columns: value in 11 + 3, errors in 9 + 2 and 9 + 4 (38 columns a column), three
// columns a line, no continuation mark. Not readable as answers; meant for the eye.
void fixed_layout(RowState& r, int n, std::span<const float> v, int unit) {
  auto field = [&r](float x, int width, int decimals, int gap) {
    put(r.line, r.nch, realtoch_f(x, width, decimals).view().substr(0, width));
    r.nch += width + gap;
  };
  for (int i = 1; i <= n; ++i) {
    const std::size_t k = 3 * static_cast<std::size_t>(i - 1);
    field(v[k], 11, 8, 3);
    field(v[k + 1], 9, 6, 2);
    field(v[k + 2], 9, 6, 4);
    if (i % 3 == 0 && i < n) db_fmt_writeline(r.line, r.nch, unit);
  }
}

}  // namespace

void db_fmt_writeline(DbLine& line, std::int32_t& length, std::int32_t unit) {
  if (length <= 1) return;
  const std::size_t n = std::min(static_cast<std::size_t>(length - 1), kDbLineLength);
  output::write_record(unit < 0 ? output::kUnitStdout : unit, "A", line.view().substr(0, n));
  line.clear();
  length = 1;
}

void db_fmt(std::int32_t unit, std::int32_t n, std::span<const float> values,
            std::string_view remark, std::int32_t layout, std::int32_t remark_length) {
  // Only complete triples are written: a count larger than the values is cut to them.
  const int columns = static_cast<int>(
      std::min<std::size_t>(static_cast<std::size_t>(std::max(n, 0)), values.size() / 3));
  row.line.clear();
  row.nch = 1;
  switch (layout) {
    case kDbFreeLayout:
      free_layout(row, columns, values, unit);
      break;
    case kDbPointLayout:
      point_layout(row, columns, values, unit);
      break;
    default:
      fixed_layout(row, columns, values, unit);
      break;
  }

  const std::string_view given =
      remark.substr(0, static_cast<std::size_t>(std::clamp<std::int32_t>(
                           remark_length, 0, static_cast<std::int32_t>(remark.size()))));
  if (!given.empty() && given.front() != '\0') {
    int r = static_cast<int>(given.size());
    output::trim_blnk(r, given);
    r = std::min(r, kDbMaxRemark);
    if (r > 0) {
      // A remark that does not fit after the numbers starts the next line. The numbers' line
      // then ends in a backslash, so that the reader still takes the remark as part of the row
      // (past its last field, where nothing is read) rather than as a row of its own.
      if (row.nch + 1 > kDbRowWidth - r) {
        const bool rows_readable = layout == kDbFreeLayout || layout == kDbPointLayout;
        if (rows_readable && row.nch > 1) {
          write_continued(row, unit);
        } else {
          db_fmt_writeline(row.line, row.nch, unit);
        }
      }
      put(row.line, row.nch + 1, given.substr(0, static_cast<std::size_t>(r)));
      row.nch += r + 1;
    }
  }
  db_fmt_writeline(row.line, row.nch, unit);
}

}  // namespace zeltra::dbfmt
