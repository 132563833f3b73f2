// A scan of 64 runs through zeltra-scan against the same sessions run one by one.
//
// In a temporary directory pikgen writes a field scan of 64 runs (50 ... 680 G) of the size an
// instrument records: 8 detectors of 32,000 bins of 0.78 ns (25 us). Each run's session is a
// physicist's analysis of a field-scan run (analysis()): for each of the four pairs of opposite
// detectors the asymmetry, the transform of 0.05 ... 10 us filled to 262,144 frequency bins
// (0.18 G a bin), the peak table, BEST about the strongest line, the maximum-entropy field
// distribution around it with its DB table, and the pair's row of the scan table; the
// amplitude spectrum of the first pair goes to a picture. The reference runs each run's
// session alone, one after another, in a directory of its own (zeltra < session.cmd, as a
// user would), and sums their wall times; then the same sessions run j at a time, started by
// this program as soon as one ends (what the machine gives j sessions side by side); then
// zeltra-scan runs the whole scan with j sessions at once (j = the cores this process may run
// on, at most 16: under taskset, that many). Prints
//   scan runs=64 jobs=<j> time_ratio=<r> bare_ratio=<b> session_s=<s>
// with r the median over the rounds of the scan's wall time over the ideal, the sum of the
// single sessions' times divided by j (1: no time lost; every session of the scan must end
// with its four rows in the table), b the same for the sessions side by side without
// zeltra-scan (r - b is what the scan's own work costs: GNU parallel, the work directory, the
// merge; b - 1 what the machine loses with j sessions at once: shared caches, memory, other
// programs), and s the median time of one session alone, in seconds.
#include <sched.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_timing.h"

namespace {

using zeltra::bench::Clock;
using zeltra::bench::fail;
using zeltra::bench::median;
using zeltra::bench::seconds_since;

constexpr int kRuns = 64;
constexpr int kRounds = 3;
constexpr int kPairs = 4;  // rows of a run: one per pair of opposite detectors

// The analysis of one run ({run} the run file, {scan} the scan table): the asymmetry of
// detectors 1 and 5 in 0.78 ns bins, the transform of 0.05 ... 10 us (12,700 points) filled to
// 262,144 frequency bins, the peak table, BEST within 0.5 MHz of the strongest bin, the
// picture of the amplitude spectrum from 0 to 10 MHz (738 G), the MaxEnt field distribution
// of the pair's spectrum (not of the run's eight detectors at once) on 1024 points within
// 1 MHz of the peak and its DB table, the row; then the same for the
// pairs 2-6, 3-7 and 4-8 of the run loaded again, which keeps the settings.
std::string analysis() {
  const auto pair = [](int h, bool first) {
    const std::string hists = std::to_string(h) + "," + std::to_string(h + 4);
    std::string text = first ? "DATA\nN\n{run}\nSPEC_TYP 2\nHIST_# " + hists +
                                   "\n\nTIME_RNG 0.05,10\nFREQBINS 262144\n"
                             : "DATA\nDATA\nN\n{run}\nHIST_# " + hists + "\n\n";
    text += "FFT(GO)\nN\nALL\nBEST pkfrq-0.5,pkfrq+0.5\n\nN\n";
    if (first) text += "PLOT\nAMPLITUD\n\n0,10\nHARDCOPY\namplitude.png/png\nEXIT\n";
    text += "MAXENT pkfrq-1,pkfrq+1,1024\nN\n\nDB_MAXEN\nmaxent" + std::to_string(h) +
            std::to_string(h + 4) + ".db\nSCAN_ROW\n";
    if (first) text += "{scan}\n";
    return text;
  };
  std::string text;
  for (int h = 1; h <= kPairs; ++h) text += pair(h, h == 1);
  return text + "EXIT\n";
}

// The cores this process may run on (taskset narrows them), at most 16.
unsigned usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  int n = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
  if (n <= 0) n = static_cast<int>(std::thread::hardware_concurrency());
  return static_cast<unsigned>(std::clamp(n, 1, 16));
}

// Starts `argv` in `dir`, standard input from `in`, output to /dev/null.
pid_t start(const std::string& dir, const std::vector<std::string>& argv, const std::string& in) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) _exit(127);
    const int in_fd = ::open(in.c_str(), O_RDONLY);
    const int null_fd = ::open("/dev/null", O_WRONLY);
    if (in_fd < 0 || null_fd < 0) _exit(127);
    ::dup2(in_fd, 0);
    ::dup2(null_fd, 1);
    ::dup2(null_fd, 2);
    ::setenv("LC_ALL", "C", 1);
    ::setenv("PGPLOT_DEV", "/null", 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    _exit(127);
  }
  return pid;
}

int exit_status(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs `argv` as start() does; its exit status.
int run(const std::string& dir, const std::vector<std::string>& argv, const std::string& in) {
  const pid_t pid = start(dir, argv, in);
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return 127;
  return exit_status(status);
}

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

}  // namespace

int main() {
  namespace fs = std::filesystem;
  std::string tmpl = (fs::temp_directory_path() / "zeltra-bench-scan.XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) fail("cannot make a scratch directory");
  const std::string dir = tmpl;
  std::vector<std::string> runs;
  for (int k = 1; k <= kRuns; ++k) {
    const std::string name = "run" + std::to_string(k) + ".pik";
    const int field = 40 + 10 * k;
    const std::string gen = std::string(PIKGEN_PATH) + " --out " + dir + "/" + name + " --run " +
                            std::to_string(k) + " --title 'Field scan: " + std::to_string(field) +
                            " G' --hists 8 --bins 32000 --signal B=" + std::to_string(field) +
                            ",lambda=0.3 --temperature 5.000K --seed " + std::to_string(k) +
                            " > /dev/null";
    if (std::system(gen.c_str()) != 0) fail("pikgen failed: " + gen);
    runs.push_back(name);
  }
  const std::string analysis = ::analysis();
  std::ofstream(dir + "/scan.cmd") << analysis;
  const unsigned cores = usable_cores();
  // Run k's session as a user would start it by hand: a directory of its own holding the run
  // and the command file.
  const auto session_dir = [&](const std::string& kind, int k) {
    const std::string d = dir + "/" + kind + std::to_string(k);
    fs::create_directories(d);
    fs::copy_file(dir + "/" + runs[k], d + "/" + runs[k], fs::copy_options::overwrite_existing);
    std::ofstream(d + "/session.cmd")
        << replaced(replaced(analysis, "{run}", runs[k]), "{scan}", "row.txt");
    return d;
  };
  const auto failed = [&](int k, int status) {
    fail("the session of " + runs[k] + " ended with status " + std::to_string(status));
  };

  std::vector<double> ratios, bare_ratios, sessions;
  for (int round = 0; round < kRounds; ++round) {
    // The sessions one by one, each in a directory of its own.
    double sum = 0.0;
    for (int k = 0; k < kRuns; ++k) {
      const std::string d = session_dir("alone", k);
      const auto t0 = Clock::now();
      const int status = run(d, {ZELTRA_EXE}, d + "/session.cmd");
      const double t = seconds_since(t0);
      sum += t;
      sessions.push_back(t);
      if (status != 0) failed(k, status);
      fs::remove_all(d);
    }
    const double ideal = sum / cores;
    // The same sessions j at a time, each started as soon as one has ended, without zeltra-scan:
    // what the machine gives j sessions side by side. The scan's own costs are what it takes
    // beyond this.
    std::vector<std::string> bare;
    for (int k = 0; k < kRuns; ++k) bare.push_back(session_dir("bare", k));
    {
      const auto t0 = Clock::now();
      std::vector<pid_t> pids(kRuns, 0);
      int next = 0, running = 0;
      while (next < kRuns || running > 0) {
        if (next < kRuns && running < static_cast<int>(cores)) {
          pids[next] = start(bare[next], {ZELTRA_EXE}, bare[next] + "/session.cmd");
          if (pids[next] < 0) failed(next, 127);
          ++next;
          ++running;
          continue;
        }
        int status = 0;
        const pid_t pid = ::wait(&status);
        if (pid < 0) break;
        --running;
        const int k = static_cast<int>(std::find(pids.begin(), pids.end(), pid) - pids.begin());
        if (k < kRuns && exit_status(status) != 0) failed(k, exit_status(status));
      }
      bare_ratios.push_back(seconds_since(t0) / ideal);
    }
    for (const std::string& d : bare) fs::remove_all(d);
    // The scan.
    fs::remove_all(dir + "/scan.d");
    std::vector<std::string> argv = {"/bin/bash", ZELTRA_SCAN, "-c", "scan.cmd", "-o", "scan.txt",
                                     "-j", std::to_string(cores)};
    argv.insert(argv.end(), runs.begin(), runs.end());
    ::setenv("ZELTRA", ZELTRA_EXE, 1);
    const auto t0 = Clock::now();
    const int status = run(dir, argv, "/dev/null");
    const double wall = seconds_since(t0);
    const std::string table = slurp(dir + "/scan.txt");
    const long rows = std::count(table.begin(), table.end(), '\n') - 1;
    if (status != 0 || rows != kRuns * kPairs) {
      fail("the scan ended with status " + std::to_string(status) + " and " +
           std::to_string(rows) + " rows");
    }
    ratios.push_back(wall / ideal);
  }
  std::printf("scan runs=%d jobs=%u time_ratio=%.2f bare_ratio=%.2f session_s=%.3f\n", kRuns,
              cores, median(ratios), median(bare_ratios), median(sessions));
  fs::remove_all(dir);
  return 0;
}
