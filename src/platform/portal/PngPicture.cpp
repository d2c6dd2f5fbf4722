#include "platform/portal/PngPicture.h"

#include <libdeflate.h>

#include <cstdlib>
#include <cstring>

#include "os/Library.h"

namespace {

// libdeflate, loaded at the first picture: a session that never reads one (an
// X11 one, a Wayland one with a screen copy) does not carry it. Without it the
// toolkit reads the picture.
struct Deflate {
  decltype(&libdeflate_alloc_decompressor) allocDecompressor;
  decltype(&libdeflate_zlib_decompress) zlibDecompress;
  decltype(&libdeflate_crc32) crc32;
  libdeflate_decompressor* decompressor = nullptr;  // kept for the process's life
};

const Deflate* LoadDeflate() {
  static const Deflate* const loaded = []() -> const Deflate* {
    const os::Library library("libdeflate.so.0");
    static Deflate functions;
    const bool found = library.Find(functions.allocDecompressor, "libdeflate_alloc_decompressor") &&
                       library.Find(functions.zlibDecompress, "libdeflate_zlib_decompress") &&
                       library.Find(functions.crc32, "libdeflate_crc32");
    if (found) functions.decompressor = functions.allocDecompressor();
    return found && functions.decompressor ? &functions : nullptr;
  }();
  return loaded;
}

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr int kColourRgb = 2, kColourRgba = 6;
constexpr std::uint64_t kMostBytes = std::uint64_t(256) << 20;

std::uint32_t BigEndian(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// The predictor of the Paeth filter: whichever of left, above and upper left
// is nearest to left + above - upper left.
std::uint8_t Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return std::uint8_t(a);
  return std::uint8_t(pb <= pc ? b : c);
}

// Undoes the row's filter in place; above is the row before, unfiltered (null
// for the first row, which has zeros above it).
bool Unfilter(int filter, std::uint8_t* row, const std::uint8_t* above, std::size_t length, int bpp) {
  switch (filter) {
    case 0: return true;
    case 1:
      for (std::size_t i = std::size_t(bpp); i < length; ++i) row[i] = std::uint8_t(row[i] + row[i - bpp]);
      return true;
    case 2:
      if (above)
        for (std::size_t i = 0; i < length; ++i) row[i] = std::uint8_t(row[i] + above[i]);
      return true;
    case 3:
      for (std::size_t i = 0; i < length; ++i) {
        const int left = i >= std::size_t(bpp) ? row[i - bpp] : 0;
        row[i] = std::uint8_t(row[i] + ((left + (above ? above[i] : 0)) >> 1));
      }
      return true;
    case 4:
      for (std::size_t i = 0; i < length; ++i) {
        const bool hasLeft = i >= std::size_t(bpp);
        const int left = hasLeft ? row[i - bpp] : 0;
        const int up = above ? above[i] : 0;
        const int upLeft = hasLeft && above ? above[i - bpp] : 0;
        row[i] = std::uint8_t(row[i] + Paeth(left, up, upLeft));
      }
      return true;
    default: return false;
  }
}

// One row of RGB or RGBA as blue, green, red, unused.
template <int bpp>
void ToBgrx(const std::uint8_t* in, std::uint8_t* out, std::uint32_t width) {
  for (std::uint32_t x = 0; x < width; ++x, in += bpp, out += 4) {
    out[0] = in[2];
    out[1] = in[1];
    out[2] = in[0];
    out[3] = 0xff;
  }
}

}  // namespace

namespace portal {

bool DecodePng(const std::uint8_t* data, std::size_t size, PngPicture& picture) {
  picture.width = picture.height = 0;
  const Deflate* deflate = LoadDeflate();
  if (!deflate) return false;
  if (size < sizeof kSignature || std::memcmp(data, kSignature, sizeof kSignature) != 0) return false;
  std::uint32_t width = 0, height = 0;
  int bpp = 0;
  bool header = false, end = false;
  picture.compressed.clear();
  // The chunks, each checked against its CRC as the reference reader does;
  // the ancillary ones that do not change the colours read are passed over.
  for (std::size_t at = sizeof kSignature; !end;) {
    if (size - at < 12) return false;
    const std::uint32_t length = BigEndian(data + at);
    if (length > size - at - 12) return false;
    const std::uint8_t* type = data + at + 4;
    const std::uint8_t* body = type + 4;
    if (deflate->crc32(0, type, length + 4) != BigEndian(body + length)) return false;
    if (!header) {
      // Width, height, depth 8, RGB or RGBA, deflate, adaptive filters, not interlaced.
      if (std::memcmp(type, "IHDR", 4) != 0 || length != 13) return false;
      width = BigEndian(body);
      height = BigEndian(body + 4);
      const int colour = body[9];
      if (body[8] != 8 || (colour != kColourRgb && colour != kColourRgba) || body[10] != 0 || body[11] != 0 ||
          body[12] != 0)
        return false;
      // Within what the toolkit's reader would allocate for it (256 MiB).
      if (width == 0 || height == 0 || std::uint64_t(width) * height * 4 > kMostBytes) return false;
      bpp = colour == kColourRgba ? 4 : 3;
      header = true;
    } else if (std::memcmp(type, "IDAT", 4) == 0) {
      picture.compressed.insert(picture.compressed.end(), body, body + length);
    } else if (std::memcmp(type, "IEND", 4) == 0) {
      end = true;
    } else if (std::memcmp(type, "tRNS", 4) == 0 || std::memcmp(type, "PLTE", 4) == 0 || !(type[0] & 0x20)) {
      // A transparent colour, a palette or another critical chunk: not of the kind read here.
      return false;
    }
    at += 12 + std::size_t(length);
  }

  const std::size_t rowBytes = std::size_t(width) * std::size_t(bpp);
  const std::size_t filtered = (rowBytes + 1) * height;
  picture.inflated.resize(filtered);
  std::size_t got = 0;
  if (deflate->zlibDecompress(deflate->decompressor, picture.compressed.data(), picture.compressed.size(),
                              picture.inflated.data(), filtered, &got) != LIBDEFLATE_SUCCESS ||
      got != filtered)
    return false;

  picture.bgrx.resize(std::size_t(width) * height * 4);
  const std::uint8_t* above = nullptr;
  for (std::uint32_t y = 0; y < height; ++y) {
    std::uint8_t* row = picture.inflated.data() + y * (rowBytes + 1);
    if (!Unfilter(row[0], row + 1, above, rowBytes, bpp)) return false;
    above = row + 1;
    std::uint8_t* out = picture.bgrx.data() + std::size_t(y) * width * 4;
    if (bpp == 4)
      ToBgrx<4>(row + 1, out, width);
    else
      ToBgrx<3>(row + 1, out, width);
  }
  picture.width = int(width);
  picture.height = int(height);
  return true;
}

}  // namespace portal
