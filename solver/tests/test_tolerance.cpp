/*
 * Checks how a seed and a component reference become a tolerance factor. The seed and a text give
 * a reproducible number s in [-1, 1), and the reference's table row stretches s over its band from
 * 1 + lo to 1 + hi. The tests follow that path from the raw number to the factor, then the cases
 * in which the factor stays 1, and finally the shape of the two built-in tables.
 */
#include "solver/src/m3/tolerance.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "base/src/numfmt.h"
#include "solver/src/lib/model_options.h"
#include "solver/src/m5/tolerances_m5.h"

namespace solver {
namespace {

// Reference values from the independent implementation in tests/data/reference.py.
TEST(Tolerance, SeededUniformReferenceValues) {
  struct Case {
    std::uint64_t seed;
    const char* text;
    double expected;
  };
  const Case cases[] = {
      {0, "", 0.8494336543430465},        {0, "tol.R1", 0.6382471435247548},  {0, "tol.C20", 0.801314818232828},
      {0, "tol.RV7", 0.5705887748879312}, {1, "tol.R1", 0.34627949475487463}, {7, "tol.C20", 0.8728603321518373},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The comparison is exact, so any change to the hashing or to the conversion to double shows
    // up here. Such a change would also alter the component values that an existing seed produces.
    EXPECT_EQ(seeded_uniform(c.seed, c.text), c.expected);
  }
}

TEST(Tolerance, SeededUniformStaysInRange) {
  for (std::uint64_t seed : {0ull, 1ull, 0xffffffffffffffffull}) {
    for (int i = 0; i < 20000; ++i) {
      // The index becomes part of the text, so each seed is tried with 20000 different keys.
      const double s = seeded_uniform(seed, "k" + base::fmt_display(static_cast<double>(i)));
      ASSERT_GE(s, -1.0);
      ASSERT_LT(s, 1.0);
    }
  }
}

// Leaves tolerance_table unset, which makes the lookup use a built-in table; a table that is set
// but empty does not do so.
ModelOptions on(std::uint64_t seed) {
  ModelOptions o;
  o.tolerances_on = true;
  o.seed = seed;
  return o;
}

TEST(Tolerance, FactorsOfTableRows) {
  struct Case {
    const char* ref;
    std::uint64_t seed;
    double expected;
  };
  // (1 + lo) + ((hi - lo) * 0.5) * (s + 1) with the reference s above.
  const Case cases[] = {
      {"R1", 0, 1.012764942870495},    // +-2 %
      {"R7", 0, 0.9860433604131161},   // +-5 %
      {"C20", 0, 1.8907231500280555},  // -10 % / +100 %
      {"C30", 0, 1.297728607888292},   // -20 % / +80 %
      {"RV7", 0, 1.1141177549775862},  // +-20 %
      {"R1", 1, 1.0069255898950975},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ref);
    // The s used here is the one for the text "tol." plus the reference. For R1 with seed 0 that
    // is 0.98 + 0.02 * 1.63825 = 1.01276. C20 has an uneven band: 0.9 + 0.55 * 1.80131 = 1.89072,
    // and s = 0 would give its middle, 1.45, not 1.
    EXPECT_EQ(tolerance_factor(on(c.seed), c.ref), c.expected);
  }
}

TEST(Tolerance, WhenTheFactorIsOne) {
  ModelOptions off = on(0);
  off.tolerances_on = false;
  ModelOptions exempt = on(0);
  exempt.tolerance_exempt = {"C20"};
  ModelOptions empty_table = on(0);
  empty_table.tolerance_table = std::vector<ToleranceRow>{};
  ModelOptions own_table = on(0);
  own_table.tolerance_table = std::vector<ToleranceRow>{{"X1", -0.5, 0.5}};
  struct Case {
    const char* name;
    const ModelOptions* options;
    const char* ref;
  };
  // C20 with seed 0 would otherwise give 1.89, so a result of 1.0 shows that the lookup was really
  // bypassed. Q1 is not on the exempt list, so its 1.0 comes from the missing row. The cases hold
  // pointers to the options above, which must outlive them.
  const Case cases[] = {
      {"tolerances off, ref in the table", &off, "C20"},
      {"exempt ref in the table", &exempt, "C20"},
      {"empty table does not fall back", &empty_table, "C20"},
      {"own table without the ref", &own_table, "C20"},
      {"ref in no table", &exempt, "Q1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tolerance_factor(*c.options, c.ref), 1.0);
  }
  // The factor for this row is 1 + 0.5 * s, so a result other than 1 shows that the caller's own
  // table is read.
  EXPECT_NE(tolerance_factor(own_table, "X1"), 1.0);
  EXPECT_NE(tolerance_factor(on(0), "R1"), tolerance_factor(on(1), "R1"));
}

// Every row's factor for many seeds lies in [1 + lo, 1 + hi).
TEST(Tolerance, FactorsStayInTheirBands) {
  for (const ToleranceTable* table : {&TOLERANCES_M3(), &TOLERANCES_M5()}) {
    ModelOptions o = on(0);
    o.tolerance_table = *table;
    for (std::uint64_t seed = 0; seed < 200; ++seed) {
      o.seed = seed;
      for (const ToleranceRow& row : *table) {
        const double f = tolerance_factor(o, row.ref);
        ASSERT_GE(f, 1.0 + row.lo) << row.ref;
        // The upper bound is strict because s stays below 1.
        ASSERT_LT(f, 1.0 + row.hi) << row.ref;
      }
    }
  }
}

using Bands = std::map<std::pair<double, double>, int>;

Bands bands_of(const ToleranceTable& t) {
  Bands b;
  // The bounds are compared as exact doubles, so rows share a band only if their limits are
  // identical. A new key starts at 0 before the increment.
  for (const ToleranceRow& r : t) ++b[{r.lo, r.hi}];
  return b;
}

TEST(Tolerance, TableShapes) {
  const ToleranceTable& m3 = TOLERANCES_M3();
  ASSERT_EQ(m3.size(), 101u);
  // The counts add up to the 101 rows, so changing one row's band alters two of them.
  EXPECT_EQ(bands_of(m3), (Bands{{{-0.05, 0.05}, 34},
                                 {{-0.02, 0.02}, 21},
                                 {{-0.1, 0.1}, 19},
                                 {{-0.1, 1.0}, 10},
                                 {{-0.3, 0.3}, 6},
                                 {{-0.2, 0.8}, 6},
                                 {{-0.2, 0.2}, 5}}));
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(m3[i].hi, 0.02) << i;
  EXPECT_EQ(m3.back().lo, -0.02);
  EXPECT_EQ(m3.back().hi, 0.02);
  for (std::size_t i = 0; i < m3.size(); ++i) {
    const bool wide = m3[i].hi == 1.0 || m3[i].hi == 0.8;
    if (wide) {
      // The 10 + 6 rows with an upper limit of +100 % or +80 % must lie between indices 76 and 95.
      EXPECT_TRUE(i >= 76 && i <= 95) << i;
    }
  }
  const ToleranceTable& m5 = TOLERANCES_M5();
  ASSERT_EQ(m5.size(), 123u);
  EXPECT_EQ(bands_of(m5), (Bands{{{-0.01, 0.01}, 53},
                                 {{-0.05, 0.05}, 28},
                                 {{-0.1, 0.1}, 27},
                                 {{-0.1, 1.0}, 11},
                                 {{-0.06098, 0.06098}, 3},
                                 {{-0.02, 0.02}, 1}}));
  // References are unique, so each row is reachable as the first match.
  for (const ToleranceTable* t : {&m3, &m5}) {
    std::map<std::string, int> seen;
    // The increment yields 1 only the first time a reference is seen, so a duplicate fails with
    // its name.
    for (const ToleranceRow& r : *t) EXPECT_EQ(++seen[r.ref], 1) << r.ref;
  }
  EXPECT_EQ(&TOLERANCES_M3(), &m3);
}

}  // namespace
}  // namespace solver
