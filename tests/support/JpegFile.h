#pragma once

#include <jpeglib.h>
#include <cstdio>
#include <string>
#include <vector>

// A decoded JPEG file: RGB rows, or width 0 when the file is not a whole JPEG.
struct DecodedJpeg {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  std::vector<int> luminanceTable;  // the 64 quantizers of the luminance
  // Three bytes per pixel without row padding: at width 100, pixel (2, 1) starts at (100 + 2) * 3
  // = 306. x and y must lie inside the picture.
  const unsigned char* At(int x, int y) const { return &rgb[(std::size_t(y) * width + x) * 3]; }
};

inline DecodedJpeg DecodeJpeg(const std::string& data) {
  DecodedJpeg result;
  // A JPEG ends with the marker FF D9, so data cut short is turned away here with width 0.
  if (data.size() < 4 || static_cast<unsigned char>(data[data.size() - 1]) != 0xD9) return result;
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  jpeg_read_header(&cinfo, TRUE);
  // The tables are filled in by reading the header, so this cannot move further up.
  if (cinfo.quant_tbl_ptrs[0])
    result.luminanceTable.assign(cinfo.quant_tbl_ptrs[0]->quantval, cinfo.quant_tbl_ptrs[0]->quantval + DCTSIZE2);
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  result.width = int(cinfo.output_width);
  result.height = int(cinfo.output_height);
  result.rgb.resize(std::size_t(result.width) * result.height * 3);
  // libjpeg advances output_scanline with each row read, which moves the target row along and ends
  // the loop.
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = &result.rgb[std::size_t(cinfo.output_scanline) * result.width * 3];
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return result;
}

// The 64 luminance quantizers libjpeg writes at quality.
inline std::vector<int> LuminanceTable(int quality) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  cinfo.in_color_space = JCS_RGB;
  cinfo.input_components = 3;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  std::vector<int> table(cinfo.quant_tbl_ptrs[0]->quantval, cinfo.quant_tbl_ptrs[0]->quantval + DCTSIZE2);
  jpeg_destroy_compress(&cinfo);
  return table;
}
