// Little-endian reads from a byte span for the binary run-file readers. Offsets are checked by
// the callers (the header is read whole before any field is taken).
//
// State: none.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "output/text.h"

namespace zeltra::runfiles::le {

inline std::uint32_t u32(std::span<const unsigned char> b, std::size_t off) {
  return static_cast<std::uint32_t>(b[off]) | static_cast<std::uint32_t>(b[off + 1]) << 8 |
         static_cast<std::uint32_t>(b[off + 2]) << 16 | static_cast<std::uint32_t>(b[off + 3]) << 24;
}
inline std::int32_t i32(std::span<const unsigned char> b, std::size_t off) {
  return static_cast<std::int32_t>(u32(b, off));
}
inline std::int16_t i16(std::span<const unsigned char> b, std::size_t off) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(b[off] | b[off + 1] << 8));
}
inline float f32(std::span<const unsigned char> b, std::size_t off) {
  return std::bit_cast<float>(u32(b, off));
}
// A blank- or NUL-padded text field, both stripped at both ends.
inline std::string text(std::span<const unsigned char> b, std::size_t off, std::size_t len) {
  const std::string_view raw(reinterpret_cast<const char*>(b.data()) + off, len);
  // A NUL ends the text: what follows it is padding or garbage.
  return std::string(zeltra::trim(raw.substr(0, raw.find('\0'))));
}

}  // namespace zeltra::runfiles::le
