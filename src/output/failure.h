// Ending the program: stops and fatal input/output failures.
//
// A stop closes every open unit first, so FFT.PRT and the result files keep what was written.
// The exit status tells a script how the session ended:
//   0  QUIT or EXIT, or the end of the input
//   1  an interrupt or a termination request (the signal responses)
//   2  an input/output failure that nothing handles (io_fatal)
//   3  a batch session stopped because its input could not be used: a command that no menu
//      knows, a command file that cannot be read, command files nested too deep, an input that
//      holds no lines of text
//   4  a batch session stopped because its data could not be used: a run file that cannot be
//      read, a spectrum that cannot be built, repeated failures to build one
#pragma once

#include <string_view>

namespace zeltra::output {

enum class ExitStatus : int {
  ok = 0,
  interrupted = 1,
  io_failure = 2,
  bad_input = 3,
  bad_data = 4,
};

// Writes "STOP <text> statement executed" on the error stream and ends with status 0.
[[noreturn]] void stop(std::string_view text);
// Ends with status 0 and no message.
[[noreturn]] void stop_silent();
// A session stopped because something failed: writes "zeltra: stopped: <why>" on the error
// stream and ends with `status`. The terminal has already been told what went wrong in the
// program's own words; this line is for whoever runs the session from a script.
[[noreturn]] void stop_failed(ExitStatus status, std::string_view why);
// An input/output failure nothing handles: names the operation, the file and the error on the
// error stream and ends with status 2.
[[noreturn]] void io_fatal(std::string_view operation, std::string_view file,
                           std::string_view error);

}  // namespace zeltra::output
