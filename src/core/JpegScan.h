#pragma once

// Joins baseline JPEG streams that encode bands of one frame into the stream
// one encoder writes for the whole frame. Each band but the first is encoded
// with the MCU row above it in front (so that its DC predictions start from
// the same block as in the whole frame); its scan is then taken from the end
// of that row on. Every band is encoded with the same tables, as libjpeg's
// defaults are.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace jpegscan {

// One band's stream: its entropy-coded bits without byte stuffing, and the
// range of them that belongs to the whole frame.
struct Band {
  std::vector<std::uint8_t> bits;
  std::size_t from = 0, to = 0;  // bit positions
};

// Reads a band's stream: mcuRowsAhead MCU rows to skip at the start (0 or 1),
// then the rest. headerSize is set to the bytes before the scan's data.
// Throws Exception on a stream it cannot follow.
Band ReadBand(std::span<const std::uint8_t> stream, int mcuRowsAhead, std::size_t* headerSize = nullptr);

// The whole frame's stream: the first band's header with the frame's height,
// the bands' bits one after another, stuffed, padded and ended.
void Join(std::span<const std::uint8_t> firstStream, std::size_t headerSize, int height, const std::vector<Band>& bands,
          std::vector<std::uint8_t>& out);

}  // namespace jpegscan
