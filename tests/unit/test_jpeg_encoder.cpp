#include <gtest/gtest.h>
#include <jpeglib.h>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "Pattern.h"
#include "Process.h"
#include "TempDir.h"
#include "core/Exception.h"
#include "core/JpegEncoder.h"

namespace {

// The same pixels as a binary PPM, which cjpeg reads as RGB.
std::string Ppm(const TestFrame& f) {
  std::string out = "P6\n" + std::to_string(f.width) + " " + std::to_string(f.height) + "\n255\n";
  // Pixels take four bytes each, stored blue, green, red and one more, so the three appends
  // reverse the order and leave the fourth byte out.
  for (std::size_t i = 0; i < f.pixels.size(); i += 4) {
    out += char(f.pixels[i + 2]);
    out += char(f.pixels[i + 1]);
    out += char(f.pixels[i]);
  }
  return out;
}

// The body excludes the marker and the two length bytes; it is empty for the start and end
// markers, which have no length field.
struct Segment {
  int marker;
  std::vector<std::uint8_t> body;
};

// The marker segments up to the start of scan, then SOS and the final EOI.
std::vector<Segment> Segments(const std::vector<std::uint8_t>& jpeg) {
  std::vector<Segment> result;
  // Starts behind the two bytes of the start-of-image marker, which is added by hand because the
  // loop expects a length after each marker.
  std::size_t i = 2;
  result.push_back({0xD8, {}});
  while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF) {
    const int marker = jpeg[i + 1];
    // The big-endian length counts its own two bytes but not the marker. A quantization table has
    // length 67, so its body is 65 bytes and the next marker stands at i + 69.
    const std::size_t length = (jpeg[i + 2] << 8) | jpeg[i + 3];
    result.push_back({marker, {jpeg.begin() + i + 4, jpeg.begin() + i + 2 + length}});
    i += 2 + length;
    // Compressed data without a length follows the scan header, so the walk cannot go on; the end
    // marker is taken from the last two bytes instead.
    if (marker == 0xDA) break;
  }
  if (jpeg.size() >= 2 && jpeg[jpeg.size() - 2] == 0xFF) result.push_back({jpeg.back(), {}});
  return result;
}

// ITU-T T.81 Annex K tables K.1 and K.2, in natural order.
const int kLuminance[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                            14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                            18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                            49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
const int kChrominance[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
                              99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                              99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
// Maps the position in the file to the index in natural order: kZigzag[2] is 8, so the third
// stored luminance entry is 12, the first of the second row.
const int kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
                         41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
                         30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The quality scaling libjpeg uses, in integer arithmetic. Quality 45 gives scale 5000 / 45 = 111,
// so entry 16 becomes (1776 + 50) / 100 = 18. Quality 50 gives scale 100 and leaves the tables as
// they are. The outer clamp matters at the ends: quality 1 turns 16 into 800, stored as 255, and
// quality 100 gives 0, stored as 1.
int Scaled(int entry, int quality) {
  const int q = std::clamp(quality, 1, 100);
  const int scale = q < 50 ? 5000 / q : 200 - 2 * q;
  return std::clamp((entry * scale + 50) / 100, 1, 255);
}

// Copies the bytes into a vector of its own, so a result can still be compared after the same
// encoder has run again.
std::vector<std::uint8_t> Encode(JpegEncoder& encoder, const TestFrame& frame, int quality) {
  const auto data = encoder.Encode(frame.View(), quality);
  return {data.begin(), data.end()};
}

}  // namespace

TEST(JpegEncoder, MarkersSamplingAndQuantizationFollowTheFormula) {
  JpegEncoder encoder;
  // Neither side is a multiple of 16, the block size with 2x2 sampling, so the edge blocks are
  // padded while the frame header must still give 67 by 45.
  const TestFrame frame = Pattern(67, 45);
  for (int quality : {0, 1, 45, 50, 99, 100}) {
    SCOPED_TRACE("quality " + std::to_string(quality));
    const auto segments = Segments(Encode(encoder, frame, quality));
    std::vector<int> markers;
    for (const auto& s : segments) markers.push_back(s.marker);
    // The checks below index segments by this order: 1 is the JFIF header, 2 and 3 the
    // quantization tables, 4 the frame header and 9 the scan header.
    EXPECT_EQ(markers, (std::vector<int>{0xD8, 0xE0, 0xDB, 0xDB, 0xC0, 0xC4, 0xC4, 0xC4, 0xC4, 0xDA, 0xD9}));

    // JFIF 1.01, aspect ratio only, density 1:1, no thumbnail.
    EXPECT_EQ(segments[1].body, (std::vector<std::uint8_t>{'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0}));

    for (int table = 0; table < 2; ++table) {
      const auto& body = segments[2 + table].body;
      ASSERT_EQ(body.size(), 65u);
      EXPECT_EQ(body[0], table);  // 8-bit precision, table id
      const int* base = table == 0 ? kLuminance : kChrominance;
      for (int k = 0; k < 64; ++k) EXPECT_EQ(body[1 + k], Scaled(base[kZigzag[k]], quality)) << "entry " << k;
    }

    // SOF0: 8 bits, height, width, three components 1 (2x2, table 0), 2 and 3 (1x1, table 1).
    EXPECT_EQ(segments[4].body, (std::vector<std::uint8_t>{8, 0, 45, 0, 67, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1}));
    // One interleaved scan of all three components.
    EXPECT_EQ(segments[9].body[0], 3);
  }
}

TEST(JpegEncoder, QualityZeroEncodesAsOneAndHundredMakesAllOnes) {
  JpegEncoder encoder;
  const TestFrame frame = Pattern(32, 16);
  EXPECT_EQ(Encode(encoder, frame, 0), Encode(encoder, frame, 1));
  const auto best = Segments(Encode(encoder, frame, 100));
  // Starts at 1 because byte 0 holds the precision and table id.
  for (int k = 1; k <= 64; ++k) EXPECT_EQ(best[2].body[k], 1);
}

TEST(JpegEncoder, SameBytesAsCjpegWithFloatDctAndBaseline) {
  TempDir dir;
  JpegEncoder encoder;
  for (auto [w, h] : {std::pair{67, 45}, std::pair{640, 360}}) {
    const TestFrame frame = Pattern(w, h);
    WriteFile(dir / "in.ppm", Ppm(frame));
    for (int quality : {0, 1, 45, 50, 99, 100}) {
      SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " quality " + std::to_string(quality));
      // Starts at a failing value, so the assertion below holds only if the run reports an exit
      // code of 0.
      int code = -1;
      const std::string expected = RunOutput(
          {"cjpeg", "-dct", "float", "-baseline", "-quality", std::to_string(quality), dir / "in.ppm"}, 20000, &code);
      ASSERT_EQ(code, 0);
      const auto ours = Encode(encoder, frame, quality);
      // Compared inside EXPECT_TRUE so that a mismatch does not print two whole binary files.
      EXPECT_TRUE(std::string(ours.begin(), ours.end()) == expected);
    }
  }
}

TEST(JpegEncoder, ColoursStayInTheirChannels) {
  // Four 32x32 patches: red, green, blue, white.
  TestFrame frame{64, 64, std::vector<std::uint8_t>(64 * 64 * 4)};
  const std::uint8_t colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      // Rows of patches count double: x = 40, y = 10 gives 0 * 2 + 1, the green patch.
      const auto& rgb = colours[(y / 32) * 2 + x / 32];
      std::uint8_t* p = &frame.pixels[(std::size_t(y) * 64 + x) * 4];
      p[0] = rgb[2], p[1] = rgb[1], p[2] = rgb[0], p[3] = 0x5a;
    }
  JpegEncoder encoder;
  const auto jpeg = Encode(encoder, frame, 90);

  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, jpeg.data(), jpeg.size());
  jpeg_read_header(&cinfo, TRUE);
  // Must come after jpeg_read_header, which sets its own default here, and before
  // jpeg_start_decompress, which acts on it.
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  std::vector<std::uint8_t> rgb(64 * 64 * 3);
  while (cinfo.output_scanline < 64) {
    JSAMPROW row = &rgb[cinfo.output_scanline * 64 * 3];
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);

  for (int patch = 0; patch < 4; ++patch) {
    // Samples the centre, 16 pixels from each patch edge, where neither shared chroma samples nor
    // a neighbouring patch blur the colour. Patch 3 is read at (48, 48).
    const int cx = (patch % 2) * 32 + 16, cy = (patch / 2) * 32 + 16;
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(rgb[(cy * 64 + cx) * 3 + c], colours[patch][c], 6) << "patch " << patch << " channel " << c;
  }
}

TEST(JpegEncoder, ReusesItsBufferAcrossSizes) {
  JpegEncoder encoder;
  const TestFrame large = Pattern(800, 600), small = Pattern(16, 16);
  // Given back or made ready before its first encode, on one thread and on several.
  JpegEncoder released, prepared(1);
  released.ReleaseBuffers();
  prepared.Prepare();
  prepared.ReleaseBuffers();
  const auto a = Encode(encoder, large, 90);
  EXPECT_EQ(Encode(released, large, 90), a);
  EXPECT_EQ(Encode(prepared, large, 90), a);
  const auto b = Encode(encoder, small, 90);
  const auto c = Encode(encoder, large, 90);
  EXPECT_EQ(a, c);
  EXPECT_LT(b.size(), a.size());
}

// The threads of an encode in bands are started once: captures given back
// and made ready again use the same ones.
TEST(JpegEncoder, ItsThreadsAreStartedOnce) {
  // This process's threads, by id.
  auto threads = [] {
    std::set<std::string> ids;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
      ids.insert(task.path().filename().string());
    return ids;
  };
  const auto before = threads();
  JpegEncoder encoder(4);
  EXPECT_EQ(threads(), before);
  const TestFrame frame = Pattern(640, 480);
  const auto first = Encode(encoder, frame, 45);
  const auto started = threads();
  EXPECT_EQ(started.size(), before.size() + 3);  // the fourth band is encoded by the caller
  for (int capture = 0; capture < 3; ++capture) {
    encoder.ReleaseBuffers();
    if (capture % 2) encoder.Prepare();
    EXPECT_EQ(Encode(encoder, frame, 45), first);
    EXPECT_EQ(threads(), started) << "capture " << capture;
  }
}

// Rows that stop arriving half-way (the screen could not be read after all): the
// error comes out, nothing the encoder holds is lost (the sanitized build checks
// for leaks), and the next frame encodes as if nothing had happened.
TEST(JpegEncoder, AbandonedEncodingLosesNothing) {
  JpegEncoder encoder;
  const TestFrame large = Pattern(1200, 900);
  Frame failing = large.View();
  // Throws once the encoder asks for more than 600 of the 900 rows.
  failing.waitForRows = [](int rows) {
    if (rows > 600) throw Exception("Canvas does not allow drawing");
  };
  // Repeated so that whatever one failure left behind would meet the next attempt; the comparison
  // with a fresh encoder then shows that the output is unaffected.
  for (int attempt = 0; attempt < 3; ++attempt) EXPECT_THROW(encoder.Encode(failing, 100), Exception);
  JpegEncoder fresh;
  EXPECT_EQ(Encode(encoder, large, 90), Encode(fresh, large, 90));
}

// Large frames are encoded in bands at once and joined: the very bytes one
// libjpeg call writes, for every band count up to 16 (so seams at many places
// of the MCU rows), widths and heights that are and are not multiples of 16,
// the lowest, a middle and the highest quality, and rows that arrive while
// the bands are encoded.
TEST(JpegEncoder, BandsJoinIntoTheBytesOfOneCall) {
  struct Case {
    int width, height;
    std::vector<int> qualities, bands;
  };
  std::vector<int> upTo16;
  for (int b = 1; b <= 16; ++b) upTo16.push_back(b);
  const Case cases[] = {
      {1, 1, {45}, {16}},                     // a single band whatever is asked
      {15, 17, {45}, {16}},                   //
      {17, 2053, {0, 45, 100}, upTo16},       // 129 MCU rows, one MCU and a bit across
      {1, 2048, {45}, {2, 5, 16}},            // one MCU across
      {1920, 1080, {45, 95}, {2, 3, 7, 15}},  //
      {3840, 2160, {45}, {2, 16}},            //
      {7680, 4320, {45}, {16}},               //
  };
  JpegEncoder single(1);
  for (const Case& c : cases) {
    const TestFrame frame = Pattern(c.width, c.height);
    for (int quality : c.qualities) {
      const auto expected = Encode(single, frame, quality);
      for (int bands : c.bands) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " quality " + std::to_string(quality) +
                     ", " + std::to_string(bands) + " bands");
        JpegEncoder banded(bands);
        EXPECT_TRUE(Encode(banded, frame, quality) == expected);
        // Twice with the same encoder: its kept state changes nothing, nor
        // does giving it back (its compressors then made again, at the encode
        // or, every other case, made ready before it).
        EXPECT_TRUE(Encode(banded, frame, quality) == expected);
        banded.ReleaseBuffers();
        if (bands % 2) banded.Prepare();
        EXPECT_TRUE(Encode(banded, frame, quality) == expected);
      }
    }
  }

  // Screens of one colour, or nearly: the rows then end in the same few codes
  // again and again, which the search for where a band ends must not mistake.
  auto flat = [](int width, int height, std::uint8_t value, int patternColumns) {
    TestFrame f = Pattern(width, height);
    for (int y = 0; y < height; ++y)
      std::fill(f.pixels.begin() + (std::ptrdiff_t(y) * width + patternColumns) * 4,
                f.pixels.begin() + (std::ptrdiff_t(y) + 1) * width * 4, value);
    return f;
  };
  for (const TestFrame& frame :
       {flat(1920, 1080, 0x80, 0), flat(3840, 2160, 0xff, 0), flat(1366, 768, 0x00, 40), flat(1366, 770, 0x33, 1)}) {
    for (int quality : {0, 45, 100}) {
      const auto expected = Encode(single, frame, quality);
      for (int bands : {2, 3, 16}) {
        SCOPED_TRACE("flat " + std::to_string(frame.width) + "x" + std::to_string(frame.height) + " quality " +
                     std::to_string(quality) + ", " + std::to_string(bands) + " bands");
        JpegEncoder banded(bands);
        EXPECT_TRUE(Encode(banded, frame, quality) == expected);
      }
    }
  }

  // Rows that arrive while the bands are encoded: each asked for in order,
  // none beyond the frame.
  const TestFrame frame = Pattern(1920, 1080);
  Frame arriving = frame.View();
  int asked = 0;
  bool inOrder = true;
  arriving.waitForRows = [&](int rows) {
    inOrder = inOrder && rows >= asked;
    asked = std::max(asked, rows);
  };
  JpegEncoder banded(4);
  const auto bytes = banded.Encode(arriving, 45);
  EXPECT_TRUE(std::vector<std::uint8_t>(bytes.begin(), bytes.end()) == Encode(single, frame, 45));
  EXPECT_EQ(asked, 1080);
  EXPECT_TRUE(inOrder);
}
