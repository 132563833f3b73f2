// The count area and small queries on a run.
#include "runfiles/run.h"

#include <algorithm>

namespace zeltra::runfiles {

namespace {

constexpr std::size_t kLargestSpare = (std::size_t{32} << 20) / sizeof(std::int32_t);

// The storage of the last area given up. Plain pointers, never destroyed: an area that
// outlives everything else (one in a static object) may still give its storage back at exit.
// The readers run in one thread.
std::int32_t* spare_data = nullptr;
std::size_t spare_capacity = 0;

}  // namespace

CountArea::~CountArea() {
  if (data_ && capacity_ <= kLargestSpare && capacity_ > spare_capacity) {
    delete[] spare_data;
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
      data_.reset(new std::int32_t[n]);
      capacity_ = n;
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
