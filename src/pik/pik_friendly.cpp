// Access API of PIK run files: the handle table, lookups by format, getters and setters.
#include "pik/pik_friendly.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "pik/pik.h"
#include "pik/pik_binwidth.h"
#include "pik/pik_pack.h"

namespace zeltra::pik {

// A null entry marks a free slot, so this array alone decides which handles are open. An opener
// fills it only once the file and its section tree are both at hand.
std::FILE* pik_f[kMaxHandles] = {};
// The root of each open run's section tree, owned by the table until release_handle frees it.
// Getters and setters work on this tree in memory and do not touch the file.
Section* pPIK_fileGrp[kMaxHandles] = {};

namespace {
// Per handle opened for reading: the bytes after the last section read.
std::uint64_t bytes_after_end[kMaxHandles] = {};
}  // namespace

namespace {

// ===== Lookups ===============================================================================

bool valid(int h) { return h >= 0 && h < kMaxHandles && pik_f[h] != nullptr; }

// Out-of-range and closed handles come out as null here, and the lookups below pass that on until
// a getter or setter answers 0.
Section* root(int h) { return valid(h) ? pPIK_fileGrp[h] : nullptr; }

// The secID test has to come before the cast: a root of another kind has no member list to search,
// so it is treated like a bad handle.
GroupSection* root_group(int h) {
  Section* r = root(h);
  return r && r->secID == PIK_SEC_GRP ? static_cast<GroupSection*>(r) : nullptr;
}

// The root's instanceID is the file's format. It is fixed when the handle is opened and steers
// which section and group ids the lookups below ask for. A bad handle counts as not TI.
bool is_ti(int h) {
  Section* r = root(h);
  return r && r->instanceID == PIK_TI_RUN_FORMAT;
}

// The root group is null for a bad handle or a root that is no group, and goes to PIK_findMember
// as it is.
Section* find_member(int h, std::int32_t secID, std::int32_t instanceID) {
  return PIK_findMember(root_group(h), secID, instanceID);
}

// The cast holds because the search asks for PIK_SEC_GRP; for groups the instance number carries
// the group's type.
GroupSection* find_group(int h, std::int32_t type) {
  return static_cast<GroupSection*>(find_member(h, PIK_SEC_GRP, type));
}

// Item k is matched by instance number, not by position. add_group numbers from 1, so k = 1 is the
// first item.
Section* find_in_group(GroupSection* g, std::int32_t secID, int k) {
  return PIK_findMember(g, secID, k);
}

// Returns the part both kinds of run description share, so the common fields need one getter each
// whatever the format. A run has a single description, with instance 1.
RunDescCommon* run_desc(int h) {
  return static_cast<RunDescCommon*>(
      find_member(h, is_ti(h) ? PIK_SEC_WEL_TI_RUN_DESC : PIK_SEC_GEN_RUN_DESC, 1));
}
// Asks for this kind whatever the file's format, so it yields null, and its field getters 0, when
// the run only carries the TI description.
GenRunDescSection* gen_desc(int h) {
  return static_cast<GenRunDescSection*>(find_member(h, PIK_SEC_GEN_RUN_DESC, 1));
}
TiRunDescSection* ti_desc(int h) {
  return static_cast<TiRunDescSection*>(find_member(h, PIK_SEC_WEL_TI_RUN_DESC, 1));
}

// The two formats keep their histograms under different group types. A group created with a type
// other than the one chosen here is not found again by the histogram calls.
GroupSection* hist_group(int h) { return find_group(h, is_ti(h) ? PIK_TI_HIST_GROUP : PIK_HIST_GROUP); }
// Header k and data k are separate sections of the same group, tied only by their equal instance
// number.
HistHdrSection* hist_hdr(int h, int k) {
  return static_cast<HistHdrSection*>(find_in_group(hist_group(h), PIK_SEC_GEN_HIST_HDR, k));
}
HistDatSection* hist_dat(int h, int k) {
  return static_cast<HistDatSection*>(find_in_group(hist_group(h), PIK_SEC_GEN_HIST_DAT, k));
}

GroupSection* scaler_group(int h) { return find_group(h, PIK_SCALER_GROUP); }
ScalerSection* scaler(int h, int k) {
  return static_cast<ScalerSection*>(find_in_group(scaler_group(h), PIK_SEC_GEN_SCALER, k));
}

// In the TI format each variable is paired with an array section in the same group; the array
// lookups search this same group.
GroupSection* indvar_group(int h) {
  return find_group(h, is_ti(h) ? PIK_IND_VAR_ARRAY_GROUP : PIK_IND_VAR_GROUP);
}
IndVarSection* indvar(int h, int k) {
  return static_cast<IndVarSection*>(find_in_group(indvar_group(h), PIK_SEC_GEN_IND_VAR, k));
}
ArraySection* array(int h, int k) {
  return static_cast<ArraySection*>(find_in_group(indvar_group(h), PIK_SEC_GEN_ARRAY, k));
}

// Accepts a group by its type or, failing that, by a comment section as its first member, so a
// comment group stored under another type is still found. The first match in member order wins,
// and an empty group is found only by its type.
GroupSection* comment_group(int h) {
  GroupSection* g = root_group(h);
  if (!g) return nullptr;
  for (Section* m = g->members; m; m = m->next) {
    if (m->secID != PIK_SEC_GRP) continue;
    auto* c = static_cast<GroupSection*>(m);
    if (c->instanceID == PIK_COMMENT_GROUP || (c->members && c->members->secID == PIK_SEC_CMT))
      return c;
  }
  return nullptr;
}
CommentSection* comment(int h, int k) {
  return static_cast<CommentSection*>(find_in_group(comment_group(h), PIK_SEC_CMT, k));
}

// ===== Values in and out =====================================================================

int get_text(const Text& t, char* area, int len) {
  // With no room for even the terminator nothing can be delivered, and len - 1 below would wrap
  // for a length of 0.
  if (!area || len < 1) return 0;
  const std::size_t room = static_cast<std::size_t>(len) - 1;
  // Cuts the text to leave one byte for the terminator, then zeroes all the rest of the area. With
  // len = 8, "Ag" gives 2 bytes and 6 zeros, while a text of 13 bytes gives its first 7 and one
  // zero. An absent text gives 8 zeros and still counts as success.
  const std::size_t n = t ? (t->size() < room ? t->size() : room) : 0;
  if (n) std::memcpy(area, t->data(), n);
  std::memset(area + n, 0, static_cast<std::size_t>(len) - n);
  return 1;
}

// A null pointer makes the text absent, while "" makes it present and empty. When memory runs out
// the text is left absent, since emplace drops the old value before building the new one.
int set_text(Text& t, const char* text) {
  try {
    if (text) {
      t.emplace(text);
    } else {
      t.reset();
    }
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return 1;
}

// V is deduced from both the field and the output pointer, so a field whose type differs from the
// one the API delivers fails to compile instead of being converted. A null section, the result of
// a failed lookup, becomes the 0 answer here.
template <class S, class V>
int get_value(S* s, V S::*field, V* out) {
  if (!s || !out) return 0;
  *out = s->*field;
  return 1;
}
// Stores the value as given, with no range check. Code that later computes with such fields, as
// the data setters do with counts and widths, must check them itself.
template <class S, class V>
int set_value(S* s, V S::*field, V value) {
  if (!s) return 0;
  s->*field = value;
  return 1;
}

// Adds a group holding, for k = 1..n, a section of each of the given ids (in order).
int add_group(int h, std::int32_t type, int n, std::initializer_list<std::int32_t> ids) {
  // The group is built apart from the tree and joined to the root last, so a failure half way
  // leaves the run unchanged. For n = 2 and the ids header, data the members are header 1, data 1,
  // header 2, data 2, so the group counts 4. With n = 0 an empty group is added.
  GroupSection* r = root_group(h);
  if (!r || n < 0) return 0;
  Section* g = PIK_new(PIK_SEC_GRP, type);
  if (!g) return 0;
  for (int k = 1; k <= n; ++k) {
    for (std::int32_t id : ids) {
      Section* s = PIK_new(id, k);
      // A section that could not join the group is not yet owned by it and has to be freed on its
      // own; those already added go with the group.
      if (!s || !PIK_addToGroup(g, s)) {
        PIK_free(s);
        PIK_free(g);
        return 0;
      }
    }
  }
  if (!PIK_addToGroup(r, g)) {
    PIK_free(g);
    return 0;
  }
  return 1;
}

// Returns the lowest free slot without reserving it: the slot stays free until the opener stores
// its file there. That is why the failure paths of the openers have no handle to give back.
int take_handle() {
  for (int h = 0; h < kMaxHandles; ++h)
    if (!pik_f[h]) return h;
  return -1;
}

// Frees the tree and empties the slot but does not close the file, which the caller must have done
// before. Clearing the byte count keeps it from showing up under the next run to use this handle.
void release_handle(int h) {
  bytes_after_end[h] = 0;
  PIK_free(pPIK_fileGrp[h]);
  pPIK_fileGrp[h] = nullptr;
  pik_f[h] = nullptr;
}

// The packed width is not among these. Callers test for it separately and, where they pick an
// element size, treat it as zero and use 4-byte integers in memory.
bool fixed_width(int w) { return w == 1 || w == 2 || w == 4; }

}  // namespace

// ===== Opening and closing ===================================================================

int PIK_openRead(const char* name, int* formatID) {
  // The slot is looked for first, so a full table costs no file access. The table is filled only
  // after the whole tree has been read, so a failed open leaves no trace in it.
  const int h = take_handle();
  if (h < 0) return -1;
  // Only a regular file is a run: a directory reads as garbage of an unknown length and a
  // FIFO or device may never end. Looked at before the open (a FIFO would block it) and after.
  struct stat st;
  if (!name || ::stat(name, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  std::FILE* f = PIK_openInput(name);
  if (!f) return -1;
  // The name may have come to mean something else between the first look and the open, so the file
  // actually opened is tested again through its descriptor.
  if (::fstat(::fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
    std::fclose(f);
    return -1;
  }
  Section* tree = PIK_readFile(f);
  if (!tree) {
    std::fclose(f);
    return -1;
  }
  pik_f[h] = f;
  pPIK_fileGrp[h] = tree;
  bytes_after_end[h] = PIK_bytesAfterLastRead();
  if (formatID) *formatID = tree->instanceID;
  return h;
}

// The table does not record how a handle was opened. On a handle from PIK_openWrite this call
// would close the file and drop the tree without encoding it, so each opener must be paired with
// its own close.
int PIK_closeRead(int h) {
  if (!valid(h)) return 0;
  std::fclose(pik_f[h]);
  release_handle(h);
  return 1;
}

namespace {
// Whether every group in the list holds the members it announces, its member groups too.
bool groups_complete(const Section* s, int depth = 0) {
  // A group counts as incomplete when it has fewer members than its num says; more are accepted. A
  // group at depth kMaxGroupDepth still has its members counted, but the search goes no deeper,
  // which bounds the recursion.
  for (; s; s = s->next) {
    if (s->secID != PIK_SEC_GRP) continue;
    const auto* g = static_cast<const GroupSection*>(s);
    std::int64_t n = 0;
    for (const Section* m = g->members; m; m = m->next) ++n;
    if (n < g->num) return false;
    if (depth < kMaxGroupDepth && !groups_complete(g->members, depth + 1)) return false;
  }
  return true;
}
}  // namespace

int PIK_getFileComplete(int h, int* complete) {
  if (!valid(h) || !complete) return 0;
  *complete = groups_complete(pPIK_fileGrp[h]) ? 1 : 0;
  return 1;
}

// The count is held unsigned and capped at INT64_MAX, so it cannot turn negative in the caller's
// type. A handle opened for writing gives 0.
int PIK_getBytesAfterEnd(int h, std::int64_t* bytes) {
  if (!valid(h) || !bytes) return 0;
  *bytes = static_cast<std::int64_t>(
      std::min<std::uint64_t>(bytes_after_end[h], static_cast<std::uint64_t>(INT64_MAX)));
  return 1;
}

// Makes only an empty root group; the sections are added by the setters and reach the file in
// PIK_closeWrite. The format must be right from the start because the lookups choose their ids by
// it.
int PIK_openWrite(const char* name, int formatID) {
  const int h = take_handle();
  if (h < 0) return -1;
  Section* tree = PIK_new(PIK_SEC_GRP, formatID);
  if (!tree) return -1;
  // The tree is made before the file, so running out of memory for it does not touch the output.
  std::FILE* f = PIK_openOutput(name);
  if (!f) {
    PIK_free(tree);
    return -1;
  }
  pik_f[h] = f;
  pPIK_fileGrp[h] = tree;
  return h;
}

int PIK_closeWrite(int h) {
  if (!valid(h)) return 0;
  // The sizes depend on the final contents of the sections, so they are worked out after the last
  // setter and before the first byte is encoded.
  PIK_setSizes(pPIK_fileGrp[h]);
  int ok = PIK_writeFile(pik_f[h], pPIK_fileGrp[h]);
  if (std::fclose(pik_f[h]) != 0) ok = 0;  // the last buffered bytes may fail only here
  // The handle is released even when writing failed. A result of 0 therefore means a bad file, not
  // a handle that can be closed again.
  release_handle(h);
  return ok ? 1 : 0;
}

// ===== Run description =======================================================================

int PIK_getRunDesc(int h, int* kind) {
  // The kind reported is the section id of the description found, so the caller learns which set
  // of extra texts it can ask for.
  RunDescCommon* r = run_desc(h);
  if (!r || !kind) return 0;
  *kind = r->secID;
  return 1;
}

// The kind argument is ignored: the format given at opening decides which description is made,
// which keeps it the one run_desc looks for. It must be added before any of its fields can be set.
int PIK_setRunDesc(int h, int /*kind*/) {
  GroupSection* g = root_group(h);
  if (!g) return 0;
  Section* s = PIK_new(is_ti(h) ? PIK_SEC_WEL_TI_RUN_DESC : PIK_SEC_GEN_RUN_DESC, 1);
  if (!s || !PIK_addToGroup(g, s)) {
    PIK_free(s);
    return 0;
  }
  return 1;
}

// Each list entry becomes a getter and a setter; ExptNumber, for example, gives PIK_getExptNumber
// and PIK_setExptNumber. A field added to the list needs a member of that name in the section, or
// this stops compiling.
#define PIK_DEFINE_INT(Name, lower, field)                                                 \
  int PIK_get##Name(int h, int* value) { return get_value(run_desc(h), &RunDescCommon::field, value); } \
  int PIK_set##Name(int h, int value) { return set_value(run_desc(h), &RunDescCommon::field, value); }
PIK_RUN_INT_FIELDS(PIK_DEFINE_INT)
#undef PIK_DEFINE_INT

#define PIK_DEFINE_TEXT(Name, lower, field, find)                  \
  int PIK_get##Name(int h, char* area, int len) {                  \
    auto* s = find(h);                                             \
    return s ? get_text(s->field, area, len) : 0;                  \
  }                                                                \
  int PIK_set##Name(int h, const char* text) {                     \
    auto* s = find(h);                                             \
    return s ? set_text(s->field, text) : 0;                       \
  }
#define PIK_DEFINE_RUN_TEXT(Name, lower, field) PIK_DEFINE_TEXT(Name, lower, field, run_desc)
#define PIK_DEFINE_GEN_TEXT(Name, lower, field) PIK_DEFINE_TEXT(Name, lower, field, gen_desc)
#define PIK_DEFINE_TI_TEXT(Name, lower, field) PIK_DEFINE_TEXT(Name, lower, field, ti_desc)
PIK_RUN_TEXT_FIELDS(PIK_DEFINE_RUN_TEXT)
PIK_GEN_TEXT_FIELDS(PIK_DEFINE_GEN_TEXT)
PIK_TI_TEXT_FIELDS(PIK_DEFINE_TI_TEXT)
#undef PIK_DEFINE_RUN_TEXT
#undef PIK_DEFINE_GEN_TEXT
#undef PIK_DEFINE_TI_TEXT
#undef PIK_DEFINE_TEXT

// ===== Item k: histograms, variables, arrays, comments =======================================

#define PIK_DEFINE_K_GET(Name, field, find, Type, V)                                     \
  int PIK_get##Name(int h, int k, V* value) { return get_value(find(h, k), &Type::field, value); }
#define PIK_DEFINE_K_SET(Name, field, find, Type, V)                                     \
  int PIK_set##Name(int h, int k, V value) { return set_value(find(h, k), &Type::field, value); }
#define PIK_DEFINE_K_TEXT(Name, field, find)                       \
  int PIK_get##Name(int h, int k, char* area, int len) {           \
    auto* s = find(h, k);                                          \
    return s ? get_text(s->field, area, len) : 0;                  \
  }                                                                \
  int PIK_set##Name(int h, int k, const char* text) {              \
    auto* s = find(h, k);                                          \
    return s ? set_text(s->field, text) : 0;                       \
  }

#define PIK_HIST_INT(Name, lower, field)                         \
  PIK_DEFINE_K_GET(Name, field, hist_hdr, HistHdrSection, std::int32_t) \
  PIK_DEFINE_K_SET(Name, field, hist_hdr, HistHdrSection, std::int32_t)
PIK_HIST_INT_FIELDS(PIK_HIST_INT)
#undef PIK_HIST_INT

#define PIK_INDVAR_REAL(Name, lower, field)                   \
  PIK_DEFINE_K_GET(Name, field, indvar, IndVarSection, double) \
  PIK_DEFINE_K_SET(Name, field, indvar, IndVarSection, double)
PIK_INDVAR_REAL_FIELDS(PIK_INDVAR_REAL)
#undef PIK_INDVAR_REAL

#define PIK_INDVAR_TEXT(Name, lower, field) PIK_DEFINE_K_TEXT(Name, field, indvar)
PIK_INDVAR_TEXT_FIELDS(PIK_INDVAR_TEXT)
#undef PIK_INDVAR_TEXT

#define PIK_ARRAY_GET(Name, lower, field) PIK_DEFINE_K_GET(Name, field, array, ArraySection, std::int32_t)
#define PIK_ARRAY_SET(Name, lower, field) PIK_DEFINE_K_SET(Name, field, array, ArraySection, std::int32_t)
PIK_ARRAY_INT_GET_FIELDS(PIK_ARRAY_GET)
PIK_ARRAY_INT_SET_FIELDS(PIK_ARRAY_SET)
#undef PIK_ARRAY_GET
#undef PIK_ARRAY_SET

#define PIK_COMMENT_INT(Name, lower, field)                          \
  PIK_DEFINE_K_GET(Name, field, comment, CommentSection, std::int32_t) \
  PIK_DEFINE_K_SET(Name, field, comment, CommentSection, std::int32_t)
PIK_COMMENT_INT_FIELDS(PIK_COMMENT_INT)
#undef PIK_COMMENT_INT

#define PIK_COMMENT_TEXT(Name, lower, field) PIK_DEFINE_K_TEXT(Name, field, comment)
PIK_COMMENT_TEXT_FIELDS(PIK_COMMENT_TEXT)
#undef PIK_COMMENT_TEXT

#define PIK_HIST_TEXT(Name, lower, field) PIK_DEFINE_K_TEXT(Name, field, hist_hdr)
#define PIK_SCALER_TEXT(Name, lower, field) PIK_DEFINE_K_TEXT(Name, field, scaler)
PIK_HIST_TEXT_FIELDS(PIK_HIST_TEXT)
PIK_SCALER_TEXT_FIELDS(PIK_SCALER_TEXT)
#undef PIK_HIST_TEXT
#undef PIK_SCALER_TEXT

#undef PIK_DEFINE_K_GET
#undef PIK_DEFINE_K_SET
#undef PIK_DEFINE_K_TEXT

// ===== Histograms ============================================================================

int PIK_getHists(int h, int* groupType, int* count) {
  // Each histogram takes two members, header and data, so the count reported is half the group's:
  // 6 members are 3 histograms.
  GroupSection* g = hist_group(h);
  if (!g || !groupType || !count) return 0;
  *groupType = g->instanceID;
  *count = g->num / 2;
  return 1;
}

int PIK_setHists(int h, int groupType, int n) {
  return add_group(h, groupType, n, {PIK_SEC_GEN_HIST_HDR, PIK_SEC_GEN_HIST_DAT});
}

// The caller's area must hold nBins elements of bytesPerBin bytes, or of 4 bytes when the data is
// packed: 1000 bins need 2000 bytes at width 2 and 4000 when packed.
int PIK_getHistData(int h, int k, void* bins) {
  HistHdrSection* hdr = hist_hdr(h, k);
  HistDatSection* dat = hist_dat(h, k);
  if (!hdr || !dat || !bins) return 0;
  const int bpb = hdr->bytesPerBin;
  if (bpb != kPackedWidth && !fixed_width(bpb)) return 1;  // no such width: nothing delivered
  PIK_unpackHistData(hdr->nBins, bpb, dat->data.data, dat->data.len, bins);
  return 1;
}

// Hands out the stored bytes without unpacking or copying them, along with a share in their
// ownership, so they stay valid after the handle is closed.
int PIK_getHistStoredBytes(int h, int k, std::shared_ptr<const unsigned char[]>* owner,
                           const unsigned char** bytes, std::size_t* count) {
  HistDatSection* dat = hist_dat(h, k);
  if (!dat || !owner || !bytes || !count) return 0;
  *owner = dat->data.shared();
  // Bytes that no shared pointer owns could vanish with the section, so they are refused. A
  // section with no data at all still succeeds, with a null pointer.
  if (dat->data.data && !*owner) return 0;
  *bytes = dat->data.data;
  *count = dat->data.len;
  return 1;
}

// Takes no handle, so bytes obtained from PIK_getHistStoredBytes can be unpacked later, even after
// the run is closed. The width and bin count are checked here again because such a caller has
// passed no other test.
void PIK_unpackHistData(int nBins, int bytesPerBin, const unsigned char* stored,
                        std::size_t count, void* bins) {
  if (bytesPerBin != kPackedWidth && !fixed_width(bytesPerBin)) return;
  if (nBins <= 0) return;
  PIK_unpack(nBins, bytesPerBin, stored, bytesPerBin ? bytesPerBin : 4, bins, count);
}

// The header's nBins and bytesPerBin decide how the bins are read and stored, so both must be set
// before this call. The old data stays in place until the new area is complete, so a refusal
// changes nothing.
int PIK_setHistData(int h, int k, const void* bins) {
  HistHdrSection* hdr = hist_hdr(h, k);
  HistDatSection* dat = hist_dat(h, k);
  if (!hdr || !dat) return 0;
  const int bpb = hdr->bytesPerBin;
  if (bpb != kPackedWidth && !fixed_width(bpb)) return 0;
  const int n = hdr->nBins > 0 ? hdr->nBins : 0;
  if (n > 0 && !bins) return 0;
  const int in_width = bpb ? bpb : 4;
  // Computed in 64 bits because the product can pass the int range: 600,000,000 bins of 4 bytes
  // make 2,400,000,000, above 2,147,483,647. Once this holds, n * bpb below cannot overflow.
  if (static_cast<std::int64_t>(n) * in_width > INT_MAX) return 0;  // nBytes could not hold it
  // A fixed width gives the length directly, 3 bins of 2 bytes being 6. The packed length depends
  // on the values, so PIK_pack is first run without an output area just to measure, and again
  // below to write.
  const int length = n == 0 ? 0 : bpb ? n * bpb : PIK_pack(n, in_width, bins, kPackedWidth, nullptr);
  if (n > 0 && length == 0) return 0;
  Area fresh;
  if (!fresh.allocate(static_cast<std::size_t>(length))) return 0;
  if (n > 0) PIK_pack(n, in_width, bins, bpb, fresh.data);
  // The section takes over the area; fresh then lets go of it, so that it does not have two owners
  // when fresh goes out of scope.
  dat->data.adopt(fresh.data, fresh.len);
  fresh.data = nullptr;
  fresh.len = 0;
  // Header and data section each hold the byte count, and the two must agree.
  dat->nBytes = hdr->nBytes = length;
  return 1;
}

// Tells how many bins the bytes present really cover, which is fewer than nBins when the data was
// cut short. At width 2, 100 bins with 150 bytes stored give 75, and spare bytes never raise the
// result above nBins. An unknown width gives 0.
int PIK_getHistBinsStored(int h, int k, int* bins) {
  HistHdrSection* hdr = hist_hdr(h, k);
  HistDatSection* dat = hist_dat(h, k);
  if (!hdr || !dat || !bins) return 0;
  const int n = hdr->nBins > 0 ? hdr->nBins : 0;
  const int bpb = hdr->bytesPerBin;
  if (bpb == kPackedWidth) {
    *bins = packed_bins_described(n, dat->data.data, dat->data.len);
  } else if (fixed_width(bpb)) {
    *bins = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(n),
                                                   dat->data.len / static_cast<std::size_t>(bpb)));
  } else {
    *bins = 0;
  }
  return 1;
}

double PIK_secondsPerBinCode(std::uint32_t n) {
  return bin_width_of_code(n, kFileFirstFemtosecondCode, kSeconds);
}

int PIK_getHistSecondsPerBin(int h, int k, double* seconds) {
  int code = 0;
  if (!seconds || !PIK_getHistFsPerBin(h, k, &code)) return 0;
  // A femtosecond count may use all 32 bits.
  *seconds = PIK_secondsPerBinCode(static_cast<std::uint32_t>(code));
  return 1;
}

int PIK_setHistSecondsPerBin(int h, int k, double seconds) {
  HistHdrSection* hdr = hist_hdr(h, k);
  if (!hdr) return 0;
  // Written as a negated comparison so that NaN is refused too. The upper bound is 4294967295 fs,
  // the largest count that 32 bits hold.
  if (!(seconds >= 0.0) || seconds > 4.294967295e-6) return 0;
  // Truncated to whole femtoseconds; but a product that misses an integer only by its rounding
  // error (23 x 1e-12 s times 1e15 gives 22999.999999999996) is that integer, not one less.
  const double x = seconds * 1e15;
  // The tolerance grows with x: at 23000 it is about 4e-11, enough to take 22999.999999999996 as
  // 23000, while 24414.0625 is clearly no integer and is cut to 24414.
  const double nearest = std::round(x);
  const double fs =
      std::fabs(x - nearest) <= 8 * std::numeric_limits<double>::epsilon() * x ? nearest
                                                                               : std::trunc(x);
  if (fs < 29.0) return 0;  // would read back as a power-of-two code
  // Going through the unsigned type keeps all 32 bits: 4000000000 fs is stored as -294967296, and
  // PIK_getHistSecondsPerBin turns it back the same way.
  hdr->fsPerBin = static_cast<std::int32_t>(static_cast<std::uint32_t>(fs));
  return 1;
}

// Delivers the section's own pointer to the data as stored, packed or not. It must not be used
// once the data is replaced or the handle closed.
int PIK_getHistpData(int h, int k, void** area) {
  HistDatSection* dat = hist_dat(h, k);
  if (!dat || !area) return 0;
  *area = dat->data.data;
  return 1;
}

// The length is taken from the byte count in the data section, not the one in the header, so that
// count must already describe the area handed over.
int PIK_setHistpData(int h, int k, void* area) {
  HistDatSection* dat = hist_dat(h, k);
  if (!dat) return 0;
  dat->data.adopt(area, dat->nBytes > 0 ? static_cast<std::size_t>(dat->nBytes) : 0);
  return 1;
}

int PIK_getHistTimeData(int, int, void*) { return 1; }
int PIK_getHistpTimeData(int, int, void**) { return 1; }
int PIK_setHistTimeData(int, int, const void*) { return 1; }
int PIK_setHistpTimeData(int, int, void*) { return 1; }

// ===== Scalers ===============================================================================

int PIK_getScalers(int h, int* groupType, int* count) {
  GroupSection* g = scaler_group(h);
  if (!g || !groupType || !count) return 0;
  *groupType = g->instanceID;
  *count = g->num;
  return 1;
}

// One section per scaler, so unlike the histograms the group's count is the number of scalers.
int PIK_setScalers(int h, int groupType, int n) {
  return add_group(h, groupType, n, {PIK_SEC_GEN_SCALER});
}

int PIK_getScalerCounts(int h, int k, int counts[2]) {
  ScalerSection* s = scaler(h, k);
  if (!s || !counts) return 0;
  counts[0] = s->counts[0];
  counts[1] = s->counts[1];
  return 1;
}

int PIK_setScalerCounts(int h, int k, const int counts[2]) {
  ScalerSection* s = scaler(h, k);
  if (!s || !counts) return 0;
  s->counts[0] = counts[0];
  s->counts[1] = counts[1];
  return 1;
}

// ===== Independent variables =================================================================

int PIK_getIndVars(int h, int* groupType, int* count) {
  // Only the array group pairs each variable with an array section, so only there is the count
  // halved: 6 members are 3 variables, but 6 in a plain group.
  GroupSection* g = indvar_group(h);
  if (!g || !groupType || !count) return 0;
  *groupType = g->instanceID;
  *count = g->instanceID == PIK_IND_VAR_ARRAY_GROUP ? g->num / 2 : g->num;
  return 1;
}

// The group type decides whether arrays are made at all. In a plain group the array lookups find
// nothing, and the array calls answer 0.
int PIK_setIndVars(int h, int groupType, int n) {
  if (groupType == PIK_IND_VAR_ARRAY_GROUP)
    return add_group(h, groupType, n, {PIK_SEC_GEN_IND_VAR, PIK_SEC_GEN_ARRAY});
  return add_group(h, groupType, n, {PIK_SEC_GEN_IND_VAR});
}

namespace {
// Zero and negative counts or sizes give 0 bytes; cast straight to size_t, a count of -1 would
// become an enormous length.
std::size_t array_bytes(const ArraySection* a) {
  if (a->num <= 0 || a->elemSize <= 0) return 0;
  return static_cast<std::size_t>(a->num) * static_cast<std::size_t>(a->elemSize);
}
// Always fills n bytes: what the area has, then zeros. For 40 bytes wanted and 24 stored, 24 are
// copied and 16 cleared, so the caller never sees old contents of its memory. The test on have
// keeps memcpy away from the null pointer of an empty area.
void copy_bounded(void* to, std::size_t n, const Area& from) {
  const std::size_t have = from.len < n ? from.len : n;
  if (have) std::memcpy(to, from.data, have);
  std::memset(static_cast<unsigned char*>(to) + have, 0, n - have);
}
}  // namespace

// Integer arrays are unpacked, and come out as 4-byte elements when stored packed; other types are
// copied as num * elemSize raw bytes. An integer array of unknown width delivers nothing yet
// returns 1, as PIK_getHistData does.
int PIK_getIndVarData(int h, int k, void* elements) {
  ArraySection* a = array(h, k);
  if (!a || !elements) return 0;
  if (a->type == kArrayIntegers) {
    const int w = a->elemSize;
    if (a->num > 0 && (w == kPackedWidth || fixed_width(w)))
      PIK_unpack(a->num, w, a->elements.data, w ? w : 4, elements, a->elements.len);
  } else {
    copy_bounded(elements, array_bytes(a), a->elements);
  }
  return 1;
}

// The array's type, num and elemSize must be set first, since they fix both how the elements are
// read and how many bytes are kept. Five integers of width 2 give 10 bytes; for other types the
// bytes are stored as they are.
int PIK_setIndVarData(int h, int k, const void* elements) {
  ArraySection* a = array(h, k);
  if (!a) return 0;
  std::size_t length = 0;
  const bool packing = a->type == kArrayIntegers;
  const int w = a->elemSize;
  if (packing) {
    if (w != kPackedWidth && !fixed_width(w)) return 0;
    if (a->num > 0) {
      length = w ? static_cast<std::size_t>(a->num) * w
                 : static_cast<std::size_t>(PIK_pack(a->num, 4, elements, kPackedWidth, nullptr));
      if (length == 0) return 0;
    }
  } else {
    length = array_bytes(a);
  }
  if (length > 0 && !elements) return 0;
  Area fresh;
  if (!fresh.allocate(length)) return 0;
  if (length > 0) {
    if (packing) {
      PIK_pack(a->num, w ? w : 4, elements, w, fresh.data);
    } else {
      std::memcpy(fresh.data, elements, length);
    }
  }
  // Replaced only after the new area is filled, with fresh giving up its pointer so the array is
  // the single owner.
  a->elements.adopt(fresh.data, fresh.len);
  fresh.data = nullptr;
  fresh.len = 0;
  a->nBytes = static_cast<std::int32_t>(length);
  return 1;
}

int PIK_getIndVarTimeData(int h, int k, void* times) {
  ArraySection* a = array(h, k);
  if (!a || !times) return 0;
  // A time takes 4 bytes whatever elemSize is, one for each element of the array.
  copy_bounded(times, a->num > 0 ? 4 * static_cast<std::size_t>(a->num) : 0, a->times);
  return 1;
}

int PIK_setIndVarTimeData(int h, int k, const void* times) {
  ArraySection* a = array(h, k);
  if (!a) return 0;
  // Uses the array's current num, so that must be set before the times.
  const std::size_t n = a->num > 0 ? 4 * static_cast<std::size_t>(a->num) : 0;
  if (n > 0 && !times) return 0;
  Area fresh;
  if (!fresh.allocate(n)) return 0;
  if (n) std::memcpy(fresh.data, times, n);
  a->times.adopt(fresh.data, fresh.len);
  fresh.data = nullptr;
  fresh.len = 0;
  // Set only once the times are in place, so a failed call does not mark the array as having them.
  a->hasTime = 1;
  return 1;
}

int PIK_getIndVarpData(int h, int k, void** area) {
  ArraySection* a = array(h, k);
  if (!a || !area) return 0;
  *area = a->elements.data;
  return 1;
}

int PIK_setIndVarpData(int h, int k, void* area) {
  ArraySection* a = array(h, k);
  if (!a) return 0;
  // The length comes from nBytes as it stands, so the count has to match the area before the call.
  a->elements.adopt(area, a->nBytes > 0 ? static_cast<std::size_t>(a->nBytes) : 0);
  return 1;
}

int PIK_getIndVarpTimeData(int h, int k, void** area) {
  ArraySection* a = array(h, k);
  if (!a || !area) return 0;
  *area = a->times.data;
  return 1;
}

int PIK_setIndVarpTimeData(int h, int k, void* area) {
  ArraySection* a = array(h, k);
  if (!a) return 0;
  // Here the length follows from num, at 4 bytes per time, and not from a stored byte count.
  a->times.adopt(area, a->num > 0 ? 4 * static_cast<std::size_t>(a->num) : 0);
  return 1;
}

// ===== Comments ==============================================================================

int PIK_getComments(int h, int* groupType, int* count) {
  // The type reported is the one the group really carries, which may differ from PIK_COMMENT_GROUP
  // because comment_group also recognises a group by its first member.
  GroupSection* g = comment_group(h);
  if (!g || !groupType || !count) return 0;
  *groupType = g->instanceID;
  *count = g->num;
  return 1;
}

int PIK_setComments(int h, int groupType, int n) {
  if (!add_group(h, groupType, n, {PIK_SEC_CMT})) return 0;
  // Each comment's number is its instance.
  GroupSection* g = root_group(h);
  // The group just made is the root's last member, so this relies on PIK_addToGroup appending at
  // the end. The list cannot be empty here, because add_group succeeded.
  Section* last = g->members;
  while (last->next) last = last->next;
  // The cast holds because add_group filled this group with comment sections alone. They are
  // numbered 1 to n.
  for (Section* m = static_cast<GroupSection*>(last)->members; m; m = m->next)
    static_cast<CommentSection*>(m)->number = m->instanceID;
  return 1;
}

}  // namespace zeltra::pik
