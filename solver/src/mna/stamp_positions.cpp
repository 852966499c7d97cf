/*
 * Collects the Jacobian indices a system can stamp, working from its node and device lists alone
 * and never from a solution. stamp_positions seeds the diagonal, visits the devices and then the
 * port model, and sends each pair through Collector, which drops ground and converts node numbers
 * to indices. Repeats pile up until the final sort. A kind without a branch adds nothing and
 * compiles silently, so a new device with derivatives needs one here.
 */
#include "solver/src/mna/stamp_positions.h"

#include <algorithm>
#include <initializer_list>

#include "base/src/fatal.h"

namespace solver {
namespace {

struct Collector {
  std::size_t n;
  std::vector<std::size_t>& out;

  void add(std::size_t row, std::size_t col) {
    if (row == 0 || col == 0) return;
    if (row > n || col > n) base::fatal("stamp_positions: node beyond the system");
    // Nodes count from 1: with n = 3, row 2 and column 3 give 1 * 3 + 2 = 5.
    out.push_back((row - 1) * n + (col - 1));
  }
  void block(std::initializer_list<std::size_t> rows, std::initializer_list<std::size_t> cols) {
    for (std::size_t r : rows) {
      for (std::size_t c : cols) add(r, c);
    }
  }
  void two_terminal(std::size_t a, std::size_t b) { block({a, b}, {a, b}); }
};

}  // namespace

std::vector<std::size_t> stamp_positions(const MnaSystem& sys) {
  std::vector<std::size_t> out;
  Collector c{sys.n, out};
  // Also keeps a node that no device touches in the pattern.
  for (std::size_t k = 1; k <= sys.n; ++k) c.add(k, k);
  for (const Device& d : sys.devices) {
    std::visit(
        [&](const auto& e) {
          using K = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<K, R> || std::is_same_v<K, NlCap>) {
            c.two_terminal(e.a, e.b);
          } else if constexpr (std::is_same_v<K, Diode> || std::is_same_v<K, DiodeRs>) {
            c.two_terminal(e.a, e.k);
          } else if constexpr (std::is_same_v<K, Bjt>) {
            c.block({e.c, e.b, e.e}, {e.c, e.b, e.e});
          } else if constexpr (std::is_same_v<K, Pmos> || std::is_same_v<K, Njfet>) {
            c.block({e.d, e.s}, {e.d, e.g, e.s});
          } else if constexpr (std::is_same_v<K, OpAmp>) {
            c.block({e.o}, {e.o, e.p, e.m});
          } else if constexpr (std::is_same_v<K, OpAmp2>) {
            c.block({e.x}, {e.p, e.m, e.x});
            c.block({e.o}, {e.o, e.x});
          } else if constexpr (std::is_same_v<K, Gyr>) {
            c.block({e.a, e.b}, {e.c, e.d});
            c.block({e.c, e.d}, {e.a, e.b});
          }
          // Isrc, Noise and Noise1f have no Jacobian entry.
        },
        d.kind);
  }
  if (sys.port) {
    for (std::size_t r : sys.port->nodes) {
      for (std::size_t col : sys.port->nodes) c.add(r, col);
    }
  }
  // unique removes only adjacent repeats, so the sort must come first.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace solver
