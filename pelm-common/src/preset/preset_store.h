// The preset store: the preset folder, the list of factory and user presets, categories,
// applying a preset to a state, the modified check, saving and deleting. Plain functions over
// the read-only PresetConfig; nothing is kept between calls. "The state" is the plug-in's
// parameter map as the framework hands it to the editor.
//
// Folder: $APPDATA (when set to an absolute path; otherwise the system's temporary folder),
// then DROVEN/{product_name}/presets. Files directly inside it are presets of the category
// "User"; each subfolder is a category; deeper folders are not read.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/src/result.h"
#include "pelm-common/src/preset/preset.h"
#include "pelm-common/src/preset/preset_config.h"
#include "pelm-common/src/preset/preset_file.h"

namespace common {

enum class PresetKind : std::uint8_t { Factory, User };

// A listed preset's identity, copied out of its entry.
struct PresetKey {
  std::string category;
  std::string name;
  PresetKind kind = PresetKind::Factory;
  bool operator==(const PresetKey&) const = default;
};

struct PresetEntry {
  std::string name;
  std::string category;
  Preset preset;
  std::optional<std::filesystem::path> path;  // user presets only
  PresetKind kind = PresetKind::Factory;

  PresetKey key() const { return PresetKey{category, name, kind}; }
};

// Index of the first entry of the key's kind, category and name (byte for byte); none for a key
// with an empty name.
std::optional<std::size_t> find_preset_entry(const PresetKey& key, const std::vector<PresetEntry>& entries);

std::filesystem::path presets_dir(const PresetConfig& config);

// "Init" (every default except the excluded ids) first, then each factory text in order.
// A factory text that does not parse is a fatal error.
std::vector<PresetEntry> factory_presets(const PresetConfig& config);
Preset init_preset(const PresetConfig& config);
ParamMap init_values_without_excluded(const PresetConfig& config);

// Appends the "*.json" presets of one folder with the given category and returns its
// subfolders. Unlistable folders, unreadable, non-UTF-8 and invalid files are skipped.
std::vector<std::filesystem::path> scan_preset_folder(const PresetConfig& config, std::vector<PresetEntry>& list,
                                                      const std::filesystem::path& folder, const std::string& category);

// Factory entries, then the user entries of `folder` sorted by compare_preset_entries.
std::vector<PresetEntry> list_presets(const PresetConfig& config, const std::filesystem::path& folder);
std::vector<PresetEntry> list_presets_in_dir(const PresetConfig& config);

// Category, then name, each lowercased by the full Unicode mapping, as UTF-8 bytes.
bool compare_preset_entries(const PresetEntry& a, const PresetEntry& b);

// Categories in list order, merged ignoring ASCII case (first spelling kept), "User" last
// unless present byte for byte.
std::vector<std::string> preset_categories(const std::vector<PresetEntry>& entries);

// The state with every id it has set to the Init value, then to the preset's value; the
// excluded ids keep theirs. Non-finite F32 values are skipped and numbers are clamped to the
// config's value_range, so a hand-edited file cannot push a parameter out of its range.
ParamMap merge_preset_values(const PresetConfig& config, const Preset& preset, const ParamMap& state);

// True when the state no longer matches what applying the preset would set.
bool preset_differs(const PresetConfig& config, const Preset& preset, const ParamMap& state);

// write_preset into presets_dir: the file lands in {category}/ ("User" for an empty one).
base::Result<std::filesystem::path> save_preset(const PresetConfig& config, std::string_view category,
                                                std::string_view name, const ParamMap& state);

// Saves the state over a listed user preset's own file, wherever in the folder it lies
// (also directly in the preset folder), keeping its name and category.
base::Result<std::filesystem::path> save_preset_entry(const PresetConfig& config, const PresetEntry& entry,
                                                      const ParamMap& state);

// Index of the first user entry whose file is `path` (case-insensitively on Windows).
std::optional<std::size_t> find_preset_by_path(const std::vector<PresetEntry>& entries,
                                               const std::filesystem::path& path);

// Removes a user preset's file, then its folder if that is now empty.
base::Status delete_preset(const PresetEntry& entry);

}  // namespace common
