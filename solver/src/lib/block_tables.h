// Block tables of the library's other models: the composite model's two networks, the fast
// composite engine, and three tables nothing uses (the twin board's are in m12). Each is built at its first
// use (thread-safely) and kept for the process; rows, names and lists come from the stored
// board data, loads as tabled in each.
#pragma once

#include <vector>

#include "solver/src/lib/block_spec.h"

namespace solver {

// Network A of the block model: A0..A8, A6 and A7 (the side circuit) slow; A3 carries the
// loads P → Q 470 kΩ and R → S 33 kΩ.
const std::vector<BlockSpec>& COMPOSITE_TABLE_A();
// Network A of the auxiliary-block model: the rows of COMPOSITE_TABLE_A without the slow
// ones, each with its own list, and only the second load.
const std::vector<BlockSpec>& COMPOSITE_AUX_TABLE_A();
// Network B: B0..B4, fast, no loads.
const std::vector<BlockSpec>& COMPOSITE_TABLE_B();
// The fast composite engine's board: F0..F6; F2 loads the section's input 47 kΩ to ground
// and T → U 15.4 kΩ, F5 the section's nodes 13 → 15 10 kΩ; F4..F6 slow. The engine builds
// rows 0..3 only.
const std::vector<BlockSpec>& FAST_ENGINE_TABLE();

// Tables that no part of the library uses: three sections "vstup" (loads V1 → V2 and V3 → V4,
// 562 Ω each), "atenuátor", "výstup"; one path "cesta" over the three lists; two blocks.
const std::vector<BlockSpec>& SECTION_TABLE();
const std::vector<BlockSpec>& PATH_TABLE();
const std::vector<BlockSpec>& TWO_BLOCK_TABLE();

}  // namespace solver
