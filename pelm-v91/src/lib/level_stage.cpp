/*
 * Finds the two resistors that follow LEVEL in the back network, then moves them without compiling
 * the network again. The search partitions the network at two probe levels, takes the resistors
 * whose conductance differs, and accepts them only if the computed conductances equal those of
 * both probes and of the running engine. The resulting LevelStage holds indices into that engine's
 * blocks, so it is valid only while the block and device order stays as it was when located.
 */
#include "pelm-v91/src/lib/level_stage.h"

#include <array>
#include <utility>
#include <vector>

#include "solver/src/lib/compile_circuit.h"
#include "solver/src/m11/board_options.h"
#include "solver/src/rt_blocks/partition.h"

namespace pelm {
namespace {

// Two levels to compare the partitions at; any two whose wiper positions differ serve.
constexpr std::array<double, 2> kProbeLevels = {0.25, 0.75};

struct Change {
  std::size_t block;
  std::size_t device;
};

// The R devices whose conductance differs between two partitions of one network; nothing
// when their shapes or kinds differ anywhere.
std::optional<std::vector<Change>> differing_resistors(const solver::BlockPartition& a,
                                                       const solver::BlockPartition& b) {
  // Devices are compared by position, which means something only if both partitions have the same
  // blocks with the same contents in the same order; a mismatch therefore gives nothing rather
  // than a partial list.
  if (a.devices.size() != b.devices.size()) return std::nullopt;
  std::vector<Change> out;
  for (std::size_t k = 0; k < a.devices.size(); ++k) {
    const std::vector<solver::Device>& da = a.devices[k];
    const std::vector<solver::Device>& db = b.devices[k];
    if (da.size() != db.size() || a.capacitors[k].size() != b.capacitors[k].size() ||
        a.inputs[k].size() != b.inputs[k].size() || a.owned[k] != b.owned[k]) {
      return std::nullopt;
    }
    for (std::size_t i = 0; i < da.size(); ++i) {
      // Equal tags guarantee that db[i] is an R whenever da[i] is one, which the unchecked
      // dereference below depends on.
      if (da[i].tag() != db[i].tag()) return std::nullopt;
      const solver::R* ra = da[i].get_if<solver::R>();
      if (ra != nullptr && ra->g != db[i].get_if<solver::R>()->g) out.push_back({k, i});
    }
  }
  return out;
}

// The comparison is exact, without a tolerance: a value that differs in its last bit already
// rejects the stage. An index past the end or a device of another kind also gives false.
bool holds(const std::vector<solver::Device>& devices, std::size_t i, double g) {
  const solver::R* r = i < devices.size() ? devices[i].get_if<solver::R>() : nullptr;
  return r != nullptr && r->g == g;
}

}  // namespace

std::pair<double, double> LevelStage::conductances(double level) const {
  const solver::PotHalves h = solver::potentiometer_halves(track, solver::level_pot_position(1.0 - level));
  return {1.0 / h.r1, 1.0 / h.r2};
}

std::optional<LevelStage> LevelStage::locate(const solver::Circuit& circuit, const solver::ModelOptions& options,
                                             std::span<const solver::BlockSpec> table, const solver::BlockEngine& back,
                                             double level) {
  if (options.noise_on) return std::nullopt;
  const base::Result<double> track = solver::potentiometer_track(circuit, options, solver::m11_level_pot());
  if (!track.ok()) return std::nullopt;
  const base::Result<std::vector<std::size_t>> inputs = solver::engine_input_nodes(circuit, options);
  if (!inputs.ok()) return std::nullopt;
  std::vector<solver::BlockPartition> parts;
  for (double l : kProbeLevels) {
    solver::ModelOptions o = options;
    // LEVEL runs against the pot's position, so the probes 0.25 and 0.75 are set as 0.75 and 0.25.
    // conductances() applies the same 1 − level, without which the exact comparisons further down
    // could not hold.
    solver::set_level_pot(o, 1.0 - l);
    base::Result<solver::BlockPartition> p = solver::partition_blocks(circuit, o, table, *inputs, back.x_initial);
    if (!p.ok()) return std::nullopt;
    parts.push_back(std::move(p).take());
  }
  const std::optional<std::vector<Change>> changes = differing_resistors(parts[0], parts[1]);
  if (!changes || changes->size() != 2 || (*changes)[0].block != (*changes)[1].block) return std::nullopt;
  // The scan lists devices in ascending index, so first is simply the lower one. If the halves lay
  // the other way round, the probe check below would find g1 and g2 exchanged and refuse.
  LevelStage s{.block = (*changes)[0].block,
               .first = (*changes)[0].device,
               .second = (*changes)[1].device,
               .track = *track};
  if (s.block >= back.blocks.size()) return std::nullopt;
  // The rule must give the compiler's values at both probes and the engine's at `level`.
  for (std::size_t p = 0; p < kProbeLevels.size(); ++p) {
    const auto [g1, g2] = s.conductances(kProbeLevels[p]);
    const std::vector<solver::Device>& d = parts[p].devices[s.block];
    if (!holds(d, s.first, g1) || !holds(d, s.second, g2)) return std::nullopt;
  }
  const auto [g1, g2] = s.conductances(level);
  // The engine must already hold the values for the level it was built at; this ties the indices
  // found in the probe partitions to the blocks that apply() will write.
  const std::vector<solver::Device>& now = back.blocks[s.block].system.devices;
  if (!holds(now, s.first, g1) || !holds(now, s.second, g2)) return std::nullopt;
  return s;
}

bool LevelStage::apply(solver::BlockEngine& back, double level) const {
  const auto [g1, g2] = conductances(level);
  const std::pair<std::size_t, double> values[2] = {{first, g1}, {second, g2}};
  return back.set_conductances(block, values);
}

}  // namespace pelm
