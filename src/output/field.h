// Fields of questions and output lines: a format code plus a typed reference to caller storage.
//
// A format code ("2R", "80A", "I") names a count and a type letter; the letter decides how a
// value is converted and how wide each element of the caller's storage is:
//
//   S, A, W  one character          K, M  16-bit (logical, integer)
//   L, I     32-bit (logical, integer)   R  32-bit float   D  64-bit float
//   C        a pair of 32-bit floats (real, imaginary)
//
// FieldRef remembers where the caller's storage is, how wide its elements are and how many
// there are, so a field whose count is larger than the storage stores only what fits: every
// store and fetch here is 1-based and bounds-checked, and a store into storage of the wrong
// width (an "I" field on a 16-bit variable, say) stores nothing. Storage passed as const (a
// literal shown by tell, a std::string_view) can be read but never written.
//
// Fields are taken from call sites as alternating (code, variable) arguments:
//
//   auto fields = make_fields("R", lo, "R", hi, "80A", title);   // std::array<Field, 3>
//
// The module owns no state.
#pragma once

#include <array>
#include <complex>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "output/text.h"

namespace zeltra::output {

// Type numbers: positions of the letters in "SAKMLIRDCW"; 0 is an unrecognised letter.
enum FieldType : int {
  kTypeNone = 0,
  kTypeS = 1,
  kTypeA = 2,
  kTypeK = 3,
  kTypeM = 4,
  kTypeL = 5,
  kTypeI = 6,
  kTypeR = 7,
  kTypeD = 8,
  kTypeC = 9,
  kTypeW = 10,
};

struct FormatCode {
  int type = kTypeNone;  // 0 ... 10
  int count = 0;         // number of elements the field covers
};

// Reads a format code: leading blanks skipped, then decimal digits (the count), then the type
// letter (upper or lower case); characters after the letter are ignored. A letter that is the
// very first character means count 1; leading blanks and no digits mean count 0. A count too
// large for an int is held at INT32_MAX (storage bounds cut it anyway).
FormatCode parse_format_code(std::string_view code);
void gettype(std::string_view code, int& type, int& count);

// True for the text types S, A and W (one character per element).
constexpr bool is_text_type(int type) { return type == kTypeS || type == kTypeA || type == kTypeW; }

namespace detail {
template <class T>
concept field_scalar = std::same_as<T, char> || std::same_as<T, std::int16_t> ||
                       std::same_as<T, std::int32_t> || std::same_as<T, float> ||
                       std::same_as<T, double> || std::same_as<T, std::complex<float>>;

template <class R>
using range_element_t = std::remove_reference_t<decltype(*std::data(std::declval<R&>()))>;

template <class R>
concept field_range = requires(R& r) {
  std::data(r);
  std::size(r);
} && field_scalar<std::remove_const_t<range_element_t<R>>>;
}  // namespace detail

// A typed reference to caller storage. Cheap to copy; it does not own the storage, which must
// outlive every use of the reference.
class FieldRef {
 public:
  // The width of one storage unit. Complex storage is held as its float pairs.
  enum class Storage { none, chars, int16, int32, float32, float64 };

  FieldRef() = default;

  // A text of n characters.
  FieldRef(char* p, std::size_t n) : storage_(Storage::chars), p_(p), units_(n), writable_(true) {}
  FieldRef(const char* p, std::size_t n)
      : storage_(Storage::chars), p_(const_cast<char*>(p)), units_(n), writable_(false) {}

  template <std::size_t N>
  FieldRef(Text<N>& t) : FieldRef(t.data(), N) {}  // NOLINT: implicit on purpose
  template <std::size_t N>
  FieldRef(const Text<N>& t) : FieldRef(t.data(), N) {}

  // One variable: char, int16_t, int32_t, float, double or std::complex<float>.
  template <class T>
    requires detail::field_scalar<T>
  FieldRef(T& v) {  // NOLINT: implicit on purpose
    init(&v, 1, true);
  }
  template <class T>
    requires detail::field_scalar<T>
  FieldRef(const T& v) {
    init(&v, 1, false);
  }

  // Contiguous arrays of those: C arrays, std::array, std::vector, std::span, std::string.
  template <class R>
    requires(detail::field_range<std::remove_reference_t<R>> &&
             !std::is_array_v<std::remove_reference_t<R>>)
  FieldRef(R&& r) {  // NOLINT: implicit on purpose
    using E = detail::range_element_t<std::remove_reference_t<R>>;
    init(std::data(r), std::size(r), !std::is_const_v<E>);
  }
  template <class T, std::size_t N>
    requires detail::field_scalar<T>
  FieldRef(T (&a)[N]) {  // NOLINT: implicit on purpose
    init(a, N, true);
  }
  template <class T, std::size_t N>
    requires detail::field_scalar<T>
  FieldRef(const T (&a)[N]) {  // NOLINT: implicit on purpose
    init(a, N, false);
  }

  Storage storage() const { return storage_; }
  std::size_t units() const { return units_; }  // storage units (a complex counts as 2 floats)
  bool writable() const { return writable_; }

  // How many elements of the given type the storage holds: 0 when its width does not match the
  // type (or the type is 0); for C the number of float pairs.
  std::size_t elements(int type) const;

  // Raw access for the code that walks texts; null when the storage is of another width.
  char* chars() const { return storage_ == Storage::chars ? static_cast<char*>(p_) : nullptr; }
  std::int16_t* int16s() const {
    return storage_ == Storage::int16 ? static_cast<std::int16_t*>(p_) : nullptr;
  }
  std::int32_t* int32s() const {
    return storage_ == Storage::int32 ? static_cast<std::int32_t*>(p_) : nullptr;
  }
  float* floats() const { return storage_ == Storage::float32 ? static_cast<float*>(p_) : nullptr; }
  double* doubles() const {
    return storage_ == Storage::float64 ? static_cast<double*>(p_) : nullptr;
  }

 private:
  template <class T>
  void init(T* p, std::size_t n, bool writable) {
    using U = std::remove_const_t<T>;
    writable_ = writable;
    p_ = const_cast<U*>(p);
    units_ = n;
    if constexpr (std::is_same_v<U, char>) {
      storage_ = Storage::chars;
    } else if constexpr (std::is_same_v<U, std::int16_t>) {
      storage_ = Storage::int16;
    } else if constexpr (std::is_same_v<U, std::int32_t>) {
      storage_ = Storage::int32;
    } else if constexpr (std::is_same_v<U, float>) {
      storage_ = Storage::float32;
    } else if constexpr (std::is_same_v<U, double>) {
      storage_ = Storage::float64;
    } else {
      // std::complex<float> is laid out as float[2] (real, imaginary), as the C type needs.
      storage_ = Storage::float32;
      p_ = reinterpret_cast<float*>(const_cast<U*>(p));
      units_ = 2 * n;
    }
  }

  Storage storage_ = Storage::none;
  void* p_ = nullptr;
  std::size_t units_ = 0;
  bool writable_ = false;
};

// One field of a question or an output line.
struct Field {
  std::string_view code;
  FieldRef ref;
};

namespace detail {
template <class Tuple, std::size_t... I>
std::array<Field, sizeof...(I)> fields_from(Tuple&& t, std::index_sequence<I...>) {
  return {Field{std::string_view(std::get<2 * I>(t)),
                FieldRef(std::get<2 * I + 1>(std::forward<Tuple>(t)))}...};
}
}  // namespace detail

// (code, variable, code, variable, ...) -> std::array<Field, N>. Temporaries (literals shown by
// tell) become read-only references that live until the end of the full expression.
template <class... Args>
std::array<Field, sizeof...(Args) / 2> make_fields(Args&&... args) {
  static_assert(sizeof...(Args) % 2 == 0, "fields come in (format code, variable) pairs");
  return detail::fields_from(std::forward_as_tuple(std::forward<Args>(args)...),
                             std::make_index_sequence<sizeof...(Args) / 2>{});
}

// ---------------------------------------------------------------------------------------------
// Typed element accessors. k is 1-based. A store returns false (and stores nothing) when k is
// outside the storage, the storage has another width or is read-only; a fetch outside the
// storage returns a blank (texts) or zero.

bool setvals(char value, const FieldRef& var, int k);
bool setvala(char value, const FieldRef& var, int k);
bool setvalk(std::int16_t value, const FieldRef& var, int k);
bool setvalm(std::int16_t value, const FieldRef& var, int k);
bool setvall(std::int32_t value, const FieldRef& var, int k);
bool setvali(std::int32_t value, const FieldRef& var, int k);
bool setvalr(float value, const FieldRef& var, int k);
bool setvald(double value, const FieldRef& var, int k);
bool setvalc(std::complex<float> value, const FieldRef& var, int k);

char getvals(const FieldRef& var, int k);
char getvala(const FieldRef& var, int k);
std::int16_t getvalk(const FieldRef& var, int k);
std::int16_t getvalm(const FieldRef& var, int k);
std::int32_t getvall(const FieldRef& var, int k);
std::int32_t getvali(const FieldRef& var, int k);
float getvalr(const FieldRef& var, int k);
double getvald(const FieldRef& var, int k);
std::complex<float> getvalc(const FieldRef& var, int k);

// Stores the character into element k only when that element holds NUL.
bool trimzero_vals(char value, const FieldRef& var, int k);
bool trimzero_vala(char value, const FieldRef& var, int k);

// Conversions of a 64-bit value to the integer types: nearest, halves away from zero; values
// beyond the type's range are held at its limits and a NaN gives 0.
std::int16_t round_to_int16(double value);
std::int32_t round_to_int32(double value);
// Narrowing to a 32-bit float as the hardware does it (overflow gives an infinity, NaN stays
// NaN), without relying on an out-of-range conversion.
float narrow_to_float(double value);

// Stores a 64-bit value into element k by type: K and L 1 when the value is not zero (NaN is
// not zero) else 0; M and I rounded; R narrowed; D as is; C the value as the real part and 0 as
// the imaginary part. Nothing for S, A, W and 0. Returns true when something was stored.
bool setvalue(double value, const FieldRef& var, int type, int k);

// Fetches element k of a numeric field as a 64-bit value (C: the real part); 0 for text types,
// type 0 and elements outside the storage.
double getvalue(const FieldRef& var, int type, int k);

}  // namespace zeltra::output
