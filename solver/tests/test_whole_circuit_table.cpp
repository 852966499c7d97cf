// The one-block table of a whole circuit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compile_fixture.h"
#include "solver/src/m9/whole_circuit_table.h"

namespace solver {
namespace {

using compile_test::circuit_of;

// N1..N4 sort to nodes 1..4; U1's internal node follows. R3 sits on N3 alone with ground and
// is excluded; N4 has a pin of nothing that compiles; U1's second section is unwired.
const Circuit& circuit() {
  static const Circuit c = circuit_of({{"R1", "1k", "R"},
                                       {"R2", "1k", "R"},
                                       {"R3", "1k", "R"},
                                       {"C1", "1n", "C"},
                                       {"U1", "", "B082D"},
                                       {"X1", "", "UNKNOWN"}},
                                      {{"N1", {"R1.1", "U1.3"}},
                                       {"N2", {"R1.2", "R2.1", "U1.2", "U1.1", "C1.1"}},
                                       {"N3", {"R3.1"}},
                                       {"N4", {"X1.1"}},
                                       {"GND", {"R2.2", "R3.2", "C1.2"}}});
  return c;
}

ModelOptions options() {
  ModelOptions o;
  o.excluded = {"R3"};
  o.opamp_macros = true;  // U1 as OpAmp2, with its internal node
  o.input1 = "N1";
  o.input2 = "GND";
  o.supplies.clear();
  return o;
}

TEST(WholeCircuitTable, OneRowOfTheUsedNodes) {
  const auto t = m9_block_table(circuit(), options());
  ASSERT_TRUE(t.ok()) << t.error();
  ASSERT_EQ(t->size(), 1u);
  const BlockSpec& row = (*t)[0];
  EXPECT_EQ(row.name, "cesta");
  EXPECT_FALSE(row.theta.has_value());
  EXPECT_TRUE(row.loads.empty());
  EXPECT_FALSE(row.slow);
  // Ground never; N3 (only an excluded part) and N4 (no compiled part) are out.
  EXPECT_EQ(row.nodes, (std::vector<std::string>{"N1", "N2", "U1_x1"}));
}

TEST(WholeCircuitTable, InputAndAuxNodesCountEvenWithoutElements) {
  const struct {
    const char* name;
    std::string input1;
    std::vector<std::string> aux;
    std::vector<std::string> want;
  } cases[] = {
      {"input1 on a net of excluded parts", "N3", {}, {"N1", "N2", "N3", "U1_x1"}},
      {"an aux input likewise", "N1", {"N4"}, {"N1", "N2", "N4", "U1_x1"}},
      {"an unknown aux name is skipped", "N1", {"NOPE"}, {"N1", "N2", "U1_x1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ModelOptions o = options();
    o.input1 = c.input1;
    o.aux_inputs = c.aux;
    const auto t = m9_block_table(circuit(), o);
    ASSERT_TRUE(t.ok()) << t.error();
    EXPECT_EQ((*t)[0].nodes, c.want);
  }
}

TEST(WholeCircuitTable, CompileErrorsPassThrough) {
  ModelOptions o = options();
  o.resistances.insert_or_assign("R1", -5.0);
  const auto t = m9_block_table(circuit(), o);
  ASSERT_FALSE(t.ok());
  EXPECT_EQ(t.error(), "R1: hodnota '-5'");
}

}  // namespace
}  // namespace solver
