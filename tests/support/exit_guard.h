// A stop of the program inside a test (the end of the fed answers, QUIT, a failed build in
// batch mode) ends the test process with status 0, which would pass for a success. While the
// guard is armed, leaving the process is a failure instead: status 1 and a line on the error
// stream. A death test disarms it for the stop it expects.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace zeltra::testing {

inline bool exit_is_failure = false;

inline void fail_on_exit() {
  if (exit_is_failure) {
    std::fputs("*** the test ended the program early (a stop at the end of the fed input)\n",
               stderr);
    std::_Exit(1);
  }
}

// Arms the guard (registered with atexit at the first call); false if it cannot be registered.
inline bool arm_exit_guard() {
  static const bool registered = std::atexit(fail_on_exit) == 0;
  exit_is_failure = true;
  return registered;
}

inline void disarm_exit_guard() { exit_is_failure = false; }

}  // namespace zeltra::testing
