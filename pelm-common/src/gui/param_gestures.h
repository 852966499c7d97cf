// What editor controls need of the plug-in's parameters: reading normalized values, defaults
// and value texts, and changing them through the framework's gestures (begin, set normalized
// value, end). The editor adapts the parameter block to these; tests use tables.
#pragma once

#include <cstdint>
#include <string>

namespace common {

// A parameter as the gesture interface names it.
struct ParamId {
  uint32_t value = 0;
  friend bool operator==(ParamId, ParamId) = default;
};

class ParamValues {
 public:
  virtual ~ParamValues() = default;
  // Unmodulated normalized value, 0..1.
  virtual float normalized(ParamId p) const = 0;
  // The default value mapped to 0..1.
  virtual float default_normalized(ParamId p) const = 0;
  // Value text with its unit at the current value ("+3.5 dB").
  virtual std::string value_text(ParamId p) const = 0;
};

class ParamGestures {
 public:
  virtual ~ParamGestures() = default;
  virtual void begin(ParamId p) = 0;
  virtual void set(ParamId p, float normalized) = 0;
  virtual void end(ParamId p) = 0;
};

}  // namespace common
