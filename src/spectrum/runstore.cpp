// The run store and getrun.
#include "spectrum/runstore.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "output/large_pages.h"
#include "output/record.h"
#include "output/units.h"
#include "pik/fpik_friendly.h"
#include "pik/pik_friendly.h"
#include "runfiles/recognise.h"
#include "spectrum/foreign_run.h"

namespace zeltra::spectrum {

RunHeader runheader;
HistHdrs histhdrs;
Histograms histograms;

namespace {
[[maybe_unused]] const bool histograms_large_pages = advise_large_pages(&histograms, sizeof histograms);
}  // namespace
Scalers scalers;

RunDamage rundamage;
RunOrigin runorigin;

bool RunDamage::any() const {
  return cut_short || scalers_missing_from != 0 ||
         std::any_of(std::begin(zero_from), std::end(zero_from), [](int b) { return b != 0; });
}

namespace {

int fpik_gethiststoredbytes(const int* h, const int* k,
                            std::shared_ptr<const unsigned char[]>* owner,
                            const unsigned char** bytes, std::size_t* count) {
  return pik::PIK_getHistStoredBytes(*h, *k, owner, bytes, count);
}

}  // namespace

RunFileAccess fpik_access() {
  RunFileAccess a{};
  a.openread = fpik_openread;
  a.closeread = fpik_closeread;
  a.getfilecomplete = fpik_getfilecomplete;
  a.getbytesafterend = fpik_getbytesafterend;
  a.getrundesc = fpik_getrundesc;
#define ZELTRA_WRAPPER(Name, lower, field) a.get##lower = fpik_get##lower;
  PIK_RUN_INT_FIELDS(ZELTRA_WRAPPER)
  PIK_RUN_TEXT_FIELDS(ZELTRA_WRAPPER)
  PIK_GEN_TEXT_FIELDS(ZELTRA_WRAPPER)
  PIK_HIST_INT_FIELDS(ZELTRA_WRAPPER)
#undef ZELTRA_WRAPPER
  a.getscalers = fpik_getscalers;
  a.getscalerlabel = fpik_getscalerlabel;
  a.getscalercounts = fpik_getscalercounts;
  a.gethists = fpik_gethists;
  a.gethisttitle = fpik_gethisttitle;
  a.gethistdata = fpik_gethistdata;
  a.gethistbinsstored = fpik_gethistbinsstored;
  a.gethiststoredbytes = fpik_gethiststoredbytes;
  return a;
}

RunFileAccess run_file_access = fpik_access();

// ===== Histograms kept as the file stores them ===============================================

namespace {

// What a load kept of histogram h (1 ... kMaxHists) instead of its bins: the bytes the file
// stores them in (packed, or 1, 2 or 4 bytes a bin), as the run-file library read them (kept
// by their owner after the file is closed: no copy), and how to unpack them. Released when the
// histogram is unpacked or loaded again.
struct KeptHistogram {
  std::shared_ptr<const unsigned char[]> owner;
  const unsigned char* bytes = nullptr;
  std::size_t count = 0;
  int nbins = 0;
  int width = 0;  // bytes per bin as stored; 0 packed
};
KeptHistogram kept[kMaxHists];

// Widens bins delivered at 1 or 2 bytes each into 32-bit counts, in place from the end.
void widen_bins(std::int32_t* column, int nbins, int width) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(column);
  for (int i = nbins - 1; i >= 0; --i) {
    std::uint32_t v = 0;
    if (width == 1) {
      v = bytes[i];
    } else {
      std::uint16_t u16;
      std::memcpy(&u16, bytes + 2 * static_cast<std::size_t>(i), 2);
      v = u16;
    }
    column[i] = static_cast<std::int32_t>(v);
  }
}

}  // namespace

void Histograms::unpack(int h) {
  KeptHistogram& k = kept[h - 1];
  pik::PIK_unpackHistData(k.nbins, k.width, k.bytes, k.count, counts[h - 1]);
  if (k.width == 1 || k.width == 2) widen_bins(counts[h - 1], std::max(k.nbins, 0), k.width);
  k = KeptHistogram{};
  packed[h - 1] = false;
}

int stored_bins(int h) {
  if (h < 1 || h > kMaxHists) return 0;
  return std::clamp(histhdrs.nbins[h - 1], 0, kMaxBins);
}

namespace {

constexpr int kTerminal = output::kUnitStdout;

// The handle of the file getrun has open; -1 when none.
int saved_handle = -1;

// The reader of the file being loaded: run_file_access for PIK files (or what a test put
// there), the PSI-BIN and NeXus access for those; chosen by the file's first bytes.
RunFileAccess foreign = foreign_access();
const RunFileAccess* active = &run_file_access;
const RunFileAccess& io() { return *active; }

void close_saved() {
  if (saved_handle != -1) {
    const int h = saved_handle;
    io().closeread(&h);
    saved_handle = -1;
  }
}

void format_message(std::string_view word, int found, int expected) {
  output::write_record(kTerminal, R"x(" ", A, " format ID is ", Z8.8, " vs ", Z8.8)x", word,
                       static_cast<unsigned>(found), static_cast<unsigned>(expected));
}

}  // namespace

// ===== The stages of a load ==================================================================

namespace {

constexpr int kReadFailure = -2;

// A text getter's first `keep` characters through a 255-character buffer (the long fields of
// the run description, labels and titles).
int via_buffer(int (*get)(const int*, char*, const int*), int h, char* field, std::size_t keep) {
  static char buffer[255];
  const int len = sizeof buffer;
  std::fill_n(buffer, sizeof buffer, ' ');
  const int r = get(&h, buffer, &len);
  std::copy_n(buffer, keep, field);
  return r;
}

// Opens the file and checks its format and run-description kind. 0: open, and of the kind
// that loads; kReadFailure: open, but its run description cannot be read; any other value:
// the file does not open or is of another kind (messages written, the file closed again).
int open_run(std::string_view name, int& h) {
  const RunFileAccess& io = zeltra::spectrum::io();
  const int name_len = static_cast<int>(name.size());
  h = io.openread(name.data(), &name_len, &runheader.fmtID);
  saved_handle = h;
  int status = h;
  if (h >= 0) {
    int kind = 0;
    if (runheader.fmtID != kHistRunFormat) {
      format_message("Run", runheader.fmtID, kHistRunFormat);
      status = -1;
    } else if (io.getrundesc(&h, &kind) != 1) {
      return kReadFailure;
    } else if (kind != kGenRunDesc) {
      format_message("Hist", kind, kGenRunDesc);
      status = -1;
    } else {
      return 0;
    }
  }
  output::write_record(kTerminal, R"x(" getRun: Failure opening file ", A)x", name);
  if (h >= 0) io.closeread(&h);
  saved_handle = -1;
  return status;
}

// The run description into runheader: true when every getter succeeds.
bool read_description(int h) {
  const RunFileAccess& io = zeltra::spectrum::io();
  RunHeader& r = runheader;
  const int len40 = 40;
  const int len_title = static_cast<int>(r.title.size());
  int sum = 0;
  sum += io.getexptnumber(&h, &r.exptNumber);
  sum += io.getrunnumber(&h, &r.runNumber);
  sum += io.getelapsedsec(&h, &r.elapsedSec);
  sum += io.gettimebegin(&h, &r.timeBegin);
  sum += io.gettimeend(&h, &r.timeEnd);
  sum += io.gettitle(&h, r.title.data(), &len_title);
  sum += io.getlab(&h, r.lab.data(), &len40);
  sum += io.getarea(&h, r.area.data(), &len40);
  sum += io.getmethod(&h, r.method.data(), &len40);
  sum += io.getapparatus(&h, r.apparatus.data(), &len40);
  sum += io.getinsert(&h, r.insert.data(), &len40);
  // The long fields come through a 255-character buffer; the store keeps their beginning.
  sum += via_buffer(io.getsample, h, r.sample.data(), r.sample.size());
  sum += via_buffer(io.getorient, h, r.orient.data(), r.orient.size());
  sum += io.getdas(&h, r.das.data(), &len40);
  sum += via_buffer(io.getexperimenter, h, r.experimenter.data(), r.experimenter.size());
  sum += via_buffer(io.gettemperature, h, r.temperature.data(), r.temperature.size());
  sum += via_buffer(io.getfield, h, r.field.data(), r.field.size());
  return sum == 17;
}

// The scalers, when the file has a scaler group of the type that loads (otherwise they stay as
// they were). A scaler the group announces but the file does not hold is left blank with zero
// counts and reported.
void read_scalers(int h, std::string_view name) {
  const RunFileAccess& io = zeltra::spectrum::io();
  int type = -1, num = 0;
  if (io.getscalers(&h, &type, &num) <= 0 || type != kScalerGroup) return;
  runheader.nSclrs = std::clamp(num, 0, kMaxScalers);
  for (int i = 1; i <= runheader.nSclrs; ++i) {
    int counts[2] = {0, 0};
    static char label[255];
    const int len = sizeof label;
    std::fill_n(label, sizeof label, ' ');
    const int found = io.getscalerlabel(&h, &i, label, &len) + io.getscalercounts(&h, &i, counts);
    scalers.sclrlabel[i - 1].assign(std::string_view(label, 10));
    scalers.totalcount[i - 1] = counts[0];
    scalers.recentcount[i - 1] = counts[1];
    if (found != 2 && rundamage.scalers_missing_from == 0) rundamage.scalers_missing_from = i;
  }
  if (rundamage.scalers_missing_from != 0)
    output::write_record(kTerminal,
                         R"x(" *** getRun: file ", A, " ends early: scalers", I4, " to", I4,)x"
                         R"x( " are missing, left blank with zero counts ***")x",
                         name, rundamage.scalers_missing_from, runheader.nSclrs);
}

// Keeps the bytes histogram j is stored in, to be unpacked at its first use, when they come
// from the run-file library itself (whose gethistdata unpacks the same bytes); false when they
// are not kept (the bins are then to be got now).
bool keep_stored_bytes(const RunFileAccess& io, int h, int j, int nbins, int width) {
  KeptHistogram k;
  if (io.gethiststoredbytes == nullptr || io.gethistdata != fpik_gethistdata ||
      io.gethiststoredbytes(&h, &j, &k.owner, &k.bytes, &k.count) != 1 ||
      (k.count > 0 && (k.bytes == nullptr || !k.owner)))
    return false;
  k.nbins = nbins;
  k.width = width;
  kept[j - 1] = std::move(k);
  histograms.packed[j - 1] = true;
  return true;
}

// Histogram j's header values and counts. False when they cannot be read properly.
bool read_histogram(int h, int j, std::string_view name) {
  const RunFileAccess& io = zeltra::spectrum::io();
  const int ji = j - 1;
  HistHdrs& hh = histhdrs;
  int sum = 0;
  sum += io.gethistnumbins(&h, &j, &hh.nbins[ji]);
  sum += io.gethistfsperbin(&h, &j, &hh.fsperbin[ji]);
  sum += io.gethistt0_ps(&h, &j, &hh.t0_ps[ji]);
  sum += io.gethistt0_bin(&h, &j, &hh.t0_bin[ji]);
  sum += io.gethistgoodbin1(&h, &j, &hh.goodbin1[ji]);
  sum += io.gethistgoodbin2(&h, &j, &hh.goodbin2[ji]);
  sum += io.gethistbkgd1(&h, &j, &hh.bkgd1[ji]);
  sum += io.gethistbkgd2(&h, &j, &hh.bkgd2[ji]);
  sum += io.gethistnumevents(&h, &j, &hh.nevents[ji]);
  static char title[255];
  const int len = sizeof title;
  std::fill_n(title, sizeof title, ' ');
  sum += io.gethisttitle(&h, &j, title, &len);
  hh.htitle[ji].assign(std::string_view(title, 10));
  if (sum != 10) return false;

  const int nbins = hh.nbins[ji];
  // Whatever this load delivers replaces what the store held of histogram j.
  histograms.packed[ji] = false;
  kept[ji] = KeptHistogram{};
  std::int32_t* column = histograms.counts[ji];
  if (nbins > kMaxBins) {
    output::write_record(kTerminal,
                         R"x(" Histogram", I3, " skipped because it has too many bins:", I9, /,)x"
                         R"x( " Data arrays are only dimensioned for", I8, ".")x",
                         j, nbins, kMaxBins);
    std::fill_n(column, kMaxBins, 0);
    return true;
  }
  // Bins stored 1 or 2 bytes wide arrive at that width: widen them, so that no count is read
  // as part of another. Other widths are not delivered at all.
  int width = 0;
  const bool width_known = io.gethistbytesperbin(&h, &j, &width) == 1;
  if (!width_known) width = 0;
  if (width != 0 && width != 1 && width != 2 && width != 4) return false;
  // Bins of a fixed width fill the stored size exactly: any other size means the header does
  // not describe the data, and no bin of them can be trusted to be the bin it seems.
  int nbytes = 0;
  if (width != 0 && nbins > 0 && io.gethistnumbytes(&h, &j, &nbytes) == 1 &&
      static_cast<std::int64_t>(nbytes) != static_cast<std::int64_t>(nbins) * width) {
    output::write_record(kTerminal,
                         R"x(" *** getRun: histogram", I3, " of file ", A, " is damaged: it stores",)x"
                         R"x( I11, " bytes for", I8, " bins of", I2, " bytes ***")x",
                         j, name, nbytes, nbins, width);
    return false;
  }
  if (!width_known || !keep_stored_bytes(io, h, j, nbins, width)) {
    if (io.gethistdata(&h, &j, column) != 1) return false;
    if (width == 1 || width == 2) widen_bins(column, std::max(nbins, 0), width);
  }

  // Data that end early or are corrupt from some run on deliver zeros from there: say so.
  int stored = nbins;
  if (io.gethistbinsstored(&h, &j, &stored) == 1 && stored < nbins) {
    rundamage.zero_from[ji] = stored + 1;
    output::write_record(
        kTerminal,
        R"x(" *** getRun: histogram", I3, " of file ", A, " is damaged: bins", I7,)x"
        R"x( " to", I7, " are zero ***")x",
        j, name, stored + 1, nbins);
  }
  return true;
}

// The histogram group and histograms 1 ... nHists. False when they cannot be read properly.
bool read_histograms(int h, std::string_view name) {
  int type = 0, num = 0;
  if (io().gethists(&h, &type, &num) != 1 || type != kHistGroup) return false;
  runheader.nHists = std::clamp(num, 0, kMaxHists);
  if (num > kMaxHists)
    output::write_record(kTerminal,
                         R"x(" *** getRun: file ", A, " holds", I6, " histograms; the run store holds",)x"
                         R"x( I3, ": histograms", I3, " to", I6, " are left out ***")x",
                         name, num, kMaxHists, kMaxHists + 1, num);
  for (int j = 1; j <= runheader.nHists; ++j)
    if (!read_histogram(h, j, name)) return false;
  return true;
}

// A file that ends before its sections do has lost what followed the last section read.
void report_cut_short(int h, std::string_view name) {
  int complete = 1;
  if (io().getfilecomplete(&h, &complete) != 1 || complete) return;
  rundamage.cut_short = true;
  if (rundamage.scalers_missing_from != 0) return;  // said already, with the scalers lost
  int type = -1, num = 0;
  const bool scalers_read = io().getscalers(&h, &type, &num) > 0 && type == kScalerGroup;
  output::write_record(
      kTerminal, R"x(" *** getRun: file ", A, " ends before all its sections: ", A, " ***")x", name,
      scalers_read ? "the last ones are missing" : "no scaler section was read");
}

// Data after the end of a complete run are not part of it: they are said to be there (another
// run appended by mistake, a copy that went wrong), not read.
void report_data_after_end(int h, std::string_view name) {
  if (rundamage.cut_short || !io().getbytesafterend) return;
  int bytes = 0;
  if (io().getbytesafterend(&h, &bytes) != 1 || bytes <= 0) return;
  output::write_record(kTerminal,
                       R"x(" *** getRun: file ", A, " holds", I11, " bytes after the end of its run;)x"
                       R"x( they are not read ***")x",
                       name, bytes);
}

}  // namespace

namespace {

// Chooses the reader by the file's first bytes. A file that is of none of the kinds a run
// comes in is said to be so before the PIK reader refuses it.
void choose_reader(std::string_view name) {
  const runfiles::FileKind kind = recognise_run_file(name);
  const bool foreign_kind = kind == runfiles::FileKind::kPsiBin ||
                            kind == runfiles::FileKind::kHdf4 || kind == runfiles::FileKind::kHdf5;
  active = foreign_kind ? &foreign : &run_file_access;
  runorigin = RunOrigin{};
  if (!foreign_kind) foreign_loaded = ForeignLoaded{};
  // Only a regular file is a run: a directory or a device is said to be none before anything
  // opens it, and a FIFO is never waited on.
  if (kind == runfiles::FileKind::kUnreadable) {
    const std::string problem = output::not_a_regular_file(name);
    if (!problem.empty())
      output::write_record(kTerminal, R"x(" getRun: ", A, ": ", A)x", name, problem);
  }
  if (kind == runfiles::FileKind::kEmpty)
    output::write_record(kTerminal, R"x(" getRun: file ", A, " is empty: not a run file")x", name);
  if (kind == runfiles::FileKind::kOther)
    output::write_record(kTerminal,
                         R"x(" getRun: file ", A, " is not a run file: not PIK, PSI-BIN or)x"
                         R"x( muon NeXus (HDF4, HDF5)")x",
                         name);
}

}  // namespace

namespace {
std::uint64_t loads_begun = 0;
}  // namespace

std::uint64_t run_loads() { return loads_begun; }

int getrun(std::string_view filename) {
  ++loads_begun;
  const std::string_view name = trim_right(filename);
  close_saved();
  rundamage = RunDamage{};
  choose_reader(name);
  int h = -1;
  const int opened = open_run(name, h);
  if (opened != 0 && opened != kReadFailure) return opened;
  const bool read = opened == 0 && read_description(h) &&
                    (read_scalers(h, name), read_histograms(h, name));
  if (read) {
    report_cut_short(h, name);
    report_data_after_end(h, name);
  } else {
    output::write_record(kTerminal, R"x(" getRun: file ", A, " could not be read properly.")x",
                         name);
  }
  io().closeread(&h);
  saved_handle = -1;
  if (read && foreign_loaded.loaded) runorigin.pulsed = foreign_loaded.pulsed;
  return read ? 0 : kReadFailure;
}

}  // namespace zeltra::spectrum
