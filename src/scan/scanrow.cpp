// Scan-table rows: the columns, the header, formatting and reading rows, run-header texts.
#include "scan/scanrow.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "output/text.h"

namespace zeltra::scan {

// Widths: a real takes at most 13 characters in 7 significant digits ("-1.234568e-05"), so
// real columns are 14 wide (or their heading and a blank); integers 8.
const std::vector<Column> kColumns = {
    {"run", "", "Run number", "RUN", nullptr, &ScanRow::run, 8},
    {"T", "K", "Temperature (K)", "TEMP", &ScanRow::temperature, nullptr, 14},
    {"B_run", "G", "Applied field (G)", "BRUN", &ScanRow::run_field, nullptr, 14},
    {"Y", "", "Y value", "Y", &ScanRow::yvalue, nullptr, 14},
    {"f_peak", "MHz", "Peak frequency (MHz)", "FPEAK", &ScanRow::peak_freq, nullptr, 14},
    {"f_int", "MHz", "Interpolated frequency (MHz)", "FINT", &ScanRow::interp_freq, nullptr, 14},
    {"df_int", "MHz", "Interpolated frequency error (MHz)", "", &ScanRow::interp_err,
     nullptr, 14},
    {"B", "G", "Field of the peak (G)", "BFIELD", &ScanRow::field, nullptr, 14},
    {"ampl", "", "Peak amplitude", "AMPL", &ScanRow::amplitude, nullptr, 14},
    {"width", "MHz", "Apparent FWHM (MHz)", "WIDTH", &ScanRow::width, nullptr, 14},
    {"conf", "", "Confidence level", "CONF", &ScanRow::confidence, nullptr, 14},
    {"mean", "MHz", "Mean frequency (MHz)", "MEAN", &ScanRow::mean, nullptr, 14},
    {"M2", "MHz^2", "Second moment (MHz^2)", "M2", &ScanRow::m2, nullptr, 14},
    {"M3", "MHz^3", "Third moment (MHz^3)", "M3", &ScanRow::m3, nullptr, 14},
    {"sigma", "1/us", "Varo's sigma (1/us)", "SIGMA", &ScanRow::sigma, nullptr, 14},
    {"skew", "1/us", "Skewness (1/us)", "SKEW", &ScanRow::skew, nullptr, 14},
    {"type", "", "Spectrum type", "TYPE", nullptr, &ScanRow::spectype, 6},
    {"h1", "", "Histogram 1", "", nullptr, &ScanRow::hist1, 4},
    {"h2", "", "Histogram 2", "", nullptr, &ScanRow::hist2, 4},
    {"h3", "", "Histogram 3", "", nullptr, &ScanRow::hist3, 4},
    {"h4", "", "Histogram 4", "", nullptr, &ScanRow::hist4, 4},
    {"t_min", "us", "First time (us)", "TMIN", &ScanRow::tmin, nullptr, 14},
    {"t_max", "us", "Last time (us)", "TMAX", &ScanRow::tmax, nullptr, 14},
    {"window", "", "Window (APOD number)", "WINDOW", nullptr, &ScanRow::window, 7},
};

// The text is also the key by which a table is read back: parse_row accepts a column only when its
// heading equals this one exactly, so changing a name or unit makes that column of tables already
// written go unread.
std::string Column::heading() const {
  std::string h(name);
  if (!unit.empty()) h += "[" + std::string(unit) + "]";
  return h;
}

namespace {

bool same_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // The cast matters for bytes above 127: where char is signed they would reach tolower
           // as negative values, which is undefined.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Text as long as `width` or longer is appended whole with no blank before it; callers that need a
// gap must ask for a larger width.
void pad_left(std::string& out, std::string_view text, int width) {
  for (int i = static_cast<int>(text.size()); i < width; ++i) out += ' ';
  out += text;
}

std::string real_text(double v) {
  // One fixed spelling, whatever sign bit the NaN carries; printf may write "-nan".
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.7g", v);
  return buf;
}

// The words of `s` separated by blanks or tabs.
std::vector<std::string_view> words(std::string_view s) {
  // The views point into the text behind `s`, which must outlive them.
  std::vector<std::string_view> w;
  std::size_t at = 0;
  while (true) {
    at = s.find_first_not_of(" \t", at);
    if (at == std::string_view::npos) break;
    // The last word has no blank after it, so the search gives npos and the minimum turns that
    // into the end of the text.
    const std::size_t end = std::min(s.find_first_of(" \t", at), s.size());
    w.push_back(s.substr(at, end - at));
    at = end;
  }
  return w;
}

// A whole word as a number ("nan" and "inf" included, as the table writes them).
bool to_number(std::string_view word, double& v) {
  const std::string s(word);
  char* end = nullptr;
  // strtod sets errno only on failure, so an old ERANGE would otherwise refuse a good number.
  errno = 0;
  v = std::strtod(s.c_str(), &end);
  // The whole word must be used up: "5.0K" stops at the K and fails, and "1e999" fails by its
  // range.
  return end != s.c_str() && *end == '\0' && errno != ERANGE;
}

}  // namespace

std::optional<std::size_t> find_column(std::string_view name) {
  name = trim(name, kWhiteSpace);
  if (!name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c));
      })) {
    // "5" gives index 4, f_peak; "0" and "25" give nothing with 24 columns. A number too long for
    // strtoul comes back as its largest value and fails the range test as well.
    const std::size_t n = std::strtoul(std::string(name).c_str(), nullptr, 10);
    if (n >= 1 && n <= kColumns.size()) return n - 1;
    return std::nullopt;
  }
  for (std::size_t i = 0; i < kColumns.size(); ++i) {
    // The first match wins, so names must differ in more than case.
    if (same_ignoring_case(name, kColumns[i].name) ||
        same_ignoring_case(name, kColumns[i].heading()))
      return i;
  }
  return std::nullopt;
}

std::string header_line() {
  std::string line = "#";
  for (std::size_t i = 0; i < kColumns.size(); ++i) {
    const Column& c = kColumns[i];
    // The "#" takes one character of the first column, so "run" is padded to 7 and ends above the
    // last digit of an 8-wide run number. Each heading must be shorter than its width, or it would
    // join its neighbour and parse_header would see one word.
    pad_left(line, c.heading(), i == 0 ? c.width - 1 : c.width);
  }
  return line;
}

std::string format_row(const ScanRow& row) {
  std::string line;
  for (const Column& c : kColumns) {
    // Each column sets exactly one of the two member pointers; the null one must not be applied to
    // the row.
    const std::string text = c.real ? real_text(row.*c.real) : std::to_string(row.*c.integer);
    // A value wider than its column keeps a blank before it, so the words stay apart.
    pad_left(line, text, std::max(c.width, static_cast<int>(text.size()) + 1));
  }
  std::string title(trim(row.title, kWhiteSpace));
  // A line end inside the title would split the row in two, and the second half would not read.
  std::replace_if(title.begin(), title.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  if (!title.empty()) line += "  # " + title;
  return line;
}

std::vector<std::string> parse_header(std::string_view line) {
  std::vector<std::string> headings;
  line = trim_left(line, kWhiteSpace);
  if (line.empty() || line.front() != '#') return headings;
  const auto w = words(line.substr(1));
  // This tells the header from a note: "# missing: ..." starts with another word and gives an
  // empty list.
  if (w.empty() || w.front() != kColumns.front().heading()) return headings;
  for (std::string_view h : w) headings.emplace_back(h);
  return headings;
}

bool parse_row(std::string_view line, std::span<const std::string> headings, ScanRow& row,
               std::string& error) {
  // Columns the header does not name keep these defaults: NaN for reals, but 0 for integers. After
  // a failure the row may be partly filled.
  row = ScanRow{};
  const std::size_t hash = line.find('#');
  if (hash != std::string_view::npos) {
    row.title = std::string(trim(line.substr(hash + 1), kWhiteSpace));
    // The title is cut off before the words are counted. The first "#" ends the numbers, so a
    // title may itself hold a "#".
    line = line.substr(0, hash);
  }
  const auto w = words(line);
  if (w.size() != headings.size()) {
    error = "a row of " + std::to_string(w.size()) + " numbers under a header of " +
            std::to_string(headings.size()) + " columns";
    return false;
  }
  for (std::size_t i = 0; i < w.size(); ++i) {
    double v = 0.0;
    // Checked before the column is looked up, so a word that is no number refuses the row even in
    // an unknown column.
    if (!to_number(w[i], v)) {
      error = "column " + headings[i] + " holds \"" + std::string(w[i]) + "\", not a number";
      return false;
    }
    const auto col = find_column(headings[i]);
    // find_column alone is too lenient here: it would take "f_peak" without its unit, or a heading
    // "5" as a position.
    if (!col || kColumns[*col].heading() != headings[i]) continue;  // another program's column
    const Column& c = kColumns[*col];
    if (c.real) {
      row.*c.real = v;
    } else {
      // NaN fails the comparison with itself and is refused here; infinity passes it and is
      // stopped by the range test, which also keeps the cast below defined.
      if (!(v == std::trunc(v)) || std::fabs(v) > 2147483647.0) {
        error = "column " + headings[i] + " holds \"" + std::string(w[i]) + "\", not an integer";
        return false;
      }
      row.*c.integer = static_cast<std::int32_t>(v);
    }
  }
  return true;
}

// The number is scaled by its unit: "1.5 kG" gives 1500 and "250mK" gives 0.25.
double parse_header_quantity(std::string_view text, Quantity quantity) {
  struct Unit {
    std::string_view name;
    double factor;
  };
  static constexpr Unit kTemperatureUnits[] = {{"K", 1.0}, {"mK", 1e-3}};
  static constexpr Unit kFieldUnits[] = {{"G", 1.0}, {"Oe", 1.0}, {"kG", 1e3}, {"T", 1e4},
                                         {"mT", 10.0}};
  const std::string s(trim(text, kWhiteSpace));
  if (s.empty()) return kUnknown;
  // strtod would also take "nan", "inf" and hexadecimal numbers: a header number starts with a
  // digit, a sign or a decimal point.
  const char first = s[0];
  if (!(std::isdigit(static_cast<unsigned char>(first)) || first == '+' || first == '-' ||
        first == '.'))
    return kUnknown;
  if (s.size() > 1 && (s[1] == 'x' || s[1] == 'X')) return kUnknown;
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  // A leading sign passes the first-character test, so "-inf" is stopped here, as are a lone "."
  // and an overflowing "1e999".
  if (end == s.c_str() || !std::isfinite(v)) return kUnknown;
  // `rest` points into `s`, which therefore has to stay alive and unchanged.
  std::string_view rest(end);
  rest = trim_left(rest, kWhiteSpace);
  std::size_t n = 0;
  while (n < rest.size() && std::isalpha(static_cast<unsigned char>(rest[n]))) ++n;
  const std::string_view unit = rest.substr(0, n);
  // Only letters count as a unit, so a number followed by punctuation is returned unscaled.
  if (unit.empty()) return v;
  // The table depends on the quantity: "5 T" is 50000 as a field but unknown as a temperature.
  const std::span<const Unit> units = quantity == Quantity::temperature
                                          ? std::span<const Unit>(kTemperatureUnits)
                                          : std::span<const Unit>(kFieldUnits);
  for (const Unit& u : units) {
    // Case counts here, unlike in find_column: "kG" is known, "KG" is not.
    if (unit == u.name) return v * u.factor;
  }
  // A number in an unlisted unit is given up, since returning it unscaled would pass it off as K
  // or G.
  return kUnknown;
}

}  // namespace zeltra::scan
