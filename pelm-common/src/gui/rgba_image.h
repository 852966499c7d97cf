// An 8-bit RGBA picture in memory, unmultiplied alpha, rows top to bottom without padding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace common {

struct RgbaImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;  // width * height * 4 bytes

  static RgbaImage filled(uint32_t width, uint32_t height, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    RgbaImage img{width, height, std::vector<uint8_t>(std::size_t{width} * height * 4)};
    for (std::size_t i = 0; i < img.pixels.size(); i += 4) {
      img.pixels[i] = r;
      img.pixels[i + 1] = g;
      img.pixels[i + 2] = b;
      img.pixels[i + 3] = a;
    }
    return img;
  }

  const uint8_t* at(uint32_t x, uint32_t y) const { return &pixels[(std::size_t{y} * width + x) * 4]; }
  uint8_t* at(uint32_t x, uint32_t y) { return &pixels[(std::size_t{y} * width + x) * 4]; }
};

}  // namespace common
