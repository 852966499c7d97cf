// The twenty part kinds of the circuit compiler, each recognised by one or more part hashes
// (part_hash.h). A component whose part hash is not listed is not compiled.
#pragma once

#include <cstdint>
#include <optional>

namespace solver {

enum class PartKind : std::uint8_t {
  resistor,
  resistor_1k,
  capacitor,
  inductor,
  coil_lr,
  coil_rl,
  switch_spst,
  switch_spdt,
  potentiometer,
  diode,
  led,
  zener,
  bjt,
  jfet_a,
  jfet_b,
  pmos_array,
  opamp_single,
  opamp_simple,
  opamp_extcomp,
  opamp_macro,
};

// The kind of a part hash (38 hashes are recognised), or none.
std::optional<PartKind> part_kind(std::uint64_t hash);

}  // namespace solver
