// Loading a run through the run-file library against reading the same file into memory.
//
// The run: 10 histograms of 262,144 bins each, packed, with pikgen's counts (its default
// detectors, decay, precession, background and Poisson noise), written once by the built
// pikgen into a scratch directory.
//
//   load       PIK_openRead, PIK_getHistData of every histogram into the caller's area (one
//              area for all ten, allocated and touched once beforehand, as the run store is),
//              PIK_closeRead
//   reference  fopen, one fread of the whole file into a buffer allocated for it, fclose, free
//
// The two are run alternately, so that both see the same machine load, until each has run at
// least 21 times and for about a second in all; the figure is the ratio of their medians.
//
// open_mib: the most heap, in MiB (2^20 bytes), that the library holds at any moment between
// the start of PIK_openRead and the return of the last PIK_getHistData, the caller's area not
// counted. It is measured in one untimed pass by counting every block this program's malloc,
// calloc, realloc and free hand out and take back (their usable sizes), the peak of what is
// live minus what was live before the open.
//
// One line:
//   pik_load ratio=<load / reference> open_mib=<peak heap of the library>
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "pik/pik_friendly.h"

// ===== Heap accounting =======================================================================
//
// glibc's own allocator stays underneath (its __libc_ entry points); these wrappers only add
// up the usable size of every live block.

extern "C" {
void* __libc_malloc(std::size_t n);
void* __libc_calloc(std::size_t n, std::size_t size);
void* __libc_realloc(void* p, std::size_t n);
void* __libc_memalign(std::size_t alignment, std::size_t n);
void __libc_free(void* p);
}

namespace {

std::int64_t g_live = 0;  // bytes in live blocks
std::int64_t g_peak = 0;

void* counted(void* p) {
  if (p) {
    g_live += static_cast<std::int64_t>(malloc_usable_size(p));
    g_peak = std::max(g_peak, g_live);
  }
  return p;
}
void uncount(void* p) {
  if (p) g_live -= static_cast<std::int64_t>(malloc_usable_size(p));
}

}  // namespace

extern "C" {
void* malloc(std::size_t n) noexcept { return counted(__libc_malloc(n)); }
void* calloc(std::size_t n, std::size_t size) noexcept { return counted(__libc_calloc(n, size)); }
void* realloc(void* p, std::size_t n) noexcept {
  uncount(p);
  void* q = __libc_realloc(p, n);
  if (!q && n != 0) {
    counted(p);  // the old block is still there
    return nullptr;
  }
  return counted(q);
}
void free(void* p) noexcept {
  uncount(p);
  __libc_free(p);
}
void* memalign(std::size_t alignment, std::size_t n) noexcept {
  return counted(__libc_memalign(alignment, n));
}
void* aligned_alloc(std::size_t alignment, std::size_t n) noexcept {
  return counted(__libc_memalign(alignment, n));
}
int posix_memalign(void** out, std::size_t alignment, std::size_t n) noexcept {
  void* p = counted(__libc_memalign(alignment, n));
  if (!p) return 12;  // ENOMEM
  *out = p;
  return 0;
}
}

namespace {

using namespace zeltra::pik;
using zeltra::bench::Clock;
using zeltra::bench::fail;
using zeltra::bench::median;
using zeltra::bench::seconds_since;

constexpr int kHists = 10;
constexpr int kBins = 262144;
volatile unsigned g_sink = 0;

// Opens the run, fetches every histogram into `bins`, closes it.
void load(const std::string& path, std::vector<std::uint32_t>& bins) {
  int format = 0;
  const int h = PIK_openRead(path.c_str(), &format);
  if (h < 0) fail("cannot open " + path);
  for (int k = 1; k <= kHists; ++k)
    if (PIK_getHistData(h, k, bins.data() + static_cast<std::size_t>(k - 1) * kBins) != 1)
      fail("histogram " + std::to_string(k) + " not read");
  PIK_closeRead(h);
}

// Reads the whole file into memory once.
void reference(const std::string& path, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) fail("cannot open " + path);
  auto* area = static_cast<unsigned char*>(std::malloc(size));
  if (!area || std::fread(area, 1, size, f) != size) fail("cannot read " + path);
  std::fclose(f);
  g_sink = g_sink + area[size / 2];  // the read may not be optimised away
  std::free(area);
}

}  // namespace

int main() {
  char dir_template[] = "/tmp/bench_pik_load.XXXXXX";
  if (!::mkdtemp(dir_template)) fail("cannot make a scratch directory");
  const std::string dir = dir_template;
  const std::string path = dir + "/run.pik";
  const std::string cmd = std::string(PIKGEN_PATH) + " --out '" + path + "' --hists " +
                          std::to_string(kHists) + " --bins " + std::to_string(kBins) +
                          " --bytes-per-bin 0 --seed 1";
  if (std::system(cmd.c_str()) != 0) fail("pikgen failed: " + cmd);
  const std::size_t size = std::filesystem::file_size(path);

  std::vector<std::uint32_t> bins(static_cast<std::size_t>(kHists) * kBins, 1);

  // Heap held by the library, in an untimed pass.
  const std::int64_t before = g_live;
  g_peak = g_live;
  {
    int format = 0;
    const int h = PIK_openRead(path.c_str(), &format);
    if (h < 0) fail("cannot open " + path);
    for (int k = 1; k <= kHists; ++k)
      PIK_getHistData(h, k, bins.data() + static_cast<std::size_t>(k - 1) * kBins);
    const std::int64_t peak = g_peak;
    PIK_closeRead(h);
    g_peak = peak;
  }
  const double open_mib = static_cast<double>(g_peak - before) / (1024.0 * 1024.0);

  std::vector<double> t_load, t_ref;
  double total = 0;
  while (total < 1.0 || t_load.size() < 21) {
    auto t0 = Clock::now();
    reference(path, size);
    t_ref.push_back(seconds_since(t0));
    t0 = Clock::now();
    load(path, bins);
    t_load.push_back(seconds_since(t0));
    total += t_ref.back() + t_load.back();
  }
  const double ratio = median(t_load) / median(t_ref);

  std::filesystem::remove_all(dir);
  std::printf("pik_load ratio=%.2f open_mib=%.2f\n", ratio, open_mib);
  return 0;
}
