// Histogram packing: fixed-width conversion, the greedy packer and the bounded unpacker.
#include "pik/pik_pack.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <type_traits>

#include "pik/pik_encode.h"

namespace zeltra::pik {

namespace {

bool fixed_width(int w) { return w == 1 || w == 2 || w == 4; }

// ===== Whole runs of bins ====================================================================
//
// Bins of one width are converted run by run, never bin by bin through a switch: each pair of
// widths has its own loop. Whole blocks of kBlock bins go through a loop of fixed length,
// which the compiler turns into vector code even at the optimisation levels where it
// vectorises nothing of unknown length; the few bins left over go one by one.

constexpr std::size_t kBlock = 16;

template <int W>
using Uint = std::conditional_t<W == 1, std::uint8_t,
                                std::conditional_t<W == 2, std::uint16_t, std::uint32_t>>;

// Bin i of width W at p, little-endian when `le` (file order), host order otherwise.
template <int W, bool Le>
inline std::uint32_t load_bin(const unsigned char* p, std::size_t i) {
  p += i * W;
  if constexpr (W == 1) {
    return *p;
  } else if constexpr (!Le || std::endian::native == std::endian::little) {
    Uint<W> v;
    std::memcpy(&v, p, W);
    return v;
  } else if constexpr (W == 2) {
    return load_le16(p);
  } else {
    return load_le32(p);
  }
}

// Stores the low W bytes of v as bin i at p, little-endian when `le`, host order otherwise.
template <int W, bool Le>
inline void store_bin(unsigned char* p, std::size_t i, std::uint32_t v) {
  p += i * W;
  if constexpr (W == 1) {
    *p = static_cast<unsigned char>(v);
  } else if constexpr (!Le || std::endian::native == std::endian::little) {
    const auto u = static_cast<Uint<W>>(v);
    std::memcpy(p, &u, W);
  } else if constexpr (W == 2) {
    store_le16(p, static_cast<std::uint16_t>(v));
  } else {
    store_le32(p, v);
  }
}

// c bins of width In to width Out: a wider output zero-extends, a narrower keeps the low
// bytes. InLe/OutLe: which side is in file order.
template <int In, bool InLe, int Out, bool OutLe>
void convert_run(const unsigned char* __restrict in, unsigned char* __restrict out, std::size_t c) {
  if constexpr (In == Out && (InLe == OutLe || In == 1 || std::endian::native == std::endian::little)) {
    std::memcpy(out, in, c * In);
  } else {
    std::size_t i = 0;
    for (; i + kBlock <= c; i += kBlock)
      for (std::size_t j = 0; j < kBlock; ++j)
        store_bin<Out, OutLe>(out, i + j, load_bin<In, InLe>(in, i + j));
    for (; i < c; ++i) store_bin<Out, OutLe>(out, i, load_bin<In, InLe>(in, i));
  }
}

using RunConverter = void (*)(const unsigned char*, unsigned char*, std::size_t);

template <bool InLe, bool OutLe, int In>
RunConverter converter_to(int out_width) {
  switch (out_width) {
    case 1: return convert_run<In, InLe, 1, OutLe>;
    case 2: return convert_run<In, InLe, 2, OutLe>;
    case 4: return convert_run<In, InLe, 4, OutLe>;
    default: return nullptr;
  }
}

// The loop converting runs of in_width bins to out_width (both 1, 2 or 4); in file order on
// the side that the direction says.
template <bool InLe, bool OutLe>
RunConverter converter(int in_width, int out_width) {
  switch (in_width) {
    case 1: return converter_to<InLe, OutLe, 1>(out_width);
    case 2: return converter_to<InLe, OutLe, 2>(out_width);
    case 4: return converter_to<InLe, OutLe, 4>(out_width);
    default: return nullptr;
  }
}

RunConverter converter(PackDirection dir, bool packed_output, int in_width, int out_width) {
  // Packing reads host order; unpacking file order. Output: file order when packing (the
  // packed stream is always file order), host order when unpacking.
  if (dir == PackDirection::unpack) {
    return packed_output ? converter<true, true>(in_width, out_width)
                         : converter<true, false>(in_width, out_width);
  }
  return converter<false, true>(in_width, out_width);
}

// ===== Packed streams ========================================================================

// Packs into out (or only counts when out is nullptr). The input bins are little-endian when
// in_file_order (packing in the unpacking direction), host order otherwise.
std::int64_t pack_stream(int n, int in_width, const void* in, bool in_file_order,
                         unsigned char* out) {
  const auto* bins = static_cast<const unsigned char*>(in);
  const PackDirection dir = in_file_order ? PackDirection::unpack : PackDirection::pack;
  std::int64_t produced = 0;
  int d = 0;
  int width = n_bytes_needed(varBinArray(in, 0, in_width, in_file_order));
  while (d < n) {
    const RunChoice run = next_few_bins(in, in_width, d, n - d, width, in_file_order);
    if (out) {
      unsigned char* p = out + produced;
      store_le16(p, static_cast<std::uint16_t>(run.count));
      p[2] = static_cast<unsigned char>(width);
      if (width != 0)
        converter(dir, true, in_width, width)(bins + static_cast<std::size_t>(d) * in_width,
                                              p + kRunHeaderBytes,
                                              static_cast<std::size_t>(run.count));
    }
    produced += kRunHeaderBytes + static_cast<std::int64_t>(run.count) * width;
    d += run.count;
    width = run.next_width;
  }
  return produced;
}

// The run that starts at byte p of a packed stream of in_bytes bytes: its bin count and width.
// False when the run is malformed (no such width, a header cut short), reaches beyond the
// stream, or holds more than `room` bins: the stream is corrupt from there on.
bool packed_run(const unsigned char* in, std::size_t in_bytes, std::size_t p, int room,
                int& count, int& width) {
  if (p > in_bytes || in_bytes - p < kRunHeaderBytes) return false;
  count = load_le16(in + p);
  width = in[p + 2];
  if (width != 0 && !fixed_width(width)) return false;
  if (count > room) return false;
  const std::size_t body = static_cast<std::size_t>(count) * static_cast<std::size_t>(width);
  return body <= in_bytes - p - kRunHeaderBytes;
}

// Unpacks run by run into n bins of out_width; the bins after the first bad run are 0.
// Result: the bins the stream delivered.
int unpack_stream(int n, const unsigned char* in, std::size_t in_bytes, int out_width,
                  unsigned char* out) {
  std::size_t p = 0;
  int d = 0;
  RunConverter convert[5] = {};
  for (int w : {1, 2, 4}) convert[w] = converter(PackDirection::unpack, false, w, out_width);
  int c = 0, w = 0;
  while (d < n && packed_run(in, in_bytes, p, n - d, c, w)) {
    unsigned char* to = out + static_cast<std::size_t>(d) * out_width;
    if (w == 0) {
      std::memset(to, 0, static_cast<std::size_t>(c) * out_width);
    } else {
      convert[w](in + p + kRunHeaderBytes, to, static_cast<std::size_t>(c));
    }
    p += kRunHeaderBytes + static_cast<std::size_t>(c) * w;
    d += c;
  }
  if (d < n) std::memset(out + static_cast<std::size_t>(d) * out_width, 0,
                         static_cast<std::size_t>(n - d) * out_width);
  return d;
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
    const std::size_t have =
        std::min(in_bytes / static_cast<std::size_t>(in_width), static_cast<std::size_t>(nBins));
    auto* to = static_cast<unsigned char*>(out);
    if (have) converter(dir, false, in_width, out_width)(static_cast<const unsigned char*>(in), to, have);
    std::memset(to + have * out_width, 0, (static_cast<std::size_t>(nBins) - have) * out_width);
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
    unpack_stream(nBins, static_cast<const unsigned char*>(in), in_bytes, out_width,
                  static_cast<unsigned char*>(out));
    return nBins * out_width;
  }
  return 0;
}

int packed_bins_described(int nBins, const void* in, std::size_t in_bytes) {
  if (nBins <= 0 || (!in && in_bytes > 0)) return 0;
  const auto* stream = static_cast<const unsigned char*>(in);
  std::size_t p = 0;
  int d = 0, c = 0, w = 0;
  while (d < nBins && packed_run(stream, in_bytes, p, nBins - d, c, w)) {
    p += kRunHeaderBytes + static_cast<std::size_t>(c) * w;
    d += c;
  }
  return d;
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
