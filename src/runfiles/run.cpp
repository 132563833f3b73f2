// The count area and small queries on a run.
#include "runfiles/run.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <new>

namespace zeltra::runfiles {

namespace {

constexpr std::size_t kLargestSpare = (std::size_t{32} << 20) / sizeof(std::int32_t);

// From 256 KiB on, an area is aligned to 2 MiB and made of whole 2 MiB pieces, which the
// system is asked to back with huge pages: the counts then lie in physically contiguous
// memory. In 4 KiB pages scattered over the machine's memory, a run's half megabyte of
// counts and the file's pages in the system's cache, which the read copies from, may compete
// for the same sets of the processor's caches: the read and the sums after it then took up to
// a third longer, by the luck of the pages each start of the program was given.
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kHugeFrom = std::size_t{256} << 10;

// Room for at least n counts (n > 0), uninitialised; `capacity` is what it holds.
std::int32_t* allocate(std::size_t n, std::size_t& capacity) {
  std::size_t bytes = n * sizeof(std::int32_t);
  void* p = nullptr;
  if (bytes >= kHugeFrom) {
    bytes = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    p = std::aligned_alloc(kHugePage, bytes);
    // Only advice: without huge pages the area works as well in small ones.
    if (p != nullptr) (void)::madvise(p, bytes, MADV_HUGEPAGE);
  } else {
    p = std::malloc(bytes);
  }
  if (p == nullptr) throw std::bad_alloc();
  capacity = bytes / sizeof(std::int32_t);
  return static_cast<std::int32_t*>(p);
}

// The storage of the last area given up. Plain pointers, never destroyed: an area that
// outlives everything else (one in a static object) may still give its storage back at exit.
// The readers run in one thread.
std::int32_t* spare_data = nullptr;
std::size_t spare_capacity = 0;

}  // namespace

void CountArea::Free::operator()(std::int32_t* p) const noexcept { std::free(p); }

CountArea::~CountArea() {
  if (data_ && capacity_ <= kLargestSpare && capacity_ > spare_capacity) {
    std::free(spare_data);
    spare_data = data_.release();
    spare_capacity = capacity_;
  }
}

CountArea::CountArea(const CountArea& other) { *this = other; }

CountArea& CountArea::operator=(const CountArea& other) {
  if (this != &other) std::copy_n(other.data(), other.size_, prepare(other.size_));
  return *this;
}

std::int32_t* CountArea::prepare(std::size_t n) {
  // Uninitialised on purpose: a reader writes every count it keeps.
  if (n > capacity_) {
    if (spare_capacity >= n) {
      // Takes the spare, leaving its own (smaller) storage in its place.
      std::int32_t* mine = data_.release();
      data_.reset(spare_data);
      spare_data = mine;
      std::swap(capacity_, spare_capacity);
      if (spare_data == nullptr) spare_capacity = 0;
    } else {
      std::size_t capacity = 0;
      data_.reset(allocate(n, capacity));
      capacity_ = capacity;
    }
  }
  size_ = n;
  return n ? data_.get() : nullptr;
}

// Built also for AVX2, chosen when the program starts: twice the counts at a time.
__attribute__((target_clones("avx2", "default")))
bool any_negative(const std::int32_t* counts, std::size_t n) {
  std::uint32_t bits = 0;
  for (std::size_t i = 0; i < n; ++i) bits |= static_cast<std::uint32_t>(counts[i]);
  return (bits >> 31) != 0;
}

bool Run::has_dead_times() const {
  return std::any_of(detectors.begin(), detectors.end(),
                     [](const Detector& d) { return d.dead_time_us != 0.0; });
}

std::span<const std::int32_t> Run::counts(std::size_t d) const {
  return {area.data() + first_count + d * count_stride, static_cast<std::size_t>(nbins)};
}

std::span<std::int32_t> Run::counts(std::size_t d) {
  return {area.data() + first_count + d * count_stride, static_cast<std::size_t>(nbins)};
}

void Run::set_counts(const std::vector<std::vector<std::int32_t>>& per_detector) {
  nbins = per_detector.empty() ? 0 : static_cast<int>(per_detector[0].size());
  const std::size_t n = static_cast<std::size_t>(nbins);
  std::int32_t* to = area.prepare(n * per_detector.size());
  for (const std::vector<std::int32_t>& c : per_detector) {
    const std::size_t k = std::min(n, c.size());
    std::copy_n(c.begin(), k, to);
    std::fill(to + k, to + n, 0);
    to += n;
  }
  first_count = 0;
  count_stride = n;
  detectors.resize(per_detector.size());
}

}  // namespace zeltra::runfiles
