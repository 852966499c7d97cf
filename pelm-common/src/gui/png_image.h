// PNG decoding from memory into 8-bit RGBA (any colour type and depth the decoder reads).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/src/result.h"
#include "pelm-common/src/gui/rgba_image.h"

namespace common {

// What a PNG holds before conversion: its size, its channel count (1 grey, 2 grey + alpha,
// 3 RGB, 4 RGBA) and its bits per channel (8 or 16).
struct PngInfo {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t channels = 0;
  uint32_t bits = 0;
};

// Reads the header only. Errors carry the decoder's reason.
base::Result<PngInfo> png_info(std::span<const uint8_t> bytes);

// Decodes and converts to 8-bit RGBA; a picture without alpha gets alpha 255.
base::Result<RgbaImage> decode_png(std::span<const uint8_t> bytes);

// Encodes as an 8-bit RGBA PNG (for read-backs and tools).
std::vector<uint8_t> encode_png(const RgbaImage& image);

}  // namespace common
