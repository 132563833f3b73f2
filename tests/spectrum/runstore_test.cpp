#include "spectrum/runstore.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "pik/fpik_friendly.h"
#include "run_files.h"
#include "support/files.h"
#include "support/terminal_fixture.h"

namespace zeltra::spectrum::testing {
namespace {

class GetrunTest : public zeltra::testing::TerminalFixture {
 protected:
  void SetUp() override {
    dir_ = run_folder(scratch_);
    run_file_access = fpik_access();
    TerminalFixture::SetUp();
  }
  void TearDown() override {
    TerminalFixture::TearDown();
    run_file_access = fpik_access();
  }
  int load(const std::string& path) {
    out_.clear();
    return getrun(path);
  }
  std::string path(const char* name) const { return dir_ + "/" + name; }
  zeltra::testing::ScratchDir scratch_;
  std::string dir_;
};

TEST_F(GetrunTest, LoadsTheRunDescriptionHistogramsAndScalers) {
  const std::string bins = path("bins.txt");
  std::ofstream(bins) << "# two histograms\n5 1\n0 2\n65536 3\n4000000000 4\n";
  for (int width : {0, 1, 2, 4}) {
    const std::string run = path("exact.pik");
    const std::string wide = width == 0 || width == 4 ? "" : " --bins-file " + path("narrow.txt");
    std::ofstream(path("narrow.txt")) << "5 1\n0 2\n255 3\n17 4\n";
    pikgen(run, "--run 1234 --title 'Ag foil' --lab PSI --sample 'a sample text' "
                "--hist-title Back --hist-title Forward --t0 2 --good 2,4 --bkgd 1,1 "
                "--bytes-per-bin " + std::to_string(width) + " --scaler Clock=10/2 --scaler Ev=7" +
                (wide.empty() ? " --bins-file " + bins : wide));
    histograms.ih(3, 1) = -1;
    ASSERT_EQ(load(run), 0) << out_;
    EXPECT_EQ(out_, "");
    EXPECT_EQ(runheader.fmtID, kHistRunFormat);
    EXPECT_EQ(runheader.runNumber, 1234);
    EXPECT_EQ(runheader.title.trimmed(), "Ag foil");
    EXPECT_EQ(runheader.title.view().size(), 255u);
    EXPECT_EQ(runheader.lab.trimmed(), "PSI");
    EXPECT_EQ(runheader.sample.trimmed(), "a sample text");
    EXPECT_EQ(runheader.nHists, 2);
    EXPECT_EQ(histhdrs.nbins[0], 4);
    EXPECT_EQ(histhdrs.t0_bin[1], 2);
    EXPECT_EQ(histhdrs.goodbin2[0], 4);
    EXPECT_EQ(histhdrs.htitle[0].trimmed(), "Back");
    EXPECT_EQ(histhdrs.htitle[1].trimmed(), "Forward");
    ASSERT_EQ(runheader.nSclrs, 2);
    EXPECT_EQ(scalers.sclrlabel[0].trimmed(), "Clock");
    EXPECT_EQ(scalers.totalcount[0], 10);
    EXPECT_EQ(scalers.recentcount[0], 2);
    // Counts come out as 32-bit counts whatever width the file stores them at.
    if (wide.empty()) {
      EXPECT_EQ(histograms.ih(1, 1), 5);
      EXPECT_EQ(histograms.ih(3, 1), 65536);
      EXPECT_EQ(static_cast<std::uint32_t>(histograms.ih(4, 1)), 4000000000u);
    } else {
      EXPECT_EQ(histograms.ih(3, 1), 255) << "bytes per bin " << width;
      EXPECT_EQ(histograms.ih(4, 1), 17) << "bytes per bin " << width;
    }
    EXPECT_EQ(histograms.ih(4, 2), 4);
  }
}

TEST_F(GetrunTest, FilesThatDoNotOpen) {
  const std::string ti = path("ti.pik");
  write_run(ti, 0x02020000, true, true);
  EXPECT_EQ(load(ti), -1);
  EXPECT_EQ(out_, " Run format ID is 02020000 vs 02010000\n getRun: Failure opening file " + ti + "\n");

  EXPECT_EQ(load(path("missing.pik")), -1);
  EXPECT_EQ(out_, " getRun: " + path("missing.pik") + ": No such file or directory\n getRun: Failure opening file " +
                      path("missing.pik") + "\n");

  // Nothing was left open: the next load opens and closes normally, on the first handle.
  const std::string good = path("good.pik");
  write_run(good, 0x02010000, true, true);
  EXPECT_EQ(load(good), 0) << out_;
  int fmt = 0;
  const int len = static_cast<int>(good.size());
  const int h = fpik_openread(good.c_str(), &len, &fmt);
  EXPECT_EQ(h, 0) << "every handle was given back";
  fpik_closeread(&h);
}

// A run file name is used whole: the first 80 characters of a longer name named another run.
TEST_F(GetrunTest, ALongNameIsUsedWhole) {
  const std::string longer = path((std::string(90, 'r') + ".pik").c_str());
  const std::string decoy = longer.substr(0, 80);
  pikgen(longer, "--run 2 --hists 1 --bins 64 --t0 5 --good 6,64 --bkgd 1,3");
  pikgen(decoy, "--run 1 --hists 1 --bins 64 --t0 5 --good 6,64 --bkgd 1,3");
  ASSERT_EQ(load(longer), 0) << out_;
  EXPECT_EQ(runheader.runNumber, 2);
}

// Only a regular file is a run: anything else is said to be none before it is opened (a
// directory sized a buffer from its LONG_MAX "length", a FIFO blocked the load for ever).
TEST_F(GetrunTest, OnlyRegularFilesAreRuns) {
  const std::string fifo = path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const auto& [name, reason] : {std::pair{dir_, "is a directory"},
                                     std::pair{fifo, "is not a regular file"},
                                     std::pair{std::string("/dev/zero"), "is not a regular file"}}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(load(name), -1);
    EXPECT_EQ(out_, " getRun: " + name + ": " + reason + "\n getRun: Failure opening file " + name + "\n");
  }
}

// What a file holds beyond the run it describes is said, and only the run is read: data after
// its end, histograms beyond the store, a histogram whose stored size does not fit its bins.
TEST_F(GetrunTest, WhatARunDoesNotHoldIsSaid) {
  const std::string tail = path("tail.pik");
  pikgen(tail, "--hists 2 --bins 64 --t0 5 --good 6,64 --bkgd 1,3");
  std::ofstream(tail, std::ios::app | std::ios::binary) << std::string(1000, 'j');
  EXPECT_EQ(load(tail), 0) << out_;
  EXPECT_EQ(out_, " *** getRun: file " + tail +
                      " holds       1000 bytes after the end of its run; they are not read ***\n");

  // A gigabyte of nothing after the run (a sparse file): never read.
  ASSERT_EQ(::truncate(tail.c_str(), std::int64_t{1} << 30), 0);
  EXPECT_EQ(load(tail), 0) << out_;
  EXPECT_NE(out_.find("bytes after the end of its run"), std::string::npos) << out_;
  // A gigabyte that is no run at all is refused at its first bytes.
  const std::string junk = path("junk.pik");
  std::ofstream(junk, std::ios::binary) << "not a run";
  ASSERT_EQ(::truncate(junk.c_str(), std::int64_t{1} << 30), 0);
  EXPECT_NE(load(junk), 0);

  const std::string many = path("many.pik");
  pikgen(many, "--hists 12 --bins 64 --t0 5 --good 6,64 --bkgd 1,3");
  EXPECT_EQ(load(many), 0) << out_;
  EXPECT_EQ(runheader.nHists, kMaxHists);
  EXPECT_EQ(out_, " *** getRun: file " + many +
                      " holds    12 histograms; the run store holds 10: histograms 11 to    12 are"
                      " left out ***\n");

  // Eight bins of one byte stored in ten bytes: which byte is which bin cannot be told.
  const std::string odd = path("odd.pik");
  {
    using namespace zeltra::pik;
    const int h = PIK_openWrite(odd.c_str(), 0x02010000);
    ASSERT_GE(h, 0);
    PIK_setRunDesc(h, PIK_SEC_GEN_RUN_DESC);
    PIK_setHists(h, PIK_HIST_GROUP, 1);
    const std::uint32_t bins[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    PIK_setHistNumBins(h, 1, 8);
    PIK_setHistBytesPerBin(h, 1, 1);
    PIK_setHistData(h, 1, bins);
    PIK_setHistNumBytes(h, 1, 10);
    ASSERT_EQ(PIK_closeWrite(h), 1);
  }
  EXPECT_NE(load(odd), 0);
  EXPECT_NE(out_.find(" *** getRun: histogram  1 of file " + odd +
                      " is damaged: it stores         10 bytes for       8 bins of 1 bytes ***\n"),
            std::string::npos)
      << out_;
}

// A reader that reports another run-description kind, as a WEL TI run description would.
int ti_rundesc(const int* h, int* kind) {
  const int r = fpik_getrundesc(h, kind);
  *kind = 0x02020001;
  return r;
}
int closes = 0;
int counting_close(const int* h) {
  ++closes;
  return fpik_closeread(h);
}

TEST_F(GetrunTest, RunDescriptionOfAnotherKind) {
  const std::string run = path("run.pik");
  write_run(run, 0x02010000, true, true);
  run_file_access.getrundesc = ti_rundesc;
  run_file_access.closeread = counting_close;
  closes = 0;
  EXPECT_EQ(load(run), -1);
  EXPECT_EQ(out_,
            " Hist format ID is 02020001 vs 01020001\n getRun: Failure opening file " + run + "\n");
  EXPECT_EQ(closes, 1);
}

TEST_F(GetrunTest, CapacitiesOfTheStore) {
  const std::string twelve = path("twelve.pik");
  pikgen(twelve, "--hists 12 --bins 50 --t0 20 --no-noise");
  histhdrs.nbins[9] = 0;
  ASSERT_EQ(load(twelve), 0) << out_;
  EXPECT_EQ(runheader.nHists, 10);
  EXPECT_EQ(histhdrs.nbins[9], 50);

  std::string many;
  for (int i = 1; i <= 200; ++i) many += " --scaler S" + std::to_string(i) + "=" + std::to_string(i);
  const std::string scaler_run = path("scalers.pik");
  pikgen(scaler_run, "--hists 1 --bins 50 --t0 20" + many);
  ASSERT_EQ(load(scaler_run), 0) << out_;
  EXPECT_EQ(runheader.nSclrs, 128);
  EXPECT_EQ(scalers.sclrlabel[127].trimmed(), "S128");
  EXPECT_EQ(scalers.totalcount[127], 128);

  const std::string longer = path("long.pik");
  pikgen(longer, "--hists 2 --bins 300000 --t0 100 --n0 5 --bg 1");
  histograms.ih(1, 1) = 99;
  histograms.ih(kMaxBins, 1) = 99;
  ASSERT_EQ(load(longer), 0) << out_;
  EXPECT_EQ(out_,
            " Histogram  1 skipped because it has too many bins:   300000\n"
            " Data arrays are only dimensioned for  262144.\n"
            " Histogram  2 skipped because it has too many bins:   300000\n"
            " Data arrays are only dimensioned for  262144.\n");
  EXPECT_EQ(histhdrs.nbins[0], 300000);
  EXPECT_EQ(stored_bins(1), kMaxBins);
  EXPECT_EQ(histograms.ih(1, 1), 0);
  EXPECT_EQ(histograms.ih(kMaxBins, 1), 0);
}

TEST_F(GetrunTest, ScalersAreOptionalHistogramsAreNot) {
  scalers.totalcount[0] = 0;
  const std::string empty_group = path("noscalers.pik");
  pikgen(empty_group, "--hists 1 --bins 50 --t0 20 --no-scalers");
  EXPECT_EQ(load(empty_group), 0) << out_;
  EXPECT_EQ(runheader.nSclrs, 0);

  const std::string none = path("none.pik");
  runheader.nSclrs = 5;
  write_run(none, 0x02010000, true, false);
  EXPECT_EQ(load(none), 0) << out_;
  EXPECT_EQ(runheader.nSclrs, 5) << "without a scaler group the scalers stay as they were";
  EXPECT_EQ(histograms.ih(3, 1), 65536);

  const std::string other = path("otherscalers.pik");
  write_run(other, 0x02010000, true, true, 0x02010003);
  EXPECT_EQ(load(other), 0) << out_;
  EXPECT_EQ(runheader.nSclrs, 5) << "a scaler group of another type is not loaded";

  const std::string no_hists = path("nohists.pik");
  write_run(no_hists, 0x02010000, false, true);
  EXPECT_EQ(load(no_hists), -2);
  EXPECT_EQ(out_, " getRun: file " + no_hists + " could not be read properly.\n");
}

TEST_F(GetrunTest, AFileCutShortLoadsWhatIsThereAndSaysWhatIsMissing) {
  // Three scalers of 23 bytes each, then the closing 12-byte end section.
  const std::string whole = path("whole.pik");
  pikgen(whole, "--hists 1 --bins 50 --t0 20 --no-noise --scaler A=1 --scaler B=2 --scaler C=3");
  const std::string bytes = zeltra::testing::read_file(whole);
  ASSERT_EQ(load(whole), 0) << out_;
  EXPECT_EQ(out_, "");
  EXPECT_FALSE(rundamage.any());
  const struct {
    const char* what;
    std::size_t cut;  // bytes taken off the end
    std::string line;
    int missing_from;
  } cases[] = {
      {"inside the second scaler", 12 + 23 + 20, " ends early: scalers   2 to   3 are missing, left blank with zero counts ***\n", 2},
      {"before the end section", 12, "", 0},
      {"inside the scaler group's header", 12 + 3 * 23 + 50, " ends before all its sections: no scaler section was read ***\n", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string cut = path("cut.pik");
    zeltra::testing::write_file(cut, bytes.substr(0, bytes.size() - c.cut));
    scalers.totalcount[1] = 99;
    EXPECT_EQ(load(cut), 0) << out_;
    EXPECT_EQ(out_, c.line.empty() ? "" : " *** getRun: file " + cut + c.line);
    EXPECT_EQ(rundamage.scalers_missing_from, c.missing_from);
    EXPECT_EQ(rundamage.cut_short, !c.line.empty());
    EXPECT_EQ(histhdrs.nbins[0], 50);
    if (c.missing_from == 2) {
      EXPECT_EQ(scalers.totalcount[0], 1);
      EXPECT_EQ(scalers.totalcount[1], 0);
      EXPECT_EQ(scalers.sclrlabel[1].trimmed(), "");
    }
  }
}

TEST_F(GetrunTest, AHistogramWithCorruptPackedDataIsLoadedUpToTheDamage) {
  // 100 bins of 1 and 100 of 300: two packed runs, (100, width 1) and (100, width 2). The
  // second run's width byte is made 3, which no run can have.
  std::string table;
  for (int i = 0; i < 200; ++i) table += i < 100 ? "1\n" : "300\n";
  zeltra::testing::write_file(path("bins.txt"), table);
  const std::string run = path("corrupt.pik");
  pikgen(run, "--t0 2 --good 2,200 --bkgd 1,1 --bins-file " + path("bins.txt"));
  std::string bytes = zeltra::testing::read_file(run);
  const std::string second_run = std::string(100, '\x01') + std::string("\x64\x00\x02", 3);
  const auto at = bytes.find(second_run);
  ASSERT_NE(at, std::string::npos);
  bytes[at + second_run.size() - 1] = 3;
  zeltra::testing::write_file(run, bytes);
  histograms.ih(150, 1) = 77;
  ASSERT_EQ(load(run), 0) << out_;
  EXPECT_EQ(out_, " *** getRun: histogram  1 of file " + run + " is damaged: bins    101 to    200 are zero ***\n");
  EXPECT_EQ(rundamage.zero_from[0], 101);
  EXPECT_EQ(rundamage.zero_from[1], 0);
  EXPECT_EQ(histograms.ih(100, 1), 1);
  EXPECT_EQ(histograms.ih(101, 1), 0);
  EXPECT_EQ(histograms.ih(150, 1), 0);
}

// A run of one packed histogram with the given bins, through the library's writer.
void write_one_histogram(const std::string& path, const std::vector<std::uint32_t>& bins) {
  using namespace zeltra::pik;
  const int h = PIK_openWrite(path.c_str(), 0x02010000);
  ASSERT_GE(h, 0);
  PIK_setRunDesc(h, PIK_SEC_GEN_RUN_DESC);
  PIK_setHists(h, PIK_HIST_GROUP, 1);
  PIK_setHistNumBins(h, 1, static_cast<int>(bins.size()));
  PIK_setHistBytesPerBin(h, 1, 0);
  PIK_setHistData(h, 1, bins.data());
  ASSERT_EQ(PIK_closeWrite(h), 1);
}

// The bins of a PIK run are unpacked when a histogram is first read, from the bytes the load
// kept: the store answers as if the load had unpacked them all, whatever happened since to the
// file or to the other histograms.
TEST_F(GetrunTest, HistogramsAreTheLoadedRunsWhenFirstRead) {
  const std::string two = path("two.pik");
  write_run(two, 0x02010000, true, true);  // bins 5, 0, 65536 and 1, 2, 3
  ASSERT_EQ(load(two), 0) << out_;
  // The file changed after the load (a run rewritten by the acquisition): not the loaded run.
  write_one_histogram(two, {9, 9, 9});
  EXPECT_EQ(histograms.ih(3, 1), 65536);

  // A run of one histogram replaces histogram 1 only; histogram 2, never read so far, is still
  // the first run's.
  const std::string one = path("one.pik");
  write_one_histogram(one, {7, 8, 9, 10});
  ASSERT_EQ(load(one), 0) << out_;
  EXPECT_EQ(histograms.ih(4, 1), 10);
  EXPECT_EQ(histograms.ih(1, 2), 1);
  EXPECT_EQ(histograms.ih(3, 2), 3);
  // Written through the store, a bin stays written (the histogram is not unpacked again).
  histograms.ih(2, 1) = 77;
  EXPECT_EQ(histograms.column(1)[1], 77);
  EXPECT_EQ(std::as_const(histograms).column(1)[0], 7);
}

}  // namespace
}  // namespace zeltra::spectrum::testing
