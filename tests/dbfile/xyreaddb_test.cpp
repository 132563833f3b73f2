#include "dbfile/xyreaddb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "dbfmt/dbfmt.h"
#include "dialogue/ask.h"
#include "dialogue/cmli.h"
#include "dialogue/input.h"
#include "dialogue/parse.h"
#include "output/conversions.h"
#include "output/record.h"
#include "output/units.h"
#include "support/dialogue_fixture.h"
#include "support/exit_guard.h"
#include "support/files.h"

namespace zeltra::dbfile {
namespace {

namespace fs = std::filesystem;

// What the reader returned for the plot.
struct PlotTexts {
  std::string title, xlabel, ylabel;
  int ntitle, nx, ny;
};
PlotTexts texts_of(const DbPlotTexts& p) {
  return {std::string(p.title.view().substr(0, static_cast<std::size_t>(p.ntitle))),
          std::string(p.xlabel.view().substr(0, static_cast<std::size_t>(p.nxlabel))),
          std::string(p.ylabel.view().substr(0, static_cast<std::size_t>(p.nylabel))),
          p.ntitle,
          p.nxlabel,
          p.nylabel};
}

// The value a written number reads back as: the text the writer made, evaluated and narrowed.
float as_written(float v, int width, int decimals) {
  return static_cast<float>(
      std::strtod(output::realtoch_v(v, width, decimals).str().c_str(), nullptr));
}

// Each test reads in batch mode (the end of the fed input stops the program, as in a piped
// session), in a fresh working directory for its files, the terminal captured and the reader's
// records emptied.
class XyReadDbTest : public zeltra::testing::DialogueFixture {
 protected:
  XyReadDbTest() : DialogueFixture(1) {}
  void SetUp() override {
    ASSERT_TRUE(zeltra::testing::arm_exit_guard());
    DialogueFixture::SetUp();
    db_text = DbText{};
    db_data = DbData{};
    x_.assign(kRoom, -99.0f);
    dx_ = y_ = dy_ = x_;
  }
  void TearDown() override {
    zeltra::testing::disarm_exit_guard();
    DialogueFixture::TearDown();
  }

  std::string path(const std::string& name) const { return dir_.file(name); }
  std::string file(const std::string& name, const std::string& text) const {
    zeltra::testing::write_file(path(name), text);
    return path(name);
  }
  // Reads with "@file" typed at the first prompt, then `typed` (column numbers and whatever
  // else standard input should answer).
  int read(const std::string& content, const std::string& typed, int maxpts = kRoom, int npts = 0) {
    const std::string name = file("t" + std::to_string(++files_) + ".db", content);
    output::unit5_feed("@" + name + "\n" + typed);
    std::int32_t n = npts;
    texts_ = xyread_db(n, maxpts, x_, dx_, y_, dy_);
    return n;
  }
  DbPlotTexts texts_;  // what the last read returned for the plot
  // The next answer line after the reader returned (what a following question would get).
  std::string next_answer() {
    Text<80> t;
    int nch = 0;
    dialogue::ask1s("next? ", "80A", t, nch);
    return t.str();
  }

  static constexpr int kRoom = 64;
  int files_ = 0;
  std::vector<float> x_, dx_, y_, dy_;
};

// A spectrum table as the program writes one: header lines, "\-e", db_fmt rows, two empty lines.
TEST_F(XyReadDbTest, RowsWrittenByDbFmtReadBackWithTheirErrors) {
  struct Row {
    float f, re, rms_re, im, im_plus, im_minus;
  };
  const std::vector<Row> rows = {
      {0.0f, 1.25e-2f, 3.1e-3f, -2.5e-3f, 1e-3f, 2e-3f},
      {0.0390625f, -0.123456789f, 3.1e-3f, 7.5f, 0.5f, 0.5f},
      {12.3456789f, 1.0e-20f, 2.5e-21f, -3.0e30f, 1e29f, 3e29f},
      {99.999f, 0.0f, 0.0f, 1.0f / 3.0f, 0.0f, 0.0f},
  };
  const std::string name = path("spec.db");
  ASSERT_TRUE(output::unit_open(48, name, "UNKNOWN"));
  output::write_record(
      48,
      R"x(" TITLE", /, 1X, A, /, " COMMENTS", /, "  Spectrum type =  1", /,)x"
      R"x(" ", /, " LABELS", /, " Frequency (MHz)", /, " Real Fourier Amplitude", /,)x"
      R"x(" Imag. Fourier Amplitude", /, /, " DATA  FREQ REAL IMAG ", /, "\-e")x",
      "run 2045, 10 K");
  for (const Row& r : rows) {
    // Wide texts in the last column so that some rows continue onto a second line.
    const float v[9] = {r.f, 0, 0, r.re, r.rms_re, r.rms_re, r.im, r.im_plus, r.im_minus};
    dbfmt::db_fmt(48, 3, v, " ", 0, 1);
  }
  output::write_record(48, "/");
  output::unit_close(48);

  for (int ycol : {2, 3}) {
    output::unit5_feed("@" + name + "\n1\n" + std::to_string(ycol) + "\n");
    std::int32_t n = 0;
    texts_ = xyread_db(n, kRoom, x_, dx_, y_, dy_);
    ASSERT_EQ(n, static_cast<int>(rows.size())) << out_;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const Row& r = rows[i];
      EXPECT_EQ(x_[i], as_written(r.f, 11, 8)) << i;
      EXPECT_EQ(dx_[i], 0.0f);
      if (ycol == 2) {
        EXPECT_EQ(y_[i], as_written(r.re, 11, 8)) << i;
        EXPECT_EQ(dy_[i], as_written(r.rms_re, 9, 6)) << i;
      } else {
        EXPECT_EQ(y_[i], as_written(r.im, 11, 8)) << i;
        const float plus = as_written(r.im_plus, 9, 6);
        const float minus = r.im_minus == r.im_plus ? plus : as_written(r.im_minus, 9, 6);
        EXPECT_FLOAT_EQ(dy_[i], (plus + minus) / 2) << i;
      }
    }
  }
  // "\\-e" switched the echo of the rows off, silently; nothing was reported.
  EXPECT_TRUE(shown(" Variable # for Y > 2\n\\-e\n    4 data points.")) << out_;
  EXPECT_FALSE(shown("***")) << out_;
  EXPECT_FALSE(shown("EVAL")) << out_;
  EXPECT_EQ(db_text.title.str(), "run 2045, 10 K") << "a title is taken whole, comma and all";
  EXPECT_EQ(db_data.ndb, 3);
  EXPECT_EQ(db_data.name[0].str(), "FREQ");
  EXPECT_TRUE(shown("    4 data points.  Total now     4"));
  EXPECT_FALSE(shown("Retain Error bars")) << "all x errors are 0";
  EXPECT_EQ(texts_of(texts_).title, "run 2045, 10 K");
  EXPECT_EQ(texts_of(texts_).xlabel, "Frequency (MHz)");
  EXPECT_EQ(texts_of(texts_).ylabel, "Imag. Fourier Amplitude");
}

TEST_F(XyReadDbTest, MeanOfPositiveAndNegativeErrors) {
  // The error-bar question is answered Y from standard input after the file's last line.
  const int n = read(" TITLE\n Run 5, 10 K\n DATA X Y\n2.5, 0.1, , 7, 0.3, 0.5\n\n", "1\n2\nY\n");
  ASSERT_EQ(n, 1);
  EXPECT_FLOAT_EQ(x_[0], 2.5f);
  EXPECT_FLOAT_EQ(dx_[0], 0.1f);
  EXPECT_FLOAT_EQ(y_[0], 7.0f);
  EXPECT_FLOAT_EQ(dy_[0], 0.4f);
  EXPECT_TRUE(shown("Retain Error bars on Independent variable? "));
  EXPECT_EQ(db_text.title.str(), "Run 5, 10 K");
  EXPECT_TRUE(shown(" Title ( 12) Run 5, 10 K\n")) << out_ << "without the field's blanks";
  EXPECT_EQ(texts_of(texts_).ntitle, 11);
}

// A table's line that a question refuses is asked again with the table's next line, in batch
// mode too: a table is data, not the script (whose refused answers stop the session).
TEST_F(XyReadDbTest, ARefusedAnswerFromTheTableReadsItsNextLine) {
  const int n = read(" DATA X Y\n2.5,0.1,,7,,\n\nmaybe\nn\n", "1\n2\n");
  ASSERT_EQ(n, 1);
  EXPECT_TRUE(shown("\nmaybe\n Please answer Y or N.\nn\n")) << out_;
  EXPECT_EQ(dx_[0], 0.0f) << "the next line, n, dropped the x errors";
}

TEST_F(XyReadDbTest, ErrorBarQuestionDropsOnlyTheNewXErrors) {
  // Two points held before the call keep theirs; the file's second empty line answers "no".
  x_[0] = 1, dx_[0] = 0.5f, x_[1] = 2, dx_[1] = 0.25f;
  const int n = read(" DATA A B\n3, 0.1,, 4,,,\n5,0.2,0.4,6,,,\n\n\n", "1\n2\n", kRoom, 2);
  ASSERT_EQ(n, 4);
  EXPECT_EQ(dx_[0], 0.5f);
  EXPECT_EQ(dx_[1], 0.25f);
  EXPECT_EQ(dx_[2], 0.0f);
  EXPECT_EQ(dx_[3], 0.0f);
  EXPECT_EQ(x_[3], 5.0f);
  EXPECT_TRUE(shown("    2 data points.  Total now     4"));
}

TEST_F(XyReadDbTest, ColumnListingAndQuestions) {
  const std::string db =
      " TITLE\n t\n LABELS\n Frequency (MHz)\n Fourier Amplitude\n\n DATA X Y "
      "TYP\n1,,,2,,,3,,,\n\n";
  // 0, a word, 4 (beyond ndb), an empty line and "123" (I2 reads 12) are asked again.
  const int n = read(db, "0\nabc\n 4\n\n123\n 3\n+2\n");
  ASSERT_EQ(n, 1);
  EXPECT_EQ(x_[0], 3.0f);
  EXPECT_EQ(y_[0], 2.0f);
  EXPECT_EQ(db_data.ndb, 3);
  EXPECT_EQ(db_data.name[2].str(), "TYP");
  EXPECT_TRUE(
      shown("\n  1  X        = Frequency (MHz)\n  2  Y        = Fourier Amplitude\n"
            "  3  TYP      =  \n"))
      << out_;
  EXPECT_TRUE(shown(" Variable # for X > 0\n Variable # for X > abc\n")) << out_;
  EXPECT_EQ(texts_of(texts_).nx, 0) << "label 3 is the empty line that closed LABELS";
  EXPECT_EQ(texts_of(texts_).ylabel, "Fourier Amplitude");
}

TEST_F(XyReadDbTest, ColumnNames) {
  struct Case {
    std::string data_line;
    int ndb;
    std::string first, last;
  };
  std::string many = " DATA";
  for (int i = 1; i <= 25; ++i) many += " C" + std::to_string(i);
  const Case cases[] = {
      {" DATA X Y TYP", 3, "X", "TYP"},
      {"data  frq,ampl , phas", 3, "frq", "phas"},
      {" DATA LONGNAME_OF_A_COLUMN Y", 2, "LONGNAME", "Y"},
      {many, 19, "C1", "C19"},
  };
  for (const Case& c : cases) {
    out_.clear();
    dialogue::input_reset();  // the last case's file is still open at its closing lines
    const int n = read(c.data_line + "\n\n", "1\n1\n");
    EXPECT_EQ(n, 0);
    EXPECT_EQ(db_data.ndb, c.ndb) << c.data_line;
    EXPECT_EQ(db_data.name[0].str(), c.first) << c.data_line;
    EXPECT_EQ(db_data.name[static_cast<std::size_t>(c.ndb - 1)].str(), c.last) << c.data_line;
    EXPECT_TRUE(shown("    0 data points.  Total now     0\n")) << c.data_line;
    EXPECT_FALSE(shown("Retain"));
  }
}

TEST_F(XyReadDbTest, CapacityEndsTheSectionAndSkipsItsRest) {
  const std::string db =
      " DATA X Y\n1,,,10,,,\n2,,,20,,,\n3,,,30,,,\n4,,,40,,,\n5,,,50,,,\n\n"
      "after the section\n";
  const int n = read(db, "1\n2\ntyped next\n", 3);
  ASSERT_EQ(n, 3);
  EXPECT_EQ(x_[2], 3.0f);
  EXPECT_EQ(x_[3], -99.0f) << "nothing stored past the capacity";
  EXPECT_TRUE(shown("    3 data points.  Total now     3"));
  EXPECT_EQ(next_answer(), "typed next") << "the rest of the table answers no later question";
}

TEST_F(XyReadDbTest, CapacityIsAlsoTheSizeOfTheArrays) {
  std::string db = " DATA X Y\n";
  for (int i = 0; i < kRoom + 5; ++i) db += std::to_string(i) + ",,,1,,,\n";
  const int n = read(db + "\n", "1\n2\n", 1 << 30);
  EXPECT_EQ(n, kRoom);
  // Points already held beyond the capacity: nothing is added, nothing written.
  out_.clear();
  EXPECT_EQ(read(db + "\n", "1\n2\n", 10, 12), 12);
  EXPECT_TRUE(shown("    0 data points.  Total now    12"));
  EXPECT_EQ(read(" DATA X Y\n7,,,8,,,\n\n", "1\n2\n", kRoom, -3), 1) << "a negative count is 0";
  EXPECT_EQ(x_[0], 7.0f);
}

TEST_F(XyReadDbTest, PlotDumpRowsReadAsThreeColumnsWithoutErrors) {
  // The plot's DB_DUMP table: x and y in 15 columns, the point style in I6.
  const std::string name = path("dump.db");
  ASSERT_TRUE(output::unit_open(80, name, "UNKNOWN"));
  output::write_record(
      80, R"(" TITLE", /, 1X, A, /, " LABELS", /, 1X, A, /, 1X, A, /, /, " DATA X Y TYP")", "dump",
      "x label", "y label");
  const float rows[2][9] = {{1.5f, 0, 0, -2.25f, 0, 0, 4, 0, 0},
                            {3.0e-5f, 0, 0, 1234.5f, 0, 0, -1, 0, 0}};
  for (const auto& r : rows) dbfmt::db_fmt(80, 3, r, " ", dbfmt::kDbPointLayout, 1);
  output::write_record(80, "/");
  output::unit_close(80);
  const std::string text = zeltra::testing::read_file(name);
  ASSERT_NE(text.find("     4,,, \n"), std::string::npos) << text;
  ASSERT_NE(text.find("    -1,,, \n"), std::string::npos) << text;

  output::unit5_feed("@" + name + "\n2\n3\n");
  std::int32_t n = 0;
  texts_ = xyread_db(n, kRoom, x_, dx_, y_, dy_);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(x_[0], -2.25f);
  EXPECT_EQ(y_[0], 4.0f);
  EXPECT_EQ(x_[1], 1234.5f);
  EXPECT_EQ(y_[1], -1.0f);
  EXPECT_EQ(dy_[0], 0.0f);
  EXPECT_EQ(texts_of(texts_).xlabel, "y label");
}

TEST_F(XyReadDbTest, DataLineWithoutNamesGoesBackToTheMenu) {
  const int n = read(" DATA\n1,,,2,,,\n3,,,4,,,\n\n DATA P Q\n5,,,6,,,\n\n", "2\n1\n");
  EXPECT_TRUE(shown(" *** XYREAD_DB: DATA names no columns; data section skipped ***"));
  ASSERT_EQ(n, 1) << out_;
  EXPECT_FALSE(texts_.title_read) << "a table without TITLE gives the plot no title";
  EXPECT_TRUE(texts_.columns_chosen);
  EXPECT_EQ(x_[0], 6.0f);
  EXPECT_EQ(y_[0], 5.0f);
}

TEST_F(XyReadDbTest, OneDataSectionPerCall) {
  const int n = read(" DATA X Y\n1,,,2,,,\n\n DATA Z\n9,,,\n\n", "1\n2\ntyped next\n");
  EXPECT_EQ(n, 1);
  // The table is closed with the reader: its second section (or the closing empty lines of a
  // table the program wrote) would otherwise answer the next menu.
  EXPECT_EQ(next_answer(), "typed next");
}

TEST_F(XyReadDbTest, SectionsInAnyOrderAndCase) {
  const std::string db =
      "\n  comments\n any comment, with a comma\n\n abs\n line 1\n\n"
      " lab\n first\n second\n\n title\n The title\n\n ti\n Second title\n da U V\n1,,,2,,,\n\n";
  const int n = read(db, "2\n1\n");
  EXPECT_EQ(n, 1);
  EXPECT_EQ(x_[0], 2.0f);
  EXPECT_EQ(db_text.title.str(), "Second title");
  EXPECT_EQ(db_text.label[1].str(), "second");
  EXPECT_EQ(db_text.label_length[1], 6);
  EXPECT_EQ(texts_of(texts_).xlabel, "second");
}

// Rows that cannot be points are left out with their line and column named: a row without its
// y (or x) value would have been a point at 0 (a table without a y column transformed as
// zeros), a value that is no finite 32-bit real would spoil every sum, a field the calculator
// refuses (inf) is named after the calculator's own message; and more rows than the
// table can hold are counted, not shown as "****".
TEST_F(XyReadDbTest, RowsThatCannotBePointsAreNamed) {
  const std::string db =
      " DATA T Y\n0,,,1,,,\n0.1\n0.2,,,\n0.3,,,1e39,,,\n0.4,,,2,1e38*10,,\n0.5,,,3,,,\n0.6,,,inf,,,\n\n";
  const int n = read(db, "1\n2\n");
  EXPECT_EQ(n, 2);
  EXPECT_EQ(y_[1], 3.0f);
  const std::string t = path("t" + std::to_string(files_) + ".db");
  for (const std::string& line :
       {"line 3 of " + t + ": no value for Y (column 2); row left out ***",
        "line 4 of " + t + ": no value for Y (column 2); row left out ***",
        "line 5 of " + t + ": the value of Y (column 2) is not a finite 32-bit real; row left out",
        "line 6 of " + t + ": the positive error of Y (column 2) is not a finite 32-bit real",
        // The calculator's own message first, then the row's place.
        "line 8 of " + t + ": a field that the calculator cannot read; row left out ***"}) {
    EXPECT_TRUE(shown(" *** XYREAD_DB: " + line)) << line << "\n" << out_;
  }
  EXPECT_TRUE(shown("    2 data points.  Total now     2\n")) << out_;

  // A table of 10003 rows into room for 10000.
  std::string big = " DATA T Y\n";
  for (int i = 0; i < 10003; ++i) big += std::to_string(i) + ",,,1,,,\n";
  out_.clear();
  x_.assign(10000, 0.0f);
  dx_ = y_ = dy_ = x_;
  EXPECT_EQ(read(big + "\n", "1\n2\n", 10000), 10000);
  EXPECT_TRUE(shown(" *** XYREAD_DB: the table holds      3 rows more than the  10000 points kept;"
                    " they are left out ***\n"))
      << out_.substr(out_.size() - 300);
  EXPECT_TRUE(shown("  10000 data points.  Total now 10000\n")) << out_.substr(out_.size() - 300);
}

TEST_F(XyReadDbTest, MalformedFilesEndCleanly) {
  std::string long_line = "1,,,2,,,";
  long_line += std::string(3000, ' ') + ",9";
  std::string continued;
  for (int i = 0; i < 600; ++i) continued += "1,\\\n";
  continued += "2\n";
  struct Case {
    const char* what;
    std::string content;
    std::string typed;  // after "@file": hand-typed lines that finish the reading
    int npts;
    float x0, dx0, y0, dy0;
    const char* message;
  };
  const Case cases[] = {
      {"an empty file", "", "DATA A B\n1\n2\n3,,,4,,,\n\n", 1, 3, 0, 4, 0, nullptr},
      {"no DATA line", " TITLE\n t\n LABELS\n a\n", "\nDATA A\n1\n1\n5,,,\n\n", 1, 5, 0, 5, 0,
       nullptr},
      {"no closing empty line", " DATA A B\n1,,,2,,,", "1\n2\n\n", 1, 1, 0, 2, 0, nullptr},
      // A row without its y value is no point at y = 0.
      {"too few values", " DATA A B\n1\n\n", "1\n2\n", 0, -99, -99, -99, -99,
       "line 2 of "},
      {"too many values", " DATA A B\n1,2,3,4,5,6,7,8,9,10\n\n\n", "1\n2\n", 1, 1, 0, 4, 5.5f,
       nullptr},
      {"a value beyond the range of a real", " DATA A B\n1e39,,,1,,,\n2,,,3.4e38,,,\n\n", "1\n2\n",
       1, 2, 0, 3.4e38f, 0, "line 2 of "},
      {"a value that is not a number", " DATA A B\n1,,,sqrt(-1),,,\n2,,,3,0.5,,\n\n", "1\n2\n", 1,
       2, 0, 3, 0.5f, "the value of B (column 2) is not a finite 32-bit real; row left out"},
      {"a number the calculator rejects", " DATA A B\n1,,,two,,,\n2,,,3,,,\n\n", "1\n2\n", 1, 2, 0,
       3, 0, "line 2 of "},
      // Rows longer than the dialogue takes are refused, not cut into other rows.
      {"a line far beyond a record", " DATA A B\n" + long_line + "\n\n", "1\n2\n", 0, -99, -99,
       -99, -99, "Line longer than 512 characters in"},
      {"continuations beyond the answer buffer", " DATA A B\n" + continued + "\n\n", "1\n2\n", 0,
       -99, -99, -99, -99, "Answer longer than 512 characters refused"},
      {"DOS line ends", " DATA A B\r\n1,,,2,,,\r\n\r\n", "1\n2\n", 1, 1, 0, 2, 0, nullptr},
      {"NUL bytes", std::string(" DATA A B\n1,,,2\0\0,,,\n\n", 22), "1\n2\n", 1, 1, 0, 2, 0,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    out_.clear();
    dialogue::input_reset();
    x_.assign(kRoom, -99.0f);
    dx_ = y_ = dy_ = x_;
    const int n = read(c.content, c.typed);
    ASSERT_EQ(n, c.npts) << out_;
    EXPECT_EQ(x_[0], c.x0);
    EXPECT_EQ(dx_[0], c.dx0);
    EXPECT_EQ(y_[0], c.y0);
    EXPECT_EQ(dy_[0], c.dy0);
    if (c.message) {
      EXPECT_TRUE(shown(c.message)) << out_;
    }
  }
}

// A table is data: lines of a DB file that would be command lines elsewhere (a shell escape,
// recording, saving variables, another file, the calculator, suspension, a loop) are text in
// the text sections and bad rows in the data section. Nothing runs and no file appears.
TEST_F(XyReadDbTest, CommandLinesInATableAreData) {
  file("inner.db", "9,,,9,,,\n");
  const std::string db =
      " TITLE\n"
      "$touch shell_ran\n"
      " COMMENTS\n"
      "@+recording.txt\n"
      "\\C\n"
      "1+1\n"
      "\n"
      " LABELS\n"
      "@#saved.var\n"
      "\\=2*3\n"
      "\n"
      " DATA X Y\n"
      "$touch rows_ran\n"
      "@inner.db\n"
      "1,,,2,,,\n"
      "@-\n"
      "\\-@\n"
      "\\L 3\n"
      "3,,,4,,,\n"
      "\n";
  const int n = read(db, "1\n2\nafter the table\n");
  ASSERT_EQ(n, 2) << out_;
  EXPECT_EQ(x_[0], 1.0f);
  EXPECT_EQ(y_[1], 4.0f);
  EXPECT_EQ(db_text.title.str(), "$touch shell_ran");
  EXPECT_EQ(db_text.label[0].str(), "@#saved.var");
  EXPECT_EQ(db_text.label[1].str(), "\\=2*3");
  for (const char* made : {"shell_ran", "rows_ran", "recording.txt", "saved.var"}) {
    EXPECT_FALSE(fs::exists(made)) << made;
  }
  for (const char* never : {"CALC>", "Suspended"}) EXPECT_FALSE(shown(never)) << never << out_;
  // The rows that are not numbers are reported as any bad row is, and read past.
  EXPECT_TRUE(shown("EVAL: $touch is not defined")) << out_;  // "$" may begin a name
  EXPECT_TRUE(shown("EVAL: invalid text starting @inner.db")) << out_;
  EXPECT_TRUE(shown("EVAL: invalid text starting \\L 3")) << out_;
  EXPECT_TRUE(shown("    2 data points.  Total now     2")) << out_;
  EXPECT_EQ(next_answer(), "after the table") << "no level was added, none left open";
}

// The same at a terminal, where help and typing a file would show something.
TEST_F(XyReadDbTest, HelpAndTypeLinesInATableShowNothing) {
  dialogue::input_force_batch(0);
  ::setenv("KOVHELP", (std::string(ZELTRA_SOURCE_DIR) + "/tests/dialogue/data").c_str(), 1);
  file("secret.txt", "the secret must not be typed\n");
  const int n = read(
      " TITLE\n??fft\n COMMENTS\n\\T" + path("secret.txt") + "\n\\Hfft\n\n DATA X Y\n1,,,2,,,\n\n",
      "1\n2\n");
  ::unsetenv("KOVHELP");
  EXPECT_EQ(n, 1) << out_;
  EXPECT_EQ(db_text.title.str(), "??fft");
  EXPECT_FALSE(shown("the secret")) << out_;
  EXPECT_FALSE(shown("help-unx")) << out_;
}

TEST_F(XyReadDbTest, BinaryJunkInTheRowsIsReadOrRejectedRowByRow) {
  std::mt19937 gen(2045);
  std::uniform_int_distribution<int> byte(0, 255), length(0, 200);
  std::string db = " DATA A B\n";
  for (int line = 0; line < 300; ++line) {
    std::string s;
    for (int i = length(gen); i > 0; --i) {
      char c = static_cast<char>(byte(gen));
      if (c == '\n' || c == '\r') c = 'x';
      s += c;
    }
    // Lines beginning with a command character are rows too: a table is a data file.
    if (s.find_first_not_of(" ") == std::string::npos) s = "x";
    db += s + "\n";
  }
  const int n = read(db + "\n", "1\n2\n");
  EXPECT_GE(n, 0);
  EXPECT_LE(n, 300);
  for (int i = 0; i < n; ++i) {
    EXPECT_TRUE(std::isfinite(x_[static_cast<std::size_t>(i)]));
    EXPECT_TRUE(std::isfinite(dy_[static_cast<std::size_t>(i)]));
  }
  EXPECT_TRUE(shown(" data points.  Total now"));
}

TEST_F(XyReadDbTest, EndOfInputStopsTheSession) {
  // Standard input ends at the column question: the program stops as a batch session does.
  auto stops = [this](const std::string& content, const std::string& typed) {
    zeltra::testing::disarm_exit_guard();  // here the stop is what is expected
    read(content, typed);
    std::_Exit(3);
  };
  EXPECT_EXIT(stops(" DATA X Y\n1,,,2,,,\n\n", "1\n"), ::testing::ExitedWithCode(0), "^$");
  // Junk where a keyword is expected is an unrecognised command: in batch mode that ends it,
  // as input that cannot be used.
  EXPECT_EXIT(stops("\x01\xff junk\n DATA X Y\n\n", "1\n1\n"), ::testing::ExitedWithCode(3),
              "unrecognised command .* at the prompt \"XYREAD_DB>\"");
}

}  // namespace
}  // namespace zeltra::dbfile
