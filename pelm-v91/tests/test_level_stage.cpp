// LEVEL written into the back network in place, against the rebuild it stands for.
#include "pelm-v91/src/lib/level_stage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "pelm-v91/src/lib/board_engine.h"

namespace pelm {
namespace {

BoardEngine board(std::uint8_t choice) {
  BandSettings s;
  s.gains[9] = 12.0f;  // 250 Hz
  base::Result<BoardEngine> b = BoardEngine::create(48000.0, choice, s, 0.5514f);
  if (!b.ok()) base::fatal(b.error());
  return std::move(b).take();
}

TEST(LevelStage, FindsTheTwoHalvesOfTheLevelPot) {
  const BoardEngine b = board(1);
  ASSERT_TRUE(b.level_stage.has_value());
  const LevelStage& s = *b.level_stage;
  const std::vector<solver::Device>& d = b.back.blocks[s.block].system.devices;
  const auto [g1, g2] = s.conductances(static_cast<double>(0.5514f));
  EXPECT_EQ(d[s.first].get_if<solver::R>()->g, g1);
  EXPECT_EQ(d[s.second].get_if<solver::R>()->g, g2);
  // A 47 kΩ track: the two halves in series.
  EXPECT_NEAR(1.0 / g1 + 1.0 / g2, 47000.0, 1e-6);
}

// Two boards on the same signal, LEVEL swept every 32 samples: one writes the pot in place,
// the other rebuilds the back network. Every node voltage, history and output stays equal.
TEST(LevelStage, InPlaceLeavesTheBoardAsTheRebuildDoes) {
  for (const std::uint8_t choice : {std::uint8_t{1}, std::uint8_t{4}}) {
    SCOPED_TRACE("choice " + std::to_string(choice));
    BoardEngine in_place = board(choice);
    BoardEngine rebuilt = board(choice);
    rebuilt.level_stage.reset();
    ASSERT_TRUE(in_place.level_stage.has_value());
    for (int k = 0; k < 4800; ++k) {
      if (k % 32 == 0) {
        const double level = 0.2 + 0.7 * std::fabs(std::sin(static_cast<double>(k) / 700.0));
        in_place.set_level(level);
        rebuilt.set_level(level);
        ASSERT_EQ(in_place.applied_level, rebuilt.applied_level);
      }
      // Loud enough to push the back network's op-amps into their limits now and then.
      const float x = static_cast<float>(1.8 * std::sin(2.0 * std::numbers::pi * 250.0 * k / 48000.0));
      ASSERT_EQ(in_place.process_sample(x, false, 1.0f), rebuilt.process_sample(x, false, 1.0f)) << "sample " << k;
      ASSERT_EQ(in_place.back.x, rebuilt.back.x) << "sample " << k;
    }
    for (std::size_t i = 0; i < in_place.back.blocks.size(); ++i) {
      const solver::Block& a = in_place.back.blocks[i];
      const solver::Block& b = rebuilt.back.blocks[i];
      for (std::size_t j = 0; j < a.reactive.size(); ++j) EXPECT_EQ(a.reactive[j].h, b.reactive[j].h);
      EXPECT_EQ(a.refactorizations, b.refactorizations);
      EXPECT_EQ(a.single_step_accepts, b.single_step_accepts);
    }
  }
}

}  // namespace
}  // namespace pelm
