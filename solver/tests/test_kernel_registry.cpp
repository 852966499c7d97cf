#include "solver/src/mna/kernel_registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "base/src/fatal.h"
#include "solver/src/mna/fixed_lu.h"
#include "solver/tests/lu_fixture.h"

namespace {

#include "solver/tests/data/lu_kernel_fixture.inc"

using solver::FixedLu;
using solver::KernelRegistry;
using solver::LuStatus;

bool refuses_everything(std::span<double>, std::span<double>, double) { return false; }
bool stress_kernel(std::span<double>, std::span<double>, double) { return true; }

// The registry is process-wide and never shrinks: these tests register only for the fixture
// and for structures no other test builds, and hold whatever order the suite runs in.
TEST(KernelRegistry, RegisteredKernelReplacesTheInterpretedSolve) {
  const auto first = FixedLu::create(lutest::fixture_matrix(), 4);
  ASSERT_TRUE(first.has_value());
  KernelRegistry::register_kernel(first->fingerprint(), lu_fixture);
  // A second registration under the same fingerprint keeps the first kernel.
  KernelRegistry::register_kernel(first->fingerprint(), refuses_everything);

  std::vector<double> scaled = lutest::fixture_matrix();
  for (double& v : scaled) v *= 0.25;
  const auto lu = FixedLu::create(scaled, 4);
  ASSERT_TRUE(lu.has_value());
  ASSERT_EQ(lu->kernel, &lu_fixture);
  FixedLu interpreted = *lu;
  interpreted.kernel = nullptr;

  struct Case {
    const char* name;
    std::vector<double> jm;
    std::vector<double> f;
    bool fails;
  };
  const Case cases[] = {
      {"fixture", lutest::fixture_matrix(), {5, 14, 20, 22}, false},
      {"other values", {3, 0, 0, 0, -2, 7, 0.5, 0, 1e-3, 0, 9, -4, 0, 6, 0, 2}, {1, -2, 3, -4}, false},
      {"pivot below the floor", {3, 0, 0, 0, -2, 1e-9, 0.5, 0, 1, 0, 9, -4, 0, 6, 0, 2}, {1, 2, 3, 4}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> jm1 = c.jm, f1 = c.f, jm2 = c.jm, f2 = c.f;
    const LuStatus want = c.fails ? LuStatus::SmallPivot : LuStatus::Ok;
    EXPECT_EQ(lu->solve(jm1, f1), want);
    EXPECT_EQ(interpreted.solve(jm2, f2), want);
    EXPECT_EQ(0, std::memcmp(jm1.data(), jm2.data(), jm1.size() * sizeof(double)));
    EXPECT_EQ(0, std::memcmp(f1.data(), f2.data(), f1.size() * sizeof(double)));
  }
}

TEST(KernelRegistry, OnlyTheIdenticalProgramFindsTheKernel) {
  const auto fixture = FixedLu::create(lutest::fixture_matrix(), 4);
  ASSERT_TRUE(fixture.has_value());
  KernelRegistry::register_kernel(fixture->fingerprint(), lu_fixture);

  std::vector<double> extra = lutest::fixture_matrix();
  extra[3] = 1.0;  // one more entry, (0, 3)
  const std::vector<std::size_t> reversed = {3, 2, 1, 0};
  std::vector<double> bigger(25, 0.0);
  for (std::size_t i = 0; i < 5; ++i) bigger[i * 5 + i] = 1.0;
  struct Case {
    const char* name;
    std::optional<FixedLu> lu;
  };
  const Case cases[] = {
      {"other structure", FixedLu::create(extra, 4)},
      {"other order", FixedLu::build_program(lutest::fixture_matrix(), 4, reversed)},
      {"other size", FixedLu::create(bigger, 5)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.lu.has_value());
    EXPECT_EQ(c.lu->kernel, nullptr);
  }
}

// Builds race with registrations: a build either finds the registered kernel or none (when the
// registry is busy or the kernel not yet there), never blocks, and finds it once all is quiet.
TEST(KernelRegistry, ConcurrentBuildsAndRegistrations) {
  // A full 5×5 structure in reverse order: minimum degree starts a full matrix at 0, so no
  // other test builds this program (stress_kernel computes nothing).
  std::vector<double> a(25, 1.0);
  for (std::size_t i = 0; i < 5; ++i) a[i * 5 + i] = 10.0;
  const std::vector<std::size_t> order = {4, 3, 2, 1, 0};
  const auto probe = FixedLu::build_program(a, 5, order);
  ASSERT_TRUE(probe.has_value());
  const std::uint64_t fp = probe->fingerprint();

  std::atomic<bool> go{false};
  std::atomic<int> wrong{0}, built{0};
  std::vector<std::thread> builders;
  for (int t = 0; t < 3; ++t) {
    builders.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < 300; ++i) {
        const auto lu = FixedLu::build_program(a, 5, order);
        if (!lu || (lu->kernel != nullptr && lu->kernel != &stress_kernel)) wrong.fetch_add(1);
        built.fetch_add(1);
      }
    });
  }
  go.store(true);
  for (std::uint64_t k = 0; k < 200; ++k) KernelRegistry::register_kernel(0x5eed000000000000ULL + k, stress_kernel);
  KernelRegistry::register_kernel(fp, stress_kernel);
  for (std::uint64_t k = 200; k < 400; ++k) KernelRegistry::register_kernel(0x5eed000000000000ULL + k, stress_kernel);
  for (auto& th : builders) th.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(built.load(), 900);
  const auto after = FixedLu::build_program(a, 5, order);
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->kernel, &stress_kernel);
}

TEST(KernelRegistryDeathTest, NullKernelIsFatal) {
  EXPECT_DEATH(KernelRegistry::register_kernel(1, nullptr), "null kernel");
}

}  // namespace
