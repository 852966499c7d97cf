// Per-block statistics records of a block engine (BlockEngine::block_stats and its siblings):
// plain copies of block counters and sizes, taken in stepping order.
#pragma once

#include <cstdint>
#include <string>

#include "solver/src/rt_blocks/block_engine.h"

namespace solver {

struct BlockStats {
  std::string name;
  std::uint64_t unknowns = 0;
  std::uint64_t reactive_items = 0;
  std::uint64_t source_devices = 0;  // Isrc and Noise devices
  std::uint64_t opamp2_devices = 0;  // OpAmp2 devices in the device list
  std::uint64_t linear_solves = 0;   // linear-path solves
  std::uint64_t topology_factorisations = 0;
  bool linear = false;
  bool fast_path = false;
  std::uint64_t solves = 0;  // linear solves (Newton iterations)
};

struct BlockReport {
  std::string name;
  std::uint64_t owned_nodes = 0;
  std::uint64_t other_unknowns = 0;  // unknowns that are not owned nodes
  std::uint64_t devices = 0;         // companions and drives included
  std::uint64_t solves = 0;
  std::uint64_t retries = 0;
  std::uint64_t failures = 0;
  bool linear = false;
  std::uint64_t single_step_accepts = 0;
};

struct BlockTiming {
  std::string name;
  double seconds = 0.0;  // time spent stepping (0 while the engine does not time its blocks)
  std::uint64_t owned_nodes = 0;
};

// (unknowns, 0) for a block without a reduction; for a reduced one (ports its Newton solves,
// internal nodes eliminated).
struct BlockSize {
  std::uint64_t solved = 0;
  std::uint64_t second = 0;
};

struct ConstantPartSummary {
  std::string name;
  bool in_use = false;  // on and prepared
  std::uint64_t values = 0;
};

}  // namespace solver
