// Spectrum parameters: the shared blocks `ispectctrl`, `rspectctrl` and `cspectctrl`.
//
// The parameters the SPECT menu sets and the build resolves, kept for the whole run so that a
// second DATA command starts from those of the previous spectrum. Column 1 of i_ctl and r_ctl
// holds the current parameters, column 2 those of the previous spectrum (PREVIOUS restores
// them). Zero in most parameters means "take the default from the run file". Times are in
// microseconds, frequencies in MHz. The blocks start at zero.
//
// Rows are 1-based as in the tables of the menu; the accessors name them.
#pragma once

#include <cmath>
#include <cstdint>

#include "output/conversions.h"
#include "output/text.h"

namespace zeltra::spectrum {

constexpr int kIctlRows = 26;
constexpr int kRctlRows = 30;
// Row 1 of column 2 holds this from the first build attempt until the first build that passes
// the histogram check: there is no previous spectrum yet.
constexpr std::int32_t kNoPreviousSpectrum = -98765;

struct ISpectCtrl {
  std::int32_t i_ctl[2][kIctlRows]{};  // i_ctl[column - 1][row - 1]
  std::int32_t npack = 0;              // bins of the built spectrum

  std::int32_t& row(int r, int column = 1) { return i_ctl[column - 1][r - 1]; }
  std::int32_t& spectype() { return row(1); }  // 0 raw N(t), 1 A(t), 2 asymmetry, 3 ratio, 4 RRF
  std::int32_t& invert() { return row(2); }    // stored and shown only
  std::int32_t& jhist(int jh) { return row(2 + jh); }                 // jh = 1 ... 4
  std::int32_t& ibg(int jh, int k) { return row(6 + 4 * (k - 1) + jh); }  // k 1 first, 2 last
  std::int32_t& it0(int jh) { return row(14 + jh); }
  std::int32_t& igood(int jh, int k) { return row(18 + 4 * (k - 1) + jh); }
};
extern ISpectCtrl ispectctrl;

struct RSpectCtrl {
  float r_ctl[2][kRctlRows]{};  // r_ctl[column - 1][row - 1]

  float& row(int r, int column = 1) { return r_ctl[column - 1][r - 1]; }
  float& raw_bin(int jh) { return row(jh); }     // raw bin width override; < 1e-6 means none
  float& raw_t0(int jh) { return row(4 + jh); }  // left edge of bin 1 to t = 0; <= 0 none
  float& tmu() { return row(9); }                // muon lifetime; 0: 2.19714
  float& tfirst() { return row(10); }            // centre of the first packed bin
  float& tlast() { return row(11); }             // centre of the last packed bin
  float& tbin() { return row(12); }              // packed bin size
  float& frrf() { return row(13); }              // rotating-reference-frame frequency
  float& tbinrrf() { return row(14); }           // final RRF bin size; negative: magnitudes
  float& bkgnd() { return row(15); }             // BKGND of the build: background per bin
  float& sum(int jh) { return row(18 + jh); }    // background-subtracted counts (build)
  float& norm() { return row(23); }              // NORM of the build: N0 per bin
  float& arms(int jh) { return row(26 + jh); }   // RRF balance amplitudes (build)
};
extern RSpectCtrl rspectctrl;

// The spectrum title, composed before each build (kovtitle.h) and replaced by TITLE.
struct CSpectCtrl {
  Text<100> title;
};
extern CSpectCtrl cspectctrl;

constexpr float tmupl = 2.19714f;  // muon lifetime, µs

// The spectrum types (row 1 of i_ctl).
enum SpectrumType : std::int32_t {
  kRawCounts = 0,          // N(t)
  kLifetimeCorrected = 1,  // [N(t) - B] / (N0 exp(-t/tau)) - 1
  kAsymmetry = 2,          // (F - B) / (F + B), F the first histogram and B the second
  kRatio = 3,              // F / (a B) - 1, a = sum(F) / sum(B)
  kRotatingFrame = 4,      // complex, in a rotating reference frame
};

// Number of histogram slots a spectrum type uses: 1 for types up to 1, 2 for 2 and 3, 4 above.
constexpr int slots_of_type(std::int32_t spectype) {
  return spectype <= kLifetimeCorrected ? 1 : (spectype <= kRatio ? 2 : 4);
}


}  // namespace zeltra::spectrum
