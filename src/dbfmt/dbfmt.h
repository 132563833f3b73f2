// DB table rows: the writer of one data row of a DB file.
//
// A DB file is the program's plain-text data table (a TITLE line, optional ABSTRACT and
// COMMENTS, one LABEL per column, a DATA line naming the columns, then rows closed by an empty
// line). It is read back by xyread_db through the dialogue's input layer, so a row is an answer
// line: per column three comma-separated numbers (value, positive error, negative error), an
// empty negative error meaning "the same as the positive one", and a line ending in a backslash
// continued on the next line.
//
// db_fmt writes one row, in one of three layouts: the free layout of the program's spectrum
// tables, the point table of the plot's DB_DUMP, and fixed columns for reading by eye. The
// header lines are fixed text written by each caller.
//
//   float v[12] = {f, 0, 0, re, rms_re, rms_re, im, rms_im, rms_im, amp, rms_amp, rms_amp};
//   db_fmt(48, 4, v, " ", kDbFreeLayout, 1);   // «0.5, 0., , 0.0125, 0.0031, , ... »
//   float p[9] = {x, 0, 0, y, 0, 0, style, 0, 0};
//   db_fmt(80, 3, p, " ", kDbPointLayout, 1);
//   // «       1.5000000,,,      -2.2500000,,,      4,,, »
//
// State: the row being built (a 256-character line) and its writing position, kept between
// the lines of one row. The module needs only the output layer: lines go through the record
// writer and the unit table; a failed write ends the program there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "output/text.h"

namespace zeltra::dbfmt {

constexpr std::size_t kDbLineLength = 256;          // the row is built in this line
constexpr int kDbRowWidth = 128;                    // rows are kept within this many columns
constexpr int kDbContinueAfter = kDbRowWidth - 39;  // a column ending past here is the last one
constexpr int kDbMaxRemark = 127;

using DbLine = Text<kDbLineLength>;

// Row layouts.
enum DbLayout : std::int32_t {
  // Per column the value (8 decimals in 11 columns, without superfluous blanks and zeros), the
  // positive error and the negative error (6 decimals in 9 columns; an empty field when it
  // equals the positive one), each followed by ", "; a line ending in a backslash continues.
  kDbFreeLayout = 0,
  // Fixed columns for reading by eye (not readable as rows): value in 11 columns, errors in 9,
  // three columns a line, no commas. Every layout number not named here means this one.
  kDbFixedLayout = 1,
  // The point table of the plot: a blank, then per column the value alone, its errors left
  // empty (",,, " after it): the columns but the last right-justified in 15 columns with 7
  // decimals, the last (the point style) rounded to an integer in 6 columns.
  kDbPointLayout = 2,
};

// Writes one row of n columns to `unit` (a negative unit: the terminal). `values` holds per
// column the value, the positive error and the negative error (3 * n floats; columns for
// which the span has no complete triple are not written). `remark` (its first remark_length
// characters) is appended after the numbers unless it is blank or begins with NUL. `layout` is
// one of DbLayout.
void db_fmt(std::int32_t unit, std::int32_t n, std::span<const float> values,
            std::string_view remark, std::int32_t layout, std::int32_t remark_length);

// Writes characters 1 ... length - 1 of `line` as one record to `unit` (the terminal when the
// unit is negative), then blanks the line and sets length to 1. Nothing is written while
// length is 1 or less.
void db_fmt_writeline(DbLine& line, std::int32_t& length, std::int32_t unit);

}  // namespace zeltra::dbfmt
