// Any run file of another facility by its kind: the one entry that zeltra's loader and the
// rundump tool call.
//
// State: none.
#pragma once

#include <string>

#include "runfiles/groups.h"
#include "runfiles/recognise.h"
#include "runfiles/run.h"

namespace zeltra::runfiles {

// Reads the PSI-BIN or NeXus file at `path` (of the `kind` recognise_file gave), period
// `period` of a NeXus file. False (and `error` says why) when it is none of them or not a
// usable run.
bool read_run_file(const std::string& path, FileKind kind, int period, Run& run,
                   std::string& error);

// The same for a file of whatever kind its first bytes say (`kind` tells which it was):
// recognised and, for PSI-BIN, read through one open of the file.
// With `for_store` (DATA's loader) a PSI-BIN file's counts are not checked for negative ones
// by the reader: the groups' sums see them (group_run), and counts_unusable then says so; nor
// are its header's other fields made, which only rundump shows (Run::fields).
bool read_any_run_file(const std::string& path, int period, Run& run, FileKind& kind,
                       std::string& error, bool for_store = false);
// The same for the file at `path` that recognise_file_open left open at `fd` as a file of
// `kind` and `size` bytes: a PSI-BIN file is read through that descriptor, a NeXus one by its
// path (the library opens it itself). The descriptor stays open.
bool read_open_run_file(int fd, std::int64_t size, const std::string& path, FileKind kind,
                        int period, Run& run, std::string& error, bool for_store = false);

// For a run read with its counts' check left to the sums: true (and `error` says what the
// reader would have said) when `grouped` found a negative count in one of its detectors.
bool counts_unusable(const Run& run, const Grouped& grouped, std::string& error);

// How a run's default groups were chosen, in words: "the file's grouping", "one per detector",
// "first half forward, second half backward".
const char* default_groups_origin(const Run& run, bool from_file);

}  // namespace zeltra::runfiles
