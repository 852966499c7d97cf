// The engine of one network of a composite model, held by value: a single-system RtEngine, or a
// BlockEngine together with the block table it was built from (kept for its rebuilds). The
// operations forward to whichever engine it holds; stepping and node reads allocate nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "base/src/result.h"
#include "solver/src/lib/block_spec.h"
#include "solver/src/lib/circuit.h"
#include "solver/src/lib/model_options.h"
#include "solver/src/rt/rt_engine.h"
#include "solver/src/rt_blocks/block_engine.h"

namespace solver {

struct SolverEngine {
  struct Rt {
    RtEngine engine;
  };
  struct Blocks {
    BlockEngine engine;
    std::vector<BlockSpec> table;
  };
  std::variant<Rt, Blocks> kind;

  static SolverEngine rt(RtEngine engine) { return SolverEngine{Rt{std::move(engine)}}; }
  static SolverEngine blocks(BlockEngine engine, std::vector<BlockSpec> table) {
    return SolverEngine{Blocks{std::move(engine), std::move(table)}};
  }

  // The held engine of one kind, or nullptr.
  RtEngine* as_rt() { return std::holds_alternative<Rt>(kind) ? &std::get<Rt>(kind).engine : nullptr; }
  const RtEngine* as_rt() const { return std::holds_alternative<Rt>(kind) ? &std::get<Rt>(kind).engine : nullptr; }
  BlockEngine* as_blocks() { return std::holds_alternative<Blocks>(kind) ? &std::get<Blocks>(kind).engine : nullptr; }
  const BlockEngine* as_blocks() const {
    return std::holds_alternative<Blocks>(kind) ? &std::get<Blocks>(kind).engine : nullptr;
  }

  // From the held engine's node-name map; none for an unknown name.
  std::optional<std::size_t> node_index(std::string_view name) const;
  // 0.0 for an unknown name (and, on an RtEngine, for a node outside its system).
  double node_voltage(std::string_view name) const;
  // The voltage of circuit node k: entry k of a block engine's node voltages; on an RtEngine 0.0
  // for ground and for a node outside its system. k beyond the numbering is fatal on a block
  // engine and reads 0.0 on an RtEngine.
  double voltage_at(std::size_t k) const;

  // One sample with inputs a, b and extra values (0.0 beyond the list); the step's result.
  bool step(double a, double b, std::span<const double> extra);

  // RtEngine::build, or BlockEngine::rebuild with the kept table; their contracts (a block
  // engine whose rebuild fails may be left with its earlier blocks rebuilt: rebuild a copy
  // where that matters).
  base::Status rebuild(const Circuit& circuit, const ModelOptions& options);

  // Every block's source/drain-symmetric JFET law on or off; nothing on an RtEngine.
  void set_symmetric_jfet(bool on);

  // The RtEngine's failure counter, or the sum of the blocks' failure counters.
  std::uint64_t failures() const;

  // Device noise on or off: BlockEngine::set_noise, or the RtEngine's amplitude (1 or 0) and its
  // seed with the lowest bit set.
  void set_noise(bool on, std::uint64_t seed);

  // Reactive items (capacitor companions) over all blocks of a block engine; 0 on an RtEngine.
  std::size_t reactive_count() const;
};

}  // namespace solver
