/*
 * Forks a child onto a pseudo-terminal and drives it from the master side: send writes its input,
 * and read_some collects what it prints in one growing buffer. wait_for searches that buffer from
 * a mark that moves past each match, while wait_exit drains it until the child is reaped.
 * Whichever of the two reaps the child records its status, and the reaped flag then keeps later
 * waits and kills off that pid.
 */
#include "support/pty_session.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace zeltra::testing {

namespace {
using Clock = std::chrono::steady_clock;

// Clamped at 0 because poll takes a negative time-out as no limit.
int remaining_ms(Clock::time_point end) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}
}  // namespace

PtySession::PtySession(const std::string& program, const std::vector<std::string>& args,
                       const std::string& cwd, const std::vector<std::string>& env) {
  start([&] {
    // Runs in the child, so the caller's own working directory stays as it is.
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) _exit(127);
    ::setenv("TERM", "dumb", 0);
    for (const std::string& e : env) {
      // Splits at the first '=', so "A=b=c" sets A to "b=c"; an entry without '=' is skipped.
      auto eq = e.find('=');
      if (eq != std::string::npos) ::setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    _exit(127);
  });
}

PtySession::PtySession(const std::function<int()>& child) {
  start([&] {
    ::setenv("TERM", "dumb", 0);
    int rc = child();
    // _exit does not flush stdio, so text still buffered would be lost without this.
    std::fflush(nullptr);
    _exit(rc);
  });
}

void PtySession::start(const std::function<void()>& in_child) {
  struct winsize ws {};
  ws.ws_row = 24;
  ws.ws_col = 132;
  // Text left in the buffers would be copied by the fork and could come out twice.
  std::fflush(nullptr);
  pid_ = ::forkpty(&master_, nullptr, nullptr, &ws);
  if (pid_ == 0) {
    in_child();
    _exit(127);
  }
}

PtySession::~PtySession() {
  // A reaped pid may already belong to another process, so only an unreaped child is killed.
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) ::close(master_);
}

void PtySession::send(std::string_view raw) {
  const char* p = raw.data();
  std::size_t left = raw.size();
  while (left > 0) {
    // write may take only part of the bytes, hence the loop.
    ssize_t n = ::write(master_, p, left);
    if (n <= 0) return;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

void PtySession::send_line(std::string_view line) {
  send(line);
  send("\r");
}

bool PtySession::read_some(int timeout_ms) {
  struct pollfd pfd {master_, POLLIN, 0};
  int r = ::poll(&pfd, 1, timeout_ms);
  if (r <= 0) return false;
  char buf[4096];
  ssize_t n = ::read(master_, buf, sizeof buf);
  if (n <= 0) return false;  // EIO once the child has closed the terminal
  out_.append(buf, static_cast<std::size_t>(n));
  return true;
}

bool PtySession::wait_for(std::string_view text, int timeout_ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    auto pos = out_.find(text, mark_);
    if (pos != std::string::npos) {
      // Waiting twice for "> " in "> > " leaves the mark at 2, then at 4.
      mark_ = pos + text.size();
      return true;
    }
    int left = remaining_ms(end);
    if (left == 0) return false;
    if (!read_some(left)) {
      // No more output: either the time ran out or the child has gone.
      if (remaining_ms(end) == 0) return false;
      int st;
      if (!reaped_ && ::waitpid(pid_, &st, WNOHANG) == pid_) {
        reaped_ = true;
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      }
      if (reaped_) {
        // The child's last output can still sit in the terminal after it ended, so it is drained
        // before the final search.
        while (read_some(50)) {
        }
        pos = out_.find(text, mark_);
        if (pos == std::string::npos) return false;
        mark_ = pos + text.size();
        return true;
      }
    }
  }
}

int PtySession::wait_exit(int timeout_ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!reaped_) {
    int st;
    pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      reaped_ = true;
      // An end by SIGTERM, signal 15, gives 143.
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      break;
    }
    if (remaining_ms(end) == 0) return -1;
    read_some(20);  // keep draining so the child never blocks on a full terminal
  }
  while (read_some(20)) {
  }
  return status_;
}

void PtySession::signal(int sig) {
  if (pid_ > 0 && !reaped_) ::kill(pid_, sig);
}

}  // namespace zeltra::testing
