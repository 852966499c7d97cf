/*
 * Turns a GlContextConfig into the integer name and value lists, ended by 0, that WGL's extension
 * calls read, and gives error values a text.
 */
#include "orrim/src/glconfig/gl_config.h"

namespace orrim {

const char* gl_context_error_text(GlContextError e) {
  switch (e) {
    case GlContextError::InvalidWindowHandle: return "InvalidWindowHandle";
    case GlContextError::CreationFailed: return "CreationFailed";
  }
  // Reached only by a value outside the enumerators, such as one made by a cast.
  return "CreationFailed";
}

// The test on samples asks whether the optional holds a value: 4 gives one sample buffer and 4
// samples, empty gives 0 and 0.
std::array<int, 29> pixel_format_attribs(const GlContextConfig& c) {
  return {
      wgl::kDrawToWindow,
      1,
      wgl::kAcceleration,
      wgl::kFullAcceleration,
      wgl::kSupportOpenGl,
      1,
      wgl::kDoubleBuffer,
      c.double_buffer ? 1 : 0,
      wgl::kPixelType,
      wgl::kTypeRgba,
      wgl::kRedBits,
      c.red_bits,
      wgl::kGreenBits,
      c.green_bits,
      wgl::kBlueBits,
      c.blue_bits,
      wgl::kAlphaBits,
      c.alpha_bits,
      wgl::kDepthBits,
      c.depth_bits,
      wgl::kStencilBits,
      c.stencil_bits,
      wgl::kSampleBuffers,
      c.samples ? 1 : 0,
      wgl::kSamples,
      c.samples ? *c.samples : 0,
      wgl::kFramebufferSrgbCapable,
      c.srgb ? 1 : 0,
      0,
  };
}

// The default config gives major 3, minor 2 and the core bit.
std::array<int, 7> context_attribs(const GlContextConfig& c) {
  return {
      wgl::kContextMajorVersion,
      c.major,
      wgl::kContextMinorVersion,
      c.minor,
      wgl::kContextProfileMask,
      c.profile == GlProfile::Core ? wgl::kContextCoreProfileBit : wgl::kContextCompatibilityProfileBit,
      0,
  };
}

}  // namespace orrim
