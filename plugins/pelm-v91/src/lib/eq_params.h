// The plug-in's parameter block: two boards of 29 band faders, LEVEL and EQ ON, then POWER,
// MODE, oversampling, output transformer and its saturation; plus the persisted fields
// "editor-state", "preset" and "panel-right".
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "framework/src/gesture.h"
#include "framework/src/param.h"
#include "framework/src/param_set.h"
#include "framework/src/state.h"
#include "framework/src/window_state.h"
#include "pelm-v91/src/lib/band_settings.h"

namespace plugin {

inline constexpr std::array<std::string_view, pelm::kBandCount> BAND_LABELS = {
    "31.5 Hz",  "40 Hz",  "50 Hz",  "63 Hz",   "80 Hz",  "100 Hz", "125 Hz",   "160 Hz",  "200 Hz", "250 Hz",
    "315 Hz",   "400 Hz", "500 Hz", "630 Hz",  "800 Hz", "1 kHz",  "1.25 kHz", "1.6 kHz", "2 kHz",  "2.5 kHz",
    "3.15 kHz", "4 kHz",  "5 kHz",  "6.3 kHz", "8 kHz",  "10 kHz", "12.5 kHz", "16 kHz",  "20 kHz"};

// Where the LEVEL law reads 0.0 dB: (1 − 0.5514)·20 = 8.972 lies 0.972 of the way from +1.20
// to −0.03 dB in LEVEL_FADER_TABLE (+0.0044 dB), which the trim of fader_law_db takes off.
inline constexpr float kLevelDefault = 0.5514f;
inline constexpr std::uint32_t kEditorWidth = 1315;
inline constexpr std::uint32_t kEditorHeight = 250;

struct BoardParams {
  std::array<std::unique_ptr<fw::Param>, pelm::kBandCount> bands;
  std::unique_ptr<fw::Param> level;
  std::unique_ptr<fw::Param> eq_on;

  // `prefix` is "L" or "R"; ids are prefixed "l_" or "r_".
  static BoardParams make(std::string_view prefix);
  // Entries with the board-local ids band_1 .. band_29, level, eq_on and an empty group.
  std::vector<fw::ParamEntry> param_map() const;
};

// The persisted identity of the current preset.
struct Selected {
  std::string category;
  std::string name;
  bool user = false;
};

template <class T>
struct Guarded {
  mutable std::shared_mutex lock;
  T value{};
};

class EqParams final : public fw::ParamSet {
 public:
  EqParams();

  BoardParams left;
  BoardParams right;
  std::unique_ptr<fw::Param> power;
  std::unique_ptr<fw::Param> mode;
  std::unique_ptr<fw::Param> os;
  std::unique_ptr<fw::Param> xfmr;
  std::unique_ptr<fw::Param> xsat;
  std::shared_ptr<fw::WindowState> editor_state;
  std::shared_ptr<Guarded<Selected>> preset;
  std::shared_ptr<Guarded<bool>> panel_right;

  std::vector<fw::ParamEntry> param_map() override;
  std::map<std::string, std::string> serialize_fields() const override;
  void deserialize_fields(const std::map<std::string, std::string>& fields) override;
};

std::vector<fw::ParamEntry> collect_param_map(EqParams& params);

// The default of every parameter as presets store it, ordered by id.
std::map<std::string, fw::StateValue> default_param_values();

// Gestures copying the left board's bands, level and (when they differ) EQ switch onto the right.
void copy_left_to_right(fw::ParamSetter& setter, const EqParams& params);

// "band_<n>" with 1 <= n <= 29 (optional "+", leading zeros) gives that band; anything else the level.
fw::Param& band_param_by_id(const BoardParams& board, std::string_view id);

const BoardParams& board_params_for_channel(const EqParams& params, bool right_channel);

// The board's 29 current band values (dB) and its current EQ switch.
pelm::BandSettings snapshot_band_values(const BoardParams& board);

// A one-entry parameter map: id "band", the band's parameter, empty group path.
std::vector<fw::ParamEntry> band_param_entry(fw::Param& band);

// Band-fader position of a gain: (gain + 12) / 24 in double precision, clamped to 0..1.
double db_to_normalized(float gain_db);

}  // namespace plugin
