// The panel's parameters as a table, for the panel's tests: board b's band n is 100 b + n, its
// level 100 b + 30, its EQ switch 100 b + 31; POWER is 200. Bands default to 0.5, the level to
// 0.5514, the switches to on; a value not in `values` is its default. Every value text reads
// "+0.0 dB".
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "pelm-v91/src/panel/panel_params.h"

namespace pelm {

class TableParams final : public PanelParams {
 public:
  ParamId fader_param(int board, std::string_view id) const override {
    const uint32_t base = static_cast<uint32_t>(board) * 100;
    if (id.substr(0, 5) == "band_") return ParamId{base + static_cast<uint32_t>(std::stoi(std::string(id.substr(5))))};
    return ParamId{base + 30};
  }
  ParamId eq_on_param(int board) const override { return ParamId{static_cast<uint32_t>(board) * 100 + 31}; }
  ParamId power_param() const override { return ParamId{200}; }
  float normalized(ParamId p) const override {
    auto it = values.find(p.value);
    return it != values.end() ? it->second : default_normalized(p);
  }
  float default_normalized(ParamId p) const override {
    const uint32_t r = p.value % 100;
    if (p.value == 200 || r == 31) return 1.0f;
    return r == 30 ? 0.5514f : 0.5f;
  }
  std::string value_text(ParamId) const override { return "+0.0 dB"; }
  bool stereo() const override { return is_stereo; }

  std::map<uint32_t, float> values;
  bool is_stereo = true;
};

}  // namespace pelm
