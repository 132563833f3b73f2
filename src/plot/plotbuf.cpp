// The point buffer: adding points, emptying, the limit, and the marker map.
#include "plot/plotbuf.h"

namespace zeltra::plot {

// Filled in when the program is built (constinit): no code clears and blanks its 120 kB at
// every start.
constinit PointBuffer point_buffer;

void add_point(float x, float y, PointStyle style) {
  PointBuffer& b = point_buffer;
  if (b.npt >= b.maxpt) {
    ++b.ignpt;
    return;
  }
  const auto i = static_cast<std::size_t>(b.npt);
  b.dopltl[i] = style;
  b.dopltx[i] = x;
  b.doplty[i] = y;
  ++b.npt;
}

void clear_points() {
  point_buffer.npt = 0;
  point_buffer.ignpt = 0;
}

void set_point_limit(std::int32_t n) {
  // A limit above the capacity would let points be written past the arrays: it is held at the
  // capacity. A negative limit refuses every point, as a limit of 0 does.
  if (n > kMaxPoints) n = kMaxPoints;
  if (n < 0) n = 0;
  point_buffer.maxpt = n;
}

std::int32_t marker_symbol(std::int32_t k) {
  switch (k) {
    case 1: return 4;   // circle
    case 2: return 7;   // triangle
    case 3: return 10;  // concave square
    case 4: return 11;  // diamond
    case 5: return 12;  // star
    case 6: return 5;   // cross
    case 7: return 3;   // asterisk
    default: return k;
  }
}

std::int32_t marker_colour(std::int32_t k) {
  const std::int64_t c = static_cast<std::int64_t>(k) + 1;
  return (c > 8 || c < 1) ? 1 : static_cast<std::int32_t>(c);
}

std::int32_t dot_colour(std::int32_t k) {
  const std::int64_t c = -static_cast<std::int64_t>(k);
  return (c > 8 || c < 1) ? 1 : static_cast<std::int32_t>(c);
}

}  // namespace zeltra::plot
