// The process-wide switch of the blocks' piecewise-linear fast path.
#pragma once

namespace solver {

// False when the environment variable DROVEN_NOFAST is present with a value that is valid text
// (an empty value included); true when it is absent or its value is not valid text. Read once,
// on first use, under a thread-safe one-time initialisation; later changes have no effect.
bool fast_path_allowed();

}  // namespace solver
