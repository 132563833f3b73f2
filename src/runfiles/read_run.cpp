// Reading a run file of another facility by its kind.
#include "runfiles/read_run.h"

#include <unistd.h>

#include "runfiles/groups.h"
#include "runfiles/nexus.h"
#include "runfiles/psibin.h"

namespace zeltra::runfiles {

// Trusts `kind` without looking at the file again; `period` matters only to the NeXus reader. A
// PSI-BIN file read this way keeps the default full check of its counts' signs.
bool read_run_file(const std::string& path, FileKind kind, int period, Run& run,
                   std::string& error) {
  switch (kind) {
    case FileKind::kPsiBin:
      return read_psibin_file(path, run, error);
    case FileKind::kHdf4:
    case FileKind::kHdf5:
      return read_nexus_file(path, kind == FileKind::kHdf4, period, run, error);
    case FileKind::kPik:
      error = "it is a PIK run";
      return false;
    // Empty and unreadable files end here too, with the same message as an unknown kind.
    default:
      error = "it is not a run file: not PIK, PSI-BIN or muon NeXus (HDF4, HDF5)";
      return false;
  }
}

bool read_open_run_file(int fd, std::int64_t size, const std::string& path, FileKind kind,
                        int period, Run& run, std::string& error, bool for_store) {
  // Only this branch uses `fd`, `size` and `for_store`; the other kinds go by path.
  if (kind == FileKind::kPsiBin) return read_psibin_open_file(fd, run, error, for_store, size);
  // Caught before read_run_file, whose default case would call the file "not a run file".
  if (kind == FileKind::kUnreadable) {
    error = "the file cannot be opened";
    return false;
  }
  return read_run_file(path, kind, period, run, error);
}

bool read_any_run_file(const std::string& path, int period, Run& run, FileKind& kind,
                       std::string& error, bool for_store) {
  int fd = -1;
  std::int64_t size = 0;
  kind = recognise_file_open(path, fd, size);
  const bool read = read_open_run_file(fd, size, path, kind, period, run, error, for_store);
  // Reached whether the read succeeded or not; `fd` is still -1 when nothing was opened.
  if (fd >= 0) ::close(fd);
  return read;
}

bool counts_unusable(const Run& run, const Grouped& grouped, std::string& error) {
  // `negative_detector` counts from 1, so below 1 means none was found; detector 3 becomes index 2
  // for psibin_negative_count.
  if (run.counts_checked || grouped.negative_detector < 1) return false;
  // Only the PSI-BIN reader leaves the check (the NeXus one finds negative counts as it reads).
  const auto d = static_cast<std::size_t>(grouped.negative_detector - 1);
  error = run.format == Format::kPsiBin
              ? psibin_negative_count(run, d)
              : "detector " + std::to_string(grouped.negative_detector) + " holds a negative count";
  return true;
}

const char* default_groups_origin(const Run& run, bool from_file) {
  if (from_file) return "the file's grouping";
  // A pulsed run is split into halves however few detectors it has; any other only above
  // kMaxGroups.
  const bool singles = !run.pulsed && run.detectors.size() <= static_cast<std::size_t>(kMaxGroups);
  return singles ? "one per detector" : "first half forward, second half backward";
}

}  // namespace zeltra::runfiles
