// Synthetic PSI-BIN and muon NeXus runs.
#include "support/run_writers.h"

#include <napi.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>
#include <random>

namespace zeltra::testing {

// A histogram given in r.counts is returned unchanged, whatever the period. Otherwise each bin is
// computed from a decaying oscillation on a constant background. The generator is seeded from the
// run's seed, the detector and the period, so repeated calls with the same arguments give the same
// counts.
std::vector<std::int32_t> synth_counts(const SynthRun& r, int d, int p) {
  if (d < static_cast<int>(r.counts.size())) return r.counts[static_cast<std::size_t>(d)];
  std::mt19937 rng(r.seed * 7919u + static_cast<unsigned>(d) * 104729u + static_cast<unsigned>(p) * 15485863u);
  const double dt = r.bin_ns / 1000.0;
  // The first half of the detectors starts at phase 0, the rest opposite: of 4 detectors, 0 and 1
  // get 0, 2 and 3 get pi. A single detector needs its own test because 1 / 2 is 0 in integers.
  const double phase = d < r.detectors / 2 || r.detectors == 1 ? 0.0 : std::numbers::pi;
  // The field gives a frequency in MHz, and t below is in microseconds, so w * t is in radians.
  const double w = 2.0 * std::numbers::pi * kGammaMuMHzPerG * r.field_gauss;
  std::vector<std::int32_t> out(static_cast<std::size_t>(r.bins));
  for (int i = 1; i <= r.bins; ++i) {
    // Bins count from 1 and t is 0 at bin t0. Before it only the background remains, unless
    // pulse_before_t0 adds a linear rise: with t0 = 100, bin 50 gets half of n0.
    const double t = (i - r.t0) * dt;
    double mean = r.background;
    if (t >= 0.0)
      mean += r.n0 * std::exp(-t / 2.19703) * (1.0 + r.asymmetry * std::cos(w * t + phase));
    else if (r.pulse_before_t0)
      mean += r.n0 * static_cast<double>(i) / r.t0;
    double n = mean;
    // poisson_distribution requires a mean above 0; other bins, and runs without noise, take the
    // rounded mean itself.
    if (r.noise && mean > 0.0) n = static_cast<double>(std::poisson_distribution<long>(mean)(rng));
    out[static_cast<std::size_t>(i - 1)] = static_cast<std::int32_t>(std::lround(n));
  }
  return out;
}

// ===== PSI-BIN ================================================================================

namespace {

// Writes the low 16 bits, low byte first, whatever the host's byte order: 4096 (0x1000) becomes
// the bytes 00 10.
void put16(std::string& b, std::size_t off, int v) {
  b[off] = static_cast<char>(v & 0xFF);
  b[off + 1] = static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& b, std::size_t off, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) b[off + static_cast<std::size_t>(k)] = static_cast<char>((v >> (8 * k)) & 0xFF);
}
// Copies the bit pattern and passes it through put32, so floats get the same low-byte-first order
// as integers.
void putf(std::string& b, std::size_t off, float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, 4);
  put32(b, off, u);
}
// Fills exactly len bytes with no terminator: longer text is cut, shorter text is padded with
// blanks.
void puttext(std::string& b, std::size_t off, std::size_t len, const std::string& s) {
  for (std::size_t i = 0; i < len; ++i) b[off + i] = i < s.size() ? s[i] : ' ';
}

}  // namespace

// Builds a 1024-byte header followed by the counts, four bytes each, detector after detector. Each
// detector fills a whole number of records of lendaf bins, and the bins past nbins in its last
// record stay zero.
std::string psibin_bytes(const SynthRun& r, int record_bins) {
  const int nbins = r.bins;
  const int lendaf = record_bins > 0 ? record_bins : std::min(nbins, 4096);
  // Rounds up to whole records: 10000 bins in records of 4096 give 14095 / 4096 = 3. Two detectors
  // then need 6 records, and the buffer has 1024 + 4 * 6 * 4096 = 99328 bytes.
  const int kdafhi = (nbins + lendaf - 1) / lendaf;
  const int numdaf = kdafhi * r.detectors;
  std::string b(1024 + 4 * static_cast<std::size_t>(numdaf) * lendaf, '\0');
  b[0] = '1';
  b[1] = 'N';
  // The TDC code when the width is 78.125 ps x 2^r, the width itself at 1012 always.
  const double code = std::log2(r.bin_ns / 0.078125);
  // A width of 0.3125 ns is 4 times the base width, so the code is 2; a width that is no power of
  // two times the base leaves 0.
  put16(b, 2, code == std::floor(code) ? static_cast<int>(code) : 0);
  put16(b, 6, r.run_number);
  put16(b, 28, nbins);
  put16(b, 30, r.detectors);
  put16(b, 128, numdaf);
  put16(b, 130, lendaf);
  put16(b, 132, kdafhi);
  put16(b, 134, 1);
  puttext(b, 138, 10, "Ag");
  char text[32];
  std::snprintf(text, sizeof text, "%.3fK", r.temperature_k);
  puttext(b, 148, 10, text);
  std::snprintf(text, sizeof text, "%.3fG", r.field_gauss);
  puttext(b, 158, 10, text);
  puttext(b, 168, 10, "TF");
  puttext(b, 178, 10, "GPS");
  puttext(b, 218, 9, "17-Mar-05");
  puttext(b, 227, 9, "17-Mar-05");
  puttext(b, 236, 8, "10:00:00");
  puttext(b, 244, 8, "11:30:00");
  put32(b, 670, 123456);
  puttext(b, 924, 4, "Clck");
  putf(b, 716, static_cast<float>(r.temperature_k));
  for (int h = 0; h < r.detectors; ++h) {
    const std::size_t hh = static_cast<std::size_t>(h);
    // SynthRun counts bins from 1 and this header from 0, so t0 = 100 is stored as 99.
    put16(b, 458 + 2 * hh, r.t0 - 1);
    put16(b, 490 + 2 * hh, r.first_good - 1);
    // Real files give the bin count as the last good bin for "to the end".
    put16(b, 522 + 2 * hh, r.last_good > 0 ? r.last_good - 1 : nbins);
    puttext(b, 948 + 4 * hh, 4, h < r.detectors / 2 || r.detectors == 1 ? "Forw" : "Back");
    const std::vector<std::int32_t> c = synth_counts(r, h);
    std::int64_t events = 0;
    for (int i = 0; i < nbins; ++i) {
      // The offset steps by whole records, not by nbins: with 3 records of 4096 bins, detector 1
      // starts at byte 1024 + 4 * 12288 = 50176.
      put32(b, 1024 + 4 * (hh * static_cast<std::size_t>(kdafhi) * lendaf + static_cast<std::size_t>(i)),
            static_cast<std::uint32_t>(c[static_cast<std::size_t>(i)]));
      events += c[static_cast<std::size_t>(i)];
    }
    // Event totals are written for the first 16 detectors only, in four-byte slots from 296 to
    // 359.
    if (h < 16) put32(b, 296 + 4 * hh, static_cast<std::uint32_t>(events));
  }
  std::snprintf(text, sizeof text, "%s", r.title.c_str());
  puttext(b, 860, 62, r.title);
  // Stored in microseconds, while bin_ns is in nanoseconds.
  putf(b, 1012, static_cast<float>(r.bin_ns / 1000.0));
  return b;
}

void write_psibin(const std::string& path, const SynthRun& r, int record_bins) {
  std::ofstream(path, std::ios::binary) << psibin_bytes(r, record_bins);
}

// ===== NeXus ==================================================================================

namespace {

// Wraps a NeXus handle with a lasting success flag. After the first failed call, later groups,
// datasets and attributes are skipped, so a caller can write a whole file and test ok() once at
// the end.
class Writer {
 public:
  Writer(const std::string& path, bool hdf4) {
    // Keeps the library from printing its own messages; a failure shows through ok().
    NXMDisableErrorReporting();
    ok_ = NXopen(path.c_str(), hdf4 ? NXACC_CREATE4 : NXACC_CREATE5, &h_) == NX_OK;
  }
  ~Writer() {
    if (ok_) NXclose(&h_);
  }
  bool ok() const { return ok_; }
  void group(const char* name, const char* nxclass) {
    ok_ = ok_ && NXmakegroup(h_, name, nxclass) == NX_OK && NXopengroup(h_, name, nxclass) == NX_OK;
  }
  void close_group() { ok_ = ok_ && NXclosegroup(h_) == NX_OK; }
  // A dataset, left open for attributes until the next one.
  void data(const char* name, int type, std::vector<int> dims, const void* values) {
    if (!ok_) return;
    if (open_data_) NXclosedata(h_);
    open_data_ = false;
    ok_ = NXmakedata(h_, name, type, static_cast<int>(dims.size()), dims.data()) == NX_OK &&
          NXopendata(h_, name) == NX_OK && NXputdata(h_, const_cast<void*>(values)) == NX_OK;
    // Stays false when a step failed, so a following attr or end_data leaves the dataset alone.
    open_data_ = ok_;
  }
  void text(const char* name, const std::string& s) {
    // An empty string is written as one blank, so the dataset does not get a dimension of 0.
    const std::string v = s.empty() ? std::string(" ") : s;
    data(name, NX_CHAR, {static_cast<int>(v.size())}, v.data());
  }
  void int32(const char* name, std::int32_t v) { data(name, NX_INT32, {1}, &v); }
  void float32(const char* name, float v) { data(name, NX_FLOAT32, {1}, &v); }
  // Attaches to the dataset written last, so it must come before the next data call or end_data.
  // With no dataset open it does nothing and ok() is unchanged.
  void attr(const char* name, const std::string& s) {
    if (ok_ && open_data_)
      ok_ = NXputattr(h_, name, const_cast<char*>(s.c_str()), static_cast<int>(s.size()), NX_CHAR) == NX_OK;
  }
  void attr(const char* name, std::int32_t v) {
    if (ok_ && open_data_) ok_ = NXputattr(h_, name, &v, 1, NX_INT32) == NX_OK;
  }
  void end_data() {
    if (open_data_) NXclosedata(h_);
    open_data_ = false;
  }
  // Closes the open dataset before the group that holds it.
  void close_group_data() {
    end_data();
    close_group();
  }

 private:
  NXhandle h_ = nullptr;
  bool ok_ = false;
  bool open_data_ = false;
};

// Lines the counts up by period, then detector, then bin, with the bin changing fastest, as the
// dimensions in write_v2 expect. With 4 detectors of 100 bins, period 1, detector 2, bin 5 (all
// from 0) lies at (1 * 4 + 2) * 100 + 5 = 605.
std::vector<std::int32_t> all_counts(const SynthRun& r, int periods) {
  std::vector<std::int32_t> all;
  for (int p = 0; p < periods; ++p)
    for (int d = 0; d < r.detectors; ++d) {
      const auto c = synth_counts(r, d, p);
      all.insert(all.end(), c.begin(), c.end());
    }
  return all;
}

std::vector<float> floats(const std::vector<double>& v) { return {v.begin(), v.end()}; }

// The layouts differ in the names of the two fields, so the caller passes them. Each units
// attribute must directly follow its value.
void sample(Writer& w, const SynthRun& r, const char* t_name, const char* b_name) {
  w.group("sample", "NXsample");
  w.text("name", "Ag");
  w.float32(t_name, static_cast<float>(r.temperature_k));
  w.attr("units", r.temperature_units);
  w.float32(b_name, static_cast<float>(r.field_gauss));
  w.attr("units", r.field_units);
  w.close_group_data();
}

// Writes one entry with a separate histogram group for each period. Bin numbers go out counted
// from 1, as SynthRun holds them, unlike in write_v2.
bool write_v1(Writer& w, const SynthRun& r) {
  // A last_good of 0 means up to the last bin.
  const int last = r.last_good > 0 ? r.last_good : r.bins;
  w.group("run", "NXentry");
  w.int32("idf_version", 1);
  w.int32("number", r.run_number);
  w.text("title", r.title);
  w.text("start_time", "1999-06-10T12:00:00");
  w.text("stop_time", "1999-06-10T13:00:00");
  w.text("analysis", "muonTD");
  sample(w, r, "temperature", "magnetic_field");
  w.group("instrument", "NXinstrument");
  w.text("name", "MUSR");
  w.group("detector", "NXdetector");
  w.int32("number", r.detectors);
  // The vector made by floats is a temporary that lives until the data call has finished, so its
  // pointer stays valid while it is written.
  if (!r.dead_times_us.empty())
    w.data("deadtimes", NX_FLOAT32, {r.detectors}, floats(r.dead_times_us).data());
  w.text("orientation", "t");
  w.close_group_data();
  w.group("beam", "NXbeam");
  w.int32("frames", static_cast<std::int32_t>(r.good_frames));
  w.close_group_data();
  w.close_group();
  for (int p = 1; p <= std::max(r.periods, 1); ++p) {
    const std::string name = "histogram_data_" + std::to_string(p);
    w.group(name.c_str(), "NXdata");
    std::vector<std::int32_t> c;
    for (int d = 0; d < r.detectors; ++d) {
      // Periods count from 1 in the group names but from 0 in synth_counts.
      const auto one = synth_counts(r, d, p - 1);
      c.insert(c.end(), one.begin(), one.end());
    }
    w.data("counts", NX_INT32, {r.detectors, r.bins}, c.data());
    w.attr("number", r.detectors);
    w.attr("length", r.bins);
    w.attr("t0_bin", r.t0);
    w.attr("first_good_bin", r.first_good);
    w.attr("last_good_bin", last);
    // Whole picoseconds: 16 ns becomes 16000, and 0.078125 ns is rounded to 78.
    w.int32("resolution", static_cast<std::int32_t>(std::lround(r.bin_ns * 1000.0)));
    w.attr("units", r.resolution_units.empty() ? std::string("picoseconds") : r.resolution_units);
    w.float32("time_zero", 0.278f);
    w.attr("units", std::string("microseconds"));
    if (!r.grouping.empty()) w.data("grouping", NX_INT32, {r.detectors}, r.grouping.data());
    w.close_group_data();
  }
  w.close_group_data();
  return w.ok();
}

// Writes one entry in either of two dialects. Dialect A keeps the counts in the instrument's
// detector group, with the good bins as attributes and time zero as a time. The other keeps the
// counts in a data group of their own and gives time zero and the good bins as arrays with one
// value per detector.
bool write_v2(Writer& w, const SynthRun& r, bool dialect_a) {
  const int periods = std::max(r.periods, 1);
  // Bins count from 0 in this layout: a last_good of 1000 becomes 999, and 0 with 2000 bins
  // becomes 1999.
  const int last = (r.last_good > 0 ? r.last_good : r.bins) - 1;
  w.group("raw_data_1", "NXentry");
  w.text("definition", "muonTD");
  w.int32("run_number", r.run_number);
  w.text("title", r.title);
  w.text("start_time", "2008-03-12T10:13:45");
  w.text("end_time", "2008-03-12T11:13:45");
  if (r.good_frames > 0) w.int32("good_frames", static_cast<std::int32_t>(r.good_frames));
  if (periods > 1) {
    w.group("periods", "NXperiod");
    w.int32("number", periods);
    // Each period gets the same frame count, the full r.good_frames rather than a share of it.
    std::vector<std::int32_t> frames(static_cast<std::size_t>(periods),
                                     static_cast<std::int32_t>(r.good_frames));
    w.data("good_frames", NX_INT32, {periods}, frames.data());
    w.close_group_data();
  }
  const std::vector<std::int32_t> c = all_counts(r, periods);
  std::vector<int> dims = {r.detectors, r.bins};
  // The period becomes the slowest dimension: {4, 100} turns into {2, 4, 100} for two periods. A
  // single period keeps two dimensions.
  if (periods > 1) dims.insert(dims.begin(), periods);
  if (dialect_a) {
    sample(w, r, "temperature", "magnetic_field");
    w.group("instrument", "NXinstrument");
    w.text("name", "EMU");
    w.group("detector_1", "NXdetector");
    w.data("counts", NX_INT32, dims, c.data());
    w.attr("first_good_bin", r.first_good - 1);
    w.attr("last_good_bin", std::to_string(last));  // text, as some files have it
    w.int32("resolution", static_cast<std::int32_t>(std::lround(r.bin_ns * 1000.0)));
    // No default unit here, unlike the other layouts, so an empty resolution_units yields a file
    // without this attribute.
    if (!r.resolution_units.empty()) w.attr("units", r.resolution_units);
    // t = 0 at the centre of bin t0: (t0 - 1 + 0.5) bins from the start of bin 0.
    w.float32("time_zero", static_cast<float>((r.t0 - 0.5) * r.bin_ns / 1000.0));
    w.attr("units", std::string("microseconds"));
    if (!r.dead_times_us.empty())
      w.data("dead_time", NX_FLOAT32, {r.detectors}, floats(r.dead_times_us).data());
    if (!r.grouping.empty()) w.data("grouping", NX_INT32, {r.detectors}, r.grouping.data());
    w.text("orientation", "t");
    w.close_group_data();
    w.close_group();
  } else {
    sample(w, r, "temperature_1", "magnetic_field_1");
    w.group("detector_1", "NXdata");
    w.data("counts", NX_INT32, dims, c.data());
    w.attr("axes", std::string("[spectrum_index, raw_time_bin]"));
    // A float in nanoseconds, so fractions of a picosecond are not rounded away as in the integer
    // resolution of dialect A.
    w.float32("histogram_resolution", static_cast<float>(r.bin_ns));
    w.attr("units", r.resolution_units.empty() ? std::string("nano.second") : r.resolution_units);
    w.close_group_data();
    w.group("instrument", "NXinstrument");
    w.text("name", "EMU");
    w.group("detector_1", "NXdetector");
    // The run has one t0 and one good range, repeated here for each detector and counted from 0.
    std::vector<std::int32_t> t0(static_cast<std::size_t>(r.detectors), r.t0 - 1);
    std::vector<std::int32_t> fg(static_cast<std::size_t>(r.detectors), r.first_good - 1);
    std::vector<std::int32_t> lg(static_cast<std::size_t>(r.detectors), last);
    w.data("time_zero_bin", NX_INT32, {r.detectors}, t0.data());
    w.data("first_good_bin", NX_INT32, {r.detectors}, fg.data());
    w.data("last_good_bin", NX_INT32, {r.detectors}, lg.data());
    if (!r.dead_times_us.empty())
      w.data("dead_time", NX_FLOAT32, {r.detectors}, floats(r.dead_times_us).data());
    if (!r.grouping.empty()) w.data("grouping", NX_INT32, {r.detectors}, r.grouping.data());
    w.close_group_data();
    w.close_group();
  }
  w.close_group_data();
  return w.ok();
}

}  // namespace

// False when the file cannot be created or a write into it fails. The file is closed by the
// Writer's destructor on return, so it should be read only after this call. Any layout other than
// kV1 and kV2A gets the second dialect of write_v2.
bool write_nexus(const std::string& path, NexusLayout layout, const SynthRun& r, bool hdf4) {
  Writer w(path, hdf4);
  if (!w.ok()) return false;
  if (layout == NexusLayout::kV1) return write_v1(w, r);
  return write_v2(w, r, layout == NexusLayout::kV2A);
}

}  // namespace zeltra::testing
