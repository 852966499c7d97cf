// A network simulated block by block, sample by sample.
//
// Construction (create, create_decimated, build): the DC start finds the operating point by
// op-amp gain continuation, the engine inputs are looked up, the network is partitioned by the
// block table and each row becomes one Block built at the operating point. The engine holds the
// voltage of every circuit node (index 0 is ground, 0.0); each block solves its own nodes and
// writes them back; blocks see each other's nodes through Norton drives.
// A row with `reduce` is solved on its ports whatever the engine's reduction and topology
// check; the other rows follow the engine's.
//
// Per sample (step, process): blocks step in table order. A block reading a node of a block
// that has not stepped yet in this sample sees it extrapolated: 2 x_start - x_prev for a fast
// block, along the last frame's slope for a slow one. Slow blocks step once per frame of
// `decimation` samples with a step of decimation × dt. Stepping allocates nothing.
//
// With a budget, each frame start adds per_frame to the credit (at most cap) and each block
// step gets the whole credit while it is at least half the cap, otherwise a share
// min(credit, 3 credit / steps still due); below half the cap a block that held its last
// sample for want of evaluations is skipped (counted as a hold).
//
// Errors of the constructors: those of dc_start, "model: uzol bloku", those of
// partition_blocks, and "blok {name}: {error}" around a block build's error.
//
// In-place rebuild (rebuild): after an option change the network is compiled and partitioned
// again at the construction's operating point; a block whose structure is unchanged takes the
// new element values and keeps its state and, while it covers the new Jacobian, its LU
// program; a changed block is built anew from the present node voltages. No DC start; the
// node voltages and the sample counter run on.
//
// Linearisation (linearize): an engine whose blocks are all linear is, sample to sample, an
// affine map of its capacitor histories (the states, block by block in item order) and its
// first input; it is read off by probing copies of the engine one step at a time.
//
// Probe steps (probe_step, probe_step_injected): one sample of a copy of an engine from chosen
// histories and inputs; engine_probe.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/src/result.h"
#include "solver/src/lib/block_spec.h"
#include "solver/src/lib/circuit.h"
#include "solver/src/lib/model_options.h"
#include "solver/src/modal/state_space.h"
#include "solver/src/rt_blocks/block.h"
#include "solver/src/rt_blocks/engine_records.h"
#include "solver/src/rt_blocks/nodes_to_blocks.h"

namespace solver {

struct BlockStats;           // block_stats.h
struct BlockReport;          // block_stats.h
struct BlockTiming;          // block_stats.h
struct BlockSize;            // block_stats.h
struct ConstantPartSummary;  // block_stats.h

// Newton evaluations credited to an engine at each frame start, and the most it may hold.
struct EvalBudget {
  double per_frame = 0.0;
  double cap = 0.0;
};

struct ProbeContext;
struct InjectProbeContext;

struct BlockEngine {
  std::optional<EvalBudget> budget;  // none: every block step is unlimited
  std::vector<Block> blocks;         // table order = stepping order
  std::vector<double> x;             // per node
  std::vector<double> x_initial;
  std::vector<double> x_start;
  std::vector<double> x_prev;
  std::vector<NodeOwner> owner;
  std::vector<std::size_t> read_ahead;  // owned nodes a block reads before their owner steps
  std::vector<std::uint8_t> slow_owned;
  std::vector<std::size_t> slow_nodes;  // ascending
  std::vector<double> slow_frame;
  std::vector<double> slow_frame_prev;
  std::vector<std::size_t> input_nodes;
  std::unordered_map<std::string, std::size_t> node_names;
  std::uint64_t decimation = 1;
  double dt = 0.0;
  double theta = 0.5;
  std::uint64_t sample_counter = 0;
  double credit = 0.0;                // evaluations left (with a budget)
  std::uint64_t remaining_steps = 0;  // block steps still due in this frame (with a budget)
  bool reduce = false;

  // theta 0.5, decimation 1, no reduction.
  static base::Result<BlockEngine> create(const Circuit& circuit, const ModelOptions& options,
                                          std::span<const BlockSpec> table, double dt);
  // theta 0.5, decimation max(decimation, 1), no reduction.
  static base::Result<BlockEngine> create_decimated(const Circuit& circuit, const ModelOptions& options,
                                                    std::span<const BlockSpec> table, double dt,
                                                    std::uint64_t decimation);
  // decimation >= 1 (fatal otherwise).
  static base::Result<BlockEngine> build(const Circuit& circuit, const ModelOptions& options,
                                         std::span<const BlockSpec> table, double dt, double theta,
                                         std::uint64_t decimation, bool reduce);
  // theta 0.5, decimation max(decimation, 1), blocks reduced to their ports.
  static base::Result<BlockEngine> create_reduced(const Circuit& circuit, const ModelOptions& options,
                                                  std::span<const BlockSpec> table, double dt,
                                                  std::uint64_t decimation);
  // The given theta, decimation 1, no reduction.
  static base::Result<BlockEngine> create_with_theta(const Circuit& circuit, const ModelOptions& options,
                                                     std::span<const BlockSpec> table, double dt, double theta);

  // Block::init_topology_cache(capacity) on every block.
  void set_topology_cache(std::size_t capacity);
  std::optional<std::size_t> node_index(std::string_view name) const;
  // The present voltage of a named node; 0.0 for a name the engine does not know.
  double node_voltage(std::string_view name) const;

  // Analysis, none of it on the audio path (engine_probing.cpp, engine_linearize_mimo.cpp,
  // engine_records.cpp).
  // step(u / 2, −u / 2) with one extra input value, and without one.
  bool process_differential(double u, double extra);
  bool process_balanced(double u);
  // Every named node with its present voltage, sorted by name bytewise.
  std::vector<std::pair<std::string, double>> node_voltages() const;
  // Shifts an owned node by dv in every stored solution of the engine and its block, and the
  // histories of the capacitors on it by ±g dv, so that the next sample continues from the
  // shifted state. Nothing for a node beyond the table or owned by no block.
  void kick_node(std::size_t node, double dv);
  // The capacitor histories of all blocks (block by block, item by item) into / from the
  // first n entries of the list, n the number of capacitor items; a shorter list is fatal.
  void histories(std::span<double> out) const;
  void set_histories(std::span<const double> values);
  // (reader, owner) block names for each node input read from a block later in the order.
  std::vector<std::pair<std::string, std::string>> backward_links() const;
  // The engine about its present state as a MimoModel with the voltages of `outputs` as the q
  // outputs and p = m + 1 inputs (the first engine input, then the m extra inputs; the second
  // input held at 0), by central differences of single steps of copies of the engine, without
  // a budget: state i is moved by ±max(|x0_i|, 1e-6) h, each input by ±h. Nothing when a block
  // reads a node of a later block, when h is not positive and finite, or when a probing step
  // fails. The engine is not changed; an output node beyond the table is fatal.
  std::optional<MimoModel> linearize_mimo(std::span<const std::size_t> outputs, std::size_t m, double h) const;
  // linearize_mimo with p = m + 1 + (number of injections) inputs: after the engine inputs one
  // per (block, device) pair, the injected output current of that OpAmp2 (a pair naming no
  // OpAmp2 is skipped: its columns are 0), moved by ±g. Nothing also when g is not positive and
  // finite.
  std::optional<MimoModel> linearize_with_injections(std::span<const std::size_t> outputs, std::size_t m,
                                                     std::span<const std::pair<std::size_t, std::size_t>> injections,
                                                     double h, double g) const;
  // The OpAmp2 devices with kdb > 0 whose output and internal nodes their block owns, in block
  // and device order.
  std::vector<OpAmpClipRecord> collect_device_records() const;
  // One entry per block with an LU program, in block order; the kernel is named "lu_" and the
  // block name with every character other than an ASCII letter or digit as "_".
  std::vector<KernelSource> kernel_sources() const;

  // One sample: engine inputs a, b and extra values (position k >= 2 reads extra[k - 2], 0.0
  // beyond the list). True when every block that stepped succeeded.
  bool step(double a, double b, std::span<const double> extra);
  bool process(double a, double b) { return step(a, b, {}); }
  // Back to the operating point; the next sample starts a frame.
  void reset();
  // Adds to read_ahead every owned node some block reads before the node's owner steps (the
  // only nodes whose x_start and x_prev a step keeps); a node new to the list starts without
  // slope, x_start = x_prev = x.
  void index_read_ahead();
  bool is_finite() const;

  // Tuning (engine_tuning.cpp): each applies to every block unless it names one; a name no
  // block has changes nothing.
  // With a value: budget (max(per_frame, 0), max(cap, per_frame, 1)), a NaN per_frame counting
  // as 0 and a NaN cap as max(per_frame, 1), credit = the new cap; without: no budget, credit 0.
  void set_budget(std::optional<EvalBudget> b);
  void set_bypass(double tolerance);
  // DiodeRs through the omega table (built first when on), the reductions' systems included.
  void set_omega_table(bool on);
  // The constant Jacobian part of the nonlinear blocks that are neither fast-path nor reduced.
  void set_constant_part(bool on);
  // Factorisation reuse in the nonlinear blocks that are neither fast-path nor reduced.
  void set_jacobian_reuse(bool on, double tolerance, std::uint32_t limit);
  // Device noise on (amplitude 1) or off (every noise value 0); a nonzero seed reseeds every
  // block, seed 0 only the blocks whose seed is 0.
  void set_noise(bool on, std::uint64_t seed);
  void set_predictor(std::string_view block, bool on);
  void set_junction_tol(std::string_view block, double volts);
  // A failed full Newton goes straight to sub-stepping, without the retry at twice the limit.
  void set_single_retry(std::string_view block, bool on);
  bool symmetric_jfet() const;  // the first block's switch; false without blocks

  // Statistics (engine_stats.cpp): sums over the blocks, 0 without blocks.
  std::uint64_t sum_solves() const;  // linear solves (Newton iterations)
  std::uint64_t sum_evaluations() const;
  std::uint64_t sum_retries() const;
  std::uint64_t sum_failures() const;
  std::uint64_t sum_budget_accepts() const;
  std::uint64_t sum_holds() const;
  std::uint64_t sum_cache_stores() const;
  std::uint64_t sum_refactorizations() const;  // new topologies factored on the fast path
  std::uint64_t sum_walk_accepts() const;
  std::uint64_t count_reactive_items() const;
  bool is_linear() const;  // true without blocks
  // Largest last_change, NaN ignored; 0.0 without blocks, +inf after a failed or held sample.
  double max_step_change() const;
  std::vector<std::uint64_t> reuse_counts() const;
  std::vector<std::uint64_t> linear_solve_counts() const;
  std::vector<BlockTiming> block_timings() const;
  std::vector<BlockSize> block_sizes() const;
  std::vector<ConstantPartSummary> constant_part_summary() const;
  std::vector<BlockStats> block_stats() const;
  std::vector<BlockReport> block_reports() const;
  // One line per device and one "pins" line per block (engine_listings.cpp).
  std::vector<std::string> device_listing() const;
  // One line per local node with the labels of what touches it (engine_listings.cpp).
  std::vector<std::string> node_listing() const;

  // Recompiles with new options; circuit and table are those of the construction. Per block k
  // (row k of the new partition):
  //  - same unknowns, device count (elements + inputs + 2 per capacitor), capacitor count,
  //    input count and owned pairs: in place. The devices are replaced (each capacitor's
  //    companion conductance C / (theta h) with the block's theta and h, its history kept;
  //    each drive keeps its present current), the classification and the fast-path state are
  //    redone, the topology cache is emptied, and the LU program stays while it covers every
  //    nonzero of the Jacobian at the present solution and every position the new devices can
  //    stamp; otherwise a new program is made from that Jacobian (the old one stays when none
  //    exists). A reduced block takes the reduction made over its new devices when that has
  //    the same ports and port devices. Solution, histories, inputs, counters and settings
  //    stay.
  //  - otherwise (also a reduced block whose ports would change): Block::build from the
  //    present node voltages, taking over the old block's settings and counters.
  // Errors: those of engine_input_nodes and partition_blocks (engine unchanged), and "blok
  // {name}: {error}" of a block build (the blocks before it are updated, it and the later ones
  // are not; the input list is the new one). A table shorter than the block list is fatal.
  base::Status rebuild(const Circuit& circuit, const ModelOptions& options, std::span<const BlockSpec> table);

  // New conductances (device index, g) for R devices of block `block`, written in place: the
  // engine as rebuild leaves it after an option change that alters only those resistor values
  // (solutions, histories, inputs, LU programs and settings stay; every block drops its
  // factorisation and topology cache, so its next sample factors anew, and takes its limiting
  // memory at the present solution). Allocates nothing. False, changing nothing, for a reduced
  // block or when a listed device is not an R; a block index outside the list is fatal.
  bool set_conductances(std::size_t block, std::span<const std::pair<std::size_t, double>> values);

  // The engine as a discrete state space at its own rate, with x[output] as the output and
  // the first input as the input (the second and the extra inputs held at 0):
  //   next s = a·s + b·u + x0,  y = c·s + d·u + y0,
  // s the histories before a sample, y = x[output] at its end. Nothing when a block is not
  // linear. Every probe is one step of a copy of the engine taken after one step of zero input
  // and zero histories, so all probes see the same inputs of the previous sample and the same
  // extrapolated values of later blocks; those are not states. The engine is not changed. An
  // output index outside x is fatal.
  std::optional<StateSpace> linearize(std::size_t output) const;

  // One sample of a copy of context.prototype into `work` from the histories state_in and the
  // inputs u; the histories after it into state_out and the output nodes' voltages into
  // outputs. Answers the step's result. Contract in engine_probe.h.
  static bool probe_step(const ProbeContext& context, BlockEngine& work, std::span<const double> state_in,
                         std::span<const double> u, std::span<double> state_out, std::span<double> outputs);
  // The same with injected op-amp output currents from u[context.inputs ..].
  static bool probe_step_injected(const InjectProbeContext& context, BlockEngine& work,
                                  std::span<const double> state_in, std::span<const double> u,
                                  std::span<double> state_out, std::span<double> outputs);
};

// Nodes of input1, input2 and the aux inputs, in that order, or "model: uzol bloku".
base::Result<std::vector<std::size_t>> engine_input_nodes(const Circuit& circuit, const ModelOptions& options);

}  // namespace solver
