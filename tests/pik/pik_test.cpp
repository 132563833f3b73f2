// Reader core: write-then-read of every section type, sizes and offsets, the file walk,
// searching, sequential seek, streamed group writing, and malformed files.
#include "pik/pik.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "pik/pik_bytes.h"

namespace zeltra::pik {
namespace {

using testing::ByteWriter;
using testing::Bytes;
using testing::stream_bytes;
using testing::stream_of;

// Frees a section through PIK_free, so a Tree must hold only sections that no group already owns;
// a member added to a group is released with that group.
struct TreeDeleter {
  void operator()(Section* s) const { PIK_free(s); }
};
using Tree = std::unique_ptr<Section, TreeDeleter>;

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using Stream = std::unique_ptr<std::FILE, FileCloser>;

// Creates a section and hands it to the group, so the returned pointer is only borrowed for
// filling in fields. The cast is unchecked: T must be the type PIK_new creates for secID, or the
// field writes land in the wrong object.
template <class T>
T* add(Section* group, std::int32_t secID, std::int32_t inst) {
  Section* s = PIK_new(secID, inst);
  EXPECT_NE(s, nullptr);
  EXPECT_EQ(PIK_addToGroup(group, s), 1);
  return static_cast<T*>(s);
}

// Returns void because the fatal ASSERT macros need it; a failure leaves only this helper and the
// test carries on. The memcpy is skipped for empty input, where the vector's data pointer may be
// null.
void set_area(Area& a, const Bytes& bytes) {
  ASSERT_TRUE(a.allocate(bytes.size()));
  if (!bytes.empty()) std::memcpy(a.data, bytes.data(), bytes.size());
}

// A file group holding one of every kind of section, histograms 1..3.
Tree build_tree() {
  // Root stays a raw pointer until the return statement wraps it in a Tree. It gets eight direct
  // members, a number that later tests rely on: num must be 8, and the group header must be 12 + 8
  // + 12 x 8 = 116 bytes.
  Section* root = PIK_new(PIK_SEC_GRP, PIK_HIST_RUN_FORMAT);
  auto* rd = add<GenRunDescSection>(root, PIK_SEC_GEN_RUN_DESC, 1);
  rd->exptNumber = 1234;
  rd->runNumber = 5678;
  rd->timeBegin = 1700000000;
  rd->timeEnd = 1700003600;
  rd->elapsedSec = 3600;
  rd->title = "A run title";
  rd->lab = "TRIUMF";
  rd->sample = "";
  rd->temperature = "10.0";
  rd->field = "100";
  // (the other texts stay absent)

  auto* hg = add<GroupSection>(root, PIK_SEC_GRP, PIK_HIST_GROUP);
  // Each histogram gets its own sizes and contents from k: histogram 2 has 4 bins and 4 data bytes
  // of value 2. A search or read that returns the wrong instance therefore shows up in the values.
  for (int k = 1; k <= 3; ++k) {
    auto* hh = add<HistHdrSection>(hg, PIK_SEC_GEN_HIST_HDR, k);
    hh->histType = 1;
    hh->nBins = 2 * k;
    hh->bytesPerBin = 1;
    hh->nBytes = 2 * k;
    hh->fsPerBin = 20;
    hh->t0_ps = 100 * k;
    hh->t0_bin = 10 + k;
    hh->goodBin1 = 11;
    hh->goodBin2 = 22;
    hh->bkgd1 = 1;
    hh->bkgd2 = 5;
    hh->nEvents = 999 + k;
    hh->title = "hist " + std::to_string(k);
    auto* hd = add<HistDatSection>(hg, PIK_SEC_GEN_HIST_DAT, k);
    hd->nBytes = 2 * k;
    set_area(hd->data, Bytes(static_cast<std::size_t>(2 * k), static_cast<unsigned char>(k)));
  }
  auto* sg = add<GroupSection>(root, PIK_SEC_GRP, PIK_SCALER_GROUP);
  auto* sc = add<ScalerSection>(sg, PIK_SEC_GEN_SCALER, 1);
  sc->counts[0] = 100000;
  sc->counts[1] = -5;
  sc->label = "Clock";

  auto* vg = add<GroupSection>(root, PIK_SEC_GRP, PIK_IND_VAR_ARRAY_GROUP);
  auto* iv = add<IndVarSection>(vg, PIK_SEC_GEN_IND_VAR, 1);
  iv->low = 1.5;
  iv->high = 300.25;
  // Negative zero compares equal to zero, so the check after reading looks at the sign bit. This
  // makes a conversion of reals that loses the sign visible.
  iv->mean = -0.0;
  iv->stddev = 1e-20;
  iv->skewness = 3.141592653589793;
  iv->name = "T";
  iv->description = "sample temperature";
  iv->units = "K";
  auto* ar = add<ArraySection>(vg, PIK_SEC_GEN_ARRAY, 1);
  // The numbers must agree: 3 elements of 8 bytes give nBytes = 24, and hasTime = 1 adds a
  // separate area of 3 x 4 = 12 bytes of times, which nBytes does not count.
  ar->num = 3;
  ar->elemSize = 8;
  ar->type = kArrayFloats;
  ar->hasTime = 1;
  ar->nBytes = 24;
  const double reals[] = {1.25, -2.5, 1e10};
  ar->elements.allocate(24);
  std::memcpy(ar->elements.data, reals, 24);
  const std::uint32_t times[] = {10, 20, 30};
  ar->times.allocate(12);
  std::memcpy(ar->times.data, times, 12);
  // Here hasTime is left untouched, and the array must come back with an empty times area. Its
  // 4-byte elements cover the second width of real numbers.
  auto* ar2 = add<ArraySection>(vg, PIK_SEC_GEN_ARRAY, 2);
  ar2->num = 2;
  ar2->elemSize = 4;
  ar2->type = kArrayFloats;
  ar2->nBytes = 8;
  const float singles[] = {0.5F, -1e-3F};
  ar2->elements.allocate(8);
  std::memcpy(ar2->elements.data, singles, 8);
  auto* ar3 = add<ArraySection>(vg, PIK_SEC_GEN_ARRAY, 3);
  ar3->num = 5;
  ar3->elemSize = 1;
  ar3->type = kArrayBytes;
  ar3->nBytes = 5;
  set_area(ar3->elements, {'h', 'e', 'l', 'l', 'o'});

  auto* cg = add<GroupSection>(root, PIK_SEC_GRP, PIK_COMMENT_GROUP);
  auto* cm = add<CommentSection>(cg, PIK_SEC_CMT, 1);
  cm->number = 1;
  cm->nextReply = 2;
  cm->time = 1700000100;
  cm->author = "me";
  cm->title = "note";
  cm->comment = "beam lost at 12:00";

  add<TiRunDescSection>(root, PIK_SEC_WEL_TI_RUN_DESC, 7)->comment3 = "third";
  auto* fx = add<FixedSection>(root, PIK_SEC_FIXED, 1);
  // An arbitrary number, expected back unchanged: reading does not replace it with the length of
  // the file at hand.
  fx->fileSize = 4242;
  fx->formatID = PIK_HIST_RUN_FORMAT;
  add<Section>(root, PIK_SEC, 9);
  return Tree(root);
}

// The tree must be a group, as the cast to GroupSection is unchecked. PIK_setSizes runs first,
// since the sizes, index offsets and memSize that go into the headers are computed there.
// PIK_writeFile adds the closing EOF section itself, so callers do not put one in the tree.
Bytes written(Section* tree) {
  Stream f(std::tmpfile());
  EXPECT_EQ(PIK_setSizes(tree), static_cast<GroupSection*>(tree)->memSize);
  EXPECT_EQ(PIK_writeFile(f.get(), tree), 1);
  return stream_bytes(f.get());
}

// The stream is closed when this returns, so the tree has to hold its own copy of everything it
// read. The result is null when not even a first section could be read.
Tree read_back(const Bytes& bytes) {
  Stream f(stream_of(bytes));
  return Tree(PIK_readFile(f.get()));
}

// ===== Write then read =======================================================================

TEST(CoreRoundTrip, EverySectionTypeComesBackWithItsFields) {
  Tree tree = build_tree();
  const Bytes bytes = written(tree.get());
  Tree back = read_back(bytes);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->next, nullptr);  // the EOF is dropped
  ASSERT_EQ(back->secID, PIK_SEC_GRP);
  EXPECT_EQ(back->instanceID, PIK_HIST_RUN_FORMAT);
  auto* root = static_cast<GroupSection*>(back.get());
  EXPECT_EQ(root->num, 8);

  auto* rd = static_cast<GenRunDescSection*>(PIK_search(root->members, PIK_SEC_GEN_RUN_DESC, 1));
  ASSERT_NE(rd, nullptr);
  EXPECT_EQ(rd->exptNumber, 1234);
  EXPECT_EQ(rd->runNumber, 5678);
  EXPECT_EQ(rd->timeBegin, 1700000000);
  EXPECT_EQ(rd->timeEnd, 1700003600);
  EXPECT_EQ(rd->elapsedSec, 3600);
  EXPECT_EQ(rd->title, "A run title");
  EXPECT_EQ(rd->lab, "TRIUMF");
  EXPECT_EQ(rd->sample, "");
  EXPECT_EQ(rd->area, "");  // absent when written, an empty text when read
  EXPECT_EQ(rd->temperature, "10.0");
  EXPECT_EQ(rd->field, "100");

  for (int k = 1; k <= 3; ++k) {
    // The path is a list of secID and instanceID pairs, one for each level, closed by 0. It starts
    // in the chain it is given, here the members of the file group, so the file group itself is
    // not part of the path.
    auto* hh = static_cast<HistHdrSection*>(
        PIK_search(root->members, PIK_SEC_GRP, PIK_HIST_GROUP, PIK_SEC_GEN_HIST_HDR, k, 0));
    auto* hd = static_cast<HistDatSection*>(
        PIK_search(root->members, PIK_SEC_GRP, PIK_HIST_GROUP, PIK_SEC_GEN_HIST_DAT, k, 0));
    ASSERT_NE(hh, nullptr);
    ASSERT_NE(hd, nullptr);
    EXPECT_EQ(hh->nBins, 2 * k);
    EXPECT_EQ(hh->t0_ps, 100 * k);
    EXPECT_EQ(hh->t0_bin, 10 + k);
    EXPECT_EQ(hh->nEvents, 999 + k);
    EXPECT_EQ(hh->bkgd2, 5);
    EXPECT_EQ(hh->title, "hist " + std::to_string(k));
    EXPECT_EQ(hd->nBytes, 2 * k);
    ASSERT_EQ(hd->data.len, static_cast<std::size_t>(2 * k));
    EXPECT_EQ(hd->data.data[0], k);
  }
  auto* sc = static_cast<ScalerSection*>(
      PIK_search(root->members, PIK_SEC_GRP, PIK_SCALER_GROUP, PIK_SEC_GEN_SCALER, 1, 0));
  ASSERT_NE(sc, nullptr);
  EXPECT_EQ(sc->counts[0], 100000);
  EXPECT_EQ(sc->counts[1], -5);
  EXPECT_EQ(sc->label, "Clock");

  auto* iv = static_cast<IndVarSection*>(
      PIK_search(root->members, PIK_SEC_GRP, PIK_IND_VAR_ARRAY_GROUP, PIK_SEC_GEN_IND_VAR, 1, 0));
  ASSERT_NE(iv, nullptr);
  EXPECT_EQ(iv->low, 1.5);
  EXPECT_EQ(iv->high, 300.25);
  EXPECT_TRUE(std::signbit(iv->mean));
  EXPECT_DOUBLE_EQ(iv->stddev, 1e-20);
  EXPECT_EQ(iv->skewness, 3.141592653589793);
  EXPECT_EQ(iv->units, "K");

  auto* ar = static_cast<ArraySection*>(
      PIK_search(root->members, PIK_SEC_GRP, PIK_IND_VAR_ARRAY_GROUP, PIK_SEC_GEN_ARRAY, 1, 0));
  ASSERT_NE(ar, nullptr);
  ASSERT_EQ(ar->elements.len, 24U);
  double reals[3];
  // The area is raw bytes, so the reals are copied into a typed array before they are compared.
  // They must already be in host form at this point.
  std::memcpy(reals, ar->elements.data, 24);
  EXPECT_EQ(reals[0], 1.25);
  EXPECT_EQ(reals[1], -2.5);
  EXPECT_EQ(reals[2], 1e10);
  ASSERT_EQ(ar->times.len, 12U);
  std::uint32_t t3;
  // The third time starts at byte 2 x 4 = 8.
  std::memcpy(&t3, ar->times.data + 8, 4);
  EXPECT_EQ(t3, 30U);
  auto* ar2 = static_cast<ArraySection*>(
      PIK_search(root->members, PIK_SEC_GRP, PIK_IND_VAR_ARRAY_GROUP, PIK_SEC_GEN_ARRAY, 2, 0));
  ASSERT_NE(ar2, nullptr);
  float singles[2];
  std::memcpy(singles, ar2->elements.data, 8);
  EXPECT_EQ(singles[0], 0.5F);
  EXPECT_EQ(singles[1], -1e-3F);
  EXPECT_EQ(ar2->times.len, 0U);
  auto* ar3 = static_cast<ArraySection*>(
      PIK_search(root->members, PIK_SEC_GRP, PIK_IND_VAR_ARRAY_GROUP, PIK_SEC_GEN_ARRAY, 3, 0));
  ASSERT_NE(ar3, nullptr);
  EXPECT_EQ(std::memcmp(ar3->elements.data, "hello", 5), 0);

  auto* cm = static_cast<CommentSection*>(
      PIK_search(root->members, PIK_SEC_GRP, PIK_COMMENT_GROUP, PIK_SEC_CMT, 1, 0));
  ASSERT_NE(cm, nullptr);
  EXPECT_EQ(cm->nextReply, 2);
  EXPECT_EQ(cm->time, 1700000100);
  EXPECT_EQ(cm->comment, "beam lost at 12:00");

  auto* ti = static_cast<TiRunDescSection*>(PIK_search(root->members, PIK_SEC_WEL_TI_RUN_DESC, 7));
  ASSERT_NE(ti, nullptr);
  EXPECT_EQ(ti->comment3, "third");
  auto* fx = static_cast<FixedSection*>(PIK_search(root->members, PIK_SEC_FIXED, 1));
  ASSERT_NE(fx, nullptr);
  EXPECT_EQ(fx->fileSize, 4242);
  EXPECT_NE(PIK_search(root->members, PIK_SEC, 9), nullptr);

  // And the bytes are stable: writing what was read gives the same file.
  EXPECT_EQ(written(back.get()), bytes);
}

TEST(CoreRoundTrip, SizesOffsetsAndMemSizeFollowTheLayout) {
  Tree tree = build_tree();
  const Bytes bytes = written(tree.get());
  auto* root = static_cast<GroupSection*>(tree.get());
  // The file: the group header, memSize bytes of members, one 12-byte EOF.
  EXPECT_EQ(bytes.size(), static_cast<std::size_t>(root->size + root->memSize + 12));
  EXPECT_EQ(root->size, 12 + 8 + 12 * root->num);
  // Each index entry's offset is where its member starts after the group header, and the
  // member found there has the entry's ids.
  std::int32_t expected = 0;
  IndexEntry* e = root->index;
  // Members and index entries are walked in step, as entry i describes member i. An offset counts
  // from the end of the group header, so root->size is added to get the position in the file.
  // There the first four bytes are the member's size, and byte 4 is the low byte of its secID.
  for (Section* m = root->members; m; m = m->next, e = e->next) {
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->offset, expected);
    const std::size_t at = static_cast<std::size_t>(root->size + e->offset);
    EXPECT_EQ(testing::ByteWriter().u32(static_cast<std::uint32_t>(m->size)).b,
              Bytes(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at) + 4));
    EXPECT_EQ(bytes[at + 4], static_cast<unsigned char>(e->secID));
    // PIK_totSize is needed here rather than size: for a nested group the next member starts after
    // all of the group's contents, not after its header.
    expected += PIK_totSize(m);
  }
  EXPECT_EQ(expected, root->memSize);
  auto* hh = static_cast<HistHdrSection*>(
      PIK_search(root->members, PIK_SEC_GRP, PIK_HIST_GROUP, PIK_SEC_GEN_HIST_HDR, 2, 0));
  // These are the 12-byte core header, twelve 32-bit fields, a 2-byte text length and the 6
  // characters of "hist 2".
  EXPECT_EQ(hh->size, 12 + 48 + 2 + 6);
  // EOF at the end.
  const Bytes eof = ByteWriter().u32(12).u32(PIK_SEC_EOF).u32(1).b;
  EXPECT_EQ(Bytes(bytes.end() - 12, bytes.end()), eof);
}

TEST(CoreRoundTrip, EmptyFileGroupIsTwentyBytesAndAnEof) {
  Tree tree(PIK_new(PIK_SEC_GRP, PIK_HIST_RUN_FORMAT));
  // The first 20 bytes are the group: size 0x14, the two ids, then a zero member count and a zero
  // memSize. The other 12 are the EOF, which has size 0x0C and no body. All numbers are
  // little-endian.
  const Bytes want = {0x14, 0, 0, 0, 0x03, 0, 0x01, 0x01, 0, 0, 0x01, 0x02, 0, 0, 0, 0,
                      0,    0, 0, 0, 0x0C, 0, 0,    0,    4, 0, 0x01, 0x01, 1, 0, 0, 0};
  EXPECT_EQ(written(tree.get()), want);
  Tree back = read_back(want);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(static_cast<GroupSection*>(back.get())->num, 0);
  EXPECT_EQ(static_cast<GroupSection*>(back.get())->members, nullptr);
}

// Both members have the same ids, so offsets must be assigned by position. Looking a member up by
// its ids would find the first one twice and give both entries offset 0. The labels differ in
// length, which keeps the two sections distinguishable by size as well.
TEST(CoreRoundTrip, SetSizesKeepsDuplicateMembersApart) {
  Tree tree(PIK_new(PIK_SEC_GRP, PIK_HIST_RUN_FORMAT));
  add<ScalerSection>(tree.get(), PIK_SEC_GEN_SCALER, 1)->label = "first";
  add<ScalerSection>(tree.get(), PIK_SEC_GEN_SCALER, 1)->label = "second, longer";
  PIK_setSizes(tree.get());
  auto* g = static_cast<GroupSection*>(tree.get());
  EXPECT_EQ(g->index->offset, 0);
  EXPECT_EQ(g->index->next->offset, PIK_getSize(g->members));
  // Searching takes the first in member order.
  auto* s = static_cast<ScalerSection*>(PIK_search(g->members, PIK_SEC_GEN_SCALER, 1));
  EXPECT_EQ(s->label, "first");
}

// ===== The file walk =========================================================================

Bytes hist_header_body(int nBins) {
  // Writes the fixed part of a histogram header, 4 + 8 = 12 words of 32 bits, followed by a
  // one-letter title. The count matters, because the text is read directly after the 48th byte.
  ByteWriter w;
  w.u32(0).u32(static_cast<std::uint32_t>(nBins)).u32(static_cast<std::uint32_t>(nBins)).u32(1);
  for (int i = 0; i < 8; ++i) w.u32(0);
  w.text("h");
  return w.b;
}

TEST(CoreWalk, UnknownSectionsAreSkippedAndCountedAsMembers) {
  ByteWriter w;
  // The body is a member count of 2, a memSize of 0 and two index entries of three words, all
  // zero. The members are still found, so reading goes by the count and by each section's own
  // size, not by the index.
  w.section(PIK_SEC_GRP, PIK_HIST_RUN_FORMAT, ByteWriter().u32(2).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0).b);
  w.section(0x0BAD0001, 5, {1, 2, 3, 4, 5, 6, 7});
  w.section(PIK_SEC_GEN_SCALER, 1, ByteWriter().u32(7).u32(8).text("S").b);
  w.section(PIK_SEC_EOF, 1, {});
  Tree t = read_back(w.b);
  ASSERT_NE(t, nullptr);
  auto* g = static_cast<GroupSection*>(t.get());
  ASSERT_NE(g->members, nullptr);
  EXPECT_EQ(g->members->secID, 0x0BAD0001);
  // 12 bytes of header and 7 of body. The size is kept although the body is not understood, and
  // the unknown section takes one of the two member places.
  EXPECT_EQ(g->members->size, 19);
  auto* s = static_cast<ScalerSection*>(PIK_search(g->members, PIK_SEC_GEN_SCALER, 1));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->counts[1], 8);
}

TEST(CoreWalk, SectionsAfterTheFileGroupJoinTheTopLevelChain) {
  ByteWriter w;
  // With a member count of 0 the group ends at its own header, so the sections behind it cannot be
  // members and are linked through next instead. The EOF itself does not appear in the chain.
  w.section(PIK_SEC_GRP, PIK_HIST_RUN_FORMAT, ByteWriter().u32(0).u32(0).b);
  w.section(PIK_SEC_GEN_SCALER, 3, ByteWriter().u32(1).u32(2).text("x").b);
  w.section(PIK_SEC, 4, {});
  w.section(PIK_SEC_EOF, 1, {});
  w.section(PIK_SEC, 5, {});  // after the end: never read
  Tree t = read_back(w.b);
  ASSERT_NE(t, nullptr);
  ASSERT_NE(t->next, nullptr);
  EXPECT_EQ(t->next->secID, PIK_SEC_GEN_SCALER);
  ASSERT_NE(t->next->next, nullptr);
  EXPECT_EQ(t->next->next->instanceID, 4);
  EXPECT_EQ(t->next->next->next, nullptr);
}

// The group announces three members but only one is there. An EOF section and the plain end of the
// data must give the same result: the group keeps the one member, and nothing is added after it or
// after the group.
TEST(CoreWalk, AGroupWithMoreMembersThanPresentEndsAtTheEof) {
  for (bool with_eof : {true, false}) {
    SCOPED_TRACE(with_eof);
    ByteWriter idx;
    idx.u32(3).u32(0);
    for (int i = 0; i < 3; ++i) idx.u32(0).u32(PIK_SEC).u32(static_cast<std::uint32_t>(i));
    ByteWriter w;
    w.section(PIK_SEC_GRP, PIK_HIST_RUN_FORMAT, idx.b);
    w.section(PIK_SEC, 1, {});
    if (with_eof) {
      w.section(PIK_SEC_EOF, 1, {});
      w.section(PIK_SEC, 2, {});  // not read: the EOF ended the file
    }
    Tree t = read_back(w.b);
    ASSERT_NE(t, nullptr);
    auto* g = static_cast<GroupSection*>(t.get());
    ASSERT_NE(g->members, nullptr);
    EXPECT_EQ(g->members->next, nullptr);
    EXPECT_EQ(t->next, nullptr);
  }
}

TEST(CoreWalk, ZeroBinHistogramHasAnEmptyDataSection) {
  ByteWriter w;
  w.section(PIK_SEC_GRP, PIK_HIST_GROUP, ByteWriter().u32(2).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0).b);
  w.section(PIK_SEC_GEN_HIST_HDR, 1, hist_header_body(0));
  w.section(PIK_SEC_GEN_HIST_DAT, 1, ByteWriter().u32(0).b);
  Tree t = read_back(w.b);
  ASSERT_NE(t, nullptr);
  auto* d = static_cast<HistDatSection*>(PIK_search(static_cast<GroupSection*>(t.get())->members,
                                                    PIK_SEC_GEN_HIST_DAT, 1));
  ASSERT_NE(d, nullptr);
  // 12 bytes of header and the 4-byte length, which is 0. The section must still exist as a
  // member, with an empty area, instead of being treated as cut short.
  EXPECT_EQ(d->size, 16);
  EXPECT_EQ(d->data.len, 0U);
}

// ===== Searching =============================================================================

TEST(CoreSearch, Paths) {
  Tree tree = build_tree();
  Section* top = tree.get();  // the top-level chain: the file group alone
  // Starting from the top-level chain, the path has to name the file group first. Starting from
  // its members, as below, it leaves that pair out, and both must reach the same object.
  auto* hh = static_cast<HistHdrSection*>(
      PIK_search(top, PIK_SEC_GRP, PIK_HIST_RUN_FORMAT, PIK_SEC_GRP, PIK_HIST_GROUP,
                 PIK_SEC_GEN_HIST_HDR, 3, 0));
  ASSERT_NE(hh, nullptr);
  EXPECT_EQ(hh->nBins, 6);
  Section* members = static_cast<GroupSection*>(top)->members;
  EXPECT_EQ(PIK_search(members, PIK_SEC_GRP, PIK_HIST_GROUP, PIK_SEC_GEN_HIST_HDR, 3, 0), hh);
  // Through a section that is not a group: none.
  EXPECT_EQ(PIK_search(members, PIK_SEC_GEN_RUN_DESC, 1, PIK_SEC_GEN_HIST_HDR, 1, 0), nullptr);
  EXPECT_EQ(PIK_search(members, PIK_SEC_GRP, PIK_HIST_GROUP, PIK_SEC_GEN_HIST_HDR, 4, 0), nullptr);
  // Empty path, and a path cut at its first zero.
  EXPECT_EQ(PIK_search(members, 0), nullptr);
  // The zero ends the path, so the pair behind it is ignored and the result is the histogram group
  // itself.
  EXPECT_EQ(PIK_search(members, PIK_SEC_GRP, PIK_HIST_GROUP, 0, PIK_SEC_GEN_HIST_HDR, 1),
            PIK_search(members, PIK_SEC_GRP, PIK_HIST_GROUP, 0));
}

TEST(CoreSearch, TheFirstOfTwoEqualMembersAndMembersAddedAfterALookup) {
  Tree group(PIK_new(PIK_SEC_GRP, PIK_SCALER_GROUP));
  auto* first = add<ScalerSection>(group.get(), PIK_SEC_GEN_SCALER, 1);
  add<ScalerSection>(group.get(), PIK_SEC_GEN_SCALER, 2);
  add<ScalerSection>(group.get(), PIK_SEC_GEN_SCALER, 1);  // the same ids again
  EXPECT_EQ(PIK_findMember(group.get(), PIK_SEC_GEN_SCALER, 1), first);
  // This miss comes before instance 3 is added. If PIK_findMember keeps anything between calls,
  // the later addition must still be seen, and instance 1 must go on giving the first of its two
  // equal members.
  EXPECT_EQ(PIK_findMember(group.get(), PIK_SEC_GEN_SCALER, 3), nullptr);
  auto* later = add<ScalerSection>(group.get(), PIK_SEC_GEN_SCALER, 3);
  EXPECT_EQ(PIK_findMember(group.get(), PIK_SEC_GEN_SCALER, 3), later);
  EXPECT_EQ(PIK_findMember(group.get(), PIK_SEC_GEN_SCALER, 1), first);
  EXPECT_EQ(PIK_findMember(first, PIK_SEC_GEN_SCALER, 1), nullptr);  // not a group
}

// ===== Seeking ===============================================================================

TEST(CoreSeek, FindsTheSecondHistogramsDataThroughTheGroupIndex) {
  Tree tree = build_tree();
  const Bytes bytes = written(tree.get());
  auto* root = static_cast<GroupSection*>(tree.get());
  auto* hg = static_cast<GroupSection*>(PIK_search(root->members, PIK_SEC_GRP, PIK_HIST_GROUP));
  auto* hd2 = PIK_search(hg->members, PIK_SEC_GEN_HIST_DAT, 2);
  // Where it is: after the file group header, the run description, the histogram group
  // header, and the members before it.
  long want = root->size + PIK_search(root->members, PIK_SEC_GEN_RUN_DESC, 1)->size + hg->size;
  for (Section* m = hg->members; m != hd2; m = m->next) want += m->size;

  Stream f(stream_of(bytes));
  // The path starts inside the file group, unlike a search from the top-level chain. The returned
  // offset and the stream position must both be the start of the section's core header, so that a
  // peek or a read can follow directly.
  EXPECT_EQ(PIK_fseek(f.get(), PIK_SEC_GRP, PIK_HIST_GROUP, PIK_SEC_GEN_HIST_DAT, 2, 0), want);
  EXPECT_EQ(std::ftell(f.get()), want);
  const CoreHeader* h = PIK_peekCore(f.get());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->secID, PIK_SEC_GEN_HIST_DAT);
  EXPECT_EQ(h->instanceID, 2);
  EXPECT_EQ(std::ftell(f.get()), want);  // peeking leaves the position

  // The stream stands at the data of histogram 2 after the first seek, so it is rewound before
  // each new search. An instance or a group that does not exist gives -1.
  std::rewind(f.get());
  EXPECT_EQ(PIK_fseek(f.get(), PIK_SEC_GRP, PIK_HIST_GROUP, PIK_SEC_GEN_HIST_DAT, 4, 0), -1);
  std::rewind(f.get());
  EXPECT_EQ(PIK_fseek(f.get(), PIK_SEC_GRP, 0x7777, 0), -1);
  EXPECT_EQ(PIK_fseekFirst(f.get()), 20);
}

// ===== Streamed writing ======================================================================

TEST(CoreStreamed, GroupWrittenMemberByMemberMatchesTheWholeTree) {
  // Whole tree: file group { run desc, hist group { hdr 1, dat 1 } }.
  Tree tree(PIK_new(PIK_SEC_GRP, PIK_HIST_RUN_FORMAT));
  auto* rd = add<GenRunDescSection>(tree.get(), PIK_SEC_GEN_RUN_DESC, 1);
  rd->title = "streamed";
  auto* hg = add<GroupSection>(tree.get(), PIK_SEC_GRP, PIK_HIST_GROUP);
  add<HistHdrSection>(hg, PIK_SEC_GEN_HIST_HDR, 1)->title = "h";
  add<HistDatSection>(hg, PIK_SEC_GEN_HIST_DAT, 1);
  const Bytes whole = written(tree.get());

  // These sections are never joined into one tree. Each Tree frees its own section, so the
  // streamed writing calls must not take ownership of what they are given.
  Stream f(std::tmpfile());
  Tree fg(PIK_new(PIK_SEC_GRP, PIK_HIST_RUN_FORMAT));
  Tree rd2(PIK_new(PIK_SEC_GEN_RUN_DESC, 1));
  static_cast<GenRunDescSection*>(rd2.get())->title = "streamed";
  Tree hg2(PIK_new(PIK_SEC_GRP, PIK_HIST_GROUP));
  Tree hh2(PIK_new(PIK_SEC_GEN_HIST_HDR, 1));
  static_cast<HistHdrSection*>(hh2.get())->title = "h";
  Tree hd2(PIK_new(PIK_SEC_GEN_HIST_DAT, 1));
  auto* g1 = static_cast<GroupSection*>(fg.get());
  auto* g2 = static_cast<GroupSection*>(hg2.get());
  // The last argument announces the number of members, which fixes the room kept for the header:
  // 12 + 8 + 12 x 2 = 44 bytes here. The file group has no parent and passes null. The order is
  // strict: start a group, write its members, end it, and end the inner group before the outer
  // one, as the outer index needs its final extent. PIK_writeEnd then adds the EOF.
  ASSERT_EQ(PIK_writeGrpStart(f.get(), nullptr, g1, 2), 1);
  ASSERT_EQ(PIK_writeGrpMem(f.get(), g1, rd2.get()), 1);
  ASSERT_EQ(PIK_writeGrpStart(f.get(), g1, g2, 2), 1);
  ASSERT_EQ(PIK_writeGrpMem(f.get(), g2, hh2.get()), 1);
  ASSERT_EQ(PIK_writeGrpMem(f.get(), g2, hd2.get()), 1);
  ASSERT_EQ(PIK_writeGrpEnd(f.get(), g2), 1);
  ASSERT_EQ(PIK_writeGrpEnd(f.get(), g1), 1);
  ASSERT_EQ(PIK_writeEnd(f.get()), 1);
  EXPECT_EQ(stream_bytes(f.get()), whole);
}

TEST(CoreStreamed, AHeaderThatWouldNotFitItsRoomIsRefused) {
  Stream f(std::tmpfile());
  Tree g(PIK_new(PIK_SEC_GRP, PIK_HIST_RUN_FORMAT));
  Tree a(PIK_new(PIK_SEC, 1)), b(PIK_new(PIK_SEC, 2));
  auto* grp = static_cast<GroupSection*>(g.get());
  // Room for one member is 12 + 8 + 12 = 32 bytes, but two index entries need 44. Writing the
  // second member still succeeds; PIK_writeGrpEnd is where the header is refused, as it would run
  // over the first member.
  ASSERT_EQ(PIK_writeGrpStart(f.get(), nullptr, grp, 1), 1);
  ASSERT_EQ(PIK_writeGrpMem(f.get(), grp, a.get()), 1);
  ASSERT_EQ(PIK_writeGrpMem(f.get(), grp, b.get()), 1);
  EXPECT_EQ(PIK_writeGrpEnd(f.get(), grp), 0);
}

// ===== Malformed files =======================================================================

TEST(CoreMalformed, EmptyAndTooShortFilesReadNothing) {
  // Each length is below the 12 bytes of a core header, so not even a size and ids can be read.
  for (std::size_t n : {0, 1, 4, 11}) {
    Stream f(stream_of(Bytes(n, 0x20)));
    EXPECT_EQ(PIK_readFile(f.get()), nullptr) << n;
  }
}

TEST(CoreMalformed, EveryTruncationReadsAPrefixOrNothing) {
  Tree tree = build_tree();
  const Bytes bytes = written(tree.get());
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    Tree t = read_back(Bytes(bytes.begin(), bytes.begin() + static_cast<long>(n)));
    // The file group itself is 12 + 8 + 12 x 8 bytes: shorter files give nothing.
    if (n < 116) {
      EXPECT_EQ(t, nullptr) << n;
    } else {
      // From 116 bytes on the file group is complete, and a cut in any later section must not take
      // it away. The count may never exceed the eight members that were written.
      ASSERT_NE(t, nullptr) << n;
      EXPECT_LE(static_cast<GroupSection*>(t.get())->num, 8);
    }
  }
}

TEST(CoreMalformed, AWholeFileAndAStreamSectionBySectionReadTheSame) {
  // PIK_readFile reads a regular file with pread; PIK_read walks the stream. Cut at every
  // length, the two trees must encode to the same bytes.
  Tree tree = build_tree();
  const Bytes bytes = written(tree.get());
  // The loop includes n equal to the full length, so the intact file is compared too.
  for (std::size_t n = 0; n <= bytes.size(); ++n) {
    SCOPED_TRACE(n);
    const Bytes cut(bytes.begin(), bytes.begin() + static_cast<long>(n));
    Tree whole = read_back(cut);
    Stream f(stream_of(cut));
    Tree streamed(PIK_read(f.get(), PIK_MODE_CHAIN));
    // Both readers must also agree on whether there is anything to return. Encoding each tree then
    // compares the fields and the structure in one step, with no need for a comparison for each
    // section type.
    ASSERT_EQ(whole == nullptr, streamed == nullptr);
    if (!whole) continue;
    Buffer a, b;
    ASSERT_EQ(PIK_encode(&a, whole.get(), PIK_MODE_CHAIN), 1);
    ASSERT_EQ(PIK_encode(&b, streamed.get(), PIK_MODE_CHAIN), 1);
    ASSERT_EQ(Bytes(a.data(), a.data() + a.count()), Bytes(b.data(), b.data() + b.count()));
  }
}

// A file cut short while it is read (a run being rewritten by the acquisition): what lies
// beyond the new end is not there, and nothing reads past it; a file mapped into memory would
// end the program with SIGBUS at the first page past the new end. It reads as its prefix does.
int cut_fd = -1;
// Globals, because the hook is a plain function without arguments. Both must be set before the
// hook is installed.
off_t cut_length = 0;
void cut_now() { ASSERT_EQ(::ftruncate(cut_fd, cut_length), 0); }

TEST(CoreMalformed, AFileCutShortWhileItIsReadReadsAsItsPrefix) {
  Tree tree = build_tree();
  const Bytes bytes = written(tree.get());
  // The lengths cover an emptied file, a cut at the start of the index, a complete group header
  // without any member, a cut among the members, and an EOF that lacks its last byte.
  for (std::size_t n : {std::size_t{0}, std::size_t{20}, std::size_t{116}, bytes.size() / 2,
                        bytes.size() - 1}) {
    SCOPED_TRACE(n);
    Stream f(stream_of(bytes));
    cut_fd = ::fileno(f.get());
    cut_length = static_cast<off_t>(n);
    PIK_setReadFileHook(cut_now);
    Tree cut(PIK_readFile(f.get()));
    // Cleared at once, so that read_back below and later tests do not run cut_now again on cut_fd,
    // which is closed together with this stream.
    PIK_setReadFileHook(nullptr);
    Tree prefix = read_back(Bytes(bytes.begin(), bytes.begin() + static_cast<long>(n)));
    ASSERT_EQ(cut == nullptr, prefix == nullptr);
    if (!cut) continue;
    Buffer a, b;
    ASSERT_EQ(PIK_encode(&a, cut.get(), PIK_MODE_CHAIN), 1);
    ASSERT_EQ(PIK_encode(&b, prefix.get(), PIK_MODE_CHAIN), 1);
    EXPECT_EQ(Bytes(a.data(), a.data() + a.count()), Bytes(b.data(), b.data() + b.count()));
  }
}

TEST(CoreMalformed, FieldsThatReachPastTheirSectionMakeItUnreadable) {
  // Several of these would slip through careless arithmetic. A group count of 0x40000000 times 12
  // bytes for each entry is 0x300000000, which is 0 in 32 bits, so a wrapped product would seem to
  // fit. A length of 0xFFFFFFFF is -1 as a signed number and lies below any upper limit. In the
  // reals case 3 x 8 = 24 contradicts the stored nBytes of 8.
  const struct {
    const char* what;
    Bytes section;
  } cases[] = {
      {"size below 12", ByteWriter().u32(8).u32(PIK_SEC).u32(1).b},
      {"size beyond the file", ByteWriter().u32(0x7FFFFFF0).u32(PIK_SEC).u32(1).b},
      {"size of 4 GB", ByteWriter().u32(0xFFFFFFFF).u32(PIK_SEC).u32(1).b},
      {"text longer than the section",
       ByteWriter().section(PIK_SEC_GEN_SCALER, 1, ByteWriter().u32(1).u32(2).u16(200).u32(0).b).b},
      {"nBytes beyond the section",
       ByteWriter().section(PIK_SEC_GEN_HIST_DAT, 1, ByteWriter().u32(1000).u32(0).b).b},
      {"negative nBytes",
       ByteWriter().section(PIK_SEC_GEN_HIST_DAT, 1, ByteWriter().u32(0xFFFFFFFF).u32(0).b).b},
      {"huge group count", ByteWriter().section(PIK_SEC_GRP, 1, ByteWriter().u32(0x40000000).u32(0).b).b},
      {"array times beyond the section",
       ByteWriter().section(PIK_SEC_GEN_ARRAY, 1,
                            ByteWriter().u32(0x10000000).u32(1).u32(3).u32(1).u32(0).b).b},
      {"reals disagreeing with nBytes",
       ByteWriter().section(PIK_SEC_GEN_ARRAY, 1, ByteWriter().u32(3).u32(8).u32(2).u32(0).u32(8).u32(0).u32(0).b).b},
      {"body cut short", ByteWriter().section(PIK_SEC_FIXED, 1, ByteWriter().u32(5).b).b},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Alone, the section reads as nothing.
    Bytes alone = c.section;
    ByteWriter().section(PIK_SEC_EOF, 1, {});
    Stream f(stream_of(alone));
    EXPECT_EQ(PIK_readFile(f.get()), nullptr);
    // As a member, the group keeps what came before it and nothing after.
    ByteWriter w;
    w.section(PIK_SEC_GRP, PIK_HIST_RUN_FORMAT,
              ByteWriter().u32(3).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0).b);
    w.section(PIK_SEC, 1, {});
    // The bad section sits between two good ones. Some cases have a correct size that would allow
    // stepping over them, such as the nBytes ones, yet reading stops there too, so instance 3 must
    // not appear.
    w.bytes(c.section);
    w.section(PIK_SEC, 3, {});
    Tree t = read_back(w.b);
    ASSERT_NE(t, nullptr);
    auto* g = static_cast<GroupSection*>(t.get());
    ASSERT_NE(g->members, nullptr);
    EXPECT_EQ(g->members->instanceID, 1);
    EXPECT_EQ(g->members->next, nullptr);
  }
}

TEST(CoreMalformed, DeeplyNestedGroupsAreRefusedNotRecursedForever) {
  ByteWriter w;
  // Every group announces one member, the next group, so the file describes 100000 levels. Reading
  // them with one call per level could exhaust the stack, hence the limit kMaxGroupDepth.
  for (int i = 0; i < 100000; ++i)
    w.section(PIK_SEC_GRP, 1, ByteWriter().u32(1).u32(0).u32(0).u32(PIK_SEC_GRP).u32(1).b);
  Tree t = read_back(w.b);
  ASSERT_NE(t, nullptr);
  int depth = 0;
  // The cast holds because the input contains nothing but groups. The outer levels are kept up to
  // the limit, so the tree is not null.
  for (Section* s = t.get(); s; s = static_cast<GroupSection*>(s)->members) ++depth;
  EXPECT_LE(depth, kMaxGroupDepth + 1);
}

TEST(CoreMalformed, ALongChainOfTopLevelSectionsIsReadWithoutRecursion) {
  ByteWriter w;
  // There is no EOF section, so the end of the data closes the chain. The exact count shows that
  // the depth limit for groups does not apply to sections lying side by side.
  for (int i = 0; i < 50000; ++i) w.section(PIK_SEC, static_cast<std::uint32_t>(i + 1), {});
  Tree t = read_back(w.b);
  int n = 0;
  for (Section* s = t.get(); s; s = s->next) ++n;
  EXPECT_EQ(n, 50000);
}

}  // namespace
}  // namespace zeltra::pik
