/*
 * Checks the text form of a scan table: what header_line and format_row write must be what
 * parse_header and parse_row read back. A header is parsed first, and its headings then tell
 * parse_row which column each number belongs to, so most tests make that round trip from one fixed
 * sample row. The rest cover what is refused with a reason, how a user's column name is resolved
 * to an index in kColumns, and how free text from a run header becomes kelvin or gauss.
 */
#include "scan/scanrow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace zeltra::scan {
namespace {

ScanRow sample_row() {
  ScanRow r;
  // Four digits matter: the refused rows further down replace this number by skipping exactly four
  // characters.
  r.run = 3001;
  r.temperature = 5.0;
  r.run_field = 100.0;
  r.yvalue = 100.0;
  r.peak_freq = 1.3461538;
  r.interp_freq = 1.3553879;
  r.interp_err = 0.0012345;
  r.field = 99.318672;
  r.amplitude = 0.36857;
  r.width = 0.2973163;
  r.confidence = 1.0;
  r.mean = 1.59178;
  r.m2 = 0.749371;
  r.m3 = -2.38539e-5;
  r.sigma = 5.43911;
  r.skew = -8.39524;
  r.spectype = 2;
  r.hist1 = 1;
  r.hist2 = 3;
  r.tmin = 0.0101563;
  r.tmax = 6.196094;
  r.window = 8;
  r.title = "Field scan: 100 G";
  return r;
}

std::vector<std::string> our_headings() { return parse_header(header_line()); }

// Every column of a written row reads back as written (7 significant digits).
TEST(ScanRowTest, RowReadsBackUnderItsHeader) {
  const ScanRow r = sample_row();
  const auto headings = our_headings();
  ASSERT_EQ(headings.size(), kColumns.size());
  ScanRow back;
  std::string error;
  ASSERT_TRUE(parse_row(format_row(r), headings, back, error)) << error;
  for (const Column& c : kColumns) {
    const double want = c.value(r);
    // Rounding to seven digits shifts a value by at most 5e-7 of its size, so 1.3461538 may return
    // as 1.346154. The fabs keeps the tolerance positive for negative values such as m3 and skew.
    EXPECT_NEAR(c.value(back), want, std::fabs(want) * 1e-6) << c.heading();
  }
  EXPECT_EQ(back.title, r.title);
}

// The header's headings stand right above their columns, so the table reads by eye: each
// heading ends where the values of its column end.
TEST(ScanRowTest, HeadingsEndAboveTheirValues) {
  const std::string head = header_line();
  const std::string row = format_row(sample_row());
  std::size_t end = 0;
  for (const Column& c : kColumns) {
    // Column widths add up from the line's start, so a column fills the characters from end -
    // width up to, but not including, end.
    end += static_cast<std::size_t>(c.width);
    // Stops the test before substr could start past the end of the header and throw.
    ASSERT_LE(end, head.size());
    EXPECT_EQ(head.substr(end - c.heading().size(), c.heading().size()), c.heading());
    ASSERT_LT(end - 1, row.size());
    EXPECT_NE(row[end - 1], ' ') << c.heading();
    // The first character of a column must stay blank, or a value would touch the one on its left.
    EXPECT_EQ(row[end - static_cast<std::size_t>(c.width)], ' ') << c.heading();
  }
}

// Unknown values are "nan" (numpy and gnuplot read it) and come back unknown; an empty title
// leaves no comment; a title with a "#" or a line end stays one comment on the one line.
TEST(ScanRowTest, UnknownValuesAndAwkwardTitles) {
  ScanRow r;
  r.run = 7;
  const std::string line = format_row(r);
  EXPECT_EQ(line.find('#'), std::string::npos) << line;
  EXPECT_NE(line.find(" nan "), std::string::npos) << line;
  ScanRow back;
  std::string error;
  ASSERT_TRUE(parse_row(line, our_headings(), back, error)) << error;
  EXPECT_EQ(back.run, 7);
  EXPECT_TRUE(std::isnan(back.temperature));
  EXPECT_TRUE(std::isnan(back.interp_err));

  r.title = "sample #2 at 5 K\nsecond line";
  const std::string titled = format_row(r);
  EXPECT_EQ(titled.find('\n'), std::string::npos);
  ASSERT_TRUE(parse_row(titled, our_headings(), back, error)) << error;
  EXPECT_EQ(back.title, "sample #2 at 5 K second line");
}

// A value too wide for its column still stands apart from its neighbours.
TEST(ScanRowTest, WideValuesStayApart) {
  ScanRow r = sample_row();
  // Eleven characters with the sign. If it ran into the next value, the row would hold fewer
  // numbers than headings and parse_row would refuse it.
  r.run = -2147483647;
  r.hist1 = 123456;
  ScanRow back;
  std::string error;
  ASSERT_TRUE(parse_row(format_row(r), our_headings(), back, error)) << error;
  EXPECT_EQ(back.run, r.run);
  EXPECT_EQ(back.hist1, 123456);
  EXPECT_EQ(back.hist2, 3);
}

// A table written with other columns (an older or a newer program) is read by its headings:
// what it lacks is unknown, what this program does not know is skipped.
TEST(ScanRowTest, OtherColumnsAreReadByName) {
  // The numbers below pair with these headings by position: 9.5 falls under extra[V] and is
  // dropped, 250.5 goes to field and 1.8 to temperature. The leading # is not counted as a
  // heading.
  const std::vector<std::string> headings = parse_header("#  run  extra[V]  B[G] T[K]");
  ASSERT_EQ(headings.size(), 4u);
  ScanRow back;
  std::string error;
  ASSERT_TRUE(parse_row("  12  9.5  250.5  1.8  # old", headings, back, error)) << error;
  EXPECT_EQ(back.run, 12);
  EXPECT_DOUBLE_EQ(back.field, 250.5);
  EXPECT_DOUBLE_EQ(back.temperature, 1.8);
  EXPECT_TRUE(std::isnan(back.peak_freq));
  EXPECT_EQ(back.title, "old");
}

TEST(ScanRowTest, HeaderLinesAreRecognised) {
  EXPECT_EQ(parse_header(header_line()).front(), "run");
  // A leading # alone does not make a header, so notes between the rows are not taken for
  // headings.
  EXPECT_TRUE(parse_header("# missing: run5.pik").empty());
  EXPECT_TRUE(parse_header("3001 5 100").empty());
  EXPECT_TRUE(parse_header("#").empty());
}

TEST(ScanRowTest, BadRowsAreRefusedWithTheReason) {
  const auto h = our_headings();
  struct Case {
    std::string line;
    std::string reason;
  };
  std::string full = format_row(sample_row());
  // Cut before the title's #, so that an appended 7 counts as a 25th number and not as part of the
  // comment.
  const std::string numbers = full.substr(0, full.find('#'));
  const std::vector<Case> cases = {
      {"3001 5 100", "a row of 3 numbers under a header of 24 columns"},
      {numbers + " 7", "a row of 25 numbers under a header of 24 columns"},
      {"x" + numbers.substr(numbers.find_first_not_of(' ') + 4), "column run holds \"x\""},
      {"3001.5" + numbers.substr(numbers.find_first_not_of(' ') + 4),
       "column run holds \"3001.5\", not an integer"},
      {"1e12" + numbers.substr(numbers.find_first_not_of(' ') + 4), "not an integer"},
  };
  // The last three cases swap only the run number and keep 24 numbers, so they pass the count
  // check and fail on the value. 1e12 is whole but does not fit an int, and is refused as not an
  // integer too.
  for (const Case& c : cases) {
    ScanRow back;
    std::string error;
    EXPECT_FALSE(parse_row(c.line, h, back, error)) << c.line;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

TEST(ScanRowTest, ColumnsAreFoundByNameHeadingOrNumber) {
  struct Case {
    const char* name;
    const char* heading;  // nullptr: none
  };
  // Names match with or without the unit, in either case and with blanks around them, but a wrong
  // unit or a member's name such as field finds nothing. Numbers count from 1, so 24 is the last
  // column and 0 and 25 are out of range.
  const Case cases[] = {
      {"B", "B[G]"},        {"b[g]", "B[G]"},   {"B_run", "B_run[G]"}, {" width ", "width[MHz]"},
      {"T", "T[K]"},        {"Y", "Y"},         {"1", "run"},          {"5", "f_peak[MHz]"},
      {"24", "window"},     {"0", nullptr},     {"25", nullptr},       {"", nullptr},
      {"field", nullptr},   {"B[T]", nullptr},
  };
  for (const Case& c : cases) {
    const auto col = find_column(c.name);
    if (c.heading) {
      ASSERT_TRUE(col.has_value()) << c.name;
      EXPECT_EQ(kColumns[*col].heading(), c.heading) << c.name;
    } else {
      EXPECT_FALSE(col.has_value()) << c.name;
    }
  }
}

TEST(ScanRowTest, HeaderTextsReadAsNumbersInKelvinAndGauss) {
  struct Case {
    const char* text;
    Quantity q;
    double want;  // NaN: unknown
  };
  const double nan = kUnknown;
  // T is the temperature quantity here, while the T inside a text such as "0.25 T" is tesla.
  const Quantity T = Quantity::temperature, B = Quantity::field;
  // A bare number is already in kelvin or gauss; otherwise the unit scales it, so 50mK gives 0.05,
  // 0.25 T gives 2500 and 20 Oe gives 20. Text after a known unit is ignored, as in 1.8K/1.9K. A
  // unit of the other quantity, an unknown unit, hexadecimal, inf or an overflow such as 1e999
  // gives unknown.
  const Case cases[] = {
      {"5.000K", T, 5.0},         {"100.000G", B, 100.0},   {"10.0", T, 10.0},
      {" 300 K ", T, 300.0},      {"50mK", T, 0.05},        {"1.5 kG", B, 1500.0},
      {"0.25 T", B, 2500.0},      {"12.5mT", B, 125.0},     {"20 Oe", B, 20.0},
      {"-3.5e2G", B, -350.0},     {".5K", T, 0.5},          {"5.000K (stable)", T, 5.0},
      {"1.8K/1.9K", T, 1.8},      {"", T, nan},             {"   ", B, nan},
      {"n/a", T, nan},            {"nan", T, nan},          {"inf", B, nan},
      {"0x10", B, nan},           {"5 furlongs", T, nan},   {"5 K", B, nan},
      {"100 G", T, nan},          {"RT", T, nan},           {"1e999", T, nan},
  };
  for (const Case& c : cases) {
    const double v = parse_header_quantity(c.text, c.q);
    // NaN equals nothing, itself included, so unknown results need their own check.
    if (std::isnan(c.want)) {
      EXPECT_TRUE(std::isnan(v)) << "\"" << c.text << "\" gave " << v;
    } else {
      EXPECT_DOUBLE_EQ(v, c.want) << "\"" << c.text << "\"";
    }
  }
}

}  // namespace
}  // namespace zeltra::scan
