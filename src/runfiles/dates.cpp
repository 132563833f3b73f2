// Dates of run files.
#include "runfiles/dates.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace zeltra::runfiles {

namespace {
std::int64_t utc(int year, int month, int day, int h, int m, int s) {
  if (year < 1970 || year > 2100 || month < 1 || month > 12 || day < 1 || day > 31 || h < 0 ||
      h > 23 || m < 0 || m > 59 || s < 0 || s > 60)
    return 0;
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = h;
  t.tm_min = m;
  t.tm_sec = s;
  return static_cast<std::int64_t>(timegm(&t));
}
}  // namespace

std::int64_t date_time_dmy(const std::string& date, const std::string& time) {
  static const char* const kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                        "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  int day = 0, year = 0, h = 0, m = 0, s = 0;
  char mon[4] = {};
  if (std::sscanf(date.c_str(), "%2d-%3c-%4d", &day, mon, &year) != 3) return 0;
  int month = 0;
  for (int i = 0; i < 12; ++i) {
    bool same = true;
    for (int k = 0; k < 3; ++k)
      same = same && std::toupper(static_cast<unsigned char>(mon[k])) == kMonths[i][k];
    if (same) month = i + 1;
  }
  if (year < 100) year += year < 70 ? 2000 : 1900;
  if (std::sscanf(time.c_str(), "%2d:%2d:%2d", &h, &m, &s) != 3) return 0;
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
