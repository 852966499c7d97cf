// The editor's model of the preset list: the selection, the modified mark, the save-as form and
// the status line, and every action of the preset bar. Presets are applied only through
// parameter gestures, like fader drags. Times come in as arguments, so a test drives the clock.
//
// The persisted selection is read and written by the caller under its lock: sync_from_persisted
// takes a copy, store_selection answers the value to write when it changed.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pelm-common/src/gui/param_gestures.h"
#include "pelm-common/src/preset/preset_config.h"
#include "pelm-common/src/preset/preset_store.h"

namespace common {

using PresetClock = std::chrono::steady_clock;

// The persisted identity of the chosen preset; all empty when none is chosen.
struct PresetSelection {
  std::string category;
  std::string name;
  bool user = false;
  bool operator==(const PresetSelection&) const = default;
};

// The plug-in's parameters as presets set them, in the parameter map's order.
class PresetParams {
 public:
  virtual ~PresetParams() = default;
  virtual std::size_t param_count() const = 0;
  virtual std::string_view param_id(std::size_t i) const = 0;
  virtual ParamId param(std::size_t i) const = 0;
  // Unmodulated normalized value.
  virtual float normalized(std::size_t i) const = 0;
  // A plain value in the parameter's own range (a choice by its index), normalized.
  virtual float plain_to_normalized(std::size_t i, double plain) const = 0;
  // The current parameter values by id, as the saved state holds them.
  virtual ParamMap current_state() const = 0;
};

// Applying a preset skips the modified check for this long (the values change only at the next
// audio block).
inline constexpr std::chrono::milliseconds kRecheckDelay{250};

inline constexpr std::string_view kNoPresetText = "\xE2\x80\x94";  // EM DASH

// Of a value stored per channel, the other channel's: channel 0 gives the value of 1 and 1 that
// of 0; any other channel has none.
inline std::optional<float> other_channel_value(std::span<const float, 2> values, std::size_t channel) {
  return channel < 2 ? std::optional<float>(values[1 - channel]) : std::nullopt;
}

struct PresetBrowser {
  std::optional<std::size_t> selected;
  std::vector<PresetEntry> entries;
  std::string category_text;
  std::string save_name;
  std::string save_category;
  std::string status;
  std::optional<PresetSelection> last_selected;
  std::optional<PresetClock::time_point> recheck_at;
  const PresetConfig* config = nullptr;
  bool saving_as = false;
  bool confirm_delete = false;
  bool modified = false;

  // Lists the presets of presets_dir; the first entry's category is shown, nothing selected.
  static PresetBrowser create(const PresetConfig& config);

  // Lists the presets again; selects the user entry stored at `written` when given (none
  // otherwise, or when no entry lies there) and shows its category.
  void refresh(const std::optional<std::filesystem::path>& written);

  // Per frame, before the bar: follows a changed persisted selection, then (unless within the
  // delay after applying) recomputes the modified mark.
  void sync_from_persisted(const PresetSelection& persisted, const PresetParams& params, PresetClock::time_point now);
  // Per frame, after the bar: the selection to write into the persisted field, when it changed.
  std::optional<PresetSelection> store_selection();

  // Sets every parameter whose value the preset changes by one gesture triple; `i` must index
  // `entries`.
  void apply_preset(std::size_t i, const PresetParams& params, ParamGestures& gestures, PresetClock::time_point now);

  // The preset bar's actions.
  void pick_category(std::string_view category, const PresetParams& params, ParamGestures& gestures,
                     PresetClock::time_point now);
  void step(int direction, const PresetParams& params, ParamGestures& gestures, PresetClock::time_point now);
  void save(const PresetParams& params);
  void begin_save_as();
  void click_delete();
  void confirm_save_as(const PresetParams& params);
  void cancel_save_as();

  // Texts and states of the bar.
  std::string preset_combo_text() const;
  static std::string popup_line_text(const PresetEntry& e);
  std::string_view delete_label() const { return confirm_delete ? "Really delete?" : "Delete"; }
  bool user_selected() const;
  // Indices of the entries of the shown category (byte-exact), in list order.
  std::vector<std::size_t> entries_in_category() const;
  std::vector<std::string> categories() const { return preset_categories(entries); }
  // The save-as form's category popup: every category except "Init".
  std::vector<std::string> save_as_categories() const;

  PresetSelection current_selection() const;
};

}  // namespace common
