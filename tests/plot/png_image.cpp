/*
 * Reads a PNG file's size straight from its header bytes and, when built with libpng, decodes its
 * pixels to RGB for the picture tests.
 */
#include "png_image.h"

#include <algorithm>

#include "support/files.h"

#ifdef ZELTRA_HAVE_LIBPNG
#include <png.h>
#endif

namespace zeltra::plot::testing {

// True without libpng means only that the size was read, so callers check has_pixels before using
// rgb. On false, image may already be partly filled.
bool read_png(const std::string& path, PngImage& image) {
  const std::string file = zeltra::testing::read_file(path);
  const std::vector<unsigned char> bytes(file.begin(), file.end());
  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // 24 bytes cover the signature (8), chunk length and type (8), width and height (8), which keeps
  // be32(20) in bounds.
  if (bytes.size() < 24 || !std::equal(kSignature, kSignature + 8, bytes.begin())) return false;
  auto be32 = [&](std::size_t at) {
    return (unsigned{bytes[at]} << 24) | (unsigned{bytes[at + 1]} << 16) |
           (unsigned{bytes[at + 2]} << 8) | unsigned{bytes[at + 3]};
  };
  // The IHDR chunk comes first: length, "IHDR", width, height.
  image.width = be32(16);
  image.height = be32(20);
  image.has_pixels = false;
#ifdef ZELTRA_HAVE_LIBPNG
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) return false;
  png.format = PNG_FORMAT_RGB;
  image.rgb.resize(PNG_IMAGE_SIZE(png));
  // Transparent pixels are blended onto white, so they count as background.
  const png_color white{255, 255, 255};
  if (!png_image_finish_read(&png, &white, image.rgb.data(), 0, nullptr)) return false;
  image.has_pixels = true;
#endif
  return true;
}

}  // namespace zeltra::plot::testing
