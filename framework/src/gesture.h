// Editor-side parameter changes: gestures are queued by the editor and applied by the framework
// at the end of the next process call or at the host's parameter flush.
#pragma once

#include <cstdint>

#include "framework/src/param.h"
#include "framework/src/state.h"

namespace fw {

struct Gesture {
  enum class Kind : std::uint8_t { Begin, Set, End };
  Kind kind = Kind::Set;
  std::uint32_t index = 0;  // position in the parameter table
  double normalized = 0.0;
};

inline constexpr std::size_t kGestureQueueCapacity = 4096;

class ParamSetter {
 public:
  virtual ~ParamSetter() = default;
  virtual void begin_gesture(const Param& p) = 0;
  virtual void set_normalized(const Param& p, double normalized) = 0;
  virtual void end_gesture(const Param& p) = 0;
  // The plug-in's current state in saved-state form.
  virtual SavedState current_state() = 0;
};

}  // namespace fw
