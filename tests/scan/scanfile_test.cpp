#include "scan/scanfile.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dbfile/xyreaddb.h"
#include "output/units.h"
#include "support/dialogue_fixture.h"
#include "support/exit_guard.h"
#include "support/files.h"

namespace zeltra::scan {
namespace {

using zeltra::testing::read_file;
using zeltra::testing::ScratchDir;
using zeltra::testing::write_file;

ScanRow row_of(int run, double field, const std::string& title) {
  ScanRow r;
  r.run = run;
  r.temperature = 5.0;
  r.run_field = field;
  r.yvalue = field;
  r.peak_freq = field * 0.01355388;
  r.field = field;
  r.amplitude = 0.25;
  r.spectype = 2;
  r.hist1 = 1;
  r.hist2 = 3;
  r.window = 8;
  r.title = title;
  return r;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// Eight processes append 100 rows each to one new table at the same time, with long titles.
// The table gets one header (only the first to hold the lock finds it empty) and every row
// whole: each line reads back as a row one process wrote, and each row is there once.
TEST(ScanFileTest, ConcurrentAppendsGiveWholeLinesAndOneHeader) {
  ScratchDir dir;
  const std::string table = dir.file("scan.txt");
  constexpr int kProcesses = 8, kRows = 100;
  const std::string padding(200, 'x');
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int k = 0; k < kRows; ++k) {
        std::string error;
        const int run = 1000 * (p + 1) + k;
        if (!append_row(table, row_of(run, run, "run " + std::to_string(run) + " " + padding),
                        error))
          ::_exit(1);
      }
      ::_exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::vector<std::string> lines = lines_of(read_file(table));
  ASSERT_EQ(lines.size(), 1u + kProcesses * kRows);
  EXPECT_EQ(lines[0], header_line());
  const auto headings = parse_header(lines[0]);
  std::map<int, int> seen;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    ScanRow r;
    std::string error;
    ASSERT_TRUE(parse_row(lines[i], headings, r, error)) << "line " << i + 1 << ": " << error;
    EXPECT_EQ(r.title, "run " + std::to_string(r.run) + " " + padding) << "line " << i + 1;
    EXPECT_DOUBLE_EQ(r.field, r.run);
    ++seen[r.run];
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kProcesses * kRows));
  for (const auto& [run, n] : seen) EXPECT_EQ(n, 1) << run;

  // Read back as a table and sorted: every process's rows in run order.
  ScanTable t;
  std::string error;
  ASSERT_TRUE(read_table(table, t, error)) << error;
  sort_by_run(t);
  ASSERT_EQ(t.rows.size(), static_cast<std::size_t>(kProcesses * kRows));
  EXPECT_EQ(t.rows.front().run, 1000);
  EXPECT_EQ(t.rows.back().run, 1000 * kProcesses + kRows - 1);
}

// A file that is not a table of these columns, a directory or a file in a missing directory is
// refused with the reason and left as it was; a table whose last line lacks its end gets the
// new row on a line of its own.
TEST(ScanFileTest, AppendRefusesWhatIsNotATable) {
  ScratchDir dir;
  struct Case {
    std::string name, content, reason;
  };
  const std::vector<Case> cases = {
      {"notes.txt", "my notes\n", "is not a scan table of these columns"},
      {"older.txt", "#  run  T[K]\n  12  5\n", "is not a scan table of these columns"},
  };
  for (const Case& c : cases) {
    write_file(dir.file(c.name), c.content);
    std::string error;
    EXPECT_FALSE(append_row(dir.file(c.name), row_of(1, 100, "t"), error)) << c.name;
    EXPECT_NE(error.find(dir.file(c.name) + " " + c.reason), std::string::npos) << error;
    EXPECT_EQ(read_file(dir.file(c.name)), c.content);
  }
  std::string error;
  ::mkdir(dir.file("sub").c_str(), 0755);
  EXPECT_FALSE(append_row(dir.file("sub"), row_of(1, 100, "t"), error));
  EXPECT_NE(error.find("sub"), std::string::npos) << error;
  EXPECT_FALSE(append_row(dir.file("none/scan.txt"), row_of(1, 100, "t"), error));
  EXPECT_NE(error.find("cannot open " + dir.file("none/scan.txt") + ": No such file"),
            std::string::npos)
      << error;

  const std::string torn = dir.file("torn.txt");
  write_file(torn, header_line() + "\n" + format_row(row_of(1, 100, "a")).substr(0, 30));
  ASSERT_TRUE(append_row(torn, row_of(2, 200, "b"), error)) << error;
  const auto lines = lines_of(read_file(torn));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], format_row(row_of(2, 200, "b")));
}

TEST(ScanFileTest, ReadingNamesTheLineThatIsWrong) {
  ScratchDir dir;
  struct Case {
    std::string content, message;
  };
  const std::string good = format_row(row_of(1, 100, "a"));
  const std::vector<Case> cases = {
      {good + "\n", "line 1: a row before the header line"},
      {header_line() + "\n" + good + "\n\n# a note\n1 2 3\n",
       "line 5: a row of 3 numbers under a header of 24 columns"},
  };
  for (const Case& c : cases) {
    write_file(dir.file("t.txt"), c.content);
    ScanTable t;
    std::string error;
    EXPECT_FALSE(read_table(dir.file("t.txt"), t, error));
    EXPECT_EQ(error, dir.file("t.txt") + ", " + c.message);
  }
  ScanTable t;
  std::string error;
  EXPECT_FALSE(read_table(dir.file("none.txt"), t, error));
  EXPECT_NE(error.find("cannot open"), std::string::npos);
  EXPECT_FALSE(read_table(dir.path(), t, error));
  EXPECT_NE(error.find("is not a regular file"), std::string::npos) << error;
}

// Sorting keeps the rows of one run in their order; notes survive writing and reading.
TEST(ScanFileTest, SortedTableWritesAndReadsBackWithItsNotes) {
  ScratchDir dir;
  ScanTable t;
  t.rows = {row_of(30, 300, "c"), row_of(10, 100, "a1"), row_of(20, 200, "b"),
            row_of(10, 110, "a2")};
  t.notes = {"missing: run4.pik: exit status 1: *** stopped"};
  sort_by_run(t);
  std::string error;
  const std::string path = dir.file("out.txt");
  write_file(path, "old content that must go\n");
  ASSERT_TRUE(write_table(path, t, error)) << error;
  ScanTable back;
  ASSERT_TRUE(read_table(path, back, error)) << error;
  std::vector<std::string> titles;
  for (const ScanRow& r : back.rows) titles.push_back(r.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"a1", "a2", "b", "c"}));
  EXPECT_EQ(back.notes, t.notes);
  EXPECT_EQ(lines_of(read_file(path)).back(), "# " + t.notes[0]);
  // Nothing is left beside it.
  int files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 1);
  EXPECT_FALSE(write_table(dir.file("none/out.txt"), t, error));
}

// ---- The DB form, read back by the DB table reader ---------------------------------------------

// In batch mode, in a scratch directory (dir_), the terminal captured.
class ScanDbTest : public zeltra::testing::DialogueFixture {
 protected:
  ScanDbTest() : DialogueFixture(1) {}
  void SetUp() override {
    ASSERT_TRUE(zeltra::testing::arm_exit_guard());
    DialogueFixture::SetUp();
  }
  void TearDown() override {
    zeltra::testing::disarm_exit_guard();
    DialogueFixture::TearDown();
  }
  // Reads columns x and y of the DB file `path` as DATA would.
  int read(const std::string& path, int x, int y) {
    output::unit5_feed("@" + path + "\n" + std::to_string(x) + "\n" + std::to_string(y) + "\n");
    std::int32_t n = 0;
    xs_.assign(16, -1.0f);
    dxs_ = ys_ = dys_ = xs_;
    dbfile::xyread_db(n, 16, xs_, dxs_, ys_, dys_);
    return n;
  }
  std::vector<float> xs_, dxs_, ys_, dys_;
};

// The DB table holds the columns known somewhere (here not the interpolated frequency, the
// width, the moments or the time range, known in no row), the field against the run reads back, an unknown temperature is written as 0
// and said so in the comments, and the notes go into the comments too.
TEST_F(ScanDbTest, TableReadsBackThroughTheDbReader) {
  ScanTable t;
  for (int k = 1; k <= 3; ++k) t.rows.push_back(row_of(3000 + k, 100.0 * k, "Field scan"));
  t.rows[1].temperature = kUnknown;
  t.notes = {"missing: run9.pik: exit status 1"};
  std::string error;
  ASSERT_TRUE(write_db_table("scan.db", t, "Field scan, runs 3001 to 3003", error)) << error;
  const std::string db = read_file("scan.db");
  EXPECT_NE(db.find(" DATA RUN TEMP BRUN Y FPEAK BFIELD AMPL TYPE WINDOW\n"), std::string::npos)
      << db;
  EXPECT_EQ(db.find("FINT"), std::string::npos);
  EXPECT_NE(db.find(" run 3002: histograms 1 3 0 0; unknown, written as 0: TEMP"),
            std::string::npos)
      << db;
  EXPECT_NE(db.find(" missing: run9.pik: exit status 1\n"), std::string::npos);
  EXPECT_EQ(db.substr(db.size() - 3), "\n\n\n");

  ASSERT_EQ(read(dir_.file("scan.db"), 1, 6), 3) << out_;  // BFIELD against RUN
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(xs_[k], 3001.0f + k);
    EXPECT_FLOAT_EQ(ys_[k], 100.0f * (k + 1));
  }
  EXPECT_EQ(dbfile::db_text.title.trimmed(), "Field scan, runs 3001 to 3003");  // taken whole
  ASSERT_EQ(read(dir_.file("scan.db"), 1, 2), 3) << out_;  // TEMP
  EXPECT_EQ(ys_[0], 5.0f);
  EXPECT_EQ(ys_[1], 0.0f);
  EXPECT_FALSE(out_.find("***") != std::string::npos) << out_;
}

// With the interpolated frequency known it is a column, its error the error of the column.
TEST_F(ScanDbTest, InterpolatedFrequencyCarriesItsError) {
  ScanTable t;
  t.rows.push_back(row_of(1, 100, "a"));
  t.rows[0].interp_freq = 1.3553879;
  t.rows[0].interp_err = 0.0025;
  std::string error;
  ASSERT_TRUE(write_db_table("f.db", t, "f", error)) << error;
  ASSERT_EQ(read(dir_.file("f.db"), 1, 6), 1) << out_;
  EXPECT_FLOAT_EQ(ys_[0], 1.3553879f);
  EXPECT_FLOAT_EQ(dys_[0], 0.0025f);
}

}  // namespace
}  // namespace zeltra::scan
