// pikdump as a program: it shows a run written by pikgen, refuses what is not a run, lists
// every histogram by its number, and reports histograms whose stored data do not hold the bins
// their headers claim as damaged, without allocating for the claims.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pik/pik_bytes.h"
#include "pik/pik_sections.h"
#include "pik/programs.h"

namespace zeltra::pik {
namespace {

using testing::ByteWriter;
using testing::Bytes;
using testing::capture;
using testing::run;
using testing::temp_path;

TEST(Pikdump, ShowsTheRunAndRefusesWhatIsNotOne) {
  const std::string out = temp_path("dump");
  ASSERT_EQ(run(std::string(PIKGEN_PATH) + " --out " + out + " --run 31 --bins 1000"), 0);
  const std::string text = capture(std::string(PIKDUMP_PATH) + " " + out);
  for (const char* want : {"format 0x02010000", "GEN_RUN_DESC", "experiment 1000, run 31",
                           "Histograms: 4", "\"Backward\"  1000 bins, packed", "Scalers: 3",
                           "Clock"})
    EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
  const std::string bad = temp_path("notpik");
  testing::write_file(bad, {1, 2, 3});
  EXPECT_NE(run(std::string(PIKDUMP_PATH) + " " + bad), 0);
}

// A histogram header section: nBins bins of width bpb, nBytes of data announced.
Bytes header(int k, std::uint32_t nBins, std::uint32_t bpb, std::uint32_t nBytes) {
  ByteWriter body;
  body.u32(1).u32(nBytes).u32(nBins).u32(bpb);
  for (int i = 0; i < 8; ++i) body.u32(0);
  body.text("H" + std::to_string(k));
  return ByteWriter().section(PIK_SEC_GEN_HIST_HDR, static_cast<std::uint32_t>(k), body.b).b;
}

// A file group holding one histogram group of the given member sections.
Bytes run_of(const std::vector<Bytes>& members) {
  ByteWriter hist;
  hist.u32(static_cast<std::uint32_t>(members.size())).u32(0);
  for (std::size_t i = 0; i < members.size(); ++i) hist.u32(0).u32(0).u32(0);
  ByteWriter w;
  w.section(PIK_SEC_GRP, PIK_HIST_RUN_FORMAT,
            ByteWriter().u32(1).u32(0).u32(0).u32(PIK_SEC_GRP).u32(PIK_HIST_GROUP).b);
  w.section(PIK_SEC_GRP, PIK_HIST_GROUP, hist.b);
  for (const Bytes& m : members) w.bytes(m);
  w.section(PIK_SEC_EOF, 1, {});
  return w.b;
}

TEST(Pikdump, HeadersThatClaimMoreBinsThanTheDataHoldAreDamaged) {
  // 40 headers of 2^26 bins each and no data at all (a file of 3 KB): nothing may be
  // allocated for the claims. Where the sanitizers do not forbid it, pikdump runs with
  // 256 MB of address space, far less than one such histogram would take.
  std::vector<Bytes> members;
  for (int k = 1; k <= 40; ++k) {
    members.push_back(header(k, 1U << 26, 0, 0));
    members.push_back(ByteWriter().section(PIK_SEC_GEN_HIST_DAT, static_cast<std::uint32_t>(k),
                                           ByteWriter().u32(0).b).b);
  }
  const std::string path = temp_path("claims");
  testing::write_file(path, run_of(members));
#if defined(__SANITIZE_ADDRESS__)
  const std::string limit;
#else
  const std::string limit = "ulimit -v 262144; ";
#endif
  const std::string text = capture(limit + PIKDUMP_PATH + " " + path + "; echo status $?");
  EXPECT_NE(text.find("status 0"), std::string::npos) << text;
  std::size_t damaged = 0;
  for (std::size_t at = 0; (at = text.find("damaged: its data hold none of its 67108864 bins", at)) != std::string::npos; ++at)
    ++damaged;
  EXPECT_EQ(damaged, 40U) << text;
}

TEST(Pikdump, EveryHistogramByItsNumberAndCorruptDataAsDamaged) {
  // Histograms 1, 3 and 5 (num 6, so the group "has" 3): 5 is listed too. Histogram 3 holds a
  // packed run of 4 bins where it claims 6; histogram 5 two 2-byte bins of three.
  const Bytes run = {0x03, 0x00, 0x00};  // 3 bins of width 0
  const Bytes cut = {0x04, 0x00, 0x00, 0x05, 0x00, 0x01, 9};  // 4 zeros, then 5 bins of which 1 is there
  std::vector<Bytes> members = {
      header(1, 3, 0, 3), ByteWriter().section(PIK_SEC_GEN_HIST_DAT, 1, ByteWriter().u32(3).bytes(run).b).b,
      header(3, 6, 0, 7), ByteWriter().section(PIK_SEC_GEN_HIST_DAT, 3, ByteWriter().u32(7).bytes(cut).b).b,
      header(5, 3, 2, 4), ByteWriter().section(PIK_SEC_GEN_HIST_DAT, 5, ByteWriter().u32(4).u32(0x00020001).b).b,
  };
  const std::string path = temp_path("ids");
  testing::write_file(path, run_of(members));
  const std::string text = capture(std::string(PIKDUMP_PATH) + " " + path);
  for (const char* want : {"  1: \"H1\"  3 bins, packed", "  3: \"H3\"  6 bins, packed",
                           "damaged: its data hold bins 1..4 only, bins 5..6 are missing",
                           "  5: \"H5\"  3 bins, 2 byte(s) per bin",
                           "damaged: its data hold bins 1..2 only, bins 3..3 are missing"})
    EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
  EXPECT_EQ(text.find("  2: no header"), std::string::npos) << text;
  EXPECT_NE(text.find("sum 0, nonzero bins 0"), std::string::npos) << "histogram 1 is sound\n" << text;
}

}  // namespace
}  // namespace zeltra::pik
