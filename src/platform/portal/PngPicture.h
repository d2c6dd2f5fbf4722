#pragma once

// The desktop portal's picture file, read without the toolkit where it is of
// the kind the desktops write (8-bit RGB or RGBA, not interlaced): the file
// read at once, its compressed data inflated in one call (libdeflate, loaded
// at the first picture; some forty times zlib's speed on a mostly plain
// screen) and each row unfiltered and turned into the frame's byte order in
// one pass. One picture at a time is read in a process.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace portal {

// Rows from the top down, four bytes a pixel: blue, green, red, unused; the
// buffers stay for the next picture.
struct PngPicture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> bgrx;
  std::vector<std::uint8_t> inflated;  // the filtered rows, as the file holds them
  std::vector<std::uint8_t> compressed;
};

// Decodes the PNG file's bytes into picture; false, with picture's size 0,
// where the file is of another kind (other depths and colour types,
// interlaced, a transparent colour) or damaged: the toolkit's reader decides
// then.
bool DecodePng(const std::uint8_t* data, std::size_t size, PngPicture& picture);

}  // namespace portal
