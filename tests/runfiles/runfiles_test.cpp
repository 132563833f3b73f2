// The run-file readers against runs of our own writers: every field back as written, the
// file's bin numbering turned into the store's, units from their attributes, damaged files
// refused with their reason; groups and dead time against hand arithmetic.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "runfiles/dates.h"
#include "runfiles/groups.h"
#include "runfiles/nexus.h"
#include "runfiles/psibin.h"
#include "runfiles/recognise.h"
#include "support/files.h"
#include "support/run_writers.h"

namespace zeltra::runfiles {
namespace {

using zeltra::testing::NexusLayout;
using zeltra::testing::ScratchDir;
using zeltra::testing::SynthRun;

// Detector d's counts (from 0) as a list.
std::vector<std::int32_t> counts_of(const Run& run, std::size_t d) {
  const std::span<const std::int32_t> c = run.counts(d);
  return {c.begin(), c.end()};
}

std::span<const unsigned char> bytes_of(const std::string& s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

TEST(Recognise, ByTheFirstBytes) {
  const struct {
    std::string first;
    FileKind kind;
  } cases[] = {
      {"", FileKind::kEmpty},
      {std::string("\x89HDF\r\n\x1a\n", 8), FileKind::kHdf5},
      {std::string("\x0e\x03\x13\x01", 4), FileKind::kHdf4},
      {"1N", FileKind::kPsiBin},
      {"1x", FileKind::kPsiBin},  // any second character is read as "1N"
      {std::string("8\0\0\0\3\0\1\1", 8), FileKind::kPik},
      {"DATA 1 2 3", FileKind::kOther},
      {std::string("\x89HDF", 4), FileKind::kOther},  // cut short before its signature ends
  };
  for (const auto& c : cases) EXPECT_EQ(recognise(bytes_of(c.first)), c.kind) << c.first;
  ScratchDir dir;
  EXPECT_EQ(recognise_file(dir.file("missing")), FileKind::kUnreadable);
  EXPECT_EQ(recognise_file(dir.path()), FileKind::kUnreadable);  // a directory
}

// ===== Count areas ============================================================================

// Small areas and the large ones kept in huge-page pieces (from 256 KiB on) alike: copies and
// moves keep every count, and an area given up serves the next one of its size or less.
TEST(CountArea, KeepsItsCountsThroughCopiesMovesAndReuse) {
  for (const std::size_t n : {std::size_t{3}, std::size_t{65536}, std::size_t{600000}}) {
    SCOPED_TRACE(n);
    std::vector<std::int32_t> want(n);
    for (std::size_t i = 0; i < n; ++i) want[i] = static_cast<std::int32_t>(i * 7 + 1);
    runfiles::CountArea copied;
    {
      runfiles::CountArea a;
      std::copy(want.begin(), want.end(), a.prepare(n));
      copied = a;
      runfiles::CountArea moved = std::move(a);
      ASSERT_EQ(moved.size(), n);
      EXPECT_TRUE(std::equal(want.begin(), want.end(), moved.data()));
    }  // `moved` gives its storage up here
    ASSERT_EQ(copied.size(), n);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), copied.data()));
    runfiles::CountArea next;
    std::int32_t* room = next.prepare(n - 1);
    ASSERT_NE(room, nullptr);
    std::fill_n(room, n - 1, -1);  // all of it writable (ASan sees any overrun)
    EXPECT_TRUE(std::equal(want.begin(), want.end(), copied.data()));
  }
}

// ===== PSI-BIN ================================================================================

SynthRun psi_run() {
  SynthRun r;
  r.detectors = 2;
  r.bins = 3000;
  r.bin_ns = 0.625 * 2;  // 1.25 ns, TDC code 4
  r.t0 = 161;
  r.first_good = 171;
  r.noise = false;
  return r;
}

TEST(PsiBin, EveryFieldAsWritten) {
  const SynthRun r = psi_run();
  for (int record : {0, 1000, 3000}) {  // one or several records per histogram
    SCOPED_TRACE(record);
    const std::string b = zeltra::testing::psibin_bytes(r, record);
    runfiles::Run run;
    std::string error;
    ASSERT_TRUE(read_psibin(bytes_of(b), run, error)) << error;
    EXPECT_EQ(run.format, Format::kPsiBin);
    EXPECT_EQ(run.run_number, r.run_number);
    EXPECT_EQ(run.title, r.title);
    EXPECT_EQ(run.sample, "Ag");
    EXPECT_EQ(run.temperature, "5.000");
    EXPECT_EQ(run.field, "100.000");
    EXPECT_EQ(run.setup, "GPS");
    EXPECT_EQ(run.nbins, 3000);
    EXPECT_NEAR(run.bin_width_us, 0.00125, 1e-9);
    EXPECT_FALSE(run.pulsed);
    EXPECT_EQ(run.time_end - run.time_begin, 5400);
    ASSERT_EQ(run.detectors.size(), 2u);
    const Detector& d = run.detectors[1];
    EXPECT_EQ(d.t0_bin, 161);  // the header's bin 160 counted from 0
    EXPECT_EQ(d.first_good, 171);
    EXPECT_EQ(d.last_good, 3000);  // the header's 3000 means "to the end"
    EXPECT_EQ(d.label, "Back");
    EXPECT_EQ(counts_of(run, 1), zeltra::testing::synth_counts(r, 1));
    ASSERT_GE(run.fields.size(), 12u);
    EXPECT_EQ(run.fields[0], (std::pair<std::string, std::string>{"TDC resolution code", "4"}));
    EXPECT_EQ(run.fields[9].second, "5 0 0 0");  // the mean temperatures
    ASSERT_GE(run.scalers.size(), 1u);
    EXPECT_EQ(run.scalers[0].label, "Clck");
    EXPECT_EQ(run.scalers[0].count, 123456);
  }
}

TEST(PsiBin, TheTdcCodeGivesTheWidthWhenTheRealIsZero) {
  std::string b = zeltra::testing::psibin_bytes(psi_run());
  std::fill_n(b.begin() + 1012, 4, '\0');
  runfiles::Run run;
  std::string error;
  ASSERT_TRUE(read_psibin(bytes_of(b), run, error)) << error;
  EXPECT_DOUBLE_EQ(run.bin_width_us, 0.125 * 625e-6 * 16);  // code 4, GPD run 423's 1.25 ns
}

// A header field set to a value, and the reason the reader must give.
struct Damage {
  std::size_t offset;
  int value;  // an int16
  const char* reason;
};

TEST(PsiBin, DamagedFilesAreRefusedWithTheirReason) {
  const std::string good = zeltra::testing::psibin_bytes(psi_run(), 1000);
  const Damage cases[] = {
      {30, 0, "0 histograms"},
      {30, 17, "17 histograms"},
      {28, 0, "0 bins per histogram"},
      {28, 3001, "cannot hold its 3001 bins"},
      {134, 2, "2 histograms per data record"},
      {128, 5, "need more than the 5 data records"},
      {130, 0, "records of 0 bins"},
      {458, 3000, "t0 bin 3000 lies outside"},
      {490, -1, "good bins -1 to"},
      {522, 3001, "good bins 170 to 3001"},
  };
  for (const Damage& c : cases) {
    std::string b = good;
    b[c.offset] = static_cast<char>(c.value & 0xFF);
    b[c.offset + 1] = static_cast<char>((c.value >> 8) & 0xFF);
    runfiles::Run run;
    run.title = "untouched";
    std::string error;
    EXPECT_FALSE(read_psibin(bytes_of(b), run, error)) << c.reason;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_EQ(run.title, "untouched") << "nothing half-loaded is delivered";
  }
  std::string b = good;
  b[1024 + 8] = '\xff';  // a negative count
  b[1024 + 9] = b[1024 + 10] = b[1024 + 11] = '\xff';
  runfiles::Run run;
  std::string error;
  EXPECT_FALSE(read_psibin(bytes_of(b), run, error));
  EXPECT_NE(error.find("negative count"), std::string::npos) << error;
}

TEST(PsiBin, FilesCutShortAtAnyLength) {
  const std::string good = zeltra::testing::psibin_bytes(psi_run(), 1000);
  for (std::size_t len : {std::size_t{0}, std::size_t{1}, std::size_t{1023}, std::size_t{1024},
                          std::size_t{5000}, good.size() - 1}) {
    runfiles::Run run;
    std::string error;
    EXPECT_FALSE(read_psibin(bytes_of(good.substr(0, len)), run, error)) << len;
    EXPECT_NE(error.find("the file holds " + std::to_string(len) + " bytes"), std::string::npos)
        << error;
  }
}

// ===== NeXus ==================================================================================

struct Layout {
  const char* what;
  NexusLayout layout;
  bool hdf4;
  const char* dialect;
};
constexpr Layout kLayouts[] = {
    {"v1 in HDF4", NexusLayout::kV1, true, "v1 (HDF4)"},
    {"v2 dialect A", NexusLayout::kV2A, false, "v2 A (HDF5)"},
    {"v2 dialect B", NexusLayout::kV2B, false, "v2 B (HDF5)"},
    {"v2 dialect A in HDF4", NexusLayout::kV2A, true, "v2 A (HDF4)"},
};

SynthRun nexus_run() {
  SynthRun r;
  r.detectors = 8;
  r.bins = 500;
  r.t0 = 17;
  r.first_good = 24;
  r.dead_times_us.assign(8, 0.01);
  r.good_frames = 1000;
  r.grouping = {1, 1, 1, 1, 2, 2, 2, 2};
  r.noise = false;
  return r;
}

TEST(Nexus, EveryLayoutReadsBackAsWritten) {
  for (const Layout& l : kLayouts) {
    SCOPED_TRACE(l.what);
    ScratchDir dir;
    const std::string path = dir.file("run.nxs");
    SynthRun r = nexus_run();
    ASSERT_TRUE(zeltra::testing::write_nexus(path, l.layout, r, l.hdf4));
    EXPECT_EQ(recognise_file(path), l.hdf4 ? FileKind::kHdf4 : FileKind::kHdf5);
    runfiles::Run run;
    std::string error;
    ASSERT_TRUE(read_nexus_file(path, 1, run, error)) << error;
    EXPECT_EQ(run.dialect, l.dialect);
    EXPECT_TRUE(run.pulsed);
    EXPECT_EQ(run.run_number, r.run_number);
    EXPECT_EQ(run.title, r.title);
    EXPECT_EQ(run.temperature, "5");
    EXPECT_EQ(run.field, "100");
    EXPECT_EQ(run.nbins, 500);
    EXPECT_NEAR(run.bin_width_us, 0.016, 1e-9);
    ASSERT_EQ(run.detectors.size(), 8u);
    // Every layout's own numbering of bins gives the same bins of the store.
    EXPECT_EQ(run.detectors[3].t0_bin, 17);
    EXPECT_EQ(run.detectors[3].first_good, 24);
    EXPECT_EQ(run.detectors[3].last_good, 500);
    EXPECT_EQ(counts_of(run, 5), zeltra::testing::synth_counts(r, 5));
    EXPECT_NEAR(run.detectors[7].dead_time_us, 0.01, 1e-7);
    EXPECT_EQ(run.grouping, r.grouping);
    if (l.layout != NexusLayout::kV2B) {
      EXPECT_EQ(run.good_frames, 1000);
    }
    EXPECT_GT(run.time_begin, 0);
  }
}

TEST(Nexus, UnitsFromTheirAttributes) {
  EXPECT_DOUBLE_EQ(time_unit_us("picoseconds", 0), 1e-6);
  EXPECT_DOUBLE_EQ(time_unit_us("nano.second", 0), 1e-3);
  EXPECT_DOUBLE_EQ(time_unit_us("nano.sec", 0), 1e-3);
  EXPECT_DOUBLE_EQ(time_unit_us("\xc2\xb5s", 0), 1.0);
  EXPECT_DOUBLE_EQ(time_unit_us("", 42), 42);
  EXPECT_DOUBLE_EQ(time_unit_us("furlongs", 1), 0);
  EXPECT_DOUBLE_EQ(field_unit_gauss("gaus", 0), 1.0);
  EXPECT_DOUBLE_EQ(field_unit_gauss("mT", 0), 10.0);
  EXPECT_DOUBLE_EQ(field_unit_gauss("tesla", 0), 1e4);
  EXPECT_DOUBLE_EQ(kelvin_of(5, "kelvi"), 5);
  EXPECT_DOUBLE_EQ(kelvin_of(300, "mK"), 0.3);
  EXPECT_TRUE(std::isnan(kelvin_of(1, "bar")));

  ScratchDir dir;
  SynthRun r = nexus_run();
  r.field_units = "mT";
  r.field_gauss = 10;  // 10 mT = 100 G
  r.temperature_units = "kelvi";
  r.resolution_units = "ns";
  r.bin_ns = 16;  // written as the integer 16000 in v1, here with the unit "ns": 16 µs
  ASSERT_TRUE(zeltra::testing::write_nexus(dir.file("a.nxs"), NexusLayout::kV1, r, true));
  runfiles::Run run;
  std::string error;
  ASSERT_TRUE(read_nexus_file(dir.file("a.nxs"), 1, run, error)) << error;
  EXPECT_EQ(run.field, "100");
  EXPECT_EQ(run.temperature, "5");
  EXPECT_NEAR(run.bin_width_us, 16.0, 1e-9);
}

TEST(Nexus, PeriodsLoadTheOneAskedFor) {
  ScratchDir dir;
  SynthRun r = nexus_run();
  r.periods = 3;
  r.noise = true;
  for (NexusLayout layout : {NexusLayout::kV1, NexusLayout::kV2A}) {
    const std::string path = dir.file("p.nxs");
    ASSERT_TRUE(zeltra::testing::write_nexus(path, layout, r, layout == NexusLayout::kV1));
    for (int p : {1, 3}) {
      runfiles::Run run;
      std::string error;
      ASSERT_TRUE(read_nexus_file(path, p, run, error)) << error;
      EXPECT_EQ(run.periods, 3);
      EXPECT_EQ(run.period, p);
      EXPECT_EQ(counts_of(run, 2), zeltra::testing::synth_counts(r, 2, p - 1));
    }
    runfiles::Run run;
    std::string error;
    EXPECT_FALSE(read_nexus_file(path, 4, run, error));
    EXPECT_NE(error.find("3 periods, not period 4"), std::string::npos) << error;
  }
}

TEST(Nexus, FilesThatAreNoUsableRun) {
  ScratchDir dir;
  const std::string path = dir.file("x.nxs");
  // A tree of another kind.
  {
    SynthRun r = nexus_run();
    ASSERT_TRUE(zeltra::testing::write_nexus(path, NexusLayout::kV2A, r, false));
  }
  std::string bytes = zeltra::testing::read_file(path);
  runfiles::Run run;
  std::string error;
  // Cut short at several lengths: refused, never a crash.
  for (std::size_t len : {std::size_t{8}, std::size_t{100}, bytes.size() / 2, bytes.size() - 10}) {
    zeltra::testing::write_file(path, bytes.substr(0, len));
    error.clear();
    EXPECT_FALSE(read_nexus_file(path, 1, run, error)) << len;
    EXPECT_FALSE(error.empty());
  }
  // Corrupted at several places, in either container: refused with a reason, or read whole and
  // consistent; never a crash.
  for (bool hdf4 : {false, true}) {
    ASSERT_TRUE(zeltra::testing::write_nexus(path, hdf4 ? NexusLayout::kV1 : NexusLayout::kV2A,
                                             nexus_run(), hdf4));
    const std::string good = zeltra::testing::read_file(path);
    for (std::size_t k = 1; k <= 12; ++k) {
      std::string bad = good;
      const std::size_t at = good.size() * k / 13;
      for (std::size_t i = at; i < std::min(at + 16, bad.size()); ++i) bad[i] = static_cast<char>(~bad[i]);
      zeltra::testing::write_file(path, bad);
      runfiles::Run got;
      error.clear();
      if (read_nexus_file(path, 1, got, error)) {
        ASSERT_EQ(got.detectors.size(), 8u) << at;
        EXPECT_LE(got.first_count + 7 * got.count_stride + static_cast<std::size_t>(got.nbins),
                  got.area.size());
        for (const Detector& d : got.detectors) {
          EXPECT_TRUE(d.first_good >= 1 && d.first_good <= d.last_good && d.last_good <= got.nbins);
        }
      } else {
        EXPECT_FALSE(error.empty()) << at;
      }
    }
  }
  // Counts in their place, but markers that do not fit the bins.
  SynthRun r = nexus_run();
  r.t0 = 900;
  ASSERT_TRUE(zeltra::testing::write_nexus(path, NexusLayout::kV2B, r, false));
  EXPECT_FALSE(read_nexus_file(path, 1, run, error));
  EXPECT_NE(error.find("do not fit its 500 bins"), std::string::npos) << error;
}

// The HDF4 library reads a vgroup's name by the length the file gives, past the record: such
// a file, and one whose table of objects points past its end, is refused before the library
// sees it.
TEST(Nexus, DamagedHdf4BookkeepingIsRefusedBeforeTheLibraryReadsIt) {
  ScratchDir dir;
  const std::string path = dir.file("v1.nxs");
  ASSERT_TRUE(zeltra::testing::write_nexus(path, NexusLayout::kV1, nexus_run(), true));
  const std::string good = zeltra::testing::read_file(path);
  // The sample's vgroup: uint16 name length, "sample", uint16 class length, "NXsample" (the
  // file also keeps an older copy of it, unused: both are damaged).
  const std::string name("\x00\x06sample\x00\x08NXsample", 18);
  std::string bad = good;
  ASSERT_NE(good.find(name), std::string::npos);
  for (std::size_t at = good.find(name); at != std::string::npos; at = good.find(name, at + 1))
    bad[at] = bad[at + 1] = '\xff';
  zeltra::testing::write_file(path, bad);
  runfiles::Run run;
  std::string error;
  EXPECT_FALSE(read_nexus_file(path, 1, run, error));
  EXPECT_NE(error.find("the header of its vgroup"), std::string::npos) << error;
  // The first block of the table: int16 count, int32 next, then tag, ref, offset, length.
  bad = good;
  bad[4 + 6 + 4] = '\x7f';  // the first object's offset, far past the end
  zeltra::testing::write_file(path, bad);
  EXPECT_FALSE(read_nexus_file(path, 1, run, error));
  EXPECT_NE(error.find("lies outside the file"), std::string::npos) << error;
}

// ===== Groups and dead time ===================================================================

TEST(Groups, ParsedAsTheCommandTakesThem) {
  const struct {
    const char* text;
    int ndet;
    const char* back;  // "" when refused
    const char* reason;
  } cases[] = {
      {"1-16,17-32", 32, "1-16,17-32", ""},
      {"1-8+17-24, 9-16 25-32", 32, "1-8+17-24,9-16+25-32", ""},
      {"3", 4, "3", ""},
      {"1-4,4-8", 8, "", "detector 4 is in two groups"},
      {"1-40", 32, "", "the run has detectors 1 to 32"},
      {"5-2", 8, "", "detectors 5-2"},
      {"1,,2", 8, "", "an empty group"},
      {"1-", 8, "", "needs its last detector"},
      {"a", 8, "", "not a detector number"},
      {"1,2,3,4,5,6,7,8,9,10,11", 11, "", "more than 10 groups"},
  };
  for (const auto& c : cases) {
    Groups g;
    std::string error;
    const bool ok = parse_groups(c.text, c.ndet, g, error);
    EXPECT_EQ(ok, *c.back != '\0') << c.text << ": " << error;
    if (ok) {
      EXPECT_EQ(groups_text(g), c.back);
    } else {
      EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << ": " << error;
    }
  }
}

TEST(Groups, Defaults) {
  runfiles::Run run;
  run.detectors.resize(6);
  bool from_file = true;
  EXPECT_EQ(groups_text(default_groups(run, from_file)), "1,2,3,4,5,6");  // a PSI-BIN run
  EXPECT_FALSE(from_file);
  run.pulsed = true;
  EXPECT_EQ(groups_text(default_groups(run, from_file)), "1-3,4-6");
  run.grouping = {2, 1, 2, 1, 0, 1};
  EXPECT_EQ(groups_text(default_groups(run, from_file)), "2+4+6,1+3");
  EXPECT_TRUE(from_file);
  run.grouping = {11, 1, 1, 1, 1, 1};  // more groups than the store holds: halves
  EXPECT_EQ(groups_text(default_groups(run, from_file)), "1-3,4-6");
}

TEST(Groups, SumsWithDeadTimeByHand) {
  runfiles::Run run;
  run.nbins = 3;
  run.bin_width_us = 0.01;
  run.good_frames = 1000;
  run.pulsed = true;
  // tau / (F dt) = 0.005 / 10 = 5e-4 per count for detector 1, none for detector 2.
  run.detectors = {Detector{2, 0, 2, 3, 0.005, "", 0}, Detector{2, 0, 3, 3, 0.0, "", 0}};
  run.set_counts({{100, 200, 0}, {10, 20, 30}});
  Grouped g = group_run(run, {{1, 2}}, true);
  ASSERT_TRUE(g.dead_time_applied);
  ASSERT_EQ(g.hists.size(), 1u);
  // 100 / (1 - 0.05) = 105.26 -> 105 + 10; 200 / 0.9 = 222.2 -> 222 + 20.
  EXPECT_EQ(g.hists[0].counts, (std::vector<std::int32_t>{115, 242, 30}));
  EXPECT_NEAR(g.largest_correction_percent, (1 / 0.9 - 1) * 100, 1e-9);
  EXPECT_EQ(g.hists[0].first_good, 3) << "the latest first good bin";
  ASSERT_EQ(g.notes.size(), 1u);
  EXPECT_NE(g.notes[0].find("first good bins differ (2 to 3)"), std::string::npos) << g.notes[0];

  g = group_run(run, {{1, 2}}, false);
  EXPECT_FALSE(g.dead_time_applied);
  EXPECT_EQ(g.hists[0].counts, (std::vector<std::int32_t>{110, 220, 30}));

  run.counts(0)[1] = 2000;  // N tau / (F dt) = 1: no finite correction
  g = group_run(run, {{1}, {2}}, true);
  EXPECT_FALSE(g.dead_time_applied);
  EXPECT_EQ(g.hists[0].counts, (std::vector<std::int32_t>{100, 2000, 0}));
  ASSERT_FALSE(g.notes.empty());
  EXPECT_NE(g.notes[0].find("dead time refused: detector 1"), std::string::npos) << g.notes[0];
}

// Sums as the counts stand, for groups of every size the passes cut differently (eight, four
// and single detectors a pass), with storage of an earlier load of other sizes reused: each
// bin and the total are the sums by hand; past 2^31 - 1 a bin is held there with a note; a
// negative count anywhere in a group names its detector.
TEST(Groups, SumsAsTheyStandForEveryGroupSize) {
  constexpr int kDetectors = 40, kBins = 37;
  runfiles::Run run;
  std::vector<std::vector<std::int32_t>> counts(kDetectors);
  for (int d = 0; d < kDetectors; ++d)
    for (int i = 0; i < kBins; ++i) counts[d].push_back((d + 1) * 1000 + i * 7 % 11);
  run.set_counts(counts);
  run.detectors.assign(kDetectors, Detector{5, 0, 6, kBins, 0.0, "", 0});
  std::vector<GroupHistogram> reuse(2);
  reuse[0].counts.assign(5, -1);
  reuse[1].counts.assign(100, -1);
  for (int size : {1, 3, 4, 5, 7, 8, 9, 12, 13, 16, 17, 25, 40}) {
    std::vector<int> members;
    for (int d = 1; d <= size; ++d) members.push_back(kDetectors + 1 - d);  // from the last back
    const Grouped g = group_run(run, {members}, false, std::move(reuse));
    ASSERT_EQ(g.hists.size(), 1u);
    std::vector<std::int32_t> want(kBins, 0);
    std::int64_t total = 0;
    for (int d : members)
      for (int i = 0; i < kBins; ++i) want[i] += counts[d - 1][i];
    for (std::int32_t c : want) total += c;
    EXPECT_EQ(g.hists[0].counts, want) << size << " detectors";
    EXPECT_EQ(g.hists[0].events, total) << size << " detectors";
    EXPECT_TRUE(g.notes.empty()) << size << " detectors";
    reuse = g.hists;
  }
  // One bin beyond 2^31 - 1 when summed (the others are summed exactly through the wide sums).
  for (int d = 0; d < 9; ++d) counts[d][3] = 300'000'000;
  run.set_counts(counts);
  std::vector<int> nine = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  Grouped g = group_run(run, {nine}, false);
  EXPECT_EQ(g.hists[0].counts[3], 2147483647);
  EXPECT_EQ(g.hists[0].counts[4], (1 + 2 + 3 + 4 + 5 + 6 + 7 + 8 + 9) * 1000 + 4 * 7 % 11 * 9);
  ASSERT_EQ(g.notes.size(), 1u);
  EXPECT_NE(g.notes[0].find("group 1: counts above 2147483647"), std::string::npos) << g.notes[0];
  // A negative count in the seventh detector of an eight-detector pass.
  counts[6][20] = -4;
  run.set_counts(counts);
  run.counts_checked = false;
  g = group_run(run, {{11, 12}, {1, 2, 3, 4, 5, 6, 7, 8}}, false);
  EXPECT_EQ(g.negative_detector, 7);
}

TEST(Groups, BackgroundOfAContinuousRun) {
  runfiles::Run run;
  EXPECT_EQ(default_background(run, 161).first, 16);
  EXPECT_EQ(default_background(run, 161).last, 151);
  EXPECT_EQ(default_background(run, 15).first, 1);
  EXPECT_EQ(default_background(run, 15).last, 5);
  EXPECT_EQ(default_background(run, 8).first, 1);  // early t0: all the bins before it
  EXPECT_EQ(default_background(run, 8).last, 7);
  run.pulsed = true;
  EXPECT_EQ(default_background(run, 161).last, 0);
}

// PSI-BIN's start and stop: "dd-MMM-yy" and "hh:mm:ss" as the headers write them, and what is
// no date gives 0 (unknown), never a time of its own.
TEST(Dates, DayMonthYearOfPsiBin) {
  struct Case {
    const char* date;
    const char* time;
    std::int64_t want;
  };
  const Case cases[] = {
      {"17-Mar-05", "10:13:45", 1111054425},
      {"17-MAR-2005", "10:13:45", 1111054425},
      {" 7-mar-05", "00:00:00", 1110153600},
      {"7-Mar-05", " 0: 0: 0", 1110153600},
      {"31-Dec-99", "23:59:60", 946684800},  // a leap second is the next day's first
      {"18-Dec-26", "08:05:09", 1797581109},
      {"", "10:13:45", 0},
      {"17-Mar-05", "", 0},
      {"17/Mar/05", "10:13:45", 0},
      {"17-Mar", "10:13:45", 0},
      {"17-Mar-05", "10:13", 0},
      {"17-Xyz-05", "10:13:45", 0},   // no month
      {"32-Mar-05", "10:13:45", 0},   // no day
      {"17-Mar-05", "24:00:00", 0},   // no hour
      {"-1-Mar-05", "10:13:45", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(date_time_dmy(c.date, c.time), c.want) << c.date << " " << c.time;
  // Every month of the years a run may have, to the last days (a 31st of a short month counts
  // on into the next one), against the C library's own count.
  for (int year = 1970; year <= 2100; ++year)
    for (int month = 1; month <= 12; ++month)
      for (int day : {1, 15, 28, 29, 30, 31}) {
        std::tm t{};
        t.tm_year = year - 1900;
        t.tm_mon = month - 1;
        t.tm_mday = day;
        t.tm_hour = 23;
        t.tm_min = 59;
        t.tm_sec = 58;
        char iso[32];
        std::snprintf(iso, sizeof iso, "%04d-%02d-%02dT23:59:58", year, month, day);
        ASSERT_EQ(date_time_iso(iso), static_cast<std::int64_t>(timegm(&t))) << iso;
      }
}

}  // namespace
}  // namespace zeltra::runfiles
