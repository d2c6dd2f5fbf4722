#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// How a screen stores its pixels, as the display server describes it: bits per
// pixel (8, 16, 24 or 32), byte order, and either the masks of the three
// colours in a pixel value (true and direct colour, any depth: 15, 16, 24, 30)
// or, for indexed colour, the colour of each of up to 256 values.
struct PixelFormat {
  int bitsPerPixel = 32;
  bool bigEndian = false;
  std::uint32_t red = 0xff0000, green = 0x00ff00, blue = 0x0000ff;
  bool indexed = false;
  std::array<std::uint32_t, 256> palette{};  // 0xRRGGBB for each value, when indexed

  // Whether pixels already are four bytes blue, green, red, unused.
  bool IsBgrx() const;
};

// Converts rows of pixels in format into rows of four bytes blue, green, red, 0.
// A colour with fewer than 8 bits is scaled to the full 0-255 range (31 of 5
// bits is 255), one with more is rounded to 8 bits.
void ConvertToBgrx(const PixelFormat& format, const std::uint8_t* source, std::size_t sourceStride, int width, int rows,
                   std::uint8_t* target, std::size_t targetStride);

// Turns rows of four-byte pixels (width by height, as a compositor's buffer
// holds them) into the picture as the user sees the output, for an output
// transform as Wayland numbers them: quarter turns in the low two bits, a
// flip about the vertical axis of the turned picture in bit 2.
// The target is height by width for an odd number of quarter turns.
void OrientPixels(const std::uint8_t* source, std::size_t sourceStride, int width, int height, int transform,
                  std::uint8_t* target, std::size_t targetStride);
