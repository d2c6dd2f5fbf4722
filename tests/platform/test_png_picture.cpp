// The portal's PNG reader against the toolkit's: the same pixels for every
// filter, both colour types it reads and odd sizes; files of other kinds, and
// damaged ones, left to the toolkit.
#include <gtest/gtest.h>
#include <zlib.h>

#include <QByteArray>
#include <QImage>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/portal/PngPicture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void Put32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(v >> shift));
}

void Chunk(Bytes& out, const char* type, const Bytes& body) {
  Put32(out, std::uint32_t(body.size()));
  Bytes typed(type, type + 4);
  typed.insert(typed.end(), body.begin(), body.end());
  out.insert(out.end(), typed.begin(), typed.end());
  Put32(out, std::uint32_t(crc32(0, typed.data(), uInt(typed.size()))));
}

std::uint8_t PaethOf(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return std::uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

int EachInTurn(int y) { return y % 5; }
int Average(int) { return 3; }
int Up(int) { return 2; }
int PaethAll(int) { return 4; }
int Unknown(int) { return 5; }

struct Png {
  int width = 0, height = 0;
  int depth = 8, colour = 6, interlace = 0;
  bool transparentColour = false;
  // Each row's filter: filterOf(y).
  int (*filterOf)(int y) = EachInTurn;
  int idatPieces = 1;
};

// Pixels that vary from one to the next, as a photo's do.
std::uint8_t Sample(int x, int y, int channel) { return std::uint8_t((x * 7 + y * 13 + channel * 61) ^ (x * y)); }

// A PNG of the given kind, each row filtered as filterOf says (depth 8, not
// interlaced; the other kinds only need a valid header, for the refusal).
Bytes Write(const Png& png) {
  const int bpp = png.colour == 6 ? 4 : 3;
  const std::size_t rowBytes = std::size_t(png.width) * bpp;
  Bytes raw, above(rowBytes, 0);
  for (int y = 0; y < png.height; ++y) {
    Bytes row(rowBytes);
    for (int x = 0; x < png.width; ++x)
      for (int c = 0; c < bpp; ++c) row[std::size_t(x) * bpp + c] = Sample(x, y, c);
    const int filter = png.filterOf(y);
    raw.push_back(std::uint8_t(filter));
    for (std::size_t i = 0; i < rowBytes; ++i) {
      const int left = i >= std::size_t(bpp) ? row[i - bpp] : 0;
      const int up = y > 0 ? above[i] : 0;
      const int upLeft = i >= std::size_t(bpp) && y > 0 ? above[i - bpp] : 0;
      const int predicted = filter == 1   ? left
                            : filter == 2 ? up
                            : filter == 3 ? (left + up) / 2
                            : filter == 4 ? PaethOf(left, up, upLeft)
                                          : 0;
      raw.push_back(std::uint8_t(row[i] - predicted));
    }
    above = row;
  }
  uLongf size = compressBound(uLong(raw.size()));
  Bytes compressed(size);
  compress2(compressed.data(), &size, raw.data(), uLong(raw.size()), 6);
  compressed.resize(size);

  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  Bytes header;
  Put32(header, std::uint32_t(png.width));
  Put32(header, std::uint32_t(png.height));
  header.insert(header.end(), {std::uint8_t(png.depth), std::uint8_t(png.colour), 0, 0, std::uint8_t(png.interlace)});
  Chunk(out, "IHDR", header);
  if (png.colour == 3) Chunk(out, "PLTE", Bytes(3 * 256, 0x40));
  if (png.transparentColour) Chunk(out, "tRNS", {0, 1, 0, 2, 0, 3});
  Chunk(out, "tEXt", Bytes{'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'x'});
  // The data split among several IDAT chunks, as writers do.
  const std::size_t piece = compressed.size() / std::size_t(png.idatPieces) + 1;
  for (std::size_t at = 0; at < compressed.size(); at += piece)
    Chunk(out, "IDAT",
          Bytes(compressed.begin() + long(at), compressed.begin() + long(std::min(compressed.size(), at + piece))));
  Chunk(out, "IEND", {});
  return out;
}

// Blue, green, red of each pixel, as the toolkit reads the file (the portal's reader before this one).
Bytes ToolkitBgr(const Bytes& file) {
  QImage image = QImage::fromData(QByteArray(reinterpret_cast<const char*>(file.data()), qsizetype(file.size())));
  EXPECT_FALSE(image.isNull());
  image = image.convertToFormat(QImage::Format_RGB32);
  Bytes bgr;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      bgr.insert(bgr.end(), {std::uint8_t(qBlue(p)), std::uint8_t(qGreen(p)), std::uint8_t(qRed(p))});
    }
  return bgr;
}

Bytes OwnBgr(const portal::PngPicture& picture) {
  Bytes bgr;
  for (std::size_t i = 0; i < picture.bgrx.size(); i += 4)
    bgr.insert(bgr.end(), picture.bgrx.begin() + long(i), picture.bgrx.begin() + long(i) + 3);
  return bgr;
}

}  // namespace

TEST(PngPicture, ReadsAsTheToolkitDoes) {
  const struct {
    const char* name;
    Png png;
  } cases[] = {
      {"RGBA, every filter in turn", {37, 23}},
      {"RGB, every filter in turn", {.width = 41, .height = 19, .colour = 2}},
      {"one pixel", {1, 1}},
      {"one column, every filter", {.width = 1, .height = 12, .colour = 2}},
      {"Paeth throughout", {.width = 64, .height = 16, .filterOf = PaethAll}},
      {"average throughout, RGB", {.width = 33, .height = 9, .colour = 2, .filterOf = Average}},
      {"up from the first row", {.width = 20, .height = 5, .filterOf = Up}},
      {"the data in many chunks", {.width = 50, .height = 30, .idatPieces = 7}},
  };
  portal::PngPicture picture;  // one for all: its buffers are reused, as the grabber's are
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = Write(c.png);
    ASSERT_TRUE(portal::DecodePng(file.data(), file.size(), picture));
    EXPECT_EQ(picture.width, c.png.width);
    EXPECT_EQ(picture.height, c.png.height);
    ASSERT_EQ(picture.bgrx.size(), std::size_t(c.png.width) * c.png.height * 4);
    EXPECT_EQ(OwnBgr(picture), ToolkitBgr(file));
  }
}

TEST(PngPicture, OtherKindsAndDamagedFilesAreLeftToTheToolkit) {
  const Bytes good = Write({16, 8});
  auto flipped = [&](std::size_t at) {
    Bytes file = good;
    file[at] ^= 0x10;
    return file;
  };
  // A small file whose header claims a picture of 65535 by 65535 (16 GiB
  // once read): refused before anything of that size is set aside.
  auto huge = [&] {
    Bytes file = Write({4, 4});
    for (std::size_t at : {std::size_t(16), std::size_t(20)}) file[at + 2] = file[at + 3] = 0xff;
    const uLong crc = crc32(0, file.data() + 12, 4 + 13);
    for (int i = 0; i < 4; ++i) file[29 + std::size_t(i)] = std::uint8_t(crc >> (24 - 8 * i));
    return file;
  };
  const struct {
    const char* name;
    Bytes file;
  } cases[] = {
      {"a header far larger than any screen", huge()},
      {"16 bits a channel", Write({.width = 4, .height = 4, .depth = 16})},
      {"a palette", Write({.width = 4, .height = 4, .colour = 3})},
      {"grey", Write({.width = 4, .height = 4, .colour = 0})},
      {"interlaced", Write({.width = 4, .height = 4, .interlace = 1})},
      {"a transparent colour", Write({.width = 4, .height = 4, .colour = 2, .transparentColour = true})},
      {"an unknown filter", Write({.width = 4, .height = 4, .filterOf = Unknown})},
      {"a header's CRC wrong", flipped(8 + 8 + 2)},
      {"the data damaged", flipped(good.size() - 12 - 4)},
      {"cut short", Bytes(good.begin(), good.end() - 20)},
      {"not a PNG", Bytes(good.begin() + 1, good.end())},
      {"empty", Bytes()},
  };
  portal::PngPicture picture;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    picture.width = 99;
    EXPECT_FALSE(portal::DecodePng(c.file.data(), c.file.size(), picture));
    EXPECT_EQ(picture.width, 0);
    EXPECT_LT(picture.inflated.capacity() + picture.bgrx.capacity(), std::size_t(1) << 20);
  }
}
