/*
 * Pins, character for character, the rows that db_fmt writes from triples of value, plus error and
 * minus error in its free, point and fixed layouts. The tests flatten columns into one float
 * array, call db_fmt on unit -1 and check the captured terminal text in out_, which accumulates
 * and so is cleared before a further row is checked. The free-layout cases use column texts of
 * known length, so that a single character decides whether a row is continued. The last test
 * drives the line writer directly and sends a row to a file unit.
 */
#include "dbfmt/dbfmt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "output/units.h"
#include "support/files.h"
#include "support/terminal_fixture.h"

namespace zeltra::dbfmt {
namespace {

// Columns whose texts have known lengths, so that the continuation rule can be placed exactly.
struct Column {
  // The free layout writes minus only where it differs from plus; equal errors leave its field
  // empty.
  float v, plus, minus;
};
// The same number takes 11 characters as a value but 9 as an error, which is shown with fewer
// digits. With ", " after each field that makes 13 + 11 + 10 = 34.
constexpr Column kWide{-1.2345e-12f, -1.2345e-12f,
                       -2.5e-12f};                     // "-1.2345E-12, -1.23E-12, -2.5E-12, " 34
constexpr Column kShort{1.5f, 0.0f, 0.0f};             // "1.5, 0., , " 11
// After two kWide columns (68 characters) this one brings the row to 88 and kFill21 brings it to
// 89, the two sides of the continuation limit.
constexpr Column kFill20{-1.2345e-12f, 0.5f, 0.5f};    // "-1.2345E-12, 0.5, , " 20
constexpr Column kFill21{-1.2345e-12f, 0.25f, 0.25f};  // "-1.2345E-12, 0.25, , " 21
constexpr Column kLast{12.5f, 0.125f, 0.125f};         // "12.5, 0.125, , " 15

std::vector<float> values_of(std::initializer_list<Column> cols) {
  std::vector<float> v;
  for (const Column& c : cols) v.insert(v.end(), {c.v, c.plus, c.minus});
  return v;
}

class DbFmtTest : public zeltra::testing::TerminalFixture {
 protected:
  // Units are closed here as well because a failed ASSERT leaves a test before its own unit_close,
  // and the unit would stay open for the next test.
  void TearDown() override {
    TerminalFixture::TearDown();
    output::unit_close_all();
  }
  // The last two parameters stand in the opposite order to db_fmt's, which takes the layout before
  // the remark length: row(cols, " ", 1, 7) means length 1, layout 7.
  std::string row(std::initializer_list<Column> cols, std::string_view remark = " ",
                  int remark_length = 1, int layout = 0) {
    out_.clear();
    const std::vector<float> v = values_of(cols);
    db_fmt(-1, static_cast<std::int32_t>(cols.size()), v, remark, layout, remark_length);
    return out_;
  }
};

TEST_F(DbFmtTest, FreeLayoutRows) {
  struct Case {
    const char* what;
    std::vector<Column> cols;
    std::string want;
  };
  // The limit leaves room for a wide column: 34 characters beginning at column 89 end at 122, and
  // a continuation mark then stands at 123, within the 128 of a line.
  const Case cases[] = {
      {"the worked example", {{1.5f, 0, 0}, {0.25f, 0.01f, 0.01f}}, "1.5, 0., , 0.25, 0.01, , \n"},
      {"a differing negative error is a third number", {{2.5f, 0.1f, 0.2f}}, "2.5, 0.1, 0.2, \n"},
      {"equal errors give an empty field", {{7.0f, 0.4f, 0.4f}}, "7., 0.4, , \n"},
      {"the spectrum table's four columns on one line",
       {{0.5f, 0, 0},
        {1.25e-2f, 3.1e-3f, 3.1e-3f},
        {-2.5e-3f, 3.1e-3f, 3.1e-3f},
        {0.0125f, 2e-3f, 2e-3f}},
       "0.5, 0., , 0.0125, 0.0031, , -0.0025, 0.0031, , 0.0125, 0.002, , \n"},
      {"a value that cannot be shown", {{NAN, INFINITY, 1.0f}}, "NAN, NAN, 1., \n"},
      {"the fourth column begins at column 89: one line",
       {kWide, kWide, kFill20, kLast},
       "-1.2345E-12, -1.23E-12, -2.5E-12, -1.2345E-12, -1.23E-12, -2.5E-12, "
       "-1.2345E-12, 0.5, , 12.5, 0.125, , \n"},
      {"the third column ends past column 89: continued",
       {kWide, kWide, kFill21, kLast},
       "-1.2345E-12, -1.23E-12, -2.5E-12, -1.2345E-12, -1.23E-12, -2.5E-12, "
       "-1.2345E-12, 0.25, , \\\n12.5, 0.125, , \n"},
      {"the last column never gets a continuation mark",
       {kWide, kWide, kWide},
       "-1.2345E-12, -1.23E-12, -2.5E-12, -1.2345E-12, -1.23E-12, -2.5E-12, "
       "-1.2345E-12, -1.23E-12, -2.5E-12, \n"},
  };
  for (const Case& c : cases) {
    out_.clear();
    // Flattened here because values_of takes an initializer_list, which a vector does not convert
    // to.
    const std::vector<float> v = [&] {
      std::vector<float> r;
      for (const Column& col : c.cols) r.insert(r.end(), {col.v, col.plus, col.minus});
      return r;
    }();
    db_fmt(-1, static_cast<std::int32_t>(c.cols.size()), v, " ", 0, 1);
    EXPECT_EQ(out_, c.want) << c.what;
  }
}

TEST_F(DbFmtTest, EveryLineStaysWithin128Columns) {
  // Nineteen of the widest columns: every line but the last ends in ", \".
  std::vector<Column> cols(19, kWide);
  std::vector<float> v;
  for (const Column& c : cols) v.insert(v.end(), {c.v, c.plus, c.minus});
  db_fmt(-1, 19, v, " ", 0, 1);
  std::istringstream lines(out_);
  std::string line;
  int n = 0;
  int columns = 0;
  while (std::getline(lines, line)) {
    ++n;
    EXPECT_LE(line.size(), 128u) << line;
    // This text occurs once in a kWide column, so the count shows that no column is lost, repeated
    // or split between two lines.
    for (std::size_t p = line.find("-2.5E-12"); p != std::string::npos;
         p = line.find("-2.5E-12", p + 1)) {
      ++columns;
    }
    // Once the last line has been read, peek() meets the end of the stream, so the mark is
    // required of the earlier lines alone.
    if (lines.peek() != EOF) {
      EXPECT_TRUE(line.ends_with(", \\")) << line;
    }
  }
  EXPECT_EQ(columns, 19);
  EXPECT_EQ(n, 7);  // three 34-character columns a line: 19 = 6 * 3 + 1
}

TEST_F(DbFmtTest, Remarks) {
  struct Case {
    const char* what;
    std::string remark;
    int length;
    std::string want;
  };
  // The numbers take 11 characters and one blank sets off the remark, so 120 more would make 132,
  // over the 128 of a line.
  const std::string long_remark(120, 'r');
  // The NUL case gives std::string an explicit length; without it the constructor would stop at
  // the NUL and the text would be empty.
  const Case cases[] = {
      {"a blank remark adds nothing", " ", 1, "1.5, 0., , \n"},
      {"a zero length adds nothing", "note", 0, "1.5, 0., , \n"},
      {"a remark beginning with NUL adds nothing", std::string("\0x", 2), 2, "1.5, 0., , \n"},
      {"a remark follows the numbers", "run 5   ", 8, "1.5, 0., ,  run 5\n"},
      {"only the given length counts", "run 5", 3, "1.5, 0., ,  run\n"},
      {"a remark that does not fit begins the next line, the numbers' line continued", long_remark,
       120, "1.5, 0., , \\\n " + long_remark + "\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(row({kShort}, c.remark, c.length), c.want) << c.what;
  }
  // Remarks are cut to 127 characters.
  const std::string huge(300, 'q');
  // With its leading blank the cut remark fills 128 characters exactly. A row without columns is
  // still written when it has a remark.
  EXPECT_EQ(row({}, huge, 300), " " + std::string(127, 'q') + "\n");
}

// The plot's point table: values without errors, the last column (the point style) an integer.
TEST_F(DbFmtTest, PointLayout) {
  struct Case {
    const char* what;
    std::vector<float> values;  // per column: value, and errors that are not written
    std::string want;
  };
  // A value takes 15 places and the style 6, each followed by three commas and a blank. 1e7 needs
  // eight digits, hence the asterisks.
  const Case cases[] = {
      {"a marker point", {1.5f, 0, 0, -2.25f, 0, 0, 4, 0, 0},
       "       1.5000000,,,      -2.2500000,,,      4,,, \n"},
      {"errors are never written", {3, 0.5f, 0.25f, 4, 1, 2, -1, 7, 7},
       "       3.0000000,,,       4.0000000,,,     -1,,, \n"},
      {"large and small values take the exponent form", {1e20f, 0, 0, -0x1p-17f, 0, 0, 0, 0, 0},
       "   1.0000000E+20,,,   -7.6293945E-6,,,      0,,, \n"},
      {"the style is rounded, and too wide for I6 it is asterisks",
       {0, 0, 0, 0, 0, 0, 1e7f, 0, 0}, "       0.0000000,,,       0.0000000,,, ******,,, \n"},
      {"no columns, no line", {}, ""},
  };
  for (const Case& c : cases) {
    out_.clear();
    db_fmt(-1, static_cast<std::int32_t>(c.values.size() / 3), c.values, " ", kDbPointLayout, 1);
    EXPECT_EQ(out_, c.want) << c.what;
  }
  // Many columns keep to the row width and continue as rows do.
  out_.clear();
  // The blank and five columns end at 96, so a sixth would begin at 97, past the limit of 89. The
  // continuation line has no first blank.
  const std::vector<float> many(3 * 8, 2.0f);  // the row's first blank, then 19 columns each
  db_fmt(-1, 8, many, " ", kDbPointLayout, 1);
  const std::string col = "      2.0000000,,, ";
  EXPECT_EQ(out_, " " + col + col + col + col + col + "\\\n" + col + col + "     2,,, \n");
}

TEST_F(DbFmtTest, FixedLayout) {
  // 38 columns a column, three columns a line, no commas and no continuation mark.
  const std::string c1 =
      " 1.50000000"
      "   "
      " 0.000000"
      "  "
      " 0.000000"
      "    ";
  const std::string c2 =
      " 0.25000000"
      "   "
      " 0.010000"
      "  "
      " 0.020000"
      "    ";
  // Both errors are written here even when they are equal, as the two zeros of c1 show.
  EXPECT_EQ(row({kShort, {0.25f, 0.01f, 0.02f}}, " ", 1, 1), c1 + c2 + "\n");
  // Three columns take 114 characters and a fourth would need 152, so it moves to a second line.
  EXPECT_EQ(row({kShort, kShort, kShort, kShort}, " ", 1, 7), c1 + c1 + c1 + "\n" + c1 + "\n");
}

TEST_F(DbFmtTest, WriteLineAndUnits) {
  DbLine line("abc");
  // The length is the next free position, not a character count: 1 is an empty line, and 3 writes
  // the two characters before it.
  std::int32_t length = 1;
  db_fmt_writeline(line, length, -1);
  EXPECT_EQ(out_, "") << "nothing while the length is 1";
  length = 3;
  // Writing also resets both arguments for the next line. Unit -5 reaches the terminal just as -1
  // does.
  db_fmt_writeline(line, length, -5);
  EXPECT_EQ(out_, "ab\n");
  EXPECT_EQ(length, 1);
  EXPECT_TRUE(line.blank());

  // A positive unit is a file; a count larger than the values is cut to complete triples.
  const zeltra::testing::ScratchDir dir;
  const std::string name = dir.file("row.db");
  ASSERT_TRUE(output::unit_open(47, name, "UNKNOWN"));
  const float v[4] = {2.5f, 0.1f, 0.2f, 9.0f};
  // Five columns are asked for, but four values hold one whole triple (4 / 3 = 1), so the 9.0 is
  // left out.
  db_fmt(47, 5, v, " ", 0, 1);
  output::unit_close(47);
  EXPECT_EQ(zeltra::testing::read_file(name), "2.5, 0.1, 0.2, \n");
}

}  // namespace
}  // namespace zeltra::dbfmt
