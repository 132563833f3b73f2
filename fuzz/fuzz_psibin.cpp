// Feeds arbitrary bytes to the PSI-BIN reader as a whole file, and a run it accepts on to the
// detector groups with dead time, as DATA loads it. Whatever the bytes, the reader must return;
// a run it accepts must be whole and consistent (every detector of nbins counts, markers
// inside the bins), and its groups must keep those bounds. The same bytes are also read as a
// GROUPS text for a run of 32 detectors.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "runfiles/groups.h"
#include "runfiles/psibin.h"

namespace {

using namespace zeltra::runfiles;

void check(bool ok) {
  if (!ok) std::abort();
}

void check_run(const Run& run) {
  check(run.nbins >= 1 && run.bin_width_us > 0.0);
  check(!run.detectors.empty() && run.detectors.size() <= kPsiBinMaxHists);
  // Every detector's counts lie inside the area the reader filled.
  check(run.count_stride >= static_cast<std::size_t>(run.nbins));
  check(run.first_count + (run.detectors.size() - 1) * run.count_stride +
            static_cast<std::size_t>(run.nbins) <=
        run.area.size());
  for (const Detector& d : run.detectors) {
    check(d.t0_bin >= 1 && d.t0_bin <= run.nbins);
    check(d.first_good >= 1 && d.first_good <= d.last_good && d.last_good <= run.nbins);
  }
  bool from_file = false;
  const Groups groups = default_groups(run, from_file);
  const Grouped g = group_run(run, groups, true);
  check(g.hists.size() == groups.size());
  for (const GroupHistogram& h : g.hists) {
    check(static_cast<int>(h.counts.size()) == run.nbins);
    for (std::int32_t c : h.counts) check(c >= 0);
    const BackgroundBins b = default_background(run, h.t0_bin);
    check(b.first >= 1 && b.first <= b.last && b.last <= run.nbins);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Run run;
  std::string error;
  if (read_psibin(std::span<const unsigned char>(data, size), run, error)) {
    check_run(run);
  } else {
    check(!error.empty());
  }

  Groups groups;
  const std::string_view text(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 200));
  if (parse_groups(text, 32, groups, error)) {
    check(!groups.empty() && groups.size() <= kMaxGroups);
    Groups again;
    check(parse_groups(groups_text(groups), 32, again, error) && again == groups);
  }
  return 0;
}
