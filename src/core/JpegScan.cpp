#include "core/JpegScan.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/Exception.h"

namespace jpegscan {
namespace {

[[noreturn]] void Unreadable() { throw Exception("JPEG error: a band's stream cannot be followed"); }

// A Huffman table of the stream, for walking its codes: the codes of up to
// nine bits from one look, longer ones by their length (as libjpeg decodes).
struct HuffTable {
  std::array<std::uint16_t, 512> fast{};  // length << 8 | symbol; 0: longer than nine bits
  std::array<std::int32_t, 18> maxcode{};
  std::array<std::int32_t, 17> valoffset{};
  std::array<std::uint8_t, 256> values{};
  bool present = false;

  void Build(const std::uint8_t* counts, const std::uint8_t* symbols, int total) {
    std::memcpy(values.data(), symbols, std::size_t(total));
    fast.fill(0);
    int code = 0, index = 0;
    for (int length = 1; length <= 16; ++length) {
      valoffset[length] = index - code;
      for (int i = 0; i < counts[length - 1]; ++i, ++code, ++index)
        if (length <= 9)
          for (int fill = 0; fill < 1 << (9 - length); ++fill)
            fast[std::size_t((code << (9 - length)) | fill)] = std::uint16_t(length << 8 | symbols[index]);
      maxcode[length] = counts[length - 1] ? code - 1 : -1;
      code <<= 1;
    }
    maxcode[17] = 0x7fffffff;
    present = true;
  }
};

// The 64 bits of bytes from bit position on (at least 57 of them real), most
// significant first.
std::uint64_t BitsAt(const std::uint8_t* bytes, std::size_t position) {
  std::uint64_t word;
  std::memcpy(&word, bytes + (position >> 3), sizeof word);
  return __builtin_bswap64(word) << (position & 7);
}

// Bits of the unstuffed scan, from the most significant bit of each byte on;
// the bytes are followed by eight more, so that a look never checks the end.
class BitReader {
public:
  explicit BitReader(const std::vector<std::uint8_t>& bytes) : bytes_(bytes.data()) {}
  std::uint64_t Peek() const { return BitsAt(bytes_, position_); }
  void Skip(unsigned bits) { position_ += bits; }
  std::size_t Position() const { return position_; }

  // A code's symbol; the code is passed over.
  int Decode(const HuffTable& table) {
    const auto look = std::uint32_t(Peek() >> 48);
    if (const std::uint16_t hit = table.fast[look >> 7]) {
      Skip(hit >> 8);
      return hit & 0xff;
    }
    int length = 10;
    std::int32_t code = std::int32_t(look >> 6);
    while (code > table.maxcode[std::size_t(length)]) {
      if (++length > 16) Unreadable();
      code = std::int32_t(look >> (16 - length));
    }
    Skip(unsigned(length));
    return table.values[std::size_t(code + table.valoffset[std::size_t(length)]) & 0xff];
  }

private:
  const std::uint8_t* bytes_;
  std::size_t position_ = 0;
};

struct ScanLayout {
  int width = 0, height = 0;
  int components = 0;
  std::array<int, 4> blocks{};  // a component's blocks in one MCU
  std::array<const HuffTable*, 4> dc{}, ac{};
  int mcusPerRow = 0, mcuRows = 0;
};

int Word(const std::uint8_t* p) { return p[0] << 8 | p[1]; }

}  // namespace

Band ReadBand(std::span<const std::uint8_t> stream, int mcuRowsAhead, bool toTheEnd, std::size_t* headerSize) {
  std::array<HuffTable, 8> tables{};  // DC 0-3, AC 4-7
  ScanLayout layout;
  std::array<int, 256> blocksOf{};
  int maxH = 1, maxV = 1;
  std::size_t at = 2;
  if (stream.size() < 4 || stream[0] != 0xff || stream[1] != 0xd8) Unreadable();
  // The markers up to the scan.
  for (;;) {
    if (at + 4 > stream.size() || stream[at] != 0xff) Unreadable();
    const int marker = stream[at + 1];
    const std::size_t length = std::size_t(Word(&stream[at + 2]));
    const std::uint8_t* segment = &stream[at + 4];
    const std::size_t end = at + 2 + length;
    if (length < 2 || end > stream.size()) Unreadable();
    if (marker == 0xc4) {
      for (const std::uint8_t* p = segment; p < &stream[0] + end;) {
        if (p + 17 > &stream[0] + end) Unreadable();
        int total = 0;
        for (int i = 0; i < 16; ++i) total += p[1 + i];
        if (total > 256 || p + 17 + total > &stream[0] + end || (p[0] & 0x0f) > 3) Unreadable();
        tables[std::size_t((p[0] >> 4 ? 4 : 0) + (p[0] & 0x0f))].Build(p + 1, p + 17, total);
        p += 17 + total;
      }
    } else if (marker == 0xc0) {
      if (length < 8) Unreadable();
      layout.height = Word(segment + 1);
      layout.width = Word(segment + 3);
      const int count = segment[5];
      if (length < std::size_t(8 + 3 * count)) Unreadable();
      for (int i = 0; i < count; ++i) {
        const std::uint8_t* c = segment + 6 + 3 * i;
        maxH = std::max(maxH, c[1] >> 4);
        maxV = std::max(maxV, c[1] & 0x0f);
        blocksOf[c[0]] = (c[1] >> 4) * (c[1] & 0x0f);
      }
    } else if (marker == 0xda) {
      layout.components = segment[0];
      if (layout.components < 2 || layout.components > 4 || length < std::size_t(6 + 2 * layout.components))
        Unreadable();
      for (int i = 0; i < layout.components; ++i) {
        const std::uint8_t* c = segment + 1 + 2 * i;
        layout.blocks[std::size_t(i)] = blocksOf[c[0]];
        layout.dc[std::size_t(i)] = &tables[c[1] >> 4 & 3];
        layout.ac[std::size_t(i)] = &tables[4 + (c[1] & 3)];
        if (!layout.dc[std::size_t(i)]->present || !layout.ac[std::size_t(i)]->present) Unreadable();
      }
      at = end;
      break;
    } else if (marker == 0xd9 || (marker >= 0xc1 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8)) {
      Unreadable();  // no scan, or not a baseline stream
    }
    at = end;
  }
  if (headerSize) *headerSize = at;
  if (layout.width <= 0 || layout.height <= 0) Unreadable();
  layout.mcusPerRow = (layout.width + 8 * maxH - 1) / (8 * maxH);
  layout.mcuRows = (layout.height + 8 * maxV - 1) / (8 * maxV);
  if (mcuRowsAhead >= layout.mcuRows) Unreadable();

  // The scan's bytes without their stuffing, up to the end marker.
  Band band;
  band.bits.resize(stream.size() - at);
  std::uint8_t* to = band.bits.data();
  for (;;) {
    const auto* ff = static_cast<const std::uint8_t*>(std::memchr(&stream[at], 0xff, stream.size() - at));
    const std::size_t plain = ff ? std::size_t(ff - &stream[at]) : stream.size() - at;
    std::memcpy(to, &stream[at], plain);
    to += plain;
    at += plain;
    if (at + 1 >= stream.size() || stream[at + 1] != 0x00) break;
    *to++ = 0xff;
    at += 2;
  }
  band.bits.resize(std::size_t(to - band.bits.data()));
  if (at + 1 >= stream.size() || stream[at + 1] != 0xd9) Unreadable();

  // Walks the codes of every block, MCU by MCU, row by row: those of the rows
  // in front, or all.
  const std::size_t totalBits = band.bits.size() * 8;
  band.bits.insert(band.bits.end(), 8, 0);
  BitReader reader(band.bits);
  for (int row = 0; row < layout.mcuRows; ++row) {
    if (row == mcuRowsAhead) {
      band.from = reader.Position();
      if (!toTheEnd) return band;
    }
    for (int mcu = 0; mcu < layout.mcusPerRow; ++mcu) {
      if (row == 0 && mcu == 1) band.secondMcu = reader.Position();
      for (int c = 0; c < layout.components; ++c)
        for (int b = 0; b < layout.blocks[std::size_t(c)]; ++b) {
          reader.Skip(unsigned(reader.Decode(*layout.dc[std::size_t(c)])));
          for (int k = 1; k < 64;) {
            const int rs = reader.Decode(*layout.ac[std::size_t(c)]);
            const int run = rs >> 4, size = rs & 15;
            if (size) {
              k += run + 1;
              reader.Skip(unsigned(size));
            } else if (run == 15) {
              k += 16;
            } else {
              break;
            }
          }
        }
    }
    if (reader.Position() > totalBits) Unreadable();
  }
  band.to = reader.Position();
  return band;
}

bool FindEnd(Band& band, const Band& next) {
  if (band.bits.size() < 9 || next.secondMcu == 0 || next.from < next.secondMcu) return false;
  const std::size_t total = (band.bits.size() - 8) * 8;
  const std::size_t shared = next.from - next.secondMcu;
  const std::uint8_t last = band.bits[band.bits.size() - 9];
  auto same = [&](std::size_t at) {
    for (std::size_t done = 0; done < shared; done += 56) {
      const unsigned count = unsigned(std::min<std::size_t>(56, shared - done));
      if ((BitsAt(band.bits.data(), at + done) ^ BitsAt(next.bits.data(), next.secondMcu + done)) >> (64 - count))
        return false;
    }
    return true;
  };
  // The end lies in the last byte, after which the padding's one bits come;
  // the true end always matches, so a single match is it.
  std::size_t found = 0;
  int matches = 0;
  for (unsigned padding = 0; padding < 8; ++padding) {
    const std::size_t end = total - padding;
    if (end < band.from + shared) break;
    const unsigned ones = (1u << padding) - 1;
    if ((last & ones) != ones || !same(end - shared)) continue;
    found = end;
    ++matches;
  }
  if (matches != 1) return false;
  band.to = found;
  return true;
}

namespace {

// Writes bits into a scan, stuffing a zero byte after each 0xff, into room
// made beforehand.
class BitWriter {
public:
  explicit BitWriter(std::uint8_t* out) : out_(out) {}
  void Put(std::uint64_t bits, unsigned count) {  // count <= 32
    buffer_ = buffer_ << count | (bits & ((std::uint64_t(1) << count) - 1));
    held_ += count;
    while (held_ >= 8) {
      held_ -= 8;
      const auto byte = std::uint8_t(buffer_ >> held_);
      *out_++ = byte;
      if (byte == 0xff) *out_++ = 0x00;
    }
    buffer_ &= (std::uint64_t(1) << held_) - 1;
  }
  // The bits [from, to) of bytes, which are followed by eight more. The
  // output has room for eight bytes more than it is given.
  void Copy(const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t to) {
    // Seven whole bytes at a time, written as eight (the eighth is written
    // over next); only runs holding an 0xff go byte by byte.
    constexpr std::uint64_t kLow = 0x0001010101010101, kHigh = 0x0080808080808080;
    constexpr std::uint64_t kSevenBytes = 0x00ffffffffffffff;
    for (; from + 56 <= to; from += 56) {
      const std::uint64_t word = BitsAt(bytes.data(), from) >> 8;
      const std::uint64_t joined = buffer_ << 56 | word;
      const std::uint64_t whole = (joined >> held_) & kSevenBytes;
      const std::uint64_t inverted = ~whole & kSevenBytes;  // an 0xff byte is a zero one here
      if (((inverted - kLow) & ~inverted & kHigh) == 0) {
        const std::uint64_t ordered = __builtin_bswap64(whole << 8);
        std::memcpy(out_, &ordered, sizeof ordered);
        out_ += 7;
        buffer_ = joined & ((std::uint64_t(1) << held_) - 1);
      } else {
        Put(word >> 24, 32);
        Put(word, 24);
      }
    }
    if (from < to) Put(BitsAt(bytes.data(), from) >> (64 - (to - from)), unsigned(to - from));
  }
  // The last byte filled with one bits, as encoders pad.
  void Pad() {
    if (held_) Put(0xff, 8 - held_);
  }
  std::uint8_t* End() const { return out_; }

private:
  std::uint8_t* out_;
  std::uint64_t buffer_ = 0;  // held_ bits, fewer than eight between calls
  unsigned held_ = 0;
};

}  // namespace

std::size_t Join(std::span<const std::uint8_t> firstStream, std::size_t headerSize, int height,
                 const std::vector<Band>& bands, std::vector<std::uint8_t>& out) {
  // Room for every byte stuffed, the padding, the end marker and the byte a
  // copy writes ahead; the buffer only grows, so that nothing is cleared that
  // is written over anyway.
  std::size_t bytes = 0;
  for (const Band& band : bands) bytes += (band.to - band.from) / 8 + 1;
  const std::size_t room = headerSize + 2 * bytes + 4 + 8;
  if (out.size() < room) out.resize(room);
  std::memcpy(out.data(), firstStream.data(), headerSize);
  // The frame's height in the frame header.
  for (std::size_t at = 2; at + 7 < headerSize;) {
    if (out[at + 1] == 0xc0) {
      out[at + 5] = std::uint8_t(height >> 8);
      out[at + 6] = std::uint8_t(height);
      break;
    }
    at += 2 + std::size_t(Word(&out[at + 2]));
  }
  BitWriter writer(out.data() + headerSize);
  for (const Band& band : bands) writer.Copy(band.bits, band.from, band.to);
  writer.Pad();
  std::uint8_t* end = writer.End();
  *end++ = 0xff;
  *end++ = 0xd9;
  return std::size_t(end - out.data());
}

}  // namespace jpegscan
