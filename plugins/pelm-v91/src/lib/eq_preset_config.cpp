/*
 * Supplies the preset system with this plug-in's factory presets, defaults and value ranges, and
 * converts framework state values to the preset form. preset_config assembles all of it once and
 * returns the same object afterwards. The defaults and ranges are handed over as function pointers
 * and are worked out from the parameter block when called, so they follow its declarations without
 * a second table to maintain. The factory texts, by contrast, spell out parameter ids and must be
 * edited by hand if those ids change.
 */
#include "plugins/pelm-v91/src/lib/eq_preset_config.h"

#include <array>
#include <variant>

#include "pelm-common/src/preset/value_names.h"
#include "plugins/pelm-v91/src/lib/eq_params.h"
#include "plugins/pelm-v91/src/lib/identity.h"

namespace plugin {
namespace {

// Factory presets: band faders only, the same on both boards; everything else returns to Init.
constexpr std::string_view kAirText = R"json({
  "format": "droven-preset",
  "format_version": 1,
  "plugin": "com.droven-plugin.pelm-v91",
  "name": "Air",
  "category": "Mastering",
  "note": "Gentle lift of the top octave.",
  "params": {
    "l_band_26": {"f32": 1.5},
    "l_band_27": {"f32": 2.5},
    "l_band_28": {"f32": 3.5},
    "l_band_29": {"f32": 3.0},
    "r_band_26": {"f32": 1.5},
    "r_band_27": {"f32": 2.5},
    "r_band_28": {"f32": 3.5},
    "r_band_29": {"f32": 3.0}
  }
})json";

// By BAND_LABELS, bands 1 to 6 cover 31.5 to 100 Hz and taper from 4 to 1 dB, while bands 25 to 29
// cover 8 to 20 kHz and peak at 3.5 dB on 16 kHz. Bands 7 to 24 are left out and so keep their
// Init values.
constexpr std::string_view kLoudnessText = R"json({
  "format": "droven-preset",
  "format_version": 1,
  "plugin": "com.droven-plugin.pelm-v91",
  "name": "Loudness",
  "category": "Mastering",
  "note": "Low and high ends raised, mids untouched.",
  "params": {
    "l_band_1": {"f32": 4.0},
    "l_band_2": {"f32": 4.0},
    "l_band_3": {"f32": 3.5},
    "l_band_4": {"f32": 3.0},
    "l_band_5": {"f32": 2.0},
    "l_band_6": {"f32": 1.0},
    "l_band_25": {"f32": 1.5},
    "l_band_26": {"f32": 2.5},
    "l_band_27": {"f32": 3.0},
    "l_band_28": {"f32": 3.5},
    "l_band_29": {"f32": 3.0},
    "r_band_1": {"f32": 4.0},
    "r_band_2": {"f32": 4.0},
    "r_band_3": {"f32": 3.5},
    "r_band_4": {"f32": 3.0},
    "r_band_5": {"f32": 2.0},
    "r_band_6": {"f32": 1.0},
    "r_band_25": {"f32": 1.5},
    "r_band_26": {"f32": 2.5},
    "r_band_27": {"f32": 3.0},
    "r_band_28": {"f32": 3.5},
    "r_band_29": {"f32": 3.0}
  }
})json";

// Bands 9 to 13 are 200 to 500 Hz, with the deepest cut, 3.5 dB, at 315 Hz. The l_ and r_ entries
// are separate parameters, so a change to one board has to be repeated for the other.
constexpr std::string_view kMudCutText = R"json({
  "format": "droven-preset",
  "format_version": 1,
  "plugin": "com.droven-plugin.pelm-v91",
  "name": "Mud Cut",
  "category": "Mix",
  "note": "Low-mid congestion pulled back.",
  "params": {
    "l_band_9": {"f32": -2.0},
    "l_band_10": {"f32": -3.0},
    "l_band_11": {"f32": -3.5},
    "l_band_12": {"f32": -2.5},
    "l_band_13": {"f32": -1.0},
    "r_band_9": {"f32": -2.0},
    "r_band_10": {"f32": -3.0},
    "r_band_11": {"f32": -3.5},
    "r_band_12": {"f32": -2.5},
    "r_band_13": {"f32": -1.0}
  }
})json";

// Bands 20 to 24 are 2.5 to 6.3 kHz, rising to 3 dB at 4 kHz and falling to 1 dB at the top.
constexpr std::string_view kPresenceText = R"json({
  "format": "droven-preset",
  "format_version": 1,
  "plugin": "com.droven-plugin.pelm-v91",
  "name": "Presence",
  "category": "Mix",
  "note": "Upper-mid forward, for vocals and leads.",
  "params": {
    "l_band_20": {"f32": 1.5},
    "l_band_21": {"f32": 2.5},
    "l_band_22": {"f32": 3.0},
    "l_band_23": {"f32": 2.0},
    "l_band_24": {"f32": 1.0},
    "r_band_20": {"f32": 1.5},
    "r_band_21": {"f32": 2.5},
    "r_band_22": {"f32": 3.0},
    "r_band_23": {"f32": 2.0},
    "r_band_24": {"f32": 1.0}
  }
})json";

// Bands at the −12 dB end of the fader travel, up to 200 Hz and from 6.3 kHz, form the stop
// ranges. The lower slope climbs by 3 dB a band from 250 to 400 Hz, bands 13 to 18 are left out,
// and 2 to 4 kHz is raised by up to 4 dB.
constexpr std::string_view kTelephoneText = R"json({
  "format": "droven-preset",
  "format_version": 1,
  "plugin": "com.droven-plugin.pelm-v91",
  "name": "Telephone",
  "category": "Effect",
  "note": "Narrow band-pass voice.",
  "params": {
    "l_band_1": {"f32": -12.0},
    "l_band_2": {"f32": -12.0},
    "l_band_3": {"f32": -12.0},
    "l_band_4": {"f32": -12.0},
    "l_band_5": {"f32": -12.0},
    "l_band_6": {"f32": -12.0},
    "l_band_7": {"f32": -12.0},
    "l_band_8": {"f32": -12.0},
    "l_band_9": {"f32": -12.0},
    "l_band_10": {"f32": -9.0},
    "l_band_11": {"f32": -6.0},
    "l_band_12": {"f32": -3.0},
    "l_band_19": {"f32": 3.0},
    "l_band_20": {"f32": 4.0},
    "l_band_21": {"f32": 4.0},
    "l_band_22": {"f32": 2.0},
    "l_band_23": {"f32": -6.0},
    "l_band_24": {"f32": -12.0},
    "l_band_25": {"f32": -12.0},
    "l_band_26": {"f32": -12.0},
    "l_band_27": {"f32": -12.0},
    "l_band_28": {"f32": -12.0},
    "l_band_29": {"f32": -12.0},
    "r_band_1": {"f32": -12.0},
    "r_band_2": {"f32": -12.0},
    "r_band_3": {"f32": -12.0},
    "r_band_4": {"f32": -12.0},
    "r_band_5": {"f32": -12.0},
    "r_band_6": {"f32": -12.0},
    "r_band_7": {"f32": -12.0},
    "r_band_8": {"f32": -12.0},
    "r_band_9": {"f32": -12.0},
    "r_band_10": {"f32": -9.0},
    "r_band_11": {"f32": -6.0},
    "r_band_12": {"f32": -3.0},
    "r_band_19": {"f32": 3.0},
    "r_band_20": {"f32": 4.0},
    "r_band_21": {"f32": 4.0},
    "r_band_22": {"f32": 2.0},
    "r_band_23": {"f32": -6.0},
    "r_band_24": {"f32": -12.0},
    "r_band_25": {"f32": -12.0},
    "r_band_26": {"f32": -12.0},
    "r_band_27": {"f32": -12.0},
    "r_band_28": {"f32": -12.0},
    "r_band_29": {"f32": -12.0}
  }
})json";

common::ParamMap default_values() { return to_preset_values(default_param_values()); }

// Ranges of the numeric parameters, as the parameter block declares them.
std::optional<common::ValueRange> value_range(std::string_view id) {
  // A private parameter block, built on the first call and read just for its declared limits, so
  // the lookup needs no plug-in instance.
  static const EqParams params;
  for (const BoardParams* b : {&params.left, &params.right}) {
    for (const auto& e : b->param_map()) {
      // Compares the parameter's own id, such as "l_band_3", because the entry's id is local to
      // the board and "band_3" would match both. A board parameter of another kind is passed over
      // and ends up without a range.
      if (e.param->id() == id && e.param->kind() == fw::ParamKind::Float)
        return common::ValueRange{e.param->min(), e.param->max()};
    }
  }
  // Oversampling belongs to neither board, so the loop above cannot find it and it is matched
  // separately.
  if (id == params.os->id()) return common::ValueRange{params.os->min(), params.os->max()};
  // An unknown id also ends here: no range is reported, and no error raised.
  return std::nullopt;
}

common::PresetConfig build_config() {
  common::PresetConfig c;
  c.plugin_id = kPluginId;
  c.product_name = "PELM-V91";
  c.excluded_ids = {"power"};
  c.default_values = &default_values;
  // The texts are constants with static storage, so views of them stay valid for as long as the
  // configuration is used.
  c.factory_texts = {kAirText, kLoudnessText, kMudCutText, kPresenceText, kTelephoneText};
  c.value_names = &common::value_names;
  c.value_range = &value_range;
  return c;
}

}  // namespace

const common::PresetConfig& preset_config() {
  // Built on the first call; the language makes this initialisation safe when several threads
  // arrive together, and the reference holds until the program's static objects are destroyed.
  static const common::PresetConfig config = build_config();
  return config;
}

common::PresetValue to_preset_value(const fw::StateValue& v) {
  return std::visit(
      [](const auto& x) -> common::PresetValue {
        using T = std::decay_t<decltype(x)>;
        // Tests exact types because bool, integer and float convert into one another silently:
        // true must stay a bool and not turn into 1. The last branch takes whatever is left as a
        // string, so a new alternative in StateValue needs its own branch here.
        if constexpr (std::is_same_v<T, float>) return common::f32_value(x);
        else if constexpr (std::is_same_v<T, std::int32_t>) return common::i32_value(x);
        else if constexpr (std::is_same_v<T, bool>) return common::bool_value(x);
        else return common::string_value(x);
      },
      v);
}

// Ids are carried over unchanged, and since they are already unique in the source map, emplace
// drops none. An empty map gives an empty result.
common::ParamMap to_preset_values(const std::map<std::string, fw::StateValue>& values) {
  common::ParamMap out;
  for (const auto& [id, v] : values) out.emplace(id, to_preset_value(v));
  return out;
}

}  // namespace plugin
