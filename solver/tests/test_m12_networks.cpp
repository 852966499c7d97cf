// The twin board's three networks: block tables, the per-network excluded lists and options,
// each network built by the block engine, the corrector as a checked modal filter, and its ten
// bands where the table puts them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "periphery_fixtures.h"
#include "solver/generated/m11_stored.h"
#include "solver/generated/m12_stored.h"
#include "solver/src/lib/ac_analysis.h"
#include "solver/src/lib/dc_analysis.h"
#include "solver/src/m11/board_networks.h"
#include "solver/src/m12/m12_band_data.h"
#include "solver/src/m12/m12_networks.h"
#include "solver/src/m12/m12_options.h"
#include "solver/src/m12/m12_tables.h"
#include "solver/src/modal/modal_filter.h"
#include "solver/src/rt_blocks/block_engine.h"

namespace solver {
namespace {

namespace st = skryte;

// The loops below visit just these entries, so a variant added to the enum must be listed here to
// be tested.
constexpr ModelVariant kVariants[] = {ModelVariant::Front, ModelVariant::Corrector, ModelVariant::Back};

bool contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

TEST(M12Networks, BlockTablesPerVariant) {
  // Addresses are compared, not contents: the lookup must hand out the stored table itself, not a
  // copy.
  EXPECT_EQ(&m12_block_table(ModelVariant::Front), &M12_FRONT_TABLE());
  EXPECT_EQ(&m12_block_table(ModelVariant::Corrector), &M12_CORRECTOR_TABLE());
  EXPECT_EQ(&m12_block_table(ModelVariant::Back), &M12_BACK_TABLE());
  for (ModelVariant v : kVariants) EXPECT_EQ(m12_block_table(v).size(), 1u);  // no slow back row
  // Z, the second node of the corrector and back rows, is the networks' second input: one name.
  for (ModelVariant v : {ModelVariant::Corrector, ModelVariant::Back}) {
    SCOPED_TRACE(static_cast<int>(v));
    const ModelOptions o = m12_variant_options(v);
    const std::vector<std::string>& nodes = m12_block_table(v)[0].nodes;
    ASSERT_GE(nodes.size(), 2u);
    EXPECT_EQ(nodes[0], o.input1);
    EXPECT_EQ(nodes[1], o.input2);
    EXPECT_EQ(o.input2, st::M11_INPUT2());
  }
}

TEST(M12Networks, ExcludedListsFollowEachVariantsTable) {
  const Netlist& netlist = periphery::twin_board().netlist;
  for (ModelVariant v : kVariants) {
    SCOPED_TRACE(static_cast<int>(v));
    const auto& ex = m12_excluded_refs(v);
    EXPECT_EQ(&ex, &m12_excluded_refs(v));
    EXPECT_TRUE(std::is_sorted(ex.begin(), ex.end()));
    // Rebuilds the expected list from the table: the nets a network may use are the two rails, the
    // fixed net and its rows' nodes, and refs_outside names the parts beyond them. A node added to
    // a row can therefore change the excluded list too. The comparison below includes the order.
    std::vector<std::string> allowed = {st::M11_RAIL_POS(), st::M11_RAIL_NEG(), st::M11_FIXED_NET()};
    for (const BlockSpec& row : m12_block_table(v)) allowed.insert(allowed.end(), row.nodes.begin(), row.nodes.end());
    EXPECT_EQ(ex, refs_outside(netlist, allowed));
    EXPECT_EQ(m12_variant_options(v).excluded, ex);
  }
  // Each network leaves out the others' parts: the front's op-amp, the band caps, the level pot.
  const std::string& front_opamp = st::M12_LOW_GAIN_EXCLUDED_A().back();
  const std::string& band_cap = st::M12_BAND_CAPS()[0];
  const std::string& level = st::M12_LEVEL_POT();
  const auto& front = m12_excluded_refs(ModelVariant::Front);
  const auto& corr = m12_excluded_refs(ModelVariant::Corrector);
  const auto& back = m12_excluded_refs(ModelVariant::Back);
  // front_opamp was taken as the last entry of a low-gain list, so appending to that list changes
  // which part these checks look at.
  EXPECT_FALSE(contains(front, front_opamp));
  EXPECT_TRUE(contains(front, band_cap));
  EXPECT_TRUE(contains(corr, front_opamp));
  EXPECT_FALSE(contains(corr, band_cap));
  EXPECT_TRUE(contains(corr, level));
  EXPECT_FALSE(contains(back, level));
  EXPECT_TRUE(contains(back, band_cap));
}

// The front keeps the board's input_r of 100, while the other two are driven at an inner node with
// 0.01. M12_BACK_IN is both the back's input and the node where the corrector's output is read
// further down. Of the three, the front alone lists linearized parts.
TEST(M12Networks, VariantOptions) {
  const ModelOptions front = m12_variant_options(ModelVariant::Front);
  EXPECT_EQ(front.linearized, st::M12_LINEARIZED());
  EXPECT_EQ(front.input1, st::M11_INPUT1());
  EXPECT_EQ(front.input_r, 100.0);
  const ModelOptions corr = m12_variant_options(ModelVariant::Corrector);
  EXPECT_EQ(corr.input1, st::M12_CORRECTOR_IN());
  EXPECT_EQ(corr.input_r, 0.01);
  EXPECT_TRUE(corr.linearized.empty());
  const ModelOptions back = m12_variant_options(ModelVariant::Back);
  EXPECT_EQ(back.input1, st::M12_BACK_IN());
  EXPECT_EQ(back.input_r, 0.01);
  EXPECT_TRUE(back.linearized.empty());
  // Otherwise the board record.
  EXPECT_EQ(back.pots, m12_options().pots);
  EXPECT_EQ(corr.opamp_kdb, 0.5);
}

TEST(M12Networks, EachNetworkBuildsAndTheCorrectorIsAModalFilter) {
  constexpr double kFs = 48000.0;
  const Circuit& c = periphery::twin_board();
  for (ModelVariant v : kVariants) {
    SCOPED_TRACE(static_cast<int>(v));
    ModelOptions o = m12_variant_options(v);
    // Capacitances and faders have to be set before create, which takes the options together with
    // the step 1 / kFs that the prewarp was computed for.
    m12_prewarp_band_caps(o, kFs);
    if (v == ModelVariant::Corrector) {
      // One fader at either end gives the corrector a boost and a cut, so the modal filter is
      // checked against a response that is not flat.
      m12_set_band_slider(o, 2, 1.0);
      m12_set_band_slider(o, 7, 0.0);
    }
    auto e = BlockEngine::create(c, o, m12_block_table(v), 1.0 / kFs);
    ASSERT_TRUE(e.ok()) << e.error();
    EXPECT_EQ(e->blocks.size(), 1u);
    // 480 samples are 10 ms, ten full periods of the 1 kHz sine. A step that fails ends the test
    // and prints its index.
    for (int i = 0; i < 480; ++i) {
      ASSERT_TRUE(e->process(0.3 * std::sin(2.0 * 3.141592653589793 * 1000.0 * i / kFs), 0.0)) << i;
    }
    ASSERT_TRUE(e->is_finite());
    if (v != ModelVariant::Corrector) continue;
    const std::optional<StateSpace> ss = e->linearize(*e->node_index(st::M12_BACK_IN()));
    ASSERT_TRUE(ss.has_value());
    auto filter = build_modal_filter(*ss, 1e-9);
    ASSERT_TRUE(filter.ok()) << filter.error();
    const ModalCheck check = check_modal_filter(*filter, *ss, 256);
    // Keeps the relative error below meaningful, since it divides by this reference. At the bound
    // of 0.5 the permitted 0.1 % is an error of 0.0005.
    EXPECT_GT(check.max_reference, 0.5);
    EXPECT_LE(check.max_error / check.max_reference, 0.001);
  }
}

// Corrector output over its input (small signal, loaded by the table's 30 kΩ) with one fader
// at x and the others centred.
struct CorrectorResponse {
  const Circuit& c = periphery::twin_board();
  std::vector<double> op;

  CorrectorResponse() {
    // The bias point is solved once with the faders centred, and db reuses it for all bands and
    // positions. On failure op stays empty, which the size check in the test catches.
    const auto point = dc_operating_point(c, m12_variant_options(ModelVariant::Corrector));
    EXPECT_TRUE(point.ok()) << point.error();
    if (point.ok()) op = point->x;
  }

  std::vector<double> db(std::size_t band, double x, const std::vector<double>& freqs) const {
    // The capacitors are not prewarped here: that makes up for the trapezoidal time step, and this
    // analysis works directly at the given frequencies.
    ModelOptions o = m12_variant_options(ModelVariant::Corrector);
    m12_set_band_slider(o, band, x);
    auto compiled = compile_circuit(c, o, true);
    EXPECT_TRUE(compiled.ok()) << compiled.error();
    AcSystem sys = ac_system(compiled.value(), c.node_count - 1, op);
    const std::size_t y = c.nodes.at(st::M12_BACK_IN());
    // Ground is node 0 and has no row, so node y sits at index y - 1. A load to ground adds its
    // conductance, here 33 µS, to the diagonal entry alone.
    sys.g[(y - 1) * sys.n + (y - 1)] += 1.0 / 30000.0;
    auto h = ac_transfer(sys, c.nodes.at(st::M12_CORRECTOR_IN()), y, freqs);
    EXPECT_TRUE(h.ok()) << h.error();
    std::vector<double> out;
    for (const std::complex<double>& v : h.value()) out.push_back(20.0 * std::log10(std::abs(v)));
    return out;
  }
};

TEST(M12Networks, BandsPeakAndDipAtTheirCentres) {
  const CorrectorResponse r;
  ASSERT_EQ(r.op.size(), r.c.node_count - 1);
  for (std::size_t k = 0; k < kM12BandCount; ++k) {
    const double f0 = M12_BAND_CENTRES[k];
    // ±10 % around the centre in steps of about 0.1 %.
    const std::vector<double> freqs = log_frequencies(f0 / 1.1, f0 * 1.1, 191);
    for (const double x : {1.0, 0.0}) {
      SCOPED_TRACE(std::to_string(f0) + " Hz, fader at " + std::to_string(x));
      const std::vector<double> g = r.db(k, x, freqs);
      const auto extreme = x == 1.0 ? std::max_element(g.begin(), g.end()) : std::min_element(g.begin(), g.end());
      const double f = freqs[static_cast<std::size_t>(extreme - g.begin())];
      // A curve with no peak or dip inside the sweep would have its extreme at an edge, 9 to 10 %
      // off centre, and fail this 3 % limit.
      EXPECT_NEAR(f / f0, 1.0, 0.03);
      EXPECT_NEAR(*extreme, x == 1.0 ? 12.0 : -12.0, 0.5);
    }
  }
}

}  // namespace
}  // namespace solver
