#include "pelm-common/src/preset/preset_store.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <system_error>

#include "base/src/ascii.h"
#include "base/src/env.h"
#include "base/src/fatal.h"
#include "pelm-common/src/preset/detail/fs_util.h"
#include "pelm-common/src/preset/detail/unicode.h"

namespace common {
namespace fs = std::filesystem;
namespace {

using base::equals_ascii_nocase;

// Preset files are a few kilobytes; anything far larger is not read at all.
constexpr std::uintmax_t kMaxPresetFileBytes = 16u << 20;

std::optional<std::string> read_text_file(const fs::path& p) {
  auto text = detail::read_regular_file(p, kMaxPresetFileBytes);
  if (!text || !base::is_valid_utf8(*text)) return std::nullopt;
  return text;
}

fs::path system_temp_dir() {
  std::error_code ec;
  fs::path t = fs::temp_directory_path(ec);
  if (!ec && t.is_absolute()) return t;
#ifdef _WIN32
  return fs::path(L"C:\\Windows\\Temp");
#else
  return fs::path("/tmp");
#endif
}

// A value as it may be applied: none when it is a non-finite F32; numbers clamped to the
// parameter's range.
std::optional<PresetValue> applicable(const PresetConfig& config, std::string_view id, const PresetValue& v) {
  const float* f = v.f32();
  const std::int32_t* i = v.i32();
  if (f != nullptr && !std::isfinite(*f)) return std::nullopt;
  if ((f == nullptr && i == nullptr) || config.value_range == nullptr) return v;
  double lo = -HUGE_VAL, hi = HUGE_VAL;
  if (const auto r = config.value_range(id); r.has_value() && r->min <= r->max) {
    lo = r->min;
    hi = r->max;
  }
  if (f != nullptr) return f32_value(static_cast<float>(std::clamp(static_cast<double>(*f), lo, hi)));
  lo = std::ceil(lo);
  hi = std::floor(hi);
  if (lo > hi) return v;
  return i32_value(static_cast<std::int32_t>(std::clamp(static_cast<double>(*i), lo, hi)));
}

std::optional<std::int64_t> choice_index(const PresetConfig& config, std::string_view id, const PresetValue& v) {
  if (const std::int32_t* i = v.i32()) return *i;
  const std::string* s = v.string();
  if (s == nullptr || config.value_names == nullptr) return std::nullopt;
  const auto names = config.value_names(id);
  for (std::size_t k = 0; k < names.size(); ++k)
    if (names[k] == *s) return static_cast<std::int64_t>(k);
  return std::nullopt;
}

bool values_differ(const PresetConfig& config, std::string_view id, const PresetValue& t, const PresetValue& c) {
  const float* tf = t.f32();
  const float* cf = c.f32();
  if (tf != nullptr && cf != nullptr) return std::fabs(*tf - *cf) > std::max(std::fabs(*tf), 1.0f) * 0.0001f;
  if (t.boolean() != nullptr && c.boolean() != nullptr) return *t.boolean() != *c.boolean();
  if (t == c) return false;
  const auto ti = choice_index(config, id, t);
  const auto ci = choice_index(config, id, c);
  return !(ti && ci && *ti == *ci);
}

}  // namespace

fs::path presets_dir(const PresetConfig& config) {
  // An empty or relative APPDATA would put the presets under the host's working folder.
  fs::path root;
  if (const auto appdata = base::env_var("APPDATA"); appdata && !appdata->empty()) {
    fs::path p = detail::path_from_utf8(*appdata);
    if (p.is_absolute()) root = std::move(p);
  }
  if (root.empty()) root = system_temp_dir();
  return root / "DROVEN" / detail::path_from_utf8(config.product_name) / "presets";
}

ParamMap init_values_without_excluded(const PresetConfig& config) {
  if (config.default_values == nullptr) base::fatal("PresetConfig::default_values is not set");
  return drop_excluded_ids(config.default_values(), config.excluded_ids);
}

Preset init_preset(const PresetConfig& config) {
  Preset p;
  p.format = std::string(kPresetFormat);
  p.format_version = kPresetFormatVersion;
  p.plugin = config.plugin_id;
  p.name = "Init";
  p.category = "Init";
  p.note = "Default state.";
  p.params = init_values_without_excluded(config);
  return p;
}

std::vector<PresetEntry> factory_presets(const PresetConfig& config) {
  std::vector<PresetEntry> out;
  out.push_back(PresetEntry{"Init", "Init", init_preset(config), std::nullopt, PresetKind::Factory});
  for (std::string_view text : config.factory_texts) {
    auto p = parse_preset(config, text);
    if (!p) base::fatal("továrenský preset musí byť platný: " + p.error());
    std::string name = p->name, category = p->category;
    out.push_back(
        PresetEntry{std::move(name), std::move(category), std::move(p).take(), std::nullopt, PresetKind::Factory});
  }
  return out;
}

std::vector<fs::path> scan_preset_folder(const PresetConfig& config, std::vector<PresetEntry>& list,
                                         const fs::path& folder, const std::string& category) {
  std::vector<fs::path> subfolders;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return subfolders;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& p = it->path();
    std::error_code item_ec;
    if (it->is_directory(item_ec)) {
      subfolders.push_back(p);
      continue;
    }
    if (item_ec) continue;
    if (p.extension().native() != fs::path(".json").native()) continue;
    const auto text = read_text_file(p);
    if (!text) continue;
    auto preset = parse_preset(config, *text);
    if (!preset) continue;
    std::string name = detail::path_to_utf8(p.stem()).value_or(preset->name);
    list.push_back(PresetEntry{std::move(name), category, std::move(preset).take(), p, PresetKind::User});
  }
  return subfolders;
}

std::vector<PresetEntry> list_presets(const PresetConfig& config, const fs::path& folder) {
  std::vector<PresetEntry> out = factory_presets(config);
  std::vector<PresetEntry> user;
  const std::vector<fs::path> subfolders = scan_preset_folder(config, user, folder, std::string(kUserCategory));
  for (const fs::path& sub : subfolders) {
    const auto name = detail::path_to_utf8(sub.filename());
    if (!name || name->empty() || name->front() == '.') continue;
    (void)scan_preset_folder(config, user, sub, *name);
  }
  std::stable_sort(user.begin(), user.end(), compare_preset_entries);
  std::move(user.begin(), user.end(), std::back_inserter(out));
  return out;
}

std::vector<PresetEntry> list_presets_in_dir(const PresetConfig& config) {
  return list_presets(config, presets_dir(config));
}

bool compare_preset_entries(const PresetEntry& a, const PresetEntry& b) {
  const std::string ca = detail::to_lower_full(a.category), cb = detail::to_lower_full(b.category);
  if (ca != cb) return ca < cb;
  return detail::to_lower_full(a.name) < detail::to_lower_full(b.name);
}

std::vector<std::string> preset_categories(const std::vector<PresetEntry>& entries) {
  std::vector<std::string> out;
  for (const PresetEntry& e : entries) {
    const bool known = std::any_of(out.begin(), out.end(),
                                   [&](const std::string& c) { return equals_ascii_nocase(c, e.category); });
    if (!known) out.push_back(e.category);
  }
  if (std::find(out.begin(), out.end(), kUserCategory) == out.end()) out.emplace_back(kUserCategory);
  return out;
}

ParamMap merge_preset_values(const PresetConfig& config, const Preset& preset, const ParamMap& state) {
  ParamMap out = state;
  const auto overlay = [&](const ParamMap& values) {
    for (const auto& [id, v] : values) {
      if (config.is_excluded(id)) continue;
      const auto it = out.find(id);
      if (it == out.end()) continue;
      if (auto a = applicable(config, id, v)) it->second = std::move(*a);
    }
  };
  overlay(init_preset(config).params);
  overlay(preset.params);
  return out;
}

bool preset_differs(const PresetConfig& config, const Preset& preset, const ParamMap& state) {
  const ParamMap target = merge_preset_values(config, preset, state);
  for (const auto& [id, t] : target) {
    const auto it = state.find(id);
    if (it == state.end()) continue;
    if (values_differ(config, id, t, it->second)) return true;
  }
  return false;
}

base::Result<fs::path> save_preset(const PresetConfig& config, std::string_view category, std::string_view name,
                                   const ParamMap& state) {
  return write_preset(config, presets_dir(config), category, name, state);
}

base::Result<fs::path> save_preset_entry(const PresetConfig& config, const PresetEntry& entry, const ParamMap& state) {
  if (entry.kind != PresetKind::User || !entry.path) return base::err("továrenský preset sa prepísať nedá");
  const Preset preset = preset_from_state(config, entry.name, entry.category, state);
  if (auto text = serialize_preset(preset); !text) return base::err("zápis: " + text.error());
  std::error_code ec;
  fs::create_directories(entry.path->parent_path(), ec);
  if (ec) return base::err("priečinok presetov: " + ec.message());
  PELM_TRY(write_preset_file(*entry.path, preset));
  return *entry.path;
}

std::optional<std::size_t> find_preset_entry(const PresetKey& key, const std::vector<PresetEntry>& entries) {
  if (key.name.empty()) return std::nullopt;
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i].kind == key.kind && entries[i].category == key.category && entries[i].name == key.name) return i;
  return std::nullopt;
}

std::optional<std::size_t> find_preset_by_path(const std::vector<PresetEntry>& entries, const fs::path& path) {
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i].kind == PresetKind::User && entries[i].path && detail::same_path(*entries[i].path, path)) return i;
  return std::nullopt;
}

base::Status delete_preset(const PresetEntry& entry) {
  if (!entry.path) return base::err("továrenský preset sa zmazať nedá");
  std::error_code ec;
  if (!fs::remove(*entry.path, ec)) {
    if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
    return base::err(ec.message());
  }
  // Succeeds only when the folder is now empty.
  fs::remove(entry.path->parent_path(), ec);
  return {};
}

}  // namespace common
