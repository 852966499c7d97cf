// A signal path of two separately simulated networks, A and B, joined through named nodes:
// per sample the input drives A, A's link node drives B, and B's return node is fed back into
// A one sample later. A may carry an AuxBlock in place of its side circuit (its extrapolated
// output is A's second extra input); B may be replaced while it runs by a ModalLure surrogate
// with two inputs (the drive and A's link node) and three outputs (the feedback, then B's two
// outputs) that carries on from B's capacitor histories.
//
// Assembly (assemble_*, create) parses both netlists, builds both engines and looks up the
// joining nodes; any failure drops what was built and answers the error. A sample period that
// is not finite and positive is refused before anything is built.
//
// Rebuilds work on copies: the engine (and the auxiliary block) are rebuilt as copies and
// committed only on success, so a failed rebuild leaves the model, its surrogate included,
// as it was. After B's rebuild the state lists follow B's present number of reactive items,
// and every exchange with the surrogate checks that number.
//
// Stepping (step, step_a, step_b) allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/src/result.h"
#include "solver/src/composite/solver_engine.h"
#include "solver/src/lib/circuit.h"
#include "solver/src/lib/model_options.h"
#include "solver/src/modal_mimo/modal_lure.h"
#include "solver/src/rt/aux_block.h"

namespace solver {

// Move-only: the blocks of a block engine borrow their names from the table kept beside them.
struct CompositeModel {
  CompositeModel() = default;
  CompositeModel(CompositeModel&&) = default;
  CompositeModel& operator=(CompositeModel&&) = default;
  CompositeModel(const CompositeModel&) = delete;
  CompositeModel& operator=(const CompositeModel&) = delete;

  Circuit circuit_a;
  Circuit circuit_b;
  std::vector<double> modal_full_state;  // one h per reactive item of B, block by block; empty on an RtEngine
  std::vector<double> modal_coords;      // scratch of every exchange, same length
  SolverEngine engine_a;
  SolverEngine engine_b;
  std::optional<AuxBlock> aux;
  std::size_t out_node = 0;
  std::size_t link_node = 0;
  std::size_t return_node = 0;
  std::size_t out_node_b1 = 0;
  std::size_t out_node_b2 = 0;
  std::uint64_t samples = 0;
  double feedback = 0.0;  // A's first extra input: B's return node (or the surrogate's output 0)
  std::size_t aux_in1_node = 0;
  std::size_t aux_in2_node = 0;
  std::size_t probe_node = 0;
  double aux_feedback = 0.0;  // A's second extra input with aux: the block's output one sample ahead
  std::optional<ModalLure> modal;
  bool modal_active = false;

  // Joins the networks: looks up, in order, A's output and link nodes, B's return and two
  // output nodes, A's two auxiliary-block inputs and its probe node; the first one missing is
  // the error "chýba net {name}".
  static base::Result<CompositeModel> create(SolverEngine a, SolverEngine b, Circuit circuit_a, Circuit circuit_b);

  // The auxiliary block's v_out, else the voltage of A's stored output node.
  double output() const;
  // Present voltage of a named node of A or B (0.0 for an unknown name).
  double probe_a(std::string_view name) const { return engine_a.node_voltage(name); }
  double probe_b(std::string_view name) const { return engine_b.node_voltage(name); }

  // Rebuild A (with aux: the block configured from the options, A without the side circuit)
  // or B (a running surrogate first hands its state to B) for changed options; on an error
  // nothing changes.
  base::Status rebuild_a(const ModelOptions& options);
  base::Status rebuild_b(const ModelOptions& options);

  // Makes `m` the running surrogate from B's present histories and answers the previous
  // surrogate (after handing its state to B), or nothing. A model that does not fit (B not a
  // block engine, a state size other than B's reactive items, not 2 inputs and 3 outputs) is
  // handed back unchanged.
  std::optional<ModalLure> install_modal(ModalLure m);
  // Hands the running surrogate's state to B and lets B run again; nothing when none runs.
  void leave_modal();

  // step_b(step_a(x)).
  std::pair<double, double> step(double x);
  // One sample of A from x (and the fed-back values); A's output node.
  double step_a(double x);
  // One sample of B (or the surrogate) driven by y and A's link node; B's two outputs.
  std::pair<double, double> step_b(double y);
  // The auxiliary block's v_hold2, else A's probe node.
  double observed() const;

 private:
  // The surrogate's state into the histories of b, block by block and item by item; nothing
  // unless the surrogate, both lists and b agree on the number of states.
  void hand_back(BlockEngine& b);
  // Both state lists to B's present number of reactive items, zeros.
  void resize_state_lists();
};

// Both networks on block engines: A with its table at decimation max(decimation, 1) (slow rows
// with the block default junction tolerance and no doubled retry, the stored block without
// predictor), B with its table at decimation 1. Errors: "model: krok {dt} s nie je kladný a
// konečný", those of the netlist reader, the engine builds and create.
base::Result<CompositeModel> assemble_block_model(std::string_view netlist_a, std::string_view netlist_b,
                                                  const ModelOptions& options_a, const ModelOptions& options_b,
                                                  double dt, std::uint64_t decimation);
// A without its side circuit, on the auxiliary table, and the auxiliary block in its place
// (quick convergence; 2 sub-steps from 150 kHz up, else 4); B as above.
base::Result<CompositeModel> assemble_aux_model(std::string_view netlist_a, std::string_view netlist_b,
                                                const ModelOptions& options_a, const ModelOptions& options_b,
                                                double dt);
// Both networks on single-system engines (theta 0.5).
base::Result<CompositeModel> assemble_rt_model(std::string_view netlist_a, std::string_view netlist_b,
                                               const ModelOptions& options_a, const ModelOptions& options_b, double dt);

}  // namespace solver
