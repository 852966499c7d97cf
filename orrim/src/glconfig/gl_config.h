// What an OpenGL context is asked for, and the WGL attribute lists that ask for it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace orrim {

enum class GlProfile : std::uint8_t { Core, Compatibility };

struct GlContextConfig {
  GlProfile profile = GlProfile::Core;
  // Version 3.2 is the lowest for which WGL honours the profile mask; below it the requested
  // profile is ignored.
  std::uint8_t major = 3;
  std::uint8_t minor = 2;
  std::uint8_t red_bits = 8;
  std::uint8_t green_bits = 8;
  std::uint8_t blue_bits = 8;
  std::uint8_t alpha_bits = 8;
  std::uint8_t depth_bits = 24;
  std::uint8_t stencil_bits = 8;
  // Empty asks for no multisampling: pixel_format_attribs then writes 0 for both the sample
  // buffers and the samples.
  std::optional<std::uint8_t> samples;
  bool srgb = true;
  bool double_buffer = true;
  // Neither attribute list carries this flag, since in WGL the swap interval is not an attribute
  // of a pixel format or a context.
  bool vsync = true;
};

enum class GlContextError : std::uint8_t { InvalidWindowHandle, CreationFailed };

// The text is a string literal, so the caller must not free it.
const char* gl_context_error_text(GlContextError e);

// WGL_ARB_pixel_format / WGL_ARB_create_context values.
namespace wgl {
inline constexpr int kDrawToWindow = 0x2001;
inline constexpr int kAcceleration = 0x2003;
inline constexpr int kSupportOpenGl = 0x2010;
inline constexpr int kDoubleBuffer = 0x2011;
inline constexpr int kPixelType = 0x2013;
inline constexpr int kRedBits = 0x2015;
inline constexpr int kGreenBits = 0x2017;
inline constexpr int kBlueBits = 0x2019;
inline constexpr int kAlphaBits = 0x201B;
inline constexpr int kDepthBits = 0x2022;
inline constexpr int kStencilBits = 0x2023;
inline constexpr int kFullAcceleration = 0x2027;
inline constexpr int kTypeRgba = 0x202B;
inline constexpr int kSampleBuffers = 0x2041;
inline constexpr int kSamples = 0x2042;
// This token comes from a separate extension, WGL_ARB_framebuffer_sRGB.
inline constexpr int kFramebufferSrgbCapable = 0x20A9;
inline constexpr int kContextMajorVersion = 0x2091;
inline constexpr int kContextMinorVersion = 0x2092;
inline constexpr int kContextProfileMask = 0x9126;
// These are mask bits, not GlProfile's numbering: GlProfile::Core is 0 but its bit is 1, so
// context_attribs picks the bit explicitly rather than casting.
inline constexpr int kContextCoreProfileBit = 1;
inline constexpr int kContextCompatibilityProfileBit = 2;
}  // namespace wgl

// Integer attributes for wglChoosePixelFormatARB: 14 pairs and the terminating 0.
std::array<int, 29> pixel_format_attribs(const GlContextConfig& c);

// Attributes for wglCreateContextAttribsARB: version, profile, terminating 0.
std::array<int, 7> context_attribs(const GlContextConfig& c);

}  // namespace orrim
