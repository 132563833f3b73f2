// The PSI-BIN reader: the header's fields, its consistency checks, then the histograms.
#include "runfiles/psibin.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <bit>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "runfiles/bytes.h"
#include "runfiles/dates.h"

namespace zeltra::runfiles {

namespace {

// Header offsets (bytes from the start of the file).
constexpr std::size_t kTdcCode = 2, kRunNumber = 6, kBins = 28, kHists = 30;
// These four fields tie the histograms to the data records, and check_layout tests them against
// each other before any count is touched.
constexpr std::size_t kNumDaf = 128, kLenDaf = 130, kKDafHi = 132, kKHiDaf = 134;
constexpr std::size_t kSample = 138, kTemperature = 148, kField = 158, kOrientation = 168,
                      kSetup = 178;
constexpr std::size_t kStartDate = 218, kStopDate = 227, kStartTime = 236, kStopTime = 244;
constexpr std::size_t kEvents = 296, kScalers7 = 360, kScaler7Labels = 554;
// Three tables of 2-byte entries, one entry per histogram, stand back to back: 458 + 16 * 2 = 490
// and 490 + 32 = 522, so each has room for 16 histograms.
constexpr std::size_t kT0 = 458, kFirstGood = 490, kLastGood = 522;
constexpr std::size_t kScalers1 = 670, kScaler1Labels = 924;
constexpr std::size_t kMeanTemperatures = 716;
constexpr std::size_t kComment = 860, kLabels = 948, kBinWidth = 1012;
// The offsets from here on are read only when description() is asked for the other fields;
// decoding the histograms does not depend on them.
constexpr std::size_t kTdcOverflow = 4, kMonitorName = 60, kMonitorLow = 72, kMonitorHigh = 88;
constexpr std::size_t kTotalEvents = 424, kSavePeriod = 654, kMonitorPeriod = 658;
constexpr std::size_t kMonitorEvents = 712, kTemperatureDeviations = 738, kRealT0 = 792;

// The values pass through C varargs, so each must match its conversion exactly: 64-bit sizes are
// cast to long long for %lld, and a std::string cannot be passed. A text beyond 199 characters is
// cut.
std::string format(const char* fmt, auto... values) {
  char buf[200];
  std::snprintf(buf, sizeof buf, fmt, values...);
  return buf;
}

// "5.000K" -> "5.000", "100.000G" -> "100.000": the run store keeps kelvin and gauss as bare
// numbers; a text of another unit is kept as it stands.
std::string without_unit(std::string s, char unit) {
  // `unit` must be a capital letter, since adding 'a' - 'A' is what yields its small form. One
  // letter at most is removed, then the blanks before it: "5.0 k" becomes "5.0".
  if (!s.empty() && (s.back() == unit || s.back() == unit + ('a' - 'A'))) s.pop_back();
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The header's sizes, widened from 16 bits: `numdaf` data records in the file, `lendaf` bins in
// each, `kdafhi` records per histogram and `khidaf` histograms per record.
struct Layout {
  int nbins = 0, nhist = 0, numdaf = 0, lendaf = 0, kdafhi = 0, khidaf = 0;
};

// The header's counts of bins, histograms and records against each other and the file size.
bool check_layout(std::span<const unsigned char> b, Layout& l, std::string& error) {
  // Needs a span that covers the whole header; decode() makes sure of that before it calls.
  l.nbins = le::i16(b, kBins);
  l.nhist = le::i16(b, kHists);
  l.numdaf = le::i16(b, kNumDaf);
  l.lendaf = le::i16(b, kLenDaf);
  l.kdafhi = le::i16(b, kKDafHi);
  l.khidaf = le::i16(b, kKHiDaf);
  if (l.nhist < 1 || l.nhist > kPsiBinMaxHists) {
    error = format("the header gives %d histograms (1 to %d are possible)", l.nhist,
                   kPsiBinMaxHists);
    return false;
  }
  if (l.nbins < 1) {
    error = format("the header gives %d bins per histogram", l.nbins);
    return false;
  }
  if (l.numdaf < 1 || l.lendaf < 1 || l.kdafhi < 1) {
    error = format("the header gives %d data records of %d bins, %d records per histogram",
                   l.numdaf, l.lendaf, l.kdafhi);
    return false;
  }
  if (l.khidaf != 1) {
    error = format("the header gives %d histograms per data record (only 1 is known)", l.khidaf);
    return false;
  }
  // A histogram may leave part of its last record unused, but may not overrun it: 8 records of
  // 1024 bins hold 8192 bins, and 8193 bins would need a ninth.
  if (std::int64_t{l.kdafhi} * l.lendaf < l.nbins) {
    error = format("a histogram's %d records of %d bins cannot hold its %d bins", l.kdafhi,
                   l.lendaf, l.nbins);
    return false;
  }
  // More records than the histograms use are accepted; fewer would let the last histogram run past
  // the data.
  if (std::int64_t{l.nhist} * l.kdafhi > l.numdaf) {
    error = format("%d histograms of %d records each need more than the %d data records", l.nhist,
                   l.kdafhi, l.numdaf);
    return false;
  }
  // Computed in 64 bits because 4 * 32767 * 32767 is above the range of an int. All records count,
  // used or not, and bytes after them are accepted. Since the histograms fit in the records,
  // passing this test keeps every histogram inside the file.
  const std::int64_t need = static_cast<std::int64_t>(kPsiBinHeaderBytes) +
                            4 * std::int64_t{l.numdaf} * l.lendaf;
  if (static_cast<std::int64_t>(b.size()) < need) {
    error = format("the file holds %lld bytes, its %d data records of %d bins need %lld",
                   static_cast<long long>(b.size()), l.numdaf, l.lendaf,
                   static_cast<long long>(need));
    return false;
  }
  return true;
}

// A width stored in the header, in µs, wins; a stored zero means it has to be worked out from the
// TDC resolution code.
bool bin_width(std::span<const unsigned char> b, double& width, std::string& error) {
  const float w = le::f32(b, kBinWidth);
  if (w == 0.0f) {
    const int r = le::i16(b, kTdcCode);
    if (r < 0 || r > 30) {
      error = format("the TDC resolution code %d gives no bin width", r);
      return false;
    }
    width = psibin_code_width_us(r);
    return true;
  }
  // Written as !(w > 0) so that a NaN, for which every comparison is false, is refused together
  // with the negative widths.
  if (!(w > 0.0f) || !std::isfinite(w) || w > 1000.0f) {
    error = format("the bin width %g us is not a width", static_cast<double>(w));
    return false;
  }
  width = w;
  return true;
}

// t0 and the good range of histogram h (0-based), checked against its bins and made 1-based.
bool markers(std::span<const unsigned char> b, int h, int nbins, Detector& d, std::string& error) {
  const int t0 = le::i16(b, kT0 + 2 * h);
  const int first = le::i16(b, kFirstGood + 2 * h);
  int last = le::i16(b, kLastGood + 2 * h);
  // Real files give the bin count itself as the last good bin: "to the end".
  if (last == nbins) last = nbins - 1;
  // t0 is checked against the bins only; it need not lie inside the good range. The messages give
  // bins as the header does, counted from 0, but number histograms from 1.
  if (t0 < 0 || t0 >= nbins) {
    error = format("histogram %d: its t0 bin %d lies outside its %d bins", h + 1, t0, nbins);
    return false;
  }
  // A negative `last` needs no test of its own: with `first` at least 0 it fails first > last.
  // With 8192 bins, a last good bin of 8192 has become 8191 above and is stored as 8192, counted
  // from 1.
  if (first < 0 || last >= nbins || first > last) {
    error = format("histogram %d: its good bins %d to %d do not lie within its %d bins", h + 1,
                   first, last, nbins);
    return false;
  }
  d.t0_bin = t0 + 1;
  d.first_good = first + 1;
  d.last_good = last + 1;
  return true;
}

// `other_fields`: also the header fields that only rundump shows (Run::fields).
void description(std::span<const unsigned char> b, Run& run, bool other_fields) {
  run.run_number = le::i16(b, kRunNumber);
  run.title = le::text(b, kComment, 62);
  run.sample = le::text(b, kSample, 10);
  run.temperature = without_unit(le::text(b, kTemperature, 10), 'K');
  // The first measured mean stands in only when the header's text is blank. A mean that is zero,
  // negative or not finite leaves the temperature empty instead of giving a false number.
  if (run.temperature.empty()) {
    const float t = le::f32(b, kMeanTemperatures);
    if (std::isfinite(t) && t > 0.0f) run.temperature = format("%.3f", static_cast<double>(t));
  }
  run.field = without_unit(le::text(b, kField, 10), 'G');
  run.orientation = le::text(b, kOrientation, 10);
  run.setup = le::text(b, kSetup, 10);
  run.laboratory = "PSI";
  run.time_begin = date_time_dmy(le::text(b, kStartDate, 9), le::text(b, kStartTime, 8));
  run.time_end = date_time_dmy(le::text(b, kStopDate, 9), le::text(b, kStopTime, 8));
  // The order is fixed: the 6 scalers of the one table first, then the 12 of the other, 18 in all.
  run.scalers.clear();
  run.scalers.reserve(18);
  for (int i = 0; i < 6; ++i)
    run.scalers.push_back({le::text(b, kScaler1Labels + 4 * i, 4), le::i32(b, kScalers1 + 4 * i)});
  for (int i = 0; i < 12; ++i)
    run.scalers.push_back({le::text(b, kScaler7Labels + 4 * i, 4), le::i32(b, kScalers7 + 4 * i)});
  if (!other_fields) return;
  // As "%g" writes them (to_chars' general form of 6 digits is that, at a tenth of the cost).
  auto floats = [&](std::size_t at, int n) {
    std::string t;
    for (int i = 0; i < n; ++i) {
      char buf[32];
      const double v = le::f32(b, at + 4 * static_cast<std::size_t>(i));
      const auto end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6).ptr;
      if (i) t += ' ';
      t.append(buf, end);
    }
    return t;
  };
  // After check_layout the clamp changes nothing; it bounds the reads of the t0 table within this
  // function too.
  const int nhist = std::clamp<int>(le::i16(b, kHists), 0, kPsiBinMaxHists);
  run.fields = {
      {"TDC resolution code", std::to_string(le::i16(b, kTdcCode))},
      {"TDC overflow", std::to_string(le::i16(b, kTdcOverflow))},
      {"Monitor", le::text(b, kMonitorName, 12)},
      {"Monitor low limits", floats(kMonitorLow, 4)},
      {"Monitor high limits", floats(kMonitorHigh, 4)},
      {"Monitor events", std::to_string(le::i32(b, kMonitorEvents))},
      {"Save period (s)", std::to_string(le::i32(b, kSavePeriod))},
      {"Monitor period (s)", std::to_string(le::i32(b, kMonitorPeriod))},
      {"Total events", std::to_string(le::i32(b, kTotalEvents))},
      {"Mean temperatures (K)", floats(kMeanTemperatures, 4)},
      {"Temperature deviations", floats(kTemperatureDeviations, 4)},
      {"t0 as real bins", floats(kRealT0, nhist)},
  };
}

}  // namespace

// Gives an empty text when no count is negative. decode() calls it only once any_negative has
// found one, so the search for the exact bin is not paid for by good files. The bin in the message
// counts from 0, the histogram from 1.
std::string psibin_negative_count(const Run& run, std::size_t h) {
  const std::span<const std::int32_t> counts = run.counts(h);
  const auto bad = std::find_if(counts.begin(), counts.end(), [](std::int32_t n) { return n < 0; });
  if (bad == counts.end()) return {};
  return format("histogram %d: bin %d holds a negative count (%d)", static_cast<int>(h) + 1,
                static_cast<int>(bad - counts.begin()), *bad);
}

// Each step of the code doubles the width, starting from 0.000078125 µs at code 0: code 3 gives
// 0.000625 µs and code 4 gives 0.00125 µs.
double psibin_code_width_us(int r) { return std::ldexp(0.125 * 625e-6, r); }

namespace {

// The run of the PSI-BIN file whose `size` bytes `run.area` holds from its start (the area
// rounded up to whole counts). Its counts stay where they are, decoded in place.
bool decode(Run& run, std::size_t size, bool for_store, std::string& error) {
  // `b` views the same memory as the counts, so `run.area` must not be prepared again or moved
  // while decoding goes on. On failure `run` is left half filled; the callers pass a local one and
  // drop it.
  const std::span<const unsigned char> b(reinterpret_cast<const unsigned char*>(run.area.data()),
                                         size);
  if (b.size() < kPsiBinHeaderBytes) {
    error = format("the file holds %zu bytes, less than the %zu-byte PSI-BIN header", b.size(),
                   kPsiBinHeaderBytes);
    return false;
  }
  if (b[0] != '1') {
    error = "the file does not begin with the PSI-BIN format id \"1N\"";
    return false;
  }
  Layout l;
  if (!check_layout(b, l, error)) return false;
  run.format = Format::kPsiBin;
  run.kind = "PSI-BIN";
  // Appended to the empty text: GCC 12 at -O2 reports the assignment of a short literal as a
  // read of uninitialised bytes (a false positive of its string copy).
  run.dialect.append("1N");
  if (!bin_width(b, run.bin_width_us, error)) return false;
  run.nbins = l.nbins;
  // Counted in 4-byte counts, not bytes: the data follow the header directly.
  run.first_count = kPsiBinHeaderBytes / 4;
  // Histograms start a whole number of records apart, not `nbins` apart: with 9 records of 1024
  // bins the second begins 9216 counts after the first, even if only 8200 bins are in use.
  run.count_stride = static_cast<std::size_t>(l.kdafhi) * static_cast<std::size_t>(l.lendaf);
  run.detectors.resize(static_cast<std::size_t>(l.nhist));
  for (int h = 0; h < l.nhist; ++h) {
    Detector& d = run.detectors[static_cast<std::size_t>(h)];
    if (!markers(b, h, l.nbins, d, error)) return false;
    // The middle of the t0 bin, measured from the start of bin 1: t0 bin 101 at 0.00125 µs per bin
    // gives 100.5 * 0.00125 = 0.125625 µs.
    d.t0_us = (d.t0_bin - 0.5) * run.bin_width_us;
    d.label = le::text(b, kLabels + 4 * static_cast<std::size_t>(h), 4);
    // The events table ends after 16 entries, 296 + 16 * 4 = 360, where the scalers begin.
    if (h < 16) d.events = le::i32(b, kEvents + 4 * static_cast<std::size_t>(h));
    const std::span<std::int32_t> counts = run.counts(static_cast<std::size_t>(h));
    if constexpr (std::endian::native != std::endian::little)
      for (std::int32_t& c : counts)
        c = static_cast<std::int32_t>(__builtin_bswap32(static_cast<std::uint32_t>(c)));
    // A read for the store skips this pass over the counts, and `counts_checked` below records
    // that negative ones may still be present.
    if (!for_store && any_negative(counts.data(), counts.size())) {
      error = psibin_negative_count(run, static_cast<std::size_t>(h));
      return false;
    }
  }
  run.counts_checked = !for_store;
  description(b, run, !for_store);
  return true;
}

}  // namespace

bool read_psibin(std::span<const unsigned char> b, Run& out, std::string& error) {
  Run run;
  // Rounded up to whole counts, so 5 bytes take 2. The copy also gives the counts the alignment of
  // an int32, which `b` need not have.
  std::int32_t* area = run.area.prepare((b.size() + 3) / 4);
  if (!b.empty()) std::memcpy(area, b.data(), b.size());
  if (!decode(run, b.size(), false, error)) return false;
  out = std::move(run);
  return true;
}

bool read_psibin_file(const std::string& path, Run& out, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = "the file cannot be opened";
    return false;
  }
  // The result is kept so that the descriptor is closed on success and failure alike.
  const bool read = read_psibin_open_file(fd, out, error);
  ::close(fd);
  return read;
}

bool read_psibin_open_file(int fd, Run& out, std::string& error, bool for_store,
                           std::int64_t known_size) {
  // Real files hold at most 16 histograms of 32767 bins; a file beyond 64 MiB is no PSI-BIN
  // run, and is not read into memory. The size is the open file's (or the one its caller
  // found as it opened it), read in one piece.
  constexpr off_t kMaxBytes = off_t{64} << 20;
  struct stat st {};
  // A size given by the caller saves the fstat; the mode is then set to a regular file so that the
  // one test below serves both cases. A failed fstat sets mode 0, which that test refuses.
  if (known_size >= 0) {
    st.st_mode = S_IFREG;
    st.st_size = static_cast<off_t>(known_size);
  } else if (::fstat(fd, &st) != 0) {
    st.st_mode = 0;
  }
  if (!S_ISREG(st.st_mode) || st.st_size > kMaxBytes) {
    error = "the file is larger than any PSI-BIN run";
    return false;
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  Run run;
  auto* bytes = reinterpret_cast<unsigned char*>(run.area.prepare((size + 3) / 4));
  std::size_t got = 0;
  // pread may return less than asked, so the loop goes on from `got`; a signal's interruption is
  // retried. It leaves the descriptor's own file position alone. An end of file before `size`, as
  // when the file has shrunk, ends the loop and fails below.
  while (got < size) {
    const ssize_t r = ::pread(fd, bytes + got, size - got, static_cast<off_t>(got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  if (got != size) {
    error = "the file cannot be read";
    return false;
  }
  if (!decode(run, size, for_store, error)) return false;
  // `out` is replaced only here, after everything has passed, so a failed read leaves the caller's
  // run as it was.
  out = std::move(run);
  return true;
}

}  // namespace zeltra::runfiles
