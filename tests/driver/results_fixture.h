// Tests of the SEE commands that draw and write results (plots, result files, the
// print-plot), on the SEE-command fixture (see_fixture.h): a synthetic frequency spectrum as a
// transform leaves it (lines of a known frequency, amplitude and phase, a few bins wide, on
// Gaussian noise) with its statistics and peak lists made by the program's own code, the
// answers fed through the input layer in batch mode (prompts followed by the line read; the end
// of the answers would stop the program, which fails the test), the plot front-end on the null
// device with an empty 3-D stack, and the spectrum parameters of a two-histogram run.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "dialogue/cmli.h"
#include "dialogue/input.h"
#include "dialogue/parse.h"
#include "driver/peak_lists.h"
#include "driver/setchar.h"
#include "driver/spectrum_plots.h"
#include "driver/state.h"
#include "driver/statistics.h"
#include "output/units.h"
#include "plot/doplot.h"
#include "plot/pgcalls.h"
#include "plot/plotbuf.h"
#include "plot/plotstate.h"
#include "plot/waterfall.h"
#include "see_fixture.h"
#include "spectrum/spectctrl.h"
#include "support/exit_guard.h"
#include "support/files.h"

namespace zeltra::driver::testing {

// A line of the synthetic spectrum: a narrow Lorentzian (half width 1.5 bins) of peak
// amplitude `amp` and phase `phase` (radians) centred on the bin of `freq` (MHz).
struct SynthLine {
  float freq;
  float amp;
  float phase = 0.0f;
};

// The lines of a text, without their ends.
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) v.push_back(line);
  return v;
}

struct Synthetic {
  std::vector<SynthLine> lines;
  float noise = 0.01f;           // standard deviation of each part of a bin
  std::int32_t nfbins = 2048;
  float dt = 0.01f;              // time bin (µs): dfreq = 1 / (dt * 2 nfbins)
  std::int32_t npts = 1000;      // time bins transformed
  std::int32_t type = spectrum::kAsymmetry;
  float rrf = 0.0f;              // rotating-frame frequency (type 4), MHz
  float tmin = 0.0f;
  unsigned seed = 1;
};

class ResultsTest : public SeeTest {
 public:
  void SetUp() override {
    SeeTest::SetUp();
    spectrum::ispectctrl = spectrum::ISpectCtrl{};
    spectrum::rspectctrl = spectrum::RSpectCtrl{};
    spectrum::cspectctrl.title.assign("Run 2045: synthetic spectrum");
    xform.origin.title = spectrum::cspectctrl.title;
    setenv("PGPLOT_DEV", "/null", 1);
    unsetenv("DISPLAY");
    plot::reset_plot_settings();
    plot::doplot_private = plot::DoplotPrivate{};
    plot::clear_points();
    plot::set_point_limit(plot::kMaxPoints);
    plot::stack_clear();
    plot::stack_show(false);
    dialogue::input_force_batch(1);
    // A test that ran out of answers (a stop at the end of the input) is a failure.
    ASSERT_TRUE(zeltra::testing::arm_exit_guard());
  }
  void TearDown() override {
    zeltra::testing::disarm_exit_guard();
    plot::pg::trace(nullptr);
    plot::stack_clear();
    SeeTest::TearDown();
    // ZELTRA_KEEP_PLOTS=1 keeps the pictures and files of a run, to look at them.
    if (std::getenv("ZELTRA_KEEP_PLOTS")) {
      dir_.keep();
      std::printf("files kept in %s\n", dir_.path().c_str());
    }
  }

  using SeeTest::feed;
  // A file written by the session, after its unit has been closed or flushed.
  std::string file(const std::string& name) const { return zeltra::testing::read_file(dir_.file(name)); }
  std::string print_file() {
    output::unit_flush(fileio.print_unit());
    return file("FFT.PRT");
  }

  std::complex<float>& bin(int k) { return fftdata.tran[static_cast<std::size_t>(k - 1)]; }
  int bin_of(float freq) const {
    return static_cast<int>(std::lround((freq - xform.frrf_shift) / xform.dfreq)) + 1;
  }
  float freq_of(int k) const { return xform.dfreq * static_cast<float>(k - 1) + xform.frrf_shift; }

  // Puts the synthetic spectrum into the session state, with its statistics and peak lists.
  void load(const Synthetic& s) {
    TransformResult& x = xform;
    x.nfbins = s.nfbins;
    x.nbinsfft = 2 * s.nfbins;
    x.nspec = s.nfbins;  // the positive half (with a frame too: the readers take any grid)
    x.fbase = 0.0f;
    x.tmin = s.tmin;
    x.tmax = s.tmin + s.dt * static_cast<float>(s.npts);
    x.dt = s.dt;
    x.tend = s.tmin + s.dt * static_cast<float>(s.npts - 1);
    x.origin.frrf = s.rrf;
    x.spectype = s.type;
    x.npts = s.npts;
    x.nkept = s.npts;  // no window (NONE), every transformed bin holds data
    x.tspan = x.tmax - x.tmin;
    x.dfreq = 1.0f / (s.dt * static_cast<float>(x.nbinsfft));
    x.frrf_shift = s.rrf;
    x.fmin = x.dfreq + x.frrf_shift;
    x.fmax = x.dfreq * static_cast<float>(s.nfbins - 1) + x.frrf_shift;

    std::mt19937 gen(s.seed);
    std::normal_distribution<float> noise(0.0f, s.noise);
    std::fill(fftdata.tran.begin(), fftdata.tran.end(), std::complex<float>{});
    for (int k = 1; k <= x.nbinsfft; ++k) bin(k) = {noise(gen), noise(gen)};
    for (const SynthLine& line : s.lines) {
      const int centre = bin_of(line.freq);
      for (int k = std::max(centre - 6, 1); k <= std::min(centre + 6, s.nfbins); ++k) {
        const float u = static_cast<float>(k - centre) / 1.5f;
        bin(k) += std::polar(line.amp / (1.0f + u * u), line.phase);
      }
    }
    // The statistics and peak lists of the program itself.
    peaklists = PeakLists{};
    power_statistics(session_);
    build_peak_lists(session_);
  }
};

}  // namespace zeltra::driver::testing
