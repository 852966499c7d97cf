#include "solver/src/composite/back_part_probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <string>

#include "solver/generated/composite_stored.h"
#include "solver/src/lib/block_tables.h"
#include "solver/src/lib/board_option_records.h"
#include "solver/tests/periphery_fixtures.h"

namespace {

using namespace solver;
namespace st = solver::skryte;

constexpr double kDt = 1.0 / 48000.0;

BlockEngine network_b_at_rest() {
  auto e = BlockEngine::create(periphery::composite_b(), twelve_volt_pot_options(), COMPOSITE_TABLE_B(), kDt);
  if (!e.ok()) ADD_FAILURE() << e.error();
  BlockEngine engine = std::move(e).take();
  const std::array<double, 1> link{0.0};
  for (int k = 0; k < 4800; ++k) engine.step(0.0, 0.0, link);
  return engine;
}

// The surrogate against the engine it was probed from, both driven by the same drive and link
// values: the largest difference over the three outputs and the largest swing of the engine's.
struct Agreement {
  double worst = 0.0;
  double swing = 0.0;
  std::uint64_t iterations = 0;  // most channel iterations of any sample
};

Agreement drive_both(BlockEngine engine, ModalLure lure, double amplitude) {
  const std::array<std::size_t, 3> nodes{*engine.node_index(st::CMP_BACK_PART_PROBES()[0]),
                                         *engine.node_index(st::CMP_BACK_PART_PROBES()[1]),
                                         *engine.node_index(st::CMP_BACK_PART_PROBES()[2])};
  std::array<double, 3> rest{};
  for (std::size_t i = 0; i < 3; ++i) rest[i] = engine.x[nodes[i]];
  Agreement a;
  for (std::size_t k = 0; k < 2400; ++k) {
    const double t = static_cast<double>(k) * kDt;
    const double drive = amplitude * std::sin(2.0 * std::numbers::pi * 440.0 * t);
    const double link = 0.5 * amplitude * std::sin(2.0 * std::numbers::pi * 1300.0 * t);
    const std::array<double, 1> extra{link};
    engine.step(drive, 0.0, extra);
    const std::array<double, 2> in{drive, link};
    std::array<double, 3> out{};
    lure.process(in, out);
    for (std::size_t i = 0; i < 3; ++i) {
      a.worst = std::max(a.worst, std::abs(out[i] - engine.x[nodes[i]]));
      a.swing = std::max(a.swing, std::abs(engine.x[nodes[i]] - rest[i]));
    }
  }
  a.iterations = lure.max_iterations;
  return a;
}

TEST(BackPartProbe, SurrogateOfNetworkBFitsTheCompositeAndFollowsItsEngine) {
  const BlockEngine engine = network_b_at_rest();
  const BlockEngine before = engine;
  auto lure = probe_back_part(engine);
  ASSERT_TRUE(lure.ok()) << lure.error();
  EXPECT_EQ(lure.value().n_inputs, 2u);
  EXPECT_EQ(lure.value().n_outputs, 3u);
  EXPECT_EQ(lure.value().n_channels, engine.collect_device_records().size());
  EXPECT_EQ(lure.value().n_channels, 2u);  // network B's two soft-limited op-amp stages
  EXPECT_EQ(engine.x, before.x);
  EXPECT_EQ(engine.sample_counter, before.sample_counter);

  const Agreement small = drive_both(engine, lure.value(), 1e-3);
  SCOPED_TRACE("swing " + std::to_string(small.swing) + ", worst " + std::to_string(small.worst));
  ASSERT_GT(small.swing, 0.0);
  EXPECT_LE(small.worst, 1e-3 * small.swing);

  // Up to a swing of about 9.7 V (the rails are 12 V) the surrogate stays within 1e-4 of the
  // engine's swing (3e-6 measured); the rails' hard clipping beyond that is not in it.
  const Agreement large = drive_both(engine, lure.value(), 8.0);
  EXPECT_GT(large.swing, 9.0);
  EXPECT_LE(large.iterations, 10u);
  EXPECT_LE(large.worst, 1e-4 * large.swing) << "swing " << large.swing << ", worst " << large.worst;
}

TEST(BackPartProbe, MissingProbeNetIsTheError) {
  Circuit c = periphery::composite_b();
  // Renaming the return net leaves the engine without the first probe name.
  const std::string name = st::CMP_BACK_PART_PROBES()[0];
  auto it = c.nodes.find(name);
  ASSERT_NE(it, c.nodes.end());
  const std::size_t n = it->second;
  c.nodes.erase(it);
  c.nodes.emplace(name + "_RENAMED", n);
  auto e = BlockEngine::create(c, twelve_volt_pot_options(), COMPOSITE_TABLE_B(), kDt);
  ASSERT_TRUE(e.ok()) << e.error();
  auto lure = probe_back_part(e.value());
  ASSERT_FALSE(lure.ok());
  EXPECT_EQ(lure.error(), "chýba net " + name);
}

}  // namespace
