// Helpers of the whole-program session tests: runs of the built zeltra in batch mode (standard
// input not a terminal) in a scratch working directory (support/files.h).
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "support/files.h"

namespace zeltra::testing {

// The program under test.
inline const std::string kZeltra = ZELTRA_EXE;

struct BatchRun {
  std::string out;  // standard output
  std::string err;  // standard error
  int status = -1;  // exit status, or 128 + the signal that ended the program
};

// True when the texts appear in `text` in this order.
inline ::testing::AssertionResult in_order(const std::string& text,
                                           const std::vector<std::string>& parts) {
  std::size_t pos = 0;
  for (const std::string& p : parts) {
    const std::size_t at = text.find(p, pos);
    if (at == std::string::npos) {
      return ::testing::AssertionFailure() << "missing (in order) \"" << p << "\" in:\n" << text;
    }
    pos = at + p.size();
  }
  return ::testing::AssertionSuccess();
}

// Runs zeltra in `dir` with `input` as its standard input (a file, so batch mode), the C
// locale, and waits for it to end.
BatchRun run_batch(const ScratchDir& dir, const std::string& input);

// A zeltra in batch mode whose standard input is a pipe kept open: it waits at its prompt.
class BatchProcess {
 public:
  explicit BatchProcess(const ScratchDir& dir);
  ~BatchProcess();  // ends the program if it still runs
  BatchProcess(const BatchProcess&) = delete;
  BatchProcess& operator=(const BatchProcess&) = delete;

  // Waits until standard output holds `text` (false when the program ends first or after a
  // generous guard time).
  bool wait_for_output(const std::string& text);
  void signal(int sig);
  int wait_exit();  // exit status or 128 + signal
  std::string out() const;
  std::string err() const;

 private:
  std::string out_path_, err_path_;
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  bool reaped_ = false;
  int status_ = -1;
};

}  // namespace zeltra::testing
