#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/Frame.h"

// Encodes frames as baseline JFIF JPEG with the floating-point DCT and 4:2:0
// chroma subsampling. The compressor and the output buffer are kept between
// calls, so encoding frames of one size allocates nothing after the first.
class JpegEncoder {
public:
  JpegEncoder();
  ~JpegEncoder();
  JpegEncoder(const JpegEncoder&) = delete;
  JpegEncoder& operator=(const JpegEncoder&) = delete;

  // Quality is brought into 0..100; libjpeg then treats 0 as 1. The result stays
  // valid until the next call. Throws Exception("JPEG error #n").
  std::span<const std::uint8_t> Encode(const Frame& frame, int quality);

private:
  struct State;
  std::unique_ptr<State> state_;
};
