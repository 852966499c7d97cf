/*
 * Keeps the preset list, its selection and the bar's state, and turns the bar's actions into
 * parameter gestures or preset file operations. Each frame sync_from_persisted runs before the bar
 * and store_selection after it; last_selected links the two, so a selection made here is handed
 * out once and not mistaken for an outside change. The selection is an index into entries, so
 * whatever relists the folder goes through refresh, which finds the index again by path or drops
 * it.
 */
#include "pelm-common/src/gui/preset_browser.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/src/fatal.h"

namespace common {
namespace {

constexpr std::string_view kInitCategory = "Init";

// The user flag takes part, so a user preset and a built-in one with the same category and name
// stay distinct.
bool matches(const PresetEntry& e, const PresetSelection& s) {
  return (e.kind == PresetKind::User) == s.user && e.category == s.category && e.name == s.name;
}

// The normalized value a preset value asks of parameter i; none leaves the parameter alone.
std::optional<float> target_normalized(const PresetConfig& config, const PresetParams& params, std::size_t i,
                                       const PresetValue& v) {
  if (const float* f = v.f32()) return params.plain_to_normalized(i, static_cast<double>(*f));
  if (const std::int32_t* n = v.i32()) return params.plain_to_normalized(i, static_cast<double>(*n));
  if (const bool* b = v.boolean()) return *b ? 1.0f : 0.0f;
  // A text value stands for a choice and is converted by its position: with names A, B, C the text
  // "B" gives index 1, which is then normalized. Text that matches no name falls through to none.
  if (const std::string* s = v.string()) {
    if (config.value_names == nullptr) return std::nullopt;
    const auto names = config.value_names(params.param_id(i));
    for (std::size_t k = 0; k < names.size(); ++k)
      if (names[k] == *s) return params.plain_to_normalized(i, static_cast<double>(k));
  }
  return std::nullopt;
}

}  // namespace

PresetBrowser PresetBrowser::create(const PresetConfig& config) {
  PresetBrowser b;
  // Only the address is kept, so the config must outlive the browser.
  b.config = &config;
  b.entries = list_presets(config, presets_dir(config));
  if (!b.entries.empty()) b.category_text = b.entries.front().category;
  return b;
}

void PresetBrowser::refresh(const std::optional<std::filesystem::path>& written) {
  entries = list_presets(*config, presets_dir(*config));
  // Old indices mean nothing in the new list, hence the lookup by path. When nothing is found,
  // category_text stays as it was and the bar keeps showing the same category.
  selected = written ? find_preset_by_path(entries, *written) : std::nullopt;
  if (selected) category_text = entries[*selected].category;
}

void PresetBrowser::sync_from_persisted(const PresetSelection& persisted, const PresetParams& params,
                                        PresetClock::time_point now) {
  // Entries are searched only when the persisted value differs from the last one seen, so a
  // selection made in the bar is not overridden on each frame.
  if (!last_selected || *last_selected != persisted) {
    selected.reset();
    if (!persisted.name.empty()) {
      const auto it = std::find_if(entries.begin(), entries.end(),
                                   [&](const PresetEntry& e) { return matches(e, persisted); });
      if (it != entries.end()) {
        selected = static_cast<std::size_t>(it - entries.begin());
        category_text = it->category;
      }
    }
    last_selected = persisted;
  }
  // After applying at time t, the mark stays cleared until t + 250 ms; the first call at or after
  // that drops the deadline and compares again. Without the wait, values not yet taken over would
  // show the fresh preset as modified.
  if (recheck_at && now < *recheck_at) return;
  recheck_at.reset();
  modified = selected && preset_differs(*config, entries.at(*selected).preset, params.current_state());
}

PresetSelection PresetBrowser::current_selection() const {
  if (!selected) return {};
  const PresetEntry& e = entries.at(*selected);
  return PresetSelection{e.category, e.name, e.kind == PresetKind::User};
}

std::optional<PresetSelection> PresetBrowser::store_selection() {
  PresetSelection now = current_selection();
  // Before any sync or store last_selected is empty, so even an empty selection is returned then.
  if (last_selected && *last_selected == now) return std::nullopt;
  last_selected = now;
  return now;
}

void PresetBrowser::apply_preset(std::size_t i, const PresetParams& params, ParamGestures& gestures,
                                 PresetClock::time_point now) {
  if (i >= entries.size()) base::fatal("apply_preset: preset index out of range");
  const ParamMap target = merge_preset_values(*config, entries[i].preset, params.current_state());
  for (std::size_t k = 0; k < params.param_count(); ++k) {
    const auto it = target.find(params.param_id(k));
    if (it == target.end()) continue;
    const auto t = target_normalized(*config, params, k, it->second);
    if (!t) continue;
    // A parameter already at its target gets no gesture at all, so applying the same preset twice
    // does not touch it again.
    if (std::fabs(params.normalized(k) - *t) < 1e-7f) continue;
    const ParamId p = params.param(k);
    gestures.begin(p);
    gestures.set(p, *t);
    gestures.end(p);
  }
  selected = i;
  modified = false;
  confirm_delete = false;
  status.clear();
  category_text = entries[i].category;
  // Starts the pause that sync_from_persisted honours before it recomputes modified.
  recheck_at = now + kRecheckDelay;
}

void PresetBrowser::pick_category(std::string_view category, const PresetParams& params, ParamGestures& gestures,
                                  PresetClock::time_point now) {
  const auto it = std::find_if(entries.begin(), entries.end(),
                               [&](const PresetEntry& e) { return e.category == category; });
  // Picking a category applies its first preset in list order, even when that category is already
  // shown. One without entries is merely displayed, with nothing selected.
  if (it != entries.end()) {
    apply_preset(static_cast<std::size_t>(it - entries.begin()), params, gestures, now);
    return;
  }
  category_text = std::string(category);
  selected.reset();
}

void PresetBrowser::step(int direction, const PresetParams& params, ParamGestures& gestures,
                         PresetClock::time_point now) {
  if (entries.empty()) return;
  const std::size_t n = entries.size();
  std::size_t i = 0;
  // Wraps at both ends: with 5 entries, going back from 0 gives (0 + 5 - 1) % 5 = 4. Adding n
  // first keeps the unsigned value from dropping below zero. With no selection, either direction
  // starts at entry 0.
  if (selected) i = direction < 0 ? (*selected + n - 1) % n : (*selected + 1) % n;
  apply_preset(i, params, gestures, now);
}

bool PresetBrowser::user_selected() const { return selected && entries.at(*selected).kind == PresetKind::User; }

// Saves over the selected user preset's own file, wherever it lies in the folder: a file
// directly in the preset folder stays there instead of gaining a copy in "User/".
void PresetBrowser::save(const PresetParams& params) {
  if (!user_selected()) return;
  // On success the result is the written path, which refresh uses to select the entry again; on
  // failure the list and selection are left alone.
  auto r = save_preset_entry(*config, entries[*selected], params.current_state());
  if (!r) {
    status = r.error();
    return;
  }
  refresh(*r);
  status = "saved";
}

void PresetBrowser::begin_save_as() {
  saving_as = true;
  confirm_delete = false;
  status.clear();
  save_name = selected ? entries.at(*selected).name : std::string();
  // "Init" is not offered as a save target, so the form starts with the user category instead.
  save_category = category_text == kInitCategory ? std::string(kUserCategory) : category_text;
}

void PresetBrowser::click_delete() {
  if (!user_selected()) return;
  // The first click only arms the question and the second deletes; applying a preset or opening
  // the save-as form disarms it.
  if (!confirm_delete) {
    confirm_delete = true;
    status.clear();  // an earlier "saved" would read as the answer to the question
    return;
  }
  const PresetEntry entry = entries[*selected];
  const base::Status r = delete_preset(entry);
  // The list is read again even when deletion failed, and the selection is dropped either way.
  refresh(std::nullopt);
  confirm_delete = false;
  status = r ? "deleted" : r.error();
}

void PresetBrowser::confirm_save_as(const PresetParams& params) {
  // On failure saving_as and both fields stay as they are, so the name can be corrected and
  // confirmed again.
  auto r = save_preset(*config, save_category, save_name, params.current_state());
  if (!r) {
    status = r.error();
    return;
  }
  refresh(*r);
  saving_as = false;
  status = "saved";
}

void PresetBrowser::cancel_save_as() {
  saving_as = false;
  status.clear();
}

std::string PresetBrowser::preset_combo_text() const {
  if (!selected) return std::string(kNoPresetText);
  const std::string& name = entries.at(*selected).name;
  return modified ? name + " *" : name;
}

std::string PresetBrowser::popup_line_text(const PresetEntry& e) {
  // The trailing dot marks user presets in the popup; it is display text only and never part of
  // the stored name.
  return e.kind == PresetKind::User ? e.name + "  \xC2\xB7" : e.name;  // MIDDLE DOT
}

std::vector<std::size_t> PresetBrowser::entries_in_category() const {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i].category == category_text) out.push_back(i);
  return out;
}

std::vector<std::string> PresetBrowser::save_as_categories() const {
  std::vector<std::string> out = categories();
  std::erase(out, std::string(kInitCategory));
  return out;
}

}  // namespace common
