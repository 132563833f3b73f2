// Reading back a PNG picture for the tests: its size from the header, and (with libpng) its
// pixels as RGB.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zeltra::plot::testing {

struct PngImage {
  unsigned width = 0, height = 0;
  bool has_pixels = false;          // false without libpng: only the size is known
  std::vector<std::uint8_t> rgb;    // width * height * 3, rows from the top

  bool white(unsigned x, unsigned y) const {
    const std::uint8_t* p = &rgb[3 * (static_cast<std::size_t>(y) * width + x)];
    return p[0] > 240 && p[1] > 240 && p[2] > 240;
  }
  // Blue, the colour of index 4.
  bool blue(unsigned x, unsigned y) const {
    const std::uint8_t* p = &rgb[3 * (static_cast<std::size_t>(y) * width + x)];
    return p[2] > 150 && p[0] < 120 && p[1] < 120;
  }
};

// False when the file is not a PNG file.
bool read_png(const std::string& path, PngImage& image);

}  // namespace zeltra::plot::testing
