/*
 * Lets the panel and the preset browser address parameters by number. The constructor collects the
 * parameter map once; at turns a position into its parameter, id_of turns a parameter back into
 * its position, and the value and lookup methods build on these two.
 */
#include "plugins/pelm-v91/src/editor/param_binding.h"

#include "base/src/fatal.h"
#include "plugins/pelm-v91/src/lib/eq_preset_config.h"

namespace plugin {

EqParamBinding::EqParamBinding(EqParams& params, fw::ParamSetter& setter)
    : params_(params), setter_(setter), map_(collect_param_map(params)) {}

const fw::Param& EqParamBinding::at(common::ParamId p) const {
  // An id past the map's end ends in fatal here rather than reading beyond the vector.
  if (p.value >= map_.size()) base::fatal("editor: parameter id out of range");
  return *map_[p.value].param;
}

common::ParamId EqParamBinding::id_of(const fw::Param& p) const {
  // Compares addresses, so p must be an object from this very block; an equal parameter of another
  // EqParams is not found.
  for (std::size_t i = 0; i < map_.size(); ++i)
    if (map_[i].param == &p) return {static_cast<std::uint32_t>(i)};
  base::fatal("editor: parameter not in the map");
}

float EqParamBinding::normalized(common::ParamId p) const { return static_cast<float>(at(p).normalized()); }

float EqParamBinding::default_normalized(common::ParamId p) const {
  const fw::Param& q = at(p);
  return static_cast<float>(q.to_normalized(q.default_value()));
}

std::string EqParamBinding::value_text(common::ParamId p) const {
  const fw::Param& q = at(p);
  return q.text(static_cast<double>(q.unmodulated()));
}

common::ParamId EqParamBinding::fader_param(int board, std::string_view slot_id) const {
  // Board 0 is left and any other number is right. A slot id that names no band gives the level
  // parameter.
  return id_of(band_param_by_id(board == 0 ? params_.left : params_.right, slot_id));
}

common::ParamId EqParamBinding::eq_on_param(int board) const {
  return id_of(*(board == 0 ? params_.left : params_.right).eq_on);
}

common::ParamId EqParamBinding::power_param() const { return id_of(*params_.power); }

bool EqParamBinding::stereo() const { return params_.mode->variant_id() == "stereo"; }

float EqParamBinding::normalized(std::size_t i) const { return normalized(param(i)); }

float EqParamBinding::plain_to_normalized(std::size_t i, double plain) const {
  return static_cast<float>(at(param(i)).to_normalized(plain));
}

common::ParamMap EqParamBinding::current_state() const { return to_preset_values(setter_.current_state().params); }

}  // namespace plugin
