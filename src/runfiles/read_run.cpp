// Reading a run file of another facility by its kind.
#include "runfiles/read_run.h"

#include "runfiles/groups.h"
#include "runfiles/nexus.h"
#include "runfiles/psibin.h"

namespace zeltra::runfiles {

bool read_run_file(const std::string& path, FileKind kind, int period, Run& run,
                   std::string& error) {
  switch (kind) {
    case FileKind::kPsiBin:
      return read_psibin_file(path, run, error);
    case FileKind::kHdf4:
    case FileKind::kHdf5:
      return read_nexus_file(path, period, run, error);
    case FileKind::kPik:
      error = "it is a PIK run";
      return false;
    default:
      error = "it is not a run file: not PIK, PSI-BIN or muon NeXus (HDF4, HDF5)";
      return false;
  }
}

const char* default_groups_origin(const Run& run, bool from_file) {
  if (from_file) return "the file's grouping";
  const bool singles = !run.pulsed && run.detectors.size() <= static_cast<std::size_t>(kMaxGroups);
  return singles ? "one per detector" : "first half forward, second half backward";
}

}  // namespace zeltra::runfiles
