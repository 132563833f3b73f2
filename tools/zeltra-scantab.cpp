// zeltra-scantab: the scan-table work of zeltra-scan — collecting the rows of a scan's
// sessions into one table sorted by run (with the runs that failed), merging tables, and the
// picture of one column against another.
//
//   zeltra-scantab merge -o TABLE WORKDIR
//   zeltra-scantab sort -o TABLE TABLE...
//   zeltra-scantab plot [-x COLUMN] [-d DEVICE] COLUMN TABLE
//   zeltra-scantab columns
//
// A work directory is what zeltra-scan prepares: runs.list (one line per run, in the order
// given: the run's directory name, a tab, the run file) and a directory per run holding the
// session's transcript session.log, its exit status in exit-status (written when the session
// ended) and the rows it appended to scan-row.txt.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "output/text.h"
#include "plot/doplot.h"
#include "scan/scanfile.h"
#include "scan/scanplot.h"

namespace {

using namespace zeltra;

constexpr const char* kUsage =
    "Usage: zeltra-scantab merge -o TABLE WORKDIR\n"
    "       zeltra-scantab sort -o TABLE TABLE...\n"
    "       zeltra-scantab plot [-x COLUMN] [-d DEVICE] COLUMN TABLE\n"
    "       zeltra-scantab columns\n"
    "\n"
    "merge    the rows of every session of zeltra-scan's work directory WORKDIR, sorted by run,\n"
    "         into TABLE; runs that failed are reported and noted in TABLE as missing\n"
    "sort     the rows of the tables, sorted by run, into TABLE\n"
    "plot     the picture of COLUMN against -x COLUMN (default: the first of T, B_run and Y\n"
    "         that varies, else run) on DEVICE (giza's syntax: scan.png/png, scan.pdf/pdf,\n"
    "         /xw); without -d the plot menu DOPLOT at a terminal, else TABLE-COLUMN.png\n"
    "columns  the columns of a scan table with their units\n"
    "\n"
    "A TABLE ending in .db is written as a DB file (which zeltra's DATA reads back).\n"
    "Exit status: 0 done; 1 merge: some runs failed (TABLE holds the others); 2 an error.\n";

// merge looks for these three names in each run's directory, so they must match what the sessions
// write. With another status name, for instance, every run would be reported as failed.
constexpr const char* kRunTable = "scan-row.txt";  // {scan} of zeltra-scan's command files
constexpr const char* kStatusFile = "exit-status";
constexpr const char* kTranscript = "session.log";

// For a command line that cannot be carried out; prints the usage after the reason. Like fail, it
// returns 2 so that callers can return the call directly.
int usage_error(const std::string& what) {
  std::fprintf(stderr, "zeltra-scantab: %s\n%s", what.c_str(), kUsage);
  return 2;
}

// For errors met while doing the work, where the usage text would only bury the message.
int fail(const std::string& what) {
  std::fprintf(stderr, "zeltra-scantab: %s\n", what.c_str());
  return 2;
}

bool ends_with(const std::string& s, const std::string& end) {
  // The length test comes first because the unsigned subtraction would wrap for a name shorter
  // than the ending. The comparison is case-sensitive, so "scan.DB" does not count as ".db".
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// Writes the table as plain text, or as a DB file when its name ends in ".db".
bool write_any(const std::string& path, const scan::ScanTable& table, const std::string& title,
               std::string& error) {
  // The title goes only into the DB file; the plain-text writer is not given one.
  return ends_with(path, ".db") ? scan::write_db_table(path, table, title, error)
                                : scan::write_table(path, table, error);
}

// The last line of the transcript that is not empty, blanks trimmed, at most 200 characters.
std::string last_message(const std::string& transcript) {
  // A transcript that cannot be opened yields no lines and so an empty message, which merge then
  // leaves out of its note.
  std::ifstream in(transcript);
  std::string line, last;
  while (std::getline(in, line)) {
    const std::string_view t = trim(line, kWhiteSpace);
    // Copied into a string because the next getline overwrites the line that the view looks into.
    if (!t.empty()) last = std::string(t);
  }
  // The dots come on top of the limit: a line of 250 characters is returned as 203.
  return last.size() > 200 ? last.substr(0, 200) + "..." : last;
}

// ---- merge ------------------------------------------------------------------------------------

struct RunEntry {
  std::string dir;   // the run's directory in the work directory
  std::string file;  // the run file as given
};

bool read_run_list(const std::string& workdir, std::vector<RunEntry>& runs, std::string& error) {
  const std::string list = workdir + "/runs.list";
  std::ifstream in(list);
  if (!in) {
    // errno is read right after the failed open, to tell a missing list from one without read
    // permission.
    error = "cannot read " + list + ": " + std::strerror(errno) +
            " (is this a work directory of zeltra-scan?)";
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    // The first tab divides the line, so a run file's path may itself hold tabs but a directory
    // name may not. A line without one ends the reading with an error, and merge then writes no
    // table.
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) {
      error = list + " holds a line without a tab: " + line;
      return false;
    }
    runs.push_back({line.substr(0, tab), line.substr(tab + 1)});
  }
  return true;
}

int merge(const std::string& out, const std::string& workdir) {
  std::vector<RunEntry> runs;
  std::string error;
  if (!read_run_list(workdir, runs, error)) return fail(error);
  scan::ScanTable table;
  std::vector<std::string> failures;
  // Each run either adds its rows or leaves one "missing" note; a failed run does not stop the
  // others.
  for (const RunEntry& run : runs) {
    const std::string dir = workdir + "/" + run.dir;
    std::ifstream status_in(dir + "/" + kStatusFile);
    int status = -1;
    std::string reason;
    // The checks run from the most basic cause to the least, and the first that applies becomes
    // the reason. A relative run file is looked up from the current directory, not from the work
    // directory.
    if (access(run.file.c_str(), F_OK) != 0) {
      reason = "no such run file";
    } else if (!(status_in >> status)) {
      // Reached when the status file is absent, empty or does not start with a number; the three
      // are not told apart.
      reason = "no exit status (the session did not run, or was stopped)";
    } else if (status != 0) {
      reason = "exit status " + std::to_string(status);
    }
    // Declared inside the loop so that no rows carry over from one run to the next.
    scan::ScanTable rows;
    // Exit status 0 alone does not make a run count as done: its row file must exist, read
    // properly and hold at least one row.
    if (reason.empty()) {
      std::string why;
      if (access((dir + "/" + kRunTable).c_str(), F_OK) != 0) {
        reason = "exit status 0, but no row written";
      } else if (!scan::read_table(dir + "/" + kRunTable, rows, why)) {
        reason = "exit status 0, but its rows do not read: " + why;
      } else if (rows.rows.empty()) {
        reason = "exit status 0, but no row written";
      }
    }
    if (!reason.empty()) {
      const std::string message = last_message(dir + "/" + kTranscript);
      const std::string note =
          run.file + ": " + reason + (message.empty() ? "" : "; last message: " + message);
      // The same note goes into the table and into the report; only the report adds the path of
      // the transcript.
      table.notes.push_back("missing: " + note);
      failures.push_back(note + "\n    transcript: " + dir + "/" + kTranscript);
      // Skips the rows of a failed run, so a session that wrote a row and then ended with status 1
      // contributes none of it.
      continue;
    }
    // A session may have appended several rows, so the table can hold more rows than there are
    // runs done.
    for (scan::ScanRow& r : rows.rows) table.rows.push_back(std::move(r));
  }
  // Sorting waits until all runs are collected, because runs.list keeps the order in which they
  // were given.
  scan::sort_by_run(table);
  const std::string title = "Scan of " + std::to_string(runs.size()) + " runs";
  if (!write_any(out, table, title, error)) return fail(error);
  // Runs done are counted by subtraction, one failure per failed run: 10 runs with 2 failures give
  // 8 done.
  std::printf("zeltra-scan: %zu runs: %zu done, %zu failed; %s holds %zu rows\n", runs.size(),
              runs.size() - failures.size(), failures.size(), out.c_str(), table.rows.size());
  for (const std::string& f : failures) std::printf("zeltra-scan: failed: %s\n", f.c_str());
  return failures.empty() ? 0 : 1;
}

// ---- sort -------------------------------------------------------------------------------------

int sort_tables(const std::string& out, const std::vector<std::string>& inputs) {
  // All inputs are read before anything is written, so TABLE may also be one of the inputs, and an
  // unreadable input leaves it untouched.
  scan::ScanTable all;
  for (const std::string& in : inputs) {
    scan::ScanTable t;
    std::string error;
    if (!scan::read_table(in, t, error)) return fail(error);
    for (scan::ScanRow& r : t.rows) all.rows.push_back(std::move(r));
    // The notes are carried along so that runs marked as missing by merge are still named after a
    // later sort.
    for (std::string& n : t.notes) all.notes.push_back(std::move(n));
  }
  scan::sort_by_run(all);
  std::string error;
  if (!write_any(out, all, "Scan table", error)) return fail(error);
  return 0;
}

// ---- plot -------------------------------------------------------------------------------------

std::string stem_of(const std::string& path) {
  std::string stem = path;
  const std::size_t dot = stem.rfind('.');
  // A dot counts as the start of an extension only if no slash follows it. "out/scan.db" becomes
  // "out/scan", while "scan.v2/table" stays whole because its dot belongs to the directory.
  if (dot != std::string::npos && stem.find('/', dot) == std::string::npos) stem.resize(dot);
  return stem;
}

int plot_table(const std::string& ycol_name, const std::string& xcol_name,
               const std::string& device, const std::string& path) {
  scan::ScanTable table;
  std::string error;
  if (!scan::read_table(path, table, error)) return fail(error);
  const auto ycol = scan::find_column(ycol_name);
  if (!ycol) return fail("no column \"" + ycol_name + "\" (zeltra-scantab columns lists them)");
  // The default is taken first and replaced if -x names a column. An unknown name is an error; it
  // does not fall back to the default.
  std::size_t xcol = scan::default_x_column(table);
  if (!xcol_name.empty()) {
    const auto x = scan::find_column(xcol_name);
    if (!x) return fail("no column \"" + xcol_name + "\" (zeltra-scantab columns lists them)");
    xcol = *x;
  }
  // Must come before either way of drawing: doplot and draw_scan_on are not handed the table and
  // work on the points poured here. A row counts only with numbers in both columns.
  const int n = scan::pour_scan_points(table, xcol, *ycol, path);
  if (n == 0) {
    return fail("no row of " + path + " has numbers in both " + scan::kColumns[xcol].heading() +
                " and " + scan::kColumns[*ycol].heading());
  }
  // The menu needs someone to answer it, so it opens only without -d and with a terminal on
  // standard input. In a script or pipe the picture goes to a file instead.
  if (device.empty() && isatty(STDIN_FILENO)) {
    plot::doplot();  // the plot menu: an empty line draws, HARDCOPY sends it to a device
    return 0;
  }
  // The last slash separates the file from giza's device type. For table "out/scan.db" and a
  // column named T this gives "out/scan-T.png/png", which draws out/scan-T.png.
  const std::string dev =
      device.empty() ? stem_of(path) + "-" + std::string(scan::kColumns[*ycol].name) + ".png/png"
                     : device;
  if (!scan::draw_scan_on(dev, error)) return fail(error);
  const std::string file = scan::device_file(dev);
  // An empty file name means that the device draws on something other than a file, such as a
  // window, so the device itself is named.
  std::printf("zeltra-scantab: %d points of %s against %s%s%s\n", n,
              scan::kColumns[*ycol].heading().c_str(), scan::kColumns[xcol].heading().c_str(),
              file.empty() ? " drawn on " : " drawn to ", file.empty() ? dev.c_str() : file.c_str());
  return 0;
}

int list_columns() {
  int k = 0;
  for (const scan::Column& c : scan::kColumns) {
    // The numbers shown start at 1, whereas kColumns is indexed from 0.
    std::printf("%3d  %-13s %s\n", ++k, c.heading().c_str(), std::string(c.label).c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage_error("no command");
  // The command has to be the first word. "-o t merge w" takes "-o" as the command and fails, and
  // --help is understood only in this place.
  const std::string command = args[0];
  if (command == "--help" || command == "-h") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  std::string out, xcol, device;
  std::vector<std::string> rest;
  // Options and names may be mixed in any order after the command, and a repeated option keeps its
  // last value. The loop is the same for all commands; each one checks below what it needs.
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next word as the value even if it begins with a dash, and moves i on so that the
    // loop skips it. At the end of the line it returns false and leaves the target unchanged.
    auto value = [&](std::string& into) {
      if (i + 1 >= args.size()) return false;
      into = args[++i];
      return true;
    };
    if (a == "-o") {
      if (!value(out)) return usage_error("-o needs a file name");
    } else if (a == "-x") {
      if (!value(xcol)) return usage_error("-x needs a column");
    } else if (a == "-d") {
      if (!value(device)) return usage_error("-d needs a device");
    } else if (a.size() > 1 && a[0] == '-') {
      return usage_error("unknown option " + a);
    } else {
      // A lone "-" also lands here, because the option test asks for more than one character.
      rest.push_back(a);
    }
  }
  if (command == "merge") {
    if (out.empty() || rest.size() != 1) return usage_error("merge wants -o TABLE and WORKDIR");
    return merge(out, rest[0]);
  }
  if (command == "sort") {
    if (out.empty() || rest.empty()) return usage_error("sort wants -o TABLE and tables");
    return sort_tables(out, rest);
  }
  if (command == "plot") {
    // The order matters: rest[0] is the column to plot and rest[1] the table.
    if (rest.size() != 2) return usage_error("plot wants COLUMN and TABLE");
    return plot_table(rest[0], xcol, device, rest[1]);
  }
  if (command == "columns") return list_columns();
  return usage_error("unknown command " + command);
}
