// Terminal nodes of the junction and field-effect devices, as the block's per-device tests
// read them.
#pragma once

#include <array>
#include <cstddef>
#include <utility>

#include "solver/src/mna/device.h"

namespace solver {

// (anode, cathode) of a Diode or DiodeRs; (0, 0) for any other kind.
inline std::pair<std::size_t, std::size_t> diode_terminals(const Device& d) {
  if (const Diode* a = d.get_if<Diode>()) return {a->a, a->k};
  if (const DiodeRs* b = d.get_if<DiodeRs>()) return {b->a, b->k};
  return {0, 0};
}

// (drain, gate, source) of a Pmos or Njfet; zeros for any other kind.
inline std::array<std::size_t, 3> fet_terminals(const Device& d) {
  if (const Pmos* p = d.get_if<Pmos>()) return {p->d, p->g, p->s};
  if (const Njfet* j = d.get_if<Njfet>()) return {j->d, j->g, j->s};
  return {0, 0, 0};
}

}  // namespace solver
