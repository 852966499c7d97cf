/*
 * Builds diagonal filters from state spaces and measures them against the dense recursion they
 * replace. Most tests describe a system as a list of poles with weights, let the fixtures turn it
 * into a state space, build a filter with some drop tolerance and compare outputs or states with a
 * direct simulation. Stepping advances the filter's own state and its elapsed count, so the order
 * of check, run, export and import matters within a test. Other tests pin the drop rule, the build
 * errors, the state hand-over between filters and the absence of allocation while running.
 */
#include "solver/src/modal/modal_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "base/src/cpu.h"
#include "solver/tests/modal_fixtures.h"
#include "testsupport/alloc_counter.h"

namespace {

using modal_test::Section;
using solver::build_modal_filter;
using solver::check_modal_filter;
using solver::ModalFilter;
using solver::StateSpace;

// Stands for a broken coefficient. Comparisons with it are false, which is why the tests below
// phrase the rejection of a filter as a failed "<=" and not as a ">".
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Takes both input weights first and then both output weights, while Section stores them
// interleaved as b0, c0, b1, c1. The return line does the reordering; passing the arguments
// straight through would swap b1 with c0.
Section pair_at(double radius, double angle, double b0, double b1, double c0, double c1) {
  return {radius * std::cos(angle), radius * std::sin(angle), b0, c0, b1, c1};
}

// Two strong oscillators, a strong real pole, and three weak sections: S3 and S4 barely
// excited and barely observed, S5 barely excited but fully observed.
std::vector<Section> mixed_sections() {
  return {
      pair_at(0.95, 0.2, 1.0, 0.5, 0.3, -1.0),  // S1
      {0.6, 0.0, 1.0, 2.0},                     // S2
      {-0.3, 0.0, 1e-6, 1e-6},                  // S3
      pair_at(0.5, 1.0, 1e-7, 0.0, 1e-7, 0.0),  // S4
      {0.9, 0.0, 1e-13, 1.0},                   // S5
      pair_at(0.8, 2.5, -0.7, 0.2, 0.4, 0.9),   // S6
  };
}

// Recomputes a section's weight from its design data, independently of the builder: input size
// times output size over the distance to the unit circle, doubled for a pair. S2 gives 1·2 / (1 −
// 0.6) = 5. The weights of S1 and S6 come to about 46.7 and 7.17, those of S3 to S5 together to
// about 2.5e-12.
double design_weight(const Section& s) {
  // The floor keeps the weight finite and positive for a pole on or outside the circle, where the
  // plain margin would be zero or negative.
  const double margin = std::max(1.0 - std::hypot(s.re, s.im), 1e-15);
  if (s.im == 0.0) return std::abs(s.b0 * s.c0) / margin;
  return 2.0 * std::hypot(s.b0, s.b1) * std::hypot(s.c0, s.c1) / margin;
}

// Radii stay below 1, so the sections are stable. Angles stay between 0 and π, so a pair has a
// nonzero imaginary part and is not taken for a real pole, which is marked by im == 0. The result
// has 2·pairs + reals states, pairs first.
std::vector<Section> random_stable_sections(std::mt19937_64& rng, std::size_t pairs, std::size_t reals) {
  std::uniform_real_distribution<double> radius(0.3, 0.999), angle(0.01, 3.1), w(-1.0, 1.0);
  std::vector<Section> s;
  for (std::size_t i = 0; i < pairs; ++i) s.push_back(pair_at(radius(rng), angle(rng), w(rng), w(rng), w(rng), w(rng)));
  for (std::size_t i = 0; i < reals; ++i) {
    const double r = radius(rng) * (w(rng) < 0 ? -1.0 : 1.0);
    s.push_back({r, 0.0, w(rng), w(rng)});
  }
  return s;
}

std::vector<double> random_signal(std::mt19937_64& rng, std::size_t len) {
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  std::vector<double> u(len);
  for (double& x : u) x = dist(rng);
  return u;
}

double peak(const std::vector<double>& y) {
  double m = 0.0;
  for (double v : y) m = std::max(m, std::abs(v));
  return m;
}

// Walks the length of a, so b must be at least as long. Extra samples in b go unnoticed.
double max_diff(const std::vector<double>& a, const std::vector<double>& b) {
  double m = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) m = std::max(m, std::abs(a[i] - b[i]));
  return m;
}

// Continues from whatever state f holds and leaves it advanced by u.size() samples. A caller that
// wants a response from rest has to pass a filter at rest.
std::vector<double> run(ModalFilter& f, const std::vector<double>& u) {
  std::vector<double> y;
  for (double x : u) y.push_back(f.step(x));
  return y;
}

// Both buffers need n entries even when sections were dropped, because the export rebuilds the
// full state and not just the kept part.
std::vector<double> export_of(const ModalFilter& f) {
  std::vector<double> x(f.n), scratch(f.n);
  f.export_state(x, scratch);
  return x;
}

TEST(ModalFilter, MatchesStateSpaceToRounding) {
  const std::uint64_t seed = modal_test::test_seed(4242);
  std::printf("MODAL_TEST_SEED=%llu\n", static_cast<unsigned long long>(seed));
  std::mt19937_64 rng(seed);
  struct Case {
    std::string name;
    std::vector<Section> sections;
    double d;
  };
  // The last case draws from rng while this list is being built, before any state space is made.
  // Adding or moving a random case therefore changes the data of all cases for a given seed. Its
  // 100 states are 30 pairs and 40 real poles.
  const std::vector<Case> cases = {
      {"one real pole", {{0.8, 0.0, 0.5, 2.0}}, 0.0},
      {"one pair", {pair_at(0.9, 0.7, 1.0, -0.5, 0.25, 1.0)}, 0.3},
      {"mixed", mixed_sections(), 0.25},
      {"negative real poles", {{-0.95, 0.0, 1.0, 1.0}, {-0.2, 0.0, 2.0, -1.0}}, -1.0},
      {"100 states", random_stable_sections(rng, 30, 40), 0.1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const StateSpace ss = modal_test::synthetic(c.sections, c.d, rng);
    // Tolerance 0 keeps all sections, so the differences measured below are rounding alone and the
    // bounds can be tight.
    auto built = build_modal_filter(ss, 0.0);
    ASSERT_TRUE(built.ok()) << built.error();
    ModalFilter f = std::move(built).take();
    EXPECT_EQ(f.n, ss.n);
    EXPECT_EQ(f.kept, ss.n);
    EXPECT_EQ(f.dropped, 0.0);
    EXPECT_EQ(f.eigenvalues.size(), c.sections.size());
    EXPECT_EQ(f.d, c.d);

    // Impulse response, as the plug-in checks it.
    const solver::ModalCheck chk = check_modal_filter(f, ss, 256);
    // Without a positive reference the relative bound on the next line would also hold for two
    // silent systems, 0 <= 0.
    EXPECT_GT(chk.max_reference, 0.0);
    EXPECT_LE(chk.max_error, 1e-12 * chk.max_reference);

    // Response to an arbitrary input.
    const std::vector<double> u = random_signal(rng, 600);
    std::vector<double> x(ss.n, 0.0);
    const std::vector<double> want = modal_test::simulate(ss, x, u);
    // The filter is still at rest here because the check above did not advance it. This matches
    // the zero vector x from which the reference starts.
    const std::vector<double> got = run(f, u);
    EXPECT_LE(max_diff(got, want), 1e-11 * peak(want));
    // Counts the 600 samples of this run and not the 256 of the impulse check before it.
    EXPECT_EQ(f.elapsed, 600u);
  }
}

TEST(ModalFilter, SectionsFollowEigenvalueOrder) {
  std::mt19937_64 rng(5);
  const StateSpace ss = modal_test::synthetic(mixed_sections(), 0.0, rng);
  const ModalFilter f = build_modal_filter(ss, 0.0).take();
  // Running position in the state order. A real pole takes one place and a pair takes two, so a
  // pair at index 0 puts the next section at index 2, and the walk must end at n.
  std::size_t next = 0;
  for (const solver::ModeEigenvalue& ev : f.eigenvalues) {
    EXPECT_EQ(ev.index, next);
    if (ev.im != 0.0) {
      // A pair is listed once, through its member with positive imaginary part.
      EXPECT_GT(ev.im, 0.0);
    }
    next += ev.im != 0.0 ? 2 : 1;
  }
  EXPECT_EQ(next, ss.n);
  // Real and complex modes live in separate lists, so order can only be checked within each one.
  for (std::size_t i = 1; i < f.real_modes.size(); ++i) EXPECT_LT(f.real_modes[i - 1].index, f.real_modes[i].index);
  for (std::size_t i = 1; i < f.complex_modes.size(); ++i)
    EXPECT_LT(f.complex_modes[i - 1].index, f.complex_modes[i].index);
}

TEST(ModalFilter, DropsNegligibleSections) {
  const std::vector<Section> sections = mixed_sections();
  const double d = 0.25;
  // The direct term counts towards the total, so a large d makes the same section relatively less
  // important.
  double total = std::abs(d);
  for (const Section& s : sections) total += design_weight(s);
  const double weak = design_weight(sections[2]) + design_weight(sections[3]) + design_weight(sections[4]);
  struct Case {
    const char* name;
    double tol;
    std::size_t kept;
    double dropped;
  };
  // The mixed system has 9 states. Losing S3, S4 and S5 removes 1 + 2 + 1 and leaves 5. The last
  // tolerance is 5.5 over the total, which lies between S2's weight 5 and S6's 7.17, so S2 goes as
  // well and the two strong pairs remain with 4 states.
  const Case cases[] = {
      {"tol 0 keeps all", 0.0, 9, 0.0},
      {"negative tol keeps all", -1.0, 9, 0.0},
      {"1e-9 drops the weak three", 1e-9, 5, weak / total},
      {"large tol drops the real pole too", 5.5 / total, 4, (weak + design_weight(sections[1])) / total},
  };
  std::mt19937_64 rng(11);
  const StateSpace ss = modal_test::synthetic(sections, d, rng);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ModalFilter f = build_modal_filter(ss, c.tol).take();
    EXPECT_EQ(f.kept, c.kept);
    // Kept counts states and not sections, hence the factor 2 for pairs.
    EXPECT_EQ(f.real_modes.size() + 2 * f.complex_modes.size(), c.kept);
    EXPECT_EQ(f.real_state.size(), f.real_modes.size());
    EXPECT_EQ(f.complex_state.size(), f.complex_modes.size());
    EXPECT_EQ(f.eigenvalues.size(), sections.size());  // dropped sections stay listed
    // The weak weights themselves are known only to the rounding of b' and c' (about 1e-16
    // absolute against 1e-13 for S5).
    EXPECT_NEAR(f.dropped, c.dropped, 1e-2 * c.dropped);
  }
}

// One state, |b'·c'| = 1, pole 0.5: weight 1 / (1 − 0.5) = 2, total = |d| + 2 = 4.
TEST(ModalFilter, KeepsASectionExactlyAtTheThreshold) {
  StateSpace ss{{0.5}, {1.0}, {1.0}, {0.0}, 1, 2.0, 0.0};
  // The ratio 2/4 equals the tolerance exactly in binary, so this pins the comparison: a section
  // goes only when it is below the threshold, not when it meets it.
  EXPECT_EQ(build_modal_filter(ss, 0.5)->kept, 1u);
  const ModalFilter dropped = build_modal_filter(ss, 0.5000001).take();
  EXPECT_EQ(dropped.kept, 0u);
  // The dropped figure is a share of the total, 2/4, and not the weight 2 itself.
  EXPECT_DOUBLE_EQ(dropped.dropped, 0.5);
}

TEST(ModalFilter, PolesOnOrOutsideTheUnitCircleStay) {
  for (double pole : {1.0, -1.0, 1.5}) {
    SCOPED_TRACE(pole);
    // A weak stable pole next to it is measured against a total of about 1e15.
    StateSpace ss{{pole, 0.0, 0.0, 0.5}, {1.0, 1.0}, {1.0, 0.01}, {0.0, 0.0}, 2, 0.0, 0.0};
    auto built = build_modal_filter(ss, 1e-9);
    ASSERT_TRUE(built.ok()) << built.error();
    ModalFilter f = std::move(built).take();
    ASSERT_EQ(f.real_modes.size(), 1u);
    EXPECT_EQ(f.real_modes[0].pole, pole);
    // The pole at 0.5 weighs 1·0.01 / 0.5 = 0.02. The other one has its margin floored at 1e-15
    // and so weighs 1e15, which makes it impossible to drop at this tolerance.
    EXPECT_NEAR(f.dropped, 0.02 / 1e15, 1e-20);
    // It runs like any other section: y[k] = pole^(k−1) after the impulse.
    EXPECT_EQ(f.step(1.0), 0.0);
    // With d = 0 the impulse sample itself reads nothing, since the output is taken before the
    // input reaches the state. The first nonzero output is b·c = 1, one step later.
    double expect = 1.0;
    for (int k = 1; k < 20; ++k) {
      EXPECT_DOUBLE_EQ(f.step(0.0), expect);
      expect *= pole;
    }
  }
}

TEST(ModalFilter, CheckerFlagsCorruptedFilters) {
  std::mt19937_64 rng(21);
  // Two pairs and two real poles, because the corruptions below index the first and second entry
  // of both mode lists.
  const std::vector<Section> sections = {pair_at(0.95, 0.2, 1.0, 0.5, 0.3, -1.0),
                                         {0.6, 0.0, 1.0, 2.0},
                                         pair_at(0.8, 2.5, -0.7, 0.2, 0.4, 0.9),
                                         {-0.5, 0.0, 0.5, 1.5}};
  const StateSpace ss = modal_test::synthetic(sections, 0.2, rng);
  const ModalFilter good = build_modal_filter(ss, 0.0).take();
  const solver::ModalCheck ok = check_modal_filter(good, ss, 256);
  EXPECT_LE(ok.max_error, 1e-12 * ok.max_reference);

  struct Case {
    const char* name;
    // A plain function pointer suffices since the lambdas capture nothing.
    void (*corrupt)(ModalFilter&);
  };
  const Case cases[] = {
      {"real pole moved", [](ModalFilter& f) { f.real_modes[0].pole *= 0.99; }},
      {"pair angle changed", [](ModalFilter& f) { f.complex_modes[0].im *= 1.01; }},
      {"output weight sign", [](ModalFilter& f) { f.complex_modes[1].c1 = -f.complex_modes[1].c1; }},
      {"direct term", [](ModalFilter& f) { f.d += 0.05; }},
      {"section lost",
       [](ModalFilter& f) {
         // The mode and its state go together, as the two lists are parallel. Erasing just one
         // would pair the remaining poles with the wrong states.
         f.real_modes.erase(f.real_modes.begin());
         f.real_state.erase(f.real_state.begin());
       }},
      // Regression: NaN differences were ignored, so a NaN filter passed as exact.
      {"NaN output weight", [](ModalFilter& f) { f.real_modes[1].c = kNaN; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy per case keeps the corruptions from adding up.
    ModalFilter bad = good;
    c.corrupt(bad);
    const solver::ModalCheck chk = check_modal_filter(bad, ss, 256);
    // Written as a negated "<=" so that a NaN ratio counts as rejection, where a plain ">" would
    // be false. The floor of 1e-9 avoids dividing by a zero reference.
    EXPECT_FALSE(chk.max_error / std::max(chk.max_reference, 1e-9) <= 0.001)
        << chk.max_error << " vs " << chk.max_reference;
  }
}

TEST(ModalFilter, CheckerLeavesTheFilterAndHandlesZeroSamples) {
  std::mt19937_64 rng(8);
  const StateSpace ss = modal_test::synthetic({{0.7, 0.0, 1.0, 1.0}}, 0.0, rng);
  ModalFilter f = build_modal_filter(ss, 0.0).take();
  // Puts a nonzero state and an elapsed count of 1 into the filter, so a check that reset or
  // advanced it would show up below.
  f.step(1.0);
  const ModalFilter before = f;
  const solver::ModalCheck none = check_modal_filter(f, ss, 0);
  EXPECT_EQ(none.max_error, 0.0);
  EXPECT_EQ(none.max_reference, 0.0);
  (void)check_modal_filter(f, ss, 256);
  EXPECT_EQ(f.real_state, before.real_state);
  EXPECT_EQ(f.elapsed, before.elapsed);
}

// A state space whose input weights are NaN leaves every section NaN-weighted (all dropped);
// the check must reject it rather than compare only the direct term.
TEST(ModalFilter, CheckerRejectsNaNReference) {
  StateSpace ss{{0.5}, {kNaN}, {1.0}, {0.0}, 1, 1.0, 0.0};
  const ModalFilter f = build_modal_filter(ss, 1e-9).take();
  EXPECT_EQ(f.kept, 0u);
  const solver::ModalCheck chk = check_modal_filter(f, ss, 16);
  // Infinity stays above any finite limit even after division by the reference, so a caller's
  // threshold test rejects the filter.
  EXPECT_TRUE(std::isinf(chk.max_error));
}

TEST(ModalFilter, EmptyStateSpace) {
  // With no states the filter is just its direct term: an input of 2 gives 2·0.7 = 1.4. The
  // impulse check then sees 0.7 as its largest reference sample.
  const StateSpace ss{{}, {}, {}, {}, 0, 0.7, 0.0};
  auto built = build_modal_filter(ss, 1e-9);
  ASSERT_TRUE(built.ok()) << built.error();
  ModalFilter f = std::move(built).take();
  EXPECT_EQ(f.n, 0u);
  EXPECT_EQ(f.kept, 0u);
  EXPECT_TRUE(f.eigenvalues.empty() && f.v.empty() && f.v_inv.empty() && f.coords.empty());
  EXPECT_EQ(f.dropped, 0.0);
  EXPECT_DOUBLE_EQ(f.step(2.0), 1.4);
  EXPECT_DOUBLE_EQ(f.step(-1.0), -0.7);
  const solver::ModalCheck chk = check_modal_filter(f, ss, 4);
  EXPECT_EQ(chk.max_error, 0.0);
  EXPECT_DOUBLE_EQ(chk.max_reference, 0.7);
  f.export_state({}, {});
  f.import_state({});
  // The two steps above had raised the count; importing, even an empty state, starts it again from
  // 0.
  EXPECT_EQ(f.elapsed, 0u);
}

TEST(ModalFilter, BuildErrors) {
  struct Case {
    const char* name;
    StateSpace ss;
    const char* message;
  };
  const Case cases[] = {
      {"NaN state matrix", {{0.5, kNaN, 0.0, 0.5}, {1, 1}, {1, 1}, {0, 0}, 2, 0.0, 0.0}, "eig: QR nekonvergovalo"},
      {"infinite state matrix",
       {{0, 1, 0, std::numeric_limits<double>::infinity(), 0, 1, 0, 1, 0},
        {1, 1, 1},
        {1, 1, 1},
        {0, 0, 0},
        3,
        0.0,
        0.0},
       "eig: QR nekonvergovalo"},
      // Extreme coupling inside a triple eigenvalue: the unbalanced eigenvectors collapse.
      {"collapsed eigenvectors",
       {{0.5, 1e-316, 0, 0, 0.5, 1e295, 0, 0, 0.5}, {1, 1, 1}, {1, 1, 1}, {0, 0, 0}, 3, 0.0, 0.0},
       "eig: vlastné vektory sú singulárne"},
      // Nilpotent: no modal form; the second vector only fits to its own size.
      {"defective",
       {{0, 1, 0, 0}, {1, 1}, {1, 1}, {0, 0}, 2, 0.0, 0.0},
       "eig: rozklad nesedí (chyba 2.22e-16 voči 2.22e-16)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto built = build_modal_filter(c.ss, 1e-9);
    ASSERT_FALSE(built.ok());
    // The whole text is compared, including the printed residuals of the last case, so a change of
    // wording or number format breaks this test.
    EXPECT_EQ(built.error(), c.message);
  }
}

TEST(ModalFilter, ExportAfterImportReturnsTheState) {
  std::mt19937_64 rng(31);
  const StateSpace ss = modal_test::synthetic(mixed_sections(), 0.25, rng);
  const std::vector<double> x = random_signal(rng, ss.n);
  // At 1e-9 four of the nine states belong to dropped sections, and they have to come back from
  // the import just as the kept ones do.
  for (double tol : {0.0, 1e-9}) {
    SCOPED_TRACE(tol);
    ModalFilter f = build_modal_filter(ss, tol).take();
    f.import_state(x);
    EXPECT_EQ(f.elapsed, 0u);
    EXPECT_LE(max_diff(export_of(f), x), 1e-13);
  }
}

// Dropped sections keep evolving from their imported coordinates, so the exported state is
// a^k·x after k steps without input whatever was dropped.
TEST(ModalFilter, ExportAfterFreeStepsIsPoweredState) {
  std::mt19937_64 rng(32);
  const StateSpace ss = modal_test::synthetic(mixed_sections(), 0.25, rng);
  const std::vector<double> x = random_signal(rng, ss.n);
  const std::size_t k = 37;
  // The simulation updates its state argument in place, so after the call this holds the state 37
  // free steps on.
  std::vector<double> want = x;
  (void)modal_test::simulate(ss, want, std::vector<double>(k, 0.0));
  for (double tol : {0.0, 1e-9}) {
    SCOPED_TRACE(tol);
    ModalFilter f = build_modal_filter(ss, tol).take();
    // Makes sure that the second round really tests a filter with dropped sections.
    if (tol > 0.0) {
      EXPECT_LT(f.kept, ss.n);
    }
    f.import_state(x);
    for (std::size_t i = 0; i < k; ++i) f.step(0.0);
    EXPECT_LE(max_diff(export_of(f), want), 1e-12);
  }
}

// rest → full filter → filter without the weak sections → full filter again, with the state
// handed over at each change: the output follows the uninterrupted state space throughout.
TEST(ModalFilter, StateHandOverContinuesWithoutAJump) {
  const std::uint64_t seed = modal_test::test_seed(77);
  std::printf("MODAL_TEST_SEED=%llu\n", static_cast<unsigned long long>(seed));
  std::mt19937_64 rng(seed);
  const StateSpace ss = modal_test::synthetic(mixed_sections(), 0.25, rng);
  ModalFilter full = build_modal_filter(ss, 0.0).take();
  ModalFilter lean = build_modal_filter(ss, 1e-9).take();
  ASSERT_EQ(full.kept, ss.n);
  ASSERT_LT(lean.kept, ss.n);

  const std::size_t seg = 300;
  const std::vector<double> u = random_signal(rng, 3 * seg);
  // Also updated in place: it starts at rest and ends as the state after all 900 samples, which
  // the last check of this test uses.
  std::vector<double> x(ss.n, 0.0);
  const std::vector<double> want = modal_test::simulate(ss, x, u);

  std::vector<double> got;
  std::vector<double> buf(ss.n), scratch(ss.n);
  // The full filter appears twice. In the third segment it still holds its state from the end of
  // the first one, and the import has to replace that completely.
  ModalFilter* order[] = {&full, &lean, &full};
  for (std::size_t s = 0; s < 3; ++s) {
    // The first segment needs no hand-over, since both the filter and the reference start from
    // rest.
    if (s > 0) {
      order[s - 1]->export_state(buf, scratch);
      order[s]->import_state(buf);
    }
    for (std::size_t i = s * seg; i < (s + 1) * seg; ++i) got.push_back(order[s]->step(u[i]));
  }
  const double scale = peak(want);
  EXPECT_LE(max_diff(got, want), 1e-10 * scale);
  // Samples 300 and 600 are the first ones after a change of filter. Testing them apart makes a
  // failure name the joint.
  for (std::size_t at : {seg, 2 * seg}) {
    SCOPED_TRACE(at);
    EXPECT_LE(std::abs(got[at] - want[at]), 1e-10 * scale);
    EXPECT_LE(std::abs(got[at + 1] - want[at + 1]), 1e-10 * scale);
  }
  // The final exported state is the state space's own.
  EXPECT_LE(max_diff(export_of(full), x), 1e-10);
}

TEST(ModalFilter, ResetReturnsToRest) {
  std::mt19937_64 rng(41);
  const StateSpace ss = modal_test::synthetic(mixed_sections(), 0.25, rng);
  ModalFilter f = build_modal_filter(ss, 1e-9).take();
  // A random import also fills the coordinates of the dropped sections, so the exact zeros
  // expected at the end show that reset clears those too.
  f.import_state(random_signal(rng, ss.n));
  for (int i = 0; i < 10; ++i) f.step(1.0);
  f.reset();
  EXPECT_EQ(f.elapsed, 0u);
  EXPECT_EQ(f.step(0.0), 0.0);
  EXPECT_EQ(export_of(f), std::vector<double>(ss.n, 0.0));
}

// The pairs side by side in lanes of four give the pair lanes' bits, for odd and even counts
// of pairs, states and sums alike.
TEST(ModalFilter, PairsInLanesOfFourMatchPairLanesBitForBit) {
  // Without AVX both calls below take the pair path and agree trivially, so the message tells that
  // a pass says nothing about the lanes of four.
  if (!base::cpu_has_avx()) std::printf("no AVX here: the lanes of four fall back to pairs\n");
  for (const std::size_t pairs : {1u, 2u, 5u, 6u, 29u}) {
    SCOPED_TRACE("pairs " + std::to_string(pairs));
    std::mt19937_64 rng(61 + pairs);
    const StateSpace ss = modal_test::synthetic(random_stable_sections(rng, pairs, 3), 0.1, rng);
    ModalFilter a = build_modal_filter(ss, 0.0).take();
    ASSERT_EQ(a.complex_modes.size(), pairs);
    a.import_state(random_signal(rng, ss.n));
    // Copied after the import, so both start from the same nonzero state.
    ModalFilter b = a;
    for (const double u : random_signal(rng, 300)) {
      const double ya = a.step_complex_pairs(u);
      const double yb = b.step_complex_fours(u);
      // Exact comparison on each sample. A tolerance would hide a different order of additions,
      // which is just what the two variants must not have.
      ASSERT_EQ(ya, yb);
    }
    for (std::size_t k = 0; k < pairs; ++k) {
      EXPECT_EQ(a.complex_state[k].first, b.complex_state[k].first);
      EXPECT_EQ(a.complex_state[k].second, b.complex_state[k].second);
    }
  }
}

TEST(ModalFilter, AudioPathDoesNotAllocate) {
  std::mt19937_64 rng(51);
  const StateSpace ss = modal_test::synthetic(random_stable_sections(rng, 30, 40), 0.1, rng);
  ModalFilter a = build_modal_filter(ss, 1e-9).take();
  ModalFilter b = build_modal_filter(ss, 0.0).take();
  std::vector<double> buf(ss.n), scratch(ss.n);
  double sink = 0.0;
  // Created after the filters and buffers, whose own allocations must not count. From here to the
  // reading of the count come steps, export, import and reset.
  testsupport::AllocCounter counter;
  for (int i = 0; i < 1000; ++i) sink += a.step(i % 7 == 0 ? 1.0 : -0.25);
  a.export_state(buf, scratch);
  b.import_state(buf);
  for (int i = 0; i < 100; ++i) sink += b.step(0.5);
  b.reset();
  EXPECT_EQ(counter.count(), 0u);
  // Using the sum also keeps the step results from being discarded as unused.
  EXPECT_TRUE(std::isfinite(sink));
}

TEST(ModalFilterDeathTest, CallerContracts) {
  std::mt19937_64 rng(61);
  const StateSpace ss = modal_test::synthetic({{0.5, 0.0, 1.0, 1.0}, {0.2, 0.0, 1.0, 1.0}}, 0.0, rng);
  const ModalFilter f = build_modal_filter(ss, 0.0).take();
  // One scratch entry for two states, while the output has the right size, so the scratch check is
  // the one that fires.
  std::vector<double> out(2), short_scratch(1);
  EXPECT_DEATH(f.export_state(out, short_scratch), "scratch");
  StateSpace short_b = ss;
  short_b.b.resize(1);
  EXPECT_DEATH((void)build_modal_filter(short_b, 0.0), "shorter");
}

}  // namespace
