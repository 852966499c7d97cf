// In-place rebuild of a block engine after an option change.
//
// Device layout a block keeps (Block::build): its partition row's elements, then per capacitor
// the companion R and its history Isrc, then one Isrc per drive. The in-place update rewrites
// that list from the new row and leaves every solution vector, history and input where it is,
// so audio runs through a potentiometer move without a restart.
#include <algorithm>
#include <cstddef>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "base/src/fatal.h"
#include "solver/src/mna/assembly.h"
#include "solver/src/mna/fixed_lu.h"
#include "solver/src/mna/stamp.h"
#include "solver/src/mna/stamp_positions.h"
#include "solver/src/rt_blocks/block_engine.h"
#include "solver/src/rt_blocks/block_reduction.h"
#include "solver/src/rt_blocks/device_classes.h"
#include "solver/src/rt_blocks/fast_path_switch.h"
#include "solver/src/rt_blocks/partition.h"

namespace solver {
namespace {

// As in Block::build: stands for a position some solution can stamp but the present one
// leaves at zero, so that the LU program covers it without changing the trial pivots.
constexpr double kStructuralMark = std::numeric_limits<double>::min();

bool same_structure(const Block& blk, const BlockPartition& part, std::size_t k) {
  return part.unknowns[k] == blk.system.n &&
         part.devices[k].size() + part.inputs[k].size() + 2 * part.capacitors[k].size() == blk.system.devices.size() &&
         part.capacitors[k].size() == blk.reactive.size() && part.inputs[k].size() == blk.input_sources.size() &&
         part.inputs[k].size() == blk.inputs.size() && part.owned[k] == blk.owned_nodes;
}

std::vector<BlockInput> sources_of(const std::vector<PartitionInput>& inputs) {
  std::vector<BlockInput> out;
  out.reserve(inputs.size());
  for (const PartitionInput& in : inputs) out.push_back(in.source);
  return out;
}

// Keeps the block's LU program when it covers the Jacobian of the solved system (the reduced
// one of a reduced block) at the present solution and every position its devices can stamp;
// otherwise installs a program made for them, or keeps the old one when that Jacobian has no
// usable pivot order. True when a new program was installed.
bool refresh_lu(Block& blk) {
  const MnaSystem& solved = blk.reduction ? blk.reduction->system : blk.system;
  const std::span<const double> at = blk.reduction ? std::span<const double>(blk.reduction->reduced_x)
                                                   : std::span<const double>(blk.x);
  const std::size_t n = solved.n;
  std::vector<double> jac(n * n, 0.0);
  std::vector<double> res(n, 0.0);
  stamp_devices(solved, at, nullptr, 1.0, jac, res);
  const std::vector<std::size_t> structural = stamp_positions(solved);
  const std::vector<std::size_t>& covered = blk.workspace.lu_pattern;
  const auto in_lu = [&covered](std::size_t p) { return std::binary_search(covered.begin(), covered.end(), p); };
  bool covers = blk.workspace.lu.has_value() && blk.workspace.size() == n;
  for (std::size_t p = 0; p < jac.size() && covers; ++p) {
    if (jac[p] != 0.0 && !in_lu(p)) covers = false;  // NaN counts as nonzero
  }
  for (std::size_t p : structural) {
    if (!covers) break;
    if (!in_lu(p)) covers = false;
  }
  if (covers) return false;
  for (std::size_t p : structural) {
    if (jac[p] == 0.0) jac[p] = kStructuralMark;
  }
  std::optional<FixedLu> lu = FixedLu::create(jac, n);
  if (!lu) return false;
  blk.workspace.install_lu(std::move(*lu), jac);
  return true;
}

// The state a change of element values drops, as steps 4 and 7 of the in-place update, and the
// limiting memory taken anew at the present solution (a reduced block: its ports).
void drop_factorisations(Block& blk) {
  if (blk.reduction) {
    init_limit_memory(blk.reduction->system.devices, blk.reduction->reduced_x, blk.workspace.limit_memory);
  } else {
    init_limit_memory(blk.system.devices, blk.x, blk.workspace.limit_memory);
  }
  blk.factors_valid = false;
  blk.factorization_valid = false;
  blk.linear_part_ready = false;
  blk.exact_topology = false;
  blk.cache_filled = 0;
  blk.cache_next = 0;
}

// The device list, companions and drives of block k of the partition laid out over the
// block's present histories and drive currents.
struct InPlaceDevices {
  std::vector<Device> devices;
  std::vector<ReactiveItem> reactive;
  std::vector<InputSource> drives;
};

InPlaceDevices in_place_devices(const Block& blk, const BlockPartition& part, std::size_t k) {
  InPlaceDevices out{.devices = part.devices[k], .reactive = blk.reactive, .drives = blk.input_sources};
  out.devices.reserve(blk.system.devices.size());
  for (std::size_t m = 0; m < part.capacitors[k].size(); ++m) {
    const CapacitorItem& c = part.capacitors[k][m];
    const double g = c.c / (blk.theta * blk.dt);
    const double h = blk.reactive[m].h;
    out.devices.push_back(R{.a = c.a, .b = c.b, .g = g});
    out.reactive[m] = {.device = out.devices.size(), .a = c.a, .b = c.b, .g = g, .h = h};
    out.devices.push_back(Isrc{.a = c.a, .b = c.b, .i = h});
  }
  for (std::size_t i = 0; i < part.inputs[k].size(); ++i) {
    const PartitionInput& in = part.inputs[k][i];
    const Isrc* old = blk.system.devices[blk.input_sources[i].device].get_if<Isrc>();
    out.drives[i] = {.device = out.devices.size(), .scale = in.conductance};
    out.devices.push_back(Isrc{.a = in.node, .b = 0, .i = old != nullptr ? old->i : 0.0});
  }
  return out;
}

// The reduction of a reduced block over its new devices, when it has the same ports, internal
// nodes and port devices as the present one (the workspace and LU program are sized by it).
std::optional<BlockReduction> same_reduction(const Block& blk, const InPlaceDevices& d) {
  MnaSystem sys = blk.system;
  sys.devices = d.devices;
  base::Result<std::optional<BlockReduction>> red = build_reduction(sys, d.reactive, blk.x);
  if (!red.ok() || !red->has_value()) return std::nullopt;
  const BlockReduction& now = **red;
  const BlockReduction& was = *blk.reduction;
  if (now.ports != was.ports || now.internal != was.internal || now.port_devices != was.port_devices) {
    return std::nullopt;
  }
  return std::move(*red);
}

// False, leaving the block alone, when a reduced block's reduction would change shape.
bool update_in_place(Block& blk, const BlockPartition& part, std::size_t k) {
  // 1. The new device list; histories and drive currents carry over.
  InPlaceDevices d = in_place_devices(blk, part, k);
  std::optional<BlockReduction> reduction;
  if (blk.reduction) {
    reduction = same_reduction(blk, d);
    if (!reduction) return false;
  }
  blk.system.devices = std::move(d.devices);
  blk.reactive = std::move(d.reactive);
  blk.input_sources = std::move(d.drives);
  // 8. A reduced block takes the reduction made over the new devices (its port copies and
  // the port matrices of the four sub-step factors).
  if (reduction) blk.reduction = std::move(reduction);
  // 2.-6. Bypass cache, classification; the limiting memory follows the new devices (a new
  // reduction holds the ports of the present solution).
  if (blk.system.bypass_tol > 0.0) blk.system.set_bypass(blk.system.bypass_tol);
  blk.nonlinear = nonlinear_devices(blk.system.devices);
  drop_factorisations(blk);
  blk.linear = std::all_of(blk.system.devices.begin(), blk.system.devices.end(), device_is_linear);
  blk.fast_path = blk.sw_topology && !blk.reduction &&
                  std::all_of(blk.system.devices.begin(), blk.system.devices.end(), device_allows_fast_path) &&
                  fast_path_allowed();
  // 7. Region keys, sources, topology cache.
  std::size_t opamps = 0;
  blk.source_devices.clear();
  for (std::size_t i = 0; i < blk.system.devices.size(); ++i) {
    const DeviceTag t = blk.system.devices[i].tag();
    if (t == DeviceTag::OpAmp2) ++opamps;
    if (t == DeviceTag::Isrc || t == DeviceTag::Noise) blk.source_devices.push_back(i);
  }
  const bool keys_resized = opamps != blk.region_key.size();
  blk.region_key.resize(opamps, 0);
  blk.factored_key.resize(opamps, 0);
  if (blk.cache_capacity != 0) {
    blk.opamp2_devices.clear();
    for (std::size_t i = 0; i < blk.system.devices.size(); ++i) {
      if (blk.system.devices[i].tag() == DeviceTag::OpAmp2) blk.opamp2_devices.push_back(i);
    }
  }
  // 9. The LU program.
  const bool new_lu = refresh_lu(blk);
  // 10. Preparations over the (possibly grown) pattern. Cache slots are sized from the LU
  // and keyed by the op-amp count: either changing makes them anew.
  if (blk.cache_capacity != 0) {
    if (new_lu || keys_resized) {
      blk.init_topology_cache(blk.cache_capacity);
    } else {
      blk.prepare_jacobian_pattern();
    }
  }
  if (blk.linear_part_on && !blk.workspace.pattern.empty()) blk.prepare_linear_part();
  // 11.
  blk.inputs = sources_of(part.inputs[k]);
  return true;
}

// The settings and counters a block built anew takes over from the one it replaces.
void take_over(Block& fresh, const Block& old) {
  fresh.system.symmetric_mos = old.system.symmetric_mos;
  fresh.system.symmetric_jfet = old.system.symmetric_jfet;
  fresh.system.use_omega_table = old.system.use_omega_table;
  if (old.system.bypass_tol > 0.0) fresh.system.set_bypass(old.system.bypass_tol);
  fresh.retries = old.retries;
  fresh.failures = old.failures;
  fresh.budget_accepts = old.budget_accepts;
  fresh.holds = old.holds;
  fresh.skippable = old.skippable;
  fresh.workspace.evals = old.workspace.evals;
  fresh.junction_tol = old.junction_tol;
  fresh.no_doubled_retry = old.no_doubled_retry;
  fresh.predictor = old.predictor;
  fresh.noise_amplitude = old.noise_amplitude;
  fresh.noise_state = old.noise_state;
  fresh.init_topology_cache(old.cache_capacity);
  fresh.region_walk_limit = old.region_walk_limit;
  fresh.port_walk_limit = old.port_walk_limit;
  fresh.name = old.name;
  fresh.elapsed_ns = old.elapsed_ns;
  fresh.slow = old.slow;
}

}  // namespace

bool BlockEngine::set_conductances(std::size_t block, std::span<const std::pair<std::size_t, double>> values) {
  if (block >= blocks.size()) base::fatal("BlockEngine::set_conductances: block out of range");
  Block& blk = blocks[block];
  if (blk.reduction) return false;
  const auto is_r = [&blk](const std::pair<std::size_t, double>& v) {
    return v.first < blk.system.devices.size() && blk.system.devices[v.first].get_if<R>() != nullptr;
  };
  if (!std::all_of(values.begin(), values.end(), is_r)) return false;
  for (const auto& [k, g] : values) blk.system.devices[k].get_if<R>()->g = g;
  // Resistor values neither add positions to the Jacobian nor change a classification: the LU
  // programs, patterns and device lists stay. As the rebuild, every block drops its
  // factorisations.
  for (Block& b : blocks) {
    if (b.system.bypass_tol > 0.0) b.system.set_bypass(b.system.bypass_tol);
    drop_factorisations(b);
    if (b.linear_part_on && !b.workspace.pattern.empty()) b.prepare_linear_part();
  }
  return true;
}

base::Status BlockEngine::rebuild(const Circuit& circuit, const ModelOptions& options,
                                  std::span<const BlockSpec> table) {
  if (table.size() < blocks.size())
    base::fatal("BlockEngine::rebuild: the table has fewer rows than the engine blocks");
  // 1.-2. Inputs and partition at the construction's operating point.
  base::Result<std::vector<std::size_t>> inputs = engine_input_nodes(circuit, options);
  PELM_TRY(inputs);
  base::Result<BlockPartition> part = partition_blocks(circuit, options, table, *inputs, x_initial);
  PELM_TRY(part);
  // 3.
  input_nodes = std::move(inputs).take();
  // 4.-6. Block by block.
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    Block& old = blocks[k];
    if (same_structure(old, *part, k) && update_in_place(old, *part, k)) continue;
    const BlockSpec& row = table[k];
    std::vector<double> x0(part->unknowns[k], 0.0);
    for (const auto& [g, l] : part->owned[k]) x0[l - 1] = x[g];
    std::vector<std::pair<std::size_t, double>> drives;
    for (const PartitionInput& in : part->inputs[k]) {
      if (in.source.kind == kNodeInput) x0[in.node - 1] = x[in.source.index];
      drives.push_back({in.node, in.conductance});
    }
    const double h = row.slow ? static_cast<double>(decimation) * dt : dt;
    base::Result<Block> built = Block::build(part->unknowns[k], part->devices[k], part->capacitors[k], drives,
                                             std::move(x0), h, row.theta.value_or(theta),
                                             options.sw_topology && !row.reduce, reduce || row.reduce);
    if (!built.ok()) {
      index_read_ahead();
      return base::err("blok " + row.name + ": " + built.error());
    }
    Block fresh = std::move(built).take();
    take_over(fresh, old);
    fresh.owned_nodes = part->owned[k];
    fresh.inputs = sources_of(part->inputs[k]);
    fresh.input_values.assign(fresh.inputs.size(), 0.0);
    old = std::move(fresh);
  }
  index_read_ahead();
  return {};
}

}  // namespace solver
