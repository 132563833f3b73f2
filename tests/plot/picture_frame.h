// Reading a drawn picture back: the numbers of a recorded PGPLOT call, and where world
// coordinates land on the pixels of a PNG picture, from the calls recorded while it was drawn
// (pgqvsz: the view surface in inches, pgvsiz: the viewport, pgswin: the window).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "plot/png_image.h"

namespace zeltra::plot::testing {

// The numbers of a recorded call such as "pgswin(0,1.1,-2,3)"; a text argument gives NaN.
inline std::vector<double> call_args(const std::string& call) {
  std::vector<double> v;
  std::size_t at = call.find('(') + 1;
  while (at < call.size()) {
    std::size_t end = call.find_first_of(",)", at);
    if (call[at] == '"') {
      end = call.find('"', at + 1) + 1;
      v.push_back(NAN);
    } else {
      v.push_back(std::strtod(call.c_str() + at, nullptr));
    }
    at = end + 1;
  }
  return v;
}

class PictureFrame {
 public:
  // From the first pgqvsz, pgvsiz and pgswin among `calls`, for an image `width` x `height`
  // pixels; valid() is false when one of them is missing.
  PictureFrame(const std::vector<std::string>& calls, unsigned width, unsigned height)
      : height_(height) {
    for (const std::string& c : calls) {
      if (vsz_.empty() && c.rfind("pgqvsz", 0) == 0) vsz_ = call_args(c);
      if (vp_.empty() && c.rfind("pgvsiz", 0) == 0) vp_ = call_args(c);
      if (w_.empty() && c.rfind("pgswin", 0) == 0) w_ = call_args(c);
    }
    if (valid()) dpi_ = width / (vsz_[2] - vsz_[1]);
  }
  bool valid() const { return vsz_.size() >= 5 && vp_.size() >= 4 && w_.size() >= 4; }
  // The window (world coordinates of the viewport's edges).
  double xlo() const { return w_[0]; }
  double xhi() const { return w_[1]; }
  double ylo() const { return w_[2]; }
  double yhi() const { return w_[3]; }
  // Pixel column of world x and pixel row (from the top) of world y.
  double px(double x) const { return (vp_[0] + (x - w_[0]) / (w_[1] - w_[0]) * (vp_[1] - vp_[0])) * dpi_; }
  double py(double y) const {
    return height_ - (vp_[2] + (y - w_[2]) / (w_[3] - w_[2]) * (vp_[3] - vp_[2])) * dpi_;
  }
  int column(double x) const { return static_cast<int>(std::lround(px(x))); }
  int row(double y) const { return static_cast<int>(std::lround(py(y))); }

 private:
  std::vector<double> vsz_, vp_, w_;
  unsigned height_;
  double dpi_ = 0.0;
};

// The colours giza gives the first four curves of the 3-D view's stack (colour indices 4, 2,
// 3, 6: blue, red, green, purple), as RGB.
struct Rgb {
  int r, g, b;
};
inline constexpr Rgb kStackRgb[] = {{0, 0, 255}, {237, 43, 43}, {46, 140, 87}, {148, 0, 212}};

// Which of those four colours a pixel shows (0 ... 3), or -1 for anything else: greys (texts,
// frame and their antialiased edges) and pixels far from every one of them.
inline int stack_colour_at(const PngImage& image, unsigned x, unsigned y) {
  const std::uint8_t* p = &image.rgb[3 * (static_cast<std::size_t>(y) * image.width + x)];
  if (std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) < 40) return -1;
  int best = -1;
  double best_d = 90.0;  // antialiased edges lie between a colour and white
  for (int c = 0; c < 4; ++c) {
    const double d = std::hypot(p[0] - kStackRgb[c].r, p[1] - kStackRgb[c].g, p[2] - kStackRgb[c].b);
    if (d < best_d) {
      best_d = d;
      best = c;
    }
  }
  return best;
}

// The column and row of the highest pixel of stack colour `colour`; column -1 when there is
// none.
inline void highest_pixel(const PngImage& image, int colour, int& column, int& row) {
  column = -1;
  row = -1;
  for (unsigned y = 0; y < image.height; ++y) {
    for (unsigned x = 0; x < image.width; ++x) {
      if (stack_colour_at(image, x, y) == colour) {
        column = static_cast<int>(x);
        row = static_cast<int>(y);
        return;
      }
    }
  }
}

// The frame of a picture drawn by the program itself (where no PGPLOT calls are recorded): its
// sides are the first and the last column, its top and bottom the first and the last row, in
// which more than a quarter of the pixels are dark. -1 when there is no such line.
inline bool dark_pixel(const PngImage& image, unsigned x, unsigned y) {
  const std::uint8_t* p = &image.rgb[3 * (static_cast<std::size_t>(y) * image.width + x)];
  return p[0] < 160 && p[1] < 160 && p[2] < 160;
}
struct DarkLines {
  int first = -1, last = -1;
};
inline DarkLines dark_lines(const PngImage& image, bool columns) {
  const unsigned lines = columns ? image.width : image.height;
  const unsigned along = columns ? image.height : image.width;
  DarkLines d;
  for (unsigned i = 0; i < lines; ++i) {
    unsigned n = 0;
    for (unsigned j = 0; j < along; ++j) n += (columns ? dark_pixel(image, i, j) : dark_pixel(image, j, i)) ? 1 : 0;
    if (n > along / 4) {
      if (d.first < 0) d.first = static_cast<int>(i);
      d.last = static_cast<int>(i);
    }
  }
  return d;
}
struct FrameSides {
  int left = -1, right = -1;
};
inline FrameSides frame_sides(const PngImage& image) {
  const DarkLines d = dark_lines(image, true);
  return {d.first, d.last};
}
struct FrameRows {
  int top = -1, bottom = -1;
};
inline FrameRows frame_rows(const PngImage& image) {
  const DarkLines d = dark_lines(image, false);
  return {d.first, d.last};
}

}  // namespace zeltra::plot::testing
