#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/src/fatal.h"
#include "solver/src/mna/fixed_lu.h"
#include "solver/tests/lu_fixture.h"

namespace {

// The golden kernel of the fixture, compiled here as it would be into a later build.
#include "solver/tests/data/lu_kernel_fixture.inc"

using solver::FixedLu;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(KernelSource, GoldenTextOfTheFixture) {
  const auto lu = FixedLu::create(lutest::fixture_matrix(), 4);
  ASSERT_TRUE(lu.has_value());
  const std::string want = read_file(std::string(PELM_SOURCE_DIR) + "/solver/tests/data/lu_kernel_fixture.inc");
  ASSERT_FALSE(want.empty());
  EXPECT_EQ(lu->emit_kernel_source("lu_fixture"), want);
}

TEST(KernelSource, EmptySystemHasOnlyTheFixedLines) {
  const auto lu = FixedLu::create({}, 0);
  ASSERT_TRUE(lu.has_value());
  EXPECT_EQ(
      lu->emit_kernel_source("lu_empty"),
      "/// Vygenerované operáciou FixedLu::emit_kernel_source (D18), odtlačok 0xaf63bd4c8601b7df, n = 0. "
      "NEUPRAVOVAŤ RUČNE.\n"
      "bool lu_empty(std::span<double> jm, std::span<double> f, [[maybe_unused]] double floor) {\n"
      "  if (std::cmp_less(jm.size(), 0) || std::cmp_less(f.size(), 0)) base::fatal(\"assertion failed: jm.len() >= 0 && "
      "f.len() >= 0\");\n"
      "  [[maybe_unused]] double* const J = jm.data();\n"
      "  [[maybe_unused]] double* const F = f.data();\n"
      "  [[maybe_unused]] double d = 0.0;\n"
      "  [[maybe_unused]] double m = 0.0;\n"
      "  return true;\n"
      "}\n");
}

TEST(KernelSource, FingerprintIsWrittenZeroPadded) {
  // diag of order 10: ten pivot ops (11·j, j, 10·j, 0, 0, 0, 0) after n = 10, no rows or U
  // entries; FNV-1a of those words (python, as for the fixture) has a leading zero digit.
  std::vector<double> a(100, 0.0);
  for (std::size_t i = 0; i < 10; ++i) a[i * 10 + i] = 1.0;
  const auto lu = FixedLu::create(a, 10);
  ASSERT_TRUE(lu.has_value());
  EXPECT_EQ(lu->fingerprint(), 0x01b252ef35feebdfULL);
  const std::string text = lu->emit_kernel_source("k");
  EXPECT_EQ(text.substr(0, text.find('\n')),
            "/// Vygenerované operáciou FixedLu::emit_kernel_source (D18), odtlačok 0x01b252ef35feebdf, n = 10. "
            "NEUPRAVOVAŤ RUČNE.");
  // A pivot without row updates or U entries: its back substitution only divides.
  EXPECT_NE(text.find("\n  m = F[9]; F[9] = m / J[99];\n"), std::string::npos);
}

// The compiled golden kernel factors and solves bit for bit like the interpreted lists.
TEST(KernelSource, CompiledKernelMatchesTheInterpretedSolve) {
  const auto lu = FixedLu::create(lutest::fixture_matrix(), 4);
  ASSERT_TRUE(lu.has_value());
  FixedLu interpreted = *lu;
  interpreted.kernel = nullptr;
  struct Case {
    const char* name;
    std::vector<double> jm;
    std::vector<double> f;
  };
  const double nan = std::nan("");
  const Case cases[] = {
      {"fixture", lutest::fixture_matrix(), {5, 14, 20, 22}},
      {"other values", {3, 0, 0, 0, -2, 7, 0.5, 0, 1e-3, 0, 9, -4, 0, 6, 0, 2}, {1, -2, 3, -4}},
      {"zero multipliers", {3, 0, 0, 0, 0, 7, 0.5, 0, 0, 0, 9, -4, 0, 0, 0, 2}, {1, -2, 3, -4}},
      {"pivot below the floor", {3, 0, 0, 0, -2, 1e-9, 0.5, 0, 1, 0, 9, -4, 0, 6, 0, 2}, {1, 2, 3, 4}},
      {"NaN pivot passes", {nan, 0, 0, 0, -2, 7, 0.5, 0, 1, 0, 9, -4, 0, 6, 0, 2}, {1, 2, 3, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> jm1 = c.jm, f1 = c.f, jm2 = c.jm, f2 = c.f;
    const solver::LuStatus status = interpreted.solve(jm1, f1);
    const bool ok = lu_fixture(jm2, f2, lu->floor);
    EXPECT_EQ(ok, status == solver::LuStatus::Ok);
    EXPECT_EQ(0, std::memcmp(jm1.data(), jm2.data(), jm1.size() * sizeof(double)));
    EXPECT_EQ(0, std::memcmp(f1.data(), f2.data(), f1.size() * sizeof(double)));
  }
}

}  // namespace
