/*
 * Builds a single board at 48 kHz with choice 1 and checks that it runs at the host rate.
 */
#include "pelm-v91/src/lib/board_engine.h"

#include <gtest/gtest.h>

#include "pelm-v91/tests/controls_fixture.h"

namespace pelm {
namespace {

TEST(BoardEngine, BuildsAt48k) {
  base::Result<BoardEngine> b = BoardEngine::create(48000.0, 1, BandSettings{}, 0.5514f);
  ASSERT_TRUE(b.ok()) << b.error();
  EXPECT_EQ(b->internal_rate, 48000.0);
}

}  // namespace
}  // namespace pelm
