// One row of a scan table: what one analysed run of a temperature or field scan gives, and the
// text line that holds it.
//
// A scan table is a plain text file with one row per analysed run (a run may give several rows
// when its session reports several times). Its first line is the header, a comment naming
// every column with its unit; each row is one line of numbers separated by blanks, followed by
// "#" and the run's title. numpy's loadtxt and gnuplot read the numbers as they stand (both
// skip "#" lines and the comment after the numbers); a value that is not known (a temperature
// the run header does not give as a number, an interpolated frequency not measured) is "nan".
//
//   #    run       T[K]   B_run[G]          Y f_peak[MHz] ...
//      3001          5        100        100    1.346154 ...  # Field scan: 100 G
//
// The columns, in order (kColumns): the run number; the temperature and the applied field as
// the run header gives them (texts such as "5.000K" or "100.000G" read as numbers, in K and G);
// the "Y" value of the spectrum; BEST's results — the frequency of the strongest bin in the
// range, the interpolated frequency of the line and its error, the corresponding field, the
// amplitude, the apparent width, the confidence level, the mean frequency, the second and
// third central moments, Varo's sigma and the skewness; and the settings that made them — the
// spectrum type, the four histogram numbers, the time range and the window (the APOD menu's
// number, 1 EXPNTIAL ... 9 NONE).
//
// The module only computes: formatting, parsing and the header texts. Files are in scanfile.h.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zeltra::scan {

inline constexpr double kUnknown = std::numeric_limits<double>::quiet_NaN();

struct ScanRow {
  std::int32_t run = 0;
  double temperature = kUnknown;  // K, from the run header
  double run_field = kUnknown;    // G, from the run header
  double yvalue = kUnknown;       // the "Y" value of the spectrum
  double peak_freq = kUnknown;    // MHz: the strongest bin in BEST's range
  double interp_freq = kUnknown;  // MHz: the line's frequency between bins
  double interp_err = kUnknown;   // MHz: its error
  double field = kUnknown;        // G: the field of the peak (muonium field when asked)
  double amplitude = kUnknown;    // the peak's amplitude, in the spectrum's units
  double width = kUnknown;        // MHz: apparent FWHM of the peak
  double confidence = kUnknown;   // confidence level of the peak, 0 ... 1
  double mean = kUnknown;         // MHz: mean frequency of the line
  double m2 = kUnknown;           // MHz^2: second central moment
  double m3 = kUnknown;           // MHz^3: third central moment
  double sigma = kUnknown;        // Varo's sigma, 2 pi sqrt(|M2|) (rad/us)
  double skew = kUnknown;         // skewness, 2 pi cbrt(M3) (rad/us)
  std::int32_t spectype = 0;      // spectrum type of the SPECT menu (-1: a DB table)
  std::int32_t hist1 = 0, hist2 = 0, hist3 = 0, hist4 = 0;
  double tmin = kUnknown;         // us: time range of the transform
  double tmax = kUnknown;
  std::int32_t window = 0;        // APOD menu number, 1 ... 9
  std::string title;              // the run's title (after "#" on the line)
};

// ---- Columns ----------------------------------------------------------------------------------

struct Column {
  std::string_view name;     // as in the header, without the unit: "f_peak"
  std::string_view unit;     // "MHz"; empty for plain numbers
  std::string_view label;    // for pictures and DB tables: "Peak frequency (MHz)"
  std::string_view db_name;  // the DB table's column name (at most 8 characters)
  double ScanRow::*real = nullptr;          // the value, for a real column
  std::int32_t ScanRow::*integer = nullptr;  // for an integer column
  int width = 0;             // characters of the column in a row, its separating blank included

  // The value of this column in `row`, as a double.
  double value(const ScanRow& row) const {
    return real ? row.*real : static_cast<double>(row.*integer);
  }
  // "f_peak[MHz]", as the header writes it.
  std::string heading() const;
};

extern const std::vector<Column> kColumns;

// The column named `name` (its header heading, or its name without the unit; case does not
// matter: "B", "b[g]", "f_peak"), or its 1-based number ("5"). nullopt when there is none.
std::optional<std::size_t> find_column(std::string_view name);

// ---- Lines ------------------------------------------------------------------------------------

// The header line, without a line end.
std::string header_line();
// The row as a line, without a line end. Reals with 7 significant digits, unknown values as
// "nan"; the title after " # " (nothing when it is empty; line ends in it become blanks).
std::string format_row(const ScanRow& row);

// Reads a row written under the header whose headings are `headings` (a table written with
// another set of columns is read by name: columns this program does not know are skipped,
// columns the table lacks are unknown). False with `error` set when the line does not hold one
// number per heading or an integer column holds a fraction.
bool parse_row(std::string_view line, std::span<const std::string> headings, ScanRow& row,
               std::string& error);
// The headings of a header line (the words after "#"); empty when the line is not a header
// (it must begin with "#" and name the run column first).
std::vector<std::string> parse_header(std::string_view line);

// ---- Run-header texts -------------------------------------------------------------------------

// Run files keep the temperature and the field as texts: "5.000K", "100.000G", "10.0", "1.5 kG",
// "0.25 T". The number is read with its unit when one follows (temperature: K, mK; field: G, Oe,
// kG, T, mT) and given in K or G; no unit means K or G. Anything that is not a number followed
// by one of those units (or by nothing, a blank or punctuation) is unknown.
enum class Quantity { temperature, field };
double parse_header_quantity(std::string_view text, Quantity quantity);

}  // namespace zeltra::scan
