#pragma once

// Joins baseline JPEG streams that encode bands of one frame into the stream
// one encoder writes for the whole frame. Each band but the first is encoded
// with the MCU row above it in front (so that its DC predictions start from
// the same block as in the whole frame); its scan is then taken from the end
// of that row on. Every band is encoded with the same tables, as libjpeg's
// defaults are.
//
// Where a band's own bits end is found without walking all of its codes: the
// row in front of the next band is the band's own last row, and from that
// row's second MCU on both encoders write the same bits, so the band's scan
// ends with them, followed only by the padding's one bits.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace jpegscan {

// One band's stream: its entropy-coded bits without byte stuffing, and the
// range of them that belongs to the whole frame.
struct Band {
  std::vector<std::uint8_t> bits;  // followed by eight zero bytes
  std::size_t from = 0, to = 0;    // bit positions; to is 0 until known
  std::size_t secondMcu = 0;       // where the second MCU of the row in front starts
};

// Reads a band's stream: mcuRowsAhead MCU rows to skip at the start (0 or 1),
// then the rest, whose end is found only when toTheEnd (by walking every code).
// headerSize is set to the bytes before the scan's data. Throws Exception on a
// stream it cannot follow.
Band ReadBand(std::span<const std::uint8_t> stream, int mcuRowsAhead, bool toTheEnd, std::size_t* headerSize = nullptr);

// Sets band.to from the bits that the next band (read with its row in front)
// shares with the end of band. False when they do not tell one end: band must
// then be read to the end.
bool FindEnd(Band& band, const Band& next);

// The whole frame's stream: the first band's header with the frame's height,
// the bands' bits one after another, stuffed, padded and ended, at the start of
// out (which is made larger when needed, never smaller). Returns its size.
std::size_t Join(std::span<const std::uint8_t> firstStream, std::size_t headerSize, int height,
                 const std::vector<Band>& bands, std::vector<std::uint8_t>& out);

}  // namespace jpegscan
