// One run of another facility as its file holds it: every detector's histogram with its time
// zero, good range and dead time, the run description, frames and the file's own grouping.
//
// The readers (psibin.h, nexus.h) fill it; groups.h sums its detectors into the at most ten
// histograms the run store holds. Bin numbers here count from 1, as in the run store, whatever
// the file counts from (each reader converts). Times are in µs.
//
// The counts of all detectors lie in one area (CountArea), where the reader put them: a
// PSI-BIN run's area is the file itself, read once, its counts decoded in place; a NeXus run's
// is the counts dataset, read by one call of the library. No detector has an array of its own.
//
// State: none; plain values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace zeltra::runfiles {

// The kinds of file a run may come in, as recognised by their first bytes (recognise.h).
constexpr int kMaxDetectorBins = 262144;  // bins of one detector a reader accepts

enum class Format { kPik, kPsiBin, kNexusV1, kNexusV2 };

// Storage for counts that a reader fills whole, so it is not cleared first: room for n counts
// holds whatever was there until the reader writes it. Copies are deep.
//
// The storage an area gives up is kept for the next one that needs as much (one block, of up
// to 32 MiB, per thread): loading run after run then reuses the same memory, where fresh
// memory from the system would cost a page fault for every 4 KiB of it at every load.
// An area of 256 KiB or more is made of whole 2 MiB pieces that the system is asked to back
// with huge pages (see run.cpp).
class CountArea {
 public:
  CountArea() = default;
  ~CountArea();
  CountArea(const CountArea& other);
  CountArea& operator=(const CountArea& other);
  CountArea(CountArea&& other) noexcept { swap(other); }
  CountArea& operator=(CountArea&& other) noexcept {
    CountArea taken;
    taken.swap(other);
    swap(taken);
    return *this;
  }
  void swap(CountArea& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }
  // Room for n counts (the contents are not kept); nullptr when n is 0.
  std::int32_t* prepare(std::size_t n);
  std::int32_t* data() { return data_.get(); }
  const std::int32_t* data() const { return data_.get(); }
  std::size_t size() const { return size_; }

 private:
  struct Free {
    void operator()(std::int32_t* p) const noexcept;
  };
  std::unique_ptr<std::int32_t[], Free> data_;
  std::size_t size_ = 0, capacity_ = 0;
};

// True when any of counts[0 ... n-1] is negative: the readers refuse such a file. One pass that
// looks only at the sign bits of all of them, at the speed of reading them.
bool any_negative(const std::int32_t* counts, std::size_t n);

struct Detector {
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
  // The counts of every detector of that period: detector d (from 0) has nbins of them from
  // element first_count + d * count_stride of the area on (a PSI-BIN file may leave unused
  // bins between one histogram and the next).
  CountArea area;
  std::size_t first_count = 0;
  std::size_t count_stride = 0;
  // False when the reader was asked to leave the check that no count is negative to the sums
  // of the groups, which see every count anyway (group_run then names the detector: see
  // Grouped::negative_detector and read_run.h's counts_unusable); the readers otherwise refuse
  // a file with a negative count themselves.
  bool counts_checked = true;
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
  // The nbins counts of detector d (from 0): counts(d)[i - 1] is bin i.
  std::span<const std::int32_t> counts(std::size_t d) const;
  std::span<std::int32_t> counts(std::size_t d);
  // Gives the run these detectors' counts (a run made by hand): as many detectors as lists
  // (the fields of those it had are kept), nbins from the first list; shorter lists are
  // padded with zeros, longer ones cut.
  void set_counts(const std::vector<std::vector<std::int32_t>>& per_detector);
};

}  // namespace zeltra::runfiles
