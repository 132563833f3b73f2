// Reader core of PIK run files: reading, writing, tree building, searching, seeking.
//
// A regular file is read section by section with pread, each section whose body is decoded into
// bytes of its own, so that only the sections read are ever read (a huge file that is no run is
// refused at its first header, a run followed by other data does not read them, a section this
// library does not know is skipped unread), and nothing of the file is mapped: a file cut short
// while it is read gives a short read, taken as its end (a mapping would end the program with
// SIGBUS at the first page past the new end). Other streams are read section by section with
// stdio. Chains are read and freed iteratively; only group
// nesting recurses, and that is bounded by kMaxGroupDepth.
#include "pik/pik.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <cstdlib>
#include <memory>
#include <new>

namespace zeltra::pik {

// ===== Streams ===============================================================================

std::FILE* PIK_openInput(const char* path) { return path ? std::fopen(path, "rb") : nullptr; }
std::FILE* PIK_openOutput(const char* path) { return path ? std::fopen(path, "wb") : nullptr; }

// ===== Freeing and sizes =====================================================================

void PIK_free(Section* sec) {
  while (sec) {
    Section* next = sec->next;
    sec->handler(PIK_OP_FREE, nullptr, sec);
    delete sec;
    sec = next;
  }
}

std::int32_t PIK_getSize(Section* sec) {
  const int body = sec->handler(PIK_OP_GETSIZE, nullptr, sec);
  return body < 0 ? -1 : kCoreHeaderSize + body;
}

std::int32_t PIK_totSize(Section* sec) {
  if (sec->secID == PIK_SEC_GRP) return sec->size + static_cast<GroupSection*>(sec)->memSize;
  return sec->size;
}

namespace {
bool is_group(const Section* s) { return s && s->secID == PIK_SEC_GRP; }
GroupSection* as_group(Section* s) { return is_group(s) ? static_cast<GroupSection*>(s) : nullptr; }
}  // namespace

// ===== Decoding and encoding =================================================================

Section* PIK_decode(Buffer* buf) {
  const std::size_t start = buf->pos();
  const std::size_t outer_limit = buf->limit();
  Section core;
  if (!PIK_CORE_proc(PIK_OP_DECODE, buf, &core)) {
    buf->set_pos(start);
    return nullptr;
  }
  const std::uint32_t size = static_cast<std::uint32_t>(core.size);
  if (size < static_cast<std::uint32_t>(kCoreHeaderSize) || size > outer_limit - start) {
    buf->set_pos(start);
    return nullptr;
  }
  Section* sec = PIK_new(core.secID, core.instanceID);
  if (!sec) {
    buf->set_pos(start);
    return nullptr;
  }
  sec->size = core.size;
  buf->set_limit(start + size);  // no field may reach past this section
  const int ok = sec->handler(PIK_OP_DECODE, buf, sec);
  buf->set_limit(outer_limit);
  if (!ok) {
    PIK_free(sec);
    buf->set_pos(start);
    return nullptr;
  }
  buf->set_pos(start + size);  // whatever the handler consumed
  return sec;
}

namespace {

int encode_one(Buffer* buf, Section* sec) {
  const std::int32_t size = PIK_getSize(sec);
  if (size < 0) return 0;
  sec->size = size;
  buf->set_pos(buf->count());
  if (!buf->grow(static_cast<std::size_t>(size))) return 0;
  const std::size_t start = buf->pos();
  if (!PIK_CORE_proc(PIK_OP_ENCODE, buf, sec) || !sec->handler(PIK_OP_ENCODE, buf, sec)) {
    return 0;
  }
  // A handler always fills its body exactly; pad defensively so sizes stay true.
  const std::size_t written = buf->pos() - start;
  return written <= static_cast<std::size_t>(size) &&
         buf->put_zeros(static_cast<std::size_t>(size) - written);
}

int encode_chain(Buffer* buf, Section* sec, int depth) {
  for (; sec; sec = sec->next) {
    if (!encode_one(buf, sec)) return 0;
    if (GroupSection* g = as_group(sec)) {
      if (depth >= kMaxGroupDepth) return 0;
      if (!encode_chain(buf, g->members, depth + 1)) return 0;
    }
  }
  return 1;
}

}  // namespace

int PIK_encode(Buffer* buf, Section* sec, int mode) {
  if (!sec) return 1;
  if (mode != PIK_MODE_CHAIN) return encode_one(buf, sec);
  return encode_chain(buf, sec, 0);
}

// ===== Reading ===============================================================================
//
// Sections come from one of two sources: a stream, read section by section (the size word,
// then the whole section, checked against the bytes left in the file before anything is
// allocated), or a regular file read with pread against the size it had when it was opened
// (a section's bytes in an area of their own that its histogram data keep). Both are walked by
// the same read_one and read_chain, so a file reads the same either way.

namespace {

// Bytes from the stream position to the end of the file; -1 when they cannot be told.
long bytes_left(std::FILE* f, long pos) {
  if (std::fseek(f, 0, SEEK_END) != 0) return -1;
  const long end = std::ftell(f);
  if (std::fseek(f, pos, SEEK_SET) != 0 || end < 0) return -1;
  return end - pos;
}

// A stream, from its current position.
class StreamSource {
 public:
  explicit StreamSource(std::FILE* f) : f_(f) {}
  // The next section's bytes into buf; false when they cannot be read whole (the stream is
  // then left at the section's start, or past it after a short read).
  bool next(Buffer& buf, Section*& /*whole*/) {
    const long p = std::ftell(f_);
    if (p < 0) return false;
    unsigned char word[4];
    if (std::fread(word, 1, 4, f_) != 4 || std::fseek(f_, p, SEEK_SET) != 0) return false;
    const std::uint32_t size = load_le32(word);
    const long left = bytes_left(f_, p);
    if (size < static_cast<std::uint32_t>(kCoreHeaderSize) || left < 0 ||
        static_cast<unsigned long>(left) < size)
      return false;
    if (!buf.grow(size) || std::fread(buf.data(), 1, size, f_) != size) return false;
    buf.set_limit(size);
    return true;
  }

 private:
  std::FILE* f_;
};

// A regular file of `size` bytes (measured when it was opened), from its start, read with
// pread. A section whose body is decoded comes in bytes of its own, which its histogram data
// keep (no second copy of the largest part of a run); a section with no body to decode (one
// this library does not know, say) is made from its core header alone (`whole`), its bytes
// never read.
class FileSource {
 public:
  FileSource(int fd, std::size_t size) : fd_(fd), size_(size) {}
  bool next(Buffer& buf, Section*& whole) {
    if (size_ - pos_ < static_cast<std::size_t>(kCoreHeaderSize)) return false;
    unsigned char core[kCoreHeaderSize];
    if (!read_at(core, sizeof core, pos_)) return false;
    const std::uint32_t size = load_le32(core);
    if (size < static_cast<std::uint32_t>(kCoreHeaderSize) || size > size_ - pos_) return false;
    Section* probe = PIK_new(static_cast<std::int32_t>(load_le32(core + 4)),
                             static_cast<std::int32_t>(load_le32(core + 8)));
    if (!probe) return false;
    if (probe->handler == PIK_SEC_UNKNOWN_proc || probe->handler == PIK_SEC_proc ||
        probe->handler == PIK_SEC_EOF_proc) {
      probe->size = static_cast<std::int32_t>(size);
      whole = probe;
      pos_ += size;
      return true;
    }
    PIK_free(probe);
    std::shared_ptr<unsigned char[]> bytes(new (std::nothrow) unsigned char[size]);
    if (!bytes) return false;
    std::copy_n(core, sizeof core, bytes.get());
    if (!read_at(bytes.get() + kCoreHeaderSize, size - kCoreHeaderSize, pos_ + kCoreHeaderSize))
      return false;
    buf.borrow(bytes.get(), size, bytes);
    pos_ += size;
    return true;
  }
  // The end of the last section read.
  std::size_t used() const { return pos_; }

 private:
  // Exactly n bytes at `offset`; false when the file ends before them (cut short since it was
  // measured) or the system refuses the read.
  bool read_at(unsigned char* to, std::size_t n, std::size_t offset) const {
    while (n > 0) {
      const ssize_t got = ::pread(fd_, to, n, static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      to += got;
      offset += static_cast<std::size_t>(got);
      n -= static_cast<std::size_t>(got);
    }
    return true;
  }

  int fd_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// Reads one section, with its members in mode 3. `stop` is set when reading must end after
// it: something could not be read, or a PIK_SEC_EOF ended a group.
template <class Source>
Section* read_one(Source& src, int mode, int depth, bool& stop) {
  Section* sec = nullptr;
  {
    Buffer buf;
    if (!src.next(buf, sec)) {
      stop = true;
      return nullptr;
    }
    if (!sec) sec = PIK_decode(&buf);
  }
  if (!sec) {
    stop = true;
    return nullptr;
  }
  GroupSection* g = as_group(sec);
  if (!g || mode != PIK_MODE_MEMBERS) return sec;
  if (depth >= kMaxGroupDepth) {
    PIK_free(sec);
    stop = true;
    return nullptr;
  }
  Section** tail = &g->members;
  for (std::int32_t i = 0; i < g->num; ++i) {
    bool child_stop = false;
    Section* m = read_one(src, PIK_MODE_MEMBERS, depth + 1, child_stop);
    if (!m) {
      stop = true;
      break;
    }
    if (m->secID == PIK_SEC_EOF) {
      PIK_free(m);
      stop = true;
      break;
    }
    *tail = m;
    tail = &m->next;
    if (child_stop) {
      stop = true;
      break;
    }
  }
  return sec;
}

// Mode 2: the first section with its members, then the following sections, up to a
// PIK_SEC_EOF (dropped) or whatever cannot be read.
template <class Source>
Section* read_chain(Source& src) {
  bool stop = false;
  Section* first = read_one(src, PIK_MODE_MEMBERS, 0, stop);
  if (!first || stop || first->secID == PIK_SEC_EOF) return first;
  Section** tail = &first->next;
  for (;;) {
    Section* s = read_one(src, PIK_MODE_MEMBERS, 0, stop);
    if (!s) break;
    if (s->secID == PIK_SEC_EOF) {
      PIK_free(s);
      break;
    }
    *tail = s;
    tail = &s->next;
    if (stop) break;
  }
  return first;
}

// The size of a regular file; false for any other stream (or an empty file).
bool regular_size(std::FILE* f, std::size_t& size) {
  struct stat st;
  const int fd = ::fileno(f);
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return false;
  size = static_cast<std::size_t>(st.st_size);
  return true;
}

void (*after_measure_hook)() = nullptr;

// The bytes after the last section of the last file PIK_readFile read.
std::uint64_t bytes_after_last_read = 0;

}  // namespace

std::uint64_t PIK_bytesAfterLastRead() { return bytes_after_last_read; }

void PIK_setReadFileHook(void (*hook)()) { after_measure_hook = hook; }

Section* PIK_read(std::FILE* stream, int mode) {
  if (!stream) return nullptr;
  StreamSource src(stream);
  if (mode == PIK_MODE_CHAIN) return read_chain(src);
  bool stop = false;
  return read_one(src, mode == PIK_MODE_MEMBERS ? PIK_MODE_MEMBERS : PIK_MODE_ALONE, 0, stop);
}

Section* PIK_readFile(std::FILE* stream) {
  bytes_after_last_read = 0;
  if (!stream) return nullptr;
  std::clearerr(stream);
  std::size_t size = 0;
  if (regular_size(stream, size)) {
    if (after_measure_hook) after_measure_hook();
    FileSource src(::fileno(stream), size);
    Section* tree = read_chain(src);
    if (tree) bytes_after_last_read = size - src.used();
    return tree;
  }
  std::clearerr(stream);
  if (std::fseek(stream, 0, SEEK_SET) != 0) return nullptr;
  return PIK_read(stream, PIK_MODE_CHAIN);
}

// ===== Writing ===============================================================================

int PIK_write(std::FILE* stream, Section* sec, int mode) {
  if (!stream) return 0;
  Buffer buf;
  if (!PIK_encode(&buf, sec, mode == PIK_MODE_CHAIN ? PIK_MODE_CHAIN : PIK_MODE_ALONE)) return 0;
  return std::fwrite(buf.data(), 1, buf.count(), stream) == buf.count() ? 1 : 0;
}

int PIK_writeEnd(std::FILE* stream) {
  if (!stream) return 0;
  unsigned char b[kCoreHeaderSize];
  store_le32(b, kCoreHeaderSize);
  store_le32(b + 4, static_cast<std::uint32_t>(PIK_SEC_EOF));
  store_le32(b + 8, kEofInstance);
  return std::fwrite(b, 1, sizeof b, stream) == sizeof b ? 1 : 0;
}

int PIK_writeFile(std::FILE* stream, Section* first) {
  if (!stream) return 0;
  if (std::fseek(stream, 0, SEEK_SET) != 0) return 0;
  if (!PIK_write(stream, first, PIK_MODE_CHAIN) || !PIK_writeEnd(stream)) return 0;
  return std::fflush(stream) == 0 && !std::ferror(stream) ? 1 : 0;
}

// ===== Building trees ========================================================================

void PIK_add(Section** list, Section* sec) {
  if (!list || !sec) return;
  while (*list) list = &(*list)->next;
  *list = sec;
}

namespace {

// Appends to the end of a group's member list, from the last member appended when there is one.
void append_member(GroupSection* g, Section* sec) {
  Section** tail = g->last_member ? &g->last_member->next : &g->members;
  while (*tail) tail = &(*tail)->next;
  *tail = sec;
  g->last_member = sec;
}

// Counts a member in a group: an index entry at the group's current memSize, one more in num,
// the member's total size added to memSize. False (nothing changed) when memory runs out.
bool count_member(GroupSection* g, Section* sec) {
  auto* e = new (std::nothrow) IndexEntry;
  if (!e) return false;
  e->offset = g->memSize;
  e->secID = sec->secID;
  e->instanceID = sec->instanceID;
  IndexEntry** tail = g->last_entry ? &g->last_entry->next : &g->index;
  while (*tail) tail = &(*tail)->next;
  *tail = e;
  g->last_entry = e;
  g->num += 1;
  g->memSize += PIK_totSize(sec);
  return true;
}

}  // namespace

int PIK_addToGroup(Section* group, Section* sec) {
  GroupSection* g = as_group(group);
  if (!g || !sec) return 0;
  sec->size = PIK_getSize(sec);
  if (!count_member(g, sec)) return 0;
  append_member(g, sec);
  return 1;
}

std::int32_t PIK_setSizes(Section* group) {
  GroupSection* g = as_group(group);
  if (!g) return 0;
  std::int32_t t = 0;
  IndexEntry* entry = g->index;
  for (Section* m = g->members; m; m = m->next) {
    // Members and index entries run in step; two members with the same ids must each keep
    // their own entry, so the entry in step is used when it matches.
    IndexEntry* e = entry;
    if (!e || e->secID != m->secID || e->instanceID != m->instanceID) {
      for (e = g->index; e; e = e->next)
        if (e->secID == m->secID && e->instanceID == m->instanceID) break;
    }
    if (!e) return t;
    e->offset = t;
    if (is_group(m)) t += PIK_setSizes(m);
    t += PIK_getSize(m);
    entry = e->next;
  }
  g->memSize = t;
  return t;
}

// ===== Searching =============================================================================

namespace {
std::uint64_t member_visits = 0;
std::uint64_t key_of(std::int32_t secID, std::int32_t instanceID) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(secID)) << 32) |
         static_cast<std::uint32_t>(instanceID);
}
}  // namespace

Section* PIK_findMember(Section* group, std::int32_t secID, std::int32_t instanceID) {
  GroupSection* g = as_group(group);
  if (!g) return nullptr;
  try {
    // Members appended since the last lookup join the index; for each pair of ids it keeps
    // the first member in list order.
    for (Section* m = g->indexed ? g->indexed->next : g->members; m; m = m->next) {
      ++member_visits;
      g->lookup.try_emplace(key_of(m->secID, m->instanceID), m);
      g->indexed = m;
    }
    ++member_visits;
    const auto it = g->lookup.find(key_of(secID, instanceID));
    return it == g->lookup.end() ? nullptr : it->second;
  } catch (const std::bad_alloc&) {
    // No memory for the index: walk the list instead.
    g->forget_lists();
    for (Section* m = g->members; m; m = m->next, ++member_visits)
      if (m->secID == secID && m->instanceID == instanceID) return m;
    return nullptr;
  }
}

std::uint64_t PIK_memberVisits() { return member_visits; }

Section* PIK_searchPath(Section* list, const PathStep* path, std::size_t n) {
  if (n == 0) return nullptr;
  // The first pair is looked for along the list; the others among the members of the group
  // found before them.
  Section* s = list;
  for (; s && (s->secID != path[0].secID || s->instanceID != path[0].instanceID); s = s->next)
    ++member_visits;
  for (std::size_t k = 1; s && k < n; ++k) {
    if (!is_group(s)) return nullptr;
    s = PIK_findMember(s, path[k].secID, path[k].instanceID);
  }
  return s;
}

// ===== Seeking in a file =====================================================================

const CoreHeader* PIK_peekCore(std::FILE* stream) {
  static CoreHeader peeked;
  if (!stream) return nullptr;
  const long p = std::ftell(stream);
  if (p < 0) return nullptr;
  unsigned char b[kCoreHeaderSize];
  const bool ok = std::fread(b, 1, sizeof b, stream) == sizeof b;
  if (std::fseek(stream, p, SEEK_SET) != 0 || !ok) return nullptr;
  peeked.size = static_cast<std::int32_t>(load_le32(b));
  peeked.secID = static_cast<std::int32_t>(load_le32(b + 4));
  peeked.instanceID = static_cast<std::int32_t>(load_le32(b + 8));
  return &peeked;
}

namespace {

bool matches(const CoreHeader* h, const PathStep& step) {
  return h && h->secID == step.secID && h->instanceID == step.instanceID;
}

bool fseek_next(std::FILE* f, GroupSection* current, const PathStep& step) {
  if (current) {
    const IndexEntry* e = current->index;
    while (e && (e->secID != step.secID || e->instanceID != step.instanceID)) e = e->next;
    if (!e || e->offset < 0 || std::fseek(f, e->offset, SEEK_CUR) != 0) return false;
    return matches(PIK_peekCore(f), step);
  }
  for (;;) {
    const CoreHeader* h = PIK_peekCore(f);
    if (!h) return false;
    if (matches(h, step)) return true;
    if (h->secID == PIK_SEC_EOF || h->size < kCoreHeaderSize) return false;
    if (std::fseek(f, h->size, SEEK_CUR) != 0) return false;
  }
}

}  // namespace

long PIK_fseekPath(std::FILE* stream, const PathStep* path, std::size_t n) {
  if (!stream || n == 0) return -1;
  GroupSection* current = nullptr;
  for (std::size_t k = 0; k < n; ++k) {
    const bool found = fseek_next(stream, current, path[k]);
    PIK_free(current);
    current = nullptr;
    if (!found) return -1;
    if (k + 1 == n) return std::ftell(stream);
    const CoreHeader* h = PIK_peekCore(stream);
    if (!h || h->secID == PIK_SEC_EOF) return -1;
    if (h->secID == PIK_SEC_GRP) {
      current = as_group(PIK_read(stream, PIK_MODE_ALONE));
      if (!current) return -1;
    } else if (h->size < kCoreHeaderSize || std::fseek(stream, h->size, SEEK_CUR) != 0) {
      return -1;
    }
  }
  return -1;
}

long PIK_fseekFirst(std::FILE* stream) {
  if (!stream || std::fseek(stream, kFixedPrefixSize, SEEK_SET) != 0) return -1;
  return std::ftell(stream);
}

// ===== Streamed group writing ================================================================

int PIK_writeGrpStart(std::FILE* stream, GroupSection* parent, GroupSection* group,
                      std::int32_t n) {
  if (!stream || !group || n < 0) return 0;
  group->parent = parent;
  group->filePos = std::ftell(stream);
  if (group->filePos < 0) return 0;
  PIK_INDEX_proc(PIK_OP_FREE, nullptr, group->index);
  group->index = nullptr;
  PIK_free(group->members);
  group->members = nullptr;
  group->forget_lists();
  group->memSize = 0;
  group->num = n;
  group->reservedNum = n;
  group->size = PIK_getSize(group);
  group->num = 0;
  if (group->size < 0) return 0;
  return std::fseek(stream, group->size, SEEK_CUR) == 0 ? 1 : 0;
}

int PIK_writeGrpMem(std::FILE* stream, GroupSection* group, Section* member) {
  if (!stream || !group || !member) return 0;
  member->size = PIK_getSize(member);
  if (!count_member(group, member)) return 0;
  return PIK_write(stream, member, PIK_MODE_ALONE);
}

int PIK_writeGrpEnd(std::FILE* stream, GroupSection* group) {
  if (!stream || !group || group->filePos < 0) return 0;
  // The header fills exactly the room reserved for it: more members would overwrite the first
  // one, fewer would leave a gap between the header and its members.
  if (group->num != group->reservedNum) return 0;
  const long end = std::ftell(stream);
  if (end < 0 || std::fseek(stream, group->filePos, SEEK_SET) != 0) return 0;
  const int ok = PIK_write(stream, group, PIK_MODE_ALONE);
  if (!ok || std::fseek(stream, end, SEEK_SET) != 0) return 0;
  return !group->parent || count_member(group->parent, group) ? 1 : 0;
}

}  // namespace zeltra::pik
