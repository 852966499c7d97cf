// libFuzzer target: any bytes through the reader, the interpreter and the numbering.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "solver/src/lib/circuit.h"
#include "solver/src/lib/netlist.h"
#include "solver/src/lib/sexpr.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto root = solver::read_sexpr(text);
  // Input that is refused is a normal outcome; input that is accepted must have a list at its
  // root. A trap ends the process, which libFuzzer records as a crash.
  if (root.ok() && !root->is_list()) __builtin_trap();
  auto netlist = solver::parse_netlist(text);
  if (netlist.ok()) {
    const solver::Circuit c = solver::build_circuit(std::move(netlist).take());
    for (const auto& [name, node] : c.nodes) {
      // Node numbers must stay below node_count, so they can serve as indices.
      if (node >= c.node_count) __builtin_trap();
    }
  }
  return 0;
}
