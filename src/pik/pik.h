// Reader core of PIK run files: turns a file into a tree of section objects and back, builds
// trees for writing (index bookkeeping), searches trees, finds sections in a file without
// reading it whole, and writes groups member by member.
//
// State: the library-wide core-header record PIK_peekCore returns. Trees returned by PIK_read
// and PIK_readFile belong to the caller until PIK_free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "pik/pik_sections.h"

namespace zeltra::pik {

// Modes of PIK_read, PIK_encode and PIK_write.
constexpr int PIK_MODE_ALONE = 1;    // this section alone (a group without its members)
constexpr int PIK_MODE_CHAIN = 2;    // with members, then the following sections of its list
constexpr int PIK_MODE_MEMBERS = 3;  // with members, not the following sections (reading only)

// Groups nested deeper than this are refused when read: a file of nothing but nested group
// headers must not exhaust the stack.
constexpr int kMaxGroupDepth = 32;

struct CoreHeader {
  std::int32_t size = 0;
  std::int32_t secID = 0;
  std::int32_t instanceID = 0;
};

struct PathStep {
  std::int32_t secID;
  std::int32_t instanceID;
};

std::FILE* PIK_openInput(const char* path);
std::FILE* PIK_openOutput(const char* path);

// Frees the section, the rest of its list and everything they own (nullptr is fine).
void PIK_free(Section* sec);

// 12 + body length of the section as it stands; -1 when it would not fit a 32-bit size.
std::int32_t PIK_getSize(Section* sec);
// size, plus memSize for a group.
std::int32_t PIK_totSize(Section* sec);

// Decodes the section whose core header is at the buffer position and moves the position to
// its start plus its size. nullptr when the header or body does not fit the bytes present, the
// size is below 12, or memory runs out.
Section* PIK_decode(Buffer* buf);
// Appends the section (mode 2: with members and following sections) to the buffer. 1, or 0
// when the buffer cannot grow.
int PIK_encode(Buffer* buf, Section* sec, int mode);

Section* PIK_read(std::FILE* stream, int mode);
Section* PIK_readFile(std::FILE* stream);
// The bytes that follow the last section the last PIK_readFile read (data after the end of a
// run, or the part of a damaged file it could not read); 0 for a stream it read section by
// section or when it read nothing.
std::uint64_t PIK_bytesAfterLastRead();
// For tests: `hook` (nullptr: none) runs inside PIK_readFile after the file was measured and
// before its sections are read, so that a test can change the file in between.
void PIK_setReadFileHook(void (*hook)());
int PIK_write(std::FILE* stream, Section* sec, int mode);
int PIK_writeFile(std::FILE* stream, Section* first);
int PIK_writeEnd(std::FILE* stream);

// Building trees for writing.
std::int32_t PIK_setSizes(Section* group);
int PIK_addToGroup(Section* group, Section* sec);  // 1, or 0 (not a group, no memory)
void PIK_add(Section** list, Section* sec);        // appends at the end of *list

// The first member of a group with the given ids; nullptr when there is none or `group` is
// not a group. The members are indexed at the first lookup (and members appended later at
// the next), so a lookup costs about the same however many members the group has.
Section* PIK_findMember(Section* group, std::int32_t secID, std::int32_t instanceID);
// How many sections the lookups (PIK_findMember, PIK_search) have examined since the program
// started: a group's members once each as they are indexed, one more per indexed lookup, and
// every section passed on a walk along a list. A measure of the work lookups do.
std::uint64_t PIK_memberVisits();

// Searching a tree: the pairs up to the first with a 0 in it; nullptr when not found.
Section* PIK_searchPath(Section* list, const PathStep* path, std::size_t n);
// The pairs of ids given one after another, up to the first pair with a 0 in it.
template <class... Ids>
struct IdPath {
  PathStep steps[(sizeof...(Ids) + 2) / 2];
  std::size_t n = 0;
  explicit IdPath(Ids... ids) {
    const std::int32_t v[] = {static_cast<std::int32_t>(ids)..., 0, 0};
    for (std::size_t i = 0; i + 1 < sizeof v / sizeof v[0]; i += 2) {
      if (v[i] == 0 || v[i + 1] == 0) break;
      steps[n++] = {v[i], v[i + 1]};
    }
  }
};
template <class... Ids>
Section* PIK_search(Section* list, Ids... ids) {
  const IdPath<Ids...> path(ids...);
  return PIK_searchPath(list, path.steps, path.n);
}

// Finding a section in a file without reading the tree.
const CoreHeader* PIK_peekCore(std::FILE* stream);
long PIK_fseekPath(std::FILE* stream, const PathStep* path, std::size_t n);
template <class... Ids>
long PIK_fseek(std::FILE* stream, Ids... ids) {
  const IdPath<Ids...> path(ids...);
  return PIK_fseekPath(stream, path.steps, path.n);
}
long PIK_fseekFirst(std::FILE* stream);

// Streamed writing of one group: start reserves room for the header with n index entries,
// each member is written as it comes, end writes the completed header in the reserved room
// (and counts the group in its enclosing group, if any). Exactly n members must be written;
// end refuses (result 0) any other count, since the header would not fit its room.
int PIK_writeGrpStart(std::FILE* stream, GroupSection* parent, GroupSection* group, std::int32_t n);
int PIK_writeGrpMem(std::FILE* stream, GroupSection* group, Section* member);
int PIK_writeGrpEnd(std::FILE* stream, GroupSection* group);

}  // namespace zeltra::pik
