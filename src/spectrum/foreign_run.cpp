// PSI-BIN and NeXus runs into the run store: the image of the open file, the access that
// answers getrun from it, the load's report, and the SPECT commands GROUPS, DEADTIME, PERIOD.
#include "spectrum/foreign_run.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "dialogue/ask.h"
#include "dialogue/input.h"
#include "dialogue/parse.h"
#include "spectrum/spectctrl.h"
#include "output/record.h"
#include "output/units.h"
#include "runfiles/read_run.h"
#include "runfiles/recognise.h"

namespace zeltra::spectrum {

ForeignSettings foreign_settings;
ForeignLoaded foreign_loaded;

namespace {

constexpr int kTerminal = output::kUnitStdout;

std::string format(const char* fmt, auto... values) {
  char buf[400];
  std::snprintf(buf, sizeof buf, fmt, values...);
  return buf;
}

constexpr std::size_t kColumns = 80;  // of the terminal: a longer line wraps there

// Columns a text takes at the terminal: the bytes that continue a UTF-8 character take none.
std::size_t columns(std::string_view s) {
  return static_cast<std::size_t>(std::count_if(
      s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// " " and the text, in lines of at most 80 columns broken at blanks; the lines after the first
// are indented, under the text of a "***" line. A word longer than a line stands alone.
void line(const std::string& text) {
  // Most lines fit: written as they stand, through one buffer kept from line to line.
  if (1 + columns(text) <= kColumns) {
    static std::string whole;
    whole.assign(1, ' ');
    whole += text;
    output::unit_write(kTerminal, whole);
    return;
  }
  const std::string indent = text.starts_with("***") ? "     " : "   ";
  std::string lead = " ";
  std::string_view rest = text;
  while (columns(lead) + columns(rest) > kColumns) {
    // The last blank before which the text fits, else the first one.
    std::size_t cut = std::string_view::npos, used = columns(lead);
    for (std::size_t i = 0; i < rest.size(); ++i) {
      if (i > 0 && rest[i] == ' ') cut = i;
      if ((static_cast<unsigned char>(rest[i]) & 0xC0) != 0x80 && ++used > kColumns) break;
    }
    if (cut == std::string_view::npos) cut = rest.find(' ', 1);
    if (cut == std::string_view::npos) break;
    output::unit_write(kTerminal, lead + std::string(rest.substr(0, cut)));
    rest.remove_prefix(cut);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    lead = indent;
  }
  output::unit_write(kTerminal, lead + std::string(rest));
}

// A line that is not broken: a getRun line naming the file, as the PIK reader's are.
void whole_line(const std::string& text) { output::unit_write(kTerminal, " " + text); }

// Groups as GROUPS takes them, in at most `room` columns: all of them when they fit, else what
// fits of them, cut before a "," or "+", then "..." and `cut_note` (which the room holds too).
// A run of many detectors may have groups of hundreds of detectors taken one by one.
std::string cut_list(const std::string& all, std::size_t room, const std::string& cut_note) {
  if (columns(all) <= room) return all;
  std::size_t cut = 0;
  for (std::size_t i = 0; i < all.size() && columns(all.substr(0, i)) + 3 + cut_note.size() <= room; ++i)
    if (all[i] == ',' || all[i] == '+') cut = i;
  return all.substr(0, cut) + "..." + cut_note;
}

std::string groups_within(const runfiles::Groups& groups, std::size_t room,
                          const std::string& cut_note) {
  return cut_list(runfiles::groups_text(groups), room, cut_note);
}

std::string groups_within(const runfiles::Groups& groups, std::size_t room) {
  return groups_within(groups, room, format(" (%zu groups)", groups.size()));
}

// "groups 1-16,17-32 (first half forward, second half backward)" in at most `room` columns.
std::string groups_phrase(const runfiles::Groups& groups, const std::string& origin,
                          std::size_t room) {
  const std::string all = runfiles::groups_text(groups);
  if (7 + all.size() + 3 + origin.size() <= room) return "groups " + all + " (" + origin + ")";
  const std::string tail = format(" (%zu groups, %s)", groups.size(), origin.c_str());
  return "groups " + groups_within(groups, room - 7, tail);
}

// ===== The image of the open file ============================================================

// The grouped run as the PIK calls deliver it. One file is open at a time (handle 0).
struct Image {
  bool open = false;
  runfiles::Run run;  // its description (the counts are released once grouped)
  runfiles::Grouped grouped;
  std::string das;    // "PSI-BIN 1N", "muon NeXus v2 A (HDF5)"
};
Image image;
constexpr int kHandle = 0;
// The group histograms of the last image closed: the next load sums its groups into their
// storage (see runfiles::group_run).
std::vector<runfiles::GroupHistogram> spare_hists;

bool ours(const int* h) { return h != nullptr && *h == kHandle && image.open; }

// A blank-padded text into the caller's area of *len characters.
int put_text(std::string_view s, char* area, const int* len) {
  if (area == nullptr || len == nullptr || *len < 0) return 0;
  const std::size_t n = static_cast<std::size_t>(*len);
  std::fill_n(area, n, ' ');
  // An empty view may hold no address at all: nothing is copied from it.
  std::copy_n(s.begin(), std::min(n, s.size()), area);
  return 1;
}

// The histogram k (1-based) of the image, or nothing.
const runfiles::GroupHistogram* hist(const int* h, const int* k) {
  if (!ours(h) || k == nullptr || *k < 1 || *k > static_cast<int>(image.grouped.hists.size()))
    return nullptr;
  return &image.grouped.hists[static_cast<std::size_t>(*k - 1)];
}

// Bin width as the builder's femtosecond code (from 28 on a code counts femtoseconds).
std::int32_t width_code(double us) {
  const double fs = std::nearbyint(us * 1e9);
  return static_cast<std::int32_t>(std::clamp(fs, 28.0, 2147483647.0));
}

// ===== Loading: read, group, report ==========================================================

// The file recognise_run_file left open for its load: its name as given, its descriptor
// (-1: none), its size in bytes and its kind.
struct Recognised {
  std::string path;
  int fd = -1;
  std::int64_t size = 0;
  runfiles::FileKind kind = runfiles::FileKind::kUnreadable;
};
Recognised recognised;

void close_recognised() {
  if (recognised.fd >= 0) ::close(recognised.fd);
  recognised = Recognised{};
}

// The groups to use: the GROUPS setting when it fits this run, else the run's default (and
// `misfit` is the line that says so).
runfiles::Groups choose_groups(const runfiles::Run& run, std::string& misfit) {
  bool from_file = false;
  runfiles::Groups groups = runfiles::default_groups(run, from_file);
  foreign_loaded.groups_origin = runfiles::default_groups_origin(run, from_file);
  if (foreign_settings.groups.empty()) return groups;
  runfiles::Groups chosen;
  std::string error;
  if (!runfiles::parse_groups(foreign_settings.groups, static_cast<int>(run.detectors.size()),
                              chosen, error)) {
    misfit = format("*** GROUPS %s do not fit this run (%s): its default groups are used ***",
                    cut_list(foreign_settings.groups, kColumns - 16, "").c_str(), error.c_str());
    return groups;
  }
  foreign_loaded.groups_origin = "GROUPS";
  return chosen;
}

// Reads the file, recognised by its first bytes as it is opened (`kind`). False without a
// word for a file that is not a PSI-BIN or NeXus run at all.
bool read_file(const std::string& name, runfiles::FileKind& kind, runfiles::Run& run,
               std::string& error) {
  const int period = std::max(foreign_settings.period, 1);
  // The counts' signs are checked by the groups' sums (open_foreign), in the same pass. The
  // file getrun's choice of reader opened is read from there.
  bool read = false;
  if (recognised.fd >= 0 && recognised.path == name) {
    kind = recognised.kind;
    read = runfiles::read_open_run_file(recognised.fd, recognised.size, name, kind, period, run,
                                        error, true);
  } else {
    read = runfiles::read_any_run_file(name, period, run, kind, error, true);
  }
  close_recognised();
  if (read) return true;
  if (kind != runfiles::FileKind::kPsiBin && kind != runfiles::FileKind::kHdf4 &&
      kind != runfiles::FileKind::kHdf5) {
    error.clear();
    return false;
  }
  // A period that this file does not hold: the first one, and say so.
  if (period == 1 || !runfiles::read_run_file(name, kind, 1, run, error)) return false;
  line(format("*** The file holds no period %d: period 1 is loaded ***", period));
  return true;
}

void report(const runfiles::Run& run) {
  const ForeignLoaded& f = foreign_loaded;
  line(format("%s %s run: %d detectors, %d bins of %.4f ns", f.kind.c_str(), f.dialect.c_str(),
              f.detectors, f.nbins, f.bin_width_us * 1000.0));
  line("  " + groups_phrase(f.groups, f.groups_origin, kColumns - 3));
  if (f.periods > 1)
    line(format("Period %d of %d is loaded (PERIOD chooses another)", f.period, f.periods));
  for (const std::string& n : run.notes) line("*** " + n + " ***");
  for (const std::string& n : image.grouped.notes) line("*** " + n + " ***");
  if (f.dead_time_applied) {
    line("Dead time corrected in every detector before summing:");
    line(format("  the largest correction is %.3f %% (DEADTIME 0 turns it off)",
                f.largest_correction_percent));
  } else if (f.dead_times_given && f.frames_given && !foreign_settings.dead_time) {
    line("Dead time not corrected: DEADTIME is off");
  }
  if (f.pulsed)
    line("Pulsed source: no t<0 background is subtracted unless BACKGRND gives its bins");
}

int open_foreign(const char* name, const int* name_len, int* formatID) {
  image = Image{};
  foreign_loaded = ForeignLoaded{};
  const int n = name_len != nullptr ? std::max(*name_len, 0) : 0;
  const std::string path(trim(std::string_view(name, strnlen(name, static_cast<std::size_t>(n)))));
  runfiles::FileKind kind = runfiles::FileKind::kUnreadable;
  runfiles::Run run;
  std::string error;
  if (!read_file(path, kind, run, error)) {
    if (error.empty()) return -1;
    whole_line(format("*** getRun: %s is not a usable %s run: %s ***", path.c_str(),
                runfiles::kind_name(kind), error.c_str()));
    return -1;
  }
  // The groups first: a negative count, which they find as they sum, refuses the run.
  std::string misfit;
  runfiles::Groups groups = choose_groups(run, misfit);
  // The groups are summed straight into the run store's histograms, where getrun's
  // gethistdata then finds them (every load that begins leaves the store holding no run until
  // it succeeds: a run refused now leaves none loaded).
  std::int32_t* store[kMaxHists] = {};
  std::size_t rooms = 0;
  if (run.nbins <= kMaxBins)
    for (; rooms < std::min<std::size_t>(groups.size(), kMaxHists); ++rooms)
      store[rooms] = histograms.counts[rooms];
  runfiles::Grouped grouped =
      runfiles::group_run(run, groups, foreign_settings.dead_time, std::move(spare_hists),
                          runfiles::Destinations(store, rooms));
  spare_hists.clear();
  if (runfiles::counts_unusable(run, grouped, error)) {
    whole_line(format("*** getRun: %s is not a usable %s run: %s ***", path.c_str(),
                runfiles::kind_name(kind), error.c_str()));
    foreign_loaded = ForeignLoaded{};
    return -1;
  }
  if (!misfit.empty()) line(misfit);
  ForeignLoaded& f = foreign_loaded;
  f.loaded = true;
  f.kind = run.kind;
  f.dialect = run.dialect;
  f.detectors = static_cast<int>(run.detectors.size());
  f.nbins = run.nbins;
  f.bin_width_us = run.bin_width_us;
  f.pulsed = run.pulsed;
  f.periods = run.periods;
  f.period = run.period;
  f.dead_times_given = run.has_dead_times();
  f.frames_given = run.good_frames > 0.0;
  f.groups = std::move(groups);
  image.grouped = std::move(grouped);
  f.dead_time_applied = image.grouped.dead_time_applied;
  f.largest_correction_percent = image.grouped.largest_correction_percent;
  if (!image.grouped.hists.empty())
    f.background = runfiles::default_background(run, image.grouped.hists[0].t0_bin);
  image.das = run.kind + " " + run.dialect;
  report(run);
  run.area = runfiles::CountArea{};  // the counts are summed into the groups
  image.run = std::move(run);
  image.open = true;
  if (formatID != nullptr) *formatID = kHistRunFormat;
  return kHandle;
}

// ===== The calls getrun makes ================================================================

int close_foreign(const int* h) {
  if (!ours(h)) return 0;
  image.open = false;
  spare_hists = std::move(image.grouped.hists);
  image.grouped = {};
  return 1;
}
int file_complete(const int* h, int* complete) {
  if (!ours(h) || complete == nullptr) return 0;
  *complete = 1;
  return 1;
}
int run_desc(const int* h, int* kind) {
  if (!ours(h) || kind == nullptr) return 0;
  *kind = kGenRunDesc;
  return 1;
}

int put_int(const int* h, int* value, std::int64_t v) {
  if (!ours(h) || value == nullptr) return 0;
  *value = static_cast<int>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
  return 1;
}
int expt_number(const int* h, int* v) { return put_int(h, v, 0); }
int run_number(const int* h, int* v) { return put_int(h, v, image.run.run_number); }
int elapsed(const int* h, int* v) {
  const auto& r = image.run;
  return put_int(h, v, r.time_end > r.time_begin && r.time_begin > 0 ? r.time_end - r.time_begin : 0);
}
int time_begin(const int* h, int* v) { return put_int(h, v, image.run.time_begin); }
int time_end(const int* h, int* v) { return put_int(h, v, image.run.time_end); }

#define ZELTRA_TEXT(fn, expr)                                   \
  int fn(const int* h, char* area, const int* len) {            \
    if (!ours(h)) return 0;                                     \
    return put_text(expr, area, len);                           \
  }
ZELTRA_TEXT(title, image.run.title)
ZELTRA_TEXT(lab, image.run.laboratory)
ZELTRA_TEXT(area, image.run.instrument)
ZELTRA_TEXT(method, std::string_view(image.run.pulsed ? "TD-muSR, pulsed" : "TD-muSR, continuous"))
ZELTRA_TEXT(apparatus, image.run.setup)
ZELTRA_TEXT(insert, std::string_view())
ZELTRA_TEXT(sample, image.run.sample)
ZELTRA_TEXT(orient, image.run.orientation)
ZELTRA_TEXT(das, image.das)
ZELTRA_TEXT(experimenter, std::string_view())
ZELTRA_TEXT(temperature, image.run.temperature)
ZELTRA_TEXT(field, image.run.field)
#undef ZELTRA_TEXT

int scaler_group(const int* h, int* type, int* count) {
  if (!ours(h) || type == nullptr || count == nullptr) return 0;
  *type = kScalerGroup;
  *count = static_cast<int>(image.run.scalers.size()) + (image.run.good_frames > 0.0 ? 1 : 0);
  return 1;
}
// Scaler k: the file's scalers, then the good frames of a pulsed run. The label is the
// image's own (getrun asks for each scaler twice: its label, then its count).
bool scaler(int k, std::string_view& label, std::int64_t& count) {
  const auto& s = image.run.scalers;
  if (k >= 1 && k <= static_cast<int>(s.size())) {
    label = s[static_cast<std::size_t>(k - 1)].label;
    count = s[static_cast<std::size_t>(k - 1)].count;
    return true;
  }
  if (k == static_cast<int>(s.size()) + 1 && image.run.good_frames > 0.0) {
    label = "GoodFrames";
    count = static_cast<std::int64_t>(std::min(image.run.good_frames, 2147483647.0));
    return true;
  }
  return false;
}
int scaler_label(const int* h, const int* k, char* area, const int* len) {
  std::string_view label;
  std::int64_t count = 0;
  if (!ours(h) || k == nullptr || !scaler(*k, label, count)) return 0;
  return put_text(label, area, len);
}
int scaler_counts(const int* h, const int* k, int counts[2]) {
  std::string_view label;
  std::int64_t count = 0;
  if (!ours(h) || k == nullptr || counts == nullptr || !scaler(*k, label, count)) return 0;
  counts[0] = static_cast<int>(std::clamp<std::int64_t>(count, INT32_MIN, INT32_MAX));
  counts[1] = 0;
  return 1;
}

int hists(const int* h, int* type, int* count) {
  if (!ours(h) || type == nullptr || count == nullptr) return 0;
  *type = kHistGroup;
  *count = static_cast<int>(image.grouped.hists.size());
  return 1;
}

// The histogram getters: each field of a group's histogram.
using HistValue = std::int64_t (*)(const runfiles::GroupHistogram&);
template <HistValue get>
int hist_int(const int* h, const int* k, int* value) {
  const runfiles::GroupHistogram* g = hist(h, k);
  if (g == nullptr || value == nullptr) return 0;
  *value = static_cast<int>(std::clamp<std::int64_t>(get(*g), INT32_MIN, INT32_MAX));
  return 1;
}
std::int64_t h_zero(const runfiles::GroupHistogram&) { return 0; }
std::int64_t h_bins(const runfiles::GroupHistogram& g) { return static_cast<std::int64_t>(g.bins); }
std::int64_t h_bytes(const runfiles::GroupHistogram& g) { return 4 * h_bins(g); }
std::int64_t h_width(const runfiles::GroupHistogram&) { return 4; }
std::int64_t h_code(const runfiles::GroupHistogram&) { return width_code(image.run.bin_width_us); }
std::int64_t h_t0_ps(const runfiles::GroupHistogram& g) { return std::llround(g.t0_us * 1e6); }
std::int64_t h_t0(const runfiles::GroupHistogram& g) { return g.t0_bin; }
std::int64_t h_good1(const runfiles::GroupHistogram& g) { return g.first_good; }
std::int64_t h_good2(const runfiles::GroupHistogram& g) { return g.last_good; }
std::int64_t h_bkgd1(const runfiles::GroupHistogram& g) {
  return runfiles::default_background(image.run, g.t0_bin).first;
}
std::int64_t h_bkgd2(const runfiles::GroupHistogram& g) {
  return runfiles::default_background(image.run, g.t0_bin).last;
}
std::int64_t h_events(const runfiles::GroupHistogram& g) { return g.events; }

int hist_title(const int* h, const int* k, char* area, const int* len) {
  const runfiles::GroupHistogram* g = hist(h, k);
  if (g == nullptr) return 0;
  return put_text(g->label, area, len);
}
int hist_data(const int* h, const int* k, void* bins) {
  const runfiles::GroupHistogram* g = hist(h, k);
  if (g == nullptr || bins == nullptr) return 0;
  // Nothing to copy when the sums were made where the caller wants them (the run store).
  const std::span<const std::int32_t> sums = g->sums();
  if (sums.data() != bins) std::memmove(bins, sums.data(), sums.size_bytes());
  return 1;
}
int hist_stored(const int* h, const int* k, int* bins) {
  return hist_int<h_bins>(h, k, bins);
}

// ===== Commands ==============================================================================

bool no_foreign_run(const char* command) {
  if (foreign_loaded.loaded) return false;
  line(format("*** %s: the run loaded is a PIK run; its histograms are used as they stand ***",
              command));
  return true;
}

// The answer line as typed (a menu's own splitting at commas would cut a list of groups).
std::string typed_line() {
  const auto& l = dialogue::parse_state.line;
  return std::string(trim(std::string_view(l.data(), l.size())));
}

}  // namespace

runfiles::FileKind recognise_run_file(std::string_view name) {
  close_recognised();
  int fd = -1;
  std::int64_t size = 0;
  const std::string path(name);
  const runfiles::FileKind kind = runfiles::recognise_file_open(path, fd, size);
  if (kind == runfiles::FileKind::kPsiBin || kind == runfiles::FileKind::kHdf4 ||
      kind == runfiles::FileKind::kHdf5) {
    recognised = {path, fd, size, kind};
  } else if (fd >= 0) {
    ::close(fd);
  }
  return kind;
}

RunFileAccess foreign_access() {
  RunFileAccess a{};
  a.openread = open_foreign;
  a.closeread = close_foreign;
  a.getfilecomplete = file_complete;
  a.getrundesc = run_desc;
  a.getexptnumber = expt_number;
  a.getrunnumber = run_number;
  a.getelapsedsec = elapsed;
  a.gettimebegin = time_begin;
  a.gettimeend = time_end;
  a.gettitle = title;
  a.getlab = lab;
  a.getarea = area;
  a.getmethod = method;
  a.getapparatus = apparatus;
  a.getinsert = insert;
  a.getsample = sample;
  a.getorient = orient;
  a.getdas = das;
  a.getexperimenter = experimenter;
  a.gettemperature = temperature;
  a.getfield = field;
  a.getscalers = scaler_group;
  a.getscalerlabel = scaler_label;
  a.getscalercounts = scaler_counts;
  a.gethists = hists;
  a.gethisttype = hist_int<h_zero>;
  a.gethistnumbytes = hist_int<h_bytes>;
  a.gethistnumbins = hist_int<h_bins>;
  a.gethistbytesperbin = hist_int<h_width>;
  a.gethistfsperbin = hist_int<h_code>;
  a.gethistt0_ps = hist_int<h_t0_ps>;
  a.gethistt0_bin = hist_int<h_t0>;
  a.gethistgoodbin1 = hist_int<h_good1>;
  a.gethistgoodbin2 = hist_int<h_good2>;
  a.gethistbkgd1 = hist_int<h_bkgd1>;
  a.gethistbkgd2 = hist_int<h_bkgd2>;
  a.gethistnumevents = hist_int<h_events>;
  a.gethisttitle = hist_title;
  a.gethistdata = hist_data;
  a.gethistbinsstored = hist_stored;
  return a;
}

bool groups_command(std::string_view text) {
  if (no_foreign_run("GROUPS")) return false;
  std::string t(trim(text));
  if (t.empty()) {
    line(format("Groups of detectors 1 to %d (%s):", foreign_loaded.detectors,
                foreign_loaded.groups_origin.c_str()));
    line("  " + groups_within(foreign_loaded.groups, kColumns - 3));
    if (!dialogue::interact()) return false;
    Text<80> answer;
    int nch = 0;
    dialogue::ask1s("New groups (e.g. 1-16,17-32; 0 the default): ", "80A", answer, nch);
    t = typed_line();
    if (t.empty()) return false;
  }
  if (t == "0" || t == "DEFAULT" || t == "default") {
    foreign_settings.groups.clear();
    return true;
  }
  runfiles::Groups g;
  std::string error;
  if (!runfiles::parse_groups(t, foreign_loaded.detectors, g, error)) {
    line(format("*** GROUPS %s: %s ***", cut_list(t, kColumns - 16, "").c_str(), error.c_str()));
    line("The groups stay " + groups_within(foreign_loaded.groups, kColumns - 17));
    return false;
  }
  foreign_settings.groups = t;
  return true;
}

bool deadtime_command(std::string_view text) {
  const std::string t(trim(text));
  if (t == "0" || t == "1") {
    foreign_settings.dead_time = t == "1";
    return foreign_loaded.loaded;
  }
  if (!t.empty()) {
    line(format("*** DEADTIME %s: give 1 to correct for dead time, 0 not to ***", t.c_str()));
    return false;
  }
  line(format("Dead-time correction is %s (DEADTIME 1 on, DEADTIME 0 off)%s",
              foreign_settings.dead_time ? "on" : "off",
              !foreign_loaded.loaded ? ""
              : foreign_loaded.dead_times_given && foreign_loaded.frames_given
                  ? ""
                  : "; this run's file gives no dead times or good frames"));
  return false;
}

bool period_command(std::string_view text) {
  if (no_foreign_run("PERIOD")) return false;
  const std::string t(trim(text));
  if (t.empty()) {
    line(format("Period %d of %d is loaded", foreign_loaded.period, foreign_loaded.periods));
    return false;
  }
  char* end = nullptr;
  const long p = std::strtol(t.c_str(), &end, 10);
  if (end == t.c_str() || *end != '\0' || p < 1 || p > foreign_loaded.periods) {
    line(format("*** PERIOD %s: this run has periods 1 to %d ***", t.c_str(),
                foreign_loaded.periods));
    return false;
  }
  foreign_settings.period = static_cast<int>(p);
  return p != foreign_loaded.period;
}

void foreign_display() {
  const ForeignLoaded& f = foreign_loaded;
  if (!f.loaded) return;
  output::write_record(kTerminal, R"x(5X, "RUN FILE: ", A, 1X, A)x", f.kind, f.dialect);
  output::write_record(kTerminal, R"x(15X, A)x",
                       format("%d detectors, %d bins of %.4f ns", f.detectors, f.nbins,
                              f.bin_width_us * 1000.0));
  for (std::size_t k = 0; k < f.groups.size(); ++k) {
    const int h = static_cast<int>(k) + 1;
    // "     Histogram  1 = detectors " takes 30 columns.
    output::write_record(kTerminal, R"x(5X, "Histogram", I3, " = detectors ", A)x", h,
                         groups_within({f.groups[k]}, kColumns - 30,
                                       format(" (%zu detectors)", f.groups[k].size())));
  }
  output::write_record(kTerminal, R"x(5X, "Groups: ", A, " (GROUPS sets them)")x", f.groups_origin);
  if (f.dead_time_applied)
    output::write_record(kTerminal, R"x(5X, "Dead time corrected, largest correction", F8.3, " % (DEADTIME 0: off)")x",
                         f.largest_correction_percent);
  else
    output::write_record(kTerminal, R"x(5X, "Dead time not corrected (", A, ")")x",
                         !(f.dead_times_given && f.frames_given) ? "the file gives no dead times"
                                                                 : "DEADTIME is off");
  if (f.periods > 1)
    output::write_record(kTerminal, R"x(5X, "Period", I4, " of", I4, " (PERIOD chooses another)")x",
                         f.period, f.periods);
  const bool asked = ispectctrl.ibg(1, 1) > 0 || ispectctrl.ibg(1, 2) > 0;
  if (f.pulsed && asked)
    output::write_record(kTerminal,
                         R"x(5X, "Background: bins from BACKGRND (the pulse's rise: see the help of DATA)")x");
  else if (f.pulsed)
    output::write_record(kTerminal,
                         R"x(5X, "Background: none subtracted (pulsed source), unless BACKGRND gives bins")x");
  else
    output::write_record(kTerminal,
                         R"x(5X, "Background: the file's bins, from a tenth of t0 to ten bins before it")x");
  output::unit_write(kTerminal, "");
}

}  // namespace zeltra::spectrum
