/*
 * Converts between PNG bytes in memory and 8-bit RGBA pixels through the stb libraries, whose
 * implementations are compiled in here with static linkage so their symbols stay private. The two
 * readers check the input size first and return decoder failures as error results, while a failed
 * encode goes to base::fatal.
 */
#include "pelm-common/src/gui/png_image.h"

#include "base/src/fatal.h"

#include <climits>
#include <cstring>
#include <string>

#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wcast-align"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wpedantic"
#endif
#include "stb/stb_image.h"
#define STBIW_ONLY_PNG
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "stb/stb_image_write.h"
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace common {
namespace {

// Call it directly after the failing decoder call: the library keeps just the latest reason, and
// that may be null.
base::Error decoder_error() {
  const char* reason = stbi_failure_reason();
  return base::err(reason != nullptr ? std::string(reason) : std::string("unknown error"));
}

// The decoder takes its length as an int, so a larger size would not survive the casts below.
bool fits(std::span<const uint8_t> bytes) { return !bytes.empty() && bytes.size() <= size_t{INT_MAX}; }

}  // namespace

base::Result<PngInfo> png_info(std::span<const uint8_t> bytes) {
  if (!fits(bytes)) return base::err("no PNG data");
  const auto len = static_cast<int>(bytes.size());
  int w = 0;
  int h = 0;
  int n = 0;
  if (stbi_info_from_memory(bytes.data(), len, &w, &h, &n) == 0) return decoder_error();
  const bool wide = stbi_is_16_bit_from_memory(bytes.data(), len) != 0;
  // Any depth that is not 16, such as a 1-bit picture, is reported as 8.
  return PngInfo{static_cast<uint32_t>(w), static_cast<uint32_t>(h), static_cast<uint32_t>(n), wide ? 16u : 8u};
}

base::Result<RgbaImage> decode_png(std::span<const uint8_t> bytes) {
  if (!fits(bytes)) return base::err("no PNG data");
  int w = 0;
  int h = 0;
  int n = 0;
  // The final 4 forces four output channels; n still receives the file's own count.
  stbi_uc* data = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &n, 4);
  if (data == nullptr) return decoder_error();
  RgbaImage img;
  img.width = static_cast<uint32_t>(w);
  img.height = static_cast<uint32_t>(h);
  // Widening to size_t first keeps the product from wrapping in 32 bits.
  img.pixels.resize(size_t{img.width} * img.height * 4);
  std::memcpy(img.pixels.data(), data, img.pixels.size());
  stbi_image_free(data);
  return img;
}

std::vector<uint8_t> encode_png(const RgbaImage& image) {
  std::vector<uint8_t> out;
  // Appends, so output delivered in several pieces ends up in order.
  auto sink = [](void* ctx, void* data, int size) {
    auto* v = static_cast<std::vector<uint8_t>*>(ctx);
    const auto* p = static_cast<const uint8_t*>(data);
    v->insert(v->end(), p, p + size);
  };
  const int w = static_cast<int>(image.width);
  const int h = static_cast<int>(image.height);
  if (stbi_write_png_to_func(sink, &out, w, h, 4, image.pixels.data(), w * 4) == 0) {
    base::fatal("encode_png: the encoder failed");
  }
  return out;
}

}  // namespace common
