// Runs a program (or a function in a child process) on a pseudo-terminal, the way a person at a
// terminal would: send lines, wait until a text appears on the screen, read what was shown.
// Session tests use it for the interactive mode of the dialogue; batch mode is tested by piping
// standard input instead.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zeltra::testing {

class PtySession {
 public:
  // Starts `program` with `args` in directory `cwd` (empty: the current one), with `env`
  // entries ("NAME=value") added to the environment. TERM is set to "dumb" unless given.
  PtySession(const std::string& program, const std::vector<std::string>& args,
             const std::string& cwd = "", const std::vector<std::string>& env = {});
  // Runs `child` in a forked process whose standard streams are the terminal; its result is
  // the exit status.
  explicit PtySession(const std::function<int()>& child);
  ~PtySession();  // ends the child if it still runs

  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  void send(std::string_view raw);       // bytes as typed
  void send_line(std::string_view line);  // the line and a carriage return

  // Reads until `text` has appeared after the position of the last successful wait (so
  // waiting twice for the same prompt waits for its second showing). False on time-out or
  // when the child ends first.
  bool wait_for(std::string_view text, int timeout_ms = 10000);
  // Everything the child has written so far.
  const std::string& output() const { return out_; }
  // Output since the last successful wait_for's match.
  std::string recent() const { return out_.substr(mark_); }

  // Waits for the child to end; its exit status, 128 + signal number when a signal ended it,
  // or -1 on time-out.
  int wait_exit(int timeout_ms = 10000);
  void signal(int sig);

 private:
  void start(const std::function<void()>& in_child);
  bool read_some(int timeout_ms);

  pid_t pid_ = -1;
  int master_ = -1;
  std::string out_;
  std::size_t mark_ = 0;
  int status_ = -1;
  bool reaped_ = false;
};

}  // namespace zeltra::testing
