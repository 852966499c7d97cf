// The preset bar: the row of the editor's top bar that browses, applies, saves and deletes
// presets through a PresetBrowser. Runs inside the toolkit's current window, in one row.
#pragma once

#include "imgui/imgui.h"
#include "pelm-common/src/gui/preset_browser.h"

namespace common {

// Fixed widths, points.
inline constexpr float kCategoryComboWidth = 90.0f;
inline constexpr float kPresetComboWidth = 230.0f;
inline constexpr float kSaveNameWidth = 200.0f;
inline constexpr float kSaveCategoryWidth = 110.0f;
inline constexpr float kSaveCategoryComboWidth = 24.0f;

void preset_bar(PresetBrowser& browser, const PresetParams& params, ParamGestures& gestures, ImU32 accent,
                PresetClock::time_point now);

// The popups of the three combo boxes; each answers what was picked.
std::optional<std::string> category_popup(const PresetBrowser& browser);
std::optional<std::string> save_as_category_popup(const PresetBrowser& browser);
std::optional<std::size_t> preset_popup(const PresetBrowser& browser);

}  // namespace common
