// What the panel needs of the plug-in's parameters: reading normalized values, defaults and
// value texts, and changing them through the framework's gestures. The editor adapts the
// parameter block to this; tests use a table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pelm {

// A parameter as the gesture interface names it.
struct ParamId {
  uint32_t value = 0;
  friend bool operator==(ParamId, ParamId) = default;
};

class PanelParams {
 public:
  virtual ~PanelParams() = default;
  // The parameter a fader slot id drives on a board (0 left, 1 right): band n for "band_n",
  // the level for any other id.
  virtual ParamId fader_param(int board, std::string_view slot_id) const = 0;
  virtual ParamId eq_on_param(int board) const = 0;
  virtual ParamId power_param() const = 0;
  // Unmodulated normalized value, 0..1.
  virtual float normalized(ParamId p) const = 0;
  // The default value mapped to 0..1.
  virtual float default_normalized(ParamId p) const = 0;
  // Value text with its unit at the current value ("+3.5 dB").
  virtual std::string value_text(ParamId p) const = 0;
  // MODE: true in STEREO, false in LINK.
  virtual bool stereo() const = 0;
};

class ParamGestures {
 public:
  virtual ~ParamGestures() = default;
  virtual void begin(ParamId p) = 0;
  virtual void set(ParamId p, float normalized) = 0;
  virtual void end(ParamId p) = 0;
};

}  // namespace pelm
