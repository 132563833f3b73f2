// Spectrum construction: makespect turns raw histograms into a time spectrum.
//
// Reads the run store (runstore.h) and the spectrum parameters (spectctrl.h) and writes the
// spectrum values and their standard errors on a grid of equal "packed" bins (each the sum of a
// whole number of raw bins) into the shared blocks it owns: `data1` (values), `data2` (errors)
// and `spectimes` (the grid). It also writes back into the parameters the values it used:
// npack, tmu (when 0), tfirst, tlast, tbin, sum(jh) and arms(1), arms(3). No dialogue: its only
// output is the messages of its stages on the terminal.
//
// Layout while building: histogram slot jh (1 ... 4) occupies positions (jh - 1) * npack + 1 ...
// jh * npack. The finished spectrum of types 0 ... 3 is at 1 ... npack; of type 4 the real
// part at 1 ... npack and the imaginary part at npack + 1 ... 2 * npack. Positions beyond keep
// older content. Times are in µs; the centre of packed bin i is at tfirst + (i - 1) * tbin.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "output/text.h"
#include "spectrum/spectctrl.h"

namespace zeltra::spectrum {

constexpr int kMaxSpectrum = 1048576;  // four segments of the longest histogram

struct Data1 {
  float bin_in[kMaxSpectrum];  // bin_in[i - 1]: the value of position i
};
struct Data2 {
  float err_in[kMaxSpectrum];  // its standard error
};
extern Data1 data1;
extern Data2 data2;

struct SpecTimes {
  float dt = 0.0f;    // bin size of the spectrum
  float t1 = 0.0f;    // centre of its first bin
  float tend = 0.0f;  // its end time (tlast, or the repacked equivalent)
};
extern SpecTimes spectimes;

// Status of a build: 0 success, or the stage that failed.
constexpr int kStatusHistograms = -101;     // a selected histogram is out of range
constexpr int kStatusParameters = -102;     // parameters (a raw bin width that is not positive)
constexpr int kStatusPackingGrid = -103;    // raw widths that do not pack to one size
constexpr int kStatusPacking = -104;        // the packed range is empty or outside the bins
constexpr int kStatusNormalisation = -106;  // lifetime, denominator or N0 too close to 0
constexpr int kStatusAsymmetry = -107;      // no bin with both counts above background
constexpr int kStatusOneHist = -108;      // lifetime correction (types 1 and 4)
constexpr int kStatusRrf = -109;          // RRF rotation (a repacking that leaves no bin too)
constexpr int kStatusRrfRepack = -110;    // RRF repacking; never the final status
constexpr int kStatusRrfMagnitude = -111; // RRF magnitudes; never the final status

// The 48-character message of a status (-101 ... -111), blank-padded; blanks for others.
std::string_view errmess(int status);

// Builds the spectrum from the current parameters.
void makespect(int& status);

// The parameters of a build as it resolved them (column 1 of the parameter blocks after it:
// the packed bin size, the first and last packed bin, the lifetime, the overrides of each
// slot), and the load of the run it was built from (run_loads()).
struct BuildParameters {
  ISpectCtrl ic;
  RSpectCtrl rc;
  std::uint64_t run_load = 0;
};

// The spectrum the last build made, as its users take it (DATA, after getspect): its values
// and errors (views of data1 and data2, valid until the next build), grid, type and the
// figures the build and the parameters give it.
struct BuiltSpectrum {
  std::int32_t spectype = kRawCounts;
  std::int32_t nbins = 0;               // bins (npack)
  std::span<const float> values;        // nbins values; type 4: the real parts, then the imaginary
  std::span<const float> errors;        // their standard errors, position for position
  SpecTimes times;                      // bin size, centre of the first bin, end time (µs)
  float tmu = 0.0f;                     // muon lifetime used (µs)
  float norm = 0.0f;                    // NORM: N0 per bin (types 1 and 4), else 0
  float bkgnd = 0.0f;                   // BKGND: background per bin (types 1 and 4), else 0
  std::array<float, 2> sum{};           // background-subtracted counts of histograms 1 and 2
  float frrf = 0.0f;                    // rotating-frame frequency of the parameters (MHz)
  float tbinrrf = 0.0f;                 // RRF packed bin size (µs)
  std::array<std::int32_t, 4> jhist{};  // histograms 1 ... 4
  std::array<std::int32_t, 8> ibg{};    // first and last background bin of histograms 1 ... 4
  // The background bins the build took for each slot (the file's range or the parameters'),
  // 0 for a slot not used or without background; for raw counts the range a fit would take.
  std::array<std::int32_t, 8> ibg_used{};
  std::int32_t run = 0;                 // run number of the run store
  Text<100> title;                      // the spectrum title
  BuildParameters parameters;           // what the build resolved, to build alike again
};
BuiltSpectrum built_spectrum();

// The lifetime-corrected spectrum (type 1) of histogram h of the run in the store, built as
// the build of `p` would build it alone: with its packed bin size, range and lifetime, and
// with the overrides (background bins, t = 0 bin, good bins, raw bin width and t = 0) of the
// slot that held h there, the file's values when none did. For the spectra of each detector
// group (MaxEnt's several groups). The parameter blocks, the built spectrum and the grid stay
// as they were; only the " Ready to pack" line is not written, a failure's message is.
struct HistogramSpectrum {
  int status = 0;                  // makespect's: 0 built
  float t1 = 0.0f, dt = 0.0f;      // centre of the first bin and the bin size (µs)
  std::vector<float> values, errors;
  float norm = 0.0f, bkgnd = 0.0f; // NORM and BKGND of this histogram's build, per bin
};
HistogramSpectrum build_histogram(int h, const BuildParameters& p);

// out[k - 1] = the sum of raw[npac * (k - 1)] ... raw[npac * k - 1], k = 1 ... nout, in single
// precision. Nothing when nout <= 0 or npac <= 0. raw must hold nout * npac counts.
void packi2r(const std::int32_t* raw, float* out, int nout, int npac);

// Weighted difference of two segments of n values: for each position of segment a and the same
// position of segment b (segments 1 ... 4, each n long), with e = 1 / err^2:
// val_a = (e_a val_a - e_b val_b) / (e_a + e_b), err_a = sqrt(1 / (e_a + e_b)). Segment b is
// unchanged. Nothing unless 1 <= a, b <= 4.
void join2asy(float* val, float* err, int a, int b, int n);

}  // namespace zeltra::spectrum
