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
      error = a == b ? format("detector %ld: the run has detectors 1 to %d", a, ndet)
                     : format("detectors %ld-%ld: the run has detectors 1 to %d", a, b, ndet);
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

namespace {

constexpr std::int64_t kTopCount = std::numeric_limits<std::int32_t>::max();

// The counts of eight detectors, four or one in bin i added to sum[i] or, for the first of a
// group's detectors, written there (the sums are then neither cleared first nor read), and
// for the last of them the sums added up as well (`total`, widened to 64 bits); gives all
// their counts or-ed, an upper bound of each of them (and negative when one is). Eight
// detectors a pass read and write the sums once for eight detectors' counts.
template <bool kFirst, bool kTotal>
[[gnu::always_inline]] inline std::uint32_t sum_eight(
    std::uint32_t* __restrict sum, const std::int32_t* __restrict a,
    const std::int32_t* __restrict b, const std::int32_t* __restrict c,
    const std::int32_t* __restrict d, const std::int32_t* __restrict e,
    const std::int32_t* __restrict f, const std::int32_t* __restrict g,
    const std::int32_t* __restrict h, std::size_t n, std::uint64_t& total) {
  std::uint32_t bits = 0;
  std::uint64_t t = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto u = static_cast<std::uint32_t>(a[i]) | static_cast<std::uint32_t>(b[i]) |
                   static_cast<std::uint32_t>(c[i]) | static_cast<std::uint32_t>(d[i]) |
                   static_cast<std::uint32_t>(e[i]) | static_cast<std::uint32_t>(f[i]) |
                   static_cast<std::uint32_t>(g[i]) | static_cast<std::uint32_t>(h[i]);
    const std::uint32_t s =
        (kFirst ? 0 : sum[i]) +
        ((static_cast<std::uint32_t>(a[i]) + static_cast<std::uint32_t>(b[i])) +
         (static_cast<std::uint32_t>(c[i]) + static_cast<std::uint32_t>(d[i]))) +
        ((static_cast<std::uint32_t>(e[i]) + static_cast<std::uint32_t>(f[i])) +
         (static_cast<std::uint32_t>(g[i]) + static_cast<std::uint32_t>(h[i])));
    sum[i] = s;
    bits |= u;
    if constexpr (kTotal) t += s;
  }
  if constexpr (kTotal) total = t;
  return bits;
}
template <bool kFirst, bool kTotal>
[[gnu::always_inline]] inline std::uint32_t sum_four(std::uint32_t* __restrict sum,
                                                     const std::int32_t* __restrict a,
                                                     const std::int32_t* __restrict b,
                                                     const std::int32_t* __restrict c,
                                                     const std::int32_t* __restrict d,
                                                     std::size_t n, std::uint64_t& total) {
  std::uint32_t bits = 0;
  std::uint64_t t = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto w = static_cast<std::uint32_t>(a[i]), x = static_cast<std::uint32_t>(b[i]),
               y = static_cast<std::uint32_t>(c[i]), z = static_cast<std::uint32_t>(d[i]);
    const std::uint32_t s = (kFirst ? 0 : sum[i]) + w + x + y + z;
    sum[i] = s;
    bits |= w | x | y | z;
    if constexpr (kTotal) t += s;
  }
  if constexpr (kTotal) total = t;
  return bits;
}
template <bool kFirst, bool kTotal>
[[gnu::always_inline]] inline std::uint32_t sum_one(std::uint32_t* __restrict sum,
                                                    const std::int32_t* __restrict a,
                                                    std::size_t n, std::uint64_t& total) {
  std::uint32_t bits = 0;
  std::uint64_t t = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t s = (kFirst ? 0 : sum[i]) + static_cast<std::uint32_t>(a[i]);
    sum[i] = s;
    bits |= static_cast<std::uint32_t>(a[i]);
    if constexpr (kTotal) t += s;
  }
  if constexpr (kTotal) total = t;
  return bits;
}

// What the passes over a group's detectors found.
struct GroupPasses {
  std::int64_t bound = 0;    // at least the largest sum of a bin, while no count is negative
  bool negative = false;     // a count is negative
  std::uint64_t total = 0;   // the sums added up
};

// Sums the counts of detectors det[0 ... m-1] (m >= 1) into sum[0 ... n-1], eight a pass
// (then four, then one): the first pass writes the sums, the last one also adds them up.
// Built also for AVX2 (eight bins at a time), chosen when the program starts.
__attribute__((target_clones("avx2", "default")))
GroupPasses sum_detectors(std::uint32_t* sum, const std::int32_t* const* det, std::size_t m,
                          std::size_t n) {
  GroupPasses p;
  std::uint64_t& t = p.total;
  for (std::size_t k = 0; k < m;) {
    const bool first = k == 0;
    std::uint32_t bits = 0;
    std::size_t step = 1;
    if (m - k >= 8) {
      step = 8;
      const std::int32_t* const* q = det + k;
      const bool last = m - k == 8;
#define ZELTRA_EIGHT(F, T) \
  sum_eight<F, T>(sum, q[0], q[1], q[2], q[3], q[4], q[5], q[6], q[7], n, t)
      bits = first ? (last ? ZELTRA_EIGHT(true, true) : ZELTRA_EIGHT(true, false))
                   : (last ? ZELTRA_EIGHT(false, true) : ZELTRA_EIGHT(false, false));
#undef ZELTRA_EIGHT
    } else if (m - k >= 4) {
      step = 4;
      const std::int32_t *a = det[k], *b = det[k + 1], *c = det[k + 2], *d = det[k + 3];
      const bool last = m - k == 4;
      bits = first ? (last ? sum_four<true, true>(sum, a, b, c, d, n, t)
                           : sum_four<true, false>(sum, a, b, c, d, n, t))
                   : (last ? sum_four<false, true>(sum, a, b, c, d, n, t)
                           : sum_four<false, false>(sum, a, b, c, d, n, t));
    } else {
      const std::int32_t* a = det[k];
      const bool last = k + 1 == m;
      bits = first ? (last ? sum_one<true, true>(sum, a, n, t) : sum_one<true, false>(sum, a, n, t))
                   : (last ? sum_one<false, true>(sum, a, n, t)
                           : sum_one<false, false>(sum, a, n, t));
    }
    p.bound += static_cast<std::int64_t>(step) * std::int64_t{bits};
    p.negative = p.negative || bits > static_cast<std::uint32_t>(kTopCount);
    k += step;
  }
  return p;
}

// Where group histogram h's n sums go: the caller's room (GroupHistogram::into), else its own
// counts, sized for them and not cleared (every sum is written).
std::int32_t* room(GroupHistogram& h, std::size_t n) {
  h.bins = n;
  if (h.into != nullptr) {
    h.counts.clear();
    return h.into;
  }
  h.counts.resize(n);
  return h.counts.data();
}

// A group's counts summed as they stand. They are summed in 32 bits, unsigned, which is exact
// while no count is negative and the largest counts of the detectors sum to at most 2^31 - 1:
// the or of each detector's counts, an upper bound of its largest, tells so without a pass of
// its own. Past that bound the group is summed again in 64 bits and held at 2^31 - 1, with a
// note.
void sum_plain(const Run& run, const std::vector<int>& members, int k, GroupHistogram& h,
               std::vector<std::string>& notes, bool& negative_seen) {
  const std::size_t n = static_cast<std::size_t>(run.nbins);
  // The first pass writes every sum (a group has at least one detector).
  std::int32_t* const sums = room(h, n);
  std::vector<const std::int32_t*> det(members.size());
  for (std::size_t m = 0; m < members.size(); ++m)
    det[m] = run.counts(static_cast<std::size_t>(members[m] - 1)).data();
  const GroupPasses p =
      sum_detectors(reinterpret_cast<std::uint32_t*>(sums), det.data(), det.size(), n);
  negative_seen = negative_seen || p.negative;
  if (!p.negative && p.bound <= kTopCount) {
    h.events = static_cast<std::int64_t>(p.total);
    return;
  }
  std::vector<std::int64_t> wide(n, 0);
  for (int d : members) {
    const std::int32_t* c = run.counts(static_cast<std::size_t>(d - 1)).data();
    for (std::size_t i = 0; i < n; ++i) wide[i] += c[i];
  }
  bool clipped = false;
  h.events = 0;
  for (std::size_t i = 0; i < n; ++i) {
    clipped = clipped || wide[i] > kTopCount;
    sums[i] = static_cast<std::int32_t>(std::min(wide[i], kTopCount));
    h.events += sums[i];
  }
  if (clipped)
    notes.push_back(format("group %d: counts above 2147483647 in a bin are held there", k));
}

// Adds counts[i] / (1 - counts[i] c) to sum[i] and gives the largest count (both in one pass,
// which the compiler vectorises). The divisions bound the time of a whole load; processors with
// AVX2 make twice as many at a time, so the function is also built for them and chosen when the
// program starts. The results are the same bit for bit: a division is exact to the last bit in
// every instruction set, and no multiply-add is fused (AVX2 alone does not have them).
__attribute__((target_clones("avx2", "default")))
std::int32_t correct_counts(double* __restrict sum, const std::int32_t* __restrict counts,
                            std::size_t n, double c) {
  std::int32_t top = counts[0];
  for (std::size_t i = 0; i < n; ++i) {
    const double v = counts[i];
    sum[i] += v / (1.0 - v * c);
    top = counts[i] > top ? counts[i] : top;
  }
  return top;
}

// counts[i] = sum[i] rounded to the nearest integer (an even one from a half), held at
// 2^31 - 1; true when one was held. Rounded by adding and taking away 2^52 (from 2^52 on the
// doubles are the integers): what nearbyint does in the default rounding, without a call per
// bin, so that the loop is vectorised.
bool round_counts(std::int32_t* __restrict counts, const double* __restrict sum, std::size_t n) {
  constexpr double kTop = static_cast<double>(kTopCount);
  constexpr double kInteger = 4503599627370496.0;  // 2^52
  bool clipped = false;
  for (std::size_t i = 0; i < n; ++i) {
    const double a = std::fabs(sum[i]);
    const double v = std::copysign(a < kInteger ? (a + kInteger) - kInteger : a, sum[i]);
    clipped = clipped || v > kTop;
    counts[i] = static_cast<std::int32_t>(v < kTop ? v : kTop);
  }
  return clipped;
}

// A dead-time correction that cannot be made: the first detector whose largest count needs a
// denominator <= 0.
struct Refusal {
  int detector = 0;
  std::int32_t count = 0;
};

// A group's counts with each detector corrected for its dead time, N / (1 - N tau / (F dt)),
// summed as reals (a detector without a dead time as an integer) and rounded once. `scale` is
// 1 / (F dt). False, with the refusal, as soon as a detector's largest count has no finite
// correction: the caller then sums every group as it stands.
bool sum_corrected(const Run& run, const std::vector<int>& members, int k, double scale,
                   GroupHistogram& h, Grouped& out, Refusal& refusal) {
  const std::size_t n = static_cast<std::size_t>(run.nbins);
  std::vector<std::int64_t> isum;
  std::vector<double> dsum(n, 0.0);
  for (int d : members) {
    const Detector& det = run.detectors[static_cast<std::size_t>(d - 1)];
    const std::int32_t* counts = run.counts(static_cast<std::size_t>(d - 1)).data();
    const double c = det.dead_time_us * scale;
    if (c == 0.0) {
      if (isum.empty()) isum.assign(n, 0);
      for (std::size_t i = 0; i < n; ++i) isum[i] += counts[i];
      continue;
    }
    // One pass: the corrected counts and the largest count, which decides whether the
    // correction holds (the correction grows with the count: the largest is the largest's).
    if (n == 0) continue;
    const std::int32_t top = correct_counts(dsum.data(), counts, n, c);
    if (!(1.0 - top * det.dead_time_us * scale > 0.0)) {
      refusal = {d, top};
      return false;
    }
    if (top > 0)
      out.largest_correction_percent =
          std::max(out.largest_correction_percent, (1.0 / (1.0 - top * c) - 1.0) * 100.0);
  }
  if (!isum.empty())
    for (std::size_t i = 0; i < n; ++i) dsum[i] += static_cast<double>(isum[i]);
  std::int32_t* const sums = room(h, n);
  const bool clipped = round_counts(sums, dsum.data(), n);
  h.events = 0;
  for (std::size_t i = 0; i < n; ++i) h.events += sums[i];
  if (clipped)
    out.notes.push_back(format("group %d: counts above 2147483647 in a bin are held there", k));
  return true;
}

void finish_group(const Run& run, const std::vector<int>& members, int k, GroupHistogram& h,
                  std::vector<std::string>& notes) {
  group_markers(run, members, k, h, notes);
  if (members.size() == 1) h.label = run.detectors[static_cast<std::size_t>(members[0] - 1)].label;
  if (h.label.empty()) h.label = "Group " + std::to_string(k);
}

// A group's histogram to be filled, with the storage of a histogram of `reuse` for its counts
// when there is one (its counts are overwritten, never cleared first).
GroupHistogram next_histogram(std::vector<GroupHistogram>& reuse, Destinations into, int k) {
  GroupHistogram h;
  if (static_cast<std::size_t>(k) <= into.size()) {
    h.into = into[static_cast<std::size_t>(k - 1)];
    return h;
  }
  if (!reuse.empty()) {
    h.counts = std::move(reuse.back().counts);
    reuse.pop_back();
  }
  return h;
}

// Every group summed as its counts stand, after the notes `out` holds; `negative_seen` set
// when a count summed is negative.
Grouped sum_groups_plain(const Run& run, const Groups& groups, Grouped out, bool& negative_seen,
                         std::vector<GroupHistogram>& reuse, Destinations into) {
  int k = 0;
  for (const auto& members : groups) {
    ++k;
    GroupHistogram h = next_histogram(reuse, into, k);
    sum_plain(run, members, k, h, out.notes, negative_seen);
    finish_group(run, members, k, h, out.notes);
    out.hists.push_back(std::move(h));
  }
  return out;
}

// The groups' sums. `plain` tells whether they were summed as the counts stand (their sums
// saw the sign of every count they took: `negative_seen`) or corrected for dead time.
Grouped sum_groups(const Run& run, const Groups& groups, bool dead_time, bool& plain,
                   bool& negative_seen, std::vector<GroupHistogram>& reuse,
                   Destinations into) {
  const bool correct = dead_time && run.has_dead_times() && run.good_frames > 0.0 &&
                       run.bin_width_us > 0.0;
  plain = true;
  if (correct) {
    // Every group corrected; if any count of a detector used lies beyond what the dead-time
    // model describes, the whole correction is refused and the counts summed as they stand.
    const double scale = 1.0 / (run.good_frames * run.bin_width_us);
    Grouped out;
    Refusal refusal;
    bool refused = false;
    int k = 0;
    for (const auto& members : groups) {
      ++k;
      GroupHistogram h = next_histogram(reuse, into, k);
      if (!sum_corrected(run, members, k, scale, h, out, refusal)) {
        refused = true;
        break;
      }
      finish_group(run, members, k, h, out.notes);
      out.hists.push_back(std::move(h));
    }
    if (!refused) {
      out.dead_time_applied = true;
      plain = false;
      return out;
    }
    Grouped as_they_stand;
    const Detector& det = run.detectors[static_cast<std::size_t>(refusal.detector - 1)];
    as_they_stand.notes.push_back(format(
        "dead time refused: detector %d has %d counts in a bin, N tau / (F dt) = %.4g is "
        "not below 1; no detector is corrected",
        refusal.detector, refusal.count, refusal.count * det.dead_time_us * scale));
    return sum_groups_plain(run, groups, std::move(as_they_stand), negative_seen, reuse, into);
  }
  return sum_groups_plain(run, groups, Grouped{}, negative_seen, reuse, into);
}

// The first detector (from 1) with a negative count, of a run whose reader left that check to
// the sums; 0 when none has one. Sums as the counts stand saw the signs of the detectors they
// took, and only the others are then looked at, unless a negative count was seen.
int first_negative(const Run& run, const Groups& groups, bool plain, bool negative_seen) {
  if (plain && !negative_seen) {
    std::vector<bool> summed(run.detectors.size(), false);
    for (const auto& members : groups)
      for (int d : members) summed[static_cast<std::size_t>(d - 1)] = true;
    for (std::size_t d = 0; d < summed.size() && !negative_seen; ++d)
      negative_seen = !summed[d] && any_negative(run.counts(d).data(), run.counts(d).size());
    if (!negative_seen) return 0;
  }
  for (std::size_t d = 0; d < run.detectors.size(); ++d)
    if (any_negative(run.counts(d).data(), run.counts(d).size())) return static_cast<int>(d) + 1;
  return 0;
}

}  // namespace

Grouped group_run(const Run& run, const Groups& groups, bool dead_time,
                  std::vector<GroupHistogram> reuse, Destinations into) {
  bool plain = true, negative_seen = false;
  Grouped out = sum_groups(run, groups, dead_time, plain, negative_seen, reuse, into);
  if (!run.counts_checked) out.negative_detector = first_negative(run, groups, plain, negative_seen);
  return out;
}

BackgroundBins default_background(const Run& run, int t0_bin) {
  if (run.pulsed) return {};
  BackgroundBins b{std::max(1, t0_bin / 10), t0_bin - 10};
  if (b.last < b.first) b = {1, std::max(1, t0_bin - 1)};
  return b;
}

}  // namespace zeltra::runfiles
