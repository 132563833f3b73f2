/*
 * Sorts a key list by insertion and repeats each move in up to three companion lists. The keys
 * alone decide where an entry goes; the companions follow as raw 4-byte words, so their type need
 * not be known.
 */
#include "numeric/order.h"

#include <algorithm>
#include <cstring>

namespace zeltra::numeric {

namespace detail {

void order_core(int isign, int nsets, int n, float set[], void* seta, void* setb, void* setc) {
  if (n < 2) return;
  const int lists = std::clamp(nsets, 1, 4);
  void* companions[3] = {lists >= 2 ? seta : nullptr, lists >= 3 ? setb : nullptr,
                         lists >= 4 ? setc : nullptr};
  const bool ascending = isign > 0;
  // Whether an earlier key must come after `key`; ascending, a NaN on either side counts.
  auto comes_after = [ascending](float earlier, float key) {
    // Descending, a comparison with a NaN is false, so it never causes a move.
    return ascending ? !(earlier <= key) : earlier < key;
  };
  constexpr std::size_t kWord = 4;
  for (int m = 1; m < n; ++m) {
    const float key = set[m];
    int i = 0;
    while (i < m && !comes_after(set[i], key)) ++i;
    if (i == m) continue;
    std::copy_backward(set + i, set + m, set + m + 1);
    set[i] = key;
    for (void* list : companions) {
      if (list == nullptr) continue;
      auto* bytes = static_cast<unsigned char*>(list);
      // The memmove below runs over slot m, so its word is held here until slot i is free.
      unsigned char saved[kWord];
      std::memcpy(saved, bytes + m * kWord, kWord);
      std::memmove(bytes + (i + 1) * kWord, bytes + i * kWord, (m - i) * kWord);
      std::memcpy(bytes + i * kWord, saved, kWord);
    }
  }
}

}  // namespace detail

}  // namespace zeltra::numeric
