// Lanczos3 resampling of RGBA pictures to an exact size.
//
// Separable: rows first, then columns. An output pixel j of a dimension scaled from n to m
// pixels is centred at source coordinate c = (j + 0.5) * n / m - 0.5 and gathers the source
// pixels i with |i - c| < 3 * max(n / m, 1), each weighted by
//   L(t) = sinc(t) * sinc(t / 3) for |t| < 3, else 0,   t = (i - c) / max(n / m, 1),
// with the weights of the pixels inside the picture normalised to sum 1. When shrinking the
// kernel is widened by n / m, so it low-passes below the new Nyquist rate. Colour channels are
// weighted by alpha (premultiplied while filtering), so transparent pixels lend no colour.
#pragma once

#include <cstdint>

#include "pelm-common/src/gui/rgba_image.h"

namespace common {

// Returns a copy of `src` of exactly width x height pixels (both at least 1); a source of that
// size already is copied unchanged.
RgbaImage resize_lanczos3(const RgbaImage& src, uint32_t width, uint32_t height);

// The kernel L(t) above.
double lanczos3_kernel(double t);

}  // namespace common
