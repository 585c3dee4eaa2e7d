/*
 * Checks that the pixel buffer fits the stated size, then hands it to libpng's simplified write
 * API; failures come back as text.
 */
#include "platform/backend/gtk/png_file.h"

#include <cstring>

#include <png.h>

#include <fmt/format.h>

namespace platform::gtk {

std::expected<void, std::string> write_png_file(const std::filesystem::path& path,
                                                const RgbaImage& image) {
  // Four bytes a pixel: 16x16 needs exactly 1024. The size_t cast keeps the product from being
  // computed in a narrower type.
  if (image.width == 0 || image.height == 0 ||
      image.pixels.size() != size_t(image.width) * image.height * 4) {
    return std::unexpected(fmt::format("invalid image {}x{} with {} bytes", image.width,
                                       image.height, image.pixels.size()));
  }
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = image.width;
  png.height = image.height;
  png.format = PNG_FORMAT_RGBA;
  // The zeros mean no conversion to 8 bits and tightly packed rows.
  if (!png_image_write_to_file(&png, path.c_str(), 0, image.pixels.data(), 0, nullptr)) {
    std::string message = png.message;
    png_image_free(&png);
    return std::unexpected(fmt::format("{}: {}", path.string(), message));
  }
  return {};
}

}  // namespace platform::gtk
