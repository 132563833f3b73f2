// Session state of the analysis driver: everything the FFT and SEE menus, the transform, the
// statistics, the phase corrections, the plots and the result files share for the whole run,
// gathered in one object, the Session.
//
// The program makes one Session at start (main) and hands it to the menus, which hand each
// command what it uses: the session by reference, or a part of it, const where the command
// only reads. No command reaches the blocks any other way, so a signature says what a command
// may change, and a test builds the session it needs. The computing modules (transform.h,
// apodize.h, statistics.h) take spans and values and return results.
//
//   fftctrl    settings of the FFT menu (time range, frequency bins, damping, apodization, ...):
//              what the next transform will use
//   loaded     what DATA loaded: spectrum type, bins, time grid, NORM and BKGND, title,
//              parameters and run number (origin; the run number names the result files, so
//              those of different runs do not overwrite each other)
//   xform      the record of the last transform: grid, range, window, normalisation (what
//              every report on the frequency spectrum reads)
//   stats      noise statistics of the current frequency spectrum
//   peaklists  the significant-peak lists and their bookkeeping
//   seectrl    state of the SEE menu (last command, 3-D mode, phase correction, plot interval)
//   fileio     the driver's units: print file, result files; print-plot characters
//   view3d     bookkeeping of the 3-D view's stack of spectra
//   maxent     the last MAXENT's reconstruction and the points it fitted (maxent_record.h)
//   fftdata    the big arrays (DB x values, the time spectrum, the working spectrum, the FFT
//              kernel's input and output): one static instance for the whole run
//              (spectrum_arrays()), never reallocated, which the session refers to
//
// Physical constants are in constants.h.
#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "driver/apodize.h"
#include "driver/maxent_record.h"
#include "numeric/cft.h"
#include "output/text.h"
#include "spectrum/makespect.h"
#include "spectrum/spectctrl.h"

namespace zeltra::driver {

// ---- Capacities ------------------------------------------------------------------------------

constexpr std::int32_t kMaxBin = 262144;      // largest accepted number of frequency bins
constexpr std::size_t kMaxTimeBins = 262144;  // bins of a loaded time spectrum (dat)
constexpr std::size_t kMaxDbPoints = 16384;   // points of a DB file (ttt, dttt)
// The transform length is twice the number of frequency bins, so with the largest frequency-bin
// count the working arrays must hold 2 * kMaxBin values: zero filling writes up to there.
constexpr std::size_t kMaxTransform = 2 * static_cast<std::size_t>(kMaxBin);
constexpr std::int32_t kMaxPks = 1000;  // capacity of the peak lists
constexpr std::size_t kPeakListSize = kMaxPks + 1;

// ---- FFT settings ----------------------------------------------------------------------------

struct FftCtrl {
  bool if_cplx = false;   // complex data from orthogonal histograms (COMPLEX)
  bool if_lapl = false;   // Laplace damping on (LAPLACE with a nonzero constant)
  bool got_data = false;  // a time spectrum has been loaded (DATA)
  bool if_flat = false;   // remove constant and linear terms (FLATTEN)
  bool if_quad = false;   // quadrature phase correction (QUADRATU)
  float tmin = 0.0f;      // FFT time range (µs); 0 stands for the first / last time
  float tmax = 0.0f;
  std::int32_t nfbins = 2048;    // frequency bins; rounded to a power of two at the transform
  std::int32_t nbinsfft = 4096;  // transform length, always 2 * nfbins
  float yval = 1.0f;             // "Y" value of the spectrum for 3-D plots
  float alpha = 0.0f;            // Laplace damping constant (per µs)
  std::int32_t iapod = kApodNone;
  float tapod1 = 0.0f;  // apodization early and late regions (µs)
  float tapod2 = 0.0f;
  float tapod = 0.0f;  // apodization time constant (µs)
  float pwr = 0.0f;    // exponent of the variable-power apodization (0 means 2.0)
  float twopi = 0.0f;  // 2 atan2(0, -1), computed once at start
  // The start of the range as asked and as rounded to a bin by the last transform (µs). The
  // rounded start replaces tmin; when it is still there at the next transform, the range is
  // measured from the start that was asked, so a repeated FFT(GO) prepares exactly the same
  // spectrum.
  float tmin_asked = 0.0f;
  float tmin_rounded = 0.0f;
  bool have_range = false;  // the two above belong to a transform
};

// ---- Spectrum arrays -------------------------------------------------------------------------

struct FftData {
  std::array<float, kMaxDbPoints> ttt{};   // x values read from a DB file
  std::array<float, kMaxDbPoints> dttt{};  // and their errors
  // The time spectrum, one (real, imaginary) pair per time bin.
  std::array<std::array<float, 2>, kMaxTimeBins> dat{};
  // Working spectrum: the windowed time spectrum before the transform, the frequency spectrum
  // after it; during the transform the kernel's working memory (on cache lines, as it likes,
  // with room for its two halves to start apart, see numeric::cft_using).
  alignas(64) std::array<std::complex<float>, kMaxTransform + numeric::kWorkApart / 2> tran{};
  // Real and imaginary input/output of the FFT kernel, on cache-line boundaries: the kernel's
  // vector loads and stores are then whole lines. They start 1 KiB apart within a page: at the
  // same place (the arrays' length is a multiple of 4 KiB), the values of one index share a
  // set of the first-level cache, and the kernel's passes over the longer power-of-two lengths,
  // which read and write both arrays at strides of a multiple of 4 KiB, crowd its sets (262144
  // points, AVX2: the kernel's passes took a quarter longer).
  alignas(64) std::array<float, kMaxTransform> datr{};
  std::array<float, numeric::kWorkApart> parts_apart{};
  alignas(64) std::array<float, kMaxTransform> dati{};
  // Standard errors of the time spectrum, position for position with dat (0 where the data
  // carry none): the noise the transform expects from the data's own statistics.
  std::array<std::array<float, 2>, kMaxTimeBins> daterr{};
};

// ---- The loaded time spectrum -----------------------------------------------------------------

// Spectrum types as the driver sees them: the builder's five (spectrum::SpectrumType), and the
// driver's own for x/y data read from a DB file.
constexpr std::int32_t kDbData = -1;

// What the spectrum builder's parameters said of a loaded spectrum, for the result files: its
// title, histograms and background bins, the RRF parameters and the run (a DB table keeps the
// parameters of the last run built, with its own title and run 0).
struct SpectrumOrigin {
  Text<100> title;
  std::array<std::int32_t, 4> jhist{};  // histograms 1 ... 4
  // First and last background bin of histograms 1 ... 4, as the build took them (the file's
  // range or BACKGRND's; 0 for a histogram not used or without background).
  std::array<std::int32_t, 8> ibg{};
  float frrf = 0.0f;                    // RRF frequency of the parameters (MHz)
  float tbinrrf = 0.0f;                 // RRF packed bin size (µs)
  std::int32_t run = 0;                 // run number of the result-file names and lines
  // The run header's temperature (K) and field (G), as the run file gives them: texts such as
  // "5.000K" (blank for a DB table), for the scan table.
  Text<40> temperature;
  Text<40> field;
  FileName run_file;                    // the run file loaded (blank for a DB table)
  float tmu = 0.0f;                     // the muon lifetime the build took (µs)
  // What the build resolved and the load of the run it used: the spectra of the run's single
  // histograms (MaxEnt's detector groups) are built alike from it, while the store holds it.
  spectrum::BuildParameters build;
  Text<80> run_title;                   // the run header's title (a DB table's own title)
  float alpha = 1.0f;  // types 2 and 3: efficiency ratio sum(1) / sum(2) of the histograms
};

struct LoadedSpectrum {
  std::int32_t spectype = spectrum::kRawCounts;  // type of the spectrum in dat
  std::int32_t nbins = 0;              // bins in dat
  float dt = 0.0f;                     // bin width (µs)
  float t1 = 0.0f;                     // time of the first bin (µs)
  float tend = 0.0f;                   // end time of the spectrum (µs)
  float norm = 0.0f;                   // NORM (N0 per bin) of the fitted-parameters line
  float bkgnd = 0.0f;                  // BKGND (per bin)
  bool imag_next = false;              // complex data: the real part is in, the imaginary next
  std::int32_t real_nbins = 0;         // complex data: bins and first time of the real part
  float real_t1 = 0.0f;
  // Added with the loading of spectra:
  float real_dt = 0.0f;    // complex data: bin width and end time of the real part
  float real_tend = 0.0f;
  float frrf = 0.0f;       // RRF frequency of a type 4 spectrum (MHz), 0 for other types
  SpectrumOrigin origin;   // its title, parameters and run, as the last part loaded gave them
};

// ---- The last transform ------------------------------------------------------------------------

// The record of the last transform: everything that describes the frequency spectrum in tran,
// set by FFT(GO) alone. Whatever reports on the spectrum (peak lists and phases, plots, the
// print-plot, the result files, BEST, PHASCOR) reads it here, never from the FFT settings,
// which describe the next transform (FREQBINS or TIME_RNG typed after a transform change
// them, not this spectrum).
// Points of the time spectrum that a transform's record holds: a view of the session's own
// arrays (dat, daterr) while they hold them, a copy of its own from the moment they are about to
// change (own()). A transform of 2^18 points so keeps its 4 MiB of points without writing them
// twice, and a later DATA changes nothing of them. A copy of a record has its points as its own.
class KeptPoints {
 public:
  using Point = std::array<float, 2>;
  KeptPoints() = default;
  KeptPoints(const KeptPoints& other) { *this = other; }
  KeptPoints& operator=(const KeptPoints& other) {
    if (this == &other) return *this;
    own_.assign(other.view_.begin(), other.view_.end());
    view_ = own_;
    return *this;
  }
  KeptPoints(KeptPoints&&) = default;
  KeptPoints& operator=(KeptPoints&&) = default;
  // Refers to `points`, which the caller keeps as they are until it calls own().
  void refer(std::span<const Point> points) {
    own_.clear();
    view_ = points;
  }
  // Copies the points it refers to: what it was given may change from now on.
  void own() {
    if (owned()) return;
    own_.assign(view_.begin(), view_.end());
    view_ = own_;
  }
  std::size_t size() const { return view_.size(); }
  bool empty() const { return view_.empty(); }
  const Point& operator[](std::size_t k) const { return view_[k]; }
  auto begin() const { return view_.begin(); }
  auto end() const { return view_.end(); }

 private:
  bool owned() const { return !own_.empty() || view_.empty(); }
  std::vector<Point> own_;
  std::span<const Point> view_;
};

struct TransformResult {
  std::int32_t spectype = spectrum::kRawCounts;  // type of the transformed spectrum
  bool complex_data = false;  // complex or rotating-frame data (half the normalisation)
  std::int32_t nfbins = 0;    // frequency bins asked for (FREQBINS, rounded)
  std::int32_t nbinsfft = 0;  // transform length, 2 nfbins
  // The frequency spectrum is tran(1 ... nspec): for real data the nfbins bins of the positive
  // frequencies; for complex and rotating-frame data, which have no mirror half, all nbinsfft,
  // in frequency order from the negative Nyquist frequency (both sides of the frame).
  std::int32_t nspec = 0;
  float fbase = 0.0f;  // frequency of bin 1 on the transform's own grid: 0, complex -nfbins dfreq
  std::int32_t npts = 0;      // time bins transformed
  std::int32_t nkept = 0;     // bins of data in the window (the rest of the npts are zero)
  float tmin = 0.0f;   // time of the first transformed bin, the start rounded to a bin (µs)
  float tmax = 0.0f;   // end of the time range (µs)
  float tspan = 0.0f;  // tmax - tmin of the requested range (µs)
  float dt = 0.0f;     // time step (µs)
  float dfreq = 0.0f;  // frequency step (MHz)
  float fmin = 0.0f;   // frequencies of bins 2 and nspec (MHz; type 4: in the lab frame)
  float fmax = 0.0f;
  float frrf_shift = 0.0f;  // the RRF frequency added to every frequency (type 4), else 0
  // The window and the preparation as they were applied (the settings' values then).
  std::int32_t iapod = 9;
  float tapod1 = 0.0f;
  float tapod2 = 0.0f;
  float tapod = 0.0f;  // the time constant as set (0: twice the muon lifetime)
  float pwr = 0.0f;
  bool if_flat = false;
  // The spectrum the transform was made of.
  float norm = 0.0f;   // NORM and BKGND of the loaded spectrum
  float bkgnd = 0.0f;
  float tend = 0.0f;   // time of its last bin (µs)
  SpectrumOrigin origin;
  ApodWindow window;      // the window as applied, bin by bin (apodize.h)
  float alpha = 0.0f;     // the Laplace damping constant applied (per µs), 0 without damping
  // Figures of the prepared data and the normalisation.
  float wmax = 0.0f;      // largest |real part| in the window, before damping
  float msqamp = 0.0f;    // mean square amplitude of the prepared spectrum
  float theorpow = 0.0f;  // noise power expected from the data's own errors
  float gnorm = 1.0f;     // normalisation g of the transform (already applied to tran)
  // The measured points transformed, as they were before the window, the zero fill and the
  // damping: bins 1 ... nkept from tmin by dt, (real, imaginary) values and their errors (0
  // where the data carry none). What MaxEnt fits; a later DATA does not change them (it has
  // the record take them as its own first: keep_own_points).
  KeptPoints points;
  KeptPoints point_errors;
};

// The record's points become its own: the session's time spectrum is about to change.
inline void keep_own_points(TransformResult& x) {
  x.points.own();
  x.point_errors.own();
}

// Bin k of the frequency spectrum: its frequency on the transform's own grid (the turning it
// shows in the data as transformed, with which its phase is referred to t = 0), and as
// reported (a rotating-frame spectrum in the lab frame, its frame added back).
inline float grid_frequency(const TransformResult& x, std::int32_t k) {
  return x.fbase + x.dfreq * static_cast<float>(k - 1);
}
inline float bin_frequency(const TransformResult& x, std::int32_t k) {
  return grid_frequency(x, k) + x.frrf_shift;
}
// The reported frequency of bin 1: the offset of the bins of a frequency range.
inline float first_bin_frequency(const TransformResult& x) { return x.fbase + x.frrf_shift; }
// The bins of the frequency spectrum, never beyond the storage.
inline std::int32_t spectrum_size(const TransformResult& x) {
  return x.nspec < 0 ? 0 : (x.nspec > static_cast<std::int32_t>(kMaxTransform)
                                ? static_cast<std::int32_t>(kMaxTransform)
                                : x.nspec);
}

// ---- Noise statistics ------------------------------------------------------------------------

struct PowerStats {
  float avgraw = 0.0f;      // average power of bins 2 ... nfbins-1
  float avgpow = 0.0f;      // after the two exclusion passes: the base of confidence levels
  float maxpow = 0.0f;      // largest power among bins 2 ... nfbins-1
  std::int32_t ipkmax = 0;  // and its bin (the first on ties)
  float pkfreq = 0.0f;      // its frequency (MHz)
  float rmsamp = 0.0f;      // sqrt(avgpow)
};

// ---- Peak lists ------------------------------------------------------------------------------

struct PeakLists {
  std::int32_t maxpk = 16;  // peaks to list; negative asks for frequency order (DB_PEAKS)
  std::int32_t npk = 0;     // significant peaks found
  std::int32_t nshow = 0;   // peaks listed: min(|maxpk|, npk) when the lists were built
  std::array<std::int32_t, kPeakListSize> ipeak{};
  std::array<float, kPeakListSize> fpeak{};   // frequency (MHz)
  std::array<float, kPeakListSize> apeak{};   // amplitude
  std::array<float, kPeakListSize> ppeak{};   // phase (radians)
  std::array<float, kPeakListSize> cpeak{};   // confidence level
  std::array<float, kPeakListSize> awpeak{};  // apparent FWHM (MHz)
  bool peaks_done = false;                    // the lists belong to the current spectrum
  bool all_done = false;                      // ALL (or an implicit ALL) has run
  bool byfreq = false;                        // the next listing is in frequency order (DB_PEAKS)
  // Frequency and width of the first row of the last printed table (MHz): the default range of
  // the first zeroth-order phase correction.
  float first_freq = 0.0f;
  float first_width = 0.0f;
  float bestlo = 0.0f;  // the frequency range last given to BEST (MHz)
  float besthi = 0.0f;
};

// ---- SEE menu state --------------------------------------------------------------------------

// The unit of the frequency axis of plots, the peak table and the DB files (freq_units.h).
enum class FreqUnit { mhz, gauss, tesla };

struct SeeCtrl {
  bool if_3d = false;        // 3-D plot mode (3DPLOT sets it, 2DPLOT and each transform clear it)
  std::int32_t iseecmd = 0;  // number of the last SEE command (0 right after a transform)
  bool lfreq_sel = false;    // a frequency interval for plots and the spectrum DB file is chosen
  bool l1_stpass = true;     // the next zeroth-order phase correction is the first
  float phi0 = 0.0f;         // accumulated manual zeroth-order phase (radians)
  float dphi0 = 0.0f;        // and its last increment
  // Frequency range (MHz) of the automatic zeroth-order phase correction: the default of the
  // next one, and what the spectrum DB file reports with dphi0.
  float phlo = 0.0f;
  float phhi = 0.0f;
  // The frequency interval of plots and of the spectrum DB file (MHz), valid while lfreq_sel.
  float flo = 0.0f;
  float fhi = 0.0f;
  FreqUnit units = FreqUnit::mhz;  // UNITS
};

// ---- BEST's result ---------------------------------------------------------------------------

// What the last BEST found on the current transform, for the scan table (SCAN_ROW). A transform
// forgets it.
struct BestResult {
  bool valid = false;       // BEST has run on the current transform
  float lower = 0.0f;       // the range scanned (MHz)
  float upper = 0.0f;
  float freq = 0.0f;        // frequency of the strongest bin (MHz)
  float ampl = 0.0f;        // its amplitude
  float real = 0.0f;        // and its real part
  // The line's field (G; the muonium field when asked), from the frequency interpolated when
  // there is one, else from the bin's, and its standard error (0 without interpolation).
  float field = 0.0f;
  float field_error = 0.0f;
  float confidence = 0.0f;  // the strongest bin's confidence level
  float width = 0.0f;       // its apparent FWHM (MHz)
  // The line's frequency between the bins (found on the transform of the points themselves:
  // statistics.h, line_top) and its standard error from the noise of the spectrum (MHz).
  bool have_interpolation = false;
  float interp_freq = 0.0f;
  float interp_err = 0.0f;
  bool at_edge = false;     // the largest value lies at an end of the range: no interpolation
  // The asymmetry of an undamped line of that amplitude (window, range and the line's place
  // between the bins taken into account); 0 when the spectrum is no asymmetry.
  float asymmetry = 0.0f;
  bool have_moments = false;  // moments of the range (none when no bin passed the threshold)
  float mean = 0.0f;          // MHz
  float m2 = 0.0f;            // MHz^2
  float m3 = 0.0f;            // MHz^3
  float sigma = 0.0f;         // Varo's sigma and the skewness, in BEST's angular units
  float skewness = 0.0f;
};

// ---- The scan table --------------------------------------------------------------------------

struct ScanCtrl {
  Text<80> file;  // the scan table SCAN_ROW appends to; blank until it is named
};

// ---- Units and print-plot characters ---------------------------------------------------------

struct FileIo {
  std::array<std::int32_t, 4> fileio{1, 2, 3, 4};  // element 2 is the print file FFT.PRT
  std::int32_t lfdb_peaks = 47;                    // peak DB file
  std::int32_t lfdb_fft = 48;                      // spectrum DB file
  std::int32_t lfdb_lsh = 48;                      // moments file
  // Print-plot characters.
  char dot = '.', dash = '-', bar = 'I', blank = ' ', vert = '|';
  std::int32_t print_unit() const { return fileio[1]; }
};

// ---- The 3-D view --------------------------------------------------------------------------

// Bookkeeping of the 3-D view's stack (spectrum_plots.h).
struct View3d {
  bool open = false;      // the stack collects spectra: 3DPLOT since 2DPLOT (or the start)
  bool take_new = false;  // the next PLOT adds a spectrum (a 3DPLOT since the last PLOT)
  int kind = 0;           // the presentation (PlotChoice) of the stack's spectra
  // What the stack's "Y" values are, as far as the runs tell: their fields, their
  // temperatures, or neither (the axis is then just "Y").
  enum class Quantity { none, field, temperature, other };
  Quantity quantity = Quantity::none;
};

// ---- The session -----------------------------------------------------------------------------

// The one instance of the big arrays, in static storage for the whole run (the first call
// makes it, zeroed; a transform of the largest size needs no other storage).
FftData& spectrum_arrays();

struct Session {
  // A session at program start over the big arrays (by default the static ones).
  explicit Session(FftData& arrays = spectrum_arrays()) : fftdata(arrays) {}
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Every block back to its state at program start, the big arrays cleared in place.
  void reset();

  FftCtrl fftctrl;
  LoadedSpectrum loaded;
  TransformResult xform;
  PowerStats stats;
  PeakLists peaklists;
  SeeCtrl seectrl;
  FileIo fileio;
  View3d view3d;
  BestResult best;
  ScanCtrl scanctrl;
  MaxEntRecord maxent;
  FftData& fftdata;
};

}  // namespace zeltra::driver
