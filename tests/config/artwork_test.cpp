// The images: every PNG (also inside icon.ico and icon.icns) is well formed with valid CRCs,
// the logo and the tray image have the exact chunk layout the program relies on, and the
// compiled-in pixels show transparent corners around the sun.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <tuple>
#include <string>
#include <vector>

#include "config/images.h"

namespace halvoran::config {
namespace {

// Opened in binary mode so that no platform translates line endings inside image data.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// PNG and ICNS store numbers with the high byte first. The uint8_t casts matter where char is
// signed: byte 0x89 would otherwise extend to 0xFFFFFF89 and spoil the other bytes. The caller
// must leave four bytes from the offset.
uint32_t be32(std::string_view b, std::size_t at) {
  return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 |
         uint32_t(uint8_t(b[at + 2])) << 8 | uint32_t(uint8_t(b[at + 3]));
}
// ICO stores the low byte first.
uint32_t le32(std::string_view b, std::size_t at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
         uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}
uint16_t le16(std::string_view b, std::size_t at) {
  return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8);
}

struct Chunk {
  std::string type;
  std::string data;
};

// The chunks of a PNG file; fails the test on a bad signature, length or CRC.
std::vector<Chunk> png_chunks(std::string_view png) {
  std::vector<Chunk> chunks;
  // The eight signature bytes, after which the first chunk starts at offset 8.
  EXPECT_TRUE(png.starts_with("\x89PNG\r\n\x1a\n"));
  std::size_t at = 8;
  // A chunk has 12 bytes besides its data: length, type and CRC, four each.
  while (at + 12 <= png.size()) {
    const uint32_t length = be32(png, at);
    // Stopping here leaves the offset short of the end, so the size check after the loop reports
    // the truncated chunk.
    if (at + 12 + length > png.size()) break;
    // The CRC covers type and data but not the length field. For an IHDR at offset 8 with 13 data
    // bytes, the body is 17 bytes from offset 12, the CRC is at 29 and the next chunk at 33.
    const std::string_view body = png.substr(at + 4, 4 + length);
    const uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size());
    EXPECT_EQ(crc, be32(png, at + 8 + length)) << "CRC of " << body.substr(0, 4);
    chunks.push_back({std::string(body.substr(0, 4)), std::string(body.substr(4))});
    at += 12 + length;
  }
  EXPECT_EQ(at, png.size()) << "trailing or truncated data";
  EXPECT_TRUE(!chunks.empty() && chunks.front().type == "IHDR" && chunks.back().type == "IEND");
  return chunks;
}

struct Header {
  uint32_t width, height;
  int depth, colour_type;
};

// Reads the fixed IHDR layout: width at 0, height at 4, then one byte each for depth and colour
// type. It takes the first chunk, so the list must not be empty.
Header ihdr(const std::vector<Chunk>& chunks) {
  const std::string& d = chunks.front().data;
  EXPECT_EQ(d.size(), 13u);
  // The explicit length keeps the zero bytes; built from the literal alone, the string would be
  // empty.
  EXPECT_EQ(d.substr(10), std::string("\0\0\0", 3));  // compression, filter, no interlace
  return {be32(d, 0), be32(d, 4), uint8_t(d[8]), uint8_t(d[9])};
}

std::vector<std::string> types(const std::vector<Chunk>& chunks) {
  std::vector<std::string> out;
  for (const Chunk& c : chunks) out.push_back(c.type);
  return out;
}

TEST(Artwork, InstallerIconsAreSquareRgbaPngs) {
  const struct {
    const char* file;
    uint32_t size;
  } cases[] = {{"32x32.png", 32}, {"128x128.png", 128}, {"128x128@2x.png", 256}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const Header h = ihdr(png_chunks(read_file(std::string(HALVORAN_SOURCE_DIR "/icons/") + c.file)));
    EXPECT_EQ(h.width, c.size);
    EXPECT_EQ(h.height, c.size);
    EXPECT_EQ(h.depth, 8);
    // Colour type 6 is RGB with alpha.
    EXPECT_EQ(h.colour_type, 6);
  }
}

TEST(Artwork, LogoIsAnOpaque192PixelTileWithItsDataSplitAt8192Bytes) {
  const auto chunks = png_chunks(read_file(HALVORAN_SOURCE_DIR "/web/logo.png"));
  const Header h = ihdr(chunks);
  EXPECT_EQ(h.width, 192u);
  EXPECT_EQ(h.height, 192u);
  EXPECT_EQ(h.depth, 8);
  // Colour type 2 is RGB without an alpha channel, hence opaque.
  EXPECT_EQ(h.colour_type, 2);
  // An assertion, because the lines below index the chunks by position.
  ASSERT_EQ(types(chunks), (std::vector<std::string>{"IHDR", "pHYs", "IDAT", "IDAT", "IEND"}));
  // 0x0b13 is 2835, given for both axes, and the final 1 sets the unit to the metre.
  EXPECT_EQ(chunks[1].data, std::string("\0\0\x0b\x13\0\0\x0b\x13\x01", 9));  // 2835 per metre
  // The first data chunk must be filled completely; the second takes the remainder.
  EXPECT_EQ(chunks[2].data.size(), 8192u);
  EXPECT_LE(chunks[3].data.size(), 8192u);
}

TEST(Artwork, TrayImageIsA44PixelRgbaPngWithOneDataChunk) {
  const auto chunks = png_chunks(read_file(HALVORAN_SOURCE_DIR "/icons/tray.png"));
  const Header h = ihdr(chunks);
  EXPECT_EQ(h.width, 44u);
  EXPECT_EQ(h.height, 44u);
  EXPECT_EQ(h.depth, 8);
  EXPECT_EQ(h.colour_type, 6);
  ASSERT_EQ(types(chunks), (std::vector<std::string>{"IHDR", "pHYs", "IDAT", "IEND"}));
  // 0x0b12 is 2834, one less than in the logo, so the two files' pHYs data are not
  // interchangeable.
  EXPECT_EQ(chunks[1].data, std::string("\0\0\x0b\x12\0\0\x0b\x12\x01", 9));  // 2834 per metre
}

TEST(Artwork, IcoHoldsValidPngsOfTheSizesItNames) {
  const std::string ico = read_file(HALVORAN_SOURCE_DIR "/icons/icon.ico");
  ASSERT_GE(ico.size(), 6u);
  // The ICO header is a reserved zero, type 1 for icons, and the number of entries.
  EXPECT_EQ(le16(ico, 0), 0);
  EXPECT_EQ(le16(ico, 2), 1);
  const uint16_t count = le16(ico, 4);
  EXPECT_GE(count, 4);
  for (uint16_t i = 0; i < count; ++i) {
    // Entries of 16 bytes follow the 6-byte header, so the second begins at 22.
    const std::size_t entry = 6 + 16u * i;
    // The width is a single byte, so 256 does not fit and is written as 0.
    const uint32_t side = uint8_t(ico[entry]) == 0 ? 256 : uint8_t(ico[entry]);
    // Within an entry, the image's byte size is at 8 and its offset from the start of the file at
    // 12.
    const uint32_t size = le32(ico, entry + 8), offset = le32(ico, entry + 12);
    ASSERT_LE(offset + size, ico.size());
    const Header h = ihdr(png_chunks(std::string_view(ico).substr(offset, size)));
    EXPECT_EQ(h.width, side);
    EXPECT_EQ(h.height, side);
    EXPECT_EQ(h.colour_type, 6);
  }
}

TEST(Artwork, IcnsHoldsValidPngsOfTheSizesItsTypesName) {
  const std::string icns = read_file(HALVORAN_SOURCE_DIR "/icons/icon.icns");
  ASSERT_GE(icns.size(), 8u);
  EXPECT_EQ(icns.substr(0, 4), "icns");
  // The length in the ICNS header counts the whole file, header included.
  EXPECT_EQ(be32(icns, 4), icns.size());
  // Pixel sides by element type; a type not listed here fails the test.
  const std::map<std::string, uint32_t> sides{{"icp4", 16}, {"icp5", 32}, {"icp6", 64},
                                              {"ic07", 128}, {"ic08", 256}, {"ic09", 512}};
  std::size_t at = 8, entries = 0;
  while (at + 8 <= icns.size()) {
    const std::string type = icns.substr(at, 4);
    const uint32_t length = be32(icns, at + 4);
    ASSERT_TRUE(sides.contains(type)) << type;
    ASSERT_LE(at + length, icns.size());
    // An element's length includes its own 8-byte header, so the PNG is 8 bytes shorter and the
    // next element starts at the offset plus the full length.
    const Header h = ihdr(png_chunks(std::string_view(icns).substr(at + 8, length - 8)));
    EXPECT_EQ(h.width, sides.at(type)) << type;
    at += length;
    ++entries;
  }
  EXPECT_EQ(at, icns.size());
  EXPECT_EQ(entries, sides.size());
}

uint8_t alpha(const RgbaImage& image, uint32_t x, uint32_t y) {
  // Pixels are stored row by row in four bytes, alpha last. In a 32-pixel image, (31, 31) gives
  // (31 * 32 + 31) * 4 + 3 = 4095, the last byte of 4096.
  return image.pixels[(y * image.width + x) * 4 + 3];
}

TEST(Artwork, WindowIconIsA32PixelTileWithTransparentCorners) {
  // Checks the pixels compiled into the program, not an icon file on disk.
  const RgbaImage icon = default_window_icon();
  ASSERT_EQ(icon.width, 32u);
  ASSERT_EQ(icon.height, 32u);
  ASSERT_EQ(icon.pixels.size(), 4096u);
  for (auto [x, y] : {std::pair{0u, 0u}, {31u, 0u}, {0u, 31u}, {31u, 31u}}) {
    EXPECT_EQ(alpha(icon, x, y), 0) << x << "," << y;
  }
  EXPECT_EQ(alpha(icon, 16, 2), 255);  // inside the tile
  // Orange-yellow at the lower left, purple at the upper right.
  const auto rgb = [&](uint32_t x, uint32_t y) {
    const auto p = icon.pixels.subspan((y * 32 + x) * 4, 3);
    return std::tuple{int(p[0]), int(p[1]), int(p[2])};
  };
  // Row 0 is the top, so y = 27 is near the bottom and y = 4 near the top.
  const auto [lr, lg, lb] = rgb(4, 27);
  const auto [ur, ug, ub] = rgb(27, 4);
  EXPECT_GT(lr, lb);
  EXPECT_GT(lg, 120);
  EXPECT_GT(ub, ug);
  EXPECT_LT(ug, 100);
}

TEST(Artwork, TrayImageIsABlackSunOnTransparency) {
  const RgbaImage tray = tray_image();
  ASSERT_EQ(tray.width, 44u);
  ASSERT_EQ(tray.height, 44u);
  ASSERT_EQ(tray.pixels.size(), 44u * 44 * 4);
  std::size_t opaque = 0;
  for (uint32_t y = 0; y < 44; ++y) {
    for (uint32_t x = 0; x < 44; ++x) {
      const std::size_t at = (y * 44 + x) * 4;
      // The OR is zero only when red, green and blue all are, so even fully transparent pixels
      // must be black.
      EXPECT_EQ(tray.pixels[at] | tray.pixels[at + 1] | tray.pixels[at + 2], 0) << x << "," << y;
      // Distances run from the pixel's centre to the image's centre at 22, hence the added half.
      const double dx = x + 0.5 - 22, dy = y + 0.5 - 22;
      // Compares squares to avoid a root. The ray pixel (22, 13) has offsets 0.5 and -8.5, giving
      // 72.5, which is within 121 and may be drawn.
      if (dx * dx + dy * dy > 11 * 11) {
        EXPECT_EQ(alpha(tray, x, y), 0) << x << "," << y;
      }
      if (alpha(tray, x, y) == 255) ++opaque;
    }
  }
  // This pixel's centre lies about 0.7 from the middle; the ring pixel tested next is about 3.5
  // away.
  EXPECT_EQ(alpha(tray, 22, 22), 0);    // the hole of the ring
  EXPECT_EQ(alpha(tray, 25, 22), 255);  // the ring
  EXPECT_EQ(alpha(tray, 22, 13), 255);  // the upper ray
  // A lower bound only, so that small changes in edge smoothing do not break the test.
  EXPECT_GT(opaque, 40u);
}

}  // namespace
}  // namespace halvoran::config
