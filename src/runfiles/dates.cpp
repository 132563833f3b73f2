// Dates of run files.
#include "runfiles/dates.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace zeltra::runfiles {

namespace {
std::int64_t utc(int year, int month, int day, int h, int m, int s) {
  if (year < 1970 || year > 2100 || month < 1 || month > 12 || day < 1 || day > 31 || h < 0 ||
      h > 23 || m < 0 || m > 59 || s < 0 || s > 60)
    return 0;
  // Days since 1970-01-01 of the proleptic Gregorian calendar, counted in years that begin
  // on 1 March (so that the leap day ends a year): what timegm gives, a day past a month's
  // end (31 February) counting on into the next month as there, without its call.
  const std::int64_t y = year - (month <= 2 ? 1 : 0);
  const std::int64_t era = y / 400;  // y >= 1969: no negative years
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const std::int64_t days = era * 146097 + doe - 719468;
  return days * 86400 + h * 3600 + m * 60 + s;
}

// An integer at s[i...] read as sscanf's "%<width>d" reads it: blanks skipped, then a sign and
// digits of at most `width` characters together; false when no digit is there. A format's
// own call to sscanf costs more than the rest of a PSI-BIN header's description.
bool scan_int(std::string_view s, std::size_t& i, std::size_t width, int& v) {
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  const std::size_t end = std::min(s.size(), i + width);
  bool negative = false;
  if (i < end && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  const std::size_t first = i;
  long n = 0;
  while (i < end && std::isdigit(static_cast<unsigned char>(s[i]))) n = n * 10 + (s[i++] - '0');
  if (i == first) return false;
  v = static_cast<int>(negative ? -n : n);
  return true;
}

// The literal character c at s[i]; false when another one (or none) is there.
bool scan_char(std::string_view s, std::size_t& i, char c) {
  if (i >= s.size() || s[i] != c) return false;
  ++i;
  return true;
}
}  // namespace

std::int64_t date_time_dmy(const std::string& date, const std::string& time) {
  static const char* const kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                        "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  int day = 0, year = 0, h = 0, m = 0, s = 0;
  char mon[4] = {};
  // "%2d-%3c-%4d" and "%2d:%2d:%2d"
  std::size_t i = 0;
  if (!scan_int(date, i, 2, day) || !scan_char(date, i, '-') || date.size() - i < 3) return 0;
  date.copy(mon, 3, i);
  i += 3;
  if (!scan_char(date, i, '-') || !scan_int(date, i, 4, year)) return 0;
  int month = 0;
  for (int i = 0; i < 12; ++i) {
    bool same = true;
    for (int k = 0; k < 3; ++k)
      same = same && std::toupper(static_cast<unsigned char>(mon[k])) == kMonths[i][k];
    if (same) month = i + 1;
  }
  if (year < 100) year += year < 70 ? 2000 : 1900;
  i = 0;
  if (!scan_int(time, i, 2, h) || !scan_char(time, i, ':') || !scan_int(time, i, 2, m) ||
      !scan_char(time, i, ':') || !scan_int(time, i, 2, s))
    return 0;
  return utc(year, month, day, h, m, s);
}

std::int64_t date_time_iso(const std::string& text) {
  int year = 0, month = 0, day = 0, h = 0, m = 0, s = 0;
  char sep = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d", &year, &month, &day, &sep, &h, &m,
                  &s) != 7 ||
      (sep != 'T' && sep != ' '))
    return 0;
  return utc(year, month, day, h, m, s);
}

}  // namespace zeltra::runfiles
