// The point buffer of the plot front-end: points poured in by the callers, with their styles.
//
// Owns the shared block of points (the x values `dopltx`, the y values `doplty`, the styles
// `dopltl`, capacity 10000) and its counters: `npt` points held, the limit `maxpt` set by
// doplmx, and `ignpt`, the points refused since the buffer was last emptied because it was at
// its limit. Also the point style cell and how a picture reads it.
//
// A style is a 4-byte cell holding either up to four characters (blank-padded) or a 32-bit
// signed integer, so callers pass integer codes through the same argument as characters:
//
//   four blanks              line point, joined to the previous line point
//   a negative integer -c    coloured dots; a run of them sets colour index c (above 8: 1),
//                            which stays in force for the line points after it
//   one character + blanks   marker: PGPLOT symbol = the character's code
//   anything else (0 ... 7)  marker: symbol marker_symbol(k) in colour index k + 1 (above 8: 1)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace zeltra::plot {

constexpr std::int32_t kMaxPoints = 10000;

class PointStyle {
 public:
  // Four blanks: a line point.
  constexpr PointStyle() { bytes_.fill(' '); }
  // An integer style code (a negative colour, or a marker code), stored as its four bytes.
  PointStyle(std::int32_t code) { std::memcpy(bytes_.data(), &code, 4); }  // NOLINT: implicit
  // Up to four characters, blank-padded.
  PointStyle(std::string_view chars) {  // NOLINT: implicit
    bytes_.fill(' ');
    std::memcpy(bytes_.data(), chars.data(), chars.size() < 4 ? chars.size() : 4);
  }
  PointStyle(const char* chars) : PointStyle(chars ? std::string_view(chars) : "") {}  // NOLINT

  static PointStyle line() { return PointStyle(); }

  // The cell read as a 32-bit integer (the byte order of the machine, as it was stored).
  std::int32_t as_integer() const {
    std::int32_t k;
    std::memcpy(&k, bytes_.data(), 4);
    return k;
  }
  bool is_line() const { return bytes_ == std::array<char, 4>{' ', ' ', ' ', ' '}; }
  // A negative integer: a run of coloured dots. Four blanks never read as negative.
  bool is_colour() const { return !is_line() && as_integer() < 0; }
  // One character followed by three blanks (tested after the two kinds above).
  bool is_character() const { return bytes_[1] == ' ' && bytes_[2] == ' ' && bytes_[3] == ' '; }
  char character() const { return bytes_[0]; }

  const std::array<char, 4>& bytes() const { return bytes_; }
  friend bool operator==(const PointStyle& a, const PointStyle& b) { return a.bytes_ == b.bytes_; }

 private:
  std::array<char, 4> bytes_;
};

// Shared block of points and its counters.
struct PointBuffer {
  std::array<float, kMaxPoints> dopltx{};
  std::array<float, kMaxPoints> doplty{};
  std::array<PointStyle, kMaxPoints> dopltl{};
  std::int32_t npt = 0;            // points held
  std::int32_t maxpt = kMaxPoints;  // point limit, never above the capacity
  std::int32_t ignpt = 0;          // points refused since the buffer was last emptied
};
extern PointBuffer point_buffer;

// Adds a point: refused (and counted in ignpt) when npt has reached maxpt.
void add_point(float x, float y, PointStyle style);
// Empties the buffer (npt = ignpt = 0).
void clear_points();
// maxpt = n, held to 0 ... kMaxPoints so that the buffer can never overflow.
void set_point_limit(std::int32_t n);

// Marker code k -> PGPLOT symbol: 1 -> 4, 2 -> 7, 3 -> 10, 4 -> 11, 5 -> 12, 6 -> 5, 7 -> 3;
// any other code is its own symbol.
std::int32_t marker_symbol(std::int32_t k);
// Colour index of a marker code k: k + 1, or 1 when that is above 8 (or below 1).
std::int32_t marker_colour(std::int32_t k);
// Colour index of a coloured-dot style -c: c, or 1 when c is above 8.
std::int32_t dot_colour(std::int32_t k);

}  // namespace zeltra::plot
