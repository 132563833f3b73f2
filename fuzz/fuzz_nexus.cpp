// Builds a random muon NeXus tree through the NeXus library from the fuzzer's bytes and loads
// it as DATA does: the reader, the default groups and the dead-time correction.
//
// The bytes choose HDF4 or HDF5, the layout (v1, v2 dialect A or B), and for each dataset the
// reader looks for whether it is there, its type, rank, dimensions, values and attributes
// (units, good bins as numbers or texts), plus stray datasets. Raw bytes are never handed to
// the HDF libraries as a file: that would test them, not us. Whatever the tree, the reader must
// return; a run it accepts must be whole and consistent, and so must its groups.
#include <napi.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runfiles/groups.h"
#include "runfiles/nexus.h"

namespace {

using namespace zeltra::runfiles;

void check(bool ok) {
  if (!ok) std::abort();
}

// The fuzzer's bytes, read one decision at a time (zeros once they run out).
class Bytes {
 public:
  Bytes(const std::uint8_t* d, std::size_t n) : d_(d), n_(n) {}
  unsigned u8() { return i_ < n_ ? d_[i_++] : 0u; }
  unsigned pick(unsigned n) { return n == 0 ? 0 : u8() % n; }
  bool chance(unsigned in) { return pick(in) == 0; }
  std::int32_t i32() { return static_cast<std::int32_t>(u8() | u8() << 8 | u8() << 16 | u8() << 24); }

 private:
  const std::uint8_t* d_;
  std::size_t n_, i_ = 0;
};

enum class Role { kCounts, kScalar, kText, kPerDetector, kPerBin };

struct Item {
  const char* group;  // path of its group below the root, '/'-separated
  const char* name;
  Role role;
};

constexpr Item kV1[] = {
    {"run", "idf_version", Role::kScalar},
    {"run", "number", Role::kScalar},
    {"run", "title", Role::kText},
    {"run", "start_time", Role::kText},
    {"run", "stop_time", Role::kText},
    {"run/sample", "temperature", Role::kScalar},
    {"run/sample", "magnetic_field", Role::kScalar},
    {"run/instrument", "name", Role::kText},
    {"run/instrument/detector", "number", Role::kScalar},
    {"run/instrument/detector", "deadtimes", Role::kPerDetector},
    {"run/instrument/beam", "frames", Role::kScalar},
    {"run/histogram_data_1", "counts", Role::kCounts},
    {"run/histogram_data_1", "resolution", Role::kScalar},
    {"run/histogram_data_1", "grouping", Role::kPerDetector},
    {"run/histogram_data_2", "counts", Role::kCounts},
};
constexpr Item kV2A[] = {
    {"raw_data_1", "run_number", Role::kScalar},
    {"raw_data_1", "title", Role::kText},
    {"raw_data_1", "start_time", Role::kText},
    {"raw_data_1", "good_frames", Role::kScalar},
    {"raw_data_1/periods", "number", Role::kScalar},
    {"raw_data_1/periods", "good_frames", Role::kPerDetector},
    {"raw_data_1/instrument/detector_1", "counts", Role::kCounts},
    {"raw_data_1/instrument/detector_1", "resolution", Role::kScalar},
    {"raw_data_1/instrument/detector_1", "time_zero", Role::kPerDetector},
    {"raw_data_1/instrument/detector_1", "time_zero_bin", Role::kPerDetector},
    {"raw_data_1/instrument/detector_1", "dead_time", Role::kPerDetector},
    {"raw_data_1/instrument/detector_1", "grouping", Role::kPerDetector},
    {"raw_data_1/instrument/detector_1", "raw_time", Role::kPerBin},
    {"raw_data_1/sample", "temperature", Role::kScalar},
    {"raw_data_1/sample", "magnetic_field", Role::kScalar},
};
constexpr Item kV2B[] = {
    {"raw_data_1", "run_number", Role::kScalar},
    {"raw_data_1", "title", Role::kText},
    {"raw_data_1/detector_1", "counts", Role::kCounts},
    {"raw_data_1/detector_1", "histogram_resolution", Role::kScalar},
    {"raw_data_1/detector_1", "raw_time", Role::kPerBin},
    {"raw_data_1/instrument/detector_1", "time_zero_bin", Role::kPerDetector},
    {"raw_data_1/instrument/detector_1", "first_good_bin", Role::kPerDetector},
    {"raw_data_1/instrument/detector_1", "last_good_bin", Role::kPerDetector},
    {"raw_data_1/instrument/detector_1", "dead_time", Role::kPerDetector},
    {"raw_data_1/sample", "magnetic_field_1", Role::kScalar},
    {"raw_data_1/sample", "temperature_1", Role::kScalar},
};

const char* const kUnits[] = {"picoseconds", "ns", "nano.second", "\xc2\xb5s", "microsecond",
                              "kelvi", "mK", "gaus", "mT", "tesla", "", "x", "second"};
const char* const kAttrNames[] = {"t0_bin", "first_good_bin", "last_good_bin", "number",
                                  "length", "units"};
constexpr int kTypes[] = {NX_INT32, NX_INT32, NX_INT32, NX_INT16, NX_UINT8, NX_INT64,
                          NX_UINT32, NX_FLOAT32, NX_FLOAT64, NX_CHAR};

int width(int type) {
  switch (type) {
    case NX_INT16: return 2;
    case NX_UINT8: case NX_CHAR: return 1;
    case NX_INT64: case NX_FLOAT64: return 8;
    default: return 4;
  }
}

// Opens (making it where needed) each group of `path` from the root.
bool enter(NXhandle h, const std::string& path) {
  if (NXopenpath(h, "/") != NX_OK) return false;
  std::size_t start = 0;
  while (start < path.size()) {
    const std::size_t slash = path.find('/', start);
    const std::string name = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    const char* nxclass = start == 0 ? "NXentry" : "NXcollection";
    if (NXopengroup(h, name.c_str(), nxclass) != NX_OK &&
        (NXmakegroup(h, name.c_str(), nxclass) != NX_OK ||
         NXopengroup(h, name.c_str(), nxclass) != NX_OK))
      return false;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return true;
}

void put_attributes(NXhandle h, Bytes& b) {
  for (unsigned n = b.pick(4); n > 0; --n) {
    const char* name = kAttrNames[b.pick(std::size(kAttrNames))];
    if (b.chance(2)) {
      const std::string v = std::strcmp(name, "units") == 0 ? kUnits[b.pick(std::size(kUnits))]
                                                            : std::to_string(b.i32() % 3000);
      if (!v.empty()) NXputattr(h, name, const_cast<char*>(v.c_str()), static_cast<int>(v.size()), NX_CHAR);
    } else {
      std::int32_t v = b.chance(2) ? static_cast<std::int32_t>(b.pick(300)) : b.i32();
      NXputattr(h, name, &v, 1, NX_INT32);
    }
  }
}

void put_item(NXhandle h, const Item& item, Bytes& b, int ndet, int nbins) {
  if (!enter(h, item.group)) return;
  const int type = b.chance(3) ? kTypes[b.pick(std::size(kTypes))]
                   : item.role == Role::kText ? NX_CHAR
                   : item.role == Role::kCounts ? NX_INT32
                                                : (b.chance(2) ? NX_FLOAT32 : NX_INT32);
  std::vector<int> dims;
  switch (item.role) {
    case Role::kCounts: dims = {ndet, nbins}; break;
    case Role::kScalar: dims = {1}; break;
    case Role::kText: dims = {static_cast<int>(1 + b.pick(40))}; break;
    case Role::kPerDetector: dims = {ndet}; break;
    case Role::kPerBin: dims = {nbins + static_cast<int>(b.pick(2))}; break;
  }
  if (b.chance(6)) {  // another shape altogether
    dims.clear();
    for (unsigned r = 1 + b.pick(3); r > 0; --r) dims.push_back(static_cast<int>(1 + b.pick(60)));
  } else if (item.role == Role::kCounts && b.chance(4)) {
    dims.insert(dims.begin(), static_cast<int>(1 + b.pick(3)));  // periods
  }
  std::size_t n = 1;
  for (int d : dims) n *= static_cast<std::size_t>(d);
  std::vector<unsigned char> v(n * static_cast<std::size_t>(width(type)));
  // Values: mostly plausible (small counts, bins and widths), sometimes the raw bytes.
  const bool raw = b.chance(5);
  const unsigned scale = 1 + b.pick(2000);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t x = raw ? static_cast<std::uint64_t>(b.i32()) : (i * 2654435761u + scale) % scale;
    unsigned char* p = v.data() + i * static_cast<std::size_t>(width(type));
    if (type == NX_FLOAT32) {
      const float f = raw ? static_cast<float>(static_cast<std::int32_t>(x)) / 1000.0f : static_cast<float>(x) / 100.0f;
      std::memcpy(p, &f, 4);
    } else if (type == NX_FLOAT64) {
      const double f = static_cast<double>(static_cast<std::int64_t>(x)) / 100.0;
      std::memcpy(p, &f, 8);
    } else if (type == NX_CHAR) {
      *p = static_cast<unsigned char>(raw ? x : "2008-03-12T10:13:45 kelvin"[i % 26]);
    } else {
      std::memcpy(p, &x, static_cast<std::size_t>(width(type)));
    }
  }
  if (NXmakedata(h, item.name, type, static_cast<int>(dims.size()), dims.data()) != NX_OK) return;
  if (NXopendata(h, item.name) != NX_OK) return;
  NXputdata(h, v.data());
  put_attributes(h, b);
  NXclosedata(h);
}

void check_run(const Run& run) {
  check(run.nbins >= 2 && run.bin_width_us > 0.0 && !run.detectors.empty());
  check(run.period >= 1 && run.period <= run.periods);
  // Every detector's counts lie inside the area the reader filled.
  check(run.count_stride >= static_cast<std::size_t>(run.nbins));
  check(run.first_count + (run.detectors.size() - 1) * run.count_stride +
            static_cast<std::size_t>(run.nbins) <=
        run.area.size());
  for (const Detector& d : run.detectors) {
    check(d.t0_bin >= 1 && d.t0_bin <= run.nbins);
    check(d.first_good >= 1 && d.first_good <= d.last_good && d.last_good <= run.nbins);
    check(d.dead_time_us >= 0.0);
  }
  bool from_file = false;
  const Groups groups = default_groups(run, from_file);
  check(!groups.empty() && groups.size() <= static_cast<std::size_t>(kMaxGroups));
  for (bool dead_time : {true, false}) {
    const Grouped g = group_run(run, groups, dead_time);
    check(g.hists.size() == groups.size());
    check(g.largest_correction_percent >= 0.0);
    for (const GroupHistogram& h : g.hists) {
      check(static_cast<int>(h.counts.size()) == run.nbins);
      for (std::int32_t c : h.counts) check(c >= 0);
      check(h.first_good <= h.last_good);
    }
  }
}

const std::string& scratch_file() {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/fuzz_nexus." + std::to_string(::getpid()) + ".nxs";
  }();
  return path;
}

}  // namespace

// The NeXus library's HDF4 layer does not free the group listing it makes to find a path
// (NX4initgroupdir inside NXopenpath): a few bytes per file, not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libNeXus.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes b(data, size);
  const bool hdf4 = b.chance(8);  // HDF4 files are slower to write: fewer of them
  const unsigned layout = b.pick(3);
  const int ndet = static_cast<int>(1 + b.pick(12));
  const int nbins = static_cast<int>(b.pick(300));
  const std::string& path = scratch_file();
  NXMDisableErrorReporting();
  NXhandle h = nullptr;
  if (NXopen(path.c_str(), hdf4 ? NXACC_CREATE4 : NXACC_CREATE5, &h) != NX_OK) return 0;
  const Item* items = layout == 0 ? kV1 : layout == 1 ? kV2A : kV2B;
  const std::size_t count = layout == 0 ? std::size(kV1) : layout == 1 ? std::size(kV2A) : std::size(kV2B);
  for (std::size_t i = 0; i < count; ++i)
    if (!b.chance(5)) put_item(h, items[i], b, ndet, std::max(nbins, 1));
  // A stray dataset from another layout now and then.
  if (b.chance(3)) put_item(h, kV2A[b.pick(std::size(kV2A))], b, ndet, std::max(nbins, 1));
  NXclose(&h);

  Run run;
  std::string error;
  const int period = static_cast<int>(1 + b.pick(3));
  if (read_nexus_file(path, period, run, error)) {
    check_run(run);
  } else {
    check(!error.empty());
  }
  std::remove(path.c_str());
  return 0;
}
