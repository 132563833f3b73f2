/*
 * Loads a chosen range of time bins into the plot buffer and draws them, asking for a range again
 * after each drawing. The loop ends in two ways: an answer of 0 0 returns false, and a wish to
 * overlay returns true before anything is drawn.
 */
#include "driver/time_plot.h"

#include <algorithm>
#include <string>

#include "dialogue/ask.h"
#include "driver/setchar.h"
#include "output/record.h"
#include "output/units.h"
#include "plot/doplot.h"

namespace zeltra::driver {

namespace {

constexpr int kTerminal = output::kUnitStdout;
// Style codes of the two parts: markers in two colours.
constexpr std::int32_t kRealStyle = 1;
constexpr std::int32_t kImaginaryStyle = 2;

}  // namespace

bool time_plot(std::span<const std::complex<float>> tran, std::int32_t npts, float tmin, float dt,
               bool with_imaginary) {
  npts = std::min(npts, static_cast<std::int32_t>(tran.size()));
  for (;;) {
    output::write_record(kTerminal, R"(1X, I6, ' bins of "Signal" -- ', $)", npts);
    std::int32_t ifrom = 0, ito = 0;
    dialogue::ask2("What range shall we PLOT? (0,0: none) ", "I", ifrom, "I", ito);
    if (ifrom == 0 && ito == 0) return false;
    if (ito == 0) ito = npts;
    // The end is limited first because the start is then held to it: of 100 bins, an answer of 200
    // 300 becomes 100 100, and 5 0 becomes 5 100.
    ito = std::max(std::min(ito, npts), 1);
    ifrom = std::min(std::max(ifrom, 1), ito);

    const std::string xlabel = "T I M E  [" + micro_text() + "s]";
    plot::hlab(static_cast<std::int32_t>(xlabel.size()), xlabel);
    plot::vlab(6, "Signal");
    // Bin k is 1-based, so bin 1 falls at tmin.
    auto time_of = [&](std::int32_t k) { return tmin + static_cast<float>(k - 1) * dt; };
    for (std::int32_t k = ifrom; k <= ito; ++k) {
      plot::doplch(time_of(k), tran[static_cast<std::size_t>(k - 1)].real(), kRealStyle);
    }
    if (with_imaginary) {
      for (std::int32_t k = ifrom; k <= ito; ++k) {
        plot::doplch(time_of(k), tran[static_cast<std::size_t>(k - 1)].imag(), kImaginaryStyle);
      }
    }
    if (dialogue::ask_if(" Signal loaded.  Overlay Another? ")) return true;
    plot::doplot();
  }
}

}  // namespace zeltra::driver
