/*
 * Checks that ConvertToBgrx turns rows of several pixel layouts into four bytes a pixel: blue,
 * green, red and zero. Masks builds a format from a bit depth, byte order and colour masks;
 * Convert runs one row through the conversion and packs each pixel as 0xRRGGBB to compare with the
 * table. Palette rows and IsBgrx are checked after the table.
 */
#include <gtest/gtest.h>
#include <vector>

#include "core/PixelFormat.h"

namespace {

// The blue, green, red bytes of each pixel of one converted row.
std::vector<std::uint32_t> Convert(const PixelFormat& format, const std::vector<std::uint8_t>& row, int width) {
  // Filled with 0xAA so that a fourth byte left unwritten fails the check for 0 below.
  std::vector<std::uint8_t> out(std::size_t(width) * 4, 0xAA);
  ConvertToBgrx(format, row.data(), row.size(), width, 1, out.data(), out.size());
  std::vector<std::uint32_t> rgb;
  for (int x = 0; x < width; ++x) {
    EXPECT_EQ(out[std::size_t(x) * 4 + 3], 0);
    rgb.push_back(std::uint32_t(out[std::size_t(x) * 4 + 2]) << 16 | std::uint32_t(out[std::size_t(x) * 4 + 1]) << 8 |
                  out[std::size_t(x) * 4]);
  }
  return rgb;
}

PixelFormat Masks(int bits, bool bigEndian, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  PixelFormat f;
  f.bitsPerPixel = bits;
  f.bigEndian = bigEndian;
  f.red = r, f.green = g, f.blue = b;
  return f;
}

}  // namespace

TEST(PixelFormat, LayoutsConvertToBgrx) {
  const struct {
    const char* name;
    PixelFormat format;
    std::vector<std::uint8_t> row;
    // One entry per pixel, as its count is the width passed to Convert. Channels are scaled to
    // 0-255, not just shifted: bytes 10 84 read as 0x8410, red 16 of 31, green 32 of 63, blue 16
    // of 31, which gives 0x848284.
    std::vector<std::uint32_t> rgb;
  } cases[] = {
      {"16-bit 5-6-5",
       Masks(16, false, 0xf800, 0x07e0, 0x001f),
       {0x00, 0xf8, 0xe0, 0x07, 0x1f, 0x00, 0x10, 0x84},
       {0xff0000, 0x00ff00, 0x0000ff, 0x848284}},
      {"16-bit big-endian", Masks(16, true, 0xf800, 0x07e0, 0x001f), {0xf8, 0x00, 0xff, 0xff}, {0xff0000, 0xffffff}},
      {"15-bit", Masks(16, false, 0x7c00, 0x03e0, 0x001f), {0x00, 0x7c, 0xff, 0x7f}, {0xff0000, 0xffffff}},
      {"30-bit deep colour",
       Masks(32, false, 0x3ff00000, 0xffc00, 0x3ff),
       {0x00, 0x00, 0xf0, 0x3f, 0xff, 0x03, 0x00, 0x00, 0x00, 0x02, 0x08, 0x20},
       {0xff0000, 0x0000ff, 0x808080}},
      {"24-bit packed",
       Masks(24, false, 0xff0000, 0xff00, 0xff),
       {0x33, 0x22, 0x11, 0x66, 0x55, 0x44},
       {0x112233, 0x445566}},
      {"32-bit RGBX big-endian", Masks(32, true, 0xff000000, 0xff0000, 0xff00), {0x11, 0x22, 0x33, 0x00}, {0x112233}},
  };
  for (const auto& c : cases) EXPECT_EQ(Convert(c.format, c.row, int(c.rgb.size())), c.rgb) << c.name;

  PixelFormat indexed;
  indexed.bitsPerPixel = 8;
  indexed.indexed = true;
  indexed.palette[0] = 0x000000;
  indexed.palette[7] = 0xabcdef;
  indexed.palette[255] = 0xffffff;
  EXPECT_EQ(Convert(indexed, {7, 255, 0}, 3), (std::vector<std::uint32_t>{0xabcdef, 0xffffff, 0x000000}));

  EXPECT_TRUE(Masks(32, false, 0xff0000, 0xff00, 0xff).IsBgrx());
  EXPECT_FALSE(Masks(32, false, 0x3ff00000, 0xffc00, 0x3ff).IsBgrx());
  // The same masks in big-endian order put the unused byte first in memory, so such a row cannot
  // pass as BGRX.
  EXPECT_FALSE(Masks(32, true, 0xff0000, 0xff00, 0xff).IsBgrx());
}
