#include "pelm-common/src/preset/preset_file.h"

#include <system_error>

#include "pelm-common/src/preset/detail/fs_util.h"
#include "pelm-common/src/preset/file_name.h"

namespace common {
namespace fs = std::filesystem;

base::Result<PresetTarget> preset_target(const fs::path& folder, std::string_view category, std::string_view name) {
  PresetTarget t;
  t.name = sanitize_file_name(name);
  if (t.name.empty()) return base::err("preset potrebuje meno");
  t.category = sanitize_file_name(category);
  if (t.category.empty()) t.category = std::string(kUserCategory);
  t.path = folder / detail::path_from_utf8(t.category) / detail::path_from_utf8(t.name + ".json");
  return t;
}

base::Status write_preset_file(const fs::path& path, const Preset& preset) {
  auto text = serialize_preset(preset);
  if (!text) return base::err("zápis: " + text.error());
  auto st = detail::write_file_atomically(path.parent_path(), path.filename(), *text);
  if (!st) return base::err("zápis: " + st.error());
  return {};
}

base::Result<fs::path> write_preset(const PresetConfig& config, const fs::path& folder, std::string_view category,
                                    std::string_view name, const ParamMap& state) {
  auto target = preset_target(folder, category, name);
  PELM_TRY(target);
  const Preset preset = preset_from_state(config, target->name, target->category, state);
  // Refuse a record that could not be read back before anything is created.
  if (auto text = serialize_preset(preset); !text) return base::err("zápis: " + text.error());
  std::error_code ec;
  fs::create_directories(target->path.parent_path(), ec);
  if (ec) return base::err("priečinok presetov: " + ec.message());
  PELM_TRY(write_preset_file(target->path, preset));
  return target->path;
}

}  // namespace common
