// One run of another facility as its file holds it: every detector's histogram with its time
// zero, good range and dead time, the run description, frames and the file's own grouping.
//
// The readers (psibin.h, nexus.h) fill it; groups.h sums its detectors into the at most ten
// histograms the run store holds. Bin numbers here count from 1, as in the run store, whatever
// the file counts from (each reader converts). Times are in µs.
//
// State: none; plain values.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zeltra::runfiles {

// The kinds of file a run may come in, as recognised by their first bytes (recognise.h).
constexpr int kMaxDetectorBins = 262144;  // bins of one detector a reader accepts

enum class Format { kPik, kPsiBin, kNexusV1, kNexusV2 };

struct Detector {
  std::vector<std::int32_t> counts;  // counts[i - 1]: bin i
  int t0_bin = 0;                    // bin whose centre is t = 0
  double t0_us = 0.0;                // t = 0 from the left edge of bin 1, µs
  int first_good = 0;                // first and last bin of good data
  int last_good = 0;
  double dead_time_us = 0.0;         // 0: none given
  std::string label;                 // e.g. "Forw", "Back" (PSI-BIN); empty for NeXus
  std::int64_t events = 0;           // events the file counts for it (0: not given)
};

struct Scaler {
  std::string label;
  std::int64_t count = 0;
};

struct Run {
  Format format = Format::kPik;
  std::string kind;     // what the dump and the run store call the file, e.g. "PSI-BIN"
  std::string dialect;  // for NeXus: "v1 (HDF4)", "v2 A (HDF5)", ...
  int run_number = 0;
  std::string title, sample, orientation, instrument, setup, laboratory;
  std::string temperature;  // kelvin, as text ("" when not given)
  std::string field;        // gauss, as text
  std::int64_t time_begin = 0, time_end = 0;  // seconds since 1970-01-01 00:00 UTC; 0 unknown
  int nbins = 0;             // bins of every detector
  double bin_width_us = 0.0;
  std::vector<Detector> detectors;  // of the period loaded
  int periods = 1;                  // periods the file holds
  int period = 1;                   // the one loaded
  double good_frames = 0.0;         // good frames (pulses) of that period; 0 unknown
  std::vector<int> grouping;        // the file's group of each detector (0 unused); may be empty
  bool pulsed = false;              // a pulsed source: the bins before t0 are no background
  std::vector<Scaler> scalers;
  std::vector<std::string> notes;   // what the reader found odd but could read past
  // The file's other header fields, named and as text, in the file's order (PSI-BIN: monitor,
  // TDC overflow, periods, total events, mean temperatures ...), for rundump.
  std::vector<std::pair<std::string, std::string>> fields;
  bool has_dead_times() const;
};

}  // namespace zeltra::runfiles
