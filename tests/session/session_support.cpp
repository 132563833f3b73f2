/*
 * Starts the built zeltra as a child process with its standard streams redirected, and collects
 * its output, error text and exit status for the tests. One-shot runs go from input text to a
 * file, then through fork and exec to a wait, and the stream files are read only after the child
 * has ended. An interactive batch run holds a pipe open instead, so a test can poll the growing
 * output, send a signal and then wait. Both ways share the same child setup and the same decoding
 * of the wait status.
 */
#include "session/session_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace zeltra::testing {

namespace {

// A signal death is folded into the exit code range as a shell does it: SIGABRT, number 6, gives
// 134.
int decode_status(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

// In the child: working directory, standard streams, locale, then the program.
[[noreturn]] void exec_zeltra(const std::string& dir, int in_fd, const std::string& out_path,
                              const std::string& err_path, const std::string& locale = "C") {
  if (::chdir(dir.c_str()) != 0) _exit(127);
  // These opens come after the chdir, so a relative output path would be resolved inside `dir`,
  // whereas `in_fd` was opened by the caller beforehand.
  const int out_fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int err_fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in_fd < 0 || out_fd < 0 || err_fd < 0) _exit(127);
  ::dup2(in_fd, 0);
  ::dup2(out_fd, 1);
  ::dup2(err_fd, 2);
  ::setenv("LC_ALL", locale.c_str(), 1);
  // In a sanitizer build: the leaks of system libraries (the font cache of the plot devices,
  // the NeXus library's blocks of an opened file) are suppressed, and the list of suppressions
  // used stays off the error stream, which the tests read.
  ::setenv("LSAN_OPTIONS", "print_suppressions=0:suppressions=" ZELTRA_SOURCE_DIR "/scripts/lsan.supp", 1);
  ::execl(kZeltra.c_str(), kZeltra.c_str(), static_cast<char*>(nullptr));
  // Reached only when execl fails. _exit skips the exit handlers and stdio buffers the child
  // inherited from the test process.
  _exit(127);
}

}  // namespace

double number_after(const std::string& text, const std::string& label, int n) {
  std::size_t at = text.find(label);
  // Each step resumes one character past the last match, so overlapping labels count too. With
  // text "T 1 T 2", label "T" and n = 1, the second T is found and 2 is returned.
  for (; at != std::string::npos && n > 0; --n) at = text.find(label, at + 1);
  if (at == std::string::npos) return std::nan("");
  return std::strtod(text.c_str() + at + label.size(), nullptr);
}

std::string db_table(int n, double t1, double dt, const std::function<double(int)>& f,
                     double err) {
  std::ostringstream s;
  s.precision(9);
  s << " TITLE\n table of the session\n DATA T Y\n";
  for (int i = 0; i < n; ++i) s << t1 + dt * i << ",,," << f(i) << "," << err << ",\n";
  s << "\n";
  return s.str();
}

std::string screen(const std::string& raw) {
  std::string r;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\x1b' && i + 1 < raw.size() && raw[i + 1] == '[') {
      // Skips the introducer, then everything up to the final byte in '@'..'~', which the loop's
      // ++i steps over: ESC[1mA gives A. A sequence cut off at the end of the text is dropped.
      i += 2;
      while (i < raw.size() && !(raw[i] >= '@' && raw[i] <= '~')) ++i;
      continue;
    }
    if (raw[i] == '\r') continue;
    r += raw[i];
  }
  return r;
}

void make_run(const ScratchDir& dir, const std::string& file, const std::string& options) {
  const std::string cmd = std::string(PIKGEN_PATH) + " --out " + dir.file(file) + " " + options;
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

bool make_files(const ScratchDir& dir, const NamedTexts& runs, const NamedTexts& files) {
  for (const auto& [file, options] : runs) {
    make_run(dir, file, options);
    // A failed ASSERT in make_run returns only from make_run itself, so the failure has to be
    // asked for here to stop the caller.
    if (::testing::Test::HasFatalFailure()) return false;
  }
  for (const auto& [file, content] : files) write_file(dir.file(file), content);
  return true;
}

void play_session(const SessionCase& c) {
  SCOPED_TRACE(c.what);
  ScratchDir dir;
  if (!make_files(dir, c.runs, c.files)) return;
  const BatchRun run = run_batch(dir, c.input);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::string prt = read_file(dir.file("FFT.PRT"));
  EXPECT_TRUE(in_order(run.out, c.transcript));
  EXPECT_TRUE(in_order(prt, c.print_file));
  for (const std::string& s : c.absent) EXPECT_EQ(run.out.find(s), std::string::npos) << s;
  for (const std::string& s : c.not_printed) EXPECT_EQ(prt.find(s), std::string::npos) << s;
  if (c.check) c.check(dir, run, prt);
}

// The standard streams are kept outside the working directory, so the program sees only the
// files it makes itself.
BatchRun run_batch(const ScratchDir& dir, const std::string& input, const std::string& locale) {
  ScratchDir in;
  const std::string in_path = in.file("stdin");
  write_file(in_path, input);
  return run_batch_from(dir, in_path, locale);
}

BatchRun run_batch_from(const ScratchDir& dir, const std::string& stdin_path,
                        const std::string& locale) {
  ScratchDir streams;
  BatchRun run;
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The stdin file is opened in the child; a failed open passes -1, which exec_zeltra turns into
    // status 127.
    exec_zeltra(dir.path(), ::open(stdin_path.c_str(), O_RDONLY), streams.file("stdout"),
                streams.file("stderr"), locale);
  }
  int raw = 0;
  ::waitpid(pid, &raw, 0);
  run.status = decode_status(raw);
  run.out = read_file(streams.file("stdout"));
  run.err = read_file(streams.file("stderr"));
  return run;
}

BatchProcess::BatchProcess(const ScratchDir& dir) {
  // The stream files go next to the scratch directory's own files under unlikely names.
  out_path_ = dir.path() + ".stdout";
  err_path_ = dir.path() + ".stderr";
  int fds[2];
  if (::pipe(fds) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(fds[1]);
    exec_zeltra(dir.path(), fds[0], out_path_, err_path_);
  }
  ::close(fds[0]);
  // The write end stays open until the destructor, so the program meets no end of input and keeps
  // waiting at its prompt.
  stdin_fd_ = fds[1];
}

BatchProcess::~BatchProcess() {
  // Once reaped, the pid may belong to another process, so it must not be signalled again.
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (stdin_fd_ >= 0) ::close(stdin_fd_);
  // The error_code overloads keep a missing file from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove(out_path_, ec);
  std::filesystem::remove(err_path_, ec);
}

bool BatchProcess::wait_for_output(const std::string& text) {
  using namespace std::chrono_literals;
  const auto end = std::chrono::steady_clock::now() + 20s;  // a guard, not a measurement
  while (std::chrono::steady_clock::now() < end) {
    if (out().find(text) != std::string::npos) return true;
    int raw = 0;
    if (!reaped_ && ::waitpid(pid_, &raw, WNOHANG) == pid_) {
      reaped_ = true;
      status_ = decode_status(raw);
      // The text may have been written between the read above and the exit, so the finished output
      // is searched once more.
      return out().find(text) != std::string::npos;
    }
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

void BatchProcess::signal(int sig) {
  if (pid_ > 0 && !reaped_) ::kill(pid_, sig);
}

int BatchProcess::wait_exit() {
  // A child can be waited for only once, so the status stored here or by wait_for_output serves
  // later calls.
  if (reaped_) return status_;
  int raw = 0;
  if (::waitpid(pid_, &raw, 0) != pid_) return -1;
  reaped_ = true;
  status_ = decode_status(raw);
  return status_;
}

std::string BatchProcess::out() const {
  return read_file(out_path_);
}
std::string BatchProcess::err() const {
  return read_file(err_path_);
}

}  // namespace zeltra::testing
