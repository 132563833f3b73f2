// Large pages for the program's big static arrays.
//
// The run store, the built spectrum and the transform arrays (tens of MiB in all) live in
// static storage and are first written by a load and a transform. Where the system gives large
// pages on request, each 2 MiB page inside such an array costs one page fault instead of 512;
// the memory used is the same for the largest runs and spectra. Owns nothing.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace zeltra {

// Asks for large pages on the whole 2 MiB pages inside [start, start + bytes); false when there
// are none or the system declines.
inline bool advise_large_pages(void* start, std::size_t bytes) {
  constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
  const auto first = reinterpret_cast<std::uintptr_t>(start);
  const auto begin = (first + kLargePage - 1) & ~(kLargePage - 1);
  const auto end = (first + bytes) & ~(kLargePage - 1);
  if (end <= begin) return false;
  return ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE) == 0;
}

}  // namespace zeltra
