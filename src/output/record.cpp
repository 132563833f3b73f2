#include "output/record.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "output/conversions.h"
#include "output/units.h"

namespace zeltra::output {

namespace {

// ============================================================================================
// Parsed field list
// ============================================================================================

enum class Op : std::uint8_t {
  text,    // quoted text: pos/len into the field list, quote character in `w`
  i,       // Iw, Iw.m (m in d, -1 when absent)
  f,       // Fw.d
  e,       // Ew.d, Ew.dEe (e in e, 0 when absent)
  g,       // Gw.d, Gw.dEe
  a,       // Aw (w -1: A at the text's own length)
  l,       // Lw
  z,       // Zw, Zw.m
  x,       // nX (n in w)
  slash,   // "/" (count in repeat)
  dollar,  // "$": no line end after the record
  colon,   // ":": stop here when the values have run out
  open,    // n( ... ): repeat count in repeat, index of the matching close in match
  close,   // ): index of the matching open in match
};

struct Item {
  Op op;
  int repeat = 1;
  int w = 0;
  int d = -1;
  int e = 0;
  std::size_t pos = 0;  // text: offset of the first character after the opening quote
  std::size_t len = 0;  // text: characters up to the closing quote (doubled quotes included)
  std::size_t match = 0;
};

// Numbers in a field list: widths, decimals, repeat counts. Beyond this a list is taken as
// malformed; no real record comes near it, and it keeps the number buffers bounded.
constexpr int kMaxNumber = 4096;
constexpr int kMaxDepth = 32;

class Parser {
 public:
  Parser(std::string_view s, std::vector<Item>& items) : s_(s), items_(items) {}

  // Parses the whole list; false with error() set when it is malformed.
  bool parse() {
    items_.clear();
    std::size_t begin = 0;
    std::size_t end = s_.size();
    while (begin < end && is_blank(s_[begin])) ++begin;
    while (end > begin && is_blank(s_[end - 1])) --end;
    // Optional outer parentheses: only when the first '(' closes at the very end.
    if (begin < end && s_[begin] == '(' && closing_paren(begin) == end - 1) {
      ++begin;
      --end;
    }
    pos_ = begin;
    end_ = end;
    if (!list(0)) return false;
    if (pos_ != end_) return fail(s_[pos_] == ')' ? "unbalanced ')'" : "unexpected character");
    return true;
  }

  const std::string& error() const { return error_; }

 private:
  static bool is_blank(char c) { return c == ' ' || c == '\t'; }
  static bool is_digit(char c) { return c >= '0' && c <= '9'; }

  // Position of the ')' closing the '(' at `open`, skipping quoted texts; npos if none.
  std::size_t closing_paren(std::size_t open) const {
    int depth = 0;
    for (std::size_t k = open; k < s_.size(); ++k) {
      const char c = s_[k];
      if (c == '"' || c == '\'') {
        std::size_t q = k + 1;
        while (q < s_.size()) {
          if (s_[q] == c) {
            if (q + 1 < s_.size() && s_[q + 1] == c) {
              q += 2;
              continue;
            }
            break;
          }
          ++q;
        }
        if (q >= s_.size()) return std::string_view::npos;
        k = q;
      } else if (c == '(') {
        ++depth;
      } else if (c == ')') {
        if (--depth == 0) return k;
      }
    }
    return std::string_view::npos;
  }

  bool fail(const char* what) {
    error_ = what;
    error_ += " at column ";
    error_ += std::to_string(pos_ + 1);
    return false;
  }

  void skip_blanks() {
    while (pos_ < end_ && is_blank(s_[pos_])) ++pos_;
  }
  bool at_end() const { return pos_ >= end_; }
  char peek() const { return pos_ < end_ ? s_[pos_] : '\0'; }

  // An unsigned number; -1 when there is none here.
  bool number(int& out) {
    out = -1;
    if (at_end() || !is_digit(s_[pos_])) return true;
    long long v = 0;
    while (!at_end() && is_digit(s_[pos_])) {
      v = v * 10 + (s_[pos_] - '0');
      if (v > kMaxNumber) return fail("number too large");
      ++pos_;
    }
    out = static_cast<int>(v);
    return true;
  }

  // Items up to the end of the list or the ')' closing the current group.
  bool list(int depth) {
    bool need_item = false;  // after a comma
    for (;;) {
      skip_blanks();
      if (at_end() || peek() == ')') {
        if (need_item) return fail("missing field after ','");
        return true;
      }
      if (peek() == ',') {
        if (need_item || items_.empty() || items_.back().op == Op::open) return fail("empty field");
        ++pos_;
        need_item = true;
        continue;
      }
      if (!item(depth)) return false;
      need_item = false;
    }
  }

  bool item(int depth) {
    const char c = peek();
    if (c == '"' || c == '\'') return text(c);
    if (c == '/' || c == '$' || c == ':' || c == '(') return simple(1, depth);
    int count = -1;
    if (is_digit(c)) {
      if (!number(count)) return false;
      if (count == 0) return fail("zero repeat count");
      skip_blanks();
      if (at_end()) return fail("repeat count without a field");
    }
    const char k = upper_char(peek());
    if (k == '/' || k == '(') return simple(count < 0 ? 1 : count, depth);
    if (k == 'X') {
      ++pos_;
      Item it{Op::x};
      it.w = count < 0 ? 1 : count;
      items_.push_back(it);
      return true;
    }
    if (c == '$' || c == ':') return fail("repeat count before '$' or ':'");
    return descriptor(count < 0 ? 1 : count);
  }

  bool simple(int count, int depth) {
    const char c = peek();
    ++pos_;
    if (c == '/') {
      Item it{Op::slash};
      it.repeat = count;
      items_.push_back(it);
      return true;
    }
    if (c == '$' || c == ':') {
      items_.push_back(Item{c == '$' ? Op::dollar : Op::colon});
      return true;
    }
    // A group.
    if (depth + 1 > kMaxDepth) return fail("groups nested too deeply");
    const std::size_t open = items_.size();
    Item it{Op::open};
    it.repeat = count;
    items_.push_back(it);
    if (!list(depth + 1)) return false;
    if (peek() != ')') return fail("missing ')'");
    ++pos_;
    if (items_.size() == open + 1) return fail("empty group");
    Item cl{Op::close};
    cl.match = open;
    items_[open].match = items_.size();
    items_.push_back(cl);
    return true;
  }

  bool text(char quote) {
    ++pos_;
    const std::size_t start = pos_;
    // The closing quote is searched in the whole string: a text may hold ')' or blanks.
    while (pos_ < end_) {
      if (s_[pos_] == quote) {
        if (pos_ + 1 < end_ && s_[pos_ + 1] == quote) {
          pos_ += 2;
          continue;
        }
        break;
      }
      ++pos_;
    }
    if (pos_ >= end_) return fail("unterminated text");
    Item it{Op::text};
    it.w = quote;
    it.pos = start;
    it.len = pos_ - start;
    ++pos_;
    items_.push_back(it);
    return true;
  }

  bool descriptor(int repeat) {
    const char k = upper_char(peek());
    Item it{Op::i};
    switch (k) {
      case 'I':
        it.op = Op::i;
        break;
      case 'F':
        it.op = Op::f;
        break;
      case 'E':
        it.op = Op::e;
        break;
      case 'G':
        it.op = Op::g;
        break;
      case 'A':
        it.op = Op::a;
        break;
      case 'L':
        it.op = Op::l;
        break;
      case 'Z':
        it.op = Op::z;
        break;
      default:
        return fail("unknown field");
    }
    ++pos_;
    it.repeat = repeat;
    if (!number(it.w)) return false;
    if (it.op == Op::a) {
      if (it.w == 0) return fail("zero width");
      items_.push_back(it);
      return true;
    }
    if (it.w < 0) return fail("missing width");
    if (peek() == '.') {
      ++pos_;
      if (!number(it.d)) return false;
      if (it.d < 0) return fail("missing digits after '.'");
    }
    switch (it.op) {
      case Op::i:
      case Op::z:
        if (it.d > it.w && it.w > 0) return fail("minimum digits exceed the width");
        break;
      case Op::f:
        if (it.d < 0) return fail("missing decimals");
        break;
      case Op::e:
      case Op::g:
        if (it.w == 0) return fail("zero width");
        if (it.d <= 0) return fail("missing or zero digits");
        if (upper_char(peek()) == 'E' && pos_ + 1 < end_ && is_digit(s_[pos_ + 1])) {
          ++pos_;
          if (!number(it.e)) return false;
          if (it.e == 0) return fail("zero exponent digits");
          if (it.e > 9) return fail("too many exponent digits");
        }
        break;
      case Op::l:
        if (it.w == 0) return fail("zero width");
        if (it.d >= 0) return fail("unexpected '.'");
        break;
      default:
        break;
    }
    items_.push_back(it);
    return true;
  }

  std::string_view s_;
  std::vector<Item>& items_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  std::string error_;
};

// ============================================================================================
// Output of one record: the current line, blanks owed by X, and where finished lines go
// ============================================================================================

// A record that grows beyond this (only a pathological list of nested repeats can) is cut.
constexpr std::size_t kMaxRecordChars = 1u << 20;

class Out {
 public:
  using LineSink = void (*)(void* ctx, std::string_view line, bool end_record);
  Out(LineSink sink, void* ctx, std::string& line) : sink_(sink), ctx_(ctx), line_(line) {
    line_.clear();
  }

  void put(std::string_view s) {
    if (full()) return;
    if (owed_ > 0) {
      line_.append(owed_, ' ');
      total_ += owed_;
      owed_ = 0;
    }
    line_.append(s);
    total_ += s.size();
  }
  void put(std::size_t n, char c) {
    if (full()) return;
    if (owed_ > 0) {
      line_.append(owed_, ' ');
      total_ += owed_;
      owed_ = 0;
    }
    line_.append(n, c);
    total_ += n;
  }
  // X: blanks written only when something follows on the line (trailing X does not lengthen a
  // record).
  void skip(std::size_t n) { owed_ = std::min(owed_ + n, kMaxRecordChars); }

  void end_line() {
    owed_ = 0;
    sink_(ctx_, line_, true);
    line_.clear();
    ++total_;
  }
  // The record is over: either the line ends, or (after "$") it stays open for the answer; a
  // prompt's trailing blanks are kept then, since the cursor stands after them.
  void finish(bool open) {
    if (open) {
      if (owed_ > 0) put(std::string_view());
      sink_(ctx_, line_, false);
    } else {
      sink_(ctx_, line_, true);
    }
    line_.clear();
  }

  bool full() const { return total_ > kMaxRecordChars; }
  // Marks a record cut for being too long (written even though the record is full).
  void cut_mark() {
    line_.append("<record too long>");
    owed_ = 0;
  }

 private:
  LineSink sink_;
  void* ctx_;
  std::string& line_;
  std::size_t owed_ = 0;
  std::size_t total_ = 0;
};

// ============================================================================================
// Edit descriptors
// ============================================================================================

// Writes `s` right-justified in w columns, or w asterisks when it does not fit (w 0: as is).
void justified(Out& out, int w, std::string_view s) {
  if (w == 0) {
    out.put(s);
    return;
  }
  const auto width = static_cast<std::size_t>(w);
  if (s.size() > width) {
    out.put(width, '*');
    return;
  }
  out.put(width - s.size(), ' ');
  out.put(s);
}

void stars(Out& out, int w) {
  out.put(w > 0 ? static_cast<std::size_t>(w) : 1u, '*');
}

// Buffer for one edited number: a sign, up to 309 integer digits, kMaxNumber decimals.
constexpr std::size_t kNumberBuffer = kMaxNumber + 400;

// Infinity and NaN in a real field of width w, as Fortran writes them: the long word only when
// the field is wide enough for it; the shortest form (w = 0) is the short one.
void non_finite(Out& out, int w, double x) {
  if (std::isnan(x)) {
    justified(out, w, "NaN");
    return;
  }
  const bool neg = std::signbit(x);
  if (w >= (neg ? 9 : 8)) {
    justified(out, w, neg ? "-Infinity" : "Infinity");
  } else {
    justified(out, w, neg ? "-Inf" : "Inf");
  }
}

// Fw.d of a finite value, without the leading blanks. The digits are those of the exact binary
// value rounded to nearest (ties to even), as the C library converts it. A negative value keeps
// its sign even when it rounds to zero ("-0.00"); the zero before the point is left out when the
// width has no room for it (always with w = 0), but never when it is the only digit.
std::string_view f_text(char (&buf)[kNumberBuffer], int w, int d, double x) {
  const bool neg = std::signbit(x);
  char* p = buf + 1;  // room for the sign
  const int n = std::snprintf(p, sizeof buf - 2, "%.*f", d, std::fabs(x));
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof buf - 2) return {};
  std::size_t len = static_cast<std::size_t>(n);
  if (d == 0) p[len++] = '.';
  const std::size_t width = static_cast<std::size_t>(w);
  if (p[0] == '0' && p[1] == '.' && d > 0 && (w == 0 || len + (neg ? 1u : 0u) > width)) {
    ++p;
    --len;
  }
  if (neg) {
    *--p = '-';
    ++len;
  }
  return {p, len};
}

void edit_f(Out& out, int w, int d, double x) {
  char buf[kNumberBuffer];
  const std::string_view s = f_text(buf, w, d, x);
  if (s.empty()) {
    stars(out, w);
  } else {
    justified(out, w, s);
  }
}

// Ew.d (e exponent digits, 0 for the default form) of a finite value: [-]0.ddddE+xx. Without
// Ee, an exponent beyond 99 takes the place of the letter: 0.100+101.
void edit_e(Out& out, int w, int d, int e, double x) {
  char buf[kNumberBuffer];
  const char* mant = nullptr;  // the d digits, or nullptr for zero
  int exp10 = 0;
  const bool neg = std::signbit(x);
  if (x != 0.0) {
    const int n = std::snprintf(buf, sizeof buf, "%.*e", d - 1, std::fabs(x));
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof buf) {
      stars(out, w);
      return;
    }
    // buf is "D.DDDe+XX", or "De+XX" for one digit: drop the point.
    if (d > 1) std::memmove(buf + 1, buf + 2, static_cast<std::size_t>(d - 1));
    mant = buf;
    exp10 = std::atoi(buf + d + (d > 1 ? 2 : 1)) + 1;
  }
  char expo[16];
  const int aexp = exp10 < 0 ? -exp10 : exp10;
  const char esign = exp10 < 0 ? '-' : '+';
  int elen;
  if (e > 0) {
    int limit = 1;
    for (int k = 0; k < e; ++k) limit *= 10;
    if (aexp >= limit) {
      stars(out, w);
      return;
    }
    elen = std::snprintf(expo, sizeof expo, "E%c%0*d", esign, e, aexp);
  } else if (aexp <= 99) {
    elen = std::snprintf(expo, sizeof expo, "E%c%02d", esign, aexp);
  } else if (aexp <= 999) {
    elen = std::snprintf(expo, sizeof expo, "%c%03d", esign, aexp);
  } else {
    stars(out, w);
    return;
  }
  const std::size_t need_no_zero =
      (neg ? 1u : 0u) + 1u + static_cast<std::size_t>(d) + static_cast<std::size_t>(elen);
  const auto width = static_cast<std::size_t>(w);
  if (need_no_zero > width) {
    stars(out, w);
    return;
  }
  const bool zero = need_no_zero + 1 <= width;
  out.put(width - need_no_zero - (zero ? 1u : 0u), ' ');
  if (neg) out.put("-");
  out.put(zero ? "0." : ".");
  if (mant) {
    out.put(std::string_view(mant, static_cast<std::size_t>(d)));
  } else {
    out.put(static_cast<std::size_t>(d), '0');
  }
  out.put(std::string_view(expo, static_cast<std::size_t>(elen)));
}

// 10^k by repeated multiplication in T, the way the Fortran run-time library computes it (so
// the form chosen below matches it to the last bit, in single precision too).
template <class T>
T power_of_ten(int k) {
  T r = 1;
  for (int i = 0; i < (k >= 0 ? k : -k); ++i) r *= 10;
  return k >= 0 ? r : T(1) / r;
}

// The form of Gw.d for |x| = m > 0: the number of decimals of the F form, or -1 for the E form.
// In exact arithmetic this is the rule "round to d significant digits; 0.1 <= rounded < 10^d
// gives F with d - s decimals where 10^(s-1) <= rounded < 10^s". gfortran evaluates the
// boundaries 10^(s-1) * (1 - 0.5 * 10^-d) in the precision of the value, and a value within an
// ulp or so of a boundary can then take the other form (a single-precision 0.099999994 in G14.6
// is written 0.100000 in F form, where exact rounding would keep 0.999999E-01). Records must
// match what the Fortran program wrote, so the same comparisons are made here, in T.
template <class T>
int g_decimals(T m, int d) {
  const T r = T(0.5);
  const T exp_d = power_of_ten<T>(d);
  const T r_sc = T(1) - r / exp_d;
  volatile T temp = static_cast<T>(0.1 * r_sc);
  if (m < temp || r >= exp_d - m) return -1;
  int low = 0;
  int high = d + 1;
  int lbound = 0;
  int ubound = d + 1;
  int mid = 0;
  while (low <= high) {
    mid = (low + high) / 2;
    temp = static_cast<T>(power_of_ten<T>(mid - 1) * r_sc);
    if (m < temp) {
      ubound = mid;
      if (ubound == lbound + 1) break;
      high = mid - 1;
    } else if (m > temp) {
      lbound = mid;
      if (ubound == lbound + 1) {
        ++mid;
        break;
      }
      low = mid + 1;
    } else {
      ++mid;
      break;
    }
  }
  return d + 1 - mid;
}

// Gw.d (Gw.dEe) of a finite real: 0.1 <= |x| < 10^d after rounding to d digits (see g_decimals)
// gives the F form in w - n columns followed by n blanks (n = 4, or e + 2 with Ee; zero is
// F(w-n).(d-1)); otherwise Ew.d. So 999.5 in G10.3 rounds to 1000 and is written 0.100E+04.
void edit_g(Out& out, int w, int d, int e, double x, bool single) {
  int decimals;
  if (x == 0.0) {
    decimals = d - 1;
  } else if (single) {
    decimals = g_decimals<float>(std::fabs(static_cast<float>(x)), d);
  } else {
    decimals = g_decimals<double>(std::fabs(x), d);
  }
  if (decimals < 0) {
    edit_e(out, w, d, e, x);
    return;
  }
  int n = e > 0 ? e + 2 : 4;
  if (n >= w) n = w - 1;
  char buf[kNumberBuffer];
  const std::string_view f = f_text(buf, w - n, decimals, x);
  if (f.empty() || f.size() > static_cast<std::size_t>(w - n)) {
    stars(out, w);
    return;
  }
  out.put(static_cast<std::size_t>(w - n) - f.size(), ' ');
  out.put(f);
  out.put(static_cast<std::size_t>(n), ' ');
}

void edit_real(Out& out, const Item& it, double x, bool single) {
  if (!std::isfinite(x)) {
    non_finite(out, it.w, x);
    return;
  }
  switch (it.op) {
    case Op::f:
      edit_f(out, it.w, it.d, x);
      break;
    case Op::e:
      edit_e(out, it.w, it.d, it.e, x);
      break;
    default:
      edit_g(out, it.w, it.d, it.e, x, single);
      break;
  }
}

// Iw.m: at least m digits (zero-filled); the value 0 with m = 0 is all blanks.
void edit_i(Out& out, int w, int m, long long v) {
  const bool neg = v < 0;
  const unsigned long long mag =
      neg ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
  char digits[24];
  auto r = std::to_chars(digits, digits + sizeof digits, mag);
  std::size_t nd = static_cast<std::size_t>(r.ptr - digits);
  if (m == 0 && mag == 0) {
    // No digits at all; a field of no width still gets one blank (I0.0).
    out.put(w > 0 ? static_cast<std::size_t>(w) : 1u, ' ');
    return;
  }
  const std::size_t fill = m > 0 && static_cast<std::size_t>(m) > nd ? m - nd : 0;
  const std::size_t len = (neg ? 1u : 0u) + fill + nd;
  if (w > 0 && len > static_cast<std::size_t>(w)) {
    stars(out, w);
    return;
  }
  if (w > 0) out.put(static_cast<std::size_t>(w) - len, ' ');
  if (neg) out.put("-");
  out.put(fill, '0');
  out.put(std::string_view(digits, nd));
}

// Zw.m: upper-case hexadecimal, at least m digits. A negative 32-bit integer is written as its
// two's complement in 32 bits (FFFFFFFF for -1), a wider one in 64 bits; a real as its bits.
void edit_z(Out& out, int w, int m, unsigned long long bits) {
  char digits[24];
  auto r = std::to_chars(digits, digits + sizeof digits, bits, 16);
  std::size_t nd = static_cast<std::size_t>(r.ptr - digits);
  for (std::size_t k = 0; k < nd; ++k) {
    if (digits[k] >= 'a' && digits[k] <= 'f') digits[k] = static_cast<char>(digits[k] - 32);
  }
  if (m == 0 && bits == 0) {
    out.put(w > 0 ? static_cast<std::size_t>(w) : 1u, ' ');
    return;
  }
  const std::size_t fill = m > 0 && static_cast<std::size_t>(m) > nd ? m - nd : 0;
  const std::size_t len = fill + nd;
  if (w > 0 && len > static_cast<std::size_t>(w)) {
    stars(out, w);
    return;
  }
  if (w > 0) out.put(static_cast<std::size_t>(w) - len, ' ');
  out.put(fill, '0');
  out.put(std::string_view(digits, nd));
}

void edit_a(Out& out, int w, std::string_view s) {
  if (w < 0) {
    out.put(s);
    return;
  }
  const auto width = static_cast<std::size_t>(w);
  if (s.size() >= width) {
    out.put(s.substr(0, width));
  } else {
    out.put(width - s.size(), ' ');
    out.put(s);
  }
}

void edit_l(Out& out, int w, bool v) {
  out.put(static_cast<std::size_t>(w - 1), ' ');
  out.put(v ? "T" : "F");
}

// One value through one data descriptor. A value of the wrong kind for its field (a text for
// I, say) is a slip in the calling code: it shows as asterisks rather than as a plausible
// wrong number. G takes every kind, as in Fortran (integers as Iw, logicals as Lw, texts as Aw);
// Z also shows the bits of a real.
void edit(Out& out, const Item& it, const FieldValue& v) {
  using K = FieldValue::Kind;
  const K kind = v.kind();
  const bool real = kind == K::real32 || kind == K::real64;
  switch (it.op) {
    case Op::i:
      if (kind == K::integer) return edit_i(out, it.w, it.d, v.as_integer());
      break;
    case Op::f:
    case Op::e:
      if (real) return edit_real(out, it, v.as_real(), kind == K::real32);
      break;
    case Op::g:
      if (real) return edit_real(out, it, v.as_real(), kind == K::real32);
      if (kind == K::integer) return edit_i(out, it.w, -1, v.as_integer());
      if (kind == K::logical) return edit_l(out, it.w, v.as_logical());
      return edit_a(out, it.w, v.as_text());
    case Op::a:
      if (kind == K::text) return edit_a(out, it.w, v.as_text());
      break;
    case Op::l:
      if (kind == K::logical) return edit_l(out, it.w, v.as_logical());
      break;
    case Op::z:
      if (kind == K::integer) {
        const long long i = v.as_integer();
        const bool fits32 = i >= INT32_MIN && i <= INT32_MAX;
        const unsigned long long bits =
            fits32 ? static_cast<std::uint32_t>(static_cast<std::int32_t>(i))
                   : static_cast<unsigned long long>(i);
        return edit_z(out, it.w, it.d, bits);
      }
      if (kind == K::real32 || kind == K::real64) return edit_z(out, it.w, it.d, v.real_bits());
      break;
    default:
      break;
  }
  stars(out, it.w > 0 ? it.w : 1);
}

// Quoted text with its doubled quotes made single.
void put_text(Out& out, std::string_view fields, const Item& it) {
  std::string_view t = fields.substr(it.pos, it.len);
  const char q = static_cast<char>(it.w);
  std::size_t k;
  while ((k = t.find(q)) != std::string_view::npos) {
    out.put(t.substr(0, k + 1));  // the first of the pair
    t.remove_prefix(std::min(k + 2, t.size()));
  }
  out.put(t);
}

// ============================================================================================
// Format control
// ============================================================================================

void run_record(std::string_view fields, std::span<const FieldValue> values, Out& out) {
  thread_local std::vector<Item> items;
  Parser parser(fields, items);
  if (!parser.parse()) {
    std::string msg = "<bad format: \"";
    msg.append(fields);
    msg += "\": ";
    msg += parser.error();
    msg += '>';
    out.put(msg);
    out.finish(false);
    return;
  }

  // Where control goes when the fields run out: the last group at the top level of the list,
  // with its repeat count, or the whole list.
  std::size_t reversion = 0;
  {
    int depth = 0;
    for (std::size_t k = 0; k < items.size(); ++k) {
      if (items[k].op == Op::open) {
        if (depth == 0) reversion = k;
        ++depth;
      } else if (items[k].op == Op::close) {
        --depth;
      }
    }
  }

  struct Frame {
    std::size_t open;
    int left;
  };
  Frame stack[kMaxDepth + 1];
  int sp = 0;

  const std::size_t n = items.size();
  std::size_t vi = 0;
  std::size_t pc = 0;
  bool dollar = false;
  bool used_this_pass = false;
  // Nested repeats of fields that take no value could run for a very long time.
  std::size_t budget = 4'000'000 + 16 * values.size();

  for (;;) {
    if (budget-- == 0 || out.full()) {
      out.cut_mark();
      break;
    }
    if (pc >= n) {
      // The fields have run out. Values left over start a new line at the reversion point, as
      // long as that part of the list takes values at all.
      if (vi >= values.size() || !used_this_pass) break;
      out.end_line();
      dollar = false;
      used_this_pass = false;
      pc = reversion;
      continue;
    }
    const Item& it = items[pc];
    switch (it.op) {
      case Op::open:
        stack[sp++] = Frame{pc, it.repeat};
        ++pc;
        break;
      case Op::close:
        if (--stack[sp - 1].left > 0) {
          pc = stack[sp - 1].open + 1;
        } else {
          --sp;
          ++pc;
        }
        break;
      case Op::text:
        put_text(out, fields, it);
        ++pc;
        break;
      case Op::x:
        out.skip(static_cast<std::size_t>(it.w));
        ++pc;
        break;
      case Op::slash:
        for (int r = 0; r < it.repeat; ++r) out.end_line();
        ++pc;
        break;
      case Op::dollar:
        dollar = true;
        ++pc;
        break;
      case Op::colon:
        if (vi >= values.size()) {
          pc = n;
          goto done;
        }
        ++pc;
        break;
      default:
        // A data field: the record ends here when the values have run out.
        for (int r = 0; r < it.repeat; ++r) {
          if (vi >= values.size()) goto done;
          edit(out, it, values[vi++]);
          used_this_pass = true;
        }
        ++pc;
        break;
    }
  }
done:
  out.finish(dollar);
}

// ============================================================================================
// Free-form lines
// ============================================================================================

// Items of a free-form line are wrapped so that no line reaches column 80.
constexpr std::size_t kFreeColumns = 80;

// One item as it is written in the middle of a line (a text without its blank).
std::string_view free_item(const FieldValue& v, char* buf, std::size_t cap) {
  using K = FieldValue::Kind;
  switch (v.kind()) {
    case K::text:
      return v.as_text();
    case K::logical:
      return v.as_logical() ? " T" : " F";
    case K::integer: {
      buf[0] = ' ';
      auto r = std::to_chars(buf + 1, buf + cap, v.as_integer());
      return std::string_view(buf, static_cast<std::size_t>(r.ptr - buf));
    }
    case K::real32:
    case K::real64:
      break;
  }
  const double x = v.as_real();
  if (std::isnan(x)) return "  NaN";
  if (std::isinf(x)) return x < 0 ? " -Infinity" : "  Infinity";
  if (x == 0.0) return " 0.";
  buf[0] = ' ';
  buf[1] = x < 0 ? '-' : ' ';
  const int n = std::snprintf(buf + 2, cap - 3, "%.9G", std::fabs(x));
  std::size_t len = 2 + static_cast<std::size_t>(n);
  if (std::memchr(buf + 2, '.', static_cast<std::size_t>(n)) == nullptr) {
    char* e = static_cast<char*>(std::memchr(buf + 2, 'E', static_cast<std::size_t>(n)));
    if (e) {
      std::memmove(e + 1, e, static_cast<std::size_t>(buf + len - e));
      *e = '.';
    } else {
      buf[len] = '.';
    }
    ++len;
  }
  return std::string_view(buf, len);
}

template <class Sink>
void run_free(std::span<const FieldValue> items, std::string& line, Sink&& sink) {
  line.clear();
  char buf[64];
  for (const FieldValue& v : items) {
    const std::string_view s = free_item(v, buf, sizeof buf);
    const bool text = v.kind() == FieldValue::Kind::text;
    if (!line.empty() && line.size() + s.size() >= kFreeColumns) {
      sink(line);
      line.clear();
    }
    if (line.empty() && text) line += ' ';
    line.append(s);
  }
}

void append_line(void* ctx, std::string_view line, bool end_record) {
  auto* s = static_cast<std::string*>(ctx);
  s->append(line);
  if (end_record) s->push_back('\n');
}

void write_line(void* ctx, std::string_view line, bool end_record) {
  unit_write(*static_cast<int*>(ctx), line, end_record);
}

}  // namespace

std::string layout_error(std::string_view fields) {
  std::vector<Item> items;
  Parser parser(fields, items);
  return parser.parse() ? std::string() : parser.error();
}

std::string format_record(std::string_view fields, std::span<const FieldValue> values) {
  std::string result;
  result.reserve(fields.size() + 16 * values.size() + 16);
  std::string line;
  Out out(append_line, &result, line);
  run_record(fields, values, out);
  return result;
}

void write_record_values(int unit, std::string_view fields, std::span<const FieldValue> values) {
  thread_local std::string line;
  Out out(write_line, &unit, line);
  run_record(fields, values, out);
}

std::string format_free(std::span<const FieldValue> items) {
  std::string result;
  std::string line;
  run_free(items, line, [&](const std::string& l) {
    result += l;
    result += '\n';
  });
  result += line;
  return result;
}

void write_free_values(int unit, std::span<const FieldValue> items) {
  thread_local std::string line;
  run_free(items, line, [&](const std::string& l) { unit_write(unit, l, true); });
  unit_write(unit, line, true);
}

}  // namespace zeltra::output
