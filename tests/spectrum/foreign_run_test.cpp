// PSI-BIN and NeXus runs through getrun into the run store, as a PIK run fills it: the groups
// as histograms with their markers, bin-width code, t = 0 time and default background; the
// pulsed source's background rule in the build; the settings GROUPS, DEADTIME and PERIOD.
#include "spectrum/foreign_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "spectrum/makespect.h"
#include "spectrum/runstore.h"
#include "spectrum/spectctrl.h"
#include "support/files.h"
#include "support/run_writers.h"
#include "support/terminal_fixture.h"

namespace zeltra::spectrum {
namespace {

using zeltra::testing::NexusLayout;
using zeltra::testing::SynthRun;

class ForeignRunTest : public zeltra::testing::TerminalFixture {
 protected:
  void SetUp() override {
    TerminalFixture::SetUp();
    foreign_settings = ForeignSettings{};
    ispectctrl = ISpectCtrl{};
    rspectctrl = RSpectCtrl{};
  }
  void TearDown() override {
    TerminalFixture::TearDown();
    foreign_settings = ForeignSettings{};
  }
  int load(const std::string& path) {
    out_.clear();
    return getrun(Text<80>(path));
  }
  zeltra::testing::ScratchDir dir_;
};

TEST_F(ForeignRunTest, APsiBinRunFillsTheStoreAsAPikRunDoes) {
  SynthRun r;
  r.detectors = 3;
  r.bins = 4000;
  r.bin_ns = 1.25;
  r.t0 = 201;
  r.first_good = 211;
  r.noise = false;
  const std::string path = dir_.file("deltat.bin");
  zeltra::testing::write_psibin(path, r);
  ASSERT_EQ(load(path), 0) << out_;
  EXPECT_EQ(runheader.fmtID, kHistRunFormat);
  EXPECT_EQ(runheader.runNumber, r.run_number);
  EXPECT_EQ(runheader.title.trimmed(), "synthetic run");
  EXPECT_EQ(runheader.field.trimmed(), "100.000");
  EXPECT_EQ(runheader.das.trimmed(), "PSI-BIN 1N");
  EXPECT_EQ(runheader.nHists, 3);  // one histogram per detector
  EXPECT_FALSE(runorigin.pulsed);
  EXPECT_EQ(histhdrs.nbins[1], 4000);
  EXPECT_EQ(histhdrs.fsperbin[1], 1250000);  // femtoseconds
  EXPECT_EQ(histhdrs.t0_bin[1], 201);
  EXPECT_EQ(histhdrs.t0_ps[1], 250625);  // the centre of bin 201, 200.5 bins from the left edge of bin 1
  EXPECT_EQ(histhdrs.goodbin1[1], 211);
  EXPECT_EQ(histhdrs.goodbin2[1], 4000);
  EXPECT_EQ(histhdrs.bkgd1[1], 20);  // a tenth of t0 ...
  EXPECT_EQ(histhdrs.bkgd2[1], 191);  // ... to ten bins before it
  EXPECT_EQ(histhdrs.htitle[0].trimmed(), "Forw");
  const auto c = zeltra::testing::synth_counts(r, 2);
  EXPECT_EQ(histograms.ih(500, 3), c[499]);
  EXPECT_FALSE(rundamage.any());
}

// The loader leaves the check for negative counts to the groups' sums: a PSI-BIN run with one
// is refused as its reader refuses it, naming the first such histogram, whether the groups sum
// it, sum it after another, or leave it out.
TEST_F(ForeignRunTest, ANegativeCountRefusesThePsiBinRunWhateverTheGroups) {
  SynthRun r;
  r.detectors = 4;
  r.bins = 300;
  r.t0 = 50;
  r.first_good = 60;
  r.counts.assign(4, std::vector<std::int32_t>(300, 7));
  r.counts[1][99] = -5;  // histogram 2, bin 99 of the header's bins from 0
  r.counts[3][10] = -1;
  const std::string path = dir_.file("deltat_negative.bin");
  zeltra::testing::write_psibin(path, r);
  for (const char* groups : {"", "4,2", "1+3", "2-4"}) {
    foreign_settings.groups = groups;
    EXPECT_NE(load(path), 0) << groups;
    EXPECT_NE(out_.find(" *** getRun: " + path + " is not a usable PSI-BIN run: histogram 2: bin "
                        "99 holds a negative count (-5) ***\n"),
              std::string::npos)
        << groups << ": " << out_;
    EXPECT_FALSE(foreign_loaded.loaded) << groups;
  }
  r.counts[1][99] = 5;
  r.counts[3][10] = 1;
  zeltra::testing::write_psibin(path, r);
  foreign_settings.groups = "1+3";
  EXPECT_EQ(load(path), 0) << out_;
  EXPECT_EQ(histograms.ih(1, 1), 14);
}

// Descriptors open in this process.
int open_descriptors() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// Each load opens its file once, through the choice of reader, and sums its groups into the
// storage of the last load's: runs of other sizes one after another each load as their file
// is, a run rewritten between loads loads as it now is, and no load leaves a file open.
TEST_F(ForeignRunTest, RunAfterRunEachLoadsAsItsFileIsAndLeavesNoFileOpen) {
  const int before = open_descriptors();
  struct Case {
    int detectors, bins;
    int hists;         // the default groups
    int sum_first;     // histogram 1 = detectors 1 ... sum_first
  };
  const Case cases[] = {{16, 8192, 2, 8}, {3, 300, 3, 1}, {12, 9000, 2, 6}, {4, 8192, 4, 1}};
  const std::string path = dir_.file("deltat_runs.bin");
  unsigned seed = 1;
  for (const Case& c : cases) {
    SynthRun r;
    r.detectors = c.detectors;
    r.bins = c.bins;
    r.t0 = 100;
    r.first_good = 110;
    r.seed = ++seed;
    zeltra::testing::write_psibin(path, r);
    ASSERT_EQ(load(path), 0) << out_;
    ASSERT_EQ(runheader.nHists, c.hists);
    EXPECT_EQ(histhdrs.nbins[0], c.bins);
    for (int bin : {1, c.bins / 2, c.bins}) {
      std::int32_t want = 0;
      for (int d = 0; d < c.sum_first; ++d) want += zeltra::testing::synth_counts(r, d)[bin - 1];
      EXPECT_EQ(histograms.ih(bin, 1), want) << c.detectors << " detectors, bin " << bin;
    }
    EXPECT_EQ(open_descriptors(), before);
  }
  // A file recognised but never opened for its load is closed by the next recognition, and
  // a load of another name than the one recognised reads that other file.
  EXPECT_EQ(recognise_run_file(path), runfiles::FileKind::kPsiBin);
  EXPECT_EQ(recognise_run_file(dir_.file("none.bin")), runfiles::FileKind::kUnreadable);
  EXPECT_EQ(open_descriptors(), before);
  EXPECT_EQ(recognise_run_file(path), runfiles::FileKind::kPsiBin);
  SynthRun other;
  other.detectors = 2;
  other.bins = 500;
  const std::string other_path = dir_.file("deltat_other.bin");
  zeltra::testing::write_psibin(other_path, other);
  const RunFileAccess io = foreign_access();
  const int len = static_cast<int>(other_path.size());
  int format = 0;
  const int h = io.openread(other_path.c_str(), &len, &format);
  ASSERT_GE(h, 0) << out_;
  int bins = 0, k = 1;
  EXPECT_EQ(io.gethistnumbins(&h, &k, &bins), 1);
  EXPECT_EQ(bins, 500);
  io.closeread(&h);
  EXPECT_EQ(open_descriptors(), before);
}

TEST_F(ForeignRunTest, NexusGroupsDeadTimeAndTheSettings) {
  SynthRun r;
  r.detectors = 8;
  r.bins = 300;
  r.t0 = 17;
  r.first_good = 24;
  r.noise = false;
  r.dead_times_us.assign(8, 1e-3);
  r.good_frames = 100000;
  r.periods = 2;
  const std::string path = dir_.file("run.nxs");
  ASSERT_TRUE(zeltra::testing::write_nexus(path, NexusLayout::kV2A, r, false));
  ASSERT_EQ(load(path), 0) << out_;
  EXPECT_TRUE(runorigin.pulsed);
  EXPECT_EQ(runheader.nHists, 2);
  EXPECT_EQ(histhdrs.bkgd1[0], 0);
  EXPECT_EQ(histhdrs.t0_bin[0], 17);
  EXPECT_EQ(histhdrs.goodbin1[0], 24);
  // Bin 17 of detectors 1 ... 4, by hand: N / (1 - N tau / (F dt)), tau / (F dt) = 1e-3 / 1600.
  double sum = 0;
  for (int d = 0; d < 4; ++d) {
    const double n = zeltra::testing::synth_counts(r, d)[16];
    sum += n / (1 - n * 1e-3 / 1600);
  }
  EXPECT_EQ(histograms.ih(17, 1), static_cast<std::int32_t>(std::nearbyint(sum)));
  EXPECT_NE(out_.find(" Period 1 of 2 is loaded (PERIOD chooses another)\n"), std::string::npos);
  EXPECT_NE(out_.find(" Dead time corrected in every detector before summing"), std::string::npos);

  EXPECT_TRUE(groups_command("1-2,3-4,5-8"));
  EXPECT_FALSE(groups_command("1-9"));  // refused: the groups stay
  EXPECT_EQ(foreign_settings.groups, "1-2,3-4,5-8");
  EXPECT_TRUE(deadtime_command("0"));
  EXPECT_TRUE(period_command("2"));
  EXPECT_FALSE(period_command("3"));
  ASSERT_EQ(load(path), 0) << out_;
  EXPECT_EQ(runheader.nHists, 3);
  EXPECT_EQ(foreign_loaded.period, 2);
  EXPECT_FALSE(foreign_loaded.dead_time_applied);
  std::int32_t want = 0;
  for (int d = 4; d < 8; ++d) want += zeltra::testing::synth_counts(r, d, 1)[99];
  EXPECT_EQ(histograms.ih(100, 3), want);

  // A PIK file afterwards is no foreign run: the commands say so and change nothing.
  out_.clear();
  foreign_loaded = ForeignLoaded{};
  EXPECT_FALSE(groups_command("1,2"));
  EXPECT_NE(out_.find("the run loaded is a PIK run"), std::string::npos);
}

// The pulsed source's bins before t0 are no background: none is subtracted unless BACKGRND
// gives bins, and then it is.
TEST_F(ForeignRunTest, APulsedRunSubtractsNoBackgroundUnlessAsked) {
  SynthRun r;
  r.detectors = 2;
  r.bins = 1000;
  r.t0 = 40;
  r.first_good = 49;
  r.n0 = 1000;
  r.pulse_before_t0 = true;
  r.noise = false;
  const std::string path = dir_.file("pulsed.nxs");
  ASSERT_TRUE(zeltra::testing::write_nexus(path, NexusLayout::kV2B, r, false));
  ASSERT_EQ(load(path), 0) << out_;
  auto build = [&](int first, int last) {
    ispectctrl = ISpectCtrl{};
    rspectctrl = RSpectCtrl{};
    ispectctrl.spectype() = kAsymmetry;
    ispectctrl.jhist(1) = 1;
    ispectctrl.jhist(2) = 2;
    for (int jh = 1; jh <= 2; ++jh) {
      ispectctrl.ibg(jh, 1) = first;
      ispectctrl.ibg(jh, 2) = last;
    }
    int status = 1;
    makespect(status);
    EXPECT_EQ(status, 0) << out_;
    return rspectctrl.sum(1);
  };
  double counts = 0;  // what the good range holds, bins 49 ... 999
  for (int i = 48; i < 999; ++i) counts += zeltra::testing::synth_counts(r, 0)[static_cast<std::size_t>(i)];
  EXPECT_NEAR(build(0, 0), counts, 1.0);
  // Bins 1 ... 30 of the rise average 1000 x 15.5 / 40 counts a bin: subtracted when asked for.
  EXPECT_LT(build(1, 30), counts - 100000.0);
}

// What a run of many detectors and long groups says at the load, at GROUPS and at DISPLAY
// fits the terminal's 80 columns: long lines go on in an indented line, a long group list is
// cut short with "..." and the count of groups.
TEST_F(ForeignRunTest, TheLinesOfAWideRunFitEightyColumns) {
  SynthRun r;
  r.detectors = 600;
  r.bins = 300;
  r.t0 = 17;
  r.first_good = 24;
  r.noise = false;
  r.dead_times_us.assign(600, 1e-3);
  r.good_frames = 100000;
  r.periods = 2;
  const std::string path = dir_.file("wide.nxs");
  ASSERT_TRUE(zeltra::testing::write_nexus(path, NexusLayout::kV2A, r, false));
  // Ten groups of every tenth detector: each group's list alone is longer than a line.
  std::string every_tenth;
  for (int g = 1; g <= 10; ++g) {
    if (g > 1) every_tenth += ',';
    for (int d = g; d <= 600; d += 10) every_tenth += (d > g ? "+" : "") + std::to_string(d);
  }
  std::string shown;
  auto take = [&] {
    shown += out_;
    out_.clear();
  };
  ASSERT_EQ(load(path), 0) << out_;
  take();
  EXPECT_TRUE(groups_command(every_tenth));
  ASSERT_EQ(load(path), 0) << out_;
  EXPECT_EQ(runheader.nHists, 10);
  EXPECT_NE(out_.find("\n   groups 1+11+21+"), std::string::npos) << out_;
  EXPECT_NE(out_.find("... (10 groups, GROUPS)\n"), std::string::npos) << out_;
  take();
  groups_command("");
  EXPECT_NE(out_.find(" Groups of detectors 1 to 600 (GROUPS):\n   1+11+21+"), std::string::npos)
      << out_;
  groups_command("1-601");
  EXPECT_NE(out_.find(" *** GROUPS 1-601: detectors 1-601: the run has detectors 1 to 600 ***\n"
                      " The groups stay 1+11+21+"),
            std::string::npos)
      << out_;
  EXPECT_NE(out_.find("... (10 groups)\n"), std::string::npos) << out_;
  take();
  foreign_display();
  EXPECT_NE(out_.find("     Histogram  1 = detectors 1+11+21+"), std::string::npos) << out_;
  EXPECT_NE(out_.find("... (60 detectors)\n"), std::string::npos) << out_;
  take();
  // GROUPS that do not fit the next run: its default groups, and a line that says so.
  r.detectors = 32;
  r.dead_times_us.assign(32, 1e-3);
  ASSERT_TRUE(zeltra::testing::write_nexus(path, NexusLayout::kV2A, r, false));
  ASSERT_EQ(load(path), 0) << out_;
  EXPECT_NE(out_.find(" *** GROUPS 1+11+21+"), std::string::npos) << out_;
  EXPECT_NE(out_.find("(detector 41: the run has detectors 1 to 32)"), std::string::npos) << out_;
  take();
  EXPECT_FALSE(shown.empty());
  std::size_t start = 0;
  while (start < shown.size()) {
    std::size_t end = shown.find('\n', start);
    if (end == std::string::npos) end = shown.size();
    const std::string one = shown.substr(start, end - start);
    EXPECT_LE(one.size(), 80u) << one;
    start = end + 1;
  }
}

}  // namespace
}  // namespace zeltra::spectrum
