// What every benchmark of bench/ does around its measurements: a clock, the seconds since a
// moment, the median of repeated timings (the figure each ratio is made of, steadier than a
// mean on a machine shared with other work) and the end of a benchmark whose setup failed (a
// line naming the program on the error stream, status 1, so that `make bench` says which).
#pragma once

#include <errno.h>  // program_invocation_short_name

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace zeltra::bench {

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The middle one of the timings (the upper middle of an even count); `v` is reordered.
inline double median(std::vector<double>& v) {
  std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

[[noreturn]] inline void fail(const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, what.c_str());
  std::exit(1);
}

}  // namespace zeltra::bench
