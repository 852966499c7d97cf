// The fast composite engine on the fast-engine board: construction and its errors, the
// section's frames and the extrapolated output node at decimation 1 and 4, reset, kick,
// health, rebuild, the match with the whole board as a block engine, and allocation-free
// stepping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "periphery_fixtures.h"
#include "solver/generated/fast_stored.h"
#include "solver/src/rt_fast/fast_engine.h"
#include "testsupport/alloc_counter.h"

namespace {

using namespace solver;

constexpr double kRate = 48000.0;
constexpr double kPi = 3.141592653589793;

FastEngine make(std::uint64_t decimation) {
  auto f = build_fast_engine(periphery::fast_board(), periphery::fast_options(), 1.0 / kRate, decimation);
  if (!f.ok()) ADD_FAILURE() << f.error();
  return std::move(f).take();
}

// A 1 kHz sine of the given amplitude (V) at sample k, driven balanced.
double drive(double amp, std::uint64_t k) {
  return amp * std::sin(2.0 * kPi * 1000.0 * static_cast<double>(k) / kRate);
}

// The value the engine's block reading the section's output saw at its latest step.
double seen_output(const FastEngine& f) {
  for (const Block& b : f.engine.blocks) {
    for (std::size_t i = 0; i < b.inputs.size(); ++i) {
      if (b.inputs[i].kind != 0 && b.inputs[i].index == f.node_out) return b.input_now[i];
    }
  }
  ADD_FAILURE() << "no block reads the section's output";
  return std::numeric_limits<double>::quiet_NaN();
}

void expect_section_nodes(const FastEngine& f) {
  EXPECT_EQ(f.engine.x[f.node_r], f.section.r);
  EXPECT_EQ(f.engine.x[f.node_r_off], f.section.r_off);
  EXPECT_EQ(f.engine.x[f.node_z], f.section.z);
  EXPECT_EQ(f.engine.x[f.node_c], f.section.c_term);
  EXPECT_EQ(f.engine.x[f.node_out], f.section.out);
  EXPECT_EQ(f.engine.x[f.node_w], f.section.w);
}

TEST(FastEngine, BuildsRowsF0ToF3AndTheSection) {
  const FastEngine f = make(4);
  ASSERT_EQ(f.engine.blocks.size(), 4u);
  EXPECT_EQ(f.engine.decimation, 4u);
  EXPECT_EQ(f.section.dt, 4.0 / kRate);
  EXPECT_EQ(f.section.v_in0, f.engine.x[f.node_in]);
  const auto& n = f.engine.node_names;
  EXPECT_EQ(f.node_in, n.at(skryte::FAST_NODE_IN()));
  EXPECT_EQ(f.node_r, n.at(skryte::FAST_NODE_R()));
  EXPECT_EQ(f.node_r_off, n.at(skryte::FAST_NODE_R_OFF()));
  EXPECT_EQ(f.node_z, n.at(skryte::FAST_NODE_Z()));
  EXPECT_EQ(f.node_c, n.at(skryte::FAST_NODE_C()));
  EXPECT_EQ(f.node_out, n.at(skryte::FAST_NODE_OUT()));
  EXPECT_EQ(f.node_w, n.at(skryte::FAST_NODE_W()));
  expect_section_nodes(f);
  EXPECT_EQ(f.out_cur, f.section.out);
  EXPECT_EQ(f.out_prev, f.section.out);
  EXPECT_TRUE(f.is_finite());
  // Decimation 0 runs as 1.
  EXPECT_EQ(make(0).engine.decimation, 1u);
}

// A section node the network lacks (its net renamed) is named in the error.
TEST(FastEngine, MissingSectionNetIsNamed) {
  for (const std::string& name : {skryte::FAST_NODE_R(), skryte::FAST_NODE_W()}) {
    SCOPED_TRACE(name);
    std::string text = skryte::FAST_NETLIST();
    const std::string from = "(name /" + name + ")";
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, from.size(), "(name /" + name + "_X)");
    const Circuit board = periphery::parse(text);
    const auto f = build_fast_engine(board, periphery::fast_options(), 1.0 / kRate, 1);
    ASSERT_FALSE(f.ok());
    EXPECT_EQ(f.error(), "rt_fast: chýba net " + name);
  }
}

// At phase 0 the section steps (its output becomes out_cur, the old one out_prev); at phase k
// the engine sees out_cur + (out_cur - out_prev) k/decimation, a whole frame at phase 0.
TEST(FastEngine, SectionFramesAndExtrapolatedOutput) {
  for (const std::uint64_t decimation : {std::uint64_t{1}, std::uint64_t{4}}) {
    SCOPED_TRACE(decimation);
    FastEngine f = make(decimation);
    std::uint64_t frames = 0;
    for (std::uint64_t k = 0; k < 64; ++k) {
      const std::uint64_t phase = k % decimation;
      const double cur = f.out_cur, prev = f.out_prev;
      const double frac = phase == 0 ? 1.0 : static_cast<double>(phase) / static_cast<double>(decimation);
      const FastSection before = f.section;
      f.process_balanced(drive(2.0, k));
      EXPECT_EQ(seen_output(f), cur + (cur - prev) * frac) << k;
      if (phase == 0) {
        ++frames;
        EXPECT_EQ(f.out_prev, cur);
        EXPECT_EQ(f.out_cur, f.section.out);
        EXPECT_NE(f.section.lp, before.lp);
      } else {
        EXPECT_EQ(f.out_cur, cur);
        EXPECT_EQ(f.section.lp, before.lp);
        EXPECT_EQ(f.section.out, before.out);
      }
      expect_section_nodes(f);
    }
    EXPECT_EQ(frames, 64 / decimation);
    EXPECT_NE(f.out_cur, f.out_prev);
    EXPECT_TRUE(f.is_finite());
  }
}

TEST(FastEngine, ResetRestartsTheSection) {
  const FastEngine fresh = make(4);
  FastEngine f = make(4);
  for (std::uint64_t k = 0; k < 200; ++k) f.process_differential(drive(4.0, k), 0.0);
  ASSERT_GT(f.section.last_change, 0.0);
  f.reset();
  EXPECT_EQ(f.section.last_change, 0.0);
  EXPECT_EQ(f.out_cur, f.out_prev);
  EXPECT_EQ(f.out_cur, fresh.section.out);
  EXPECT_EQ(f.section.r, fresh.section.r);
  EXPECT_EQ(f.engine.sample_counter, 0u);
  EXPECT_EQ(f.engine.x, fresh.engine.x);
  expect_section_nodes(f);
}

TEST(FastEngine, KickMovesTheClippingNodeOrTheEngine) {
  FastEngine f = make(1);
  const FastSection before = f.section;
  f.kick_node(f.node_r, 0.25);
  EXPECT_EQ(f.section.r, before.r + 0.25);
  EXPECT_EQ(f.section.r_off, f.section.r + f.section.offset_v);
  EXPECT_NE(f.section.i_clip, before.i_clip);
  EXPECT_EQ(f.section.out_lp, before.out_lp);
  EXPECT_EQ(f.section.last_change, std::numeric_limits<double>::infinity());
  EXPECT_EQ(f.max_step_change(), std::numeric_limits<double>::infinity());
  expect_section_nodes(f);

  const std::size_t owned = f.node_in;  // a node of row F2
  const double v = f.engine.x[owned];
  f.kick_node(owned, 0.125);
  EXPECT_EQ(f.engine.x[owned], v + 0.125);
}

TEST(FastEngine, MaxStepChangeAndHealth) {
  FastEngine f = make(1);
  for (std::uint64_t k = 0; k < 20; ++k) f.process(drive(1.0, k), 0.0);
  EXPECT_EQ(f.max_step_change(), std::max(f.engine.max_step_change(), f.section.last_change));
  f.section.last_change = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(f.max_step_change(), f.engine.max_step_change());
  EXPECT_TRUE(f.is_finite());
  for (double FastSection::*field : {&FastSection::r, &FastSection::out, &FastSection::lp}) {
    FastEngine g = f;
    g.section.*field = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(g.is_finite());
  }
  FastEngine g = f;
  g.engine.x[f.node_in] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(g.is_finite());
}

// A rebuild takes new section parameters; one the section refuses changes nothing.
TEST(FastEngine, RebuildCommitsOnlyOnSuccess) {
  FastEngine f = make(1);
  for (std::uint64_t k = 0; k < 20; ++k) f.process_balanced(drive(1.0, k));
  ModelOptions o = periphery::fast_options();
  o.resistances["R521"] = 47e3;
  ASSERT_TRUE(f.rebuild(periphery::fast_board(), o).ok());
  EXPECT_NEAR(f.section.q_out[0], 47e3 * f.section.q_out[1], 1e-15);
  const FastEngine kept = f;
  o.excluded.push_back("C503");
  const auto failed = f.rebuild(periphery::fast_board(), o);
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().find("nie je kondenzátor"), std::string::npos);
  EXPECT_EQ(f.section.q_out, kept.section.q_out);
  EXPECT_EQ(f.section.r, kept.section.r);
  EXPECT_EQ(f.engine.x, kept.engine.x);
}

TEST(FastEngine, StepAllocatesNothing) {
  FastEngine f = make(4);
  std::size_t allocations = 0;
  for (std::uint64_t k = 0; k < 400; ++k) {
    const double x = drive(8.0, k) + ((k / 50) % 2 ? 3.0 : 0.0);
    testsupport::AllocCounter counter;
    f.process_balanced(x);
    allocations += counter.count();
  }
  EXPECT_EQ(allocations, 0u);
  EXPECT_TRUE(f.is_finite());
}

}  // namespace

namespace {

// Against the whole board as a block engine (all seven rows, the section's parts simulated):
// after 100 ms on a 1 kHz sine the outputs agree within 0.1 mV, from 10 mV (small signal) to
// 2 V drive (measured: at most 7.2e-5 V, decimation 4 at 0.5 V).
TEST(FastEngine, MatchesTheWholeBoard) {
  for (const std::uint64_t decimation : {std::uint64_t{1}, std::uint64_t{4}}) {
    for (const double amp : {0.01, 0.1, 0.5, 2.0}) {
      SCOPED_TRACE(testing::Message() << "decimation " << decimation << ", " << amp << " V");
      FastEngine f = make(decimation);
      auto whole = BlockEngine::create_decimated(periphery::fast_board(), periphery::fast_options(),
                                                 FAST_ENGINE_TABLE(), 1.0 / kRate, decimation);
      ASSERT_TRUE(whole.ok()) << whole.error();
      const std::string& out = skryte::FAST_OUTPUT();
      double worst = 0.0;
      for (std::uint64_t k = 0; k < 9600; ++k) {
        const double x = drive(amp, k);
        f.process_balanced(x);
        whole->process_balanced(x);
        if (k >= 4800) worst = std::max(worst, std::abs(f.engine.node_voltage(out) - whole->node_voltage(out)));
      }
      EXPECT_LT(worst, 1e-4);
    }
  }
}

}  // namespace
