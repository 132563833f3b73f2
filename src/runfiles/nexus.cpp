// The muon NeXus reader: a thin layer over the NeXus library (datasets and attributes read
// whatever their stored type), then one function per layout that finds the run in the tree.
#include "runfiles/nexus.h"

#include <napi.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <vector>

#include "runfiles/dates.h"

namespace zeltra::runfiles {

namespace {

// ===== Units =================================================================================

// The letters of a unit, lower case: "nano.second" -> "nanosecond", "µs" -> "us".
std::string unit_letters(const std::string& units) {
  std::string s;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(units[i]);
    if (c == 0xC2 && i + 1 < units.size() && static_cast<unsigned char>(units[i + 1]) == 0xB5) {
      s += 'u';  // UTF-8 micro sign
      ++i;
    } else if (c == 0xB5) {
      s += 'u';  // ISO 8859-1 micro sign
    } else if (std::isalpha(c)) {
      s += static_cast<char>(std::tolower(c));
    }
  }
  return s;
}

// True when `u` is `word` or a beginning of it at least `least` letters long (files cut unit
// names short: "kelvi", "gaus", "nano.sec").
bool names(const std::string& u, const char* word, std::size_t least = 3) {
  const std::string_view w(word);
  return u.size() >= std::min(least, w.size()) && w.substr(0, std::min(u.size(), w.size())) == u &&
         u.size() <= w.size();
}

}  // namespace

double time_unit_us(const std::string& units, double assumed) {
  const std::string u = unit_letters(units);
  if (u.empty()) return assumed;
  if (u == "ps" || names(u, "picoseconds", 4)) return 1e-6;
  if (u == "ns" || names(u, "nanoseconds", 4)) return 1e-3;
  if (u == "us" || names(u, "microseconds", 5) || names(u, "usec")) return 1.0;
  if (u == "ms" || names(u, "milliseconds", 5) || names(u, "msec")) return 1e3;
  if (u == "s" || names(u, "seconds")) return 1e6;
  return 0.0;
}

double field_unit_gauss(const std::string& units, double assumed) {
  const std::string u = unit_letters(units);
  if (u.empty()) return assumed;
  if (u == "g" || names(u, "gauss", 3)) return 1.0;
  if (u == "kg" || names(u, "kilogauss", 5)) return 1e3;
  if (u == "mg" || names(u, "milligauss", 5)) return 1e-3;
  if (u == "t" || names(u, "tesla", 3)) return 1e4;
  if (u == "mt" || names(u, "millitesla", 5)) return 10.0;
  return 0.0;
}

double kelvin_of(double value, const std::string& units) {
  const std::string u = unit_letters(units);
  if (u.empty() || u == "k" || names(u, "kelvin", 3)) return value;
  if (u == "mk" || names(u, "millikelvin", 5)) return value * 1e-3;
  if (u == "c" || u == "degc" || names(u, "celsius", 3)) return value + 273.15;
  return std::numeric_limits<double>::quiet_NaN();
}

namespace {

// ===== The library, read defensively ==========================================================

// Counts of a run: the most elements read from one dataset (600 detectors x 32768 bins x a
// few periods fit; a corrupted shape that asks for more is refused, not allocated).
constexpr std::int64_t kMaxElements = std::int64_t{1} << 25;
constexpr int kMaxAttributeLength = 4096;

std::string format(const char* fmt, auto... values) {
  char buf[300];
  std::snprintf(buf, sizeof buf, fmt, values...);
  return buf;
}

std::size_t type_size(int type) {
  switch (type) {
    case NX_INT8: case NX_UINT8: case NX_CHAR: return 1;
    case NX_INT16: case NX_UINT16: return 2;
    case NX_INT32: case NX_UINT32: case NX_FLOAT32: return 4;
    case NX_INT64: case NX_UINT64: case NX_FLOAT64: return 8;
    default: return 0;
  }
}
bool is_integer_type(int type) {
  return type == NX_INT8 || type == NX_UINT8 || type == NX_INT16 || type == NX_UINT16 ||
         type == NX_INT32 || type == NX_UINT32 || type == NX_INT64 || type == NX_UINT64;
}

// Element i of a buffer of the stored type, as a double.
double element(const std::vector<unsigned char>& buf, int type, std::size_t i) {
  const unsigned char* p = buf.data() + i * type_size(type);
  auto get = [p](auto v) {
    std::memcpy(&v, p, sizeof v);
    return static_cast<double>(v);
  };
  switch (type) {
    case NX_INT8: return get(std::int8_t{});
    case NX_UINT8: return get(std::uint8_t{});
    case NX_INT16: return get(std::int16_t{});
    case NX_UINT16: return get(std::uint16_t{});
    case NX_INT32: return get(std::int32_t{});
    case NX_UINT32: return get(std::uint32_t{});
    case NX_INT64: return get(std::int64_t{});
    case NX_UINT64: return get(std::uint64_t{});
    case NX_FLOAT32: return get(float{});
    case NX_FLOAT64: return get(double{});
    default: return std::numeric_limits<double>::quiet_NaN();
  }
}

// A dataset's numbers (any numeric type) with its shape, or its text.
struct Dataset {
  int type = 0;
  std::vector<std::int64_t> dims;
  std::vector<double> values;
  std::vector<std::int32_t> counts;  // instead of values: 32-bit integers read as they are
  std::string text;
  std::int64_t size() const {
    std::int64_t n = 1;
    for (std::int64_t d : dims) n *= d;
    return n;
  }
};

class NexusFile {
 public:
  NexusFile() = default;
  NexusFile(const NexusFile&) = delete;
  NexusFile& operator=(const NexusFile&) = delete;
  ~NexusFile() {
    if (open_) NXclose(&h_);
  }
  bool open(const std::string& path) {
    NXMDisableErrorReporting();
    open_ = NXopen(path.c_str(), NXACC_READ, &h_) == NX_OK;
    path_ = path;
    if (open_) {
      std::FILE* file = std::fopen(path.c_str(), "rb");
      unsigned char first = 0;
      hdf4_ = file != nullptr && std::fread(&first, 1, 1, file) == 1 && first == 0x0E;
      if (file != nullptr) std::fclose(file);
    }
    return open_;
  }
  bool hdf4() const { return hdf4_; }

  // Opens the group or dataset at `path`, walking from the groups open already: every step
  // opens an entry by its name (a group with the class muon files give it, or else the class
  // the group's listing, made once, gives). The library's own path lookup lists every group along the path
  // at every call, which made reading a run's twenty small datasets cost ten times its counts.
  bool open_path(const std::string& path) {
    if (path == current_) return true;
    current_.clear();
    std::vector<std::string> parts;
    for (std::size_t at = 0; at < path.size();) {
      const std::size_t slash = path.find('/', at);
      const std::size_t end = slash == std::string::npos ? path.size() : slash;
      if (end > at) parts.push_back(path.substr(at, end - at));
      at = end + 1;
    }
    if (parts.empty()) return false;
    if (data_open_) NXclosedata(h_);
    data_open_ = false;
    const std::size_t groups = parts.size() - 1;
    std::size_t common = 0;
    while (common < stack_.size() && common < groups && stack_[common] == parts[common]) ++common;
    while (stack_.size() > common) {
      NXclosegroup(h_);
      stack_.pop_back();
    }
    for (std::size_t i = stack_.size(); i < parts.size(); ++i) {
      const bool last = i + 1 == parts.size();
      // A dataset opens by its name alone; a group needs its class: the one muon files give it
      // first, the file's own listing when that fails.
      if (last && NXopendata(h_, parts[i].c_str()) == NX_OK) {
        data_open_ = true;
        break;
      }
      const char* guess = guesses_ ? usual_class(parts[i]) : nullptr;
      if (guess != nullptr) {
        if (NXopengroup(h_, parts[i].c_str(), guess) == NX_OK) {
          stack_.push_back(parts[i]);
          continue;
        }
        // A group of another class leaves the library's position unknown: start again from a
        // fresh open of the file, and go by the listings from here on.
        NXclose(&h_);
        stack_.clear();
        guesses_ = false;
        open_ = NXopen(path_.c_str(), NXACC_READ, &h_) == NX_OK;
        return open_ && open_path(path);
      }
      const std::string* nxclass = entry_class(parts[i]);
      if (nxclass == nullptr || *nxclass == "SDS" ||
          NXopengroup(h_, parts[i].c_str(), nxclass->c_str()) != NX_OK)
        return false;
      stack_.push_back(parts[i]);
    }
    current_ = path;
    return true;
  }

  // The dataset at `path` (absolute), or nothing when there is none or it cannot be read.
  // Numeric datasets are read whole when they hold at most kMaxElements values.
  std::optional<Dataset> read(const std::string& path, std::string* why = nullptr,
                              bool as_counts = false) {
    if (!open_path(path)) return std::nullopt;
    int rank = 0, type = 0;
    int dims[NX_MAXRANK] = {};
    if (NXgetinfo(h_, &rank, dims, &type) != NX_OK || rank < 1 || rank > 4) {
      if (why) *why = format("%s has no shape that can be read", path.c_str());
      return std::nullopt;
    }
    Dataset d;
    d.type = type;
    std::int64_t n = 1;
    for (int i = 0; i < rank; ++i) {
      if (dims[i] < 1) {
        if (why) *why = format("%s has an empty dimension", path.c_str());
        return std::nullopt;
      }
      d.dims.push_back(dims[i]);
      n *= dims[i];
      if (n > kMaxElements) {
        if (why) *why = format("%s is too large for a run (%lld values or more)", path.c_str(),
                               static_cast<long long>(n));
        return std::nullopt;
      }
    }
    const std::size_t width = type_size(type);
    if (width == 0) {
      if (why) *why = format("%s is of a type that holds no numbers or text", path.c_str());
      return std::nullopt;
    }
    if (as_counts && type == NX_INT32) {
      // The counts, the bulk of a run, straight into their array.
      d.counts.resize(static_cast<std::size_t>(n));
      if (NXgetdata(h_, d.counts.data()) != NX_OK) {
        if (why) *why = format("%s cannot be read", path.c_str());
        return std::nullopt;
      }
      return d;
    }
    // Room beyond the data: the HDF libraries may add a terminating NUL to texts.
    std::vector<unsigned char> buf(static_cast<std::size_t>(n) * width + 16, 0);
    if (NXgetdata(h_, buf.data()) != NX_OK) {
      if (why) *why = format("%s cannot be read", path.c_str());
      return std::nullopt;
    }
    if (type == NX_CHAR) {
      // A text, or an array of texts of which the first is taken.
      const std::size_t len = static_cast<std::size_t>(d.dims.back());
      d.text = clean_text(reinterpret_cast<const char*>(buf.data()), len);
      return d;
    }
    d.values.resize(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < d.values.size(); ++i) d.values[i] = element(buf, type, i);
    return d;
  }

  // An attribute of the dataset at `path`: its text, or its numbers as text-free values.
  struct Attribute {
    std::string text;
    std::vector<double> values;
  };
  std::optional<Attribute> attribute(const std::string& path, const char* name) {
    if (!open_path(path)) return std::nullopt;
    if (NXinitattrdir(h_) != NX_OK) return std::nullopt;
    NXname found{};
    int len = 0, type = 0;
    bool have = false;
    for (int guard = 0; guard < 1000; ++guard) {
      NXname attr{};
      int rank = 0, t = 0;
      int dims[NX_MAXRANK] = {};
      if (NXgetnextattra(h_, attr, &rank, dims, &t) != NX_OK) break;
      // HDF4 reports a single value as rank 0.
      long l = 1;
      for (int i = 0; i < std::clamp(rank, 0, 4); ++i) l = dims[i] < 1 ? 0 : std::min(l * dims[i], 1L << 20);
      if (std::strncmp(attr, name, sizeof attr) == 0) {
        std::memcpy(found, attr, sizeof found);
        len = static_cast<int>(l);
        type = t;
        have = true;
        break;
      }
    }
    const std::size_t width = type_size(type);
    if (!have || len < 1 || len > kMaxAttributeLength || width == 0) return std::nullopt;
    std::vector<unsigned char> buf(static_cast<std::size_t>(len + 1) * width + 16, 0);
    int l = type == NX_CHAR ? len + 1 : len;
    int t = type;
    if (NXgetattr(h_, found, buf.data(), &l, &t) != NX_OK || t != type) return std::nullopt;
    Attribute a;
    if (type == NX_CHAR) {
      a.text = clean_text(reinterpret_cast<const char*>(buf.data()), static_cast<std::size_t>(len));
    } else {
      const std::size_t n = static_cast<std::size_t>(std::clamp(l, 0, len));
      for (std::size_t i = 0; i < n; ++i) a.values.push_back(element(buf, type, i));
    }
    return a;
  }

 private:
  static std::string clean_text(const char* p, std::size_t len) {
    std::string s(p, strnlen(p, len));
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    std::size_t first = 0;
    while (first < s.size() && s[first] == ' ') ++first;
    return s.substr(first);
  }
  NXhandle h_ = nullptr;
  bool open_ = false;
  bool hdf4_ = false;
  std::string current_;              // the group or dataset open
  std::vector<std::string> stack_;   // the groups open, from the root
  std::string path_;                 // the file's
  bool guesses_ = true;              // groups are opened with their usual class first
  bool data_open_ = false;
  // The entries of every group listed so far (by its path), name -> class ("SDS": a dataset).
  std::map<std::string, std::map<std::string, std::string>> listed_;

  // The class muon NeXus files give a group of this name (nullptr: none known).
  static const char* usual_class(const std::string& name) {
    static const std::pair<const char*, const char*> kUsual[] = {
        {"raw_data_1", "NXentry"},  {"run", "NXentry"},     {"instrument", "NXinstrument"},
        {"detector", "NXdetector"}, {"sample", "NXsample"}, {"beam", "NXbeam"},
        {"periods", "NXperiod"}};
    for (const auto& [n, c] : kUsual)
      if (name == n) return c;
    if (name.rfind("histogram_data_", 0) == 0) return "NXdata";
    return nullptr;
  }

  // The class of entry `name` of the group open now; nullptr when it has none such.
  const std::string* entry_class(const std::string& name) {
    std::string here;
    for (const std::string& g : stack_) here += "/" + g;
    auto it = listed_.find(here);
    if (it == listed_.end()) {
      std::map<std::string, std::string> entries;
      if (NXinitgroupdir(h_) == NX_OK) {
        NXname entry{}, nxclass{};
        int type = 0;
        for (int guard = 0; guard < 100000; ++guard) {
          if (NXgetnextentry(h_, entry, nxclass, &type) != NX_OK) break;
          entries.emplace(std::string(entry, strnlen(entry, sizeof entry)),
                          std::string(nxclass, strnlen(nxclass, sizeof nxclass)));
        }
      }
      it = listed_.emplace(here, std::move(entries)).first;
    }
    const auto e = it->second.find(name);
    return e == it->second.end() ? nullptr : &e->second;
  }
};

// ===== What every layout reads the same way ==================================================

// A number from a dataset's first value or from an attribute's text or value.
std::optional<double> first_number(const std::optional<Dataset>& d) {
  if (!d || d->values.empty() || !std::isfinite(d->values[0])) return std::nullopt;
  return d->values[0];
}
std::optional<double> attribute_number(const std::optional<NexusFile::Attribute>& a) {
  if (!a) return std::nullopt;
  if (!a->values.empty()) {
    if (!std::isfinite(a->values[0])) return std::nullopt;
    return a->values[0];
  }
  char* end = nullptr;
  const double v = std::strtod(a->text.c_str(), &end);
  if (end == a->text.c_str() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::string text_of(NexusFile& f, const std::string& path) {
  const auto d = f.read(path);
  if (!d) return {};
  if (d->type == NX_CHAR) return d->text;
  if (!d->values.empty()) return format("%g", d->values[0]);
  return {};
}

std::string units_of(NexusFile& f, const std::string& path) {
  const auto a = f.attribute(path, "units");
  return a ? a->text : std::string();
}

// A number as the run store's texts hold it: "%g" (e.g. "100", "5.25").
std::string number_text(double v) { return format("%.6g", v); }

void read_temperature(NexusFile& f, const std::string& path, Run& run) {
  const auto v = first_number(f.read(path));
  if (!v) return;
  const std::string units = units_of(f, path);
  const double k = kelvin_of(*v, units);
  if (std::isnan(k)) {
    run.notes.push_back(format("the temperature's unit \"%s\" is not known: it is left out",
                               units.c_str()));
    return;
  }
  run.temperature = number_text(k);
}

void read_field(NexusFile& f, const std::string& path, Run& run) {
  const auto v = first_number(f.read(path));
  if (!v) return;
  const std::string units = units_of(f, path);
  const double g = field_unit_gauss(units, 1.0);
  if (g == 0.0) {
    run.notes.push_back(
        format("the field's unit \"%s\" is not known: it is left out", units.c_str()));
    return;
  }
  run.field = number_text(*v * g);
}

// The counts of one period as detectors x bins. `counts` is [detectors, bins] or [periods,
// detectors, bins]; a v1 file may also store them flat with `number` and `length` attributes.
bool take_counts(const Dataset& c, int period, int ndet_hint, int nbins_hint, Run& run,
                 std::string& error, const std::string& path) {
  if (!is_integer_type(c.type)) {
    error = format("%s holds no integer counts", path.c_str());
    return false;
  }
  std::int64_t periods = 1, ndet = 0, nbins = 0;
  if (c.dims.size() == 3) {
    periods = c.dims[0];
    ndet = c.dims[1];
    nbins = c.dims[2];
  } else if (c.dims.size() == 2) {
    ndet = c.dims[0];
    nbins = c.dims[1];
  } else if (c.dims.size() == 1 && ndet_hint > 0 && nbins_hint > 0 &&
             c.dims[0] == std::int64_t{ndet_hint} * nbins_hint) {
    ndet = ndet_hint;
    nbins = nbins_hint;
  } else {
    error = format("%s has %zu dimensions, not detectors x bins", path.c_str(), c.dims.size());
    return false;
  }
  if (ndet < 1 || nbins < 2 || nbins > kMaxDetectorBins) {
    error = format("%s holds %lld detectors of %lld bins", path.c_str(),
                   static_cast<long long>(ndet), static_cast<long long>(nbins));
    return false;
  }
  if (c.dims.size() == 3) {
    run.periods = static_cast<int>(periods);
    if (period < 1 || period > periods) {
      error = format("the file holds %lld periods, not period %d", static_cast<long long>(periods),
                     period);
      return false;
    }
  }
  run.nbins = static_cast<int>(nbins);
  run.detectors.assign(static_cast<std::size_t>(ndet), Detector{});
  const std::size_t base =
      c.dims.size() == 3 ? static_cast<std::size_t>((period - 1) * ndet * nbins) : 0;
  for (std::int64_t d = 0; d < ndet; ++d) {
    Detector& det = run.detectors[static_cast<std::size_t>(d)];
    const std::size_t first = base + static_cast<std::size_t>(d * nbins);
    if (!c.counts.empty()) {
      const std::int32_t* src = c.counts.data() + first;
      det.counts.assign(src, src + nbins);
      const auto bad = std::find_if(det.counts.begin(), det.counts.end(), [](std::int32_t v) { return v < 0; });
      if (bad == det.counts.end()) continue;
      error = format("%s: detector %lld, bin %lld holds the count %d", path.c_str(),
                     static_cast<long long>(d + 1), static_cast<long long>(bad - det.counts.begin()), *bad);
      return false;
    }
    det.counts.resize(static_cast<std::size_t>(nbins));
    for (std::int64_t i = 0; i < nbins; ++i) {
      const double v = c.values[first + static_cast<std::size_t>(i)];
      if (!(v >= 0.0) || v > 2147483647.0) {
        error = format("%s: detector %lld, bin %lld holds the count %.0f", path.c_str(),
                       static_cast<long long>(d + 1), static_cast<long long>(i), v);
        return false;
      }
      det.counts[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(v);
    }
  }
  return true;
}

// One value per detector (or one for all, or periods x detectors), as a list per detector;
// empty when the dataset is missing or of another length.
std::vector<double> per_detector(const std::optional<Dataset>& d, std::size_t ndet, int period) {
  if (!d || d->values.empty()) return {};
  const auto& v = d->values;
  if (v.size() == 1) return std::vector<double>(ndet, v[0]);
  if (v.size() == ndet) return v;
  const std::size_t p = static_cast<std::size_t>(std::max(period, 1));
  if (v.size() % ndet == 0 && v.size() / ndet >= p)
    return std::vector<double>(v.begin() + static_cast<std::ptrdiff_t>((p - 1) * ndet),
                               v.begin() + static_cast<std::ptrdiff_t>(p * ndet));
  return {};
}

// Bin numbers of the file (from `origin`, 0 or 1) into the run's 1-based bins, checked.
bool set_markers(Run& run, const std::vector<double>& t0, const std::vector<double>& first,
                 const std::vector<double>& last, int origin, std::string& error) {
  const int shift = 1 - origin;
  for (std::size_t d = 0; d < run.detectors.size(); ++d) {
    Detector& det = run.detectors[d];
    const double f = first.empty() ? t0[d] + 1 : first[d];
    double l = last.empty() ? run.nbins - shift : last[d];
    // A last good bin of the bin count means "to the end".
    if (l == run.nbins - origin + 1 || l == run.nbins) l = std::min<double>(l, run.nbins - shift);
    const double t = t0[d];
    if (!(t >= origin && t <= run.nbins - shift) || !(f >= origin && l <= run.nbins - shift) ||
        !(f <= l) || f != std::floor(f) || l != std::floor(l) || t != std::floor(t)) {
      error = format("detector %zu: t0 bin %g and good bins %g to %g do not fit its %d bins",
                     d + 1, t, f, l, run.nbins);
      return false;
    }
    det.t0_bin = static_cast<int>(t) + shift;
    det.first_good = static_cast<int>(f) + shift;
    det.last_good = static_cast<int>(l) + shift;
  }
  return true;
}

bool bin_width_from(NexusFile& f, const std::string& path, double assumed_us, Run& run,
                    std::string& error) {
  const auto v = first_number(f.read(path));
  if (!v) {
    error = format("the file has no bin width (%s)", path.c_str());
    return false;
  }
  const std::string units = units_of(f, path);
  const double factor = time_unit_us(units, assumed_us);
  const double w = *v * factor;
  if (factor == 0.0 || !(w > 0.0) || w > 1000.0) {
    error = format("the bin width %g %s of %s is not a width", *v, units.c_str(), path.c_str());
    return false;
  }
  run.bin_width_us = w;
  return true;
}

void dead_times(const std::vector<double>& tau, Run& run) {
  if (tau.size() != run.detectors.size()) return;
  for (std::size_t d = 0; d < tau.size(); ++d)
    if (std::isfinite(tau[d])) run.detectors[d].dead_time_us = tau[d];
}

void grouping(const std::optional<Dataset>& g, Run& run) {
  if (!g || g->values.size() != run.detectors.size()) return;
  run.grouping.clear();
  for (double v : g->values)
    run.grouping.push_back(std::isfinite(v) && v >= 0 && v <= 1e6 ? static_cast<int>(v) : 0);
}

// ===== The layouts ===========================================================================

bool read_v1(NexusFile& f, int period, Run& run, std::string& error) {
  run.format = Format::kNexusV1;
  run.dialect = "v1";
  // Periods are histogram_data_1, _2, ...
  int periods = 0;
  while (periods < 1000 &&
         f.open_path("/run/histogram_data_" + std::to_string(periods + 1) + "/counts"))
    ++periods;
  const std::string hist = "/run/histogram_data_" + std::to_string(period);
  std::string why;
  const auto counts = f.read(hist + "/counts", &why, true);
  if (!counts) {
    error = periods > 0 && (period < 1 || period > periods)
                ? format("the file holds %d periods, not period %d", periods, period)
                : (why.empty() ? format("the file has no counts (%s/counts)", hist.c_str()) : why);
    return false;
  }
  const int ndet = static_cast<int>(attribute_number(f.attribute(hist + "/counts", "number")).value_or(0));
  const int len = static_cast<int>(attribute_number(f.attribute(hist + "/counts", "length")).value_or(0));
  if (!take_counts(*counts, 1, ndet, len, run, error, hist + "/counts")) return false;
  run.periods = std::max(periods, 1);
  run.period = period;
  if (!bin_width_from(f, hist + "/resolution", 1e-6, run, error)) return false;
  const auto attr = [&](const char* name) -> std::vector<double> {
    const auto v = attribute_number(f.attribute(hist + "/counts", name));
    return v ? std::vector<double>(run.detectors.size(), *v) : std::vector<double>{};
  };
  const std::vector<double> t0 = attr("t0_bin");
  if (t0.empty()) {
    error = format("the file gives no t0 bin (attribute t0_bin of %s/counts)", hist.c_str());
    return false;
  }
  if (!set_markers(run, t0, attr("first_good_bin"), attr("last_good_bin"), 1, error)) return false;
  for (Detector& d : run.detectors) d.t0_us = (d.t0_bin - 0.5) * run.bin_width_us;
  run.run_number = static_cast<int>(first_number(f.read("/run/number")).value_or(0));
  run.title = text_of(f, "/run/title");
  run.time_begin = date_time_iso(text_of(f, "/run/start_time"));
  run.time_end = date_time_iso(text_of(f, "/run/stop_time"));
  run.instrument = text_of(f, "/run/instrument/name");
  run.sample = text_of(f, "/run/sample/name");
  run.orientation = text_of(f, "/run/instrument/detector/orientation");
  read_temperature(f, "/run/sample/temperature", run);
  read_field(f, "/run/sample/magnetic_field", run);
  run.good_frames = first_number(f.read("/run/instrument/beam/frames")).value_or(0.0);
  dead_times(per_detector(f.read("/run/instrument/detector/deadtimes"), run.detectors.size(), 1),
             run);
  grouping(f.read(hist + "/grouping"), run);
  return true;
}

// Good bins of dialect A: attributes of the counts, as text or numbers, counted from 0.
std::vector<double> counts_attribute(NexusFile& f, const std::string& counts, const char* name,
                                     std::size_t ndet) {
  const auto v = attribute_number(f.attribute(counts, name));
  return v ? std::vector<double>(ndet, *v) : std::vector<double>{};
}

bool read_v2(NexusFile& f, int period, bool dialect_a, Run& run, std::string& error) {
  const std::string e = "/raw_data_1";
  const std::string det = dialect_a ? e + "/instrument/detector_1" : e + "/detector_1";
  const std::string idet = e + "/instrument/detector_1";
  run.format = Format::kNexusV2;
  run.dialect = dialect_a ? "v2 A" : "v2 B";
  std::string why;
  const auto counts = f.read(det + "/counts", &why, true);
  if (!counts) {
    error = why.empty() ? format("the file has no counts (%s/counts)", det.c_str()) : why;
    return false;
  }
  const int periods_given = static_cast<int>(first_number(f.read(e + "/periods/number")).value_or(1));
  if (counts->dims.size() == 2 && period != 1) {
    error = format("the file holds 1 period, not period %d", period);
    return false;
  }
  if (!take_counts(*counts, period, 0, 0, run, error, det + "/counts")) return false;
  if (counts->dims.size() == 2) run.periods = 1;
  if (counts->dims.size() == 3 && periods_given > 1 && periods_given != run.periods)
    run.notes.push_back(format("periods/number says %d periods, the counts hold %d",
                               periods_given, run.periods));
  run.period = period;
  const std::size_t ndet = run.detectors.size();
  if (dialect_a) {
    if (!bin_width_from(f, det + "/resolution", 1e-6, run, error)) return false;
    const std::vector<double> tz = per_detector(f.read(det + "/time_zero"), ndet, period);
    std::vector<double> t0;
    if (!tz.empty()) {
      for (double z : tz) {
        if (!std::isfinite(z) || z < 0.0 || z >= run.nbins * run.bin_width_us) {
          error = format("the time zero %g us lies outside the %d bins", z, run.nbins);
          return false;
        }
        t0.push_back(std::floor(z / run.bin_width_us));
      }
    } else {
      t0 = per_detector(f.read(det + "/time_zero_bin"), ndet, period);
    }
    if (t0.empty()) {
      error = format("the file gives no time zero (%s/time_zero)", det.c_str());
      return false;
    }
    if (!set_markers(run, t0, counts_attribute(f, det + "/counts", "first_good_bin", ndet),
                     counts_attribute(f, det + "/counts", "last_good_bin", ndet), 0, error))
      return false;
    for (std::size_t d = 0; d < ndet; ++d)
      run.detectors[d].t0_us = tz.empty() ? (run.detectors[d].t0_bin - 0.5) * run.bin_width_us
                                          : tz[d];
    dead_times(per_detector(f.read(det + "/dead_time"), ndet, period), run);
    grouping(f.read(det + "/grouping"), run);
    run.orientation = text_of(f, det + "/orientation");
  } else {
    if (!bin_width_from(f, det + "/histogram_resolution", 1e-3, run, error)) return false;
    const std::vector<double> t0 = per_detector(f.read(idet + "/time_zero_bin"), ndet, period);
    if (t0.empty()) {
      error = format("the file gives no time zero bin (%s/time_zero_bin)", idet.c_str());
      return false;
    }
    if (!set_markers(run, t0, per_detector(f.read(idet + "/first_good_bin"), ndet, period),
                     per_detector(f.read(idet + "/last_good_bin"), ndet, period), 0, error))
      return false;
    for (Detector& d : run.detectors) d.t0_us = (d.t0_bin - 0.5) * run.bin_width_us;
    dead_times(per_detector(f.read(idet + "/dead_time"), ndet, period), run);
    grouping(f.read(idet + "/grouping"), run);
  }
  run.run_number = static_cast<int>(first_number(f.read(e + "/run_number")).value_or(0));
  run.title = text_of(f, e + "/title");
  run.time_begin = date_time_iso(text_of(f, e + "/start_time"));
  run.time_end = date_time_iso(text_of(f, e + "/end_time"));
  run.instrument = text_of(f, e + "/instrument/name");
  run.sample = text_of(f, e + "/sample/name");
  const std::string t = dialect_a ? "/sample/temperature" : "/sample/temperature_1";
  const std::string b = dialect_a ? "/sample/magnetic_field" : "/sample/magnetic_field_1";
  read_temperature(f, e + t, run);
  read_field(f, e + b, run);
  const std::vector<double> frames = per_detector(f.read(e + "/periods/good_frames"), 1, period);
  run.good_frames =
      !frames.empty() && run.periods > 1 ? frames[0] : first_number(f.read(e + "/good_frames")).value_or(0.0);
  return true;
}

}  // namespace

bool read_nexus_file(const std::string& path, int period, Run& out, std::string& error) {
  NexusFile f;
  if (!f.open(path)) {
    error = "the NeXus library cannot open it (a damaged HDF file)";
    return false;
  }
  Run run;
  run.kind = "muon NeXus";
  run.laboratory = "ISIS";
  run.pulsed = true;
  bool ok = false;
  if (f.open_path("/run/histogram_data_1/counts") || f.open_path("/run/idf_version")) {
    ok = read_v1(f, period, run, error);
  } else if (f.open_path("/raw_data_1/instrument/detector_1/counts")) {
    ok = read_v2(f, period, true, run, error);
  } else if (f.open_path("/raw_data_1/detector_1/counts")) {
    ok = read_v2(f, period, false, run, error);
  } else {
    error = "it holds no muon run (neither /run/histogram_data_1 nor /raw_data_1 with counts)";
  }
  if (!ok) return false;
  run.dialect += f.hdf4() ? " (HDF4)" : " (HDF5)";
  for (Detector& d : run.detectors)
    if (d.dead_time_us < 0.0) {
      error = format("a dead time is negative (%g us)", d.dead_time_us);
      return false;
    }
  if (!(run.good_frames >= 0.0) || !std::isfinite(run.good_frames)) run.good_frames = 0.0;
  out = std::move(run);
  return true;
}

}  // namespace zeltra::runfiles
