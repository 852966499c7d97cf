/*
 * Assembles a model of two networks, A and B, from their netlists and keeps it consistent when
 * options change or a modal surrogate takes over B's state. The assemblers check the step, parse
 * both netlists, build one engine for each and pass everything to CompositeModel::create, which
 * resolves node names and sizes the state lists. The surrogate and B's block engine exchange state
 * through the reactive histories, always walked in the same order. Rebuilds are prepared aside and
 * committed on success, so a failed one leaves the engines in use as they were.
 */
#include "solver/src/composite/composite_model.h"

#include <array>
#include <cmath>

#include "base/src/numfmt.h"
#include "solver/generated/composite_stored.h"
#include "solver/src/lib/block_tables.h"
#include "solver/src/lib/model_lookups.h"
#include "solver/src/lib/netlist.h"

namespace solver {

namespace {

// The surrogate's inputs: the drive and A's link node; its outputs: the feedback, B's two outputs.
constexpr std::size_t kModalInputs = 2;
constexpr std::size_t kModalOutputs = 3;

// Zero, negative, infinite and NaN steps are refused; 1/48000 passes. The assemblers call this
// first, before anything divides by dt.
base::Status check_dt(double dt) {
  if (std::isfinite(dt) && dt > 0.0) return {};
  return base::err("model: krok " + base::fmt_display(dt) + " s nie je kladný a konečný");
}

base::Result<Circuit> circuit_of(std::string_view text) {
  base::Result<Netlist> n = parse_netlist(text);
  PELM_TRY(n);
  return build_circuit(std::move(n).take());
}

// The builds on block engines share their parsing and network B.
struct Circuits {
  Circuit a;
  Circuit b;
};

// A is parsed first, so when both netlists are bad the error reported is A's.
base::Result<Circuits> circuits_of(std::string_view netlist_a, std::string_view netlist_b) {
  base::Result<Circuit> a = circuit_of(netlist_a);
  PELM_TRY(a);
  base::Result<Circuit> b = circuit_of(netlist_b);
  PELM_TRY(b);
  return Circuits{std::move(a).take(), std::move(b).take()};
}

base::Result<SolverEngine> blocks_engine(const Circuit& c, const ModelOptions& options,
                                         const std::vector<BlockSpec>& table, double dt, std::uint64_t decimation) {
  base::Result<BlockEngine> e = BlockEngine::build(c, options, table, dt, 0.5, decimation, false);
  PELM_TRY(e);
  // The table is stored beside the engine because rebuild_committed reads it back from there.
  return SolverEngine::blocks(std::move(e).take(), table);
}

// Visits the histories block by block and, within a block, item by item. Copying out and copying
// back both depend on this order, so that index i means the same item each way. f receives a
// reference and may write to it.
void for_each_history(BlockEngine& e, auto&& f) {
  for (Block& block : e.blocks)
    for (ReactiveItem& item : block.reactive) f(item.h);
}

}  // namespace

base::Result<CompositeModel> CompositeModel::create(SolverEngine a, SolverEngine b, Circuit circuit_a,
                                                    Circuit circuit_b) {
  namespace st = skryte;
  // Each row ties an engine and a net name to the member that receives the node number, so one
  // table drives both the lookup and the assignment.
  struct Lookup {
    const SolverEngine* engine;
    const std::string& name;
    std::size_t CompositeModel::*field;
  };
  const std::array<Lookup, 8> lookups{{
      {&a, st::CMP_OUT(), &CompositeModel::out_node},
      {&a, st::CMP_LINK(), &CompositeModel::link_node},
      {&b, st::CMP_RETURN(), &CompositeModel::return_node},
      {&b, st::CMP_OUT_B1(), &CompositeModel::out_node_b1},
      {&b, st::CMP_OUT_B2(), &CompositeModel::out_node_b2},
      {&a, st::CMP_AUX_IN1(), &CompositeModel::aux_in1_node},
      {&a, st::CMP_AUX_IN2(), &CompositeModel::aux_in2_node},
      {&a, st::CMP_PROBE(), &CompositeModel::probe_node},
  }};
  std::array<std::size_t, 8> nodes{};
  // All names are resolved before the engines are moved, since the rows point at the parameters a
  // and b. The first missing name in table order is the one reported.
  for (std::size_t i = 0; i < lookups.size(); ++i) {
    const std::optional<std::size_t> k = lookups[i].engine->node_index(lookups[i].name);
    if (!k) return base::err("chýba net " + lookups[i].name);
    nodes[i] = *k;
  }
  CompositeModel m;
  m.circuit_a = std::move(circuit_a);
  m.circuit_b = std::move(circuit_b);
  m.engine_a = std::move(a);
  m.engine_b = std::move(b);
  for (std::size_t i = 0; i < lookups.size(); ++i) m.*(lookups[i].field) = nodes[i];
  // Has to follow the move of engine_b, whose reactive count sets the sizes.
  m.resize_state_lists();
  return m;
}

base::Result<CompositeModel> assemble_block_model(std::string_view netlist_a, std::string_view netlist_b,
                                                  const ModelOptions& options_a, const ModelOptions& options_b,
                                                  double dt, std::uint64_t decimation) {
  PELM_TRY(check_dt(dt));
  base::Result<Circuits> c = circuits_of(netlist_a, netlist_b);
  PELM_TRY(c);
  const std::vector<BlockSpec>& table_a = COMPOSITE_TABLE_A();
  // Decimation applies to A alone, B being built with 1 below. A request of 0 is treated as 1.
  base::Result<SolverEngine> a = blocks_engine(c->a, options_a, table_a, dt, decimation == 0 ? 1 : decimation);
  PELM_TRY(a);
  // ea refers into a, so the block settings must be finished before a is moved into create.
  BlockEngine& ea = *a->as_blocks();
  // Two passes over the slow rows, as the settings are independent of each other.
  for (const BlockSpec& row : table_a)
    for (Block& block : ea.blocks)
      if (row.slow && block.name == row.name) block.junction_tol = 0.002;
  for (const BlockSpec& row : table_a)
    for (Block& block : ea.blocks)
      if (row.slow && block.name == row.name) block.no_doubled_retry = true;
  for (Block& block : ea.blocks)
    if (block.name == skryte::CMP_PREDICTOR_OFF_BLOCK()) block.predictor = false;
  base::Result<SolverEngine> b = blocks_engine(c->b, options_b, COMPOSITE_TABLE_B(), dt, 1);
  PELM_TRY(b);
  return CompositeModel::create(std::move(a).take(), std::move(b).take(), std::move(c->a), std::move(c->b));
}

base::Result<CompositeModel> assemble_aux_model(std::string_view netlist_a, std::string_view netlist_b,
                                                const ModelOptions& options_a, const ModelOptions& options_b,
                                                double dt) {
  PELM_TRY(check_dt(dt));
  base::Result<Circuits> c = circuits_of(netlist_a, netlist_b);
  PELM_TRY(c);
  // A's engine gets the options passed through options_for_aux_block, while the AuxBlock below is
  // created from the unaltered options_a.
  base::Result<SolverEngine> a = blocks_engine(c->a, options_for_aux_block(options_a), COMPOSITE_AUX_TABLE_A(), dt, 1);
  PELM_TRY(a);
  base::Result<SolverEngine> b = blocks_engine(c->b, options_b, COMPOSITE_TABLE_B(), dt, 1);
  PELM_TRY(b);
  base::Result<CompositeModel> m = CompositeModel::create(std::move(a).take(), std::move(b).take(), std::move(c->a),
                                                          std::move(c->b));
  if (!m.ok()) return m;
  AuxBlock aux = AuxBlock::create(dt, options_a);
  aux.quick_converge = true;
  // At 192 kHz, 1/dt is 192000 and the block gets two substeps; at 96 kHz its setting is left
  // alone.
  if (1.0 / dt >= 150000.0) aux.set_substeps(2);
  m->aux = aux;
  return m;
}

base::Result<CompositeModel> assemble_rt_model(std::string_view netlist_a, std::string_view netlist_b,
                                               const ModelOptions& options_a, const ModelOptions& options_b,
                                               double dt) {
  PELM_TRY(check_dt(dt));
  base::Result<Circuits> c = circuits_of(netlist_a, netlist_b);
  PELM_TRY(c);
  base::Result<RtEngine> a = RtEngine::create(c->a, options_a, dt, 0.5);
  PELM_TRY(a);
  base::Result<RtEngine> b = RtEngine::create(c->b, options_b, dt, 0.5);
  PELM_TRY(b);
  return CompositeModel::create(SolverEngine::rt(std::move(a).take()), SolverEngine::rt(std::move(b).take()),
                                std::move(c->a), std::move(c->b));
}

double CompositeModel::output() const {
  if (aux) return aux->v_out;
  return probe_a(skryte::CMP_OUT());
}

// Old contents are discarded, so this must run whenever B's engine is set or rebuilt, and after
// any state still needed has been handed back.
void CompositeModel::resize_state_lists() {
  const std::size_t n = engine_b.reactive_count();
  modal_full_state.assign(n, 0.0);
  modal_coords.assign(n, 0.0);
}

// Writes the surrogate's state into the histories of the engine given, which during rebuild_b is a
// copy and not engine_b. If any size disagrees, that engine is left untouched and no error is
// raised. modal_coords is just working space here.
void CompositeModel::hand_back(BlockEngine& b) {
  const std::size_t n = modal_full_state.size();
  if (!modal || modal->model.n != n || modal_coords.size() != n || b.count_reactive_items() != n) return;
  modal->export_state(modal_full_state, modal_coords);
  std::size_t i = 0;
  for_each_history(b, [&](double& h) { h = modal_full_state[i++]; });
}

// Does nothing when the surrogate is not active, so it can be called repeatedly. The surrogate
// object itself stays stored.
void CompositeModel::leave_modal() {
  if (!modal_active) return;
  modal_active = false;
  if (BlockEngine* b = engine_b.as_blocks()) hand_back(*b);
}

// A surrogate that does not fit comes back to the caller and the model is unchanged. On success
// the return value is the one it replaced, or empty if there was none.
std::optional<ModalLure> CompositeModel::install_modal(ModalLure m) {
  BlockEngine* b = engine_b.as_blocks();
  const std::size_t n = modal_full_state.size();
  if (b == nullptr || b->count_reactive_items() != n || modal_coords.size() != n || m.model.n != n ||
      m.n_inputs != kModalInputs || m.n_outputs != kModalOutputs)
    return m;
  // An active surrogate holds B's current state, so it must be written back before the histories
  // are read below; otherwise the new one would start from old values.
  leave_modal();
  std::size_t i = 0;
  for_each_history(*b, [&](double& h) { modal_full_state[i++] = h; });
  m.import_state(modal_full_state, modal_coords);
  std::optional<ModalLure> previous = std::move(modal);
  modal = std::move(m);
  modal_active = true;
  return previous;
}

namespace {

// A block engine is rebuilt as a copy (first given to `prepare`) and committed on success: its
// own rebuild may fail with its earlier blocks already rebuilt. The table stays the one in
// place, so the blocks' borrowed names keep pointing into it. An RtEngine's build already
// changes nothing on failure.
template <class Prepare>
base::Status rebuild_committed(SolverEngine& s, const Circuit& circuit, const ModelOptions& options,
                               Prepare&& prepare) {
  if (RtEngine* rt = s.as_rt()) return rt->build(circuit, options);
  SolverEngine::Blocks& blocks = std::get<SolverEngine::Blocks>(s.kind);
  BlockEngine copy = blocks.engine;
  // Runs before the rebuild, so that any state it writes is already in the copy when the blocks
  // are rebuilt.
  prepare(copy);
  PELM_TRY(copy.rebuild(circuit, options, blocks.table));
  blocks.engine = std::move(copy);
  return {};
}

}  // namespace

base::Status CompositeModel::rebuild_a(const ModelOptions& options) {
  if (!aux) return rebuild_committed(engine_a, circuit_a, options, [](BlockEngine&) {});
  // The new settings go into a copy of the AuxBlock, which replaces the old one after A's engine
  // has been rebuilt. Either both take the new options or neither does.
  AuxBlock configured = *aux;
  aux_block_configure(configured, options);
  PELM_TRY(rebuild_committed(engine_a, circuit_a, options_for_aux_block(options), [](BlockEngine&) {}));
  aux = configured;
  return {};
}

base::Status CompositeModel::rebuild_b(const ModelOptions& options) {
  PELM_TRY(rebuild_committed(engine_b, circuit_b, options, [&](BlockEngine& copy) {
    // The state goes into the copy, not into engine_b, so if the rebuild fails the surrogate stays
    // active and nothing has been handed over.
    if (modal_active) hand_back(copy);
  }));
  // Reached on success alone. From here the rebuilt engine holds the state, and a later
  // leave_modal must not overwrite it.
  modal_active = false;
  // The rebuild may have changed B's reactive items.
  resize_state_lists();
  return {};
}

}  // namespace solver
