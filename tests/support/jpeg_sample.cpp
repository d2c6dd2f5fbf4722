// Writes the test pattern encoded at a quality into a file, so that the
// encoders of two builds (Linux, and Windows under Wine) can be compared byte
// for byte, and the banded encoder with one call of libjpeg.
// Usage: jpeg_sample QUALITY WIDTH HEIGHT OUTPUT [BANDS]   (default: one a core)
#include <cstdlib>
#include <fstream>

#include "Pattern.h"
#include "core/JpegEncoder.h"

int main(int argc, char** argv) {
  if (argc != 5 && argc != 6) return 2;
  const TestFrame frame = Pattern(std::atoi(argv[2]), std::atoi(argv[3]));
  JpegEncoder encoder(argc == 6 ? std::atoi(argv[5]) : 0);
  const auto data = encoder.Encode(frame.View(), std::atoi(argv[1]));
  std::ofstream out(argv[4], std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  return out ? 0 : 1;
}
