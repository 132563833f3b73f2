// Histogram packing: fixed-width conversion, the greedy packer and the bounded unpacker.
#include "pik/pik_pack.h"

#include <climits>
#include <cstring>

#include "pik/pik_encode.h"

namespace zeltra::pik {

namespace {

bool fixed_width(int w) { return w == 1 || w == 2 || w == 4; }

void put_bin(void* area, int k, int width, std::uint32_t v, bool file_order) {
  auto* p = static_cast<unsigned char*>(area) + static_cast<std::size_t>(k) * width;
  switch (width) {
    case 1: *p = static_cast<unsigned char>(v); break;
    case 2:
      if (file_order) {
        store_le16(p, static_cast<std::uint16_t>(v));
      } else {
        const auto h = static_cast<std::uint16_t>(v);
        std::memcpy(p, &h, 2);
      }
      break;
    case 4:
      if (file_order) {
        store_le32(p, v);
      } else {
        std::memcpy(p, &v, 4);
      }
      break;
    default: break;
  }
}

// Packs into out (or only counts when out is nullptr). The input bins are little-endian when
// in_file_order (packing in the unpacking direction), host order otherwise.
std::int64_t pack_stream(int n, int in_width, const void* in, bool in_file_order,
                         unsigned char* out) {
  std::int64_t produced = 0;
  int d = 0;
  int width = n_bytes_needed(varBinArray(in, 0, in_width, in_file_order));
  while (d < n) {
    const RunChoice run = next_few_bins(in, in_width, d, n - d, width, in_file_order);
    if (out) {
      unsigned char* p = out + produced;
      store_le16(p, static_cast<std::uint16_t>(run.count));
      p[2] = static_cast<unsigned char>(width);
      for (int i = 0; i < run.count && width != 0; ++i)
        put_bin(p + kRunHeaderBytes, i, width, varBinArray(in, d + i, in_width, in_file_order),
                true);
    }
    produced += kRunHeaderBytes + static_cast<std::int64_t>(run.count) * width;
    d += run.count;
    width = run.next_width;
  }
  return produced;
}

void unpack_stream(int n, const unsigned char* in, std::size_t in_bytes, int out_width,
                   void* out) {
  std::memset(out, 0, static_cast<std::size_t>(n) * out_width);
  std::size_t p = 0;
  int d = 0;
  while (d < n) {
    if (p > in_bytes || in_bytes - p < kRunHeaderBytes) return;
    const int c = load_le16(in + p);
    const int w = in[p + 2];
    if (w != 0 && !fixed_width(w)) return;  // no such width: the stream is corrupt
    if (c > n - d) return;                  // more bins than the histogram has
    const std::size_t body = static_cast<std::size_t>(c) * static_cast<std::size_t>(w);
    if (body > in_bytes - p - kRunHeaderBytes) return;  // the run reaches past the data
    for (int i = 0; i < c && w != 0; ++i)
      put_bin(out, d + i, out_width, varBinArray(in + p + kRunHeaderBytes, i, w, true), false);
    p += kRunHeaderBytes + body;
    d += c;
  }
}

}  // namespace

int n_bytes_needed(std::uint32_t value) {
  if (value == 0) return 0;
  if (value <= 0xFF) return 1;
  if (value <= 0xFFFF) return 2;
  return 4;
}

std::uint32_t varBinArray(const void* area, int k, int width, bool file_order) {
  const auto* p = static_cast<const unsigned char*>(area) + static_cast<std::size_t>(k) * width;
  switch (width) {
    case 1: return *p;
    case 2: {
      if (file_order) return load_le16(p);
      std::uint16_t h;
      std::memcpy(&h, p, 2);
      return h;
    }
    case 4: {
      if (file_order) return load_le32(p);
      std::uint32_t h;
      std::memcpy(&h, p, 4);
      return h;
    }
    default: return 0;
  }
}

RunChoice next_few_bins(const void* bins, int in_width, int start, int remaining, int b,
                        bool file_order) {
  if (remaining <= 0) return {0, b};
  int i = 0;     // bins accepted into the run
  int j = 0;     // of those, accepted only tentatively (narrower than b)
  int f = b;     // width proposed for the next run
  int h = b;     // width of the previous tentative bin
  int keep = 0;  // bytes the tentative bins cost inside this run
  int move = 0;  // bytes they would cost in runs of their own
  for (;;) {
    const int e = n_bytes_needed(varBinArray(bins, start + i, in_width, file_order));
    if (e == b) {
      ++i;
      if (j > 0) {
        j = 0;
        f = b;
        h = b;
        keep = 0;
        move = 0;
      }
    } else if (e > b) {
      return {i, e};  // a wider bin starts the next run; tentative bins stay in this one
    } else {
      if (f == b) f = e;
      if (e != h) {
        move += e + kRunHeaderBytes;
        h = e;
      } else {
        move += e;
      }
      keep += b;
      // Narrower bins are worth a run of their own once they save the header needed to come
      // back to width b; ties go to the cut.
      if (keep >= move + kRunHeaderBytes) return {i - j, f};
      ++i;
      ++j;
    }
    if (i >= remaining || i >= kMaxRunBins) return {i, e};
  }
}

int PIK_SEC_GEN_HIST_dopack(PackDirection dir, int nBins, int in_width, const void* in,
                            std::size_t in_bytes, int out_width, void* out) {
  if (nBins <= 0 || (!in && in_bytes > 0)) return 0;
  if (static_cast<std::int64_t>(nBins) * 4 > INT_MAX) return 0;
  const bool in_file = dir == PackDirection::unpack;
  if (fixed_width(in_width) && fixed_width(out_width)) {
    if (!out) return 0;
    // Bins beyond the input present read as 0.
    const std::size_t have = in_bytes / static_cast<std::size_t>(in_width);
    for (int k = 0; k < nBins; ++k) {
      const std::uint32_t v =
          static_cast<std::size_t>(k) < have ? varBinArray(in, k, in_width, in_file) : 0;
      put_bin(out, k, out_width, v, !in_file);
    }
    return nBins * out_width;
  }
  if (fixed_width(in_width) && out_width == kPackedWidth) {
    // Either direction packs; only the byte order of the input bins differs.
    if (!in || in_bytes / static_cast<std::size_t>(in_width) < static_cast<std::size_t>(nBins)) return 0;
    const std::int64_t n = pack_stream(nBins, in_width, in, in_file, nullptr);
    if (n > INT_MAX) return 0;
    if (out) pack_stream(nBins, in_width, in, in_file, static_cast<unsigned char*>(out));
    return static_cast<int>(n);
  }
  // Unpacking needs the length of the stream, which only the unpacking entry is given.
  if (dir == PackDirection::unpack && in_width == kPackedWidth && fixed_width(out_width)) {
    if (!out) return 0;
    unpack_stream(nBins, static_cast<const unsigned char*>(in), in_bytes, out_width, out);
    return nBins * out_width;
  }
  return 0;
}

int PIK_SEC_GEN_HIST_pack(int nBins, int in_width, const void* in, int out_width, void* out) {
  const std::size_t in_bytes =
      nBins > 0 && fixed_width(in_width) ? static_cast<std::size_t>(nBins) * in_width : 0;
  return PIK_SEC_GEN_HIST_dopack(PackDirection::pack, nBins, in_width, in, in_bytes, out_width,
                                 out);
}

int PIK_SEC_GEN_HIST_unpack(int nBins, int in_width, const void* in, std::size_t in_bytes,
                            int out_width, void* out) {
  return PIK_SEC_GEN_HIST_dopack(PackDirection::unpack, nBins, in_width, in, in_bytes, out_width,
                                 out);
}

int PIK_pack(int nBins, int in_width, const void* in, int out_width, void* out) {
  return PIK_SEC_GEN_HIST_pack(nBins, in_width, in, out_width, out);
}

int PIK_unpack(int nBins, int in_width, const void* in, int out_width, void* out,
               std::size_t in_bytes) {
  return PIK_SEC_GEN_HIST_unpack(nBins, in_width, in, in_bytes, out_width, out);
}

}  // namespace zeltra::pik
