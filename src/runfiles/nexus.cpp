// The muon NeXus reader: a thin layer over the NeXus library (datasets and attributes read
// whatever their stored type), then one function per layout that finds the run in the tree.
#include "runfiles/nexus.h"

#include <fcntl.h>
#include <napi.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "output/shared_library.h"
#include "runfiles/dates.h"
#include "runfiles/hdf4_check.h"
#include "runfiles/recognise.h"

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

// ===== The library, loaded at the first NeXus file ============================================
//
// The NeXus library brings HDF4, HDF5 and what they use (curl, TLS, Kerberos: some forty shared
// libraries) with it. Linked to the program they were mapped and relocated at every start, in
// sessions that read no NeXus file at all. So it is opened by the name the dynamic loader knows
// it by (its soname, found when the program was built) when the first NeXus file is read, and
// its functions are looked up once, with the types of napi.h's own declarations (napi.h names
// them by macros: NXopen is the library's nxiopen, and so on).

#define ZELTRA_NAPI_FUNCTIONS(X)                                                             \
  X(NXMDisableErrorReporting) X(NXopen) X(NXclose) X(NXopengroup) X(NXclosegroup)         \
  X(NXopendata) X(NXclosedata) X(NXgetinfo) X(NXgetdata) X(NXgetslab) X(NXinitattrdir)    \
  X(NXgetnextattra) X(NXgetattrainfo) X(NXgetattr) X(NXinitgroupdir) X(NXgetgroupinfo)    \
  X(NXgetnextentry)
#define ZELTRA_NAPI_TEXT(name) #name
#define ZELTRA_NAPI_NAME(name) ZELTRA_NAPI_TEXT(name)  // the library's name of a napi.h call

struct Napi {
#define ZELTRA_NAPI_POINTER(name) decltype(&::name) name = nullptr;
  ZELTRA_NAPI_FUNCTIONS(ZELTRA_NAPI_POINTER)
#undef ZELTRA_NAPI_POINTER
};

std::string napi_library = ZELTRA_NEXUS_SONAME;
Napi napi_calls;
bool napi_loaded = false;

// Loads the library once; false (and `error` says why) when it does not load.
bool load_napi(std::string& error) {
  if (napi_loaded) return true;
  std::string why;
  void* lib = open_shared_library(napi_library, why);
  Napi calls;
  bool found = lib != nullptr;
#define ZELTRA_NAPI_LOOKUP(name)                                                      \
  found = found &&                                                                    \
          find_library_function(lib, napi_library, ZELTRA_NAPI_NAME(name), calls.name, why);
  ZELTRA_NAPI_FUNCTIONS(ZELTRA_NAPI_LOOKUP)
#undef ZELTRA_NAPI_LOOKUP
  if (!found) {
    error = "the NeXus library does not load: " + why;
    return false;
  }
  napi_calls = calls;
  napi_loaded = true;
  return true;
}

// The library's calls; only once load_napi has succeeded.
const Napi& napi() { return napi_calls; }

}  // namespace

void use_nexus_library(std::string_view soname) {
  napi_library = soname.empty() ? std::string(ZELTRA_NEXUS_SONAME) : std::string(soname);
  napi_loaded = false;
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
  std::string text;
};

// The shape and type of a dataset, checked to be one a run can hold.
struct Shape {
  int type = 0;
  std::vector<std::int64_t> dims;
  std::int64_t size = 0;  // elements
};

class NexusFile {
 public:
  NexusFile() = default;
  NexusFile(const NexusFile&) = delete;
  NexusFile& operator=(const NexusFile&) = delete;
  ~NexusFile() { close(); }
  bool open(const std::string& path, bool hdf4) {
    napi().NXMDisableErrorReporting();
    open_ = napi().NXopen(path.c_str(), NXACC_READ, &h_) == NX_OK;
    path_ = path;
    hdf4_ = hdf4;
    return open_;
  }
  bool hdf4() const { return hdf4_; }

  // Closes the dataset and the groups open, then the file. The HDF4 layer keeps a file whose
  // objects are still open in its table of open files, and would take a later file of the same
  // name for that one (and read its own stale records of it).
  void close() {
    if (!open_) return;
    if (data_open_) napi().NXclosedata(h_);
    data_open_ = false;
    current_.clear();
    for (; !stack_.empty(); stack_.pop_back()) napi().NXclosegroup(h_);
    napi().NXclose(&h_);
    open_ = false;
  }

  // Opens the dataset at `path` (absolute): the groups along it, from those open already (each
  // group is opened once while the reads stay inside it), then the dataset by its name.
  bool open_data(const std::string& path) {
    if (path == current_) return true;
    current_.clear();
    if (data_open_) napi().NXclosedata(h_);
    data_open_ = false;
    const std::vector<std::string> parts = split(path);
    if (parts.empty() || !enter(parts, parts.size() - 1)) return false;
    if (napi().NXopendata(h_, parts.back().c_str()) != NX_OK) return false;
    data_open_ = true;
    current_ = path;
    return true;
  }

  // The entries of the group at `path`, name -> class ("SDS" for a dataset); nothing when
  // there is no such group.
  const std::map<std::string, std::string>* entries(const std::string& path) {
    if (data_open_) napi().NXclosedata(h_);
    data_open_ = false;
    current_.clear();
    const std::vector<std::string> parts = split(path);
    if (!enter(parts, parts.size())) return nullptr;
    return &listing();
  }

  // The shape of the dataset at `path`, checked: at most four dimensions, none empty, at most
  // kMaxElements values of a type that holds numbers or text.
  std::optional<Shape> shape(const std::string& path, std::string* why = nullptr) {
    if (!open_data(path)) return std::nullopt;
    int rank = 0, type = 0;
    int dims[NX_MAXRANK] = {};
    if (napi().NXgetinfo(h_, &rank, dims, &type) != NX_OK || rank < 1 || rank > 4) {
      if (why) *why = format("%s has no shape that can be read", path.c_str());
      return std::nullopt;
    }
    Shape s;
    s.type = type;
    s.size = 1;
    for (int i = 0; i < rank; ++i) {
      if (dims[i] < 1) {
        if (why) *why = format("%s has an empty dimension", path.c_str());
        return std::nullopt;
      }
      s.dims.push_back(dims[i]);
      s.size *= dims[i];
      if (s.size > kMaxElements) {
        if (why) *why = format("%s is too large for a run (%lld values or more)", path.c_str(),
                               static_cast<long long>(s.size));
        return std::nullopt;
      }
    }
    if (type_size(type) == 0) {
      if (why) *why = format("%s is of a type that holds no numbers or text", path.c_str());
      return std::nullopt;
    }
    return s;
  }

  // The whole of the dataset open (after shape()), or a slab of it: `count` elements from
  // `start` along each dimension.
  bool get(void* data) { return data_open_ && napi().NXgetdata(h_, data) == NX_OK; }
  bool get_slab(void* data, const std::vector<int>& start, const std::vector<int>& count) {
    return data_open_ && napi().NXgetslab(h_, data, start.data(), count.data()) == NX_OK;
  }

  // The dataset at `path` (absolute), or nothing when there is none or it cannot be read.
  std::optional<Dataset> read(const std::string& path, std::string* why = nullptr) {
    const std::optional<Shape> s = shape(path, why);
    if (!s) return std::nullopt;
    Dataset d;
    d.type = s->type;
    d.dims = s->dims;
    const std::size_t n = static_cast<std::size_t>(s->size);
    // Room beyond the data: the HDF libraries may add a terminating NUL to texts.
    std::vector<unsigned char> buf(n * type_size(s->type) + 16, 0);
    if (!get(buf.data())) {
      if (why) *why = format("%s cannot be read", path.c_str());
      return std::nullopt;
    }
    if (s->type == NX_CHAR) {
      // A text, or an array of texts of which the first is taken.
      const std::size_t len = static_cast<std::size_t>(d.dims.back());
      d.text = clean_text(reinterpret_cast<const char*>(buf.data()), len);
      return d;
    }
    d.values.resize(n);
    for (std::size_t i = 0; i < n; ++i) d.values[i] = element(buf, s->type, i);
    return d;
  }

  // An attribute of the dataset at `path`: its text, or its numbers as text-free values.
  struct Attribute {
    std::string text;
    std::vector<double> values;
  };
  std::optional<Attribute> attribute(const std::string& path, const char* name) {
    if (!open_data(path)) return std::nullopt;
    NXname found{};
    int len = 0, type = 0;
    if (!find_attribute(name, found, len, type)) return std::nullopt;
    const std::size_t width = type_size(type);
    if (len < 1 || len > kMaxAttributeLength || width == 0) return std::nullopt;
    std::vector<unsigned char> buf(static_cast<std::size_t>(len + 1) * width + 16, 0);
    int l = type == NX_CHAR ? len + 1 : len;
    int t = type;
    if (napi().NXgetattr(h_, found, buf.data(), &l, &t) != NX_OK || t != type) return std::nullopt;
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

  static std::vector<std::string> split(const std::string& path) {
    std::vector<std::string> parts;
    for (std::size_t at = 0; at < path.size();) {
      const std::size_t slash = path.find('/', at);
      const std::size_t end = slash == std::string::npos ? path.size() : slash;
      if (end > at) parts.push_back(path.substr(at, end - at));
      at = end + 1;
    }
    return parts;
  }

  // The group open now, as a path from the root ("" at the root).
  std::string here() const {
    std::string p;
    for (const std::string& g : stack_) p += "/" + g;
    return p;
  }

  // Opens the groups parts[0 ... n-1], keeping those open already that lie on the way.
  bool enter(const std::vector<std::string>& parts, std::size_t n) {
    std::size_t common = 0;
    while (common < stack_.size() && common < n && stack_[common] == parts[common]) ++common;
    while (stack_.size() > common) {
      napi().NXclosegroup(h_);
      stack_.pop_back();
    }
    while (stack_.size() < n) {
      const std::string& name = parts[stack_.size()];
      const std::string path = here() + "/" + name;
      if (absent_.count(path) != 0) return false;
      switch (open_group(name)) {
        case Step::kOpen:
          stack_.push_back(name);
          break;
        case Step::kAbsent:
          absent_.insert(path);
          return false;
        case Step::kLost:
          if (!guesses_) return false;  // lost even by the listings' classes: give up
          // The library entered a group of another class while refusing it, and its idea of
          // where it is no longer holds: start again from a fresh open of the file, going by
          // the groups' listings from here on.
          close();
          listed_.clear();
          absent_.clear();
          guesses_ = false;
          open_ = napi().NXopen(path_.c_str(), NXACC_READ, &h_) == NX_OK;
          if (!open_) return false;
          break;
      }
    }
    return true;
  }

  enum class Step { kOpen, kAbsent, kLost };

  // Opens group `name` of the group open now. A group is opened with the class muon files give
  // it; only when that fails (or no class is usual for it) is the group listed, once, for its
  // class: a listing asks the library for the class of every entry, which in HDF5 costs as
  // much as reading a dozen datasets.
  Step open_group(const std::string& name) {
    const char* guess = guesses_ ? usual_class(stack_, name) : nullptr;
    if (guess != nullptr && listed_.find(here()) == listed_.end()) {
      if (napi().NXopengroup(h_, name.c_str(), guess) == NX_OK) return Step::kOpen;
      if (!still_here(name)) return Step::kLost;
      // HDF5 goes into a group of another class even as it refuses it: a refusal that leaves
      // it where it was means that there is no group of that name. HDF4 stays where it was
      // either way, and its (cheap) listing tells.
      if (!hdf4_) return Step::kAbsent;
    }
    const auto& entries = listing();
    const auto e = entries.find(name);
    if (e == entries.end() || e->second == "SDS") return Step::kAbsent;
    if (napi().NXopengroup(h_, name.c_str(), e->second.c_str()) == NX_OK) return Step::kOpen;
    return still_here(name) ? Step::kAbsent : Step::kLost;
  }

  // After a refused NXopengroup of `name`: true when the library stayed in the group it was
  // in (it does for a name that is not there), false when it went into `name` all the same
  // (HDF5 does so for a group of another class).
  bool still_here(const std::string& name) {
    int items = 0;
    NXname group{}, nxclass{};
    if (napi().NXgetgroupinfo(h_, &items, group, nxclass) != NX_OK) return false;
    const std::string_view g(group, strnlen(group, sizeof group));
    return !(g == name || (g.size() > name.size() && g.ends_with(name) &&
                           g[g.size() - name.size() - 1] == '/'));
  }

  // The entries of the group open now, listed once.
  const std::map<std::string, std::string>& listing() {
    const std::string at = here();
    auto it = listed_.find(at);
    if (it != listed_.end()) return it->second;
    std::map<std::string, std::string> entries;
    if (napi().NXinitgroupdir(h_) == NX_OK) {
      NXname entry{}, nxclass{};
      int type = 0;
      for (int guard = 0; guard < 100000; ++guard) {
        if (napi().NXgetnextentry(h_, entry, nxclass, &type) != NX_OK) break;
        entries.emplace(std::string(entry, strnlen(entry, sizeof entry)),
                        std::string(nxclass, strnlen(nxclass, sizeof nxclass)));
      }
    }
    return listed_.emplace(at, std::move(entries)).first->second;
  }

  // Attribute `name` of the dataset open: its exact name, length and type. HDF5 files are
  // asked for it by name; the HDF4 layer has no such call, and its attributes are listed.
  bool find_attribute(const char* name, NXname found, int& len, int& type) {
    std::snprintf(found, sizeof(NXname), "%s", name);
    if (!hdf4_) {
      int rank = 0;
      int dims[NX_MAXRANK] = {};
      if (napi().NXgetattrainfo(h_, found, &rank, dims, &type) != NX_OK) return false;
      len = attribute_length(rank, dims);
      return true;
    }
    if (napi().NXinitattrdir(h_) != NX_OK) return false;
    for (int guard = 0; guard < 1000; ++guard) {
      NXname attr{};
      int rank = 0, t = 0;
      int dims[NX_MAXRANK] = {};
      if (napi().NXgetnextattra(h_, attr, &rank, dims, &t) != NX_OK) return false;
      if (std::strncmp(attr, name, sizeof attr) == 0) {
        std::memcpy(found, attr, sizeof attr);
        len = attribute_length(rank, dims);
        type = t;
        return true;
      }
    }
    return false;
  }
  // HDF4 reports a single value as rank 0.
  static int attribute_length(int rank, const int* dims) {
    long l = 1;
    for (int i = 0; i < std::clamp(rank, 0, 4); ++i) l = dims[i] < 1 ? 0 : std::min(l * dims[i], 1L << 20);
    return static_cast<int>(l);
  }

  // The class muon NeXus files give group `name` inside the groups `parents` (nullptr: none
  // known).
  static const char* usual_class(const std::vector<std::string>& parents, const std::string& name) {
    static const std::pair<const char*, const char*> kUsual[] = {
        {"raw_data_1", "NXentry"},  {"run", "NXentry"},     {"instrument", "NXinstrument"},
        {"detector", "NXdetector"}, {"sample", "NXsample"}, {"beam", "NXbeam"},
        {"periods", "NXperiod"}};
    for (const auto& [n, c] : kUsual)
      if (name == n) return c;
    if (name.rfind("histogram_data_", 0) == 0) return "NXdata";
    // v2: the detector's description under the instrument, its counts (dialect B) beside it.
    if (name == "detector_1")
      return !parents.empty() && parents.back() == "instrument" ? "NXdetector" : "NXdata";
    return nullptr;
  }

  NXhandle h_ = nullptr;
  bool open_ = false;
  bool hdf4_ = false;
  std::string current_;              // the dataset open
  std::vector<std::string> stack_;   // the groups open, from the root
  std::string path_;                 // the file's
  bool guesses_ = true;              // groups are opened with their usual class first
  bool data_open_ = false;
  // The entries of every group listed so far (by its path), name -> class ("SDS": a dataset).
  std::map<std::string, std::map<std::string, std::string>> listed_;
  std::set<std::string> absent_;     // groups looked for and not there (by their path)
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

// The counts of one period as detectors x bins, from the dataset open (of shape `c`) into
// the run's count area. `c` is [detectors, bins] or [periods, detectors, bins]; a v1 file may
// also store them flat with `number` and `length` attributes. Only the period loaded is read.
bool take_counts(NexusFile& f, const Shape& c, int period, int ndet_hint, int nbins_hint, Run& run,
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
  run.first_count = 0;
  run.count_stride = static_cast<std::size_t>(nbins);
  const std::size_t n = static_cast<std::size_t>(ndet * nbins);
  std::int32_t* area = run.area.prepare(n);
  // One period of [periods, detectors, bins]: a slab of the dataset.
  const bool slab = c.dims.size() == 3 && periods > 1;
  const std::vector<int> start = {period - 1, 0, 0};
  const std::vector<int> count = {1, static_cast<int>(ndet), static_cast<int>(nbins)};
  if (c.type == NX_INT32) {
    // The bulk of a run, read straight into the area.
    if (!(slab ? f.get_slab(area, start, count) : f.get(area))) {
      error = format("%s cannot be read", path.c_str());
      return false;
    }
    if (any_negative(area, n)) {
      const std::size_t at = static_cast<std::size_t>(std::find_if(area, area + n, [](std::int32_t v) { return v < 0; }) - area);
      error = format("%s: detector %lld, bin %lld holds the count %d", path.c_str(),
                     static_cast<long long>(at / run.count_stride + 1),
                     static_cast<long long>(at % run.count_stride), area[at]);
      return false;
    }
    return true;
  }
  // Counts of another integer type: read in their own type and checked one by one.
  const std::size_t width = type_size(c.type);
  std::vector<unsigned char> buf((slab ? n : static_cast<std::size_t>(c.size)) * width + 16, 0);
  if (!(slab ? f.get_slab(buf.data(), start, count) : f.get(buf.data()))) {
    error = format("%s cannot be read", path.c_str());
    return false;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const double v = element(buf, c.type, i);
    if (!(v >= 0.0) || v > 2147483647.0) {
      error = format("%s: detector %lld, bin %lld holds the count %.0f", path.c_str(),
                     static_cast<long long>(i / run.count_stride + 1),
                     static_cast<long long>(i % run.count_stride), v);
      return false;
    }
    area[i] = static_cast<std::int32_t>(v);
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

// The reads of each layout go group by group, so that each group is opened once; the checks
// that refuse a file come in the same order whatever the order of the reads.

// Periods of a v1 file: histogram_data_1, _2, ... while each holds counts.
int v1_periods(NexusFile& f) {
  int periods = 0;
  while (periods < 1000) {
    const std::string name = "histogram_data_" + std::to_string(periods + 1);
    const auto* run = f.entries("/run");
    if (run == nullptr) break;
    const auto e = run->find(name);
    if (e == run->end() || e->second == "SDS") break;
    const auto* hist = f.entries("/run/" + name);
    if (hist == nullptr) break;
    const auto c = hist->find("counts");
    if (c == hist->end() || c->second != "SDS") break;
    ++periods;
  }
  return periods;
}

bool read_v1(NexusFile& f, int period, Run& run, std::string& error) {
  run.format = Format::kNexusV1;
  run.dialect = "v1";
  const int periods = v1_periods(f);
  const std::string hist = "/run/histogram_data_" + std::to_string(period);
  const std::string counts_path = hist + "/counts";
  std::string why;
  const auto counts = f.shape(counts_path, &why);
  if (!counts) {
    error = periods > 0 && (period < 1 || period > periods)
                ? format("the file holds %d periods, not period %d", periods, period)
                : (why.empty() ? format("the file has no counts (%s)", counts_path.c_str()) : why);
    return false;
  }
  // The counts' attributes, read while the counts are open: their shape when they are stored
  // flat, t0 and the good bins.
  int ndet = 0, len = 0;
  if (counts->dims.size() == 1) {
    ndet = static_cast<int>(attribute_number(f.attribute(counts_path, "number")).value_or(0));
    len = static_cast<int>(attribute_number(f.attribute(counts_path, "length")).value_or(0));
  }
  const auto t0_bin = attribute_number(f.attribute(counts_path, "t0_bin"));
  const auto first_good = attribute_number(f.attribute(counts_path, "first_good_bin"));
  const auto last_good = attribute_number(f.attribute(counts_path, "last_good_bin"));
  if (!take_counts(f, *counts, 1, ndet, len, run, error, counts_path)) return false;
  run.periods = std::max(periods, 1);
  run.period = period;
  if (!bin_width_from(f, hist + "/resolution", 1e-6, run, error)) return false;
  const auto every = [&](const std::optional<double>& v) {
    return v ? std::vector<double>(run.detectors.size(), *v) : std::vector<double>{};
  };
  const std::vector<double> t0 = every(t0_bin);
  if (t0.empty()) {
    error = format("the file gives no t0 bin (attribute t0_bin of %s)", counts_path.c_str());
    return false;
  }
  if (!set_markers(run, t0, every(first_good), every(last_good), 1, error)) return false;
  for (Detector& d : run.detectors) d.t0_us = (d.t0_bin - 0.5) * run.bin_width_us;
  grouping(f.read(hist + "/grouping"), run);
  run.run_number = static_cast<int>(first_number(f.read("/run/number")).value_or(0));
  run.title = text_of(f, "/run/title");
  run.time_begin = date_time_iso(text_of(f, "/run/start_time"));
  run.time_end = date_time_iso(text_of(f, "/run/stop_time"));
  run.instrument = text_of(f, "/run/instrument/name");
  run.orientation = text_of(f, "/run/instrument/detector/orientation");
  dead_times(per_detector(f.read("/run/instrument/detector/deadtimes"), run.detectors.size(), 1),
             run);
  run.good_frames = first_number(f.read("/run/instrument/beam/frames")).value_or(0.0);
  run.sample = text_of(f, "/run/sample/name");
  read_temperature(f, "/run/sample/temperature", run);
  read_field(f, "/run/sample/magnetic_field", run);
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
  const std::string counts_path = det + "/counts";
  run.format = Format::kNexusV2;
  run.dialect = dialect_a ? "v2 A" : "v2 B";
  std::string why;
  const auto counts = f.shape(counts_path, &why);
  if (!counts) {
    error = why.empty() ? format("the file has no counts (%s)", counts_path.c_str()) : why;
    return false;
  }
  if (counts->dims.size() == 2 && period != 1) {
    error = format("the file holds 1 period, not period %d", period);
    return false;
  }
  if (!take_counts(f, *counts, period, 0, 0, run, error, counts_path)) return false;
  if (counts->dims.size() == 2) run.periods = 1;
  run.period = period;
  const std::size_t ndet = run.detectors.size();
  if (dialect_a) {
    const std::vector<double> first = counts_attribute(f, counts_path, "first_good_bin", ndet);
    const std::vector<double> last = counts_attribute(f, counts_path, "last_good_bin", ndet);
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
    if (!set_markers(run, t0, first, last, 0, error)) return false;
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
  run.instrument = text_of(f, e + "/instrument/name");
  run.run_number = static_cast<int>(first_number(f.read(e + "/run_number")).value_or(0));
  run.title = text_of(f, e + "/title");
  run.time_begin = date_time_iso(text_of(f, e + "/start_time"));
  run.time_end = date_time_iso(text_of(f, e + "/end_time"));
  // The periods' own group only for counts of several periods.
  std::vector<double> frames;
  if (counts->dims.size() == 3) {
    const int periods_given =
        static_cast<int>(first_number(f.read(e + "/periods/number")).value_or(1));
    if (periods_given > 1 && periods_given != run.periods)
      run.notes.push_back(format("periods/number says %d periods, the counts hold %d",
                                 periods_given, run.periods));
    if (run.periods > 1) frames = per_detector(f.read(e + "/periods/good_frames"), 1, period);
  }
  run.good_frames =
      !frames.empty() ? frames[0] : first_number(f.read(e + "/good_frames")).value_or(0.0);
  const std::string t = dialect_a ? "/sample/temperature" : "/sample/temperature_1";
  const std::string b = dialect_a ? "/sample/magnetic_field" : "/sample/magnetic_field_1";
  run.sample = text_of(f, e + "/sample/name");
  read_temperature(f, e + t, run);
  read_field(f, e + b, run);
  return true;
}

}  // namespace

bool read_nexus_file(const std::string& path, int period, Run& out, std::string& error) {
  return read_nexus_file(path, recognise_file(path) == FileKind::kHdf4, period, out, error);
}

bool read_nexus_file(const std::string& path, bool hdf4, int period, Run& out, std::string& error) {
  if (!load_napi(error)) return false;
  if (hdf4) {
    // The HDF4 layer reads past a damaged header and crashes: the file is checked first.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      error = "the file cannot be opened";
      return false;
    }
    const bool sound = hdf4_structure_sound(fd, error);
    ::close(fd);
    if (!sound) return false;
  }
  NexusFile f;
  if (!f.open(path, hdf4)) {
    error = "the NeXus library cannot open it (a damaged HDF file)";
    return false;
  }
  Run run;
  run.kind = "muon NeXus";
  run.laboratory = "ISIS";
  run.pulsed = true;
  bool ok = false;
  if (f.open_data("/run/histogram_data_1/counts") || f.open_data("/run/idf_version")) {
    ok = read_v1(f, period, run, error);
  } else if (f.open_data("/raw_data_1/instrument/detector_1/counts")) {
    ok = read_v2(f, period, true, run, error);
  } else if (f.open_data("/raw_data_1/detector_1/counts")) {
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
