// Section objects of PIK run files: one handler per section type and the construction table.
//
// Every decode reads through the Buffer's checked getters, whose limit is the end of the
// section being decoded: a count or length that would reach past it makes the handler fail
// and the section unreadable, so nothing a file says can make us read or allocate beyond the
// bytes present.
#include "pik/pik_sections.h"

#include <cinttypes>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "pik/pik.h"

namespace zeltra::pik {

// ===== Areas =================================================================================

void Area::reset() {
  // When image_ is set it owns the bytes, and data may point into the middle of it, so free() must
  // not see that pointer. Without an image, data is a malloc'd block of the area's own.
  if (image_) {
    image_.reset();
  } else {
    std::free(data);
  }
  // Clearing both fields makes a second reset harmless, since free() accepts a null pointer.
  data = nullptr;
  len = 0;
}

// The new block is obtained before the old one is released, so a failed allocation leaves the area
// with its previous contents. A request for 0 bytes still allocates 1, so that a null pointer can
// only mean failure; len stays 0 in that case.
bool Area::allocate(std::size_t n, bool zeroed) {
  auto* p = static_cast<unsigned char*>(zeroed ? std::calloc(n ? n : 1, 1) : std::malloc(n ? n : 1));
  if (!p) return false;
  reset();
  data = p;
  len = n;
  return true;
}

// Takes ownership of p, which must come from malloc because reset() later frees it. A null p
// leaves an empty area of length 0, whatever n says.
void Area::adopt(void* p, std::size_t n) {
  // Handing back the pointer the area already holds changes only the length. Going on to reset()
  // here would free the very block being adopted.
  if (p == data) {
    len = p ? n : 0;
    return;
  }
  reset();
  data = static_cast<unsigned char*>(p);
  len = p ? n : 0;
}

// Turns bytes held through image_ into a private malloc'd copy at a new address, so pointers taken
// from data before the call no longer refer to this area. An area without an image is left as it
// is. On a failed allocation the image stays in place and the result is false.
bool Area::own() {
  if (!image_) return true;
  auto* p = static_cast<unsigned char*>(std::malloc(len ? len : 1));
  if (!p) return false;
  // The copy must come before image_.reset(), because dropping what may be the last reference
  // frees the source bytes.
  if (len) std::memcpy(p, data, len);
  image_.reset();
  data = p;
  return true;
}

// Returns an owner that keeps the bytes alive after the area is reset, or null for an area without
// data. The first call on a malloc'd block moves it under a shared_ptr that ends in free(), with
// data unchanged; later calls return the same owner. After share() the owner is the whole image,
// so its own pointer need not be where the area's bytes start: use data for that.
std::shared_ptr<const unsigned char[]> Area::shared() {
  if (!data) return nullptr;
  if (!image_) {
    try {
      image_ = std::shared_ptr<unsigned char[]>(data, [](unsigned char* q) { std::free(q); });
    } catch (const std::bad_alloc&) {
      return nullptr;  // the area keeps its bytes as they were
    }
  }
  return image_;
}

// The image is passed by value, so the parameter already holds a reference while reset() drops the
// old one. Sharing another part of the same image therefore cannot free it in between.
void Area::share(unsigned char* p, std::size_t n, std::shared_ptr<unsigned char[]> image) {
  reset();
  image_ = std::move(image);
  data = p;
  len = n;
}

// ===== Printing ==============================================================================

namespace {

// Destination of all the show and heads output; null stands for stdout, which out() resolves at
// each call. It is one setting for the whole process, not one per file handle.
std::FILE* g_show_stream = nullptr;

std::FILE* out() { return g_show_stream ? g_show_stream : stdout; }

void show_int(const char* name, std::int32_t v) {
  std::fprintf(out(), "  %-14s %" PRId32 "\n", name, v);
}
void show_hex(const char* name, std::int32_t v) {
  std::fprintf(out(), "  %-14s 0x%08" PRIX32 "\n", name, static_cast<std::uint32_t>(v));
}
void show_real(const char* name, double v) { std::fprintf(out(), "  %-14s %.9g\n", name, v); }
// An absent text prints as (none), which keeps it apart from a present but empty one, printed as
// "".
void show_text(const char* name, const Text& t) {
  if (t) {
    std::fprintf(out(), "  %-14s \"%s\"\n", name, t->c_str());
  } else {
    std::fprintf(out(), "  %-14s (none)\n", name);
  }
}
void show_common(const Section* s) {
  std::fprintf(out(), "%s: secID 0x%08" PRIX32 " instance %" PRId32 " (0x%08" PRIX32
                      ") size %" PRId32 "\n",
               PIK_secName(s->secID), static_cast<std::uint32_t>(s->secID), s->instanceID,
               static_cast<std::uint32_t>(s->instanceID), s->size);
}
void heads_line(const Section* s, const char* extra) {
  // Group and format ids read better in hexadecimal; item numbers in decimal.
  char inst[16];
  if (s->secID == PIK_SEC_GRP) {
    std::snprintf(inst, sizeof inst, "0x%08" PRIX32, static_cast<std::uint32_t>(s->instanceID));
  } else {
    std::snprintf(inst, sizeof inst, "%" PRId32, s->instanceID);
  }
  std::fprintf(out(), "%-16s inst %-10s size %-8" PRId32 " %s\n", PIK_secName(s->secID), inst,
               s->size, extra);
}

// Body lengths are computed in 64 bits; anything that would not fit a 32-bit size is refused.
int body_length(std::int64_t n) {
  // The limit leaves room for the core header, so body plus header still fits a signed 32-bit
  // size. A body of exactly INT32_MAX - kCoreHeaderSize bytes passes; one byte more gives -1, the
  // mark for a size that cannot be stored.
  return n < 0 || n > INT32_MAX - kCoreHeaderSize ? -1 : static_cast<int>(n);
}

// Each text costs 2 bytes on top of its stored length. Two texts of stored lengths 5 and 0 make 2
// + 5 + 2 + 0 = 9. The sum runs in 64 bits so that body_length can judge it before it is narrowed.
std::int64_t texts_length(std::initializer_list<const Text*> texts) {
  std::int64_t n = 0;
  for (const Text* t : texts) n += 2 + static_cast<std::int64_t>(stored_text_length(*t));
  return n;
}

// List order is file order. A section's ENCODE, DECODE and GETSIZE lists must therefore name the
// same texts, and the first two in the same order.
bool put_texts(Buffer* b, std::initializer_list<const Text*> texts) {
  for (const Text* t : texts)
    if (!b->put_text(*t)) return false;
  return true;
}

// Stops at the first text that cannot be read. The texts before it stay set, and the section's
// FREE operation releases them.
bool get_texts(Buffer* b, std::initializer_list<Text*> texts) {
  for (Text* t : texts)
    if (!b->get_text(*t)) return false;
  return true;
}

void free_texts(std::initializer_list<Text*> texts) {
  for (Text* t : texts) t->reset();
}

// Writes an area's first n bytes, zeros where the area is shorter than the field says.
bool put_area(Buffer* b, const Area& a, std::size_t n) {
  // For a field of 10 bytes and an area of 6, have is 6 and 4 zeros follow; for an area of 15,
  // have is 10 and the last 5 bytes are not written. The output is n bytes either way, which the
  // computed section size depends on.
  const std::size_t have = a.len < n ? a.len : n;
  return b->put_bytes(a.data, have) && b->put_zeros(n - have);
}

}  // namespace

// Passing null switches the output back to stdout.
void PIK_setShowStream(std::FILE* stream) { g_show_stream = stream; }
std::FILE* PIK_showStream() { return out(); }

// The result is a string literal for any id, never null, so callers pass it straight to %s. A new
// section type needs a case here as well as in PIK_new.
const char* PIK_secName(std::int32_t secID) {
  switch (secID) {
    case PIK_SEC: return "SEC";
    case PIK_SEC_FIXED: return "FIXED";
    case PIK_SEC_GRP: return "GRP";
    case PIK_SEC_EOF: return "EOF";
    case PIK_SEC_CMT: return "CMT";
    case PIK_SEC_GEN_RUN_DESC: return "GEN_RUN_DESC";
    case PIK_SEC_GEN_HIST_HDR: return "GEN_HIST_HDR";
    case PIK_SEC_GEN_HIST_DAT: return "GEN_HIST_DAT";
    case PIK_SEC_GEN_SCALER: return "GEN_SCALER";
    case PIK_SEC_GEN_IND_VAR: return "GEN_IND_VAR";
    case PIK_SEC_GEN_ARRAY: return "GEN_ARRAY";
    case PIK_SEC_WEL_TI_RUN_DESC: return "WEL_TI_RUN_DESC";
    default: return "UNKNOWN";
  }
}

// ===== Core header and index entries =========================================================

int PIK_CORE_proc(int op, Buffer* buf, Section* sec) {
  // The meaning of the result depends on the operation: ENCODE and DECODE give 1 or 0 for success
  // or failure, GETSIZE gives a byte count. A 0 from GETSIZE is thus a valid length, as for the
  // empty-bodied sections, not an error. Operations without a case count as done and return 1.
  switch (op) {
    case PIK_OP_ENCODE:
      return buf->put_i32(sec->size) && buf->put_i32(sec->secID) && buf->put_i32(sec->instanceID);
    case PIK_OP_DECODE:
      return buf->get_i32(sec->size) && buf->get_i32(sec->secID) && buf->get_i32(sec->instanceID);
    case PIK_OP_GETSIZE: return kCoreHeaderSize;
    case PIK_OP_SHOW: show_common(sec); return 1;
    case PIK_OP_HEADS: heads_line(sec, ""); return 1;
    default: return 1;
  }
}

// ENCODE, DECODE and the two printing operations handle the single entry given, but FREE deletes
// that entry and the whole chain behind it. A null entry is accepted by FREE only.
int PIK_INDEX_proc(int op, Buffer* buf, IndexEntry* entry) {
  switch (op) {
    case PIK_OP_ENCODE:
      return buf->put_i32(entry->offset) && buf->put_i32(entry->secID) &&
             buf->put_i32(entry->instanceID);
    case PIK_OP_DECODE:
      return buf->get_i32(entry->offset) && buf->get_i32(entry->secID) &&
             buf->get_i32(entry->instanceID);
    case PIK_OP_FREE:
      while (entry) {
        // The link has to be read before the entry that holds it is deleted. Only the local
        // pointer moves along, so the caller must clear its own head pointer afterwards, as the
        // group handler does.
        IndexEntry* next = entry->next;
        delete entry;
        entry = next;
      }
      return 1;
    case PIK_OP_GETSIZE: return kIndexEntrySize;
    case PIK_OP_SHOW:
    case PIK_OP_HEADS:
      std::fprintf(out(), "    offset %-10" PRId32 " %-16s inst %" PRId32 "\n", entry->offset,
                   PIK_secName(entry->secID), entry->instanceID);
      return 1;
    default: return 1;
  }
}

// ===== Empty-bodied sections =================================================================

namespace {
// ENCODE, DECODE and FREE fall to the default case: they report success without touching the
// buffer. For a section of unknown type this means that its body is not interpreted here, and that
// GETSIZE gives 0 whatever size the header carries.
int empty_body(int op, Section* sec) {
  switch (op) {
    case PIK_OP_GETSIZE: return 0;
    case PIK_OP_SHOW: show_common(sec); return 1;
    case PIK_OP_HEADS: heads_line(sec, ""); return 1;
    default: return 1;
  }
}
}  // namespace

int PIK_SEC_proc(int op, Buffer*, Section* sec) { return empty_body(op, sec); }
int PIK_SEC_EOF_proc(int op, Buffer*, Section* sec) { return empty_body(op, sec); }
int PIK_SEC_UNKNOWN_proc(int op, Buffer*, Section* sec) { return empty_body(op, sec); }

// ===== PIK_SEC_FIXED =========================================================================

int PIK_SEC_FIXED_proc(int op, Buffer* buf, Section* sec) {
  // The downcast is unchecked. It holds because PIK_new installs this handler only on a
  // FixedSection; the other handlers rely on the same pairing of type and handler.
  auto* s = static_cast<FixedSection*>(sec);
  switch (op) {
    case PIK_OP_ENCODE: return buf->put_i32(s->fileSize) && buf->put_i32(s->formatID);
    case PIK_OP_DECODE: return buf->get_i32(s->fileSize) && buf->get_i32(s->formatID);
    case PIK_OP_GETSIZE: return 8;
    case PIK_OP_SHOW:
      show_common(s);
      show_int("fileSize", s->fileSize);
      show_hex("formatID", s->formatID);
      return 1;
    case PIK_OP_HEADS: heads_line(s, ""); return 1;
    default: return 1;
  }
}

// ===== PIK_SEC_GRP ===========================================================================

int PIK_SEC_GRP_proc(int op, Buffer* buf, Section* sec) {
  auto* g = static_cast<GroupSection*>(sec);
  switch (op) {
    case PIK_OP_ENCODE: {
      if (!buf->put_i32(g->num) || !buf->put_i32(g->memSize)) return 0;
      const IndexEntry* e = g->index;
      // Exactly num entries are written, because GETSIZE counts num and not the length of the
      // chain. With num 3 and two entries in the chain, the third is written as zeros; entries
      // beyond num are left out.
      for (std::int32_t i = 0; i < g->num; ++i) {
        if (e) {
          if (!PIK_INDEX_proc(PIK_OP_ENCODE, buf, const_cast<IndexEntry*>(e))) return 0;
          e = e->next;
        } else if (!buf->put_zeros(kIndexEntrySize)) {
          return 0;
        }
      }
      return 1;
    }
    case PIK_OP_DECODE: {
      if (!buf->get_i32(g->num) || !buf->get_i32(g->memSize)) return 0;
      // This bounds the loop below before anything is allocated: the announced entries must fit in
      // what is left of the section. Negative counts are refused first, and the product is formed
      // in 64 bits because a 32-bit one could wrap to a small value and pass.
      if (g->num < 0 || static_cast<std::uint64_t>(g->num) * kIndexEntrySize > buf->remaining())
        return 0;
      // tail points at the link to fill next, so entries keep their file order without a search
      // for the end. Each entry is linked before it is decoded, so after a failure the partial
      // chain still hangs on g->index and FREE can reach it. The index must be empty on entry,
      // since the first link overwrites it.
      IndexEntry** tail = &g->index;
      for (std::int32_t i = 0; i < g->num; ++i) {
        auto* e = new (std::nothrow) IndexEntry;
        if (!e) return 0;
        *tail = e;
        tail = &e->next;
        if (!PIK_INDEX_proc(PIK_OP_DECODE, buf, e)) return 0;
      }
      return 1;
    }
    case PIK_OP_FREE:
      // Both pointers are cleared after their lists are freed, so a repeated FREE does not release
      // the same entries or members twice.
      PIK_INDEX_proc(PIK_OP_FREE, buf, g->index);
      g->index = nullptr;
      PIK_free(g->members);
      g->members = nullptr;
      g->forget_lists();
      return 1;
    case PIK_OP_GETSIZE:
      // The 8 covers num and memSize. A negative num counts as 0 here, in step with ENCODE, whose
      // loop then writes no entries.
      return body_length(8 + static_cast<std::int64_t>(g->num < 0 ? 0 : g->num) * kIndexEntrySize);
    case PIK_OP_SHOW:
      show_common(g);
      show_int("num", g->num);
      show_int("memSize", g->memSize);
      for (IndexEntry* e = g->index; e; e = e->next) PIK_INDEX_proc(PIK_OP_SHOW, buf, e);
      return 1;
    case PIK_OP_HEADS: {
      char extra[64];
      std::snprintf(extra, sizeof extra, "num %" PRId32 " memSize %" PRId32, g->num, g->memSize);
      heads_line(g, extra);
      return 1;
    }
    default: return 1;
  }
}

// ===== PIK_SEC_CMT ===========================================================================

int PIK_SEC_CMT_proc(int op, Buffer* buf, Section* sec) {
  auto* c = static_cast<CommentSection*>(sec);
  switch (op) {
    case PIK_OP_ENCODE:
      // The four integers make up the 16 in GETSIZE. A field added here has to be added to DECODE
      // at the same position and to that number, or the announced size no longer matches the bytes
      // written.
      return buf->put_i32(c->number) && buf->put_i32(c->prevReply) &&
             buf->put_i32(c->nextReply) && buf->put_i32(c->time) &&
             put_texts(buf, {&c->author, &c->title, &c->comment});
    case PIK_OP_DECODE:
      return buf->get_i32(c->number) && buf->get_i32(c->prevReply) &&
             buf->get_i32(c->nextReply) && buf->get_i32(c->time) &&
             get_texts(buf, {&c->author, &c->title, &c->comment});
    case PIK_OP_FREE: free_texts({&c->author, &c->title, &c->comment}); return 1;
    case PIK_OP_GETSIZE: return body_length(16 + texts_length({&c->author, &c->title, &c->comment}));
    case PIK_OP_SHOW:
      show_common(c);
      show_int("number", c->number);
      show_int("prevReply", c->prevReply);
      show_int("nextReply", c->nextReply);
      show_int("time", c->time);
      show_text("author", c->author);
      show_text("title", c->title);
      show_text("comment", c->comment);
      return 1;
    case PIK_OP_HEADS: heads_line(c, c->title ? c->title->c_str() : ""); return 1;
    default: return 1;
  }
}

// ===== Run descriptions ======================================================================

namespace {

// These five 32-bit fields are the 20 bytes that both run descriptions add in GETSIZE.
// get_run_ints must read them in the same order.
bool put_run_ints(Buffer* b, const RunDescCommon* r) {
  return b->put_i32(r->exptNumber) && b->put_i32(r->runNumber) && b->put_i32(r->timeBegin) &&
         b->put_i32(r->timeEnd) && b->put_i32(r->elapsedSec);
}
bool get_run_ints(Buffer* b, RunDescCommon* r) {
  return b->get_i32(r->exptNumber) && b->get_i32(r->runNumber) && b->get_i32(r->timeBegin) &&
         b->get_i32(r->timeEnd) && b->get_i32(r->elapsedSec);
}
void show_run_common(const RunDescCommon* r) {
  show_common(r);
  show_int("exptNumber", r->exptNumber);
  show_int("runNumber", r->runNumber);
  show_int("timeBegin", r->timeBegin);
  show_int("timeEnd", r->timeEnd);
  show_int("elapsedSec", r->elapsedSec);
  show_text("title", r->title);
  show_text("lab", r->lab);
  show_text("area", r->area);
  show_text("method", r->method);
  show_text("apparatus", r->apparatus);
  show_text("insert", r->insert);
  show_text("sample", r->sample);
  show_text("orient", r->orient);
  show_text("das", r->das);
  show_text("experimenter", r->experimenter);
}
void heads_run(const RunDescCommon* r) {
  char extra[96];
  // The longest result fits the buffer: 4 + 11 + 6 + 11 + 1 characters for the words and two
  // numbers, plus 40 for the cut title, is 73 and the terminator. The title needs its fallback
  // because it may be absent.
  std::snprintf(extra, sizeof extra, "run %" PRId32 " expt %" PRId32 " %.40s", r->runNumber,
                r->exptNumber, r->title ? r->title->c_str() : "");
  heads_line(r, extra);
}

}  // namespace

// The ten texts common to both run descriptions, in file order. ENCODE, DECODE, FREE and GETSIZE
// of both handlers expand this one list, so reordering it changes the layout of both section
// types. The argument is evaluated ten times and should be a plain pointer.
#define PIK_RUN_TEXTS(r)                                                                     \
  &(r)->title, &(r)->lab, &(r)->area, &(r)->method, &(r)->apparatus, &(r)->insert,           \
      &(r)->sample, &(r)->orient, &(r)->das, &(r)->experimenter

int PIK_SEC_GEN_RUN_DESC_proc(int op, Buffer* buf, Section* sec) {
  auto* r = static_cast<GenRunDescSection*>(sec);
  switch (op) {
    case PIK_OP_ENCODE:
      return put_run_ints(buf, r) && put_texts(buf, {PIK_RUN_TEXTS(r), &r->temperature, &r->field});
    case PIK_OP_DECODE:
      return get_run_ints(buf, r) && get_texts(buf, {PIK_RUN_TEXTS(r), &r->temperature, &r->field});
    case PIK_OP_FREE: free_texts({PIK_RUN_TEXTS(r), &r->temperature, &r->field}); return 1;
    case PIK_OP_GETSIZE:
      // Twelve texts follow the integers. If all of them have stored length 0, the body is 20 + 12
      // x 2 = 44 bytes.
      return body_length(20 + texts_length({PIK_RUN_TEXTS(r), &r->temperature, &r->field}));
    case PIK_OP_SHOW:
      show_run_common(r);
      show_text("temperature", r->temperature);
      show_text("field", r->field);
      return 1;
    case PIK_OP_HEADS: heads_run(r); return 1;
    default: return 1;
  }
}

// Shares the integers and the ten common texts with the other run description and differs in the
// four texts at the end. Those make fourteen in all, so the smallest body is 20 + 14 x 2 = 48
// bytes.
int PIK_SEC_WEL_TI_RUN_DESC_proc(int op, Buffer* buf, Section* sec) {
  auto* r = static_cast<TiRunDescSection*>(sec);
  switch (op) {
    case PIK_OP_ENCODE:
      return put_run_ints(buf, r) &&
             put_texts(buf, {PIK_RUN_TEXTS(r), &r->subtitle, &r->comment1, &r->comment2,
                             &r->comment3});
    case PIK_OP_DECODE:
      return get_run_ints(buf, r) &&
             get_texts(buf, {PIK_RUN_TEXTS(r), &r->subtitle, &r->comment1, &r->comment2,
                             &r->comment3});
    case PIK_OP_FREE:
      free_texts({PIK_RUN_TEXTS(r), &r->subtitle, &r->comment1, &r->comment2, &r->comment3});
      return 1;
    case PIK_OP_GETSIZE:
      return body_length(20 + texts_length({PIK_RUN_TEXTS(r), &r->subtitle, &r->comment1,
                                            &r->comment2, &r->comment3}));
    case PIK_OP_SHOW:
      show_run_common(r);
      show_text("subtitle", r->subtitle);
      show_text("comment1", r->comment1);
      show_text("comment2", r->comment2);
      show_text("comment3", r->comment3);
      return 1;
    case PIK_OP_HEADS: heads_run(r); return 1;
    default: return 1;
  }
}

#undef PIK_RUN_TEXTS

// ===== Histogram header and data =============================================================

int PIK_SEC_GEN_HIST_HDR_proc(int op, Buffer* buf, Section* sec) {
  auto* h = static_cast<HistHdrSection*>(sec);
  // One table drives reading, writing and printing, and its order is the file order. The names
  // below are matched to it by position. Another field means changing both arrays, the 48 in
  // GETSIZE (12 fields of 4 bytes) and the loop bound 12 in SHOW.
  std::int32_t* const fields[] = {&h->histType, &h->nBytes,  &h->nBins,    &h->bytesPerBin,
                                  &h->fsPerBin, &h->t0_ps,   &h->t0_bin,   &h->goodBin1,
                                  &h->goodBin2, &h->bkgd1,   &h->bkgd2,    &h->nEvents};
  static const char* const names[] = {"histType", "nBytes",   "nBins",    "bytesPerBin",
                                      "fsPerBin", "t0_ps",    "t0_bin",   "goodBin1",
                                      "goodBin2", "bkgd1",    "bkgd2",    "nEvents"};
  switch (op) {
    case PIK_OP_ENCODE:
      for (std::int32_t* f : fields)
        if (!buf->put_i32(*f)) return 0;
      return buf->put_text(h->title);
    case PIK_OP_DECODE:
      for (std::int32_t* f : fields)
        if (!buf->get_i32(*f)) return 0;
      return buf->get_text(h->title);
    case PIK_OP_FREE: h->title.reset(); return 1;
    case PIK_OP_GETSIZE: return body_length(48 + texts_length({&h->title}));
    case PIK_OP_SHOW:
      show_common(h);
      for (std::size_t i = 0; i < 12; ++i) show_int(names[i], *fields[i]);
      show_text("title", h->title);
      return 1;
    case PIK_OP_HEADS: {
      char extra[96];
      std::snprintf(extra, sizeof extra, "nBins %" PRId32 " bytesPerBin %" PRId32 " \"%.20s\"",
                    h->nBins, h->bytesPerBin, h->title ? h->title->c_str() : "");
      heads_line(h, extra);
      return 1;
    }
    default: return 1;
  }
}

// Handles the block of histogram bytes, a 32-bit count followed by that many bytes, without
// looking at bin width or packing. Decoding either points into the file image or fills a block of
// its own, depending on whether the buffer has an image.
int PIK_SEC_GEN_HIST_DAT_proc(int op, Buffer* buf, Section* sec) {
  auto* d = static_cast<HistDatSection*>(sec);
  // ENCODE and GETSIZE both use this count, with a negative nBytes taken as 0, so the announced
  // size and the bytes written agree. DECODE cannot use it, since it is computed before nBytes has
  // been read.
  const std::size_t n = d->nBytes > 0 ? static_cast<std::size_t>(d->nBytes) : 0;
  switch (op) {
    case PIK_OP_ENCODE: return buf->put_i32(static_cast<std::int32_t>(n)) && put_area(buf, d->data, n);
    case PIK_OP_DECODE: {
      if (!buf->get_i32(d->nBytes)) return 0;
      // The count is checked against the bytes left in the section before it is used as an
      // allocation size or a length to take.
      if (d->nBytes < 0 || static_cast<std::size_t>(d->nBytes) > buf->remaining()) return 0;
      const auto nb = static_cast<std::size_t>(d->nBytes);
      // Bins decoded from a file image stay where they are: the largest part of a run file is
      // not copied a second time.
      if (buf->image()) {
        unsigned char* p = buf->take(nb);
        if (!p) return 0;
        // The area now holds a reference to the image, which keeps the whole image in memory as
        // long as this section has its data. Writing through data would change the image itself;
        // Area::own() gives a private copy first.
        d->data.share(p, nb, buf->image());
        return 1;
      }
      // Zeroing would be wasted work, because get_bytes is asked to fill the whole block next.
      if (!d->data.allocate(nb, false)) return 0;
      return buf->get_bytes(d->data.data, d->data.len);
    }
    case PIK_OP_FREE: d->data.reset(); return 1;
    case PIK_OP_GETSIZE: return body_length(4 + static_cast<std::int64_t>(n));
    case PIK_OP_SHOW:
      show_common(d);
      show_int("nBytes", d->nBytes);
      return 1;
    case PIK_OP_HEADS: {
      char extra[48];
      std::snprintf(extra, sizeof extra, "nBytes %" PRId32, d->nBytes);
      heads_line(d, extra);
      return 1;
    }
    default: return 1;
  }
}

// ===== Scalers ===============================================================================

int PIK_SEC_GEN_SCALER_proc(int op, Buffer* buf, Section* sec) {
  auto* s = static_cast<ScalerSection*>(sec);
  switch (op) {
    case PIK_OP_ENCODE:
      return buf->put_i32(s->counts[0]) && buf->put_i32(s->counts[1]) && buf->put_text(s->label);
    case PIK_OP_DECODE:
      return buf->get_i32(s->counts[0]) && buf->get_i32(s->counts[1]) && buf->get_text(s->label);
    case PIK_OP_FREE: s->label.reset(); return 1;
    // The 8 is the two 32-bit counts; the label adds its 2 bytes and its stored length.
    case PIK_OP_GETSIZE: return body_length(8 + texts_length({&s->label}));
    case PIK_OP_SHOW:
      show_common(s);
      show_int("counts[0]", s->counts[0]);
      show_int("counts[1]", s->counts[1]);
      show_text("label", s->label);
      return 1;
    case PIK_OP_HEADS: {
      char extra[96];
      std::snprintf(extra, sizeof extra, "\"%.20s\" %" PRId32 " %" PRId32,
                    s->label ? s->label->c_str() : "", s->counts[0], s->counts[1]);
      heads_line(s, extra);
      return 1;
    }
    default: return 1;
  }
}

// ===== Independent variables and arrays ======================================================

int PIK_SEC_GEN_IND_VAR_proc(int op, Buffer* buf, Section* sec) {
  auto* v = static_cast<IndVarSection*>(sec);
  // The five reals are written in this order, 8 bytes each, which gives the 40 in GETSIZE. The
  // names for SHOW follow the same positions.
  double* const reals[] = {&v->low, &v->high, &v->mean, &v->stddev, &v->skewness};
  static const char* const names[] = {"low", "high", "mean", "stddev", "skewness"};
  switch (op) {
    case PIK_OP_ENCODE:
      for (double* r : reals)
        if (!buf->put_vaxd(*r)) return 0;
      return put_texts(buf, {&v->name, &v->description, &v->units});
    case PIK_OP_DECODE:
      for (double* r : reals)
        if (!buf->get_vaxd(*r)) return 0;
      return get_texts(buf, {&v->name, &v->description, &v->units});
    case PIK_OP_FREE: free_texts({&v->name, &v->description, &v->units}); return 1;
    case PIK_OP_GETSIZE: return body_length(40 + texts_length({&v->name, &v->description, &v->units}));
    case PIK_OP_SHOW:
      show_common(v);
      for (std::size_t i = 0; i < 5; ++i) show_real(names[i], *reals[i]);
      show_text("name", v->name);
      show_text("description", v->description);
      show_text("units", v->units);
      return 1;
    case PIK_OP_HEADS: heads_line(v, v->name ? v->name->c_str() : ""); return 1;
    default: return 1;
  }
}

namespace {
// Decides for both directions whether elements are converted between the file's VAX format and
// host reals. Everything else, including float arrays with an element size other than 4 or 8, is
// copied byte for byte.
bool floats_converted(const ArraySection* a) {
  return a->type == kArrayFloats && (a->elemSize == 4 || a->elemSize == 8);
}
// One 4-byte time per element, so 5 elements with times need 20 bytes. A zero hasTime, or a num of
// 0 or less, gives 0, which lets ENCODE and GETSIZE use the result without further checks.
std::size_t time_bytes(const ArraySection* a) {
  return a->hasTime != 0 && a->num > 0 ? 4 * static_cast<std::size_t>(a->num) : 0;
}
}  // namespace

int PIK_SEC_GEN_ARRAY_proc(int op, Buffer* buf, Section* sec) {
  auto* a = static_cast<ArraySection*>(sec);
  const std::size_t n = a->nBytes > 0 ? static_cast<std::size_t>(a->nBytes) : 0;
  switch (op) {
    case PIK_OP_ENCODE: {
      // These five words are the 20 in GETSIZE. The last one written is n, not nBytes, so a
      // negative count goes out as 0 and matches the element bytes that follow.
      if (!buf->put_i32(a->num) || !buf->put_i32(a->elemSize) || !buf->put_i32(a->type) ||
          !buf->put_i32(a->hasTime) || !buf->put_i32(static_cast<std::int32_t>(n)))
        return 0;
      if (floats_converted(a)) {
        const std::size_t w = static_cast<std::size_t>(a->elemSize);
        std::size_t done = 0;
        // Only whole elements are converted. With n = 10 and w = 4 the loop writes two elements,
        // stops at done = 8, and the 2 bytes left are filled with zeros below, so exactly n bytes
        // come out.
        for (; done + w <= n; done += w) {
          // An element counts as present only if all its bytes lie inside the stored area. One
          // that is cut off or missing is written as 0.
          const bool have = done + w <= a->elements.len;
          if (w == 4) {
            float f = 0;
            // memcpy is used because the area is raw bytes; it needs neither alignment nor a float
            // object at that address.
            if (have) std::memcpy(&f, a->elements.data + done, 4);
            if (!buf->put_vaxf(f)) return 0;
          } else {
            double d = 0;
            if (have) std::memcpy(&d, a->elements.data + done, 8);
            if (!buf->put_vaxd(d)) return 0;
          }
        }
        if (!buf->put_zeros(n - done)) return 0;
      } else if (!put_area(buf, a->elements, n)) {
        return 0;
      }
      const std::size_t tb = time_bytes(a);
      // Times are written as 32-bit values one by one, taking the host's byte order out of the
      // file. Where the times area is shorter than num requires, zeros are written, so the length
      // still equals time_bytes().
      for (std::size_t off = 0; off < tb; off += 4) {
        std::uint32_t t = 0;
        if (off + 4 <= a->times.len) std::memcpy(&t, a->times.data + off, 4);
        if (!buf->put_u32(t)) return 0;
      }
      return 1;
    }
    case PIK_OP_DECODE: {
      if (!buf->get_i32(a->num) || !buf->get_i32(a->elemSize) || !buf->get_i32(a->type) ||
          !buf->get_i32(a->hasTime) || !buf->get_i32(a->nBytes))
        return 0;
      if (a->nBytes < 0 || static_cast<std::size_t>(a->nBytes) > buf->remaining()) return 0;
      const std::size_t nb = static_cast<std::size_t>(a->nBytes);
      if (!a->elements.allocate(nb)) return 0;
      if (floats_converted(a)) {
        // The elements are num reals; a byte count that disagrees marks a corrupt section.
        if (a->num < 0 || static_cast<std::uint64_t>(a->num) * a->elemSize != nb) return 0;
        // The check above makes nb an exact multiple of the element size, for example 3 elements
        // of 8 bytes only with nBytes 24. The last step therefore ends at nb and no write passes
        // the end of the area.
        for (std::size_t off = 0; off < nb; off += static_cast<std::size_t>(a->elemSize)) {
          if (a->elemSize == 4) {
            float f;
            if (!buf->get_vaxf(f)) return 0;
            std::memcpy(a->elements.data + off, &f, 4);
          } else {
            double d;
            if (!buf->get_vaxd(d)) return 0;
            std::memcpy(a->elements.data + off, &d, 8);
          }
        }
      } else if (!buf->get_bytes(a->elements.data, nb)) {
        return 0;
      }
      if (a->hasTime != 0) {
        // num has to be checked again here, because the plain byte copy above does not look at it.
        // remaining() now counts only what follows the elements, so it must cover the 4 bytes per
        // time.
        if (a->num < 0 || static_cast<std::uint64_t>(a->num) * 4 > buf->remaining()) return 0;
        if (!a->times.allocate(time_bytes(a))) return 0;
        for (std::size_t off = 0; off < a->times.len; off += 4) {
          std::uint32_t t;
          if (!buf->get_u32(t)) return 0;
          std::memcpy(a->times.data + off, &t, 4);
        }
      }
      return 1;
    }
    case PIK_OP_FREE:
      a->elements.reset();
      a->times.reset();
      return 1;
    case PIK_OP_GETSIZE:
      // The parts are added in 64 bits, as nBytes and 4 x num together can exceed 32 bits. For num
      // 5, nBytes 40 and times present, the body is 20 + 40 + 20 = 80 bytes.
      return body_length(20 + static_cast<std::int64_t>(n) + static_cast<std::int64_t>(time_bytes(a)));
    case PIK_OP_SHOW:
      show_common(a);
      show_int("num", a->num);
      show_int("elemSize", a->elemSize);
      show_int("type", a->type);
      show_int("hasTime", a->hasTime);
      show_int("nBytes", a->nBytes);
      return 1;
    case PIK_OP_HEADS: {
      char extra[64];
      std::snprintf(extra, sizeof extra, "num %" PRId32 " type %" PRId32, a->num, a->type);
      heads_line(a, extra);
      return 1;
    }
    default: return 1;
  }
}

// ===== Construction table ====================================================================

namespace {
template <class T>
Section* make(Handler h) {
  // The nothrow form reports lack of memory as a null pointer, which PIK_new passes on to its
  // caller.
  Section* s = new (std::nothrow) T;
  if (s) s->handler = h;
  return s;
}
}  // namespace

// The single place where a section type is tied to its handler, on which the handlers' downcasts
// depend. An id without a case still yields a plain Section carrying that id, so unknown sections
// can stay in the tree and be listed. The result is null when memory runs out.
Section* PIK_new(std::int32_t secID, std::int32_t instanceID) {
  Section* s;
  switch (secID) {
    case PIK_SEC: s = make<Section>(PIK_SEC_proc); break;
    case PIK_SEC_FIXED: s = make<FixedSection>(PIK_SEC_FIXED_proc); break;
    case PIK_SEC_GRP: s = make<GroupSection>(PIK_SEC_GRP_proc); break;
    case PIK_SEC_EOF: s = make<Section>(PIK_SEC_EOF_proc); break;
    case PIK_SEC_CMT: s = make<CommentSection>(PIK_SEC_CMT_proc); break;
    case PIK_SEC_GEN_RUN_DESC: s = make<GenRunDescSection>(PIK_SEC_GEN_RUN_DESC_proc); break;
    case PIK_SEC_GEN_HIST_HDR: s = make<HistHdrSection>(PIK_SEC_GEN_HIST_HDR_proc); break;
    case PIK_SEC_GEN_HIST_DAT: s = make<HistDatSection>(PIK_SEC_GEN_HIST_DAT_proc); break;
    case PIK_SEC_GEN_SCALER: s = make<ScalerSection>(PIK_SEC_GEN_SCALER_proc); break;
    case PIK_SEC_GEN_IND_VAR: s = make<IndVarSection>(PIK_SEC_GEN_IND_VAR_proc); break;
    case PIK_SEC_GEN_ARRAY: s = make<ArraySection>(PIK_SEC_GEN_ARRAY_proc); break;
    case PIK_SEC_WEL_TI_RUN_DESC: s = make<TiRunDescSection>(PIK_SEC_WEL_TI_RUN_DESC_proc); break;
    default: s = make<Section>(PIK_SEC_UNKNOWN_proc); break;
  }
  if (s) {
    s->secID = secID;
    s->instanceID = instanceID;
  }
  return s;
}

}  // namespace zeltra::pik
