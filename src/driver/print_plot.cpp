// PR_PLOT: the print-plot of power against frequency in FFT.PRT.
#include "driver/print_plot.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <string_view>

#include "dialogue/ask.h"
#include "driver/freq_range.h"
#include "driver/state.h"
#include "driver/statistics.h"
#include "output/conversions.h"
#include "output/record.h"
#include "output/units.h"

namespace zeltra::driver {

namespace {

constexpr int kTerminal = output::kUnitStdout;
// The plot takes 40 columns after 39 of numbers, so that a row fits the 80 columns of a
// terminal or a page (it was 128 wide, with a carriage-control "9" in front).
constexpr int kColumns = 40;
constexpr int kBracketBins = 40;       // the default range: the strongest bin +- 40 bins
constexpr double kMarkedLevel = 0.9;   // the confidence level marked by a vertical bar

struct Range {
  float lo = 0.0f, hi = 0.0f;
};

// By default (a negative first value) the strongest bin +- 40 bins, held to the spectrum;
// otherwise the two values; an end <= 0 is the end of the spectrum.
Range print_range(const Session& s, float first, float second) {
  const TransformResult& x = s.xform;
  Range r;
  if (first < 0.0f) {
    r.lo = std::clamp(s.stats.pkfreq - kBracketBins * x.dfreq, x.fmin, x.fmax);
    r.hi = std::clamp(s.stats.pkfreq + kBracketBins * x.dfreq, x.fmin, x.fmax);
  } else {
    r.lo = first;
    r.hi = second;
  }
  if (r.lo <= 0.0f) r.lo = x.fmin;
  if (r.hi <= 0.0f) r.hi = x.fmax;
  return r;
}

}  // namespace

void see_pr_plot(const Session& s, const MenuArgs& args) {
  if (!frequency_spectrum_ready(s.xform)) return;
  // The range may be typed after the command; otherwise it is asked (both ends may be given,
  // the upper one defaulting to the end of the spectrum).
  float first = args[0], second = args[1];
  if (first == 0.0f && second == 0.0f) {
    std::array<float, 2> ends{};
    dialogue::ask1(" Freq interval [MHz] for Print-Plot (-1 to bracket peak): ", "2R", ends);
    first = ends[0];
    second = ends[1];
  }
  if (first + second == 0.0f) return;
  const Range range = print_range(s, first, second);

  const TransformResult& x = s.xform;
  const std::int32_t nfbins = spectrum_size(x);
  // The bins at the range's frequencies (as ZERO, BEST and PHASCOR take them: the peak +- 40
  // bins is 81 rows), without the first and the last bin of the spectrum.
  const BinRange bins = spectrum_bins(x, range.lo, range.hi);
  const int i1 = std::max(bins.first, 2);
  const int i2 = std::min(bins.last, nfbins - 1);
  if (i2 < i1) {
    output::write_free(kTerminal, "*** No bin in the print-plot range: no print-plot written.");
    return;
  }
  auto power = [&s](int k) { return std::norm(s.fftdata.tran[static_cast<std::size_t>(k - 1)]); };
  float pmax = 0.0f;
  for (int k = i1; k <= i2; ++k) pmax = std::max(pmax, power(k));
  // Without any power in the range the plot has no scale.
  if (!(pmax > 0.0f) || !std::isfinite(pmax)) {
    output::write_free(kTerminal, "*** No power in the print-plot range: no print-plot written.");
    return;
  }

  const int unit = s.fileio.print_unit();
  const FileIo& ch = s.fileio;
  std::array<char, kColumns> p{};
  p.fill(ch.blank);
  p[0] = ch.bar;
  output::write_record(unit, R"(/, 5X, "---  Z E L   T R A  ---", /)");
  const std::string_view title = x.origin.title.trimmed();
  output::write_record(unit, R"(1X, 78("="), /, 1X, A, /, 1X, 78("="))",
                       title.substr(0, std::min<std::size_t>(title.size(), 78)));
  output::write_record(
      unit,
      R"f(/, /, /, /, 7X, "Freq", 4X, "Phase", 1X, "Amplitude", 1X, "Conf.L", 2X, "Power (amplitude squared)", /)f");

  // The column where a bin would reach the 90 % confidence level.
  const double level = -static_cast<double>(kColumns) * s.stats.avgpow *
                       std::log(1.0 - std::pow(kMarkedLevel, 1.0 / nfbins)) / pmax;
  const int v = (level >= 1.0 && level < kColumns + 1.0) ? itrunc(level) : 0;
  if (v >= 1) p[static_cast<std::size_t>(v - 1)] = ch.vert;

  const double twopi = s.fftctrl.twopi;
  for (int k = i1; k <= i2; ++k) {
    const std::complex<float> c = s.fftdata.tran[static_cast<std::size_t>(k - 1)];
    const float f = bin_frequency(x, k);
    const float a = std::abs(c);
    const float pw = std::norm(c);  // as Pmax was found: the largest row lands in column 80
    const int col = std::clamp(itrunc(static_cast<double>(pw) * kColumns / pmax), 1, kColumns);
    p[static_cast<std::size_t>(col - 1)] = ch.dot;
    // Referred to t = 0 with the frequency the bin turns at in the data as transformed.
    const double phase = std::fmod(std::atan2(static_cast<double>(c.imag()), c.real()) +
                                       twopi * grid_frequency(x, k) * x.tmin,
                                   twopi);
    std::array<std::string_view, kColumns> cells;
    for (std::size_t i = 0; i < cells.size(); ++i) cells[i] = std::string_view(&p[i], 1);
    output::write_record(unit, R"(F11.6, F9.4, F10.6, F7.3, 2X, 40A1)", f,
                         static_cast<float>(phase), a, confidence_level(pw, s.stats.avgpow, nfbins),
                         cells);
    p[static_cast<std::size_t>(col - 1)] = ch.blank;
    p[0] = ch.bar;
    if (v >= 1) p[static_cast<std::size_t>(v - 1)] = ch.vert;
  }
}

}  // namespace zeltra::driver
