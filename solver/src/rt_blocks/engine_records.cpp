// The soft-clipping op-amps of a block engine and the generated kernels of its LU programs.
#include "solver/src/rt_blocks/engine_records.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "solver/src/mna/kernel_registry.h"
#include "solver/src/rt_blocks/block_engine.h"

namespace solver {
namespace {

// The engine node a block's local node stands for, when the block owns it.
std::optional<std::size_t> owned_engine_node(const Block& blk, std::size_t local) {
  const auto it = std::find_if(blk.owned_nodes.begin(), blk.owned_nodes.end(),
                               [local](const auto& p) { return p.second == local; });
  if (it == blk.owned_nodes.end()) return std::nullopt;
  return it->first;
}

// "lu_" and the name with every character other than an ASCII letter or digit as "_".
std::string kernel_identifier(std::string_view name) {
  std::string id = "lu_";
  for (const char ch : name) {
    const bool alnum = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
    id.push_back(alnum ? ch : '_');
  }
  return id;
}

}  // namespace

std::vector<OpAmpClipRecord> BlockEngine::collect_device_records() const {
  std::vector<OpAmpClipRecord> out;
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    const Block& blk = blocks[b];
    for (std::size_t d = 0; d < blk.system.devices.size(); ++d) {
      const OpAmp2* op = blk.system.devices[d].get_if<OpAmp2>();
      if (op == nullptr || !(op->kdb > 0.0)) continue;
      const std::optional<std::size_t> o = owned_engine_node(blk, op->o);
      const std::optional<std::size_t> xi = owned_engine_node(blk, op->x);
      if (!o || !xi) continue;
      out.push_back({b, d, *o, *xi, op->gout, op->vdb, op->kdb});
    }
  }
  return out;
}

std::vector<KernelSource> BlockEngine::kernel_sources() const {
  std::vector<KernelSource> out;
  for (const Block& blk : blocks) {
    if (!blk.workspace.lu) continue;
    const FixedLu& lu = *blk.workspace.lu;
    const std::uint64_t fp = lu.fingerprint();
    out.push_back({std::string(blk.name), lu.emit_kernel_source(kernel_identifier(blk.name)), fp,
                   KernelRegistry::registered(fp)});
  }
  return out;
}

}  // namespace solver
