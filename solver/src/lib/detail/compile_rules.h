// The compiler's per-kind rules, shared by compile_circuit and its op-amp and semiconductor
// rule files. Library-internal.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/src/result.h"
#include "solver/src/lib/circuit.h"
#include "solver/src/lib/compile_circuit.h"
#include "solver/src/lib/model_options.h"
#include "solver/src/lib/netlist.h"
#include "solver/src/lib/opamp_models.h"
#include "solver/src/lib/part_kind.h"

namespace solver::detail {

// The stored reference lists the rules consult: single op-amps whose gain is limited to 300,
// and diodes modelled as ideal junctions.
struct StoredRefs {
  std::span<const std::string> low_gain_opamps;
  std::span<const std::string> ideal_diodes;
};

// The board's stored lists (built once per process).
StoredRefs stored_refs();

struct CompileContext {
  const Circuit& circuit;
  const ModelOptions& options;
  bool include_capacitors;
  StoredRefs stored;
  std::vector<CompensationCap> alt_caps;
  std::vector<CompensationGroup> groups;
  CompiledCircuit out;

  std::optional<std::size_t> pin(std::string_view ref, std::string_view pin_name) const {
    return circuit.pin_node(options.pin_overrides, ref, pin_name);
  }
};

bool contains(std::span<const std::string> list, std::string_view name);

// compile_circuit with the stored lists given explicitly.
base::Result<CompiledCircuit> compile_with(const Circuit& circuit, const ModelOptions& options, bool include_capacitors,
                                           StoredRefs stored);

// Rules of the op-amp kinds (opamp_single, opamp_simple, opamp_extcomp, opamp_macro).
base::Status compile_opamp(CompileContext& ctx, const NetlistComponent& comp, PartKind kind);

// Rules of the semiconductor kinds (diode, led, zener, bjt, jfet_a, jfet_b, pmos_array).
void compile_semiconductor(CompileContext& ctx, const NetlistComponent& comp, PartKind kind);

}  // namespace solver::detail
