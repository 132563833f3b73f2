// Runs of other facilities through the built program: synthetic PSI-BIN and muon NeXus runs
// (v1 in HDF4, v2 in both dialects) written by the test support's writers, loaded by DATA,
// built in SPECT and transformed, give their line at the field they were made with; the groups,
// dead time and background rules show in the session; damaged files and files of no kind are
// refused with their line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include "session/session_support.h"
#include "support/run_writers.h"

namespace zeltra::testing {
namespace {

const std::string kGo = "FFT(GO)\nn\n";
const std::string kBest = "BEST 1,2\n\nn\n";

// The frequency step of the last transform, from its report in FFT.PRT.
double frequency_step(const std::string& prt) {
  const std::size_t at = prt.rfind("  by steps of");
  return at == std::string::npos ? std::nan("") : number_after(prt.substr(at), "  by steps of");
}

enum class Kind { kPsiBin, kV1, kV2A, kV2B };

// In a sanitizer build the program would list on its error stream the leak suppressions it
// needed (the NeXus library's own leaks): the error stream must hold only what zeltra says.
class QuietSuppressions : public ::testing::Environment {
 public:
  void SetUp() override { ::setenv("LSAN_OPTIONS", "print_suppressions=0", 1); }
};
const auto* const kQuiet = ::testing::AddGlobalTestEnvironment(new QuietSuppressions);

void write_run(const ScratchDir& dir, const std::string& name, Kind kind, const SynthRun& r) {
  const std::string path = dir.file(name);
  switch (kind) {
    case Kind::kPsiBin:
      write_psibin(path, r);
      return;
    case Kind::kV1:
      ASSERT_TRUE(write_nexus(path, NexusLayout::kV1, r, true));
      return;
    case Kind::kV2A:
      ASSERT_TRUE(write_nexus(path, NexusLayout::kV2A, r, false));
      return;
    case Kind::kV2B:
      ASSERT_TRUE(write_nexus(path, NexusLayout::kV2B, r, false));
      return;
  }
}

// An ISIS-like run: 32 or 64 detectors of 2000 bins of 16 ns (32 µs, where the counts of the
// last microseconds have died out), the pulse rising before t0.
SynthRun isis_run(int detectors) {
  SynthRun r;
  r.detectors = detectors;
  r.bins = 2000;
  r.bin_ns = 16;
  r.t0 = 40;
  r.first_good = 49;
  r.n0 = 400;
  r.pulse_before_t0 = true;
  return r;
}

// A PSI-like run: two histograms of 8192 bins of 1.25 ns, a flat background before t0.
SynthRun psi_run() {
  SynthRun r;
  r.detectors = 2;
  r.bins = 8192;
  r.bin_ns = 1.25;
  r.t0 = 201;
  r.first_good = 211;
  r.n0 = 300;
  r.background = 5;
  return r;
}

TEST(ForeignRunSession, ALineAt100GComesBackFromEveryFormat) {
  const struct {
    const char* what;
    Kind kind;
    SynthRun run;
    std::string loaded;  // the load's first line
  } cases[] = {
      {"PSI-BIN", Kind::kPsiBin, psi_run(),
       " PSI-BIN 1N run: 2 detectors, 8192 bins of 1.2500 ns\n   groups 1,2 (one per detector)\n"},
      {"NeXus v1, HDF4", Kind::kV1, isis_run(32),
       " muon NeXus v1 (HDF4) run: 32 detectors, 2000 bins of 16.0000 ns\n"
       "   groups 1-16,17-32 (first half forward, second half backward)\n"},
      {"NeXus v2, dialect A", Kind::kV2A, isis_run(64),
       " muon NeXus v2 A (HDF5) run: 64 detectors, 2000 bins of 16.0000 ns\n"
       "   groups 1-32,33-64"},
      {"NeXus v2, dialect B", Kind::kV2B, isis_run(64),
       " muon NeXus v2 B (HDF5) run: 64 detectors, 2000 bins of 16.0000 ns\n"
       "   groups 1-32,33-64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    write_run(dir, "run", c.kind, c.run);
    if (HasFatalFailure()) return;
    const BatchRun run = run_batch(
        dir, "DATA\nn\nrun\nSPEC_TYP 2\nHIST_# 1,2\n\n" + kGo + kBest + "QUIT\n");
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(in_order(run.out, {c.loaded, " Run #  4321: synthetic run\n", "SPECT: "}));
    const double dfreq = frequency_step(read_file(dir.file("FFT.PRT")));
    ASSERT_GT(dfreq, 0.0) << run.out;
    EXPECT_NEAR(number_after(run.out, " Corresponding field ="), 100.0,
                0.5 * dfreq / kGammaMuMHzPerG)
        << run.out;
    if (c.kind != Kind::kPsiBin) {
      // 32 µs of a pulsed run: the last microseconds hold no counts and give no asymmetry.
      EXPECT_NE(run.out.find(" bins from t ="), std::string::npos) << run.out;
      EXPECT_NE(run.out.find("s on have too few counts for an asymmetry:\n     value 0, error 0 ***\n"),
                std::string::npos);
    }
  }
}

TEST(ForeignRunSession, GroupsDeadTimeAndBackgroundAsShown) {
  SynthRun r = isis_run(32);
  r.noise = false;
  r.dead_times_us.assign(32, 1e-4);
  r.good_frames = 1000;
  // The largest count is n0 (1 + A) = 480 at t0; x = 480 tau / (F dt) = 0.003:
  // N' / N - 1 = x / (1 - x).
  const double x = 480 * 1e-4 / (1000 * 0.016);
  char largest[32];
  std::snprintf(largest, sizeof largest, "%.3f %%", x / (1 - x) * 100);
  const struct {
    const char* what;
    std::string spect;  // SPECT commands before DISPLAY and the build
    std::vector<std::string> shown;
    std::vector<std::string> absent;  // from the load again and the DISPLAY screen
  } cases[] = {
      {"the defaults",
       "",
       {std::string("the largest correction is ") + largest,
        " Pulsed source: no t<0 background is subtracted unless BACKGRND gives its bins\n",
        "     RUN FILE: muon NeXus v1 (HDF4)\n"
        "               32 detectors, 2000 bins of 16.0000 ns\n"
        "     Histogram  1 = detectors 1-16\n     Histogram  2 = detectors 17-32\n",
        "     Background: none subtracted (pulsed source), unless BACKGRND gives bins\n"},
       {}},
      {"four groups",
       "GROUPS 1-8,9-16, 17-24+25-32 , 4\n",  // 4 is in the first group: refused
       {" *** GROUPS 1-8,9-16, 17-24+25-32 , 4: detector 4 is in two groups ***\n"
        " The groups stay 1-16,17-32\n"},
       {}},
      {"groups typed as the help shows them",
       "GROUPS 1-8+17-24, 9-16+25-32\n",
       {"groups 1-8+17-24,9-16+25-32 (GROUPS)\n", "     Histogram  1 = detectors 1-8+17-24\n"},
       {}},
      {"dead time off",
       "DEADTIME 0\n",
       {" Dead time not corrected: DEADTIME is off\n",
        "     Dead time not corrected (DEADTIME is off)\n"},
       {"the largest correction"}},
      {"a background asked for",
       "BACKGRND 1,30,1,30\n",
       {"     Background: bins from BACKGRND (the pulse's rise: see the help of DATA)\n"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    write_run(dir, "run", Kind::kV1, r);
    if (HasFatalFailure()) return;
    const BatchRun run = run_batch(
        dir, "DATA\nn\nrun\nSPEC_TYP 2\nHIST_# 1,2\n" + c.spect + "DISPLAY\n\nQUIT\n");
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(in_order(run.out, c.shown));
    const std::string after = run.out.substr(std::min(run.out.find("SPECT: ", run.out.find("HIST_#")), run.out.size()));
    for (const std::string& a : c.absent) EXPECT_EQ(after.find(a), std::string::npos) << a;
  }
}

TEST(ForeignRunSession, DamagedFilesAndFilesOfNoKindAreRefused) {
  ScratchDir dir;
  write_psibin(dir.file("cut.bin"), psi_run());
  const std::string whole = read_file(dir.file("cut.bin"));
  write_file(dir.file("cut.bin"), whole.substr(0, 5000));
  ASSERT_TRUE(write_nexus(dir.file("cut.nxs"), NexusLayout::kV2A, isis_run(8), false));
  const std::string nxs = read_file(dir.file("cut.nxs"));
  write_file(dir.file("cut.nxs"), nxs.substr(0, nxs.size() / 2));
  write_file(dir.file("table.db"), "TITLE a DB table\n1 2 3\n");
  write_file(dir.file("empty"), "");
  const BatchRun run = run_batch(dir, "DATA\nn\ncut.bin\n");
  EXPECT_TRUE(in_order(run.out, {" *** getRun: cut.bin is not a usable PSI-BIN run: the file"
                                 " holds 5000 bytes, its 4 data records of 4096 bins need"
                                 " 66560 ***\n getRun: Failure opening file cut.bin\n"}));
  for (const auto& [file, line] : std::vector<std::pair<std::string, std::string>>{
           {"cut.nxs", " *** getRun: cut.nxs is not a usable muon NeXus (HDF5) run: "},
           {"table.db", " getRun: file table.db is not a run file: not PIK, PSI-BIN or muon"
                        " NeXus (HDF4, HDF5)\n getRun: Failure opening file table.db\n"},
           {"empty", " getRun: file empty is empty: not a run file\n"}}) {
    const BatchRun r = run_batch(dir, "DATA\nn\n" + file + "\n");
    EXPECT_TRUE(in_order(r.out, {line, " *** stopped -- run file " + file + " could not be loaded ***"}))
        << file;
    // A script whose run does not load stops with the status of unusable data.
    EXPECT_EQ(r.status, 4) << file;
    EXPECT_EQ(r.err, "zeltra: stopped: run file \"" + file + "\" could not be loaded\n") << file;
  }
}

}  // namespace
}  // namespace zeltra::testing
