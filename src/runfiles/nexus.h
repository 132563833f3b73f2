// Muon NeXus run files through the NeXus library (napi.h), which reads HDF4 and HDF5 alike.
//
// Three layouts are read (the dialects of the files ISIS writes and converts):
//   v1    /run/...             (HDF4 archive files; histogram_data_<p> for period p)
//   v2 A  /raw_data_1/instrument/detector_1/counts   (the data-acquisition electronics)
//   v2 B  /raw_data_1/detector_1/counts              (files converted from older formats)
// Units come from the `units` attributes wherever they are given (cut-short names such as
// "kelvi" or "nano.sec" are read by their beginning). A file without counts or a bin width, or
// whose counts, bins and good ranges do not fit together, is refused with a line saying what
// is wrong. The library's own error printing is switched off: every failure is ours to say.
// The library itself is loaded at the first file read, not when the program starts; where it
// does not load, the read fails with "the NeXus library does not load: <why>".
//
// State: the loaded library's calls; nothing of a file (it is open only inside
// read_nexus_file).
#pragma once

#include <string>
#include <string_view>

#include "runfiles/run.h"

namespace zeltra::runfiles {

// Reads period `period` (1 ... periods) of the NeXus file at `path`. False (and `error` says
// why) when the file is not a muon NeXus run that can be used; `run` is then left as it was.
bool read_nexus_file(const std::string& path, int period, Run& run, std::string& error);
// The same for a file known to be HDF4 (`hdf4`) or HDF5, without looking at its first bytes.
bool read_nexus_file(const std::string& path, bool hdf4, int period, Run& run, std::string& error);

// Tests: the shared library to take the NeXus calls from at the next read (empty: the one the
// program was built with); a name that does not load stands for a system without it.
void use_nexus_library(std::string_view soname);

// The factor that turns a value in `units` into µs (time), K (temperature) or G (field); 0
// when the units are not of that kind. An empty unit gives `assumed`.
double time_unit_us(const std::string& units, double assumed);
double field_unit_gauss(const std::string& units, double assumed);
// Kelvin from a value in `units`; NaN when the units are not a temperature's.
double kelvin_of(double value, const std::string& units);

}  // namespace zeltra::runfiles
