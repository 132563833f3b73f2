// The run store: the one run the program has loaded, and getrun, which fills it from a PIK file.
//
// Owns the shared blocks `runheader`, `histhdrs`, `histograms` (10 MiB of counts) and `scalers`,
// static for the whole run; a second load overwrites the first in place. getrun reads the file
// through the run-file library's by-reference wrappers (pik/fpik_friendly.h) and leaves no file
// open when it returns; everything downstream (construction, titles, the RUNPAR screen) reads
// the store and never the file.
//
// The bins of a PIK run's histograms are kept as the file stores them (packed, mostly) when the
// run is loaded (the bytes the run-file library read them into, which the store keeps after the
// file is closed), and unpacked into `histograms` when a histogram is first used: a spectrum of two histograms of a ten-histogram run unpacks two. Every histogram is read
// through histograms.ih() or column(), which unpack it first, so the store answers for every
// histogram as if all had been unpacked at the load; the header checks and the messages about
// damaged data come at the load as before.
//
// Histogram numbers h are 1-based everywhere (1 ... kMaxHists), bins of a histogram too:
// bin i of histogram h is histograms.ih(i, h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "output/text.h"
#include "pik/pik_fields.h"

namespace zeltra::spectrum {

constexpr int kMaxHists = 10;         // histograms kept of a run
constexpr int kMaxBins = 262144;      // bins stored per histogram
constexpr int kMaxScalers = 128;      // scalers kept of a run
constexpr std::int32_t kHistRunFormat = 0x02010000;  // the only file format that loads
constexpr std::int32_t kGenRunDesc = 0x01020001;     // run-description kind of such a file
constexpr std::int32_t kHistGroup = 0x02010002;      // the histogram group's type
constexpr std::int32_t kScalerGroup = 0x02010004;    // the scaler group's type

struct RunHeader {
  std::int32_t fmtID = 0;
  std::int32_t exptNumber = 0;
  std::int32_t runNumber = 0;
  std::int32_t timeBegin = 0;  // seconds since 00:00:00 GMT, 1 Jan 1970
  std::int32_t timeEnd = 0;
  std::int32_t elapsedSec = 0;
  std::int32_t nSclrs = 0;  // 0 ... kMaxScalers
  std::int32_t nHists = 0;  // 0 ... kMaxHists
  Text<255> title;
  Text<40> lab;
  Text<40> area;
  Text<40> method;
  Text<40> apparatus;
  Text<40> insert;
  Text<80> sample;
  Text<40> orient;
  Text<40> das;
  Text<40> experimenter;
  Text<40> temperature;  // kelvin, as text
  Text<40> field;        // gauss, as text
};
extern RunHeader runheader;

// Per-histogram header values; element [h - 1] belongs to histogram h.
struct HistHdrs {
  std::int32_t nbins[kMaxHists]{};
  std::int32_t fsperbin[kMaxHists]{};  // bin-width code (powers of two, or femtoseconds)
  std::int32_t t0_ps[kMaxHists]{};
  std::int32_t t0_bin[kMaxHists]{};
  std::int32_t goodbin1[kMaxHists]{};
  std::int32_t goodbin2[kMaxHists]{};
  std::int32_t bkgd1[kMaxHists]{};
  std::int32_t bkgd2[kMaxHists]{};
  std::int32_t nevents[kMaxHists]{};
  Text<10> htitle[kMaxHists];
};
extern HistHdrs histhdrs;

struct Histograms {
  // Bin i of histogram h; the bins of one histogram are contiguous from column(h). Both unpack
  // histogram h first if the load kept it packed.
  std::int32_t& ih(int i, int h) { return column(h)[i - 1]; }
  std::int32_t* column(int h) {
    if (packed[h - 1]) unpack(h);
    return counts[h - 1];
  }
  const std::int32_t* column(int h) const { return const_cast<Histograms*>(this)->column(h); }

  // counts[h - 1][i - 1], valid for histogram h once packed[h - 1] is false: read them through
  // ih() and column(). getrun fills them or sets packed.
  std::int32_t counts[kMaxHists][kMaxBins];
  bool packed[kMaxHists] = {};

 private:
  void unpack(int h);  // from the bytes getrun kept (runstore.cpp)
};
extern Histograms histograms;

struct Scalers {
  std::int32_t unused[kMaxScalers]{};
  std::int32_t recentcount[kMaxScalers]{};  // the second count word of each scaler
  std::int32_t totalcount[kMaxScalers]{};   // the first count word
  Text<10> sclrlabel[kMaxScalers];
};
extern Scalers scalers;

// What a load that succeeded (status 0) could not deliver. getrun writes a message for each
// on the terminal as well; the driver and getspect may look here after a load. Cleared at the
// start of every load.
struct RunDamage {
  bool cut_short = false;        // the file ended before its sections did
  int scalers_missing_from = 0;  // first scaler the file announces but does not hold (they
                                 // are left blank with zero counts); 0 when none is missing
  int zero_from[kMaxHists]{};    // [h - 1]: first bin of histogram h whose stored data are
                                 // missing or corrupt (from there on its counts are 0); 0 sound
  bool any() const;
};
extern RunDamage rundamage;

// What a run of another facility brings that a PIK run does not say. Set by every load.
struct RunOrigin {
  // A pulsed source (muon NeXus): the bins before t0 hold the pulse's rise and the previous
  // pulse, not a flat background, so no t < 0 background is subtracted unless BACKGRND names
  // its bins.
  bool pulsed = false;
};
extern RunOrigin runorigin;

// How many bins of histogram h (1 ... kMaxHists) are really held in the store: nbins cut to
// 0 ... kMaxBins (a histogram longer than the store is skipped at load and keeps its nbins).
int stored_bins(int h);

// Loads a run: a PIK, PSI-BIN or muon NeXus file, recognised by its first bytes (the last two
// through foreign_run.h, grouped into histograms). filename: the name whole (a field's trailing
// blanks are no part of it). Result: 0 the run is loaded; -2 the file
// opened but could not be read completely; any other negative value: the file does not open or
// is not a histogram-run file. Messages go to the terminal (unit 6). A run that loads (0) may
// still have lost data: a file cut short after its histograms, scalers it announces but does
// not hold, a histogram whose stored data end early or are corrupt. What was sound is loaded,
// a " *** ... ***" message names the file, the section and from where data are missing, and
// `rundamage` records it.
int getrun(std::string_view filename);
// How many loads getrun has begun: the number of the load that filled the store, so a spectrum
// built from a run can tell whether the store still holds that run (a load that fails may have
// overwritten part of it, so it counts too). 0 before the first.
std::uint64_t run_loads();
template <std::size_t N>
int getrun(const Text<N>& filename) {
  return getrun(filename.trimmed());
}

// ---- The reader getrun uses -----------------------------------------------------------------
// The run-file calls getrun makes, by reference as the wrappers take them, one member per call
// named as its fpik_ wrapper (the field lists of pik/pik_fields.h). They start as the fpik_
// wrappers; another reader of PIK files that answers the same calls with the same results may
// be put in their place (tests do, to present files the library never produces).
#define ZELTRA_RUN_GETTER(Name, lower, field) int (*get##lower)(const int* h, int* value);
#define ZELTRA_TEXT_GETTER(Name, lower, field) \
  int (*get##lower)(const int* h, char* area, const int* len);
#define ZELTRA_HIST_GETTER(Name, lower, field) \
  int (*get##lower)(const int* h, const int* k, int* value);
struct RunFileAccess {
  int (*openread)(const char* name, const int* name_len, int* formatID);
  int (*closeread)(const int* h);
  int (*getfilecomplete)(const int* h, int* complete);
  // The bytes after the run's last section (may be left empty: nothing is then said).
  int (*getbytesafterend)(const int* h, int* bytes);
  int (*getrundesc)(const int* h, int* kind);
  PIK_RUN_INT_FIELDS(ZELTRA_RUN_GETTER)
  PIK_RUN_TEXT_FIELDS(ZELTRA_TEXT_GETTER)
  PIK_GEN_TEXT_FIELDS(ZELTRA_TEXT_GETTER)
  int (*getscalers)(const int* h, int* groupType, int* count);
  int (*getscalerlabel)(const int* h, const int* k, char* area, const int* len);
  int (*getscalercounts)(const int* h, const int* k, int counts[2]);
  int (*gethists)(const int* h, int* groupType, int* count);
  PIK_HIST_INT_FIELDS(ZELTRA_HIST_GETTER)
  int (*gethisttitle)(const int* h, const int* k, char* area, const int* len);
  int (*gethistdata)(const int* h, const int* k, void* bins);
  int (*gethistbinsstored)(const int* h, const int* k, int* bins);
  // The bytes histogram k is stored in and their owner, for the store to keep and unpack at
  // first use as gethistdata would deliver them. May be left empty: the bins are then got at
  // the load.
  int (*gethiststoredbytes)(const int* h, const int* k,
                            std::shared_ptr<const unsigned char[]>* owner,
                            const unsigned char** bytes, std::size_t* count);
};
#undef ZELTRA_RUN_GETTER
#undef ZELTRA_TEXT_GETTER
#undef ZELTRA_HIST_GETTER
extern RunFileAccess run_file_access;
// The access through the fpik_ wrappers.
RunFileAccess fpik_access();

}  // namespace zeltra::spectrum
