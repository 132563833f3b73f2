// Histogram packing of PIK run files: conversion between fixed bin widths (1, 2, 4 bytes) and
// the packed form (runs of bins sharing one width of 0, 1, 2 or 4 bytes, chosen by a greedy
// one-pass packer that weighs a new run header against the bytes it saves).
//
// State: none. The direction (packing writes file order from host-order bins, unpacking the
// reverse) is an argument, not library-wide state, so every routine here is a pure function of
// its inputs and can be tested alone.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zeltra::pik {

enum class PackDirection { pack, unpack };

constexpr int kPackedWidth = 0;          // "width" 0 on either side: the packed form
constexpr int kRunHeaderBytes = 3;       // bin count (2 bytes) and width (1 byte)
constexpr int kMaxRunBins = 0xFFFF;      // the bin count of a run is 16 bits

// Width in bytes needed for a value: 0, 1, 2 or 4 (there is no 3-byte width).
int n_bytes_needed(std::uint32_t value);

// Bin k of an array of bins of the given width (1, 2 or 4), unsigned; little-endian when
// file_order, host order otherwise. 0 for any other width.
std::uint32_t varBinArray(const void* area, int k, int width, bool file_order);

// The extent of one run: its bin count and the width of the run after it.
struct RunChoice {
  int count;
  int next_width;
};
// Chooses the run that starts at bin `start` of `bins` (width in_width; little-endian when
// file_order, host order otherwise) with width b, `remaining` bins being left from start on.
RunChoice next_few_bins(const void* bins, int in_width, int start, int remaining, int b,
                        bool file_order = false);

// The one routine behind packing and unpacking. nBins bins of in_width (in_bytes bytes at most
// are read from `in`) to out_width; whole runs of one width are converted at a time. Fixed-width input to width 0 packs in either direction
// (out == nullptr only counts the bytes); a packed input is unpacked only in the unpacking
// direction, the one that knows the length of the stream. A
// packed stream is read run by run; the first run that is malformed or reaches beyond
// in_bytes or beyond nBins ends the unpacking, and the bins after it are 0. Result: bytes
// produced (unpacking: nBins x out_width), 0 for an unsupported pair of widths.
int PIK_SEC_GEN_HIST_dopack(PackDirection dir, int nBins, int in_width, const void* in,
                            std::size_t in_bytes, int out_width, void* out);

// How many of nBins bins a packed stream of in_bytes bytes describes: nBins when it is sound,
// otherwise the bins before its first run that is malformed or reaches beyond the stream or
// beyond nBins (from there on unpacking delivers zeros). Reads only the run headers.
int packed_bins_described(int nBins, const void* in, std::size_t in_bytes);

// Packing: host-order bins in, file order (little-endian, or the packed stream) out. The input
// holds nBins x in_width bytes.
int PIK_SEC_GEN_HIST_pack(int nBins, int in_width, const void* in, int out_width, void* out);
// Unpacking: file order in (in_bytes bytes available), host-order bins out.
int PIK_SEC_GEN_HIST_unpack(int nBins, int in_width, const void* in, std::size_t in_bytes,
                            int out_width, void* out);

// The same two under the access API's names.
int PIK_pack(int nBins, int in_width, const void* in, int out_width, void* out);
int PIK_unpack(int nBins, int in_width, const void* in, int out_width, void* out,
               std::size_t in_bytes);

}  // namespace zeltra::pik
