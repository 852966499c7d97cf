// The closed-form diode with series resistance and the fast engine's closed-form section built
// from the fast-engine board: parameters in field order, the rest state, a missing capacitor.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "periphery_fixtures.h"
#include "solver/generated/fast_stored.h"
#include "solver/src/mna/wright_omega.h"
#include "solver/src/rt_fast/closed_form_section.h"
#include "solver/src/rt_fast/diode_rs_table.h"
#include "solver/src/rt_fast/fast_section.h"

namespace {

using namespace solver;

constexpr double kDt = 1.0 / 48000.0;

// The board's KA261 rows: is 2.5 nA, n 1.75, rs 20 Ω.
DiodeRsTable board_diode(double extra) {
  return diode_rs_table_new(DiodeSection::from(Dio{2.5e-9, 1.75 * 0.02585, 20.0}), extra);
}

double u_of(const DiodeRsTable& t, double v) { return (v + t.rs * t.is_) / t.nvt + t.offset; }

TEST(DiodeRsTable, NewAddsTheSeriesResistance) {
  const DiodeRsTable t = board_diode(1000.0);
  EXPECT_EQ(t.table, &omega_table());
  EXPECT_EQ(t.rs, 1020.0);
  EXPECT_EQ(t.offset, std::log(2.5e-9 * 1020.0 / (1.75 * 0.02585)));
}

TEST(DiodeRsTable, OffBelowSixteenThermalVoltages) {
  const DiodeRsTable t = board_diode(1000.0);
  const DiodeRsCurrent d = diode_rs_table_eval(t, -16.0 * t.nvt - 1e-9);
  EXPECT_EQ(d.current, -t.is_);
  EXPECT_EQ(d.conductance, 0.0);
}

// Where the table does not reach (u below -24 or from 72 on) the exact omega answers; inside it
// the interpolation stays near it. Every answer solves the diode's own equation.
TEST(DiodeRsTable, CurrentSolvesTheDiodeEquation) {
  const DiodeRsTable t = board_diode(1000.0);
  struct Case {
    double v;
    bool beyond_table;
  };
  for (const Case c : {Case{-16.0 * t.nvt, true}, Case{-0.7, true}, Case{-0.3, false}, Case{0.3, false},
                       Case{0.6, false}, Case{3.5, false}, Case{4.0, true}, Case{40.0, true}}) {
    SCOPED_TRACE(c.v);
    const double u = u_of(t, c.v);
    EXPECT_EQ(c.beyond_table, u < -24.0 || u >= 72.0) << u;
    const DiodeRsCurrent d = diode_rs_table_eval(t, c.v);
    const double w = wright_omega(u);
    if (c.beyond_table) {
      EXPECT_EQ(d.current, t.nvt / t.rs * w - t.is_);
      EXPECT_EQ(d.conductance, w / ((1.0 + w) * t.rs));
    } else {
      EXPECT_NEAR(d.current, t.nvt / t.rs * w - t.is_, 1e-7 * (t.nvt / t.rs * w));
    }
    const double i = d.current;
    EXPECT_NEAR(i, t.is_ * (std::exp((c.v - i * t.rs) / t.nvt) - 1.0), 1e-6 * std::abs(i) + 1e-18);
  }
}

TEST(FastSection, ParametersInFieldOrder) {
  const Circuit& board = periphery::fast_board();
  const ModelOptions o = periphery::fast_options();
  const auto p = build_closed_form_section(board, o);
  ASSERT_TRUE(p.ok()) << p.error();
  const auto s = FastSection::build(board, o, 4.0 * kDt, 0.0);
  ASSERT_TRUE(s.ok()) << s.error();
  const auto same_diode = [](const DiodeRsTable& a, const DiodeSection& b) {
    return a.table == b.table && a.is_ == b.is_ && a.nvt == b.nvt && a.rs == b.rs && a.offset == b.offset;
  };
  EXPECT_TRUE(same_diode(s->input_pos, p->diode_a));
  EXPECT_TRUE(same_diode(s->input_neg, p->diode_b));
  EXPECT_TRUE(same_diode(s->clip_pos, p->diode_c));
  EXPECT_TRUE(same_diode(s->clip_neg, p->diode_d));
  EXPECT_TRUE(same_diode(s->out_diode, p->diode_e));
  const std::vector<std::pair<double, double>> scalars = {
      {s->v_bias, p->voff_5},    {s->r_a, p->r_4_5},        {s->r_b, p->r_4_0},        {s->r_c, p->r_2_6_0},
      {s->tau, p->tau_4_5},      {s->c_clip, p->c_10},      {s->g_leak, p->g_10},      {s->offset_v, p->voff_13},
      {s->v_ref, p->voff_14},    {s->r_sum[0], p->r_13_15}, {s->r_sum[1], p->r_16_15}, {s->r_fb, p->r_15_14},
      {s->v_aux, p->bias_16},    {s->v_limit, p->vmax_14},  {s->k_out, p->r_22_0},     {s->q_out[0], p->tau_23_22},
      {s->q_out[1], p->c_23_22}, {s->dt, 4.0 * kDt}};
  for (std::size_t k = 0; k < scalars.size(); ++k) EXPECT_EQ(scalars[k].first, scalars[k].second) << "field " << k;
}

// At rest the clipping node carries no current, the output is the summing stage's diode term
// plus the filter's start, and a step at the rest input moves little.
TEST(FastSection, InitRestsAtTheInput) {
  for (const double v_in : {0.0, 0.8, -0.8}) {
    SCOPED_TRACE(v_in);
    auto s = FastSection::build(periphery::fast_board(), periphery::fast_options(), kDt, v_in);
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_EQ(s->v_in0, v_in);
    EXPECT_EQ(s->last_change, 0.0);
    EXPECT_EQ(s->lp, s->lp_in);
    EXPECT_NEAR(s->i_clip, 0.0, 1e-12);
    EXPECT_EQ(s->r_off, s->r + s->offset_v);
    EXPECT_LE(std::abs(s->z), s->v_limit);
    EXPECT_EQ(s->out, s->out_lp + s->c_term);
    s->step(v_in);
    EXPECT_TRUE(std::isfinite(s->out));
    EXPECT_LT(s->last_change, 1e-3);
  }
}

// Without capacitor C501 (4–5) or C503 (23–22) the section has no time constant there: the
// build refuses it with the two node numbers instead of a section that turns NaN.
TEST(FastSection, MissingCapacitorIsAnError) {
  const Circuit& board = periphery::fast_board();
  const auto& names = skryte::FAST_SECTION_NODES();
  struct Case {
    const char* part;
    std::size_t a, b;  // section nodes, 1-based
  };
  for (const Case c : {Case{"C501", 4, 5}, Case{"C503", 23, 22}}) {
    SCOPED_TRACE(c.part);
    ModelOptions o = periphery::fast_options();
    o.excluded.push_back(c.part);
    const auto s = FastSection::build(board, o, kDt, 0.0);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), "rt_fast: medzi uzlami " + std::to_string(board.nodes.at(names[c.a - 1])) + " a " +
                             std::to_string(board.nodes.at(names[c.b - 1])) + " nie je kondenzátor");
  }
}

}  // namespace
