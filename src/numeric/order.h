// Ordering of a list of reals with up to three companion lists.
//
// order owns no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace zeltra::numeric {

namespace detail {
// The sort with the companions as untyped 4-byte values (nullptr where a list is not moved);
// they are moved as bytes, so reals and integers can share one body.
void order_core(int isign, int nsets, int n, float set[], void* seta, void* setb, void* setc);
template <class T>
void* as_words(T* p) {
  static_assert(sizeof(T) == 4 && std::is_trivially_copyable_v<T>, "companions are 32-bit values");
  return p;
}
}  // namespace detail

// Stable insertion sort of set(1 ... n): descending for isign <= 0, ascending for isign > 0.
// Entry m moves in front of the first earlier entry that must come after it (descending:
// a smaller key; ascending: a larger key, or one that does not compare because of a NaN);
// equal keys keep their order. nsets (clamped to 1 ... 4) is the number of lists that move:
// set, then seta, setb, setc (any 32-bit values: reals or integers).
template <class A = std::int32_t, class B = std::int32_t, class C = std::int32_t>
void order(int isign, int nsets, int n, float set[], A* seta = nullptr, B* setb = nullptr,
           C* setc = nullptr) {
  detail::order_core(isign, nsets, n, set, detail::as_words(seta), detail::as_words(setb),
                     detail::as_words(setc));
}

}  // namespace zeltra::numeric
