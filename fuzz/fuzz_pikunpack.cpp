// Feeds arbitrary bytes to the histogram unpacker as a packed stream.
//
// Input layout: 2 bytes (little-endian) the bin count, 1 byte selecting the output width
// (1, 2 or 4 from its low bits; without its top bit the count is cut to 10 bits, so most runs
// stay short and fast), then the packed stream itself. The output area is exactly nBins x width bytes
// on the heap, so one bin too many is an address-sanitizer report. The result is compared
// with a slow reference unpacker (runs read one by one; the first run that is malformed,
// reaches beyond the stream or beyond nBins ends it, the bins after it are 0). The bins are
// then packed again (into an area of exactly the size the packer reports when only counting)
// and must unpack to the same bins; the same stream read as fixed-width bins must convert
// without reading past its end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pik/pik_pack.h"

namespace {

using namespace zeltra::pik;

std::vector<std::uint32_t> reference_unpack(int n, const std::uint8_t* in, std::size_t len) {
  std::vector<std::uint32_t> bins(static_cast<std::size_t>(n), 0);
  std::size_t p = 0;
  std::size_t d = 0;
  while (d < bins.size()) {
    if (len - p < 3) break;
    const std::size_t c = in[p] | (in[p + 1] << 8);
    const std::size_t w = in[p + 2];
    if (w != 0 && w != 1 && w != 2 && w != 4) break;
    if (c > bins.size() - d || c * w > len - p - 3) break;
    for (std::size_t i = 0; i < c; ++i) {
      std::uint32_t v = 0;
      for (std::size_t b = 0; b < w; ++b) v |= std::uint32_t{in[p + 3 + i * w + b]} << (8 * b);
      bins[d + i] = v;
    }
    p += 3 + c * w;
    d += c;
  }
  return bins;
}

std::uint32_t bin_at(const std::vector<unsigned char>& area, std::size_t k, int width) {
  switch (width) {
    case 1: return area[k];
    case 2: {
      std::uint16_t v;
      std::memcpy(&v, &area[2 * k], 2);
      return v;
    }
    default: {
      std::uint32_t v;
      std::memcpy(&v, &area[4 * k], 4);
      return v;
    }
  }
}

std::uint32_t low_bytes(std::uint32_t v, int width) {
  return width == 4 ? v : v & ((std::uint32_t{1} << (8 * width)) - 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const int n = (data[0] | (data[1] << 8)) & ((data[2] & 0x80) ? 0xFFFF : 0x3FF);
  static const int kWidths[] = {1, 2, 4, 4};
  const int width = kWidths[data[2] & 3];
  const std::uint8_t* stream = data + 3;
  const std::size_t len = size - 3;
  if (n == 0) {
    // Nothing may be written for an empty histogram.
    unsigned char none = 0x5A;
    if (PIK_unpack(0, kPackedWidth, stream, width, &none, len) != 0 || none != 0x5A) std::abort();
    return 0;
  }

  // Packed stream to bins of the chosen width.
  std::vector<unsigned char> out(static_cast<std::size_t>(n) * width, 0xA5);
  const int produced = PIK_unpack(n, kPackedWidth, len ? stream : nullptr, width, out.data(), len);
  if (produced != n * width) std::abort();
  const std::vector<std::uint32_t> want = reference_unpack(n, stream, len);
  for (int k = 0; k < n; ++k)
    if (bin_at(out, static_cast<std::size_t>(k), width) != low_bytes(want[k], width)) std::abort();

  // Packed again and unpacked: the same bins.
  const int packed_len = PIK_pack(n, width, out.data(), kPackedWidth, nullptr);
  if (packed_len < 3) std::abort();
  std::vector<unsigned char> packed(static_cast<std::size_t>(packed_len));
  if (PIK_pack(n, width, out.data(), kPackedWidth, packed.data()) != packed_len) std::abort();
  std::vector<unsigned char> again(out.size(), 0x5A);
  PIK_unpack(n, kPackedWidth, packed.data(), width, again.data(), packed.size());
  if (again != out) std::abort();

  // The stream taken as fixed-width bins instead (a header that says 1, 2 or 4 bytes per bin
  // over data that are shorter): bins past the data read as 0.
  for (int in_width : {1, 2, 4}) {
    std::vector<unsigned char> fixed(static_cast<std::size_t>(n) * 4, 0xA5);
    if (PIK_unpack(n, in_width, len ? stream : nullptr, 4, fixed.data(), len) != n * 4)
      std::abort();
    for (int k = 0; k < n; ++k) {
      std::uint32_t v = 0;
      const std::size_t at = static_cast<std::size_t>(k) * in_width;
      if (at + in_width <= len)
        for (int b = 0; b < in_width; ++b) v |= std::uint32_t{stream[at + b]} << (8 * b);
      if (bin_at(fixed, static_cast<std::size_t>(k), 4) != v) std::abort();
    }
  }
  return 0;
}
