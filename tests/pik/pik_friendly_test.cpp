// Access API and its by-reference wrappers: a run written through the setters and read back
// through the fpik_ wrappers, the handle table, text rules, histogram numbering and data.
#include "pik/pik_friendly.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pik/fpik_friendly.h"
#include "pik/pik.h"
#include "pik/pik_bytes.h"

namespace zeltra::pik {
namespace {

using testing::ByteWriter;
using testing::Bytes;
using testing::temp_path;
using testing::write_file;

std::string padded(const std::string& s, std::size_t n) { return s + std::string(n - s.size(), ' '); }

// fpik_openread on a name in a blank-padded 80-character area.
int open80(const std::string& path, int& fmt) {
  const std::string area = padded(path, 80);
  const int len = 80;
  return fpik_openread(area.data(), &len, &fmt);
}

class AccessTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (int h = 0; h < kMaxHandles; ++h) PIK_closeRead(h);
  }

  // A run of three packed histograms (5, 0, 65536 etc.), one 2-byte histogram and scalers.
  std::string write_run() {
    const std::string path = temp_path("run");
    const int h = PIK_openWrite(path.c_str(), PIK_HIST_RUN_FORMAT);
    EXPECT_GE(h, 0);
    EXPECT_EQ(PIK_setRunDesc(h, PIK_SEC_GEN_RUN_DESC), 1);
    EXPECT_EQ(PIK_setExptNumber(h, 812), 1);
    EXPECT_EQ(PIK_setRunNumber(h, 4321), 1);
    EXPECT_EQ(PIK_setTimeBegin(h, 1700000000), 1);
    EXPECT_EQ(PIK_setTimeEnd(h, 1700000600), 1);
    EXPECT_EQ(PIK_setElapsedSec(h, 600), 1);
    EXPECT_EQ(PIK_setTitle(h, std::string(300, 'T').c_str()), 1);
    EXPECT_EQ(PIK_setLab(h, "PSI "), 1);
    EXPECT_EQ(PIK_setSample(h, "Cu"), 1);
    EXPECT_EQ(PIK_setTemperature(h, "4.2"), 1);
    EXPECT_EQ(PIK_setField(h, "100"), 1);
    EXPECT_EQ(PIK_setSubtitle(h, "no"), 0);  // only a WEL TI description has one
    EXPECT_EQ(PIK_setHists(h, PIK_HIST_GROUP, 2), 1);
    const std::uint32_t packed_bins[] = {5, 0, 65536};
    EXPECT_EQ(PIK_setHistNumBins(h, 1, 3), 1);
    EXPECT_EQ(PIK_setHistBytesPerBin(h, 1, 0), 1);
    EXPECT_EQ(PIK_setHistData(h, 1, packed_bins), 1);
    EXPECT_EQ(PIK_setHistTitle(h, 1, "Forward"), 1);
    EXPECT_EQ(PIK_setHistFsPerBin(h, 1, 20), 1);
    EXPECT_EQ(PIK_setHistT0_Bin(h, 1, 100), 1);
    const std::uint16_t short_bins[] = {5, 0, 300};
    EXPECT_EQ(PIK_setHistNumBins(h, 2, 3), 1);
    EXPECT_EQ(PIK_setHistBytesPerBin(h, 2, 2), 1);
    EXPECT_EQ(PIK_setHistData(h, 2, short_bins), 1);
    EXPECT_EQ(PIK_setHistSecondsPerBin(h, 2, 1.0e-9), 1);
    EXPECT_EQ(PIK_setScalers(h, PIK_SCALER_GROUP, 2), 1);
    EXPECT_EQ(PIK_setScalerLabel(h, 2, "Muons"), 1);
    const int counts[2] = {123456, 789};
    EXPECT_EQ(PIK_setScalerCounts(h, 2, counts), 1);
    EXPECT_EQ(PIK_setIndVars(h, PIK_IND_VAR_GROUP, 1), 1);
    EXPECT_EQ(PIK_setIndVarMean(h, 1, 4.25), 1);
    EXPECT_EQ(PIK_setIndVarName(h, 1, "T"), 1);
    EXPECT_EQ(PIK_setComments(h, PIK_COMMENT_GROUP, 1), 1);
    EXPECT_EQ(PIK_setCommentBody(h, 1, "all fine"), 1);
    EXPECT_EQ(PIK_closeWrite(h), 1);
    return path;
  }
};

TEST_F(AccessTest, ARunWrittenThroughTheSettersReadsBackThroughTheWrappers) {
  const std::string path = write_run();
  int fmt = 0;
  const int h = open80(path, fmt);
  ASSERT_GE(h, 0);
  EXPECT_EQ(fmt, PIK_HIST_RUN_FORMAT);
  int kind = 0, v = 0;
  EXPECT_EQ(fpik_getrundesc(&h, &kind), 1);
  EXPECT_EQ(kind, PIK_SEC_GEN_RUN_DESC);
  EXPECT_EQ(fpik_getexptnumber(&h, &v), 1);
  EXPECT_EQ(v, 812);
  EXPECT_EQ(fpik_getrunnumber_(&h, &v), 1);  // all three names are the same wrapper
  EXPECT_EQ(v, 4321);
  EXPECT_EQ(fpik_getelapsedsec__(&h, &v), 1);
  EXPECT_EQ(v, 600);

  // A 300-character title into 255 characters: the first 254 and one blank.
  char title[255];
  const int l255 = 255;
  EXPECT_EQ(fpik_gettitle(&h, title, &l255), 1);
  EXPECT_EQ(std::string(title, 255), std::string(254, 'T') + " ");
  // A 4-character lab into 40: the text then blanks.
  char lab[40];
  const int l40 = 40;
  EXPECT_EQ(fpik_getlab(&h, lab, &l40), 1);
  EXPECT_EQ(std::string(lab, 40), padded("PSI ", 40));
  EXPECT_EQ(fpik_gettemperature(&h, lab, &l40), 1);
  EXPECT_EQ(std::string(lab, 40), padded("4.2", 40));
  EXPECT_EQ(fpik_getarea(&h, lab, &l40), 1);  // never set: empty
  EXPECT_EQ(std::string(lab, 40), std::string(40, ' '));

  int type = 0, n = 0;
  EXPECT_EQ(fpik_gethists(&h, &type, &n), 1);
  EXPECT_EQ(type, PIK_HIST_GROUP);
  EXPECT_EQ(n, 2);
  const int k1 = 1, k2 = 2;
  std::uint32_t bins32[3] = {};
  EXPECT_EQ(fpik_gethistdata(&h, &k1, bins32), 1);
  EXPECT_EQ(bins32[0], 5U);
  EXPECT_EQ(bins32[1], 0U);
  EXPECT_EQ(bins32[2], 65536U);
  std::uint16_t bins16[4] = {9, 9, 9, 9};
  EXPECT_EQ(fpik_gethistdata(&h, &k2, bins16), 1);
  EXPECT_EQ(bins16[0], 5);
  EXPECT_EQ(bins16[2], 300);
  EXPECT_EQ(bins16[3], 9);  // three 16-bit bins: 6 bytes, no more
  EXPECT_EQ(fpik_gethistnumbytes(&h, &k2, &v), 1);
  EXPECT_EQ(v, 6);
  EXPECT_EQ(fpik_gethistfsperbin(&h, &k1, &v), 1);
  EXPECT_EQ(v, 20);
  EXPECT_EQ(fpik_gethistt0_bin(&h, &k1, &v), 1);
  EXPECT_EQ(v, 100);
  double secs = 0;
  EXPECT_EQ(fpik_gethistsecondsperbin(&h, &k1, &secs), 1);
  EXPECT_DOUBLE_EQ(secs, 16 * 4.8828125e-11);
  EXPECT_EQ(fpik_gethistsecondsperbin(&h, &k2, &secs), 1);
  EXPECT_NEAR(secs, 1e-9, 1e-15);
  char htitle[10];
  const int l10 = 10;
  EXPECT_EQ(fpik_gethisttitle(&h, &k1, htitle, &l10), 1);
  EXPECT_EQ(std::string(htitle, 10), "Forward   ");

  EXPECT_EQ(fpik_getscalers(&h, &type, &n), 1);
  EXPECT_EQ(type, PIK_SCALER_GROUP);
  EXPECT_EQ(n, 2);
  int counts[2] = {};
  EXPECT_EQ(fpik_getscalercounts(&h, &k2, counts), 1);
  EXPECT_EQ(counts[0], 123456);
  EXPECT_EQ(counts[1], 789);
  EXPECT_EQ(fpik_getscalerlabel(&h, &k2, htitle, &l10), 1);
  EXPECT_EQ(std::string(htitle, 10), "Muons     ");

  double mean = 0;
  EXPECT_EQ(fpik_getindvarmean(&h, &k1, &mean), 1);
  EXPECT_EQ(mean, 4.25);
  EXPECT_EQ(fpik_getcomments(&h, &type, &n), 1);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(fpik_getcommentbody(&h, &k1, lab, &l40), 1);
  EXPECT_EQ(std::string(lab, 8), "all fine");

  EXPECT_EQ(fpik_closeread(&h), 1);
  EXPECT_EQ(fpik_closeread(&h), 0);
}

TEST_F(AccessTest, HandlesAreTheLowestFreeAndSixteenAtMost) {
  const std::string path = write_run();
  int fmt;
  for (int i = 0; i < kMaxHandles; ++i) EXPECT_EQ(PIK_openRead(path.c_str(), &fmt), i);
  EXPECT_EQ(PIK_openRead(path.c_str(), &fmt), -1);
  EXPECT_EQ(PIK_openWrite(temp_path("x").c_str(), PIK_HIST_RUN_FORMAT), -1);
  EXPECT_EQ(PIK_closeRead(5), 1);
  EXPECT_EQ(PIK_openRead(path.c_str(), &fmt), 5);
  for (int bad : {-1, 16, 1000}) {
    EXPECT_EQ(PIK_closeRead(bad), 0);
    EXPECT_EQ(PIK_closeWrite(bad), 0);
    int v;
    EXPECT_EQ(PIK_getRunNumber(bad, &v), 0);
  }
}

TEST_F(AccessTest, TextArgumentsGoingIn) {
  const std::string path = write_run();
  int fmt = 0;
  // A name area holding a zero byte is used up to it, whatever follows.
  std::string area = path + std::string(1, '\0') + "garbage";
  int len = static_cast<int>(area.size());
  int h = fpik_openread(area.data(), &len, &fmt);
  ASSERT_GE(h, 0);
  EXPECT_EQ(fpik_closeread(&h), 1);
  // Four zero bytes: no text at all, so nothing opens.
  const char none[8] = {};
  len = 8;
  EXPECT_EQ(fpik_openread(none, &len, &fmt), -1);
  // A text set through a wrapper loses its trailing blanks.
  const std::string out = temp_path("set");
  const int fmt_in = PIK_HIST_RUN_FORMAT;
  const std::string name = padded(out, 80);
  len = 80;
  h = fpik_openwrite(name.data(), &len, &fmt_in);
  ASSERT_GE(h, 0);
  const int kind = PIK_SEC_GEN_RUN_DESC;
  EXPECT_EQ(fpik_setrundesc(&h, &kind), 1);
  const std::string sample = padded("YBCO", 20);
  len = 20;
  EXPECT_EQ(fpik_setsample(&h, sample.data(), &len), 1);
  EXPECT_EQ(fpik_closewrite(&h), 1);
  h = PIK_openRead(out.c_str(), &fmt);
  ASSERT_GE(h, 0);
  char got[8];
  EXPECT_EQ(PIK_getSample(h, got, 8), 1);
  EXPECT_STREQ(got, "YBCO");
}

TEST_F(AccessTest, TextResultsComingOut) {
  // A file without a run description: text getters fail and leave a blank area alone.
  const std::string path = temp_path("empty");
  write_file(path, ByteWriter()
                       .section(PIK_SEC_GRP, PIK_HIST_RUN_FORMAT, ByteWriter().u32(0).u32(0).b)
                       .section(PIK_SEC_EOF, 1, {})
                       .b);
  int fmt = 0;
  const int h = PIK_openRead(path.c_str(), &fmt);
  ASSERT_GE(h, 0);
  char area[40];
  std::memset(area, ' ', sizeof area);
  const int l40 = 40;
  EXPECT_EQ(fpik_gettitle(&h, area, &l40), 0);
  EXPECT_EQ(std::string(area, 40), std::string(40, ' '));
  // The plain getter cuts to L - 1 characters and zero-fills.
  EXPECT_EQ(PIK_setRunDesc(h, 0), 1);
  EXPECT_EQ(PIK_setTitle(h, "abcdef"), 1);
  char small[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(PIK_getTitle(h, small, 4), 1);
  EXPECT_EQ(std::string(small, 4), std::string("abc\0", 4));
  EXPECT_EQ(PIK_getTitle(h, small, 0), 0);
}

TEST_F(AccessTest, HistogramNumbersAreInstanceIds) {
  // A histogram group with num 5 (histograms 1, 2 and 4, and one stray section).
  auto hdr = [](int nBins) {
    ByteWriter w;
    w.u32(0).u32(0).u32(static_cast<std::uint32_t>(nBins)).u32(0);
    for (int i = 0; i < 8; ++i) w.u32(0);
    w.text("");
    return w.b;
  };
  ByteWriter hist;
  hist.u32(5).u32(0);
  for (int i = 0; i < 5; ++i) hist.u32(0).u32(0).u32(0);
  ByteWriter root;
  root.u32(1).u32(0).u32(0).u32(PIK_SEC_GRP).u32(PIK_HIST_GROUP);
  ByteWriter w;
  w.section(PIK_SEC_GRP, 0x12345678, root.b);  // an unknown format: handled as histogram runs
  w.section(PIK_SEC_GRP, PIK_HIST_GROUP, hist.b);
  w.section(PIK_SEC_GEN_HIST_HDR, 1, hdr(10));
  w.section(PIK_SEC_GEN_HIST_HDR, 2, hdr(20));
  w.section(PIK_SEC_GEN_HIST_HDR, 4, hdr(40));
  w.section(PIK_SEC_GEN_HIST_DAT, 4, ByteWriter().u32(0).b);
  w.section(PIK_SEC, 1, {});
  w.section(PIK_SEC_EOF, 1, {});
  const std::string path = temp_path("ids");
  write_file(path, w.b);
  int fmt = 0;
  const int h = PIK_openRead(path.c_str(), &fmt);
  ASSERT_GE(h, 0);
  EXPECT_EQ(fmt, 0x12345678);
  int type = 0, n = 0, v = 0;
  EXPECT_EQ(PIK_getHists(h, &type, &n), 1);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(PIK_getHistNumBins(h, 3, &v), 0);
  EXPECT_EQ(PIK_getHistNumBins(h, 4, &v), 1);
  EXPECT_EQ(v, 40);
  // Data for 40 bins from an empty data section: all zero, nothing read out of bounds.
  std::vector<std::uint32_t> bins(40, 7);
  EXPECT_EQ(PIK_getHistData(h, 4, bins.data()), 1);
  EXPECT_EQ(bins, std::vector<std::uint32_t>(40, 0));
  EXPECT_EQ(PIK_getHistData(h, 2, bins.data()), 0);  // no data section
}

TEST_F(AccessTest, LookupsDoNotWalkTheMembersFromTheStart) {
  // A run with 20,000 scalers. Fetching each one's label and counts must cost a few member
  // visits per scaler, not a walk past all the scalers before it (about 2 x 10^8 visits).
  constexpr int kScalers = 20000;
  ByteWriter scalers;
  scalers.u32(kScalers).u32(0);
  for (int k = 1; k <= kScalers; ++k) scalers.u32(0).u32(PIK_SEC_GEN_SCALER).u32(static_cast<std::uint32_t>(k));
  ByteWriter w;
  w.section(PIK_SEC_GRP, PIK_HIST_RUN_FORMAT,
            ByteWriter().u32(1).u32(0).u32(0).u32(PIK_SEC_GRP).u32(PIK_SCALER_GROUP).b);
  w.section(PIK_SEC_GRP, PIK_SCALER_GROUP, scalers.b);
  for (int k = 1; k <= kScalers; ++k)
    w.section(PIK_SEC_GEN_SCALER, static_cast<std::uint32_t>(k),
              ByteWriter().u32(static_cast<std::uint32_t>(10 * k)).u32(1).text("S" + std::to_string(k)).b);
  w.section(PIK_SEC_EOF, 1, {});
  const std::string path = temp_path("scalers");
  write_file(path, w.b);
  int fmt = 0;
  const int h = PIK_openRead(path.c_str(), &fmt);
  ASSERT_GE(h, 0);
  const std::uint64_t before = PIK_memberVisits();
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 1; i <= kScalers; ++i) {
      const int k = pass == 0 ? i : kScalers + 1 - i;  // in order, then backwards
      int counts[2] = {};
      char label[8];
      ASSERT_EQ(PIK_getScalerCounts(h, k, counts), 1);
      ASSERT_EQ(counts[0], 10 * k);
      ASSERT_EQ(PIK_getScalerLabel(h, k, label, 8), 1);
      ASSERT_EQ(std::string(label), "S" + std::to_string(k));
    }
  }
  // Each lookup visits its group's index once (the scaler group and, on the way, the file
  // group); indexing visits every member once.
  EXPECT_LE(PIK_memberVisits() - before, 10u * kScalers);
}

TEST_F(AccessTest, WhatTheStoredDataHoldAndWhetherTheFileIsWhole) {
  const std::string path = write_run();
  const Bytes whole = testing::file_bytes(path);
  int fmt = 0, v = -1, complete = -1;
  int h = PIK_openRead(path.c_str(), &fmt);
  ASSERT_GE(h, 0);
  EXPECT_EQ(PIK_getFileComplete(h, &complete), 1);
  EXPECT_EQ(complete, 1);
  EXPECT_EQ(PIK_getHistBinsStored(h, 1, &v), 1);
  EXPECT_EQ(v, 3);
  EXPECT_EQ(PIK_getHistBinsStored(h, 2, &v), 1);
  EXPECT_EQ(v, 3);
  EXPECT_EQ(PIK_getHistBinsStored(h, 3, &v), 0);
  // Data that end early or are corrupt: the bins before the damage.
  const struct {
    int bpb;
    Bytes data;
    int stored;
  } cases[] = {{0, {0x02, 0x00, 0x01, 5, 6}, 2},          // one run of 2 where 3 are claimed
               {0, {0x01, 0x00, 0x01, 5, 0x02, 0x00, 0x03, 1, 2, 3}, 1},  // width 3
               {0, {0x04, 0x00, 0x00}, 0},               // 4 bins in a run, 3 claimed
               {0, {0x03, 0x00, 0x00}, 3},
               {2, {1, 0, 2, 0, 3}, 2},                  // two and a half 16-bit bins
               {4, {}, 0},
               {3, {1, 2, 3}, 0}};                        // no such width
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.data));
    ASSERT_EQ(PIK_setHistBytesPerBin(h, 1, c.bpb), 1);
    void* area = std::malloc(c.data.size() + 1);
    if (!c.data.empty()) std::memcpy(area, c.data.data(), c.data.size());
    ASSERT_EQ(PIK_setHistNumBytes(h, 1, static_cast<int>(c.data.size())), 1);
    auto* dat = static_cast<HistDatSection*>(PIK_search(
        static_cast<GroupSection*>(pPIK_fileGrp[h])->members, PIK_SEC_GRP, PIK_HIST_GROUP,
        PIK_SEC_GEN_HIST_DAT, 1));
    ASSERT_NE(dat, nullptr);
    dat->nBytes = static_cast<int>(c.data.size());
    ASSERT_EQ(PIK_setHistpData(h, 1, area), 1);
    EXPECT_EQ(PIK_getHistBinsStored(h, 1, &v), 1);
    EXPECT_EQ(v, c.stored);
  }
  PIK_closeRead(h);
  // Cut short: its last groups do not hold what they announce.
  const std::string cut = temp_path("cut");
  write_file(cut, Bytes(whole.begin(), whole.end() - 120));
  h = PIK_openRead(cut.c_str(), &fmt);
  ASSERT_GE(h, 0);
  EXPECT_EQ(PIK_getFileComplete(h, &complete), 1);
  EXPECT_EQ(complete, 0);
  const int fh = h;
  EXPECT_EQ(fpik_getfilecomplete(&fh, &complete), 1);
  EXPECT_EQ(complete, 0);
  EXPECT_EQ(PIK_getFileComplete(-1, &complete), 0);
}

TEST_F(AccessTest, UnusableBinWidthsAreLeftAlone) {
  const std::string path = temp_path("bpb");
  int h = PIK_openWrite(path.c_str(), PIK_HIST_RUN_FORMAT);
  ASSERT_GE(h, 0);
  ASSERT_EQ(PIK_setHists(h, PIK_HIST_GROUP, 1), 1);
  PIK_setHistNumBins(h, 1, 2);
  PIK_setHistBytesPerBin(h, 1, 3);
  const std::uint32_t bins[2] = {1, 2};
  EXPECT_EQ(PIK_setHistData(h, 1, bins), 0);
  std::uint32_t out[2] = {9, 9};
  EXPECT_EQ(PIK_getHistData(h, 1, out), 1);
  EXPECT_EQ(out[0], 9U);
  // Bin widths: femtoseconds from 29 up, nothing that would read back as a code.
  EXPECT_EQ(PIK_setHistSecondsPerBin(h, 1, -1e-9), 0);
  EXPECT_EQ(PIK_setHistSecondsPerBin(h, 1, 5e-6), 0);
  EXPECT_EQ(PIK_setHistSecondsPerBin(h, 1, 20e-15), 0);
  EXPECT_EQ(PIK_setHistSecondsPerBin(h, 1, 4.294967295e-6), 1);
  double s = 0;
  EXPECT_EQ(PIK_getHistSecondsPerBin(h, 1, &s), 1);
  EXPECT_NEAR(s, 4.294967295e-6, 1e-15);
  EXPECT_EQ(PIK_closeWrite(h), 1);
}

TEST_F(AccessTest, BinWidthCodesAndFemtoseconds) {
  const std::string path = temp_path("fs");
  int h = PIK_openWrite(path.c_str(), PIK_HIST_RUN_FORMAT);
  ASSERT_GE(h, 0);
  ASSERT_EQ(PIK_setHists(h, PIK_HIST_GROUP, 1), 1);
  // Codes 0..15 and 16..28 are powers of two of two base widths; from 29 on, femtoseconds
  // (a count that uses the 32nd bit included).
  const struct {
    int code;
    double seconds;
  } codes[] = {{0, 7.8125e-11},   {15, 32768 * 7.8125e-11}, {16, 4.8828125e-11},
               {20, 0.78125e-9},  {28, 4096 * 4.8828125e-11}, {29, 29e-15},
               {1000000, 1e-9},   {-1, 4294967295e-15}};
  for (const auto& c : codes) {
    SCOPED_TRACE(c.code);
    ASSERT_EQ(PIK_setHistFsPerBin(h, 1, c.code), 1);
    double s = 0;
    ASSERT_EQ(PIK_getHistSecondsPerBin(h, 1, &s), 1);
    EXPECT_DOUBLE_EQ(s, c.seconds);
  }
  // Setting a width stores whole femtoseconds: truncated, but a product that misses an
  // integer only by rounding (23 x 1e-12 s times 1e15 is 22999.999...) keeps that integer.
  const struct {
    double seconds;
    int fs;
  } widths[] = {{115 / 1e15, 115}, {23 * 1e-12, 23000}, {1000.7e-15, 1000}, {0.78125e-9, 781250}};
  for (const auto& w : widths) {
    SCOPED_TRACE(w.fs);
    ASSERT_EQ(PIK_setHistSecondsPerBin(h, 1, w.seconds), 1);
    int code = 0;
    ASSERT_EQ(PIK_getHistFsPerBin(h, 1, &code), 1);
    EXPECT_EQ(code, w.fs);
  }
  double s = 0;
  EXPECT_EQ(PIK_getHistSecondsPerBin(h, 2, &s), 0);  // no such histogram: nothing written
  EXPECT_EQ(s, 0.0);
  EXPECT_EQ(PIK_closeWrite(h), 1);
}

TEST_F(AccessTest, AFailedWriteIsReportedByCloseWrite) {
  const int h = PIK_openWrite("/dev/full", PIK_HIST_RUN_FORMAT);
  ASSERT_GE(h, 0);
  ASSERT_EQ(PIK_setRunDesc(h, 0), 1);
  EXPECT_EQ(PIK_closeWrite(h), 0);
  int v;
  EXPECT_EQ(PIK_getRunNumber(h, &v), 0);  // the handle is free all the same
}

TEST_F(AccessTest, AFileWhoseFirstSectionIsNotAGroupOpensButHasNothing) {
  const std::string path = temp_path("notgroup");
  write_file(path, ByteWriter().section(PIK_SEC_GEN_SCALER, 77, ByteWriter().u32(1).u32(2).text("s").b).b);
  int fmt = 0;
  const int h = PIK_openRead(path.c_str(), &fmt);
  ASSERT_GE(h, 0);
  EXPECT_EQ(fmt, 77);
  int kind = 0, type = 0, n = 0;
  EXPECT_EQ(PIK_getRunDesc(h, &kind), 0);
  EXPECT_EQ(PIK_getScalers(h, &type, &n), 0);
}

TEST_F(AccessTest, MalformedFilesDoNotOpen) {
  const struct {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"empty", {}},
      {"truncated header", {0x14, 0, 0, 0, 3, 0}},
      {"size below 12", ByteWriter().u32(4).u32(PIK_SEC_GRP).u32(PIK_HIST_RUN_FORMAT).b},
      {"size past the end", ByteWriter().u32(1000).u32(PIK_SEC_GRP).u32(PIK_HIST_RUN_FORMAT).u32(0).u32(0).b},
      {"group count past its size", ByteWriter().section(PIK_SEC_GRP, PIK_HIST_RUN_FORMAT, ByteWriter().u32(0x7FFFFFFF).u32(0).b).b},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = temp_path("bad");
    write_file(path, c.bytes);
    int fmt = 12345;
    EXPECT_EQ(PIK_openRead(path.c_str(), &fmt), -1);
    EXPECT_EQ(fmt, 12345);
  }
  int fmt;
  EXPECT_EQ(PIK_openRead(temp_path("does_not_exist").c_str(), &fmt), -1);
  EXPECT_EQ(PIK_openRead(nullptr, &fmt), -1);
}

TEST_F(AccessTest, IndependentVariableArrays) {
  const std::string path = temp_path("ti");
  int h = PIK_openWrite(path.c_str(), PIK_TI_RUN_FORMAT);
  ASSERT_GE(h, 0);
  ASSERT_EQ(PIK_setRunDesc(h, 0), 1);
  EXPECT_EQ(PIK_setSubtitle(h, "sub"), 1);
  EXPECT_EQ(PIK_setField(h, "x"), 0);  // a WEL TI description has no field text
  ASSERT_EQ(PIK_setIndVars(h, PIK_IND_VAR_ARRAY_GROUP, 2), 1);
  PIK_setIndVarNumData(h, 1, 4);
  PIK_setIndVarElemSize(h, 1, 0);  // packed integers
  PIK_setIndVarDataType(h, 1, kArrayIntegers);
  const std::uint32_t ints[4] = {0, 0, 70000, 3};
  EXPECT_EQ(PIK_setIndVarData(h, 1, ints), 1);
  const std::uint32_t times[4] = {1, 2, 3, 4};
  EXPECT_EQ(PIK_setIndVarTimeData(h, 1, times), 1);
  PIK_setIndVarNumData(h, 2, 2);
  PIK_setIndVarElemSize(h, 2, 4);
  PIK_setIndVarDataType(h, 2, kArrayFloats);
  const float reals[2] = {1.5F, -3.0F};
  EXPECT_EQ(PIK_setIndVarData(h, 2, reals), 1);
  EXPECT_EQ(PIK_closeWrite(h), 1);

  int fmt = 0;
  h = PIK_openRead(path.c_str(), &fmt);
  ASSERT_GE(h, 0);
  EXPECT_EQ(fmt, PIK_TI_RUN_FORMAT);
  int kind = 0, type = 0, n = 0, v = 0;
  EXPECT_EQ(PIK_getRunDesc(h, &kind), 1);
  EXPECT_EQ(kind, PIK_SEC_WEL_TI_RUN_DESC);
  char sub[8];
  EXPECT_EQ(PIK_getSubtitle(h, sub, 8), 1);
  EXPECT_STREQ(sub, "sub");
  EXPECT_EQ(PIK_getTemperature(h, sub, 8), 0);
  EXPECT_EQ(PIK_getIndVars(h, &type, &n), 1);
  EXPECT_EQ(n, 2);
  std::uint32_t got[4] = {};
  EXPECT_EQ(PIK_getIndVarData(h, 1, got), 1);
  EXPECT_EQ(got[2], 70000U);
  EXPECT_EQ(got[3], 3U);
  EXPECT_EQ(PIK_getIndVarHasTime(h, 1, &v), 1);
  EXPECT_EQ(v, 1);
  std::uint32_t t[4] = {};
  EXPECT_EQ(PIK_getIndVarTimeData(h, 1, t), 1);
  EXPECT_EQ(t[3], 4U);
  float r[2] = {};
  EXPECT_EQ(PIK_getIndVarData(h, 2, r), 1);
  EXPECT_EQ(r[0], 1.5F);
  EXPECT_EQ(r[1], -3.0F);
}

}  // namespace
}  // namespace zeltra::pik
