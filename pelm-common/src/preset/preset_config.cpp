#include "pelm-common/src/preset/preset_config.h"

namespace common {

bool PresetConfig::is_excluded(std::string_view id) const {
  for (const auto& e : excluded_ids)
    if (e == id) return true;
  return false;
}

}  // namespace common
