// Detector groups and the dead-time correction: how a run of many detectors becomes the at most
// ten histograms of the run store.
//
// A group is a list of detectors (numbered from 1); its histogram is the bin-by-bin sum of its
// detectors' counts, each corrected for its dead time first when the file gives dead times and
// good frames:   N' = N / (1 - N tau / (F dt))   (N counts in a bin, tau the detector's dead
// time, F the good frames, dt the bin width). A correction whose denominator is not positive
// is refused: the counts are then summed as they stand, and the refusal is said.
//
// Groups are written as the GROUPS command takes them: groups separated by commas, each a
// list of detector numbers and ranges separated by blanks or "+": «1-16,17-32»,
// «1-8+17-24, 9-16 25-32».
//
// State: none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runfiles/run.h"

namespace zeltra::runfiles {

constexpr int kMaxGroups = 10;  // histograms the run store holds

using Groups = std::vector<std::vector<int>>;  // detectors of each group, from 1

// Parses `text` for a run of `ndet` detectors. False (and `error` says why) for a text that is
// not a list of groups, a detector outside 1 ... ndet, one named twice, or more than ten groups.
bool parse_groups(std::string_view text, int ndet, Groups& groups, std::string& error);
// The groups written back in the form parse_groups reads, with ranges: "1-16,17-32".
std::string groups_text(const Groups& groups);
// The groups a run starts with: the file's grouping when it has a usable one (groups 1 ...
// at most 10, 0 unused), else one group per detector for a run of at most ten detectors that
// is not pulsed (PSI-BIN), else the first half of the detectors forward, the second backward.
// `from_file` tells which.
Groups default_groups(const Run& run, bool& from_file);

// One group's histogram with its markers (1-based bins).
struct GroupHistogram {
  // Its counts: here, or in the caller's room `into` when group_run was given one (`counts`
  // is then empty); `bins` of them either way. sums() gives them wherever they are.
  std::vector<std::int32_t> counts;
  std::int32_t* into = nullptr;
  std::size_t bins = 0;
  std::span<const std::int32_t> sums() const {
    return into != nullptr ? std::span<const std::int32_t>(into, bins)
                           : std::span<const std::int32_t>(counts);
  }
  int t0_bin = 0;
  double t0_us = 0.0;
  int first_good = 0, last_good = 0;
  std::int64_t events = 0;  // the sum of its counts
  std::string label;
};

struct Grouped {
  std::vector<GroupHistogram> hists;
  bool dead_time_applied = false;
  double largest_correction_percent = 0.0;  // of any bin, (N' / N - 1) x 100
  std::vector<std::string> notes;           // lines to show: refusals, markers that differ
  // A run whose reader left the check of the counts' signs to the sums (Run::counts_checked
  // false): the first detector with a negative count, which makes the run unusable; 0 none.
  int negative_detector = 0;
};

// Room for the sums of groups 1, 2, ...: group k's sums go to into[k - 1] (room for the run's
// nbins counts), those of groups beyond it to their own counts.
using Destinations = std::span<std::int32_t* const>;

// Sums the groups of `run`; dead times are applied when `dead_time` is set and the run has
// dead times and good frames. The counts' storage of the histograms in `reuse` (those of an
// earlier load) is taken for the groups' sums, which overwrite it: a load after another then
// neither allocates nor clears the groups' memory. With `into`, the sums are written straight
// where the caller keeps them (the run store's histograms), which holds whatever the sums
// made of it even when the run turns out unusable (a negative count).
Grouped group_run(const Run& run, const Groups& groups, bool dead_time,
                  std::vector<GroupHistogram> reuse = {}, Destinations into = {});

// The default t < 0 background of a continuous-beam run: from a tenth of t0 to ten bins before
// it (bins from 1), held inside 1 ... t0 - 1 for an early t0. {0, 0} for a pulsed run, whose
// bins before t0 are no background.
struct BackgroundBins {
  int first = 0, last = 0;
};
BackgroundBins default_background(const Run& run, int t0_bin);

}  // namespace zeltra::runfiles
