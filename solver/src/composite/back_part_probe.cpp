/*
 * Turns a running block engine into a small modal model by probing it numerically. The stored
 * probe names are resolved to nodes first, then each op-amp clip record adds two outputs, one
 * injection and one channel. The exported state-space model and the channels finally go to
 * ModalLure::create.
 */
#include "solver/src/composite/back_part_probe.h"

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "solver/generated/composite_stored.h"
#include "solver/src/lib/model_lookups.h"
#include "solver/src/rt_export/block_models.h"

namespace solver {

namespace {

constexpr std::size_t kOrdinaryInputs = 2;  // the drive and one extra input
constexpr double kStateStep = 1e-3;
constexpr double kInjectionStep = 1e-8;

}  // namespace

base::Result<ModalLure> probe_back_part(const BlockEngine& engine) {
  auto probes = net_nodes_next(skryte::CMP_BACK_PART_PROBES(), engine.node_names);
  PELM_TRY(probes);
  std::vector<std::size_t> outputs = std::move(probes).take();
  std::vector<std::pair<std::size_t, std::size_t>> injections;
  std::vector<LureParams> channels;
  for (const OpAmpClipRecord& r : engine.collect_device_records()) {
    // One pass fills all three lists, so channel k always belongs to injection k and to the k-th
    // output pair after the probe nodes.
    outputs.push_back(r.output_node);
    outputs.push_back(r.internal_node);
    injections.emplace_back(r.block, r.device);
    channels.push_back(LureParams{r.gout, r.vdb, r.kdb});
  }
  std::optional<StateSpaceMimo> probe = export_block_models(engine, outputs, kOrdinaryInputs - 1, injections,
                                                            kStateStep, kInjectionStep);
  if (!probe) return base::Error{"zadná časť: sonda zlyhala (spätné väzby?)"};
  return ModalLure::create(*probe, kOrdinaryInputs, channels);
}

}  // namespace solver
