// Feeds arbitrary bytes to the run-file library as a PIK file.
//
// Two readings of the same bytes:
//  1. As a file on disk, opened and read through the by-reference wrappers the way the run
//     loader does it (open, run description, every histogram header and its bins, scalers,
//     titles, close), and then through the remaining getters of the access API (variables and
//     their arrays, comments), every area sized exactly from what the API reports so that a
//     getter writing one byte too many is caught by the address sanitizer. Each histogram's
//     bins are also stored back into the tree and must read back the same.
//  2. From memory: the section decoder over the bytes as one buffer, the file reader over a
//     memory stream (which reads it whole) against the stream read section by section (the
//     two trees must encode alike), the sequential seek, and the encoder on the tree that was
//     read.
// Whatever the bytes are, every call must return, and the tree must encode again.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pik/fpik_friendly.h"
#include "pik/pik.h"
#include "pik/pik_friendly.h"
#include "pik/pik_sections.h"

namespace {

using namespace zeltra::pik;

// Larger histograms and arrays are skipped: the loader refuses them too, and the fuzzer
// should not spend its time filling megabytes.
constexpr std::int64_t kMaxAreaBytes = std::int64_t{1} << 22;
// Items looked at per group (numbers 1..kMaxItems and a few outside).
constexpr int kMaxItems = 64;

const std::string& scratch_file() {
  static const std::string name = "/tmp/fuzz_pikread_" + std::to_string(::getpid()) + ".pik";
  return name;
}

// A heap area of exactly n bytes (at least 1), filled with a marker so that reads of
// untouched bytes stay defined.
std::vector<unsigned char> area_of(std::int64_t n) {
  return std::vector<unsigned char>(static_cast<std::size_t>(std::max<std::int64_t>(n, 1)), 0xA5);
}

// A text getter through its wrapper into areas of a few lengths: the result must stay inside
// the area and come back blank-padded.
template <class Get, class... Args>
void texts_through(Get get, Args... args) {
  for (int len : {1, 2, 40, 255}) {
    std::vector<char> area(static_cast<std::size_t>(len), 'x');
    const int r = get(args..., area.data(), &len);
    if (r != 0 && r != 1) std::abort();
    if (r == 1 && std::find(area.begin(), area.end(), '\0') != area.end()) std::abort();
  }
}

// ----- Reading 1: the run loader's calls, then the rest of the access API ---------------------

void read_like_the_loader(const std::uint8_t* data, std::size_t size) {
  const std::string& file = scratch_file();
  std::FILE* fp = std::fopen(file.c_str(), "wb");
  if (!fp) return;
  if (size) std::fwrite(data, 1, size, fp);
  std::fclose(fp);

  // The loader hands the name in a blank-padded area of 80 characters.
  char name[80];
  std::memset(name, ' ', sizeof name);
  std::memcpy(name, file.data(), std::min(file.size(), sizeof name));
  const int name_len = sizeof name;
  int format = 0;
  const int h = fpik_openread(name, &name_len, &format);
  if (h < 0) return;
  if (h >= kMaxHandles) std::abort();

  int kind = 0;
  fpik_getrundesc(&h, &kind);
  int value = 0;
  fpik_getexptnumber(&h, &value);
  fpik_getrunnumber(&h, &value);
  fpik_getelapsedsec(&h, &value);
  fpik_gettimebegin(&h, &value);
  fpik_gettimeend(&h, &value);
  texts_through(fpik_gettitle, &h);
  texts_through(fpik_getlab, &h);
  texts_through(fpik_getarea, &h);
  texts_through(fpik_getmethod, &h);
  texts_through(fpik_getapparatus, &h);
  texts_through(fpik_getinsert, &h);
  texts_through(fpik_getsample, &h);
  texts_through(fpik_getorient, &h);
  texts_through(fpik_getdas, &h);
  texts_through(fpik_getexperimenter, &h);
  texts_through(fpik_gettemperature, &h);
  texts_through(fpik_getfield, &h);
  texts_through(fpik_getsubtitle, &h);
  texts_through(fpik_getcomment1, &h);
  texts_through(fpik_getcomment2, &h);
  texts_through(fpik_getcomment3, &h);

  int type = 0, count = 0;
  if (fpik_getscalers(&h, &type, &count) == 1) {
    const int last = std::min(std::max(count, 0), kMaxItems) + 1;
    for (int k = 0; k <= last; ++k) {
      int counts[2] = {0, 0};
      fpik_getscalercounts(&h, &k, counts);
      texts_through(fpik_getscalerlabel, &h, &k);
    }
  }

  if (fpik_gethists(&h, &type, &count) == 1) {
    const int last = std::min(std::max(count, 0), kMaxItems) + 1;
    for (int k = 0; k <= last; ++k) {
      int nbins = 0, width = 0;
      const int have_bins = fpik_gethistnumbins(&h, &k, &nbins);
      fpik_gethistfsperbin(&h, &k, &value);
      fpik_gethistt0_ps(&h, &k, &value);
      fpik_gethistt0_bin(&h, &k, &value);
      fpik_gethistgoodbin1(&h, &k, &value);
      fpik_gethistgoodbin2(&h, &k, &value);
      fpik_gethistbkgd1(&h, &k, &value);
      fpik_gethistbkgd2(&h, &k, &value);
      fpik_gethistnumevents(&h, &k, &value);
      fpik_gethistnumbytes(&h, &k, &value);
      fpik_gethisttype(&h, &k, &value);
      double seconds = 0;
      fpik_gethistsecondsperbin(&h, &k, &seconds);
      texts_through(fpik_gethisttitle, &h, &k);
      if (fpik_gethistbytesperbin(&h, &k, &width) != 1) width = 0;
      // Bins are delivered as 32-bit counts when packed, otherwise at their stored width.
      const int delivered = width == 0 ? 4 : width;
      const std::int64_t need =
          have_bins == 1 && nbins > 0 ? std::int64_t{nbins} * delivered : 0;
      if (need > kMaxAreaBytes) continue;
      std::vector<unsigned char> bins = area_of(need);
      const int r = fpik_gethistdata(&h, &k, bins.data());
      if (r != 0 && r != 1) std::abort();
      // The bins stored again (packed or at their width, in the tree only: the handle was
      // opened for reading) must come back the same, whatever the file held before.
      if (r == 1 && need > 0 && (width == 0 || width == 1 || width == 2 || width == 4)) {
        if (PIK_setHistData(h, k, bins.data()) != 1) std::abort();
        std::vector<unsigned char> again = area_of(need);
        if (PIK_getHistData(h, k, again.data()) != 1 || again != bins) std::abort();
      }
      void* stored = nullptr;
      PIK_getHistpData(h, k, &stored);
    }
  }

  if (PIK_getIndVars(h, &type, &count) == 1) {
    const int last = std::min(std::max(count, 0), kMaxItems) + 1;
    for (int k = 0; k <= last; ++k) {
      double real = 0;
      PIK_getIndVarLow(h, k, &real);
      PIK_getIndVarHigh(h, k, &real);
      PIK_getIndVarMean(h, k, &real);
      PIK_getIndVarStddev(h, k, &real);
      PIK_getIndVarSkewness(h, k, &real);
      texts_through(fpik_getindvarname, &h, &k);
      texts_through(fpik_getindvardescription, &h, &k);
      texts_through(fpik_getindvarunits, &h, &k);
      int num = 0, elem = 0, dtype = 0, has_time = 0;
      if (PIK_getIndVarNumData(h, k, &num) != 1) continue;
      PIK_getIndVarElemSize(h, k, &elem);
      PIK_getIndVarDataType(h, k, &dtype);
      PIK_getIndVarHasTime(h, k, &has_time);
      if (num <= 0) num = 0;
      // The caller sizes the element area from num and elemSize (32-bit for packed integers).
      const std::int64_t w = dtype == kArrayIntegers && elem == 0 ? 4 : std::max(elem, 0);
      const std::int64_t need = std::int64_t{num} * w;
      if (need > kMaxAreaBytes || 4 * std::int64_t{num} > kMaxAreaBytes) continue;
      std::vector<unsigned char> elements = area_of(need);
      PIK_getIndVarData(h, k, elements.data());
      std::vector<unsigned char> times = area_of(4 * std::int64_t{num});
      PIK_getIndVarTimeData(h, k, times.data());
      void* p = nullptr;
      PIK_getIndVarpData(h, k, &p);
      PIK_getIndVarpTimeData(h, k, &p);
    }
  }

  if (PIK_getComments(h, &type, &count) == 1) {
    const int last = std::min(std::max(count, 0), kMaxItems) + 1;
    for (int k = 0; k <= last; ++k) {
      PIK_getCommentPrev(h, k, &value);
      PIK_getCommentNext(h, k, &value);
      PIK_getCommentTime(h, k, &value);
      texts_through(fpik_getcommentauthor, &h, &k);
      texts_through(fpik_getcommenttitle, &h, &k);
      texts_through(fpik_getcommentbody, &h, &k);
    }
  }

  if (fpik_closeread(&h) != 1) std::abort();
  if (fpik_closeread(&h) != 0) std::abort();  // the handle is free again
}

// ----- Reading 2: the core from memory ------------------------------------------------------

void decode_from_memory(const std::uint8_t* data, std::size_t size) {
  // The section decoder over the bytes as one buffer, section after section.
  Buffer buf;
  if (!buf.assign(data, size)) return;
  for (int n = 0; n < 4096; ++n) {
    const std::size_t before = buf.pos();
    Section* s = PIK_decode(&buf);
    if (!s) {
      if (buf.pos() != before) std::abort();  // a failed decode leaves the position alone
      break;
    }
    if (buf.pos() != before + static_cast<std::uint32_t>(s->size) || buf.pos() > size)
      std::abort();
    if (PIK_getSize(s) < 0) std::abort();
    PIK_free(s);
  }

  // The stream reader over a memory stream, then the tree encoded again.
  if (size == 0) return;
  std::FILE* f = ::fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
  if (!f) return;
  Section* tree = PIK_readFile(f);
  // The same bytes walked section by section from the stream must give the same tree as the
  // whole file read into memory at once.
  std::rewind(f);
  Section* streamed = PIK_read(f, PIK_MODE_CHAIN);
  if ((tree == nullptr) != (streamed == nullptr)) std::abort();
  if (tree) {
    Buffer out, again;
    if (!PIK_encode(&out, tree, PIK_MODE_CHAIN)) std::abort();
    if (!PIK_encode(&again, streamed, PIK_MODE_CHAIN)) std::abort();
    if (out.count() != again.count() || std::memcmp(out.data(), again.data(), out.count()) != 0)
      std::abort();
    PIK_free(streamed);
    PIK_setSizes(tree);
    PIK_search(tree, PIK_SEC_GRP, PIK_HIST_GROUP, PIK_SEC_GEN_HIST_DAT, 1);
    PIK_free(tree);
  }
  std::rewind(f);
  PIK_fseek(f, PIK_SEC_GRP, PIK_HIST_RUN_FORMAT, PIK_SEC_GRP, PIK_HIST_GROUP, PIK_SEC_GEN_HIST_DAT,
            2);
  std::rewind(f);
  PIK_fseek(f, PIK_SEC_GRP, PIK_HIST_RUN_FORMAT, PIK_SEC_GEN_RUN_DESC, 1);
  if (PIK_fseekFirst(f) >= 0) PIK_free(PIK_read(f, PIK_MODE_MEMBERS));
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  read_like_the_loader(data, size);
  decode_from_memory(data, size);
  return 0;
}
