// Test helpers: running the built tools (pikgen, pikdump) and reading what they print.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace zeltra::pik::testing {

// The command's exit status as std::system reports it, its output thrown away.
inline int run(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

// What the command writes on its standard output.
inline std::string capture(const std::string& cmd) {
  std::string out;
  std::FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

}  // namespace zeltra::pik::testing
