/*
 * Checks that the allocation counter ignores a vector made before it and counts two later
 * allocations.
 */
#include "testsupport/alloc_counter.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

TEST(AllocCounter, CountsOnlyWhileArmed) {
  std::vector<int> before(10);
  testsupport::AllocCounter c;
  EXPECT_EQ(c.count(), 0u);
  auto p = std::make_unique<int>(3);
  std::vector<double> v(100);
  EXPECT_EQ(c.count(), 2u);
}
