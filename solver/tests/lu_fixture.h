// The 4×4 fixture of the FixedLu tests, small enough to follow by hand:
//
//   [5 0 0 0]   row 0 has no entries right of its pivot, so its two row updates touch f only;
//   [1 5 1 0]   eliminating row 1 writes the fill entry (3, 2), which in turn makes row 3 a
//   [1 0 5 1]   row update of step 2.
//   [0 1 0 5]
//
// Its adjacency has the edges 0-1, 0-2, 1-2, 1-3, 2-3 (degrees 2, 3, 3, 2), so minimum degree
// takes 0, 1, 2, 3.
#pragma once

#include <vector>

namespace lutest {

inline std::vector<double> fixture_matrix() {
  return {5, 0, 0, 0,  //
          1, 5, 1, 0,  //
          1, 0, 5, 1,  //
          0, 1, 0, 5};
}

// FNV-1a over the words derived by hand from the op lists (test_fixed_lu), computed with
//   python3 -c "h=0xcbf29ce484222325
//   for w in [4, 0,0,0,0,2,0,0, 5,1,4,2,3,0,1, 10,2,8,3,4,1,2, 15,3,12,4,4,2,2,
//             1,4,4, 2,8,8, 3,13,12, 3,14,12, 2,3, 2,3]: h=((h^w)*0x100000001b3)%2**64
//   print(hex(h))"
inline constexpr unsigned long long kFixtureFingerprint = 0xd6e30da35f09ca8dULL;
// The same for n = 0 (no words after n).
inline constexpr unsigned long long kEmptyFingerprint = 0xaf63bd4c8601b7dfULL;

}  // namespace lutest
