// Value texts of the plug-in's parameters: band gains, the LEVEL fader law, oversampling.
// Parsers answer nullopt for a text they cannot read (the parameter then stays unchanged).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace plugin {

// Fader reading in dB from the top (position 1) down in steps of 0.05.
inline constexpr std::array<float, 21> LEVEL_FADER_TABLE = {13.89f, 11.68f, 9.78f,  8.09f,   6.55f,   5.11f,   3.76f,
                                                            2.46f,  1.20f,  -0.03f, -1.26f,  -2.48f,  -3.71f,  -4.97f,
                                                            -6.26f, -7.61f, -9.05f, -10.58f, -12.27f, -14.16f, -16.35f};

std::string format_band_db(float value);
std::optional<float> parse_band_db(std::string_view text);

float fader_law_db(float position);
std::string format_level_db(float position);
std::optional<float> parse_level_db(std::string_view text);

std::string format_oversampling(std::int32_t value);
std::optional<std::int32_t> parse_oversampling(std::string_view text);

// Trims Unicode white space at both ends of UTF-8 text.
std::string_view trim_unicode(std::string_view s);

}  // namespace plugin
