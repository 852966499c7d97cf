/*
 * Tests the engine that solves a whole circuit as one system, one sample at a time. Small fixture
 * circuits are built into engines, driven with sines and steps, and compared with the block
 * engine, a closed recurrence or a saved copy of their own state. A sample goes through a full
 * step, then a retry, then sub-steps, and a failure at the end must put back the state from the
 * start of the sample. The rebuild tests check what survives a change of options. The tests read
 * and set the engine's fields directly, so they depend on its index conventions as well as on its
 * methods.
 */
#include "solver/src/rt/rt_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "solver/src/m9/whole_circuit_table.h"
#include "solver/src/mna/stamp.h"
#include "solver/src/rt_blocks/block_engine.h"
#include "solver/tests/compile_fixture.h"
#include "solver/tests/engine_fixtures.h"
#include "solver/tests/linear_engine_fixtures.h"
#include "testsupport/alloc_counter.h"

namespace {

using namespace solver;
namespace ef = engine_fixture;
namespace lf = linear_fixture;

constexpr double kRate = 48000.0;
// About 20.83 µs; the recurrence in the RC test uses the same step as the engines.
constexpr double kDt = 1.0 / kRate;
constexpr double kPi = 3.141592653589793;

// IN --R1 1k-- N1 --C1 100n-- GND;  IN2 --R2 1k-- GND;  SPARE: a net without pins.
const Circuit& rc_circuit() {
  // Built on the first call and kept for the whole run, so the returned reference stays valid.
  static const Circuit c = compile_test::circuit_of(
      {{"R1", "1k", "R"}, {"C1", "100n", "C"}, {"R2", "1k", "R"}},
      {{"IN", {"R1.1"}}, {"IN2", {"R2.1"}}, {"N1", {"R1.2", "C1.1"}}, {"SPARE", {}}, {"GND", {"C1.2", "R2.2"}}});
  return c;
}

ModelOptions rc_options() {
  ModelOptions o;
  o.input1 = "IN";
  o.input2 = "IN2";
  return o;
}

// Uses ADD_FAILURE because the ASSERT macros cannot be used in a function that returns a value.
RtEngine make(const Circuit& c, const ModelOptions& o) {
  auto e = RtEngine::create_trapezoid(c, o, kDt);
  if (!e.ok()) ADD_FAILURE() << e.error();
  return std::move(e).take();
}

// The index counts from 0 and must name a current source, since the pointer from get_if is
// dereferenced unchecked.
double isrc(const RtEngine& e, std::size_t device) { return e.system.devices[device].get_if<Isrc>()->i; }

// Stands for the present factorisation in comparisons; 0 means that there is none.
std::uint64_t fingerprint(const RtEngine& e) { return e.workspace.lu ? e.workspace.lu->fingerprint() : 0; }

// The values follow the order of e.reactive, so two results compare only between states with the
// same list of reactive items.
std::vector<double> histories(const RtEngine& e) {
  std::vector<double> h;
  for (const ReactiveItem& item : e.reactive) h.push_back(item.h);
  return h;
}

// Everything a failed build must leave as it was.
struct Snapshot {
  // Devices are held as texts, so a changed value or node shows up as well as a changed count.
  std::vector<std::string> devices;
  std::vector<std::size_t> node_map, aux_sources;
  std::vector<double> x, x_prev, x_prev2, x_init, h, aux_resistances;
  double input_r;
  std::uint64_t lu;

  explicit Snapshot(const RtEngine& e)
      : devices(compile_test::texts(e.system.devices)),
        node_map(e.node_map),
        aux_sources(e.aux_sources),
        x(e.x),
        x_prev(e.x_prev),
        x_prev2(e.x_prev2),
        x_init(e.x_init),
        h(histories(e)),
        aux_resistances(e.aux_resistances),
        input_r(e.input_r),
        lu(fingerprint(e)) {}
  // Compares the members exactly, without a tolerance, and a NaN in a vector would make two equal
  // states differ. A new member takes part by itself but must be filled in the constructor. The
  // counters failures and retries are not covered.
  bool operator==(const Snapshot&) const = default;
};

// A 1 kHz sine of 0.3 V with 2 V steps every 600 samples.
double drive(int k) { return 0.3 * std::sin(2.0 * kPi * 1000.0 * k / kRate) + ((k / 600) % 2 ? 2.0 : 0.0); }

ModelOptions without_rails(ModelOptions o) {
  o.supplies.clear();
  return o;
}

TEST(RtEngine, FollowsTheBlockEngineOfOneBlockOwningEveryNode) {
  // Without supply rails: the block engine holds a rail at its operating-point voltage, the
  // single system drives it through its source resistance.
  struct Case {
    const char* name;
    const Circuit* circuit;
    ModelOptions options;
    // Largest node voltage difference allowed over the whole run, in volts.
    double tol;
  };
  const Case cases[] = {{"linear network", &lf::circuit(false), lf::options(false), 1e-9},
                        {"diode network", &ef::circuit(), without_rails(ef::options()), 1e-6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto table = m9_block_table(*c.circuit, c.options);
    ASSERT_TRUE(table.ok()) << table.error();
    auto blocks = BlockEngine::create(*c.circuit, c.options, *table, kDt);
    ASSERT_TRUE(blocks.ok()) << blocks.error();
    // With a single block there is no exchange between blocks, so the two engines solve the same
    // equations.
    ASSERT_EQ(blocks->blocks.size(), 1u);

    // The single system's Newton tolerance, and single steps only for nearly still junctions.
    blocks->blocks[0].workspace.tol = 1e-7;
    blocks->blocks[0].junction_tol = 1e-6;
    RtEngine rt = make(*c.circuit, c.options);
    double err = 0.0, swing = 0.0;
    // 4800 samples are 0.1 s: 100 periods of the sine and a level change at every 600th sample.
    for (int k = 1; k <= 4800; ++k) {
      ASSERT_TRUE(blocks->process(drive(k), 0.0));
      ASSERT_TRUE(rt.process(drive(k), 0.0));
      // Starts at 1 because node 0 is ground. The numbers are circuit nodes, which voltage_of()
      // translates to unknowns.
      for (std::size_t node = 1; node < blocks->x.size(); ++node) {
        err = std::max(err, std::fabs(rt.voltage_of(node) - blocks->x[node]));
        swing = std::max(swing, std::fabs(blocks->x[node] - blocks->x_initial[node]));
      }
    }
    // Without a real swing, two idle engines would agree trivially.
    EXPECT_GT(swing, 0.5);
    EXPECT_LE(err, c.tol);
    EXPECT_EQ(rt.failures, 0u);
  }
}

TEST(RtEngine, RcStepIsTheTrapezoidalRecurrence) {
  // The 100 Ω source in series with R1 into C1, every node with the 1 nS conductance floor:
  // the source seen from IN is vth = u / (1 + 100 g0) behind rt = 1000 + 100 / (1 + 100 g0),
  // and the trapezoidal rule on C1 with its leak g0 gives
  //   v' (1 + a G) = v (1 - a G) + a (vth + vth') / rt,  a = dt / (2 C), G = 1 / rt + g0.
  RtEngine e = make(rc_circuit(), rc_options());
  // A Newton step below the tolerance is not taken: a tight one leaves only the integration.
  e.workspace.tol = 1e-13;
  const double g0 = 1e-9, c1 = 100e-9;
  // About 1100 Ω. With a = 104.17 the product a G is about 0.0947, so the first sample gives v =
  // 0.0947 / 1.0947 = 0.0865 V and the second about 0.245 V.
  const double rt = 1000.0 + 100.0 / (1.0 + 100.0 * g0);
  const double a = kDt / (2.0 * c1), big_g = 1.0 / rt + g0;
  const std::size_t n1 = rc_circuit().nodes.at("N1");
  // vth_prev starts at 0 because the input is at rest before the first sample; the step therefore
  // enters the first trapezoid with half its weight.
  double v = 0.0, vth_prev = 0.0, err = 0.0;
  for (int k = 1; k <= 20000; ++k) {
    const double vth = 1.0 / (1.0 + 100.0 * g0);
    v = (v * (1.0 - a * big_g) + a * (vth + vth_prev) / rt) / (1.0 + a * big_g);
    vth_prev = vth;
    ASSERT_TRUE(e.process(1.0, 0.0));
    err = std::max(err, std::fabs(e.voltage_of(n1) - v));
  }
  // The time constant is about 110 µs and the run lasts 0.4 s, so the capacitor ends fully
  // charged. The error is taken at each sample, which includes the charging.
  EXPECT_GT(v, 0.99);
  EXPECT_LE(err, 1e-9);
}

TEST(RtEngine, NodeNoDeviceTouchesIsNoUnknown) {
  RtEngine e = make(rc_circuit(), rc_options());
  const std::size_t spare = rc_circuit().nodes.at("SPARE");
  // node_map goes from circuit node to unknown. Ground maps to 0, real unknowns count from 1, and
  // a net without devices gets the marker.
  EXPECT_EQ(e.node_map[spare], kNotInSystem);
  EXPECT_EQ(e.node_map[0], 0u);
  EXPECT_EQ(e.system.n, 3u);  // IN, IN2, N1
  ASSERT_TRUE(e.process(1.0, 0.0));
  // A net outside the system, ground and a name the circuit lacks all read as 0 V.
  EXPECT_EQ(e.node_voltage("SPARE"), 0.0);
  EXPECT_EQ(e.node_voltage("GND"), 0.0);
  EXPECT_EQ(e.node_voltage("NOPE"), 0.0);
  EXPECT_GT(e.node_voltage("N1"), 0.0);
  // unknown_name() takes the number of an unknown and node_name() that of a circuit node. Both
  // give an empty text beyond their range, as 4 is with three unknowns.
  EXPECT_EQ(e.unknown_name(3), "N1");
  EXPECT_EQ(e.node_name(spare), "SPARE");
  EXPECT_EQ(e.node_name(99), "");
  EXPECT_EQ(e.unknown_name(4), "");
}

TEST(RtEngine, InputsDriveValueOverSourceResistance) {
  struct Case {
    const char* name;
    double input_r;
    std::vector<double> aux_r;
    std::vector<double> extra;
    double in1_current, aux_current;
  };
  // The currents are value over resistance: 1 V over 100 Ω is 0.01 A, over 50 Ω 0.02 A and over 25
  // Ω 0.04 A. With no extra value the aux source carries 0 A.
  const Case cases[] = {
      {"defaults: 100 Ω, no aux value", 100.0, {}, {}, 0.01, 0.0},
      {"aux value over the default 100 Ω", 100.0, {}, {1.0}, 0.01, 0.01},
      {"input and aux resistances from the options", 50.0, {25.0}, {1.0}, 0.02, 0.04},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelOptions o = rc_options();
    o.input_r = c.input_r;
    o.aux_inputs = {"N1"};
    o.aux_input_r = c.aux_r;
    RtEngine e = make(rc_circuit(), o);
    ASSERT_EQ(e.aux_sources.size(), 1u);
    ASSERT_TRUE(rt_step(e, 1.0, 0.0, c.extra));
    // Exact comparison is meant: the stored current is the plain quotient.
    EXPECT_EQ(isrc(e, e.input1_source), c.in1_current);
    EXPECT_EQ(isrc(e, e.input2_source), 0.0);
    EXPECT_EQ(isrc(e, e.aux_sources[0]), c.aux_current);
  }
}

TEST(RtEngine, ValueOnlyRebuildKeepsFactorisationSolutionAndHistories) {
  RtEngine e = make(lf::circuit(), lf::options());
  for (int k = 1; k <= 50; ++k) ASSERT_TRUE(e.process(drive(k), 0.0));
  const std::uint64_t lu = fingerprint(e);
  const std::vector<double> x = e.x, h = histories(e);
  ModelOptions o = lf::options();
  // A new resistance changes one value but neither the numbering nor the set of matrix entries, so
  // the factorisation, the solution and the histories must stay as they are.
  o.resistances["R1"] = 2200.0;
  ASSERT_TRUE(e.build(lf::circuit(), o).ok());
  EXPECT_EQ(fingerprint(e), lu);
  EXPECT_EQ(e.x, x);
  EXPECT_EQ(histories(e), h);
  // The resistor stores its conductance. Finding 1/2200 shows that the new value did arrive and
  // that build() was not merely a no-op.
  const auto is_r1 = [](const Device& d) {
    const R* r = d.get_if<R>();
    return r != nullptr && r->g == 1.0 / 2200.0;
  };
  EXPECT_TRUE(std::any_of(e.system.devices.begin(), e.system.devices.end(), is_r1));
}

TEST(RtEngine, SwitchThrowGetsACoveringFactorisation) {
  // The SPDT's throw keeps every count and the numbering but moves its resistor: the present
  // factorisation lacks the new entries.
  RtEngine e = make(lf::circuit(), lf::options());
  for (int k = 1; k <= 50; ++k) ASSERT_TRUE(e.process(drive(k), 0.0));
  const std::size_t devices = e.system.devices.size();
  const std::vector<std::size_t> map = e.node_map;
  const std::uint64_t lu = fingerprint(e);
  ModelOptions o = lf::options();
  o.switches["S1"] = 1;
  ASSERT_TRUE(e.build(lf::circuit(), o).ok());
  // Equal counts and an equal map show that neither would reveal the change; only the positions of
  // the entries differ.
  ASSERT_EQ(e.system.devices.size(), devices);
  ASSERT_EQ(e.node_map, map);
  EXPECT_NE(fingerprint(e), lu);
  const std::size_t n = e.system.n;
  // Stamps the new devices into a full matrix at the present solution. A non-zero entry at flat
  // position p must be in lu_pattern, which has to be sorted for the binary search.
  std::vector<double> jac(n * n, 0.0), res(n, 0.0);
  stamp_devices(e.system, e.x, nullptr, 1.0, jac, res);
  const std::vector<std::size_t>& covered = e.workspace.lu_pattern;
  for (std::size_t p = 0; p < jac.size(); ++p) {
    if (jac[p] != 0.0) {
      EXPECT_TRUE(std::binary_search(covered.begin(), covered.end(), p)) << p;
    }
  }
  // The next samples solve to the step tolerance in a few iterations.
  for (int k = 51; k <= 60; ++k) {
    // The counter runs on over the engine's life, so the iterations of one sample are a
    // difference.
    const std::uint64_t before = e.workspace.iterations;
    ASSERT_TRUE(e.process(drive(k), 0.0));
    EXPECT_LE(e.workspace.iterations - before, 3u);
  }
}

TEST(RtEngine, FailedBuildLeavesTheEngineUnchanged) {
  struct Case {
    const char* name;
    // A plain function pointer is enough, as the edits capture nothing.
    void (*edit)(ModelOptions&);
    const char* error;
  };
  const Case cases[] = {
      {"first input missing", [](ModelOptions& o) { o.input1 = "NOPE"; }, "model: vstup 1"},
      {"second input missing", [](ModelOptions& o) { o.input2 = "NOPE"; }, "model: vstup 2"},
      {"aux input missing",
       [](ModelOptions& o) {
         // The 47 Ω value would show up in aux_resistances if it were stored before the missing
         // net is found.
         o.aux_inputs = {"N4", "NOPE"};
         o.aux_input_r = {47.0};
       },
       "model: aux"},
      {"singular Jacobian of a changed structure",
       [](ModelOptions& o) {
         // The switch changes the structure, so a new factorisation is needed. 1e-12 Ω is 1e12 S,
         // where neighbouring doubles lie about 1.2e-4 S apart; smaller conductances vanish in the
         // sum and the matrix becomes singular. The new input_r would betray a partial update.
         o.switches["S1"] = 1;
         o.resistances["R10"] = 1e-12;
         o.input_r = 47.0;
       },
       "FixedLu: singulárny Jacobián"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RtEngine e = make(lf::circuit(), lf::options());
    // Moves the solutions and histories away from their initial values, so a build that resets
    // them is noticed.
    for (int k = 1; k <= 20; ++k) ASSERT_TRUE(e.process(drive(k), 0.0));
    const Snapshot before(e);
    ModelOptions o = lf::options();
    c.edit(o);
    const base::Status s = e.build(lf::circuit(), o);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), c.error);
    EXPECT_TRUE(Snapshot(e) == before);
  }
}

TEST(RtEngine, NonFiniteChangeIsNeitherTakenNorCommitted) {
  for (const double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(bad);
    RtEngine e = make(ef::circuit(), ef::options());
    for (int k = 1; k <= 20; ++k) ASSERT_TRUE(e.process(drive(k), 0.0));
    // The start of a sample, then a solution holding a non-finite entry.
    e.x_prev = e.x;
    e.saved_histories = histories(e);
    const std::vector<double> x = e.x, h = histories(e);
    e.x[1] = bad;
    // The rejected change is undone from those copies, counted as one failure and reported as an
    // infinite last_change.
    EXPECT_FALSE(e.accept(true));
    EXPECT_EQ(e.x, x);
    EXPECT_EQ(histories(e), h);
    EXPECT_EQ(e.failures, 1u);
    EXPECT_EQ(e.last_change, std::numeric_limits<double>::infinity());
  }
}

TEST(RtEngine, SampleFailingEveryLevelLeavesTheStartOfTheSample) {
  RtEngine e = make(ef::circuit(), ef::options());
  for (int k = 1; k <= 20; ++k) ASSERT_TRUE(e.process(drive(k), 0.0));
  const std::vector<double> x = e.x, h = histories(e);
  // A NaN input cannot be solved by the full step, the retry or the sub-steps, so the sample
  // passes through them all and counts one retry and one failure.
  EXPECT_FALSE(e.process(std::numeric_limits<double>::quiet_NaN(), 0.0));
  EXPECT_EQ(e.x, x);
  EXPECT_EQ(histories(e), h);
  // item.device counts from 1, hence the subtraction. The companion resistors must be back at
  // their full-step conductance, or the next sample would integrate with the wrong step.
  for (const ReactiveItem& item : e.reactive) EXPECT_EQ(e.system.devices[item.device - 1].get_if<R>()->g, item.g);
  EXPECT_EQ(e.failures, 1u);
  EXPECT_EQ(e.retries, 1u);
  EXPECT_EQ(e.last_change, 0.0);
  // The NaN must not linger in a source or a history: the next ordinary sample has to solve.
  EXPECT_TRUE(e.process(drive(21), 0.0));
}

// A drive of sines and 5 V steps every 50 samples, with an iteration limit low enough that the
// full step, the retry, the sub-steps and the failure all occur.
constexpr std::uint64_t kLowLimit = 5;
double hard_drive(int k) { return 5.0 * std::sin(2.0 * kPi * 2000.0 * k / kRate) + ((k / 50) % 2 ? 5.0 : 0.0); }

// The values 0 to 3 index the seen array of the allocation test, so a new level needs a larger
// array there.
enum class Level { full, retry, substeps, failed };

// One sample, classified against a copy that solves the full step with a generous limit.
Level classified_step(RtEngine& e, double u) {
  // Copied before the step, so that both engines solve the same sample from the same state.
  RtEngine reference = e;
  reference.newton_iter_limit = 200;
  const std::uint64_t retries = e.retries;
  const bool ok = e.process(u, 0.0);
  EXPECT_TRUE(reference.process(u, 0.0));
  if (!ok) {
    e = reference;  // carry on from the solved sample
    return Level::failed;
  }
  // An unchanged retry count means that the first full step converged.
  if (e.retries == retries) return Level::full;
  double d = 0.0;
  for (std::size_t i = 0; i < e.x.size(); ++i) d = std::max(d, std::fabs(e.x[i] - reference.x[i]));
  // A retry solves the same full-step equations as the reference and lands on the same solution.
  // Sub-steps integrate the sample in smaller pieces, which leaves a difference above 1e-6.
  return d < 1e-6 ? Level::retry : Level::substeps;
}

TEST(RtEngine, SubSteppedSampleEndsAtFullStepCompanions) {
  RtEngine e = make(ef::circuit(), ef::options());
  e.newton_iter_limit = kLowLimit + 1;
  int substepped = 0;
  for (int k = 1; k <= 600; ++k) {
    if (classified_step(e, hard_drive(k)) != Level::substeps) continue;
    ++substepped;
    for (const ReactiveItem& item : e.reactive) {
      EXPECT_EQ(e.system.devices[item.device - 1].get_if<R>()->g, item.g);
    }
  }
  // Guards against an empty check: the loop above compares nothing unless a sample is sub-stepped.
  EXPECT_GT(substepped, 0);
}

TEST(RtEngine, StepAllocatesNothingAtAnyLevel) {
  RtEngine e = make(ef::circuit(), ef::options());
  e.newton_iter_limit = kLowLimit;
  e.noise_amplitude = 1e-6;
  int seen[4] = {0, 0, 0, 0};
  std::size_t allocations = 0;
  for (int k = 1; k <= 600; ++k) {
    // The copy is made outside the counted scope because copying an engine allocates. It starts
    // from the state that classified_step() sees below, so the counted call and the classified one
    // take the same sample.
    RtEngine copy = e;
    {
      testsupport::AllocCounter counter;
      (void)copy.process(hard_drive(k), 0.0);
      allocations += counter.count();
    }
    ++seen[static_cast<int>(classified_step(e, hard_drive(k)))];
  }
  for (int level = 0; level < 4; ++level) EXPECT_GT(seen[level], 0) << level;
  EXPECT_EQ(allocations, 0u);
}

TEST(RtEngine, ResetReturnsToTheInitialState) {
  RtEngine e = make(ef::circuit(), ef::options());
  const std::vector<double> x0 = e.x, h0 = histories(e);
  // 700 samples go past the 2 V step at sample 600, so the state is far from its start.
  for (int k = 1; k <= 700; ++k) ASSERT_TRUE(e.process(drive(k), 0.0));
  ASSERT_NE(e.x, x0);
  e.reset();
  EXPECT_EQ(e.x, x0);
  EXPECT_EQ(e.x_prev, x0);
  EXPECT_EQ(e.x_prev2, x0);
  EXPECT_EQ(histories(e), h0);
  // The same value that a rejected change leaves behind.
  EXPECT_EQ(e.last_change, std::numeric_limits<double>::infinity());
}

TEST(RtEngine, AnalyticJacobianOfTheDiodeNetworkMatchesDifferences) {
  RtEngine e = make(ef::circuit(), ef::options());
  for (int k = 1; k <= 700; ++k) ASSERT_TRUE(e.process(drive(k), 0.0));  // diodes conducting
  const JacobianCheck check = check_jacobian(e);
  EXPECT_LT(check.max_rel_error, 1e-4);
  // The index counts unknowns from 1, while scratch, which holds the last step, counts from 0.
  const auto [index, size] = e.largest_step();
  EXPECT_GE(index, 1u);
  EXPECT_LE(index, e.system.n);
  EXPECT_EQ(size, std::fabs(e.workspace.scratch[index - 1]));
}

TEST(RtEngine, BenchmarkOfNoCallsReportsZeroTimes) {
  RtEngine e = make(ef::circuit(), ef::options());
  const SolverTiming none = e.benchmark(0);
  // No calls must give exactly 0, not the NaN of a division by zero calls. The size figures are
  // filled in regardless.
  EXPECT_EQ(none.assembly_us, 0.0);
  EXPECT_EQ(none.solve_us, 0.0);
  EXPECT_EQ(none.unknowns, e.system.n);
  EXPECT_EQ(none.devices, e.system.devices.size());
  EXPECT_EQ(none.pattern_entries, e.workspace.pattern.size());
  const SolverTiming some = e.benchmark(10);
  EXPECT_TRUE(std::isfinite(some.assembly_us) && some.assembly_us >= 0.0);
  EXPECT_TRUE(std::isfinite(some.solve_us) && some.solve_us >= 0.0);
}

}  // namespace
