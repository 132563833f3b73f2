// The run store and getrun.
#include "spectrum/runstore.h"

#include <algorithm>
#include <cstring>

#include "output/record.h"
#include "output/units.h"
#include "pik/fpik_friendly.h"

namespace zeltra::spectrum {

RunHeader runheader;
HistHdrs histhdrs;
Histograms histograms;
Scalers scalers;

RunFileAccess fpik_access() {
  RunFileAccess a{};
  a.openread = fpik_openread;
  a.closeread = fpik_closeread;
  a.getrundesc = fpik_getrundesc;
  a.getint[0] = fpik_getexptnumber;
  a.getint[1] = fpik_getrunnumber;
  a.getint[2] = fpik_getelapsedsec;
  a.getint[3] = fpik_gettimebegin;
  a.getint[4] = fpik_gettimeend;
  a.gettext[0] = fpik_gettitle;
  a.gettext[1] = fpik_getlab;
  a.gettext[2] = fpik_getarea;
  a.gettext[3] = fpik_getmethod;
  a.gettext[4] = fpik_getapparatus;
  a.gettext[5] = fpik_getinsert;
  a.gettext[6] = fpik_getsample;
  a.gettext[7] = fpik_getorient;
  a.gettext[8] = fpik_getdas;
  a.gettext[9] = fpik_getexperimenter;
  a.gettext[10] = fpik_gettemperature;
  a.gettext[11] = fpik_getfield;
  a.getscalers = fpik_getscalers;
  a.getscalerlabel = fpik_getscalerlabel;
  a.getscalercounts = fpik_getscalercounts;
  a.gethists = fpik_gethists;
  a.gethistint[0] = fpik_gethistnumbins;
  a.gethistint[1] = fpik_gethistfsperbin;
  a.gethistint[2] = fpik_gethistt0_ps;
  a.gethistint[3] = fpik_gethistt0_bin;
  a.gethistint[4] = fpik_gethistgoodbin1;
  a.gethistint[5] = fpik_gethistgoodbin2;
  a.gethistint[6] = fpik_gethistbkgd1;
  a.gethistint[7] = fpik_gethistbkgd2;
  a.gethistint[8] = fpik_gethistnumevents;
  a.gethistbytesperbin = fpik_gethistbytesperbin;
  a.gethisttitle = fpik_gethisttitle;
  a.gethistdata = fpik_gethistdata;
  return a;
}

RunFileAccess run_file_access = fpik_access();

int stored_bins(int h) {
  if (h < 1 || h > kMaxHists) return 0;
  return std::clamp(histhdrs.nbins[h - 1], 0, kMaxBins);
}

namespace {

constexpr int kTerminal = ask::kUnitStdout;

// The handle of the file getrun has open; -1 when none.
int saved_handle = -1;

void close_saved() {
  if (saved_handle != -1) {
    const int h = saved_handle;
    run_file_access.closeread(&h);
    saved_handle = -1;
  }
}

void format_message(std::string_view word, int found, int expected) {
  ask::write_record(kTerminal, R"x(" ", A, " format ID is ", Z8.8, " vs ", Z8.8)x", word,
                    static_cast<unsigned>(found), static_cast<unsigned>(expected));
}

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

int getrun(const Text<80>& filename) {
  const RunFileAccess& io = run_file_access;
  const std::string_view name = filename.trimmed();
  close_saved();

  // ---- Open and check the format ------------------------------------------------------------
  const int name_len = static_cast<int>(Text<80>::size());
  int h = io.openread(filename.data(), &name_len, &runheader.fmtID);
  int status = h;
  saved_handle = h;
  bool opened = h >= 0;
  if (opened && runheader.fmtID != kHistRunFormat) {
    format_message("Run", runheader.fmtID, kHistRunFormat);
    opened = false;
    status = -1;
  }
  bool read_ok = true;
  if (opened) {
    int type = 0;
    if (io.getrundesc(&h, &type) != 1) {
      read_ok = false;
    } else if (type != kGenRunDesc) {
      format_message("Hist", type, kGenRunDesc);
      opened = false;
      status = -1;
    }
  }
  if (!opened && read_ok) {
    ask::write_record(kTerminal, R"x(" getRun: Failure opening file ", A)x", name);
    if (h >= 0) io.closeread(&h);
    saved_handle = -1;
    return status;
  }

  // ---- Run description ----------------------------------------------------------------------
  if (read_ok) {
    static char buffer[255];
    const int len255 = 255, len40 = 40;
    const int len_title = static_cast<int>(runheader.title.size());
    int sum = 0;
    sum += io.getint[0](&h, &runheader.exptNumber);
    sum += io.getint[1](&h, &runheader.runNumber);
    sum += io.getint[2](&h, &runheader.elapsedSec);
    sum += io.getint[3](&h, &runheader.timeBegin);
    sum += io.getint[4](&h, &runheader.timeEnd);
    sum += io.gettext[0](&h, runheader.title.data(), &len_title);
    sum += io.gettext[1](&h, runheader.lab.data(), &len40);
    sum += io.gettext[2](&h, runheader.area.data(), &len40);
    sum += io.gettext[3](&h, runheader.method.data(), &len40);
    sum += io.gettext[4](&h, runheader.apparatus.data(), &len40);
    sum += io.gettext[5](&h, runheader.insert.data(), &len40);
    // The long fields come through a 255-character buffer; the store keeps their beginning.
    auto via_buffer = [&](int k, char* field, std::size_t keep) {
      std::fill_n(buffer, sizeof buffer, ' ');
      const int r = io.gettext[k](&h, buffer, &len255);
      std::copy_n(buffer, keep, field);
      return r;
    };
    sum += via_buffer(6, runheader.sample.data(), runheader.sample.size());
    sum += via_buffer(7, runheader.orient.data(), runheader.orient.size());
    sum += io.gettext[8](&h, runheader.das.data(), &len40);
    sum += via_buffer(9, runheader.experimenter.data(), runheader.experimenter.size());
    sum += via_buffer(10, runheader.temperature.data(), runheader.temperature.size());
    sum += via_buffer(11, runheader.field.data(), runheader.field.size());
    if (sum != 17) read_ok = false;

    // ---- Scalers (optional) -----------------------------------------------------------------
    if (read_ok) {
      int type = -1, num = 0;
      if (io.getscalers(&h, &type, &num) > 0 && type == kScalerGroup) {
        runheader.nSclrs = std::clamp(num, 0, kMaxScalers);
        for (int i = 1; i <= runheader.nSclrs; ++i) {
          std::fill_n(buffer, sizeof buffer, ' ');
          int counts[2] = {0, 0};
          io.getscalerlabel(&h, &i, buffer, &len255);
          io.getscalercounts(&h, &i, counts);
          scalers.sclrlabel[i - 1].assign(std::string_view(buffer, 10));
          scalers.totalcount[i - 1] = counts[0];
          scalers.recentcount[i - 1] = counts[1];
        }
      }
    }

    // ---- Histograms ---------------------------------------------------------------------------
    if (read_ok) {
      int type = 0, num = 0;
      if (io.gethists(&h, &type, &num) != 1 || type != kHistGroup) read_ok = false;
      if (read_ok) runheader.nHists = std::clamp(num, 0, kMaxHists);
      for (int j = 1; read_ok && j <= runheader.nHists; ++j) {
        const int ji = j - 1;
        std::int32_t* fields[9] = {&histhdrs.nbins[ji],    &histhdrs.fsperbin[ji],
                                   &histhdrs.t0_ps[ji],    &histhdrs.t0_bin[ji],
                                   &histhdrs.goodbin1[ji], &histhdrs.goodbin2[ji],
                                   &histhdrs.bkgd1[ji],    &histhdrs.bkgd2[ji],
                                   &histhdrs.nevents[ji]};
        int hsum = 0;
        for (int k = 0; k < 9; ++k) hsum += io.gethistint[k](&h, &j, fields[k]);
        std::fill_n(buffer, sizeof buffer, ' ');
        hsum += io.gethisttitle(&h, &j, buffer, &len255);
        histhdrs.htitle[ji].assign(std::string_view(buffer, 10));
        if (hsum != 10) {
          read_ok = false;
          break;
        }
        const int nbins = histhdrs.nbins[ji];
        if (nbins > kMaxBins) {
          ask::write_record(kTerminal,
                            R"x(" Histogram", I3, " skipped because it has too many bins:", I9, /,)x"
                            R"x( " Data arrays are only dimensioned for", I8, ".")x",
                            j, nbins, kMaxBins);
          std::fill_n(histograms.column(j), kMaxBins, 0);
          continue;
        }
        // Bins stored 1 or 2 bytes wide arrive at that width: widen them, so that no count is
        // read as part of another. Other widths are not delivered at all.
        int width = 0;
        if (io.gethistbytesperbin(&h, &j, &width) != 1) width = 0;
        if (width != 0 && width != 1 && width != 2 && width != 4) {
          read_ok = false;
          break;
        }
        if (io.gethistdata(&h, &j, histograms.column(j)) != 1) {
          read_ok = false;
          break;
        }
        if (width == 1 || width == 2) widen_bins(histograms.column(j), std::max(nbins, 0), width);
      }
    }
  }

  if (!read_ok) {
    ask::write_record(kTerminal, R"x(" getRun: file ", A, " could not be read properly.")x", name);
    io.closeread(&h);
    saved_handle = -1;
    return -2;
  }
  io.closeread(&h);
  saved_handle = -1;
  return 0;
}

}  // namespace zeltra::spectrum
