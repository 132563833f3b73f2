// SEE commands run in-process on a synthetic frequency spectrum: the spectrum is written into
// fftdata.tran of the test's own session with the record of its transform (xform), answers are
// fed to the input layer, the terminal is captured from unit 6, and FFT.PRT is open on its unit
// in a scratch directory that is also the working directory (for the result files).
//
// The input layer runs in its interactive mode (the dialogue fixture's): each prompt is shown
// with the line read after it, and the end of the fed answers is an empty answer, so a question
// a test did not foresee gets its default instead of ending the test program.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "calc/evaltab.h"
#include "dialogue/input.h"
#include "driver/peak_lists.h"
#include "driver/session_fixture.h"
#include "driver/setchar.h"
#include "driver/state.h"
#include "output/units.h"
#include "support/dialogue_fixture.h"
#include "support/files.h"

namespace zeltra::driver::testing {

// A line of the synthetic spectrum: a bin, its complex value amplitude * exp(i phase), and
// optionally neighbours on each side at `shoulder` times the amplitude (same phase).
struct Line {
  std::int32_t bin;
  float amplitude;
  float phase = 0.0f;
  float shoulder = 0.0f;
};

struct SpectrumSpec {
  std::int32_t nfbins = 256;
  float dfreq = 0.5f;   // MHz
  float shift = 0.0f;   // RRF frequency of a rotating-frame spectrum
  float tmin = 0.125f;  // µs, the time of the first transformed bin
  // Every bin that is not part of a line: a fixed value, or (noise_power > 0) complex noise of
  // that mean power from `seed`.
  std::complex<float> floor{0.0f, 1.0f};
  double noise_power = 0.0;
  unsigned seed = 1;
  std::vector<Line> lines;
};

// Three single-bin lines on a floor of power 1, strongest at the highest frequency, so that
// amplitude order (100, 30, 70 MHz) and frequency order (30, 70, 100 MHz) differ:
//   bin 201 (100 MHz) amplitude 10, phase 0;  bin 61 (30 MHz) 5, -1;  bin 141 (70 MHz) 3, 2.
// Bins 2 ... 255 hold 251 powers 1 and 100, 25, 9: avgraw 385/254, a2 260/252, avgpow 1.
inline SpectrumSpec three_lines() {
  SpectrumSpec s;
  s.lines = {{201, 10.0f, 0.0f}, {61, 5.0f, -1.0f}, {141, 3.0f, 2.0f}};
  return s;
}

// Writes the spectrum and the grid of its transform into the session state. The bins above
// nfbins (the zero-filled half of the transform) hold a marker the statistics must not see.
inline void load_spectrum(Session& session, const SpectrumSpec& s) {
  TransformResult& xform = session.xform;
  FftData& fftdata = session.fftdata;
  xform.nfbins = s.nfbins;
  xform.nbinsfft = 2 * s.nfbins;
  // The positive half, as for real data (also with a shift: the readers take any grid).
  xform.nspec = s.nfbins;
  xform.fbase = 0.0f;
  xform.tmin = s.tmin;
  xform.npts = s.nfbins;
  xform.nkept = s.nfbins;
  xform.dfreq = s.dfreq;
  xform.fmin = s.dfreq + s.shift;
  xform.fmax = s.dfreq * static_cast<float>(s.nfbins - 1) + s.shift;
  xform.frrf_shift = s.shift;
  xform.gnorm = 1.0f;
  xform.theorpow = 0.0f;
  auto& tran = fftdata.tran;
  std::mt19937 gen(s.seed);
  std::normal_distribution<double> normal(0.0, std::sqrt(s.noise_power / 2.0));
  for (std::int32_t k = 0; k < s.nfbins; ++k) {
    tran[k] = s.noise_power > 0.0 ? std::complex<float>(static_cast<float>(normal(gen)),
                                                        static_cast<float>(normal(gen)))
                                  : s.floor;
  }
  for (std::int32_t k = s.nfbins; k < 2 * s.nfbins; ++k) tran[k] = {1e6f, 1e6f};
  for (const Line& l : s.lines) {
    const std::complex<float> z = std::polar(l.amplitude, l.phase);
    tran[l.bin - 1] = z;
    if (l.shoulder > 0.0f) {
      tran[l.bin - 2] = l.shoulder * z;
      tran[l.bin] = l.shoulder * z;
    }
  }
}

class SeeTest : public zeltra::testing::DialogueFixture, protected TestSession {
 protected:
  void SetUp() override {
    DialogueFixture::SetUp();
    calc::evaltab_reset();
    set_characters(kCharsLatin1);
    fftctrl.twopi = 2.0f * static_cast<float>(std::atan2(0.0, -1.0));
    ASSERT_TRUE(output::unit_open(fileio.print_unit(), "FFT.PRT", "UNKNOWN"));
  }

  // The spectrum as a transform leaves it, with its statistics and lists (what FFT(GO) ends
  // with); the report goes to the terminal and FFT.PRT, which are then cleared.
  void load_spectrum(const SpectrumSpec& s) { testing::load_spectrum(session_, s); }
  void transformed(const SpectrumSpec& s) {
    load_spectrum(s);
    power_statistics(session_);
    statistics_report(session_);
    take_out();
    take_prt();
  }

  void feed(const std::string& answers) { answer(answers); }
  // What FFT.PRT received since the last call.
  std::string take_prt() {
    output::unit_flush(fileio.print_unit());
    const std::string all = zeltra::testing::read_file(dir_.file("FFT.PRT"));
    std::string s = all.substr(std::min(prt_seen_, all.size()));
    prt_seen_ = all.size();
    return s;
  }

  // The frequencies of the rows of the last peak table in a text.
  static std::vector<float> table_frequencies(const std::string& text) {
    const std::string header =
        "   # Frequency (MHz)   Amplitude    Phase   Conf. Level   Apparent FWHM\n";
    const std::size_t at = text.rfind(header);
    std::vector<float> f;
    if (at == std::string::npos) return f;
    std::istringstream rows(text.substr(at + header.size()));
    std::string row;
    while (std::getline(rows, row)) {
      if (row.empty()) continue;
      int number = 0;
      float freq = 0, a = 0, p = 0, c = 0, w = 0;
      std::istringstream fields(row);
      if (!(fields >> number >> freq >> a >> p >> c >> w)) break;
      f.push_back(freq);
    }
    return f;
  }

  std::size_t prt_seen_ = 0;
};

}  // namespace zeltra::driver::testing
