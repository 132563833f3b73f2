// Loading a PSI-BIN or muon NeXus run as DATA does, against reading its counts the bare way.
//
// The runs, written once by the test support's writers into a scratch directory (so that both
// sides read them from the page cache):
//   nexus_v2  64 detectors x 2000 bins of 16 ns, NeXus v2 dialect A in HDF5, dead times given
//   nexus_v1  the same in NeXus v1 (HDF4)
//   psibin    16 histograms x 8192 bins of 1.25 ns (PSI-BIN's most), in records of 4096 bins
//
//   load       getrun: recognition by the first bytes, the reader (every field it takes), the
//              default detector groups (two halves: 32 and 32 detectors, 8 and 8 histograms)
//              with the dead-time correction of every NeXus detector, and the run store filled
//   reference  NeXus: NXopen, NXopenpath to the counts, NXgetdata of all of them into an area,
//              NXclose: the library's own call for a dataset by its path;
//              PSI-BIN: fopen, one fread of the whole file into an area just allocated (as the
//              loader's, not cleared first), fclose
//   walk       NeXus only: the counts reached by opening each group on the way by its name and
//              class (what the loader does) instead of NXopenpath, which lists every group on
//              the path first; the fastest bare read of the counts through the library
//
// They take turns, so that all see the same machine load and page cache, until each has run
// at least 21 times and for about a second in all; the figures are ratios of their medians.
// One line per run:
//   run_load format=<format> ratio=<load / reference> [walk_ratio=<load / walk>]
//            load_us=<median load> reference_us=<median reference>
// A format named on the command line is measured alone (for a profiler):
//   bench_run_load nexus_v2|nexus_v1|psibin
#include <napi.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "output/units.h"
#include "spectrum/runstore.h"
#include "support/run_writers.h"

namespace {

using zeltra::bench::Clock;
using zeltra::bench::fail;
using zeltra::bench::median;
using zeltra::bench::seconds_since;
using zeltra::testing::NexusLayout;
using zeltra::testing::SynthRun;

volatile unsigned g_sink = 0;

std::string g_terminal;  // what getrun writes, kept off the benchmark's output

void load(const std::string& path) {
  g_terminal.clear();
  if (zeltra::spectrum::getrun(zeltra::Text<80>(path)) != 0) fail("getrun failed: " + g_terminal);
  g_sink = g_sink + static_cast<unsigned>(zeltra::spectrum::histograms.ih(100, 1));
}

void nexus_reference(const std::string& path, const char* counts, std::vector<std::int32_t>& area) {
  NXhandle h = nullptr;
  if (NXopen(path.c_str(), NXACC_READ, &h) != NX_OK || NXopenpath(h, counts) != NX_OK ||
      NXgetdata(h, area.data()) != NX_OK)
    fail("cannot read the counts of " + path);
  NXclose(&h);
  g_sink = g_sink + static_cast<unsigned>(area[area.size() / 2]);
}

// The groups on the way to the counts, by name and class, then the counts.
struct Walk {
  std::vector<std::pair<const char*, const char*>> groups;
  const char* counts;
};

void nexus_walk(const std::string& path, const Walk& walk, std::vector<std::int32_t>& area) {
  NXhandle h = nullptr;
  bool ok = NXopen(path.c_str(), NXACC_READ, &h) == NX_OK;
  for (const auto& [name, nxclass] : walk.groups) ok = ok && NXopengroup(h, name, nxclass) == NX_OK;
  if (!ok || NXopendata(h, walk.counts) != NX_OK || NXgetdata(h, area.data()) != NX_OK)
    fail("cannot walk to the counts of " + path);
  NXclose(&h);
  g_sink = g_sink + static_cast<unsigned>(area[area.size() / 2]);
}

void fread_reference(const std::string& path, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) fail("cannot open " + path);
  const std::unique_ptr<unsigned char[]> area(new unsigned char[size]);
  if (std::fread(area.get(), 1, size, f) != size) fail("cannot read " + path);
  std::fclose(f);
  g_sink = g_sink + area[size / 2];
}

void measure(const char* format, const std::function<void()>& loaded,
             const std::function<void()>& bare, const std::function<void()>& walk = {}) {
  std::vector<double> t_load, t_ref, t_walk;
  double total = 0;
  loaded();  // the first load also touches the run store's pages
  while (total < 1.0 || t_load.size() < 21) {
    auto t0 = Clock::now();
    bare();
    t_ref.push_back(seconds_since(t0));
    if (walk) {
      t0 = Clock::now();
      walk();
      t_walk.push_back(seconds_since(t0));
      total += t_walk.back();
    }
    t0 = Clock::now();
    loaded();
    t_load.push_back(seconds_since(t0));
    total += t_ref.back() + t_load.back();
  }
  const double load_us = median(t_load) * 1e6, ref_us = median(t_ref) * 1e6;
  std::printf("run_load format=%s ratio=%.2f", format, load_us / ref_us);
  if (walk) std::printf(" walk_ratio=%.2f", load_us / (median(t_walk) * 1e6));
  std::printf(" load_us=%.0f reference_us=%.0f\n", load_us, ref_us);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  const auto wanted = [&](const char* f) { return only.empty() || only == f; };
  char dir_template[] = "/tmp/bench_run_load.XXXXXX";
  if (!::mkdtemp(dir_template)) fail("cannot make a scratch directory");
  const std::string dir = dir_template;
  zeltra::output::unit6_capture(&g_terminal);
  NXMDisableErrorReporting();

  SynthRun isis;
  isis.detectors = 64;
  isis.bins = 2000;
  isis.bin_ns = 16;
  isis.t0 = 40;
  isis.first_good = 49;
  isis.n0 = 400;
  isis.pulse_before_t0 = true;
  isis.dead_times_us.assign(64, 0.005);
  isis.good_frames = 100000;
  std::vector<std::int32_t> area(static_cast<std::size_t>(isis.detectors) * isis.bins);
  const std::string v2 = dir + "/run_v2.nxs", v1 = dir + "/run_v1.nxs";
  if (!zeltra::testing::write_nexus(v2, NexusLayout::kV2A, isis, false) ||
      !zeltra::testing::write_nexus(v1, NexusLayout::kV1, isis, true))
    fail("cannot write the NeXus runs");
  const Walk walk_v2 = {
      {{"raw_data_1", "NXentry"}, {"instrument", "NXinstrument"}, {"detector_1", "NXdetector"}},
      "counts"};
  const Walk walk_v1 = {{{"run", "NXentry"}, {"histogram_data_1", "NXdata"}}, "counts"};
  if (wanted("nexus_v2"))
    measure(
        "nexus_v2", [&] { load(v2); },
        [&] { nexus_reference(v2, "/raw_data_1/instrument/detector_1/counts", area); },
        [&] { nexus_walk(v2, walk_v2, area); });
  if (wanted("nexus_v1"))
    measure(
        "nexus_v1", [&] { load(v1); },
        [&] { nexus_reference(v1, "/run/histogram_data_1/counts", area); },
        [&] { nexus_walk(v1, walk_v1, area); });

  SynthRun psi;
  psi.detectors = 16;
  psi.bins = 8192;
  psi.bin_ns = 1.25;
  psi.t0 = 201;
  psi.first_good = 211;
  psi.n0 = 300;
  psi.background = 5;
  const std::string bin = dir + "/deltat_run.bin";
  zeltra::testing::write_psibin(bin, psi);
  const std::size_t size = std::filesystem::file_size(bin);
  if (wanted("psibin")) measure("psibin", [&] { load(bin); }, [&] { fread_reference(bin, size); });

  zeltra::output::unit6_capture(nullptr);
  std::filesystem::remove_all(dir);
  return 0;
}
