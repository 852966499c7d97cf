// Records that the analysis operations of a block engine hand back (block_engine.h):
// a multiple-input multiple-output model identified around the present state, the soft-clipping
// op-amps a probe may inject into, and the generated source of each block's LU program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace solver {

// One engine step around a state x0, to first order:
//   next s = x0 + drift + a·(s − x0) + b·u,   y = y0 + c·(s − x0) + d·u
// s the capacitor histories of all blocks (block by block, item by item), u the p inputs, y the
// voltages of the q output nodes at the end of the step. Matrices row-major.
struct MimoModel {
  std::vector<double> a;      // n × n
  std::vector<double> b;      // n × p
  std::vector<double> c;      // q × n
  std::vector<double> d;      // q × p
  std::vector<double> drift;  // n: next state minus state at x0 with all inputs 0
  std::vector<double> x0;     // n: the state linearised about
  std::vector<double> y0;     // q: the outputs at x0 with all inputs 0
  std::size_t n = 0;
  std::size_t p = 0;
  std::size_t q = 0;
};

// A soft-clipping op-amp (OpAmp2 with kdb > 0) whose output and internal nodes both belong to
// its own block.
struct OpAmpClipRecord {
  std::size_t block = 0;          // position in the engine's blocks
  std::size_t device = 0;         // position in that block's device list
  std::size_t output_node = 0;    // engine node of o
  std::size_t internal_node = 0;  // engine node of x
  double gout = 0.0;
  double vdb = 0.0;
  double kdb = 0.0;
};

// The unrolled factor-and-solve kernel of one block's LU program.
struct KernelSource {
  std::string name;  // the block's name
  std::string source;
  std::uint64_t fingerprint = 0;  // FixedLu::fingerprint of the program
  bool has_kernel = false;        // a compiled kernel is registered under that fingerprint
};

}  // namespace solver
