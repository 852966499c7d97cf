// Every node field of a device, in field order: two for R, Diode, DiodeRs, Isrc, Noise,
// Noise1f and NlCap; three for Bjt (c, b, e), Pmos and Njfet (d, g, s) and OpAmp (p, m, o);
// four for OpAmp2 (p, m, x, o) and Gyr (a, b, c, d).
#pragma once

#include <cstddef>
#include <type_traits>
#include <variant>

#include "solver/src/mna/device.h"

namespace solver {

// f(node) on each node field of d; with a non-const device f may change the nodes.
template <class D, class F>
requires std::is_same_v<std::remove_const_t<D>, Device>
void for_each_node(D& d, F&& f) {
  std::visit(
      [&](auto& k) {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, Bjt>) {
          f(k.c), f(k.b), f(k.e);
        } else if constexpr (std::is_same_v<K, Pmos> || std::is_same_v<K, Njfet>) {
          f(k.d), f(k.g), f(k.s);
        } else if constexpr (std::is_same_v<K, OpAmp>) {
          f(k.p), f(k.m), f(k.o);
        } else if constexpr (std::is_same_v<K, OpAmp2>) {
          f(k.p), f(k.m), f(k.x), f(k.o);
        } else if constexpr (std::is_same_v<K, Gyr>) {
          f(k.a), f(k.b), f(k.c), f(k.d);
        } else if constexpr (std::is_same_v<K, Diode> || std::is_same_v<K, DiodeRs>) {
          f(k.a), f(k.k);
        } else {
          f(k.a), f(k.b);
        }
      },
      d.kind);
}

}  // namespace solver
