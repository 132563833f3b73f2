// zeltra-scan as a user runs it: scans of pikgen runs through GNU parallel, the failed run
// reported and missing from the table, ranges of run numbers, the Slurm scripts (run here as a
// cluster would run them), and the errors that stop a scan before it starts.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "scan/scanfile.h"
#include "session/session_support.h"
#include "support/files.h"

namespace zeltra::scan {
namespace {

using zeltra::testing::read_file;
using zeltra::testing::ScratchDir;
using zeltra::testing::write_file;

const std::string kScan = ZELTRA_SCAN;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

struct Result {
  std::string out, err;
  int status = -1;
};

class ZeltraScanTest : public ::testing::Test {
 protected:
  // Runs `command` (a shell command line) in the scratch directory, zeltra named by ZELTRA.
  Result run(const std::string& command) const {
    const std::string line = "cd '" + dir_.path() + "' && ZELTRA='" + std::string(ZELTRA_EXE) +
                             "' LC_ALL=C " + command + " >'" + dir_.file(".out") + "' 2>'" +
                             dir_.file(".err") + "' </dev/null";
    Result r;
    const int status = std::system(line.c_str());
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = read_file(dir_.file(".out"));
    r.err = read_file(dir_.file(".err"));
    return r;
  }
  Result scan(const std::string& args) const { return run("'" + kScan + "' " + args); }

  // Run k of a field scan: run number 4000 + k at 100 k G, in scan<k>.pik.
  void make_field_run(int k) const {
    zeltra::testing::make_run(dir_, "scan" + std::to_string(k) + ".pik",
                              "--run " + std::to_string(4000 + k) + " --title 'Field scan: " +
                                  std::to_string(100 * k) + " G' --signal B=" +
                                  std::to_string(100 * k) + " --temperature 5.000K --seed " +
                                  std::to_string(k));
  }
  // The analysis of a run: the asymmetry of forward and backward in 10 ns bins, the transform
  // (2048 frequency bins of 0.0240 MHz, 1.77 G), BEST over 0 ... 12 MHz (800 G is 10.8 MHz),
  // the row.
  static std::string analysis() {
    return "DATA\nN\n{run}\nSPEC_TYP 2\nHIST_# 1,3\nTIMES 0.01,6.2,10\n\nFFT(GO)\nN\n"
           "BEST 0,12\n\nN\nSCAN_ROW\n{scan}\nEXIT\n";
  }
  static constexpr double kGammaMu = 0.01355388;  // MHz/G
  static constexpr double kBinGauss = 1.0 / (4096 * 0.01015625) / kGammaMu;

  // A row of a run of `applied` G: BEST's field within a bin of it, and the line interpolated
  // between the bins there within two of its standard errors, the error well inside a bin
  // (the bin's own frequency is off by up to half a bin); the field column is the
  // interpolated line's.
  static void expect_line_at(const ScanRow& row, double applied) {
    SCOPED_TRACE(row.run);
    EXPECT_NEAR(row.field, applied, kBinGauss);
    ASSERT_TRUE(std::isfinite(row.interp_freq) && std::isfinite(row.interp_err));
    EXPECT_GT(row.interp_err, 0.0);
    EXPECT_LT(row.interp_err / kGammaMu, kBinGauss / 4);
    EXPECT_NEAR(row.interp_freq / kGammaMu, applied, 2 * row.interp_err / kGammaMu);
    EXPECT_NEAR(row.field, row.interp_freq / kGammaMu, 1e-3);
    EXPECT_NEAR(row.interp_freq, row.peak_freq, kBinGauss * kGammaMu / 2 + 1e-6);
  }

  ScratchDir dir_;
};

// Eight runs at 100 ... 800 G given out of order, four sessions at a time through GNU
// parallel; run 5 is cut short, so its session stops (status 4: its run does not load). The
// table holds the other seven in run order and says that run 5 is missing, with its exit status
// and last message; each run's
// directory keeps its transcript and FFT.PRT.
TEST_F(ZeltraScanTest, EightRunsThroughGnuParallel) {
  std::string runs;
  for (int k : {8, 3, 1, 6, 2, 5, 7, 4}) {
    make_field_run(k);
    runs += " scan" + std::to_string(k) + ".pik";
  }
  const std::string broken = dir_.file("scan5.pik");
  write_file(broken, read_file(broken).substr(0, 2000));
  write_file(dir_.file("field.cmd"), analysis());

  const Result r = scan("-c field.cmd -o scan.txt -j 4" + runs);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("zeltra-scan: 8 runs, 4 at a time"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("zeltra-scan: 8 runs: 7 done, 1 failed; " + dir_.file("scan.txt") +
                       " holds 7 rows\n"),
            std::string::npos)
      << r.out;
  const std::string failed = "zeltra-scan: failed: " + broken +
                             ": exit status 4; last message: zeltra: stopped: run file "
                             "\"scan5.pik\" could not be loaded";
  EXPECT_NE(r.out.find(failed), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("transcript: " + dir_.file("scan.d/scan5/session.log")), std::string::npos);
  // Progress: a plain line per run (standard error is no terminal), the last with none left.
  EXPECT_EQ(count_of(r.err, " done, "), 8) << r.err;
  EXPECT_NE(r.err.find("zeltra-scan: scan5 failed (exit status 4): "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("7 done, 1 failed, 0 left\n"), std::string::npos) << r.err;

  ScanTable t;
  std::string error;
  ASSERT_TRUE(read_table(dir_.file("scan.txt"), t, error)) << error;
  // In run order; each row's line (BEST's field, its frequency between the bins) at the run's
  // field, which the run header also gives; the temperature read from the header's "5.000K".
  std::vector<int> order;
  for (const ScanRow& row : t.rows) {
    order.push_back(row.run);
    const double applied = 100.0 * (row.run - 4000);
    expect_line_at(row, applied);
    EXPECT_EQ(row.run_field, applied) << row.run;
    EXPECT_EQ(row.temperature, 5.0);
    EXPECT_EQ(row.title.find(std::to_string(row.run) + ": Field scan: " +
                             std::to_string(static_cast<int>(applied)) + " G"),
              0u)
        << row.title;
    EXPECT_EQ(row.spectype, 2);
    EXPECT_EQ(row.hist1, 1);
    EXPECT_EQ(row.hist2, 3);
  }
  EXPECT_EQ(order, (std::vector<int>{4001, 4002, 4003, 4004, 4006, 4007, 4008}));
  ASSERT_EQ(t.notes.size(), 1u);
  EXPECT_EQ(t.notes[0].rfind("missing: " + broken + ": exit status 4", 0), 0u) << t.notes[0];

  // GNU parallel ran the sessions: its job log names every run's directory, in four jobs.
  const std::string joblog = read_file(dir_.file("scan.d/joblog"));
  EXPECT_EQ(lines_of(joblog).size(), 5u) << joblog;
  for (int k = 1; k <= 8; ++k) {
    EXPECT_NE(joblog.find(dir_.file("scan.d/scan" + std::to_string(k))), std::string::npos) << k;
  }
  for (int k = 1; k <= 8; ++k) {
    const std::string d = dir_.file("scan.d/scan" + std::to_string(k));
    SCOPED_TRACE(d);
    EXPECT_NE(read_file(d + "/session.log").find("Enter PIK Filename: scan" + std::to_string(k) +
                                                 ".pik"),
              std::string::npos);
    if (k != 5) {
      EXPECT_NE(read_file(d + "/FFT.PRT").find("BEST"), std::string::npos);
    }
    EXPECT_EQ(read_file(d + "/exit-status"), k == 5 ? "4\n" : "0\n");
  }
}

// A range of run numbers with a name pattern; a number without a run file is a failed run.
// The table may be a DB file.
TEST_F(ZeltraScanTest, RangeOfRunNumbersWithAGap) {
  for (int k : {1, 3}) {
    make_field_run(k);
    ASSERT_EQ(std::rename(dir_.file("scan" + std::to_string(k) + ".pik").c_str(),
                          dir_.file("run" + std::to_string(4000 + k) + ".pik").c_str()),
              0);
  }
  write_file(dir_.file("field.cmd"), analysis());
  const Result r = scan("-c field.cmd -o scan.db -r 4001-4003 -p 'run%d.pik'");
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("3 runs: 2 done, 1 failed"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(dir_.file("run4002.pik") + ": no such run file"), std::string::npos)
      << r.out;
  const std::string db = read_file(dir_.file("scan.db"));
  EXPECT_EQ(db.rfind(" TITLE\n Scan of 3 runs\n", 0), 0u) << db;
  EXPECT_NE(db.find(" missing: " + dir_.file("run4002.pik") + ": no such run file"),
            std::string::npos)
      << db;
  EXPECT_NE(db.find(" DATA RUN "), std::string::npos);
}

// --slurm writes (and prints) an array script of one task per run and the merge script. Run
// here as Slurm would run them, task by task and then the merge, they give the same table;
// --submit hands both to sbatch, the merge after the array.
TEST_F(ZeltraScanTest, SlurmScriptsRunTheSameSessions) {
  for (int k : {2, 1, 3}) make_field_run(k);
  write_file(dir_.file("field.cmd"), analysis());
  const Result r =
      scan("--slurm -j 2 --sbatch --partition=short -c field.cmd -o scan.txt scan2.pik scan1.pik "
           "scan3.pik");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string work = dir_.file("scan.d");
  const std::string array = read_file(work + "/scan.sbatch");
  EXPECT_EQ(r.out, array) << "the array script is printed";
  EXPECT_TRUE(zeltra::testing::in_order(
      array, {"#!/bin/bash\n", "#SBATCH --job-name=zeltra-scan\n", "#SBATCH --array=1-3%2\n",
              "#SBATCH --output=" + work + "/slurm-%A_%a.out\n", "#SBATCH --partition=short\n",
              "export ZELTRA=" + std::string(ZELTRA_EXE) + "\n", "export PGPLOT_DEV=/null\n",
              "work=" + work + "\n", "${SLURM_ARRAY_TASK_ID}p", "exec " + kScan + " --session"}));
  const std::string merge = read_file(work + "/merge.sbatch");
  EXPECT_TRUE(zeltra::testing::in_order(
      merge, {"#!/bin/bash\n", "#SBATCH --job-name=zeltra-scan-merge\n",
              "#SBATCH --partition=short\n",
              "exec " + kScan + " --merge -d " + work + " -o " + dir_.file("scan.txt") + "\n"}));
  EXPECT_NE(r.err.find("sbatch --dependency=afterany:$array " + work + "/merge.sbatch"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(zeltra::testing::file_exists(dir_.file("scan.txt"))) << "nothing ran yet";

  for (int task = 1; task <= 3; ++task) {
    const Result t = run("env -u ZELTRA SLURM_ARRAY_TASK_ID=" + std::to_string(task) + " bash '" +
                         work + "/scan.sbatch'");
    EXPECT_EQ(t.status, 0) << t.out << t.err;
  }
  const Result m = run("bash '" + work + "/merge.sbatch'");
  EXPECT_EQ(m.status, 0) << m.out << m.err;
  ScanTable table;
  std::string error;
  ASSERT_TRUE(read_table(dir_.file("scan.txt"), table, error)) << error;
  ASSERT_EQ(table.rows.size(), 3u);
  EXPECT_EQ(table.rows[0].run, 4001);
  EXPECT_EQ(table.rows[2].run, 4003);

  // --submit, with an sbatch that notes its arguments and answers with job numbers.
  ::mkdir(dir_.file("bin").c_str(), 0755);
  write_file(dir_.file("bin/sbatch"),
             "#!/bin/sh\necho \"$*\" >> " + dir_.file("sbatch.log") +
                 "\nn=$(wc -l < " + dir_.file("sbatch.log") + ")\necho \"$((776 + n));cluster\"\n");
  ::chmod(dir_.file("bin/sbatch").c_str(), 0755);
  const Result s = run("PATH='" + dir_.file("bin") + "':$PATH '" + kScan +
                       "' --slurm --submit -c field.cmd -o again.txt scan1.pik");
  EXPECT_EQ(s.status, 0) << s.out << s.err;
  EXPECT_EQ(read_file(dir_.file("sbatch.log")),
            "--parsable " + dir_.file("again.d") + "/scan.sbatch\n--parsable "
            "--dependency=afterany:777 " + dir_.file("again.d") + "/merge.sbatch\n");
  EXPECT_NE(s.err.find("submitted the array 777 (1 runs) and the merge step 778"),
            std::string::npos)
      << s.err;
}

// The README's commands for the field scan of examples/, as they stand there (in a scratch
// directory, with a tree of the sources' examples and this build): the table of the four runs
// in run order, each line at its run's field (within a bin, and between the bins within its
// error), and the picture.
TEST_F(ZeltraScanTest, FieldScanExampleAsTheReadmeRunsIt) {
  const std::string readme = read_file(std::string(ZELTRA_SOURCE_DIR) + "/README.md");
  const std::size_t section = readme.find("\n## Analysing a scan\n");
  ASSERT_NE(section, std::string::npos);
  const std::size_t begin = readme.find("```sh\n", section);
  ASSERT_NE(begin, std::string::npos);
  const std::size_t end = readme.find("```\n", begin + 6);
  std::string script = "set -e\ntree='" + dir_.file("tree") + "'\n";
  for (const std::string& line : lines_of(readme.substr(begin + 6, end - begin - 6))) {
    // The README's own directory and tree are this test's.
    if (line.rfind("mkdir ", 0) == 0 || line.rfind("tree=", 0) == 0) continue;
    script += line + "\n";
  }
  ::mkdir(dir_.file("tree").c_str(), 0755);
  ASSERT_EQ(::symlink((std::string(ZELTRA_SOURCE_DIR) + "/examples").c_str(),
                      dir_.file("tree/examples").c_str()),
            0);
  ASSERT_EQ(::symlink(ZELTRA_BINARY_DIR, dir_.file("tree/build").c_str()), 0);
  write_file(dir_.file("readme.sh"), script);

  const Result r = run("bash readme.sh");
  ASSERT_EQ(r.status, 0) << script << r.out << r.err;
  EXPECT_NE(r.out.find("zeltra-scan: 4 runs: 4 done, 0 failed; " + dir_.file("scan.txt") +
                       " holds 4 rows\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("zeltra-scantab: 4 points of B[G] against B_run[G] drawn to scan-B.png\n"),
            std::string::npos)
      << r.out;
  ScanTable t;
  std::string error;
  ASSERT_TRUE(read_table(dir_.file("scan.txt"), t, error)) << error;
  ASSERT_EQ(t.rows.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(t.rows[i].run, 3001 + static_cast<int>(i));
    expect_line_at(t.rows[i], 100.0 * (i + 1));
  }
  EXPECT_EQ(read_file(dir_.file("scan-B.png")).substr(1, 3), "PNG");
}

// What cannot give a scan stops it before any session starts, with the reason and status 2.
TEST_F(ZeltraScanTest, WhatCannotWorkIsRefusedBeforeAnyRun) {
  make_field_run(1);
  write_file(dir_.file("field.cmd"), analysis());
  write_file(dir_.file("norun.cmd"), "DATA\nN\nscan1.pik\n");
  ::mkdir(dir_.file("used.d").c_str(), 0755);
  write_file(dir_.file("used.d/keep"), "x");
  struct Case {
    std::string args, message;
  };
  const std::vector<Case> cases = {
      {"-c norun.cmd -o t.txt scan1.pik", "norun.cmd never names the run: write {run}"},
      {"-c field.cmd -o used.txt scan1.pik", "the work directory used.d is not empty"},
      {"-c field.cmd scan1.pik", "no table named (-o TABLE)"},
      {"-o t.txt scan1.pik", "no command file named (-c FILE)"},
      {"-c missing.cmd -o t.txt scan1.pik", "missing.cmd is not a file"},
      {"-c field.cmd -o t.txt", "no runs named"},
      {"-c field.cmd -o t.txt -r 1-3", "-r needs -p PATTERN"},
      {"-c field.cmd -o t.txt -r 3-1 -p 'r%d'", "-r: 3 is after 1"},
      {"-c field.cmd -o t.txt -r 1-3 -p 'r%s%d'", "-p wants a pattern with one %d"},
      {"-c field.cmd -o t.txt -r 1_3 -p 'r%d'", "-r wants FIRST-LAST"},
      {"-c field.cmd -o t.txt -j0 scan1.pik", "-j wants a number of sessions, not 0"},
      {"-c field.cmd -o t.txt --frobnicate scan1.pik", "unknown option --frobnicate"},
      {"--plot B a.txt b.txt", "--plot wants one table"},
  };
  for (const Case& c : cases) {
    const Result r = scan(c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_NE(r.err.find("zeltra-scan: " + c.message), std::string::npos)
        << c.args << "\n" << r.err;
  }
  EXPECT_FALSE(zeltra::testing::file_exists(dir_.file("t.d/runs.list")));
  EXPECT_EQ(read_file(dir_.file("used.d/keep")), "x");
}

// --plot draws a column of the table through zeltra-scantab; a column it does not have is
// named in the refusal.
TEST_F(ZeltraScanTest, PlotOfAColumn) {
  ScanTable t;
  for (int k = 1; k <= 3; ++k) {
    ScanRow r;
    r.run = k;
    r.yvalue = 100.0 * k;
    r.field = 100.0 * k + 1;
    t.rows.push_back(r);
  }
  std::string error;
  ASSERT_TRUE(write_table(dir_.file("scan.txt"), t, error)) << error;
  const Result r = scan("--plot B scan.txt");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "zeltra-scantab: 3 points of B[G] against Y drawn to scan-B.png\n");
  EXPECT_TRUE(zeltra::testing::file_exists(dir_.file("scan-B.png")));
  const Result d = scan("--plot width -x T --device w.pdf/pdf scan.txt");
  EXPECT_EQ(d.status, 2);
  EXPECT_NE(d.err.find("no row of scan.txt has numbers in both T[K] and width[MHz]"),
            std::string::npos)
      << d.err;
  const Result n = scan("--plot field scan.txt");
  EXPECT_EQ(n.status, 2);
  EXPECT_NE(n.err.find("no column \"field\""), std::string::npos) << n.err;
}

}  // namespace
}  // namespace zeltra::scan
