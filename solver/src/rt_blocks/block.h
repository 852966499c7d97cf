// One independently solved piece of a real-time network: a small nodal system of its own
// (local nodes 1..n, 0 = ground), stepped once per sample with the theta method.
//
// Capacitors are companion pairs: an R of conductance g = C / (theta dt) between a and b,
// directly followed by an Isrc a -> b carrying the history current h. With
// k = (1 - theta) / theta the capacitor current after a step is i = g v - h_old and the next
// history h_new = c + k (c - h_old), c = g v (theta 0.5: h_new = 2 c - h_old).
// Other blocks and the engine's inputs reach a block only through Norton drives: a conductance
// that is one of the block's devices plus an Isrc node -> ground of value input * scale.
//
// Life: Block::build from an operating point; the engine fills the engine-side fields, calls
// init_topology_cache and sets region_walk_limit; then per sample it shifts input_now into
// input_prev, stores the new values in input_now, calls set_inputs(1.0) and step(budget), and
// reads x at the owned nodes. Everything step touches is sized (or, for the optional modes,
// reserved) at build or in init_topology_cache: stepping allocates nothing.
//
// With `reduce` (and without sw_topology) a nonlinear block is reduced to its ports
// (block_reduction.h): the workspace and LU program are then those of the reduced system and
// the Newton iterations run on reduction->reduced_x, scattered back onto x after each solve.
// Two modes, off by default, change how the non-fast-path Newton step assembles and factors:
// reuse_on keeps a factorisation for up to max_jacobian_reuses further steps while every
// nonlinear device's terminal voltages stay within jacobian_reuse_tol of x_factored;
// linear_part_on takes the constant conductances from prepare_linear_part and stamps only the
// other devices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "base/src/result.h"
#include "solver/src/lib/compile_circuit.h"
#include "solver/src/mna/device.h"
#include "solver/src/mna/lu_factors.h"
#include "solver/src/mna/mna_system.h"
#include "solver/src/mna/nr_workspace.h"
#include "solver/src/rt_blocks/block_reduction.h"

namespace solver {

inline constexpr std::uint64_t kNoBudget = std::numeric_limits<std::uint64_t>::max();

// Companion of one capacitor.
struct ReactiveItem {
  std::size_t device = 0;  // 1-based position of the companion R; also the 0-based index of its Isrc
  std::size_t a = 0, b = 0;
  double g = 0.0;  // full-step conductance C / (theta dt), S
  double h = 0.0;  // history current, A
};

// One Norton drive.
struct InputSource {
  std::size_t device = 0;  // 0-based index of the drive's Isrc (node -> ground)
  double scale = 0.0;      // drive conductance, S: the Isrc value is input * scale
};

// Where one drive's value comes from (filled by the engine).
struct BlockInput {
  std::uint8_t kind = 0;  // 0: engine input by position (0, 1, k >= 2 extra value k - 2); 1: engine node
  std::size_t index = 0;
};

// One slot of the topology cache.
struct TopologyEntry {
  std::vector<std::int8_t> key;  // one region code per OpAmp2
  LuFactors factors;
  std::vector<double> const_rhs;   // n
  std::vector<double> base;        // padded n: the solution with every source at 0
  std::vector<double> per_source;  // padded n × sources: the solution's change per unit of each source
};

// Result of one sample.
struct StepResult {
  bool ok = true;          // false only when the sample failed
  std::uint64_t used = 0;  // evaluations counted from eval_mark
};

struct Block {
  // Own system and solver state.
  MnaSystem system;       // own devices, then two companions per capacitor, then one Isrc per drive
  NrWorkspace workspace;  // lu = the block's FixedLu; evals / eval_budget are its evaluation count and limit
  std::vector<std::size_t> nonlinear;

  // Companions and drives.
  std::vector<ReactiveItem> reactive;
  std::vector<double> saved_histories;
  std::vector<InputSource> input_sources;
  std::vector<double> input_now;
  std::vector<double> input_prev;

  // Solution vectors, n each.
  std::vector<double> x, x_prev2, x_prev, x_init, x_start, x_walk_saved;

  // Constant part of the Jacobian (prepare_linear_part).
  std::vector<double> linear_values;     // G at the workspace pattern positions, pattern order
  std::vector<std::size_t> linear_rows;  // row starts of the compressed G
  std::vector<std::uint32_t> linear_cols;
  std::vector<double> linear_coefs;
  std::vector<double> linear_dense;  // G, n * n

  // Factorisation and fast-path state.
  std::vector<double> x_factored;
  std::vector<std::int8_t> factored_key;
  std::vector<std::int8_t> region_key;
  std::vector<double> saved_jm;  // n * n
  LuFactors factors;
  std::vector<double> const_rhs;            // n
  std::vector<std::size_t> source_devices;  // Isrc and Noise (not Noise1f)
  // The fast-path solution of the present factors as base + per_source · (source values),
  // lane-padded to an even count of unknowns (the pad entries stay 0): base by unknown,
  // per_source source device by source device (solution_kernel.h).
  std::vector<double> solve_base;
  std::vector<double> solve_per_source;
  std::vector<double> source_values;  // scratch: each source device's value twice (a pair of lanes)
  std::vector<TopologyEntry> topology_cache;
  std::vector<std::size_t> opamp2_devices;
  std::vector<std::uint64_t> packed_keys;
  std::vector<std::size_t> pattern_rows;  // n + 1, empty while the pattern is
  std::vector<std::uint32_t> pattern_cols;

  // Present only for a block reduced to its ports.
  std::optional<BlockReduction> reduction;

  // Settings.
  double dt = 0.0;
  double theta = 0.5;
  double jacobian_reuse_tol = 0.001;
  std::uint64_t newton_iter_limit = 20;
  double single_step_max = 30.0;
  double junction_tol = 0.002;
  std::uint32_t max_jacobian_reuses = 8;
  std::uint64_t region_walk_limit = 0;
  std::uint64_t port_walk_limit = 0;  // further single steps of a reduced block (see port_walk)
  std::uint64_t cache_capacity = 0;
  double noise_amplitude = 0.0;

  // State and counters.
  std::uint64_t noise_state = 0;
  double last_change = std::numeric_limits<double>::infinity();
  std::uint64_t reuses = 0;
  std::uint64_t single_step_accepts = 0;
  std::uint64_t retries = 0;
  std::uint64_t failures = 0;
  std::uint64_t fast_solves = 0;
  std::uint64_t eval_mark = 0;
  std::uint64_t budget_accepts = 0;
  std::uint64_t holds = 0;
  std::uint64_t cache_filled = 0;
  std::uint64_t cache_next = 0;
  std::uint64_t cache_hits = 0;
  std::uint64_t cache_stores = 0;  // factorisations moved into a cache slot
  std::uint64_t refactorizations = 0;
  std::uint64_t walk_accepts = 0;
  std::uint32_t reuse_run = 0;

  // Flags.
  bool reuse_on = false;
  bool factorization_valid = false;
  bool linear_part_on = false;
  bool linear_part_ready = false;
  bool linear = false;
  bool predictor = true;
  bool fast_path = false;
  bool factors_valid = false;
  bool exact_topology = false;
  bool fast_step_within = false;  // the last newton was a fast solve with every |dx| <= single_step_max
  bool no_doubled_retry = false;
  bool sw_topology = false;
  bool skippable = false;

  // Engine-side fields.
  std::vector<std::pair<std::size_t, std::size_t>> owned_nodes;  // (engine node, local node)
  std::vector<BlockInput> inputs;
  std::vector<double> input_values;
  std::string_view name;  // borrowed from the block table
  std::uint64_t elapsed_ns = 0;
  bool slow = false;

  // --- build and preparation -------------------------------------------------------------
  // The block of n unknowns from its devices (local nodes; drive conductances included),
  // capacitors and drives (local node, conductance) at the operating point x0, step dt and
  // theta. Errors: "redukcia bloku nejde spolu s kontrolou topológie (`sw_topology`)" when
  // reduce and sw_topology are both set, "redukcia: singulárna lineárna podsieť bloku" when
  // reduce meets a singular linear subnetwork, "FixedLu: singulárny Jacobián bloku" when the
  // Jacobian at x0 has no usable pivot order. Node numbers beyond n and x0 not of n entries
  // are fatal.
  static base::Result<Block> build(std::size_t n, std::vector<Device> devices, std::vector<CapacitorItem> capacitors,
                                   const std::vector<std::pair<std::size_t, double>>& drives, std::vector<double> x0,
                                   double dt, double theta, bool sw_topology, bool reduce);

  // G = the floor plus every R into linear_dense; when every nonzero of G lies on the
  // workspace pattern, linear_values / linear_rows / linear_cols / linear_coefs are made from
  // it and linear_part_ready is set, otherwise linear_part_on is cleared.
  void prepare_linear_part();
  // pattern_rows / pattern_cols: the workspace pattern as compressed rows (empty for an empty
  // pattern).
  // (A reduced block has no constant part of its own: linear_part_on is cleared.)
  void prepare_jacobian_pattern();
  // Companions for a step of dt / k (k in 1, 2, 4, 8): each R holds g k and each history is
  // re-expressed so that the capacitor current it carries stays. Allocation-free.
  void set_substep_factor(std::size_t k);
  // capacity slots sized from the factorisation; discards every cached slot.
  void init_topology_cache(std::size_t capacity);

  // --- per-sample step ---------------------------------------------------------------------
  // One sample (see block_step.cpp for the cascade). budget: evaluations granted beyond the
  // single step, kNoBudget for none.
  StepResult step(std::uint64_t budget);
  // Each drive Isrc <- (input_prev + (input_now - input_prev) fraction) * scale.
  void set_inputs(double fraction);
  // input_prev <- input_now, input_now <- values (one per drive), then set_inputs(1.0).
  void shift_inputs(std::span<const double> values);
  // Theta-method history update of every companion after an accepted (sub-)step.
  void commit_histories();
  // Ends a sample: last_change, histories committed when asked; a non-finite change restores
  // the block and counts a failure (false).
  bool accept(bool commit);
  // Back to the start of the sample: x = x_prev, histories and full-step companions restored,
  // limiting memory at x_prev. Inputs are left alone.
  void restore();
  void reset_limit_memory();
  // End of a sample whose evaluation limit ran out: take the iterate when accept_near and the
  // last Newton step was full and below 5 mV, otherwise hold the previous sample.
  bool budget_exhausted(bool accept_near);
  // The single step's validity test, per nonlinear device kind, of the step from x_start to x.
  bool single_step_valid() const;

  // --- Newton ------------------------------------------------------------------------------
  // One Newton step at x into workspace.scratch (x unchanged; for a reduced block the step of
  // the port voltages gathered from x); false without a FixedLu or when the factorisation
  // failed. count: iterations + 1 and evals + 2, once. Sets exact_topology.
  bool newton(bool count);
  // Line-search Newton over one sub-step of dt / factor from x, result in x; true when
  // converged.
  bool newton_substeps(std::uint64_t factor, std::uint64_t limit);

  std::size_t size() const { return system.n; }
  bool packed_cache() const { return packed_keys.size() == cache_capacity && cache_capacity > 0; }

 private:
  void drive_histories();
  void limit_memory_at(std::span<const double> at);  // on the reduced system at the ports of `at` when reduced
  bool finish(bool commit);
  void fail_sample();
  bool sample_substeps(std::size_t factor);
  std::optional<bool> walk();  // the sample's result when the walk accepted
  // A reduced block's failed single step continued by up to port_walk_limit further ones,
  // each from where the last ended and accepted by the single step's validity test against
  // its own start; the sample's result when one is accepted. Only on a port plan without a
  // Zener.
  std::optional<bool> port_walk();
  bool fast_solve();
  bool factor();
  void assemble();
  bool reduced_newton(bool count);
  bool jacobian_reusable() const;
  bool voltage_change_below(std::size_t a, std::size_t b) const;
  bool junction_off_in_both(double polarity, std::size_t a, std::size_t b) const;
  void cache_store();
  bool cache_lookup();
  // region_key at x (a code per OpAmp2); true when it is factored_key, code for code.
  bool fill_region_key();
  void compute_const_rhs();
  void prepare_source_solves();
  void solution_step_from_res();
};

}  // namespace solver
