// Writing a preset file into a preset folder.
//
// write_preset sanitises the name and the category (an empty category becomes "User"),
// creates {folder}/{category}, and atomically replaces {folder}/{category}/{name}.json with
// the record built from the state. Concurrent saves of the same preset, from threads or
// processes, each use a temporary file of their own; the final file is always one complete
// version. A failed save (including a value that could not be read back) leaves an earlier
// file intact and no temporary file behind.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/src/result.h"
#include "pelm-common/src/preset/preset.h"

namespace common {

inline constexpr std::string_view kUserCategory = "User";

// Where a save of (category, name) lands: the sanitised, stored texts and the file's path,
// always exactly {folder}/{category}/{name}.json. Fails with "preset potrebuje meno" when
// the name sanitises to nothing.
struct PresetTarget {
  std::string category;
  std::string name;
  std::filesystem::path path;
};
base::Result<PresetTarget> preset_target(const std::filesystem::path& folder, std::string_view category,
                                         std::string_view name);

base::Result<std::filesystem::path> write_preset(const PresetConfig& config, const std::filesystem::path& folder,
                                                 std::string_view category, std::string_view name,
                                                 const ParamMap& state);

// Writes `preset` to `path` (whose folder must exist) by the atomic replace.
base::Status write_preset_file(const std::filesystem::path& path, const Preset& preset);

}  // namespace common
