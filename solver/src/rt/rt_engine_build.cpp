// Construction and in-place rebuild of the single-system engine.
#include <algorithm>
#include <limits>
#include <utility>

#include "base/src/fatal.h"
#include "solver/src/lib/compile_circuit.h"
#include "solver/src/lib/dc_start.h"
#include "solver/src/mna/assembly.h"
#include "solver/src/mna/device_nodes.h"
#include "solver/src/mna/fixed_lu.h"
#include "solver/src/mna/stamp.h"
#include "solver/src/mna/stamp_positions.h"
#include "solver/src/rt/rt_engine.h"
#include "solver/src/rt_blocks/companions.h"

namespace solver {
namespace {

// Stands in, in the matrix the LU program is made from, for a position some solution can stamp
// but the present one leaves at zero (an op-amp railed at rest stamps neither its input stage
// nor its output's dependence on x): it enters the structure while leaving the trial pivots
// practically unchanged.
constexpr double kStructuralMark = std::numeric_limits<double>::min();

// The Jacobian of `sys` at x (no limiting memory, sources at full strength) and the positions
// its devices can stamp.
struct Linearisation {
  std::vector<double> jac;
  std::vector<std::size_t> structural;
};

Linearisation linearise(const MnaSystem& sys, std::span<const double> x) {
  Linearisation l{std::vector<double>(sys.n * sys.n, 0.0), stamp_positions(sys)};
  std::vector<double> res(sys.n, 0.0);
  stamp_devices(sys, x, nullptr, 1.0, l.jac, res);
  return l;
}

// Every nonzero of the Jacobian (a NaN counts) and every structural position lies in `covered`.
bool covered_by(const Linearisation& l, const std::vector<std::size_t>& covered) {
  const auto in = [&covered](std::size_t p) { return std::binary_search(covered.begin(), covered.end(), p); };
  for (std::size_t p = 0; p < l.jac.size(); ++p) {
    if (l.jac[p] != 0.0 && !in(p)) return false;
  }
  return std::all_of(l.structural.begin(), l.structural.end(), in);
}

std::optional<std::size_t> node_of(const Circuit& circuit, const std::string& name) {
  const auto it = circuit.nodes.find(name);
  if (it == circuit.nodes.end()) return std::nullopt;
  return it->second;
}

}  // namespace

base::Result<RtEngine> RtEngine::create(const Circuit& circuit, const ModelOptions& options, double dt, double theta) {
  base::Result<TransientStart> start = dc_start(circuit, options, dt);
  PELM_TRY(start);
  if (circuit.node_count < 1 || start->x.size() != circuit.node_count - 1) {
    base::fatal("RtEngine::create: operating point does not match the circuit");
  }
  // The provisional engine: every circuit node an unknown, at the operating point.
  RtEngine e;
  e.system = MnaSystem({}, start->x.size());
  e.workspace = NrWorkspace::create(start->x.size());
  e.workspace.tol = 1e-7;
  e.x = std::move(start->x);
  e.node_map.resize(circuit.node_count);
  for (std::size_t i = 0; i < e.node_map.size(); ++i) e.node_map[i] = i;
  e.node_names = circuit.nodes;
  e.aux_resistances = options.aux_input_r;
  e.dt = dt;
  e.theta = theta;
  PELM_TRY(e.build(circuit, options));
  e.x_init = e.x;
  e.x_prev2 = e.x;
  e.x_prev = e.x;
  return e;
}

base::Status RtEngine::build(const Circuit& circuit, const ModelOptions& options) {
  // 1. Compile.
  base::Result<CompiledCircuit> compiled = compile_circuit(circuit, options, true);
  PELM_TRY(compiled);
  std::vector<Device>& devices = compiled->devices;
  const std::vector<CapacitorItem>& capacitors = compiled->capacitors;
  // 2. Inputs.
  const std::optional<std::size_t> in1 = circuit.nodes.empty() ? std::nullopt : node_of(circuit, options.input1);
  if (!in1) return base::err("model: vstup 1");
  const std::optional<std::size_t> in2 = node_of(circuit, options.input2);
  if (!in2) return base::err("model: vstup 2");
  // 3. The nodes in use: ground, every device and capacitor node, the inputs.
  std::vector<std::uint8_t> used(circuit.node_count, 0);
  const auto mark = [&used](std::size_t k) {
    if (k >= used.size()) base::fatal("RtEngine::build: node beyond the circuit");
    used[k] = 1;
  };
  mark(0);
  for (const Device& d : devices) for_each_node(d, mark);
  for (const CapacitorItem& c : capacitors) {
    mark(c.a);
    mark(c.b);
  }
  mark(*in1);
  mark(*in2);
  std::vector<std::size_t> aux_nodes;
  for (const std::string& name : options.aux_inputs) {
    const std::optional<std::size_t> k = node_of(circuit, name);
    if (!k) return base::err("model: aux");
    mark(*k);
    aux_nodes.push_back(*k);
  }
  // 4. Numbering in increasing circuit-node order, ground first.
  std::vector<std::size_t> map(circuit.node_count, kNotInSystem);
  std::size_t next = 0;
  for (std::size_t c = 0; c < map.size(); ++c) {
    if (used[c] != 0) map[c] = next++;
  }
  const std::size_t n = next - 1;
  // 5. The present solution carried over by circuit node.
  std::vector<double> x0(n, 0.0);
  for (std::size_t c = 1; c < map.size(); ++c) {
    if (map[c] == kNotInSystem) continue;
    const std::size_t old = c < node_map.size() ? node_map[c] : kNotInSystem;
    if (old != 0 && old != kNotInSystem && old - 1 < x.size()) x0[map[c] - 1] = x[old - 1];
  }
  // 6. Devices in the new numbering.
  for (Device& d : devices) for_each_node(d, [&map](std::size_t& k) { k = map[k]; });
  // 7. Companions.
  std::vector<ReactiveItem> items;
  for (const CapacitorItem& c : capacitors) {
    const std::size_t a = map[c.a], b = map[c.b];
    const double g = c.c / (theta * dt);
    const double h = g * (companions::node_v(x0, a) - companions::node_v(x0, b));
    devices.push_back(R{.a = a, .b = b, .g = g});
    items.push_back({.device = devices.size(), .a = a, .b = b, .g = g, .h = h});
    devices.push_back(Isrc{.a = a, .b = b, .i = h});
  }
  // 8. Input sources.
  const std::size_t src1 = devices.size();
  devices.push_back(Isrc{.a = map[*in1], .b = 0, .i = 0.0});
  const std::size_t src2 = devices.size();
  devices.push_back(Isrc{.a = map[*in2], .b = 0, .i = 0.0});
  std::vector<std::size_t> aux;
  for (std::size_t k : aux_nodes) {
    aux.push_back(devices.size());
    devices.push_back(Isrc{.a = map[k], .b = 0, .i = 0.0});
  }

  // What both paths take on success: the companions and the input sources.
  const auto take_companions_and_inputs = [&] {
    reactive = std::move(items);
    saved_histories.assign(reactive.size(), 0.0);
    aux_sources = std::move(aux);
    aux_resistances = options.aux_input_r;
    input_r = options.input_r;
    input1_source = src1;
    input2_source = src2;
  };

  // 10. Same structure, and the present factorisation covers the new Jacobian: new devices only.
  MnaSystem sys(std::move(devices), n);
  if (n == system.n && sys.devices.size() == system.devices.size() && workspace.lu && items.size() == reactive.size() &&
      map == node_map && covered_by(linearise(sys, x), workspace.lu_pattern)) {
    for (std::size_t i = 0; i < items.size(); ++i) items[i].h = reactive[i].h;
    system.devices = std::move(sys.devices);
    companions::drive_histories(system.devices, items);
    take_companions_and_inputs();
    return {};
  }

  // 11. Rebuild at the carried-over solution.
  NrWorkspace ws = NrWorkspace::create(n);
  ws.tol = workspace.tol > 0.0 ? workspace.tol : 1e-5;
  ws.limit = true;
  Linearisation lin = linearise(sys, x0);
  for (std::size_t p : lin.structural) {
    if (lin.jac[p] == 0.0) lin.jac[p] = kStructuralMark;
  }
  std::optional<FixedLu> lu = FixedLu::create(lin.jac, n);
  if (!lu) return base::err("FixedLu: singulárny Jacobián");
  ws.install_lu(std::move(*lu), lin.jac);
  init_limit_memory(sys.devices, x0, ws.limit_memory);

  system = std::move(sys);
  workspace = std::move(ws);
  take_companions_and_inputs();
  node_map = std::move(map);
  if (x_init.size() != x0.size()) x_init = x0;
  x = x0;
  x_prev2 = x0;
  x_prev = std::move(x0);
  return {};
}

}  // namespace solver
