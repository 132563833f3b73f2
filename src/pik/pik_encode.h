// Byte codec of PIK run files: the explicit little-endian integer helpers, texts, the VAX F and
// D floating conversions, and the encoding buffer through which every section is encoded and
// decoded.
//
// State: none outside the Buffer objects callers own. Every value in a run file is stored least
// significant byte first whatever the host, so nothing here ever copies host integers to bytes
// directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace zeltra::pik {

// ===== Byte-order helpers ====================================================================

inline std::uint16_t load_le16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t load_le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void store_le16(unsigned char* p, std::uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
inline void store_le32(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

// ===== VAX floating point ====================================================================
//
// Run files keep reals in the VAX F (4 bytes) and D (8 bytes) formats: sign, excess-128
// exponent, hidden-bit fraction 0.1f, in 16-bit little-endian words. Two special pairs are
// consulted first in both directions: zero <-> zero (sign kept) and infinity <-> the largest
// magnitude pattern (W0 = 0x7FFF, the other words 0xFFFF).
//
// Values outside the range both formats share are clamped rather than wrapped: finite
// magnitudes at or above 2^127 become the largest magnitude (which reads back as infinity,
// as an IEEE overflow would), nonzero magnitudes below 2^-128 and NaNs become zero. Stored
// patterns with exponent 0 (other than zero itself) read as zero; stored singles with exponent
// 1 or 2 read as the nearest IEEE single (subnormal).

constexpr std::uint16_t kVaxMaxW0 = 0x7FFF;  // largest magnitude, first word (sign clear)
constexpr std::uint16_t kVaxMaxWn = 0xFFFF;  // largest magnitude, the other words
constexpr std::uint16_t kVaxSign = 0x8000;

void float_to_vaxf(float value, unsigned char out[4]);
float vaxf_to_float(const unsigned char in[4]);
void double_to_vaxd(double value, unsigned char out[8]);
double vaxd_to_double(const unsigned char in[8]);

// ===== Texts =================================================================================
//
// A text is a 16-bit length n and n bytes, no terminator. In memory a text is absent
// (std::nullopt, written as n = 0) or a string that holds no NUL (a decoded text ends at the
// first zero byte of its stored bytes). No text longer than 65535 bytes can be stored; longer
// ones are cut when written.

using Text = std::optional<std::string>;
constexpr std::size_t kMaxTextLength = 0xFFFF;

inline std::size_t stored_text_length(const Text& t) {
  return t ? (t->size() < kMaxTextLength ? t->size() : kMaxTextLength) : 0;
}

// ===== Encoding buffer =======================================================================
//
// A growable byte area with a read/write position. Encoding appends at the position (the
// area is grown first by exactly the section's size) and counts the bytes produced; decoding
// reads at the position up to `limit`, the end of the section being decoded, and every read
// that would cross it fails, so no field can reach beyond the bytes present.
//
// A buffer may also decode bytes it does not own: a slice of the image of a whole file read
// into memory at once. Such a buffer copies nothing, refuses every write, and hands out the
// image (`image()`) so that a section can keep a large data area inside it instead of copying.

class Buffer {
 public:
  Buffer() = default;
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  ~Buffer();

  // A buffer over bytes to decode (copied; the limit is their length).
  bool assign(const unsigned char* bytes, std::size_t n);
  // A buffer over n bytes of a file image, decoded in place (the limit is their length).
  void borrow(unsigned char* bytes, std::size_t n, std::shared_ptr<unsigned char[]> image);
  // The file image a borrowing buffer decodes; empty for a buffer that owns its bytes.
  const std::shared_ptr<unsigned char[]>& image() const { return image_; }
  // The next n bytes in place, the position moved past them; nullptr (nothing moved) when
  // they would reach past the limit.
  unsigned char* take(std::size_t n);
  // Makes room for n more bytes after those produced; new bytes are zero. False when memory
  // runs out (the buffer is unchanged).
  bool grow(std::size_t n);

  // --- encoding: each writes at the position, advances it and counts the bytes. Writing past
  // the grown area is refused (the call returns false and nothing is written).
  bool put_u16(std::uint16_t v);
  bool put_u32(std::uint32_t v);
  bool put_i32(std::int32_t v) { return put_u32(static_cast<std::uint32_t>(v)); }
  bool put_bytes(const void* p, std::size_t n);
  bool put_zeros(std::size_t n);
  bool put_text(const Text& t);
  bool put_vaxf(float v);
  bool put_vaxd(double v);

  // --- decoding: each reads at the position and advances it; false (nothing read) when the
  // value would reach past the limit.
  bool get_u16(std::uint16_t& v);
  bool get_u32(std::uint32_t& v);
  bool get_i32(std::int32_t& v);
  bool get_bytes(void* p, std::size_t n);
  bool get_text(Text& t);
  bool get_vaxf(float& v);
  bool get_vaxd(double& v);

  std::size_t remaining() const { return limit_ > pos_ ? limit_ - pos_ : 0; }

  unsigned char* data() { return data_; }
  const unsigned char* data() const { return data_; }
  std::size_t capacity() const { return capacity_; }
  std::size_t count() const { return count_; }
  std::size_t pos() const { return pos_; }
  void set_pos(std::size_t p) { pos_ = p; }
  std::size_t limit() const { return limit_; }
  void set_limit(std::size_t l) { limit_ = l < capacity_ ? l : capacity_; }

 private:
  bool room_for_write(std::size_t n) const {
    return !image_ && n <= capacity_ && pos_ <= capacity_ - n;
  }
  bool room_for_read(std::size_t n) const { return n <= limit_ && pos_ <= limit_ - n; }
  void produced() {
    if (pos_ > count_) count_ = pos_;
  }

  unsigned char* data_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t pos_ = 0;
  std::size_t count_ = 0;
  std::size_t limit_ = 0;
  std::shared_ptr<unsigned char[]> image_;  // set while borrowing: data_ lies inside it
};

}  // namespace zeltra::pik
