// Detector groups and dead time.
#include "runfiles/groups.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <set>

namespace zeltra::runfiles {

namespace {

std::string format(const char* fmt, auto... values) {
  char buf[300];
  std::snprintf(buf, sizeof buf, fmt, values...);
  return buf;
}

// Reads a detector number at s[i...]; false when none is there.
bool number(std::string_view s, std::size_t& i, long& v) {
  std::size_t j = i;
  v = 0;
  while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) {
    v = std::min(v * 10 + (s[j] - '0'), 1000000L);
    ++j;
  }
  if (j == i) return false;
  i = j;
  return true;
}

// Ranges "a-b" and numbers "a" of one group, separated by blanks or "+".
bool parse_group(std::string_view s, int ndet, std::vector<int>& out, std::string& error) {
  std::size_t i = 0;
  auto skip = [&] {
    while (i < s.size() && (s[i] == ' ' || s[i] == '+' || s[i] == '\t')) ++i;
  };
  skip();
  while (i < s.size()) {
    long a = 0, b = 0;
    if (!number(s, i, a)) {
      error = format("\"%.*s\" is not a detector number or range", static_cast<int>(s.size() - i),
                     s.data() + i);
      return false;
    }
    b = a;
    if (i < s.size() && s[i] == '-') {
      ++i;
      if (!number(s, i, b)) {
        error = "a range needs its last detector, as in 1-16";
        return false;
      }
    }
    if (a < 1 || b > ndet || a > b) {
      error = format("detectors %ld-%ld: the run has detectors 1 to %d", a, b, ndet);
      return false;
    }
    for (long d = a; d <= b; ++d) out.push_back(static_cast<int>(d));
    if (i < s.size() && s[i] != ' ' && s[i] != '+' && s[i] != '\t') {
      error = format("\"%c\" cannot stand in a group", s[i]);
      return false;
    }
    skip();
  }
  if (out.empty()) {
    error = "an empty group";
    return false;
  }
  return true;
}

}  // namespace

bool parse_groups(std::string_view text, int ndet, Groups& groups, std::string& error) {
  Groups g;
  std::set<int> seen;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    const std::string_view part =
        text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    std::vector<int> members;
    if (!parse_group(part, ndet, members, error)) return false;
    for (int d : members)
      if (!seen.insert(d).second) {
        error = format("detector %d is in two groups", d);
        return false;
      }
    g.push_back(std::move(members));
    if (g.size() > static_cast<std::size_t>(kMaxGroups)) {
      error = format("more than %d groups (the run store holds %d histograms)", kMaxGroups,
                     kMaxGroups);
      return false;
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  groups = std::move(g);
  return true;
}

std::string groups_text(const Groups& groups) {
  std::string s;
  for (std::size_t k = 0; k < groups.size(); ++k) {
    if (k) s += ',';
    const std::vector<int>& m = groups[k];
    for (std::size_t i = 0; i < m.size();) {
      std::size_t j = i;
      while (j + 1 < m.size() && m[j + 1] == m[j] + 1) ++j;
      if (i) s += '+';
      s += std::to_string(m[i]);
      if (j > i) s += "-" + std::to_string(m[j]);
      i = j + 1;
    }
  }
  return s;
}

Groups default_groups(const Run& run, bool& from_file) {
  const int ndet = static_cast<int>(run.detectors.size());
  from_file = false;
  if (static_cast<int>(run.grouping.size()) == ndet && ndet > 0) {
    const int top = *std::max_element(run.grouping.begin(), run.grouping.end());
    if (top >= 1 && top <= kMaxGroups) {
      Groups g(static_cast<std::size_t>(top));
      for (int d = 0; d < ndet; ++d)
        if (run.grouping[static_cast<std::size_t>(d)] >= 1)
          g[static_cast<std::size_t>(run.grouping[static_cast<std::size_t>(d)] - 1)].push_back(d + 1);
      g.erase(std::remove_if(g.begin(), g.end(), [](const auto& m) { return m.empty(); }), g.end());
      if (!g.empty()) {
        from_file = true;
        return g;
      }
    }
  }
  Groups g;
  if (!run.pulsed && ndet <= kMaxGroups) {
    for (int d = 1; d <= ndet; ++d) g.push_back({d});
    return g;
  }
  const int half = std::max(ndet / 2, 1);
  g.emplace_back();
  for (int d = 1; d <= half; ++d) g.back().push_back(d);
  if (ndet > half) {
    g.emplace_back();
    for (int d = half + 1; d <= ndet; ++d) g.back().push_back(d);
  }
  return g;
}

namespace {

// The markers of a group from its detectors: they agree in real files; where they do not, the
// first detector's t0, the latest first good bin and the earliest last good bin, and a line.
void group_markers(const Run& run, const std::vector<int>& members, int k, GroupHistogram& h,
                   std::vector<std::string>& notes) {
  const Detector& first = run.detectors[static_cast<std::size_t>(members[0] - 1)];
  h.t0_bin = first.t0_bin;
  h.t0_us = first.t0_us;
  h.first_good = first.first_good;
  h.last_good = first.last_good;
  int t0_lo = first.t0_bin, t0_hi = first.t0_bin, fg_lo = first.first_good;
  for (int d : members) {
    const Detector& det = run.detectors[static_cast<std::size_t>(d - 1)];
    t0_lo = std::min(t0_lo, det.t0_bin);
    t0_hi = std::max(t0_hi, det.t0_bin);
    fg_lo = std::min(fg_lo, det.first_good);
    h.first_good = std::max(h.first_good, det.first_good);
    h.last_good = std::min(h.last_good, det.last_good);
  }
  if (t0_lo != t0_hi)
    notes.push_back(format("group %d: its detectors' t0 bins differ (%d to %d), bin %d is used",
                           k, t0_lo, t0_hi, h.t0_bin));
  if (fg_lo != h.first_good)
    notes.push_back(format("group %d: its detectors' first good bins differ (%d to %d), the "
                           "latest, %d, is used",
                           k, fg_lo, h.first_good, h.first_good));
  if (h.last_good < h.first_good) h.last_good = h.first_good;
}

}  // namespace

Grouped group_run(const Run& run, const Groups& groups, bool dead_time) {
  Grouped out;
  const bool correct = dead_time && run.has_dead_times() && run.good_frames > 0.0 &&
                       run.bin_width_us > 0.0;
  // Refuse the whole correction when any bin of a used detector would need a denominator <= 0:
  // such a count lies beyond what the dead-time model describes.
  bool refused = false;
  if (correct) {
    const double scale = 1.0 / (run.good_frames * run.bin_width_us);
    for (const auto& members : groups)
      for (int d : members) {
        const Detector& det = run.detectors[static_cast<std::size_t>(d - 1)];
        const auto top = std::max_element(det.counts.begin(), det.counts.end());
        if (top == det.counts.end()) continue;
        const double den = 1.0 - *top * det.dead_time_us * scale;
        if (!(den > 0.0) && !refused) {
          refused = true;
          out.notes.push_back(format(
              "dead time refused: detector %d has %d counts in a bin, N tau / (F dt) = %.4g is "
              "not below 1; no detector is corrected",
              d, *top, *top * det.dead_time_us * scale));
        }
      }
  }
  out.dead_time_applied = correct && !refused;
  const double scale = out.dead_time_applied ? 1.0 / (run.good_frames * run.bin_width_us) : 0.0;
  // Counts that are not corrected are summed as integers, corrected ones as reals.
  std::vector<std::int64_t> isum(static_cast<std::size_t>(run.nbins));
  std::vector<double> dsum;
  int k = 0;
  for (const auto& members : groups) {
    ++k;
    GroupHistogram h;
    std::fill(isum.begin(), isum.end(), 0);
    dsum.clear();
    for (int d : members) {
      const Detector& det = run.detectors[static_cast<std::size_t>(d - 1)];
      const double c = det.dead_time_us * scale;
      const std::size_t n = std::min(isum.size(), det.counts.size());
      const std::int32_t* counts = det.counts.data();
      if (c == 0.0) {
        for (std::size_t i = 0; i < n; ++i) isum[i] += counts[i];
        continue;
      }
      if (dsum.empty()) dsum.assign(isum.size(), 0.0);
      for (std::size_t i = 0; i < n; ++i) dsum[i] += counts[i] / (1.0 - counts[i] * c);
      // The correction grows with the count: the largest is that of the largest count.
      const std::int32_t top = n ? *std::max_element(counts, counts + n) : 0;
      if (top > 0)
        out.largest_correction_percent =
            std::max(out.largest_correction_percent, (1.0 / (1.0 - top * c) - 1.0) * 100.0);
    }
    h.counts.resize(isum.size());
    bool clipped = false;
    constexpr double kTop = std::numeric_limits<std::int32_t>::max();
    for (std::size_t i = 0; i < isum.size(); ++i) {
      double v = static_cast<double>(isum[i]);
      if (!dsum.empty()) v = std::nearbyint(v + dsum[i]);
      clipped = clipped || v > kTop;
      h.counts[i] = static_cast<std::int32_t>(std::min(v, kTop));
      h.events += h.counts[i];
    }
    if (clipped)
      out.notes.push_back(format("group %d: counts above 2147483647 in a bin are held there", k));
    group_markers(run, members, k, h, out.notes);
    if (members.size() == 1) h.label = run.detectors[static_cast<std::size_t>(members[0] - 1)].label;
    if (h.label.empty()) h.label = "Group " + std::to_string(k);
    out.hists.push_back(std::move(h));
  }
  return out;
}

BackgroundBins default_background(const Run& run, int t0_bin) {
  if (run.pulsed) return {};
  BackgroundBins b{std::max(1, t0_bin / 10), t0_bin - 10};
  if (b.last < b.first) b = {1, std::max(1, t0_bin - 1)};
  return b;
}

}  // namespace zeltra::runfiles
