// A whole zeltra session on the largest run against the same pipeline written straight.
//
// In a temporary directory: pikgen writes a run of 10 histograms x 262144 bins (48.8 ps bins,
// 12.8 µs), and a batch script makes zeltra load it (type 2 from histograms 1 and 2), transform
// it with 262144 frequency bins (no apodization, no plot) and list the peak table. The
// reference (session_reference) reads the two histograms, forms the asymmetry and transforms
// it with FFTW. Both run as processes of their own, alternately, so that each sees the same
// machine; each time is the wall time from start to end of the process. Prints
//   session time_ratio=<median of zeltra / reference over the rounds> rss_mib=<zeltra's peak
//   resident memory, MiB>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kRounds = 7;

struct Run {
  double seconds = 0.0;
  long max_rss_kib = 0;
  int status = -1;
};

// Runs `argv` in `dir` with standard input from `in` and standard output to `out` (paths).
Run run(const std::string& dir, const std::vector<std::string>& argv, const std::string& in,
        const std::string& out) {
  Run r;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) _exit(127);
    const int in_fd = ::open(in.c_str(), O_RDONLY);
    const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in_fd < 0 || out_fd < 0) _exit(127);
    ::dup2(in_fd, 0);
    ::dup2(out_fd, 1);
    ::dup2(out_fd, 2);
    ::setenv("LC_ALL", "C", 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.max_rss_kib = usage.ru_maxrss;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

}  // namespace

int main() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "zeltra-bench.XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) {
    std::perror("bench_session: mkdtemp");
    return 1;
  }
  const std::string dir = tmpl;
  const std::string run_file = dir + "/run.pik";
  const std::string gen = std::string(PIKGEN_PATH) + " --out " + run_file +
                          " --hists 10 --bins 262144 --bin-code 16 --t0 200 --n0 20000 --bg 5"
                          " --signal A=0.2,f=50,lambda=0.5 --seed 3 > /dev/null";
  if (std::system(gen.c_str()) != 0) {
    std::fprintf(stderr, "bench_session: pikgen failed\n");
    return 1;
  }
  const std::string script = dir + "/session.in";
  std::ofstream(script) << "DATA\nn\nrun.pik\nSPEC_TYP 2\nHIST_# 1,2\n\nFREQBINS 262144\n"
                           "FFT(GO)\nn\nALL\nQUIT\nQUIT\n";
  const std::string out = dir + "/out.txt";

  std::vector<double> ratios;
  long rss = 0;
  for (int round = 0; round < kRounds; ++round) {
    const Run z = run(dir, {ZELTRA_EXE}, script, out);
    const std::string transcript = slurp(out);
    // The terminal shows that the run was loaded and transformed (the transform's own report
    // goes to FFT.PRT).
    if (z.status != 0 || transcript.find("Got data.") == std::string::npos ||
        transcript.find("Theor Avg Pwr") == std::string::npos) {
      std::fprintf(stderr, "bench_session: the zeltra session failed:\n%s\n", transcript.c_str());
      return 1;
    }
    const Run ref = run(dir, {REFERENCE_EXE, run_file}, "/dev/null", out);
    if (ref.status != 0) {
      std::fprintf(stderr, "bench_session: the reference failed:\n%s\n", slurp(out).c_str());
      return 1;
    }
    ratios.push_back(z.seconds / ref.seconds);
    rss = std::max(rss, z.max_rss_kib);
  }
  std::printf("session time_ratio=%.2f rss_mib=%.1f\n", median(ratios), rss / 1024.0);
  std::filesystem::remove_all(dir);
  return 0;
}
