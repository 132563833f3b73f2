// Helpers of the whole-program session tests: runs of the built zeltra in batch mode (standard
// input not a terminal) in a scratch working directory (support/files.h).
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>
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

// The number after the `n`-th (0-based) `label` in `text` (NaN when there is none).
double number_after(const std::string& text, const std::string& label, int n = 0);

// A DB table with a title: n points t = t1 + dt i with y = f(i) and error err.
std::string db_table(int n, double t1, double dt, const std::function<double(int)>& f, double err);

// What a terminal showed of `raw` (a pseudo-terminal's output): the line editor's control
// sequences and the carriage returns taken out.
std::string screen(const std::string& raw);

// A run written by the built pikgen into `dir` (fails the test when pikgen does).
void make_run(const ScratchDir& dir, const std::string& file, const std::string& options);

// Runs zeltra in `dir` with the file `stdin_path` (a device such as /dev/zero too) as its
// standard input, the locale `locale` (LC_ALL), and waits for it to end.
BatchRun run_batch_from(const ScratchDir& dir, const std::string& stdin_path,
                        const std::string& locale = "C");

// Runs zeltra in `dir` with `input` as its standard input (a file, so batch mode), the locale
// `locale` (LC_ALL), and waits for it to end.
BatchRun run_batch(const ScratchDir& dir, const std::string& input,
                   const std::string& locale = "C");

// Files of a test by name: (file, pikgen options) for runs, (file, content) for others.
using NamedTexts = std::vector<std::pair<std::string, std::string>>;

// Writes the runs (by the built pikgen) and the files into `dir`; false when pikgen failed.
bool make_files(const ScratchDir& dir, const NamedTexts& runs, const NamedTexts& files);

// One batch session of a table: the runs (pikgen options) and files it needs in a fresh
// scratch directory, its input, and what the transcript and FFT.PRT hold in order or not at all.
struct SessionCase {
  const char* what;
  NamedTexts runs;   // file, pikgen options
  NamedTexts files;  // file, content
  std::string input;
  std::vector<std::string> transcript;   // in this order
  std::vector<std::string> print_file;   // in this order
  std::vector<std::string> absent;       // from the transcript
  std::vector<std::string> not_printed;  // from FFT.PRT
  // Further checks of the scratch directory, the run and FFT.PRT.
  std::function<void(const ScratchDir&, const BatchRun&, const std::string& prt)> check;
};
// Plays the case; the program must end with status 0 and nothing on the error stream.
void play_session(const SessionCase& c);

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
