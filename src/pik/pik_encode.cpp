// Byte codec of PIK run files: VAX floating conversions and the encoding buffer.
#include "pik/pik_encode.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace zeltra::pik {

// ===== VAX F_floating ========================================================================

void float_to_vaxf(float value, unsigned char out[4]) {
  std::uint16_t w0 = 0, w1 = 0;
  // signbit also sees the sign of minus zero, which a comparison with zero would miss. The NaN
  // branch leaves this unused, so a NaN of either sign is stored as four zero bytes.
  const std::uint16_t sign = std::signbit(value) ? kVaxSign : 0;
  const float mag = std::fabs(value);
  if (std::isnan(value)) {
    // no meaningful value: zero
  } else if (mag == 0.0F) {
    // Minus zero keeps its sign bit over an exponent of 0, and vaxf_to_float turns that pattern
    // back into -0.0F.
    w0 = sign;
  } else if (std::isinf(mag)) {
    w0 = static_cast<std::uint16_t>(sign | kVaxMaxW0);
    w1 = kVaxMaxWn;
  } else {
    int k = 0;
    const float m = std::frexp(mag, &k);  // mag = m * 2^k, 0.5 <= m < 1: VAX's 0.1f form
    // The stored exponent is k plus 128. For 1.0F, m is 0.5 and k is 1, so e is 129, w0 becomes
    // 0x4080 and w1 is 0.
    const int e = k + 128;
    // The exponent field has eight bits. Magnitudes from 2^127 up give e = 256 and are stored with
    // the same pattern as infinity, so they read back as infinity.
    if (e > 255) {
      w0 = static_cast<std::uint16_t>(sign | kVaxMaxW0);
      w1 = kVaxMaxWn;
    } else if (e < 1) {
      // Magnitudes below 2^-128 have no exponent left and become a zero that keeps the sign.
      w0 = sign;
    } else {
      const auto frac = static_cast<std::uint32_t>(std::ldexp(m, 24));  // hidden bit at 23
      // The mask 0x7F drops the hidden bit, which would otherwise run into the lowest exponent
      // bit. The word with sign and exponent comes first in the output, ahead of the low fraction
      // bits.
      w0 = static_cast<std::uint16_t>(sign | (e << 7) | ((frac >> 16) & 0x7F));
      w1 = static_cast<std::uint16_t>(frac & 0xFFFF);
    }
  }
  store_le16(out, w0);
  store_le16(out + 2, w1);
}

float vaxf_to_float(const unsigned char in[4]) {
  const std::uint16_t w0 = load_le16(in), w1 = load_le16(in + 2);
  const bool negative = (w0 & kVaxSign) != 0;
  const std::uint16_t m0 = w0 & 0x7FFF;
  float mag;
  if (m0 == 0 && w1 == 0) {
    mag = 0.0F;
  } else if (m0 == kVaxMaxW0 && w1 == kVaxMaxWn) {
    mag = INFINITY;
  } else {
    const int e = m0 >> 7;
    if (e == 0) {
      mag = 0.0F;  // a "dirty zero": exponent 0 holds no value
    } else {
      // Puts back the hidden bit that is not stored. For w0 = 0x4080 and w1 = 0, frac is 2^23 and
      // e is 129, so the scaling by 2^(129 - 128 - 24) gives 1.0F.
      const std::uint32_t frac = 0x800000U | (static_cast<std::uint32_t>(m0 & 0x7F) << 16) | w1;
      mag = std::ldexp(static_cast<float>(frac), e - 128 - 24);
    }
  }
  return negative ? -mag : mag;
}

// ===== VAX D_floating ========================================================================

void double_to_vaxd(double value, unsigned char out[8]) {
  std::uint16_t w[4] = {0, 0, 0, 0};
  const std::uint16_t sign = std::signbit(value) ? kVaxSign : 0;
  const double mag = std::fabs(value);
  auto largest = [&] {
    w[0] = static_cast<std::uint16_t>(sign | kVaxMaxW0);
    w[1] = w[2] = w[3] = kVaxMaxWn;
  };
  if (std::isnan(value)) {
    // zero
  } else if (mag == 0.0) {
    w[0] = sign;
  } else if (std::isinf(mag)) {
    largest();
  } else {
    int k = 0;
    const double m = std::frexp(mag, &k);
    const int e = k + 128;
    // The exponent field is as narrow as in the F format, so a double such as 1e300 ends up as the
    // largest pattern, and one such as 1e-300 as a signed zero.
    if (e > 255) {
      largest();
    } else if (e < 1) {
      w[0] = sign;
    } else {
      // 53 significant bits (hidden bit included) followed by three zero bits: 56 bits.
      const std::uint64_t frac = static_cast<std::uint64_t>(std::ldexp(m, 53)) << 3;
      // The hidden bit sits at bit 55 of frac and is masked off here. The other 55 bits are spread
      // over the four words, highest first.
      w[0] = static_cast<std::uint16_t>(sign | (e << 7) | ((frac >> 48) & 0x7F));
      w[1] = static_cast<std::uint16_t>(frac >> 32);
      w[2] = static_cast<std::uint16_t>(frac >> 16);
      w[3] = static_cast<std::uint16_t>(frac);
    }
  }
  for (int i = 0; i < 4; ++i) store_le16(out + 2 * i, w[i]);
}

double vaxd_to_double(const unsigned char in[8]) {
  std::uint16_t w[4];
  for (int i = 0; i < 4; ++i) w[i] = load_le16(in + 2 * i);
  const bool negative = (w[0] & kVaxSign) != 0;
  const std::uint16_t m0 = w[0] & 0x7FFF;
  double mag;
  if (m0 == 0 && w[1] == 0 && w[2] == 0 && w[3] == 0) {
    mag = 0.0;
  } else if (m0 == kVaxMaxW0 && w[1] == kVaxMaxWn && w[2] == kVaxMaxWn && w[3] == kVaxMaxWn) {
    mag = INFINITY;
  } else {
    const int e = m0 >> 7;
    if (e == 0) {
      mag = 0.0;
    } else {
      // Rebuilds the 56-bit fraction with the hidden bit at bit 55. For 1.0, frac is 2^55, the
      // shift leaves 2^52, and the scaling by 2^(129 - 128 - 53) gives 1.0.
      const std::uint64_t frac = (std::uint64_t{0x80} | (m0 & 0x7F)) << 48 |
                                 static_cast<std::uint64_t>(w[1]) << 32 |
                                 static_cast<std::uint64_t>(w[2]) << 16 | w[3];
      // IEEE keeps 52 fraction bits: the last three of VAX's 55 are dropped, not rounded.
      mag = std::ldexp(static_cast<double>(frac >> 3), e - 128 - 53);
    }
  }
  return negative ? -mag : mag;
}

// ===== Encoding buffer =======================================================================

Buffer::~Buffer() {
  // With an image set, data_ points into memory that the shared pointer owns, so only bytes from
  // malloc or realloc are freed here.
  if (!image_) std::free(data_);
}

bool Buffer::assign(const unsigned char* bytes, std::size_t n) {
  // At least one byte is requested, so a null result means failure even for n = 0. The old
  // contents are released only after the copy, so a failed call leaves the buffer as it was.
  auto* p = static_cast<unsigned char*>(std::malloc(n ? n : 1));
  if (!p) return false;
  if (n) std::memcpy(p, bytes, n);
  if (!image_) std::free(data_);
  image_.reset();
  data_ = p;
  capacity_ = count_ = limit_ = n;
  pos_ = 0;
  return true;
}

// Takes a share in the image instead of copying its bytes. The image must not be null, since an
// empty one marks data_ as malloc memory to be freed later.
void Buffer::borrow(unsigned char* bytes, std::size_t n, std::shared_ptr<unsigned char[]> image) {
  // Must run before image_ is replaced, because the old image_ tells whether the buffer owns
  // data_.
  if (!image_) std::free(data_);
  image_ = std::move(image);
  data_ = bytes;
  capacity_ = count_ = limit_ = n;
  pos_ = 0;
}

// Hands out a pointer into the buffer itself, without a copy. A later grow or assign may move or
// free those bytes.
unsigned char* Buffer::take(std::size_t n) {
  if (!room_for_read(n)) return nullptr;
  unsigned char* p = data_ + pos_;
  pos_ += n;
  return p;
}

// Makes room for n bytes after count_, not after the position, which is why encode_one moves the
// position to count_ first. With count_ and capacity_ at 12, grow(20) gives a capacity of 32 with
// the new 20 bytes zeroed; count_ and limit_ stay as they are.
bool Buffer::grow(std::size_t n) {
  if (image_) return false;  // the bytes of a file image are read, never written
  // Keeps count_ + n from wrapping round to a small size that would pass the capacity test.
  if (n > SIZE_MAX - count_) return false;
  const std::size_t want = count_ + n;
  if (want <= capacity_) return true;
  auto* p = static_cast<unsigned char*>(std::realloc(data_, want ? want : 1));
  // A failed realloc leaves the old block valid, and data_ still points to it.
  if (!p) return false;
  std::memset(p + capacity_, 0, want - capacity_);
  data_ = p;
  capacity_ = want;
  return true;
}

bool Buffer::put_u16(std::uint16_t v) {
  if (!room_for_write(2)) return false;
  store_le16(data_ + pos_, v);
  pos_ += 2;
  produced();
  return true;
}

bool Buffer::put_u32(std::uint32_t v) {
  if (!room_for_write(4)) return false;
  store_le32(data_ + pos_, v);
  pos_ += 4;
  produced();
  return true;
}

bool Buffer::put_bytes(const void* p, std::size_t n) {
  if (!room_for_write(n)) return false;
  if (n) std::memcpy(data_ + pos_, p, n);
  pos_ += n;
  produced();
  return true;
}

bool Buffer::put_zeros(std::size_t n) {
  if (!room_for_write(n)) return false;
  if (n) std::memset(data_ + pos_, 0, n);
  pos_ += n;
  produced();
  return true;
}

bool Buffer::put_text(const Text& t) {
  const std::size_t n = stored_text_length(t);
  // Room for the length word and the text is checked together, so a length is not written without
  // its text.
  if (!room_for_write(2 + n)) return false;
  put_u16(static_cast<std::uint16_t>(n));
  // The text is dereferenced only when there are bytes to copy, so an absent one is stored as a
  // bare length of 0.
  return put_bytes(n ? t->data() : nullptr, n);
}

bool Buffer::put_vaxf(float v) {
  unsigned char b[4];
  float_to_vaxf(v, b);
  return put_bytes(b, 4);
}

bool Buffer::put_vaxd(double v) {
  unsigned char b[8];
  double_to_vaxd(v, b);
  return put_bytes(b, 8);
}

bool Buffer::get_u16(std::uint16_t& v) {
  if (!room_for_read(2)) return false;
  v = load_le16(data_ + pos_);
  pos_ += 2;
  return true;
}

bool Buffer::get_u32(std::uint32_t& v) {
  if (!room_for_read(4)) return false;
  v = load_le32(data_ + pos_);
  pos_ += 4;
  return true;
}

bool Buffer::get_i32(std::int32_t& v) {
  std::uint32_t u;
  if (!get_u32(u)) return false;
  v = static_cast<std::int32_t>(u);
  return true;
}

bool Buffer::get_bytes(void* p, std::size_t n) {
  if (!room_for_read(n)) return false;
  if (n) std::memcpy(p, data_ + pos_, n);
  pos_ += n;
  return true;
}

// On failure the position returns to the length word and t keeps its former value, unless memory
// runs out while it is being replaced.
bool Buffer::get_text(Text& t) {
  const std::size_t start = pos_;
  std::uint16_t n;
  if (!get_u16(n)) return false;
  if (!room_for_read(n)) {
    pos_ = start;
    return false;
  }
  const char* s = reinterpret_cast<const char*>(data_ + pos_);
  // A zero byte ends the text early. A stored length of 5 with the bytes a, b, 0, c, d gives "ab",
  // while the position moves 7 bytes in all.
  const void* nul = n ? std::memchr(s, 0, n) : nullptr;
  const std::size_t len = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - s) : n;
  try {
    t.emplace(s, len);
  } catch (const std::bad_alloc&) {
    pos_ = start;
    return false;
  }
  pos_ += n;  // the next field follows all n stored bytes, even past a zero byte
  return true;
}

bool Buffer::get_vaxf(float& v) {
  unsigned char b[4];
  if (!get_bytes(b, 4)) return false;
  v = vaxf_to_float(b);
  return true;
}

bool Buffer::get_vaxd(double& v) {
  unsigned char b[8];
  if (!get_bytes(b, 8)) return false;
  v = vaxd_to_double(b);
  return true;
}

}  // namespace zeltra::pik
