// rundump: shows what a PSI-BIN or muon NeXus run file holds, as pikdump does for PIK files:
// the format and dialect, the run description, every detector with its t0, good bins, dead
// time and counts, the frames, and the groups zeltra would load (with the dead-time correction
// it would apply).
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "runfiles/groups.h"
#include "runfiles/read_run.h"
#include "runfiles/recognise.h"

namespace {

using namespace zeltra::runfiles;

const char* const kHelp = R"(Usage: rundump [options] FILE

Shows a PSI-BIN or muon NeXus (HDF4 or HDF5) run file: its format and dialect, run number,
title, sample, times, temperature and field, the detectors with their t0 bin, good bins, dead
time and counts, the good frames and periods, and the detector groups zeltra loads from it
with the dead-time correction it applies. Bins are counted from 1, as zeltra shows them.

  --groups TEXT   these groups instead of the defaults, as GROUPS takes them ("1-16,17-32")
  --period N      period N of a multi-period file (default 1)
  --no-deadtime   the groups without the dead-time correction
  --bins N        also print the first N bins of each group
  --help          this text
)";

// The time is in seconds since 1970 and is shown in UTC, so the output does not depend on the time
// zone of the machine. Zero and negative values count as missing. A value of 86400 prints as
// "1970-01-02 00:00:00 UTC".
std::string when(std::int64_t t) {
  if (t <= 0) return "(not given)";
  const std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S UTC", &tm);
  return buf;
}

// Returns a pointer into the caller's string, so that string must outlive the use of the result.
// The callers here pass members of Run, which stay alive throughout the printf.
const char* or_none(const std::string& s) { return s.empty() ? "(not given)" : s.c_str(); }

// Returns 2 so that main can return the call itself. Bad arguments end with 2, a file that cannot
// be shown with 1.
int usage(const char* why) {
  std::fprintf(stderr, "rundump: %s\n%s", why, kHelp);
  return 2;
}

void describe(const std::string& path, const Run& run) {
  std::printf("File:         %s\n", path.c_str());
  std::printf("Format:       %s %s\n", run.kind.c_str(), run.dialect.c_str());
  std::printf("Run:          %d\n", run.run_number);
  std::printf("Title:        %s\n", or_none(run.title));
  std::printf("Sample:       %s\n", or_none(run.sample));
  std::printf("Laboratory:   %s\n", or_none(run.laboratory));
  // The setup text stands in for an empty instrument name; "(not given)" appears only when both
  // are empty.
  std::printf("Instrument:   %s\n", or_none(!run.instrument.empty() ? run.instrument : run.setup));
  std::printf("Start:        %s\n", when(run.time_begin).c_str());
  std::printf("End:          %s\n", when(run.time_end).c_str());
  // The unit is dropped together with a missing value, which would otherwise read "(not given) K".
  // The field below does the same with its G.
  std::printf("Temperature:  %s%s\n", or_none(run.temperature), run.temperature.empty() ? "" : " K");
  std::printf("Field:        %s%s\n", or_none(run.field), run.field.empty() ? "" : " G");
  std::printf("Orientation:  %s\n", or_none(run.orientation));
  std::printf("Source:       %s\n", run.pulsed ? "pulsed (no t<0 background)" : "continuous");
  // The width is held in microseconds and shown in nanoseconds: 0.016 prints as 16.0000 ns.
  std::printf("Detectors:    %zu of %d bins of %.4f ns\n", run.detectors.size(), run.nbins,
              run.bin_width_us * 1000.0);
  std::printf("Periods:      %d (period %d shown)\n", run.periods, run.period);
  if (run.good_frames > 0)
    std::printf("Good frames:  %.0f\n", run.good_frames);
  else
    std::printf("Good frames:  (not given)\n");
  if (!run.fields.empty()) std::printf("Other header fields:\n");
  for (const auto& [name, value] : run.fields)
    std::printf("  %-24s %s\n", (name + ":").c_str(), value.empty() ? "(not given)" : value.c_str());
  // A scaler is left out only if it has neither a label nor a count; a labelled one that counted
  // nothing is still listed.
  for (const Scaler& s : run.scalers)
    if (!s.label.empty() || s.count != 0)
      std::printf("Scaler:       %-10s %lld\n", s.label.c_str(), static_cast<long long>(s.count));
  for (const std::string& n : run.notes) std::printf("Note:         %s\n", n.c_str());
  std::printf("\n  det  t0 bin   good bins      dead time (us)         counts  label  file group\n");
  for (std::size_t d = 0; d < run.detectors.size(); ++d) {
    const Detector& det = run.detectors[d];
    // The sum is wider than the 32-bit bins because a total can outgrow them: 1000 bins of
    // 3,000,000 counts make 3,000,000,000, above the 2,147,483,647 an int32 holds.
    long long sum = 0;
    for (std::int32_t c : run.counts(d)) sum += c;
    // Detectors are numbered from 1 while the index d starts at 0. The file's grouping may be
    // shorter than the detector list, hence the bounds check and the "-" for a detector without an
    // entry.
    std::printf("%5zu %7d %6d - %-6d %14.6g %14lld  %-5s %5s\n", d + 1, det.t0_bin, det.first_good,
                det.last_good, det.dead_time_us, sum, det.label.c_str(),
                d < run.grouping.size() ? std::to_string(run.grouping[d]).c_str() : "-");
  }
}

void show_groups(const Run& run, const Groups& groups, const char* origin, bool dead_time,
                 int bins) {
  // Everything printed below comes from this one result, so the counts are those after grouping
  // and after any dead-time correction. The row for histogram k also reads groups[k], so the
  // histograms must be in the order of the groups and no more numerous.
  const Grouped g = group_run(run, groups, dead_time);
  std::printf("\nGroups:       %s (%s)\n", groups_text(groups).c_str(), origin);
  // Goes by what group_run did, not by what was asked. If no correction was made, the reason is
  // worked out in order: switched off by the option, refused although dead times and good frames
  // are present, or one of these lacking. The "see below" points to the notes printed next.
  if (g.dead_time_applied)
    std::printf("Dead time:    corrected before summing, largest correction %.3f %%\n",
                g.largest_correction_percent);
  else
    std::printf("Dead time:    not corrected (%s)\n",
                !dead_time ? "--no-deadtime"
                : run.has_dead_times() && run.good_frames > 0 ? "refused, see below"
                                                              : "no dead times or good frames given");
  for (const std::string& n : g.notes) std::printf("Note:         %s\n", n.c_str());
  std::printf("\n  hist  detectors                 t0 bin   good bins        counts  label\n");
  for (std::size_t k = 0; k < g.hists.size(); ++k) {
    const GroupHistogram& h = g.hists[k];
    long long sum = 0;
    for (std::int32_t c : h.counts) sum += c;
    std::printf("%6zu  %-24s %7d %6d - %-6d %12lld  %s\n", k + 1, groups_text({groups[k]}).c_str(),
                h.t0_bin, h.first_good, h.last_good, sum, h.label.c_str());
    if (bins > 0) {
      std::printf("        bins:");
      // Asking for more bins than there are is harmless: --bins 50 on a histogram of 20 bins
      // prints 20.
      for (int i = 0; i < std::min<int>(bins, static_cast<int>(h.counts.size())); ++i)
        std::printf(" %d", h.counts[static_cast<std::size_t>(i)]);
      std::printf("\n");
    }
  }
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// The NeXus library's HDF4 layer does not free the group listing it makes to find a path, nor
// HDF5 everything of a file it fails to open: not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libNeXus.so\n"; }
#endif

int main(int argc, char** argv) {
  std::string file, groups_arg;
  int period = 1, bins = 0;
  bool dead_time = true;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Steps i past the value so that the loop does not read it again as an option or file. The
    // next word is taken whatever it looks like, even with a leading dash; null means the command
    // line has ended.
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (a == "--help") {
      std::fputs(kHelp, stdout);
      return 0;
    } else if (a == "--groups") {
      const char* v = value();
      if (!v) return usage("--groups needs a list of groups");
      groups_arg = v;
    } else if (a == "--period" || a == "--bins") {
      const char* v = value();
      char* end = nullptr;
      // A missing value is caught by the null test first, before end is dereferenced. Trailing
      // text is refused, as in "12x", where end stops at the x. The upper limit also keeps the
      // cast to int below in range.
      const long n = v ? std::strtol(v, &end, 10) : -1;
      if (!v || *end != '\0' || n < (a == "--period" ? 1 : 0) || n > 1000000)
        return usage((a + " needs a whole number").c_str());
      (a == "--period" ? period : bins) = static_cast<int>(n);
    } else if (a == "--no-deadtime") {
      dead_time = false;
    } else if (!a.empty() && a[0] == '-') {
      return usage(("unknown option " + a).c_str());
    } else if (file.empty()) {
      file = a;
    } else {
      return usage("one file at a time");
    }
  }
  if (file.empty()) return usage("no file named");
  const FileKind kind = recognise_file(file);
  // PIK files are recognised but turned away before any reading, since another tool shows them.
  if (kind == FileKind::kPik) {
    std::fprintf(stderr, "rundump: %s is a PIK run file: pikdump shows it\n", file.c_str());
    return 1;
  }
  if (kind == FileKind::kUnreadable) {
    // An errno of 0 would print as a success message, so ENOENT takes its place.
    std::fprintf(stderr, "rundump: %s: %s\n", file.c_str(), std::strerror(errno ? errno : ENOENT));
    return 1;
  }
  Run run;
  std::string error;
  // The option loop only made sure that the period is at least 1; the number goes to the reader
  // along with the file, and whatever error it gives is shown.
  if (!read_run_file(file, kind, period, run, error)) {
    std::fprintf(stderr, "rundump: %s is not a usable %s run: %s\n", file.c_str(), kind_name(kind),
                 error.c_str());
    return 1;
  }
  describe(file, run);
  bool from_file = false;
  // The defaults are worked out first and stay in force unless --groups has text; an empty
  // --groups counts as not given.
  Groups groups = default_groups(run, from_file);
  const char* origin = default_groups_origin(run, from_file);
  if (!groups_arg.empty()) {
    // The detector count is passed so that the list can be checked against this run. The
    // description is already on standard output by now, so a bad list still leaves it there before
    // the exit with 2.
    if (!parse_groups(groups_arg, static_cast<int>(run.detectors.size()), groups, error)) {
      std::fprintf(stderr, "rundump: --groups %s: %s\n", groups_arg.c_str(), error.c_str());
      return 2;
    }
    origin = "--groups";
  }
  show_groups(run, groups, origin, dead_time, bins);
  return 0;
}
