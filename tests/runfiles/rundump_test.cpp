// rundump as a program: a NeXus run shown as zeltra loads it (detectors, groups, dead time),
// the groups asked for, and the refusals with their exit status.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/files.h"
#include "support/run_writers.h"

namespace zeltra::testing {
namespace {

// The status stays -1 unless the program exits by itself, so a crash by signal cannot match an
// expected 0, 1 or 2.
struct Output {
  std::string text;  // standard output and error together
  int status = -1;
};

// The command line goes through the shell, which is why callers put paths in single quotes.
Output run(const std::string& args) {
  const std::string cmd = std::string(RUNDUMP_PATH) + " " + args + " 2>&1";
  Output o;
  std::FILE* p = ::popen(cmd.c_str(), "r");
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) o.text.append(buf, n);
  // Reading to the end of the output comes first, so the program is not cut off while still
  // writing; pclose then waits for it and gives its wait status.
  const int st = ::pclose(p);
  o.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return o;
}

// The child inherits LSAN_OPTIONS; without it, a leak-checking build could add its list of
// suppressions to the captured text.
TEST(Rundump, ShowsARunAsZeltraLoadsIt) {
  ::setenv("LSAN_OPTIONS", "print_suppressions=0", 1);
  ScratchDir dir;
  // Run number, field and bin width are not set here: the 4321, 100 G and 16 ns expected below
  // rest on SynthRun's defaults.
  SynthRun r;
  r.detectors = 4;
  r.bins = 100;
  r.t0 = 10;
  r.first_good = 15;
  r.noise = false;
  r.dead_times_us.assign(4, 1e-3);
  r.good_frames = 1000;
  const std::string path = dir.file("run.nxs");
  ASSERT_TRUE(write_nexus(path, NexusLayout::kV1, r, true));
  Output o = run("'" + path + "'");
  ASSERT_EQ(o.status, 0) << o.text;
  for (const char* line : {"Format:       muon NeXus v1 (HDF4)\n", "Run:          4321\n",
                           "Field:        100 G\n", "Detectors:    4 of 100 bins of 16.0000 ns\n",
                           "Good frames:  1000\n", "Groups:       1-2,3-4 (first half forward, second half backward)\n",
                           "Dead time:    corrected before summing, largest correction"})
    EXPECT_NE(o.text.find(line), std::string::npos) << line << o.text;

  // Detectors 1 and 3 form the first group and 2 the second; detector 4 is in neither, and that is
  // accepted.
  o = run("--groups 1+3,2 --no-deadtime '" + path + "'");
  EXPECT_EQ(o.status, 0) << o.text;
  EXPECT_NE(o.text.find("Groups:       1+3,2 (--groups)\n"), std::string::npos) << o.text;
  EXPECT_NE(o.text.find("Dead time:    not corrected (--no-deadtime)\n"), std::string::npos);

  // Status 2 stands for a bad option or group list, even one found wrong only against the run's 4
  // detectors; 1 stands for a file that cannot be used.
  const struct {
    std::string args;
    int status;
    std::string says;
  } refusals[] = {
      {"--groups 1-9 '" + path + "'", 2, "rundump: --groups 1-9: detectors 1-9: the run has detectors 1 to 4\n"},
      {"'" + dir.file("missing") + "'", 1, "No such file"},
      {"--bogus x", 2, "rundump: unknown option --bogus\n"},
      {"'" + std::string(ZELTRA_SOURCE_DIR) + "/examples/sample.pik'", 1, "is a PIK run file: pikdump shows it\n"},
  };
  for (const auto& c : refusals) {
    o = run(c.args);
    EXPECT_EQ(o.status, c.status) << c.args << "\n" << o.text;
    EXPECT_NE(o.text.find(c.says), std::string::npos) << c.args << "\n" << o.text;
  }
}

}  // namespace
}  // namespace zeltra::testing
