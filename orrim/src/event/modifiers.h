// The modifier set of keyboard and mouse events, named after the W3C UI Events modifier keys.
// Meta is never reported.
#pragma once

#include <cstdint>

namespace orrim {

enum class Modifier : std::uint8_t {
  Alt = 1 << 0,
  AltGraph = 1 << 1,
  CapsLock = 1 << 2,
  Control = 1 << 3,
  NumLock = 1 << 4,
  ScrollLock = 1 << 5,
  Shift = 1 << 6,
};

struct Modifiers {
  std::uint8_t bits = 0;

  bool has(Modifier m) const { return (bits & static_cast<std::uint8_t>(m)) != 0; }
  void set(Modifier m, bool on = true) {
    if (on) {
      bits = static_cast<std::uint8_t>(bits | static_cast<std::uint8_t>(m));
    } else {
      bits = static_cast<std::uint8_t>(bits & ~static_cast<std::uint8_t>(m));
    }
  }
  friend bool operator==(Modifiers, Modifiers) = default;
};

inline Modifiers operator|(Modifiers a, Modifier m) {
  a.set(m);
  return a;
}

}  // namespace orrim
