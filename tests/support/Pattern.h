#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/Frame.h"

// A BGRX frame with content that exercises every block: gradients, noise and edges.
struct TestFrame {
  int width, height;
  std::vector<std::uint8_t> pixels;
  Frame View() const { return {width, height, std::size_t(width) * 4, pixels.data(), {}}; }
};

inline TestFrame Pattern(int width, int height) {
  TestFrame f{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
  unsigned seed = 12345;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      seed = seed * 1103515245 + 12345;
      std::uint8_t* p = &f.pixels[(std::size_t(y) * width + x) * 4];
      p[0] = std::uint8_t(x * 255 / width);                                  // blue
      p[1] = std::uint8_t(y * 255 / height);                                 // green
      p[2] = std::uint8_t((x / 8 + y / 8) % 2 ? 220 : (seed >> 16) & 0xff);  // red
      p[3] = std::uint8_t(seed >> 24);                                       // unused, garbage on purpose
    }
  return f;
}
