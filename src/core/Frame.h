#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

// A screen image as the grabber hands it over: rows from the top down, four
// bytes a pixel in the order blue, green, red, unused.
struct Frame {
  int width = 0;
  int height = 0;
  std::size_t stride = 0;  // bytes from one row to the next
  const std::uint8_t* bgrx = nullptr;

  // Set while rows are still arriving: makes rows [0, rows) readable, waiting
  // for them as needed; throws Exception when they cannot be read.
  std::function<void(int rows)> waitForRows;

  void WaitForRows(int rows) const {
    if (waitForRows) waitForRows(rows);
  }
};
