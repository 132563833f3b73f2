// SCAN_ROW through the whole program in batch mode: the row of a pikgen run, BEST forgotten by
// the next transform, and several sessions side by side appending to one table.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "session/session_support.h"

namespace zeltra::testing {
namespace {

// Run 3001 at 5 K in 250 G (3.388 MHz), and its asymmetry transformed in 10 ns bins.
const std::string kRun = "--run 3001 --title 'Field scan: 250 G' --signal B=250 --temperature "
                         "5.000K --field-text 250.000G --seed 7";
const std::string kLoad = "DATA\nN\nrun.pik\nSPEC_TYP 2\nHIST_# 1,3\nTIMES 0.01,6.2,10\n\n"
                          "FFT(GO)\nN\n";
const std::string kBest = "BEST 2,5\n\nN\n";
// The transform's bin: 1 / (4096 x 0.01015625 us), in gauss.
constexpr double kBinGauss = 1.0 / (4096 * 0.01015625) / 0.01355388;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// The words of a row, before its title.
std::vector<double> numbers_of(const std::string& row) {
  std::istringstream in(row.substr(0, row.find('#')));
  std::vector<double> v;
  for (std::string w; in >> w;) v.push_back(std::strtod(w.c_str(), nullptr));
  return v;
}

TEST(ScanRowSession, RowOfARunAndBestForgottenByTheNextTransform) {
  ScratchDir dir;
  make_run(dir, "run.pik", kRun);
  const BatchRun r = run_batch(dir, kLoad + kBest + "SCAN_ROW\nscan.txt\n" +
                                        "FFT\nFFT(GO)\nN\nSCAN_ROW\nEXIT\n");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(in_order(r.out, {"SEE: SCAN_ROW\n", "Scan table file (rows are appended): scan.txt\n",
                               " Row of run   3001 appended to scan.txt\n", "SEE: FFT\n",
                               "SEE: SCAN_ROW\n",
                               " No BEST of this spectrum yet: BEST first, its results go in "
                               "the row.\n"}));
  const std::vector<std::string> lines = lines_of(read_file(dir.file("scan.txt")));
  ASSERT_EQ(lines.size(), 2u) << read_file(dir.file("scan.txt"));
  EXPECT_EQ(lines[0].rfind("#    run          T[K]      B_run[G]             Y   f_peak[MHz]", 0),
            0u)
      << lines[0];
  const std::vector<double> v = numbers_of(lines[1]);
  ASSERT_EQ(v.size(), 24u) << lines[1];
  EXPECT_EQ(v[0], 3001);   // run
  EXPECT_EQ(v[1], 5.0);    // T[K], from "5.000K"
  EXPECT_EQ(v[2], 250.0);  // B_run[G], from "250.000G"
  EXPECT_EQ(v[3], 1.0);    // Y: the default Y value
  EXPECT_NEAR(v[7], 250.0, kBinGauss);  // B[G], BEST's
  EXPECT_EQ(lines[1].substr(lines[1].find('#')), "# 3001: Field scan: 250 G  [1 vs 3] ASY");
}

// Sessions of four runs at once, each a whole zeltra, append to one table: one header and
// every session's row whole.
TEST(ScanRowSession, SessionsSideBySideShareOneTable) {
  ScratchDir dir;
  constexpr int kSessions = 4;
  std::vector<pid_t> children;
  for (int k = 1; k <= kSessions; ++k) {
    const std::string sub = dir.file("s" + std::to_string(k));
    ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
    const std::string run = sub + "/run.pik";
    const std::string gen = std::string(PIKGEN_PATH) + " --out " + run + " --run " +
                            std::to_string(3000 + k) + " --signal B=" + std::to_string(100 * k) +
                            " --seed " + std::to_string(k) + " > /dev/null";
    ASSERT_EQ(std::system(gen.c_str()), 0);
    write_file(sub + "/in.cmd", kLoad + "BEST 0,8\n\nN\nSCAN_ROW\n" + dir.file("scan.txt") +
                                    "\nEXIT\n");
  }
  for (int k = 1; k <= kSessions; ++k) {
    const std::string sub = dir.file("s" + std::to_string(k));
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const std::string cmd = "cd '" + sub + "' && LC_ALL=C '" + kZeltra +
                              "' < in.cmd > out.txt 2>&1";
      ::_exit(std::system(cmd.c_str()) == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::vector<std::string> lines = lines_of(read_file(dir.file("scan.txt")));
  ASSERT_EQ(lines.size(), 1u + kSessions);
  EXPECT_EQ(lines[0][0], '#');
  std::vector<int> runs;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::vector<double> v = numbers_of(lines[i]);
    ASSERT_EQ(v.size(), 24u) << lines[i];
    runs.push_back(static_cast<int>(v[0]));
    EXPECT_NEAR(v[7], 100.0 * (v[0] - 3000), kBinGauss) << lines[i];
  }
  std::sort(runs.begin(), runs.end());
  EXPECT_EQ(runs, (std::vector<int>{3001, 3002, 3003, 3004}));
}

}  // namespace
}  // namespace zeltra::testing
