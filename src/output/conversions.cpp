/*
 * Turns numbers into text of limited width and edits character fields in place. Integer digits
 * come from btd, which encdx calls directly and dbltoch_f through btd_string. encdx builds its
 * compact form in a scratch buffer; dbltoch_f lays out a fixed or exponent field, which dbltoch_v
 * then strips of padding and trailing zeros, and the float versions widen their argument and call
 * these two. The remaining functions shift, copy, fill, trim and upper-case character fields, with
 * counts held to the size of the text. No state is kept apart from the constant upper-case table.
 */
#include "output/conversions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace zeltra::output {

namespace {

// 10^0 ... 10^9 and the largest 32-bit integer: digit counting without logarithms.
constexpr std::array<std::int64_t, 11> ip10 = {1,         10,         100,       1000,
                                               10000,     100000,     1000000,   10000000,
                                               100000000, 1000000000, 2147483647};

// Room for the longest 32-bit integer, -2147483648, which takes 11 characters.
constexpr int kMaxBtdWidth = 12;

// The sign is tested before the cast, which would turn -1 into a huge count.
int clamp_len(int n, std::size_t size) {
  if (n < 0) return 0;
  return static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(n), size));
}

}  // namespace

// =============================================================================================
// Integers

bool btd(std::int32_t n, std::span<char> text, int width, int& ndigits, char fill) {
  // 64-bit magnitude: -2147483648 has no 32-bit positive counterpart.
  std::int64_t m = n < 0 ? -static_cast<std::int64_t>(n) : n;
  // Zero has no digits here: ndigits becomes 0 and the field holds nothing but the fill character.
  // btd_string relies on that count to write "0" itself.
  int digits = 0;
  for (std::int64_t r = m; r > 0; r /= 10) ++digits;
  ndigits = digits + (n < 0 ? 1 : 0);
  // The result reports only a requested width above 12. A number longer than its field keeps its
  // last digits: 1234 in width 3 gives "234", with ndigits still 4.
  const bool too_wide = width > kMaxBtdWidth;
  int w = width > 0 ? width : ndigits;
  w = std::min(w, kMaxBtdWidth);
  w = clamp_len(w, text.size());
  bool sign_done = false;
  // Filled from the right: digits while any remain, then the minus sign once, then the fill
  // character, so -45 in width 5 becomes "  -45".
  for (int pos = w; pos >= 1; --pos) {
    char& c = text[static_cast<std::size_t>(pos - 1)];
    c = fill;
    if (m > 0) {
      c = static_cast<char>('0' + m % 10);
      m /= 10;
    } else if (n < 0 && !sign_done) {
      c = '-';
      sign_done = true;
    }
  }
  return too_wide;
}

std::string btd_string(std::int32_t n) {
  char buf[kMaxBtdWidth];
  int nd = 0;
  // Width 0 makes the field exactly as wide as the number, so the text starts at buf[0] with no
  // fill in front.
  btd(n, buf, 0, nd, ' ');
  if (nd == 0) return "0";
  return std::string(buf, static_cast<std::size_t>(nd));
}

// =============================================================================================
// Compact significant-digit form

namespace {

// The working text of encdx: positions 1 ... w, kept inside a scratch buffer wide enough for
// every intermediate step, so that narrow widths cannot push characters out of the caller's text.
struct EncdxWork {
  // encdx limits w to kCap - 8, so positions a little past the field can be written during a step
  // before the text is cut to w.
  static constexpr int kCap = 64;
  std::array<char, kCap + 2> c{};
  int w;
  char& at(int pos) { return c[static_cast<std::size_t>(pos)]; }  // 1-based; 0 and w+1 spare

  // Shifts characters 1 ... s right by `by`, blanking the front.
  void shift_right(int s, int by) {
    // Copied from the last character down, because source and target overlap and an upward copy
    // would overwrite characters not yet moved.
    for (int i = std::min(s, kCap - by); i >= 1; --i) at(i + by) = at(i);
    for (int i = 1; i <= by; ++i) at(i) = ' ';
  }
  // Puts one character in front of the s characters (dropping the last when the field is full).
  void prepend(int& s, char ch) {
    if (s >= w) s = w - 1;
    shift_right(s, 1);
    at(1) = ch;
    ++s;
  }
};

// j sets the placement as in encdx: negative left, 0 centred, positive right. A word longer than
// the field loses its end.
void place_single(std::span<char> text, int j, std::string_view word) {
  const int w = static_cast<int>(text.size());
  const int n = std::min<int>(static_cast<int>(word.size()), w);
  int start = 0;
  if (j == 0) start = std::max(0, (w - n) / 2);
  if (j > 0) start = w - n;
  std::copy_n(word.data(), n, text.begin() + start);
}

}  // namespace

// On entry s is the number of digits wanted, negative to keep trailing zeros; on return it is the
// length of the text without padding. q is the largest decimal exponent written without E, and
// also a lower limit for the digits.
void encdx(float x, std::span<char> text, int q, int j, int& s) {
  constexpr int p = 6;  // working precision: a mantissa of p + 1 digits at most
  const bool keep_zeros = s < 0;
  s = std::abs(s);
  const int s_given = s;
  std::fill(text.begin(), text.end(), ' ');
  const int w = std::min<int>(static_cast<int>(text.size()), EncdxWork::kCap - 8);
  if (w <= 0) return;

  if (x == 0.0f) {
    s = 1;
    const int pos = j < 0 ? 1 : (j == 0 ? w / 2 + 1 : w);
    text[static_cast<std::size_t>(pos - 1)] = '0';
    return;
  }
  if (!std::isfinite(x)) {
    // The logarithm below has no meaning here; say what the value is instead of inventing digits.
    const std::string_view word = std::isnan(x) ? "NaN" : (x < 0 ? "-Inf" : "Inf");
    place_single(text.first(static_cast<std::size_t>(w)), j, word);
    s = std::min<int>(static_cast<int>(word.size()), w);
    return;
  }

  const double a = std::fabs(static_cast<double>(x));
  int k = static_cast<int>(std::log10(a) + 0.5);  // rounded, not floored: π keeps 7 digits
  s = std::min(std::max(q, s), w - 2);

  double y = a * std::pow(10.0, s - k);
  const double n = std::trunc(y + 0.5);
  // Rounds to the wanted digits only when that changes the value by less than one part in 10^s;
  // otherwise up to seven digits stay. With s = 1, 3.3 becomes 3 (relative change 0.09), but 3.5
  // stays 3.5 (0.14).
  if (std::fabs(y - n) / y < std::pow(10.0, -std::min(s, 6))) y = n;

  const auto i = static_cast<std::int32_t>(y * std::pow(10.0, p - s) + 0.5);
  EncdxWork t;
  t.w = w;
  t.c.fill(' ');
  {
    char digits[kMaxBtdWidth];
    int nd = 0;
    btd(i, digits, kMaxBtdWidth, nd, ' ');
    s = nd;
    std::copy_n(digits + (kMaxBtdWidth - nd), nd, &t.at(1));  // digits to the start
  }
  // The rounded k can lie above the true exponent, and the digit count corrects it: for 5, k was 1
  // and i is 500000 with six digits, so 1 + 6 - 6 - 1 = 0.
  k = k + s - p - 1;  // decimal exponent of the first digit

  // d.ddd...: one digit, the point, the others. A field too narrow for all digits loses the
  // last ones.
  if (s >= w) s = w - 1;
  for (int pos = s + 1; pos <= EncdxWork::kCap; ++pos) t.at(pos) = ' ';
  t.shift_right(s, 1);
  t.at(1) = t.at(2);
  t.at(2) = '.';
  ++s;

  auto strip_zeros = [&](int keep) {
    while (s > keep && t.at(s) == '0') {
      t.at(s) = ' ';
      --s;
    }
  };

  // Exponent form when the value is too small or too large for plain digits: with q = 1, 12.3
  // stays plain, while 123 (k = 2) becomes 1.23E2. The zeros go first, so that the exponent
  // follows the last digit that counts.
  if (k < 2 - w || k < -3 || k > q) {
    strip_zeros(0);
    if (x < 0) t.prepend(s, '-');
    char e[4];
    int len = 0;
    e[len++] = 'E';
    const int ak = std::abs(k);
    if (k < 0) e[len++] = '-';
    if (ak >= 10) e[len++] = static_cast<char>('0' + ak / 10);
    e[len++] = static_cast<char>('0' + ak % 10);
    // In a full field the exponent overwrites the end of the mantissa: digits are lost, but not
    // the power of ten.
    s = std::min(s + len, w);
    for (int c = 0; c < len; ++c) {
      const int pos = s - len + 1 + c;
      if (pos >= 1) t.at(pos) = e[c];
    }
  } else {
    if (k > 0) {
      // Move the point right by k places, padding with zeros when the digits run out.
      for (int m = 0; m < k; ++m) {
        const int point = 2 + m;
        if (point + 1 > s) {
          if (s >= w) break;
          t.at(++s) = '0';
        }
        // Each swap moves the point one place: with k = 1, 1.230000 becomes 12.30000.
        std::swap(t.at(point), t.at(point + 1));
      }
    } else if (k == -1) {
      std::swap(t.at(1), t.at(2));  // ".ddd"
    } else if (k < -1) {
      // For 0.005, k is -3: two zeros and the digits 50000 give .0050000, which stripping and the
      // added leading zero turn into 0.005.
      const int zeros = -k - 1;
      // ".", |k| - 1 zeros, then the digits (the point's old place closes up).
      std::array<char, EncdxWork::kCap + 2> digits{};
      int nd = 0;
      for (int pos = 1; pos <= s; ++pos)
        if (pos != 2) digits[static_cast<std::size_t>(nd++)] = t.at(pos);
      const int total = std::min(1 + zeros + nd, w);
      for (int pos = 1; pos <= EncdxWork::kCap; ++pos) t.at(pos) = ' ';
      int pos = 1;
      t.at(pos++) = '.';
      for (int z = 0; z < zeros && pos <= total; ++z) t.at(pos++) = '0';
      for (int d = 0; d < nd && pos <= total; ++d) t.at(pos++) = digits[static_cast<std::size_t>(d)];
      s = total;
    }
    // The kept length counts the point but not a leading zero or sign added below: 2.5 with s = -4
    // on entry gives 2.50.
    strip_zeros(keep_zeros ? s_given : 0);
    if (t.at(1) == '.') t.prepend(s, '0');
    // The sign goes in after the zero so that it stands in front of it. In a full field each of
    // the two pushes out the last character.
    if (x < 0) t.prepend(s, '-');
    // j = 2 aligns right like 1 but keeps a final point, so 5 is written as "5.".
    if (t.at(s) == '.' && j < 2) {
      t.at(s) = ' ';
      --s;
    }
  }

  if (s < w && j >= 0) {
    const int by = j > 0 ? w - s : (w - s) / 2;
    if (by > 0) t.shift_right(s, by);
  }
  std::copy_n(&t.at(1), w, text.begin());
}

// The text is aligned left, so the first blank ends it; with no blank, find returns npos and min
// takes all 12 characters.
std::string encdx_display(float x, int digits) {
  char buf[12];
  int s = digits;
  encdx(x, buf, 1, -1, s);
  const std::string_view v(buf, sizeof buf);
  return std::string(v.substr(0, std::min(v.find(' '), v.size())));
}

// =============================================================================================
// Fixed and variable layouts

namespace {

// Zero counts as one digit because it is printed as 0, and the count stops at 10.
int digit_count(std::int64_t ip) {
  int nb = 1;
  while (nb < 10 && ip >= ip10[static_cast<std::size_t>(nb)]) ++nb;
  return nb;
}

}  // namespace

// Writes sign or blank, integer part, point, decimals and perhaps an exponent, aligned right in W
// characters. When space is short, decimals are given up first; when none would fit, the exponent
// form is used.
void dbltoch_f(std::span<char> out, double x, int width, int decimals) {
  std::fill(out.begin(), out.end(), ' ');
  std::array<char, 32> text;
  text.fill(' ');
  const int W = (width < 3 || width > 32) ? 32 : width;
  double a = std::fabs(x);

  // Infinities are written as NAN too. dbltoch_v recognises this text by its missing point.
  if (!std::isfinite(a)) {  // the decimal exponent of a NaN or an infinity is meaningless
    std::copy_n("NAN", 3, text.begin());
    std::copy_n(text.begin(), std::min<std::size_t>(32, out.size()), out.begin());
    return;
  }
  int e = 0;
  if (a != 0.0) {
    // The offset of 1000 makes the cast round down for negative logarithms as well: 0.05 gives
    // 998.7, hence -2. The loops then correct e until 10^e <= a < 10^(e+1).
    e = static_cast<int>(std::log10(a) + 1000.000001) - 1000;
    while (e > -400 && std::pow(10.0L, e) > a) --e;
    while (std::pow(10.0L, e + 1) <= a) ++e;
  }
  const int ae = std::abs(e);
  // L is the length of the exponent text: E, a sign and one to three digits.
  const int L = ae <= 9 ? 3 : (ae <= 99 ? 4 : 5);
  const int d = std::min(decimals, W - std::max(e, 0) - 3);
  // A small value changes form once its leading zeros would outnumber the characters of an
  // exponent: 0.001 stays fixed, 0.0001 does not. The limit of 2e9 keeps the integer part within
  // the 32 bits that btd_string takes.
  const bool exp_form = d < 0 || -e > L || a >= 2e9;

  char etext[6] = {};
  int l = 0;
  if (exp_form) {
    // Scaled in long double because 10^-e for the smallest doubles, near 10^324, is beyond the
    // range of double.
    a = static_cast<double>(static_cast<long double>(a) * std::pow(10.0L, -e));
    etext[l++] = 'E';
    etext[l++] = e < 0 ? '-' : '+';
    const std::string digits = btd_string(ae);
    for (char c : digits) etext[l++] = c;
  }
  const int dprime = exp_form ? std::max(decimals, 0) : d;

  std::int64_t ip = 0;
  std::array<int, 17> frac{};  // fraction digits 1 ... 16
  int nb = digit_count(static_cast<std::int64_t>(a));
  int t = 0;
  // Rounding can lengthen the integer part and so leave less room for decimals. 9.996 in width 5
  // with two decimals rounds to 10.00, one character too many; the next pass starts again from a
  // with nb = 2 and t = 1 and gives 10.0.
  for (int attempt = 0; attempt < 3; ++attempt) {
    ip = static_cast<std::int64_t>(a);
    const double f = a - static_cast<double>(ip);
    // The fraction is taken as two groups of eight digits, each small enough to be held exactly as
    // an integer.
    auto hi = static_cast<std::int64_t>(f * 1e8);  // first eight digits truncated
    auto lo = static_cast<std::int64_t>(std::llround((f * 1e8 - static_cast<double>(hi)) * 1e8));
    if (lo >= 100000000) {  // the rounded half carried
      lo -= 100000000;
      ++hi;
    }
    for (int i = 8; i >= 1; --i, hi /= 10) frac[static_cast<std::size_t>(i)] = static_cast<int>(hi % 10);
    // Eight divisions have left hi at 0, or at 1 if rounding made the fraction a whole unit.
    ip += hi;  // a carry out of the fraction
    for (int i = 16; i >= 9; --i, lo /= 10) frac[static_cast<std::size_t>(i)] = static_cast<int>(lo % 10);

    t = std::max(0, std::min({W - nb - l - 2, dprime, 16}));
    // Half a unit of the t-th decimal, carried to the left.
    if (t < 16) {
      // Adding 5 to the digit after the last one kept rounds half up; the carry runs left through
      // the nines and may reach ip.
      int carry = 5;
      for (int i = t + 1; i >= 1 && carry; --i) {
        int v = frac[static_cast<std::size_t>(i)] + carry;
        frac[static_cast<std::size_t>(i)] = v % 10;
        carry = v / 10;
      }
      ip += carry;
    }
    const int nb_now = digit_count(ip);
    if (nb_now <= nb) break;
    nb = nb_now;  // one more integer digit: one decimal fewer may fit
  }

  int pos = 0;  // 0-based
  auto put = [&](char c) {
    if (pos < 32) text[static_cast<std::size_t>(pos)] = c;
    ++pos;
  };
  for (int b = std::max(W - nb - t - l - 2, 0); b > 0; --b) put(' ');
  // This position is kept for the sign even when it is blank. A negative value that rounds to zero
  // keeps its minus: -0.04 with one decimal gives -0.0.
  put(x < 0 ? '-' : ' ');
  if (ip == 0) {
    put('0');
  } else {
    for (char c : btd_string(static_cast<std::int32_t>(ip))) put(c);
  }
  put('.');
  for (int i = 1; pos < W - l && i <= 16; ++i) put(static_cast<char>('0' + frac[static_cast<std::size_t>(i)]));
  for (int i = 0; i < l; ++i) put(etext[i]);
  std::copy_n(text.begin(), std::min<std::size_t>(32, out.size()), out.begin());
}

Text<32> dbltoch_f(double x, int width, int decimals) {
  Text<32> t;
  dbltoch_f(std::span<char>(t.data(), 32), x, width, decimals);
  return t;
}

// Shortens the fixed layout and aligns it left: "2.500E+10" becomes "2.5E+10" and "3.000" becomes
// "3.", since stripping stops at the point.
void dbltoch_v(std::span<char> out, double x, int width, int decimals) {
  const Text<32> f = dbltoch_f(x, width, decimals);
  std::string_view v = f.view();
  std::fill(out.begin(), out.end(), ' ');
  auto emit = [&](std::string_view s) {
    std::copy_n(s.data(), std::min(s.size(), out.size()), out.begin());
  };
  if (v.find('.') == std::string_view::npos) {
    emit(v);
    return;
  }
  v = trim_left(v);
  std::size_t mant_end = v.find('E');
  std::string_view exponent;
  if (mant_end == std::string_view::npos) {
    mant_end = trim_right(v).size();
  } else {
    // With no blank after the exponent, find returns npos and substr takes everything to the end.
    exponent = v.substr(mant_end, v.find(' ', mant_end) - mant_end);
  }
  std::string_view mantissa = v.substr(0, mant_end);
  if (mantissa.size() >= 3) {
    while (mantissa.size() > 2 && mantissa.back() == '0') mantissa.remove_suffix(1);
  }
  std::string result(mantissa);
  result += exponent;
  emit(result);
}

Text<32> dbltoch_v(double x, int width, int decimals) {
  Text<32> t;
  dbltoch_v(std::span<char>(t.data(), 32), x, width, decimals);
  return t;
}

// Widening is exact, so decimals beyond float precision show the stored value: 0.1f with ten
// decimals gives 0.1000000015.
void realtoch_f(std::span<char> text, float x, int width, int decimals) {
  dbltoch_f(text, static_cast<double>(x), width, decimals);
}
Text<32> realtoch_f(float x, int width, int decimals) {
  return dbltoch_f(static_cast<double>(x), width, decimals);
}
void realtoch_v(std::span<char> text, float x, int width, int decimals) {
  dbltoch_v(text, static_cast<double>(x), width, decimals);
}
Text<32> realtoch_v(float x, int width, int decimals) {
  return dbltoch_v(static_cast<double>(x), width, decimals);
}

// =============================================================================================
// Moving and filling

void rshc(int n, int m, std::span<char> text) {
  const int size = static_cast<int>(text.size());
  m = clamp_len(m, text.size());
  if (n >= 0) {
    // The copy runs from the end that moves first, so overlapping characters survive. Those pushed
    // outside the text are dropped, and vacated positions keep their old contents: "abc " shifted
    // by 1 gives "aabc".
    for (int i = m; i >= 1; --i)
      if (i + n <= size) text[static_cast<std::size_t>(i + n - 1)] = text[static_cast<std::size_t>(i - 1)];
  } else {
    for (int i = 1; i <= m; ++i)
      if (i + n >= 1) text[static_cast<std::size_t>(i + n - 1)] = text[static_cast<std::size_t>(i - 1)];
  }
}

void movec(int n, std::string_view source, std::span<char> destination) {
  // The count is held to both lengths; the rest of the destination is left as it was.
  n = clamp_len(clamp_len(n, source.size()), destination.size());
  for (int i = 0; i < n; ++i) destination[static_cast<std::size_t>(i)] = source[static_cast<std::size_t>(i)];
}

void setc(int n, std::span<char> text, char c) {
  n = clamp_len(n, text.size());
  std::fill_n(text.begin(), n, c);
}

void sets(int n, std::span<char> text, std::string_view c) {
  setc(n, text, c.empty() ? ' ' : c.front());
}

// =============================================================================================
// Trimming

int trimstop(std::string_view text, int n) {
  n = clamp_len(n, text.size());
  while (n > 0 && blank_or_nul(text[static_cast<std::size_t>(n - 1)])) --n;
  return n;
}

// At least 1 even for a blank text, where trimstop gives 0.
int chtrim(std::string_view text, int n) { return std::max(1, trimstop(text, n)); }

int trimstart(std::string_view text, int n) {
  const int limit = clamp_len(n, text.size());
  // Positions count from 1. The last one is not tested, since n is the answer both when the first
  // character that counts stands there and when there is none.
  for (int i = 1; i < n && i <= limit; ++i)
    if (!blank_or_nul(text[static_cast<std::size_t>(i - 1)])) return i;
  return n;
}

void trim_blnk(int& length, std::string_view text) {
  // A length outside 0 ... 1000 is treated as 0, whatever the text holds.
  if (length > 1000 || length < 0) length = 0;
  length = trimstop(text, length);
}

void chtrim_blnk(int& length, std::span<char> text) {
  // The incoming length is ignored and the whole text is scanned; trailing NULs are replaced by
  // blanks on the way.
  length = static_cast<int>(text.size());
  while (length > 0 && blank_or_nul(text[static_cast<std::size_t>(length - 1)])) {
    text[static_cast<std::size_t>(length - 1)] = ' ';
    --length;
  }
}

int nospaces(std::span<char> text, int length) {
  const int n = clamp_len(length, text.size());
  int out = 0;
  for (int i = 0; i < n; ++i) {
    const char c = text[static_cast<std::size_t>(i)];
    // out never passes i, so packing in place overwrites only characters already read. "a b c"
    // becomes "abc" and two blanks, and 3 is returned.
    if (!blank_or_nul(c)) text[static_cast<std::size_t>(out++)] = c;
  }
  std::fill(text.begin() + out, text.begin() + n, ' ');
  return std::max(out, 1);
}

// =============================================================================================
// Upper-casing

namespace {

const std::array<unsigned char, 256>& upper_table() {
  static const std::array<unsigned char, 256> table = [] {
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 256; ++c) t[static_cast<std::size_t>(c)] = static_cast<unsigned char>(c);
    // Only a ... z change, whatever the locale; other byte values map to themselves.
    for (int c = 'a'; c <= 'z'; ++c) t[static_cast<std::size_t>(c)] = static_cast<unsigned char>(c - 'a' + 'A');
    return t;
  }();
  return table;
}

}  // namespace

char upper_char(char c) {
  // Cast to unsigned first, because a negative char would index in front of the table.
  return static_cast<char>(upper_table()[static_cast<unsigned char>(c)]);
}

void case_upper(int n, std::span<char> text) {
  n = clamp_len(n, text.size());
  for (int i = 0; i < n; ++i) text[static_cast<std::size_t>(i)] = upper_char(text[static_cast<std::size_t>(i)]);
}

void str_upper(std::span<char> text) { case_upper(static_cast<int>(text.size()), text); }

}  // namespace zeltra::output
