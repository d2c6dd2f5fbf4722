/*
 * Brings pixels of many layouts to one four-byte layout and turns pictures upright. ConvertToBgrx
 * reads each pixel with ReadPixel, then scales its colours with one Channel per mask or looks them
 * up in the palette. OrientPixels takes four-byte pixels, so other layouts need converting first.
 * The caller provides the target in both cases.
 */
#include "core/PixelFormat.h"

#include <bit>
#include <cstring>
#include <vector>

// A little-endian 0x00RRGGBB lies in memory as BB GG RR 00, hence the test on byte order beside
// the masks.
bool PixelFormat::IsBgrx() const {
  return bitsPerPixel == 32 && !bigEndian && !indexed && red == 0xff0000 && green == 0x00ff00 && blue == 0x0000ff;
}

namespace {

// One colour of a pixel value: where it sits and how it scales to 8 bits.
struct Channel {
  // Mask 0xf800 gives shift 11 and max 31. shift must stay declared before max, which is computed
  // from it. A zero mask is kept apart because its 32 trailing zeros would make an invalid shift.
  explicit Channel(std::uint32_t mask) : shift(mask ? std::countr_zero(mask) : 0), max(mask ? mask >> shift : 0) {}
  std::uint32_t operator()(std::uint32_t value) const {
    if (max == 0) return 0;
    const std::uint64_t v = (value >> shift) & max;
    // Adding max / 2 rounds to the nearest: 16 of 31 gives (4080 + 15) / 31 = 132. Wide masks need
    // the 64-bit product.
    return static_cast<std::uint32_t>((v * 255 + max / 2) / max);
  }
  int shift;
  std::uint32_t max;
};

std::uint32_t ReadPixel(const std::uint8_t* p, int bytes, bool bigEndian) {
  std::uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= std::uint32_t(p[bigEndian ? i : bytes - 1 - i]) << (8 * (bytes - 1 - i));
  return value;
}

}  // namespace

void ConvertToBgrx(const PixelFormat& format, const std::uint8_t* source, std::size_t sourceStride, int width, int rows,
                   std::uint8_t* target, std::size_t targetStride) {
  const int bytes = format.bitsPerPixel / 8;
  const Channel red(format.red), green(format.green), blue(format.blue);
  auto colour = [&](std::uint32_t value) -> std::uint32_t {
    if (format.indexed) return format.palette[value & 0xff];
    return red(value) << 16 | green(value) << 8 | blue(value);
  };
  // Up to 16 bits a pixel, one table for every value the pixel can hold.
  std::vector<std::uint32_t> table;
  if (bytes <= 2) {
    table.resize(std::size_t{1} << (8 * bytes));
    for (std::uint32_t v = 0; v < table.size(); ++v) table[v] = colour(v);
  }
  for (int y = 0; y < rows; ++y) {
    const std::uint8_t* in = source + std::size_t(y) * sourceStride;
    std::uint8_t* out = target + std::size_t(y) * targetStride;
    for (int x = 0; x < width; ++x, in += bytes, out += 4) {
      const std::uint32_t value = ReadPixel(in, bytes, format.bigEndian);
      const std::uint32_t rgb = table.empty() ? colour(value) : table[value];
      out[0] = std::uint8_t(rgb);
      out[1] = std::uint8_t(rgb >> 8);
      out[2] = std::uint8_t(rgb >> 16);
      out[3] = 0;
    }
  }
}

void OrientPixels(const std::uint8_t* source, std::size_t sourceStride, int width, int height, int transform,
                  std::uint8_t* target, std::size_t targetStride) {
  const int turns = transform & 3;
  const bool flip = transform & 4;
  const int outWidth = turns % 2 ? height : width;
  const int outHeight = turns % 2 ? width : height;
  for (int y = 0; y < outHeight; ++y) {
    auto* out = reinterpret_cast<std::uint32_t*>(target + std::size_t(y) * targetStride);
    for (int column = 0; column < outWidth; ++column) {
      // The source pixel that shows at x, y once the output is turned and flipped.
      const int x = flip ? outWidth - 1 - column : column;
      int sx, sy;
      // For a 3 by 2 source and one turn the output is 2 by 3, and its top left pixel comes from
      // sx 0, sy 1, the bottom left. With the flip, x is 1 there, so sy becomes 0.
      switch (turns) {
        case 1: sx = y, sy = height - 1 - x; break;
        case 2: sx = width - 1 - x, sy = height - 1 - y; break;
        case 3: sx = width - 1 - y, sy = x; break;
        default: sx = x, sy = y; break;
      }
      std::uint32_t pixel;
      std::memcpy(&pixel, source + std::size_t(sy) * sourceStride + std::size_t(sx) * 4, 4);
      out[column] = pixel;
    }
  }
}
