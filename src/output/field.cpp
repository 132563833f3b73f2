/*
 * Turns format codes into type numbers and counts, and moves single elements between values and
 * caller storage through a FieldRef. setvalue and getvalue switch on the type number, convert
 * where needed and hand over to the typed accessors. Those ask index_of for a 0-based position,
 * which in turn relies on FieldRef::elements reporting 0 for storage of the wrong width. That one
 * test covers both width and bounds, so the raw pointers are used only after it passes.
 */
#include "output/field.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

namespace zeltra::output {

// ---------------------------------------------------------------------------------------------
// Format codes

FormatCode parse_format_code(std::string_view code) {
  // The index of a letter plus one is its type number, so the order here must match FieldType and
  // both strings must agree: "I" is at index 5 and gives kTypeI, 6.
  static constexpr std::string_view upper = "SAKMLIRDCW";
  static constexpr std::string_view lower = "sakmlirdcw";
  FormatCode result;
  std::size_t i = 0;
  while (i < code.size() && code[i] == ' ') ++i;
  const std::size_t digits_start = i;
  long long count = 0;
  while (i < code.size() && code[i] >= '0' && code[i] <= '9') {
    count = count * 10 + (code[i] - '0');
    // Holding the limit after each digit also keeps the next multiplication by 10 well inside long
    // long, however many digits the code has.
    if (count > std::numeric_limits<std::int32_t>::max()) count = std::numeric_limits<std::int32_t>::max();
    ++i;
  }
  const bool had_digits = i > digits_start;
  if (i < code.size()) {
    std::size_t at = upper.find(code[i]);
    if (at == std::string_view::npos) at = lower.find(code[i]);
    if (at != std::string_view::npos) result.type = static_cast<int>(at) + 1;
  }
  if (had_digits) {
    // The test on i tells "A" (count 1) from " A" (count 0). An unrecognised first character also
    // counts as one element, with type 0.
    result.count = static_cast<int>(count);
  } else {
    // Letter first: one element; blanks and no digits: none.
    result.count = (i == 0 && !code.empty()) ? 1 : 0;
  }
  return result;
}

void gettype(std::string_view code, int& type, int& count) {
  const FormatCode fc = parse_format_code(code);
  type = fc.type;
  count = fc.count;
}

// ---------------------------------------------------------------------------------------------
// FieldRef

std::size_t FieldRef::elements(int type) const {
  // Types that share a width share storage, so K and M can both address the same 16-bit variable;
  // they differ only in how setvalue converts.
  switch (type) {
    case kTypeS:
    case kTypeA:
    case kTypeW:
      return storage_ == Storage::chars ? units_ : 0;
    case kTypeK:
    case kTypeM:
      return storage_ == Storage::int16 ? units_ : 0;
    case kTypeL:
    case kTypeI:
      return storage_ == Storage::int32 ? units_ : 0;
    case kTypeR:
      return storage_ == Storage::float32 ? units_ : 0;
    case kTypeD:
      return storage_ == Storage::float64 ? units_ : 0;
    case kTypeC:
      // Integer division drops an unpaired last float: 5 floats hold 2 complex elements. Complex
      // storage read as R instead shows its real and imaginary parts as separate elements.
      return storage_ == Storage::float32 ? units_ / 2 : 0;
    default:
      return 0;
  }
}

// ---------------------------------------------------------------------------------------------
// Element accessors

namespace {

// The 0-based index of element k of `type`, or -1 when k is outside the storage.
long long index_of(const FieldRef& var, int type, int k) {
  if (k < 1 || static_cast<std::size_t>(k) > var.elements(type)) return -1;
  return k - 1;
}

bool store_char(char value, const FieldRef& var, int type, int k) {
  const long long i = index_of(var, type, k);
  // The writable test matters because FieldRef casts const away when it takes read-only storage;
  // without it a store could modify a constant object.
  if (i < 0 || !var.writable()) return false;
  var.chars()[i] = value;
  return true;
}

char fetch_char(const FieldRef& var, int type, int k) {
  const long long i = index_of(var, type, k);
  // Fetching does not ask for writable storage, so literals can be read through the same
  // reference.
  return i < 0 ? ' ' : var.chars()[i];
}

bool store_int16(std::int16_t value, const FieldRef& var, int type, int k) {
  const long long i = index_of(var, type, k);
  if (i < 0 || !var.writable()) return false;
  var.int16s()[i] = value;
  return true;
}

bool store_int32(std::int32_t value, const FieldRef& var, int type, int k) {
  const long long i = index_of(var, type, k);
  if (i < 0 || !var.writable()) return false;
  var.int32s()[i] = value;
  return true;
}

// Returns false both when the element cannot be written and when it holds something other than
// NUL, so the result does not tell the two apart.
bool trimzero(char value, const FieldRef& var, int type, int k) {
  const long long i = index_of(var, type, k);
  if (i < 0 || !var.writable() || var.chars()[i] != '\0') return false;
  var.chars()[i] = value;
  return true;
}

}  // namespace

bool setvals(char value, const FieldRef& var, int k) { return store_char(value, var, kTypeS, k); }
bool setvala(char value, const FieldRef& var, int k) { return store_char(value, var, kTypeA, k); }
bool setvalk(std::int16_t value, const FieldRef& var, int k) {
  return store_int16(value, var, kTypeK, k);
}
bool setvalm(std::int16_t value, const FieldRef& var, int k) {
  return store_int16(value, var, kTypeM, k);
}
bool setvall(std::int32_t value, const FieldRef& var, int k) {
  return store_int32(value, var, kTypeL, k);
}
bool setvali(std::int32_t value, const FieldRef& var, int k) {
  return store_int32(value, var, kTypeI, k);
}
bool setvalr(float value, const FieldRef& var, int k) {
  const long long i = index_of(var, kTypeR, k);
  if (i < 0 || !var.writable()) return false;
  var.floats()[i] = value;
  return true;
}
bool setvald(double value, const FieldRef& var, int k) {
  const long long i = index_of(var, kTypeD, k);
  if (i < 0 || !var.writable()) return false;
  var.doubles()[i] = value;
  return true;
}
bool setvalc(std::complex<float> value, const FieldRef& var, int k) {
  const long long i = index_of(var, kTypeC, k);
  if (i < 0 || !var.writable()) return false;
  // Element i occupies floats 2i and 2i + 1: k = 3 gives i = 2 and writes floats 4 and 5.
  // elements() counts whole pairs, so the second index stays inside the storage.
  var.floats()[2 * i] = value.real();
  var.floats()[2 * i + 1] = value.imag();
  return true;
}

char getvals(const FieldRef& var, int k) { return fetch_char(var, kTypeS, k); }
char getvala(const FieldRef& var, int k) { return fetch_char(var, kTypeA, k); }
std::int16_t getvalk(const FieldRef& var, int k) {
  const long long i = index_of(var, kTypeK, k);
  return i < 0 ? 0 : var.int16s()[i];
}
std::int16_t getvalm(const FieldRef& var, int k) {
  const long long i = index_of(var, kTypeM, k);
  return i < 0 ? 0 : var.int16s()[i];
}
std::int32_t getvall(const FieldRef& var, int k) {
  const long long i = index_of(var, kTypeL, k);
  return i < 0 ? 0 : var.int32s()[i];
}
std::int32_t getvali(const FieldRef& var, int k) {
  const long long i = index_of(var, kTypeI, k);
  return i < 0 ? 0 : var.int32s()[i];
}
float getvalr(const FieldRef& var, int k) {
  const long long i = index_of(var, kTypeR, k);
  return i < 0 ? 0.0f : var.floats()[i];
}
double getvald(const FieldRef& var, int k) {
  const long long i = index_of(var, kTypeD, k);
  return i < 0 ? 0.0 : var.doubles()[i];
}
std::complex<float> getvalc(const FieldRef& var, int k) {
  const long long i = index_of(var, kTypeC, k);
  if (i < 0) return {0.0f, 0.0f};
  return {var.floats()[2 * i], var.floats()[2 * i + 1]};
}

bool trimzero_vals(char value, const FieldRef& var, int k) {
  return trimzero(value, var, kTypeS, k);
}
bool trimzero_vala(char value, const FieldRef& var, int k) {
  return trimzero(value, var, kTypeA, k);
}

// ---------------------------------------------------------------------------------------------
// Value conversions

namespace {

template <class Int>
Int round_to(double value) {
  // NaN has to be caught first: it fails both limit comparisons below and would reach the integer
  // cast, which is undefined for it.
  if (std::isnan(value)) return 0;
  const double r = std::round(value);  // nearest, halves away from zero
  constexpr double lo = static_cast<double>(std::numeric_limits<Int>::min());
  constexpr double hi = static_cast<double>(std::numeric_limits<Int>::max());
  // The limits are tested on the rounded value and before the cast. For 16 bits, 32767.5 rounds to
  // 32768 and is held at 32767, while -2.5 simply becomes -3.
  if (r <= lo) return std::numeric_limits<Int>::min();
  if (r >= hi) return std::numeric_limits<Int>::max();
  return static_cast<Int>(r);
}

}  // namespace

std::int16_t round_to_int16(double value) { return round_to<std::int16_t>(value); }
std::int32_t round_to_int32(double value) { return round_to<std::int32_t>(value); }

float narrow_to_float(double value) {
  if (std::isnan(value) || std::isinf(value)) return static_cast<float>(value);
  const double mag = std::fabs(value);
  // Only finite values beyond FLT_MAX need care. Those less than half a float step above it come
  // back to FLT_MAX; the step there is 2^104, hence the 2^103 below.
  if (mag > static_cast<double>(FLT_MAX)) {
    // Halfway between FLT_MAX and the next power of two rounds (to even) up to infinity.
    const double overflow = static_cast<double>(FLT_MAX) + std::ldexp(1.0, 103);
    const float big =
        mag >= overflow ? std::numeric_limits<float>::infinity() : FLT_MAX;
    return value < 0 ? -big : big;
  }
  return static_cast<float>(value);
}

bool setvalue(double value, const FieldRef& var, int type, int k) {
  switch (type) {
    case kTypeK:
      // No rounding takes place for logicals: 0.4 stores 1 here, but 0 in an M field.
      return setvalk(value != 0.0 ? 1 : 0, var, k);  // NaN != 0 is true
    case kTypeM:
      return setvalm(round_to_int16(value), var, k);
    case kTypeL:
      return setvall(value != 0.0 ? 1 : 0, var, k);
    case kTypeI:
      return setvali(round_to_int32(value), var, k);
    case kTypeR:
      return setvalr(narrow_to_float(value), var, k);
    case kTypeD:
      return setvald(value, var, k);
    case kTypeC:
      // Storing a real value clears whatever imaginary part the element had.
      return setvalc({narrow_to_float(value), 0.0f}, var, k);
    default:
      return false;
  }
}

double getvalue(const FieldRef& var, int type, int k) {
  switch (type) {
    case kTypeK:
      // A logical is returned as the integer it holds, not reduced to 0 or 1, so a stored 5 comes
      // back as 5.0.
      return getvalk(var, k);
    case kTypeM:
      return getvalm(var, k);
    case kTypeL:
      return getvall(var, k);
    case kTypeI:
      return getvali(var, k);
    case kTypeR:
      return getvalr(var, k);
    case kTypeD:
      return getvald(var, k);
    case kTypeC:
      // The imaginary part is dropped, so fetching a complex element and storing it back with
      // setvalue does not preserve it.
      return getvalc(var, k).real();
    default:
      return 0.0;
  }
}

}  // namespace zeltra::output
