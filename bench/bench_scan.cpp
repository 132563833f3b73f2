// A scan of 64 runs through zeltra-scan against the same sessions run one by one.
//
// In a temporary directory pikgen writes a field scan of 64 runs (50 ... 680 G; 8 detectors of
// 16384 bins of 0.78 ns). The command file is a whole analysis of one run (kAnalysis) and the
// row of the scan table. The
// reference runs each run's session alone, one after another, in a directory of its own
// (zeltra < session.cmd, as a user would), and sums their wall times; then zeltra-scan runs
// the whole scan with j sessions at once (j = the cores, at most 16). Prints
//   scan runs=64 jobs=<j> time_ratio=<r> session_s=<s>
// with r the median over the rounds of the scan's wall time over the ideal, the sum of the
// single sessions' times divided by j (1: no time lost to the scan's own work; every session
// of the scan must end with its row in the table), and s the median time of one session
// alone, in seconds (the scan's own fixed costs, GNU parallel's start above all, weigh the
// more the shorter the sessions are).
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

namespace {

constexpr int kRuns = 64;
constexpr int kRounds = 3;

// The analysis of one run, the demonstration's analysis of the bundled run: the asymmetry of
// two opposite detectors, the strong window, the transform, the peak table, BEST about the
// strongest line, a picture of the amplitude spectrum, the fit's initial guesses, the phase
// correction and a picture of the real part, the peak and spectrum DB tables and the
// print-plot.
constexpr const char* kAnalysis =
    "DATA\nN\n{run}\nSPEC_TYP 2\nHIST_# 1,5\n\nTIME_RNG 0.05,10\nFREQBINS 16384\n"
    "APODIZE\nSTRONG\nFFT(GO)\nN\nALL\nBEST pkfrq-0.5,pkfrq+0.5\n\nN\n"
    "PLOT\nAMPLITUD\n\n0,10\nHARDCOPY\namplitude.png/png\nEXIT\n"
    "GUESS\n\n1\n1\n\nPHASCOR\nY\n\nN\nPLOT\nREAL\n\nHARDCOPY\nreal.png/png\nEXIT\n"
    "DB_PEAKS\n16\npeaks.db\nDB_FFT\nfft.db\nPR_PLOT -1\n";
// The row of the scan table, and the end of the session.
constexpr const char* kRow = "SCAN_ROW\n{scan}\nEXIT\n";

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs `argv` in `dir`, standard input from `in`, output to /dev/null; the exit status.
int run(const std::string& dir, const std::vector<std::string>& argv, const std::string& in) {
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
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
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

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

}  // namespace

int main() {
  namespace fs = std::filesystem;
  std::string tmpl = (fs::temp_directory_path() / "zeltra-bench-scan.XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) {
    std::perror("bench_scan: mkdtemp");
    return 1;
  }
  const std::string dir = tmpl;
  std::vector<std::string> runs;
  for (int k = 1; k <= kRuns; ++k) {
    const std::string name = "run" + std::to_string(k) + ".pik";
    const std::string gen = std::string(PIKGEN_PATH) + " --out " + dir + "/" + name + " --run " +
                            std::to_string(k) + " --hists 8 --bins 16384 --signal B=" +
                            std::to_string(40 + 10 * k) + ",lambda=0.3 --temperature 5.000K --seed " +
                            std::to_string(k) + " > /dev/null";
    if (std::system(gen.c_str()) != 0) {
      std::fprintf(stderr, "bench_scan: pikgen failed\n");
      return 1;
    }
    runs.push_back(name);
  }
  const std::string analysis = std::string(kAnalysis) + kRow;
  std::ofstream(dir + "/scan.cmd") << analysis;
  const unsigned cores = std::max(1u, std::min(16u, std::thread::hardware_concurrency()));

  std::vector<double> ratios, sessions;
  for (int round = 0; round < kRounds; ++round) {
    // The sessions one by one, each in a directory of its own.
    double sum = 0.0;
    for (int k = 0; k < kRuns; ++k) {
      const std::string d = dir + "/alone" + std::to_string(k);
      fs::create_directories(d);
      fs::copy_file(dir + "/" + runs[k], d + "/" + runs[k], fs::copy_options::overwrite_existing);
      std::ofstream(d + "/session.cmd")
          << replaced(replaced(analysis, "{run}", runs[k]), "{scan}", "row.txt");
      const auto start = std::chrono::steady_clock::now();
      const int status = run(d, {ZELTRA_EXE}, d + "/session.cmd");
      const double t = seconds_since(start);
      sum += t;
      sessions.push_back(t);
      if (status != 0) {
        std::fprintf(stderr, "bench_scan: the session of %s ended with status %d\n",
                     runs[k].c_str(), status);
        return 1;
      }
      fs::remove_all(d);
    }
    // The scan.
    fs::remove_all(dir + "/scan.d");
    std::vector<std::string> argv = {"/bin/bash", ZELTRA_SCAN, "-c", "scan.cmd", "-o", "scan.txt",
                                     "-j", std::to_string(cores)};
    argv.insert(argv.end(), runs.begin(), runs.end());
    ::setenv("ZELTRA", ZELTRA_EXE, 1);
    const auto start = std::chrono::steady_clock::now();
    const int status = run(dir, argv, "/dev/null");
    const double wall = seconds_since(start);
    const std::string table = slurp(dir + "/scan.txt");
    const long rows = std::count(table.begin(), table.end(), '\n') - 1;
    if (status != 0 || rows != kRuns) {
      std::fprintf(stderr, "bench_scan: the scan ended with status %d and %ld rows\n", status,
                   rows);
      return 1;
    }
    ratios.push_back(wall / (sum / cores));
  }
  std::printf("scan runs=%d jobs=%u time_ratio=%.2f session_s=%.3f\n", kRuns, cores,
              median(ratios), median(sessions));
  fs::remove_all(dir);
  return 0;
}
