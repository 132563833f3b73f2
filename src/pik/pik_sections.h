// Section objects of PIK run files: the section type ids and group/format ids, one record per
// section type, the section handlers (encode, decode, free, size, show, heads) and the
// construction table PIK_new.
//
// State: the sections themselves, which own their texts, data areas, index lists and member
// lists; and the stream the printing operations write to (standard output unless set).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <unordered_map>

#include "pik/pik_encode.h"

namespace zeltra::pik {

// ===== Ids ===================================================================================

// Section types. The upper 16 bits name a family: 0x0101 structural, 0x0102 generic run
// sections, 0x0202 WEL TI run sections.
constexpr std::int32_t PIK_SEC = 0x01010001;
constexpr std::int32_t PIK_SEC_FIXED = 0x01010002;
constexpr std::int32_t PIK_SEC_GRP = 0x01010003;
constexpr std::int32_t PIK_SEC_EOF = 0x01010004;
constexpr std::int32_t PIK_SEC_CMT = 0x01010005;
constexpr std::int32_t PIK_SEC_GEN_RUN_DESC = 0x01020001;
constexpr std::int32_t PIK_SEC_GEN_HIST_HDR = 0x01020002;
constexpr std::int32_t PIK_SEC_GEN_HIST_DAT = 0x01020003;
constexpr std::int32_t PIK_SEC_GEN_SCALER = 0x01020004;
constexpr std::int32_t PIK_SEC_GEN_IND_VAR = 0x01020005;
constexpr std::int32_t PIK_SEC_GEN_ARRAY = 0x01020007;
constexpr std::int32_t PIK_SEC_WEL_TI_RUN_DESC = 0x02020001;

// File formats: the instanceID of the file group.
constexpr std::int32_t PIK_HIST_RUN_FORMAT = 0x02010000;
constexpr std::int32_t PIK_TI_RUN_FORMAT = 0x02020000;

// Group types: the instanceID of a PIK_SEC_GRP member of the file group.
constexpr std::int32_t PIK_HIST_GROUP = 0x02010002;
constexpr std::int32_t PIK_TI_HIST_GROUP = 0x02020002;
constexpr std::int32_t PIK_SCALER_GROUP = 0x02010004;
constexpr std::int32_t PIK_IND_VAR_GROUP = 0x01020005;
constexpr std::int32_t PIK_IND_VAR_ARRAY_GROUP = 0x01020006;
// The comment-group type this library writes by default (the format leaves it to the writer).
constexpr std::int32_t PIK_COMMENT_GROUP = 0x02010005;

constexpr std::int32_t kCoreHeaderSize = 12;   // size, secID, instanceID
constexpr std::int32_t kIndexEntrySize = 12;   // offset, secID, instanceID
constexpr std::int32_t kFixedPrefixSize = 20;  // core header + fileSize + formatID
constexpr std::int32_t kEofInstance = 1;

// ===== Handler operations ====================================================================

enum PikOp : int {
  PIK_OP_ENCODE = 0,
  PIK_OP_DECODE = 1,
  PIK_OP_FREE = 2,
  PIK_OP_GETSIZE = 3,
  PIK_OP_SHOW = 4,
  PIK_OP_HEADS = 5,
};

struct Section;
// One handler per section type. Result 1 (0 when encode or decode fails); for getSize the
// body length in bytes.
using Handler = int (*)(int op, Buffer* buf, Section* sec);

// ===== Owned byte areas ======================================================================

// A malloc'd byte area with its length. Areas handed in by callers (the "p" setters of the
// access API) are adopted as they are, so they must come from malloc. An area may instead lie
// inside the image of a file read whole (`share`): it then keeps the image alive and never
// frees its bytes itself.
struct Area {
  unsigned char* data = nullptr;
  std::size_t len = 0;

  Area() = default;
  Area(const Area&) = delete;
  Area& operator=(const Area&) = delete;
  ~Area() { reset(); }
  void reset();
  // zero-filled unless `zeroed` is false (for an area written whole at once); false (area
  // unchanged) when memory runs out
  bool allocate(std::size_t n, bool zeroed = true);
  void adopt(void* p, std::size_t n);
  void share(unsigned char* p, std::size_t n, std::shared_ptr<unsigned char[]> image);
  // An area inside an image gets bytes of its own (a copy); false when memory runs out (the
  // area is unchanged). Nothing happens to an area that owns its bytes.
  bool own();
  // An owner of the area's bytes, shared with the area: they live while either holds them (an
  // area that owned its bytes alone shares them from now on). Empty for an empty area.
  std::shared_ptr<const unsigned char[]> shared();

 private:
  std::shared_ptr<unsigned char[]> image_;  // set when data lies inside a shared file image
};

// ===== Section records =======================================================================

struct Section {
  Section* next = nullptr;  // next in the same list; the list owns it
  std::int32_t size = 0;    // whole section, core header included (a group: without members)
  std::int32_t secID = 0;
  std::int32_t instanceID = 0;
  Handler handler = nullptr;
  virtual ~Section() = default;
};

struct FixedSection : Section {
  std::int32_t fileSize = 0;
  std::int32_t formatID = 0;
};

struct IndexEntry {
  IndexEntry* next = nullptr;
  std::int32_t offset = 0;
  std::int32_t secID = 0;
  std::int32_t instanceID = 0;
};

struct GroupSection : Section {
  std::int32_t num = 0;
  std::int32_t memSize = 0;
  IndexEntry* index = nullptr;
  Section* members = nullptr;
  // Lookup of members by (secID, instanceID), the first in member order for each: built at
  // the first lookup (pik.h, PIK_findMember) and extended by members appended since;
  // `indexed` is the last member it covers. The last member and index entry appended, so
  // that appending costs the same however long the lists are. Whoever frees the member or
  // index list forgets all four.
  std::unordered_map<std::uint64_t, Section*> lookup;
  Section* indexed = nullptr;
  Section* last_member = nullptr;
  IndexEntry* last_entry = nullptr;
  void forget_lists() {
    lookup.clear();
    indexed = nullptr;
    last_member = nullptr;
    last_entry = nullptr;
  }
  // Streamed writing: where the group's header goes in the file, and the enclosing group.
  long filePos = -1;
  GroupSection* parent = nullptr;
  std::int32_t reservedNum = 0;  // index entries reserved in the file for the header
};

struct CommentSection : Section {
  std::int32_t number = 0;
  std::int32_t prevReply = 0;
  std::int32_t nextReply = 0;
  std::int32_t time = 0;
  Text author, title, comment;
};

// The fields both kinds of run description share.
struct RunDescCommon : Section {
  std::int32_t exptNumber = 0;
  std::int32_t runNumber = 0;
  std::int32_t timeBegin = 0;
  std::int32_t timeEnd = 0;
  std::int32_t elapsedSec = 0;
  Text title, lab, area, method, apparatus, insert, sample, orient, das, experimenter;
};

struct GenRunDescSection : RunDescCommon {
  Text temperature, field;
};

struct TiRunDescSection : RunDescCommon {
  Text subtitle, comment1, comment2, comment3;
};

struct HistHdrSection : Section {
  std::int32_t histType = 0;
  std::int32_t nBytes = 0;
  std::int32_t nBins = 0;
  std::int32_t bytesPerBin = 0;
  std::int32_t fsPerBin = 0;
  std::int32_t t0_ps = 0;
  std::int32_t t0_bin = 0;
  std::int32_t goodBin1 = 0;
  std::int32_t goodBin2 = 0;
  std::int32_t bkgd1 = 0;
  std::int32_t bkgd2 = 0;
  std::int32_t nEvents = 0;
  Text title;
};

struct HistDatSection : Section {
  std::int32_t nBytes = 0;
  Area data;  // nBytes bytes exactly as stored (packed runs or little-endian bins)
};

struct ScalerSection : Section {
  std::int32_t counts[2] = {0, 0};  // total, recent
  Text label;
};

struct IndVarSection : Section {
  double low = 0, high = 0, mean = 0, stddev = 0, skewness = 0;
  Text name, description, units;
};

constexpr std::int32_t kArrayIntegers = 1;
constexpr std::int32_t kArrayFloats = 2;
constexpr std::int32_t kArrayBytes = 3;

struct ArraySection : Section {
  std::int32_t num = 0;
  std::int32_t elemSize = 0;
  std::int32_t type = 0;
  std::int32_t hasTime = 0;
  std::int32_t nBytes = 0;
  Area elements;  // types 1 and 3: the stored bytes; type 2: host floats or doubles
  Area times;     // num 32-bit times, host order, when hasTime is not 0
};

// ===== Handlers ==============================================================================

int PIK_CORE_proc(int op, Buffer* buf, Section* sec);
int PIK_INDEX_proc(int op, Buffer* buf, IndexEntry* entry);
int PIK_SEC_proc(int op, Buffer* buf, Section* sec);
int PIK_SEC_FIXED_proc(int op, Buffer* buf, Section* sec);
int PIK_SEC_GRP_proc(int op, Buffer* buf, Section* sec);
int PIK_SEC_EOF_proc(int op, Buffer* buf, Section* sec);
int PIK_SEC_CMT_proc(int op, Buffer* buf, Section* sec);
int PIK_SEC_GEN_RUN_DESC_proc(int op, Buffer* buf, Section* sec);
int PIK_SEC_GEN_HIST_HDR_proc(int op, Buffer* buf, Section* sec);
int PIK_SEC_GEN_HIST_DAT_proc(int op, Buffer* buf, Section* sec);
int PIK_SEC_GEN_SCALER_proc(int op, Buffer* buf, Section* sec);
int PIK_SEC_GEN_IND_VAR_proc(int op, Buffer* buf, Section* sec);
int PIK_SEC_GEN_ARRAY_proc(int op, Buffer* buf, Section* sec);
int PIK_SEC_WEL_TI_RUN_DESC_proc(int op, Buffer* buf, Section* sec);
int PIK_SEC_UNKNOWN_proc(int op, Buffer* buf, Section* sec);

// A new zero-filled section of the type secID names (an unknown id gets the common part only),
// with its handler set; nullptr when memory runs out.
Section* PIK_new(std::int32_t secID, std::int32_t instanceID);

// A short name of a section type ("GRP", "GEN_HIST_HDR", ...), "UNKNOWN" for other ids.
const char* PIK_secName(std::int32_t secID);

// Where show and heads print (standard output when never set or set to nullptr).
void PIK_setShowStream(std::FILE* stream);
std::FILE* PIK_showStream();

}  // namespace zeltra::pik
