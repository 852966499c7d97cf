// Helpers of the block-engine analysis tests: a fixture engine that must build, and the
// capacitor histories read straight from the blocks (block by block, item by item).
#pragma once

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "base/src/fatal.h"
#include "base/src/result.h"
#include "solver/src/rt_blocks/block_engine.h"

namespace engine_analysis {

inline solver::BlockEngine take(base::Result<solver::BlockEngine> e) {
  if (!e.ok()) {
    ADD_FAILURE() << e.error();
    base::fatal("fixture engine");
  }
  return std::move(e).take();
}

inline std::vector<double> block_histories(const solver::BlockEngine& e) {
  std::vector<double> h;
  for (const solver::Block& b : e.blocks) {
    for (const solver::ReactiveItem& item : b.reactive) h.push_back(item.h);
  }
  return h;
}

}  // namespace engine_analysis
