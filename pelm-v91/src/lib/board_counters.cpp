// The counters of a board's two networks, for development; the plug-in does not read them.
#include "pelm-v91/src/lib/board_engine.h"

namespace pelm {

std::array<std::uint64_t, 10> BoardEngine::counters() const {
  std::array<std::uint64_t, 10> c{};
  std::size_t k = 0;
  for (const solver::BlockEngine* e : {&front, &back}) {
    c[k++] = e->sum_solves();
    c[k++] = e->sum_retries();
    c[k++] = e->sum_refactorizations();
    c[k++] = e->sum_cache_stores();
    c[k++] = e->sum_walk_accepts();
  }
  return c;
}

}  // namespace pelm
