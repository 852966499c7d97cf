/*
 * Checks the device stamps, which add each device's currents to a residual and their derivatives
 * to a row-major Jacobian. A shared table of operating points drives two general checks: the
 * Jacobian against finite differences of the residual, and the plain stamp plus the linear
 * conductance matrix against the full stamp. The remaining tests pin single devices to closed
 * forms, symmetries, limits and fatal preconditions, and the last one counts allocations. Node 0
 * is ground and has no row, so node k belongs to x[k - 1] throughout.
 */
#include "solver/src/mna/stamp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "solver/src/mna/assembly.h"
#include "solver/src/mna/wright_omega.h"
#include "solver/tests/mna_test_util.h"
#include "testsupport/alloc_counter.h"

using namespace solver;
using mna_test::full;
using mna_test::plain;
using mna_test::system_of;

namespace {

// Has to agree with the thermal voltage used by the stamps: the closed forms below are compared to
// about one part in 1e13, so a differently rounded constant would fail them.
constexpr double kVt = 0.02585;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One circuit with the voltages at which it is evaluated; x holds n values, the first for node 1.
// The trailing fields have defaults, so most table rows stop after x.
struct OpPoint {
  const char* name;
  std::vector<Device> devices;
  std::size_t n;
  std::vector<double> x;
  // Has to be small against the voltage range over which a device bends. The op-amp with gain 1e5
  // and vmax 13 saturates within about 13 / 1e5 = 0.13 mV, so its rows use 1e-9 instead.
  double h = 1e-6;  // finite-difference step, V
  bool symmetric_mos = false;
  bool symmetric_jfet = false;
  std::optional<PortModel> port = std::nullopt;
};

const Diode kDiode{.a = 1, .k = 2, .is_ = 1e-14, .n = 1.8};
const Diode kZener{.a = 1, .k = 0, .is_ = 1e-14, .n = 1.0, .vz = 5.1};
const Bjt kNpn{.c = 1, .b = 2, .e = 3, .is_ = 1e-14, .nf = 1.0, .bf = 200.0, .br = 2.0, .npn = true};
const Bjt kPnp{.c = 1, .b = 2, .e = 3, .is_ = 2e-14, .nf = 1.1, .bf = 150.0, .br = 3.0, .npn = false};
const Pmos kPmos{.d = 1, .g = 2, .s = 3, .kp = 2e-3, .vt = -2.0, .lambda = 0.02};
const Njfet kJfet{.d = 1, .g = 2, .s = 3, .beta = 1e-3, .vp = -2.0, .lambda = 0.01, .ns = 0.05};
const DiodeRs kDiodeRs{.a = 1, .k = 2, .is_ = 1e-12, .n = 1.5, .rs = 10.0};
const OpAmp kOpAmp{.p = 1, .m = 2, .o = 3, .gain = 1e5, .vmax = 13.0, .gout = 1.0 / 150.0};
const OpAmp2 kOpAmp2{.p = 1,
                     .m = 2,
                     .x = 3,
                     .o = 4,
                     .gm = 0.01,
                     .ilim = 1e-3,
                     .vmax = 13.0,
                     .gout = 0.01,
                     .voff = 1e-3,
                     .vdb = 0.005,
                     .kdb = 0.5};
// The previous charge and current are nonzero so that the history terms take part in the residual.
const NlCap kNlCap{.a = 1, .b = 2, .c0 = 1e-8, .q_sat = 2e-8, .q_prev = 1e-9, .i_prev = 1e-4, .k = 96000.0};
// Added to some points so that a linear conductance and a nonlinear device share node 1.
const R kLoad{.a = 1, .b = 0, .g = 1e-3};

// Takes the device by value, so the shared constant stays a full nonlinear model. The pair is the
// expansion point, base-emitter voltage first.
Bjt linearised(Bjt q, double vbe, double vbc) {
  q.lin = std::make_pair(vbe, vbc);
  return q;
}
OpAmp2 with_kdb(OpAmp2 o, double kdb) {
  o.kdb = kdb;
  return o;
}
Njfet with_ns(Njfet j, double ns) {
  j.ns = ns;
  return j;
}

// Every entry goes through both the finite-difference test and the split-stamp test, so a new
// device or region needs only a row here. The names label failures, and the allocation test also
// finds its entry by name.
std::vector<OpPoint> op_points() {
  std::vector<OpPoint> c;
  c.push_back({"R", {R{.a = 1, .b = 2, .g = 2e-3}, kLoad}, 2, {1.0, -0.5}});
  c.push_back({"diode forward", {kDiode, kLoad}, 2, {0.75, 0.05}});
  c.push_back({"diode reverse", {kDiode}, 2, {-0.5, 0.0}});
  // 2.5 V over n kVt = 1.8 * 0.02585 is about 53.7, well past the exponent of 40 where the
  // exponential gives way to a straight line.
  c.push_back({"diode past the exponential knee", {kDiode}, 2, {2.5, 0.0}});
  c.push_back({"zener forward", {kZener}, 1, {0.62}});
  // The cathode is on ground, so the reverse voltage is 5.25 V, 0.15 V more than vz.
  c.push_back({"zener in breakdown", {kZener}, 1, {-5.25}});
  // Base-emitter is 0.65 V and base-collector 0.65 - 5 = -4.35 V, so only the first junction
  // conducts.
  c.push_back({"npn forward active", {kNpn, kLoad}, 3, {5.0, 0.65, 0.0}});
  c.push_back({"npn saturated", {kNpn}, 3, {0.1, 0.7, 0.0}});
  c.push_back({"npn reverse active", {kNpn}, 3, {0.0, 0.6, 5.0}});
  c.push_back({"npn off", {kNpn}, 3, {5.0, -0.3, 0.0}});
  c.push_back({"pnp forward active", {kPnp}, 3, {-5.0, -0.65, 0.0}});
  c.push_back({"pnp saturated", {kPnp}, 3, {-0.1, -0.72, 0.0}});
  c.push_back({"npn linearised", {linearised(kNpn, 0.62, -4.0)}, 3, {5.0, 0.65, 0.0}});
  // Gate-source is 7 - 10 = -3 V, 1 V beyond vt, while source-drain is 8 V: far more than the
  // overdrive, hence saturation.
  c.push_back({"pmos saturated", {kPmos, kLoad}, 3, {2.0, 7.0, 10.0}});
  c.push_back({"pmos triode", {kPmos}, 3, {9.5, 5.0, 10.0}});
  c.push_back({"pmos drain above source", {kPmos}, 3, {10.0, 5.0, 9.5}});
  // Gate-source is only -0.6 V against a vt of -2 V.
  c.push_back({"pmos subthreshold", {kPmos}, 3, {2.0, 9.4, 10.0}});
  c.push_back({"pmos symmetric triode", {kPmos}, 3, {9.5, 5.0, 10.0}, 1e-6, true});
  c.push_back({"pmos symmetric saturated", {kPmos}, 3, {2.0, 7.0, 10.0}, 1e-6, true});
  c.push_back({"diode-rs forward", {kDiodeRs, kLoad}, 2, {1.0, 0.0}});
  c.push_back({"diode-rs reverse", {kDiodeRs}, 2, {-1.0, 0.0}});
  c.push_back({"diode-rs far forward", {kDiodeRs}, 2, {10.0, 0.2}});
  c.push_back({"jfet saturated", {kJfet, kLoad}, 3, {10.0, 0.0, 0.5}});
  c.push_back({"jfet triode", {kJfet}, 3, {0.5, 0.0, 0.0}});
  c.push_back({"jfet drain below source", {kJfet}, 3, {0.0, 0.0, 0.5}});
  // Gate-source lies 0.2 V below vp, four times the smoothing scale ns, so only the tail of the
  // smoothed overdrive is left.
  c.push_back({"jfet pinched off", {kJfet}, 3, {10.0, -2.2, 0.0}});
  c.push_back({"jfet smallest smoothing scale", {with_ns(kJfet, 0.0)}, 3, {0.5, 0.0, 0.0}});
  c.push_back({"jfet symmetric triode", {kJfet}, 3, {0.5, 0.0, 0.0}, 1e-6, false, true});
  c.push_back({"jfet symmetric saturated", {kJfet}, 3, {10.0, 0.0, 0.5}, 1e-6, false, true});
  // An input difference of 1e-5 V times the gain of 1e5 asks for 1 V, small against vmax.
  c.push_back({"opamp linear", {kOpAmp}, 3, {1.00001, 1.0, 2.0}, 1e-9});
  c.push_back({"opamp half saturated", {kOpAmp}, 3, {0.0, -2.6e-4, 12.0}, 1e-9});
  c.push_back({"opamp saturated", {kOpAmp}, 3, {0.0, 0.01, -13.0}, 1e-9});
  c.push_back({"opamp2 linear, x inside", {kOpAmp2}, 4, {1e-3, 0.0, 5.0, 5.001}, 1e-7});
  // The first stage reaches its current limit at about ilim / gm = 0.1 V of input, so 1 V either
  // way is deep in saturation.
  c.push_back({"opamp2 stage saturated high", {kOpAmp2}, 4, {1.0, 0.0, 5.0, 4.99}, 1e-7});
  c.push_back({"opamp2 stage saturated low", {kOpAmp2}, 4, {-1.0, 0.0, -5.0, -5.002}, 1e-7});
  c.push_back({"opamp2 x just past vmax", {kOpAmp2}, 4, {0.0, 0.0, 13.5, 13.002}, 1e-7});
  c.push_back({"opamp2 x far past vmax", {kOpAmp2}, 4, {0.0, 0.0, 14.5, 12.9}, 1e-7});
  c.push_back({"opamp2 x far below -vmax", {kOpAmp2}, 4, {0.0, 1.0, -15.0, -13.1}, 1e-7});
  // Output and x differ by 0.2 V, forty times vdb.
  c.push_back({"opamp2 output past the dead band", {kOpAmp2}, 4, {0.0, 0.0, 2.0, 2.2}, 1e-7});
  c.push_back({"opamp2 without dead band", {with_kdb(kOpAmp2, 0.0)}, 4, {1e-3, 0.0, 5.0, 5.001}, 1e-7});
  c.push_back({"isrc", {Isrc{.a = 1, .b = 2, .i = 1e-3}, kLoad}, 2, {1.0, 2.0}});
  c.push_back({"noise", {Noise{.a = 1, .b = 0, .s2 = 1e-20, .x = 3e-9}}, 1, {0.3}});
  c.push_back({"noise1f", {Noise1f{.a = 0, .b = 1, .amp2 = 1e-18, .x = -2e-9}}, 1, {0.3}});
  c.push_back({"gyrator", {Gyr{.a = 1, .b = 0, .c = 2, .d = 3, .g = 1e-3}, kLoad}, 3, {0.4, -0.2, 0.7}});
  c.push_back({"nlcap saturating", {kNlCap}, 2, {1.3, 0.2}});
  c.push_back({"nlcap linear", {NlCap{.a = 1, .b = 0, .c0 = 1e-8, .q_sat = 0.0, .k = 96000.0}}, 1, {0.7}});
  // The middle port sits on ground, so its row and column of the 3 by 3 matrix must drop out while
  // the outer two land on nodes 1 and 2.
  c.push_back({"port model",
               {kLoad},
               2,
               {0.3, -0.8},
               1e-6,
               false,
               false,
               PortModel{.nodes = {1, 0, 2},
                         .g = {2e-3, 1e-3, -1e-3, 5e-4, 3e-3, 0.0, -1e-3, 0.0, 4e-3},
                         .i = {1e-3, 2e-3, -5e-4}}});
  // Devices share nodes here, so a stamp that overwrites an entry instead of adding to it shows
  // up, which the single-device rows could miss.
  c.push_back({"every kind at once",
               {R{.a = 1, .b = 2, .g = 1e-3}, kDiode,
                Bjt{.c = 3, .b = 2, .e = 0, .is_ = 1e-14, .nf = 1.0, .bf = 200.0, .br = 2.0, .npn = true},
                Pmos{.d = 4, .g = 2, .s = 5, .kp = 2e-3, .vt = -2.0, .lambda = 0.02},
                DiodeRs{.a = 5, .k = 1, .is_ = 1e-12, .n = 1.5, .rs = 10.0},
                Njfet{.d = 5, .g = 0, .s = 6, .beta = 1e-3, .vp = -2.0, .lambda = 0.01, .ns = 0.05},
                OpAmp{.p = 1, .m = 6, .o = 4, .gain = 100.0, .vmax = 13.0, .gout = 1.0 / 150.0},
                OpAmp2{.p = 2,
                       .m = 6,
                       .x = 3,
                       .o = 1,
                       .gm = 0.01,
                       .ilim = 1e-3,
                       .vmax = 13.0,
                       .gout = 0.01,
                       .voff = 1e-3,
                       .vdb = 0.005,
                       .kdb = 0.5},
                Isrc{.a = 6, .b = 0, .i = 1e-3}, Noise{.a = 4, .b = 3, .s2 = 1e-20, .x = 1e-9},
                Noise1f{.a = 2, .b = 0, .amp2 = 1e-18, .x = 2e-9}, Gyr{.a = 1, .b = 2, .c = 3, .d = 0, .g = 1e-3},
                NlCap{.a = 6, .b = 4, .c0 = 1e-8, .q_sat = 2e-8, .q_prev = 1e-9, .i_prev = 1e-4, .k = 96000.0},
                R{.a = 6, .b = 0, .g = 1e-2}},
               6,
               {1.0, 0.62, 4.0, 9.0, 9.6, 0.4},
               1e-7});
  return c;
}

// The symmetry flags and the port model are not constructor arguments and must be set before the
// system is stamped.
MnaSystem system_for(const OpPoint& c) {
  MnaSystem sys(c.devices, c.n);
  sys.symmetric_mos = c.symmetric_mos;
  sys.symmetric_jfet = c.symmetric_jfet;
  sys.port = c.port;
  return sys;
}

// Largest |entry| of column c.
double column_scale(const std::vector<double>& jac, std::size_t n, std::size_t c) {
  double m = 0.0;
  for (std::size_t r = 0; r < n; ++r) m = std::max(m, std::fabs(jac[r * n + c]));
  return m;
}

}  // namespace

TEST(Stamp, JacobianEqualsCentralDifferencesOfTheResidual) {
  for (const OpPoint& c : op_points()) {
    SCOPED_TRACE(c.name);
    const MnaSystem sys = system_for(c);
    const std::size_t n = c.n;
    const auto at = full(sys, c.x);
    // Each pass shifts one unknown both ways and so checks one whole column of the Jacobian.
    for (std::size_t col = 0; col < n; ++col) {
      std::vector<double> xp = c.x, xm = c.x;
      xp[col] += c.h;
      xm[col] -= c.h;
      const auto fp = full(sys, xp).res;
      const auto fm = full(sys, xm).res;
      // Entries that are tiny beside the rest of their column get an absolute allowance from this
      // scale, since their relative error says little.
      const double scale = column_scale(at.jac, n, col);
      // Rounding of the two residuals bounds what the difference quotient can resolve.
      double fmax = 0.0;
      for (std::size_t r = 0; r < n; ++r) fmax = std::max({fmax, std::fabs(fp[r]), std::fabs(fm[r])});
      // Dividing by a small h magnifies rounding: with currents of 0.1 A and h = 1e-9 this allows
      // about 1.8e-7, far above machine precision.
      const double rounding = 8.0 * std::numeric_limits<double>::epsilon() * fmax / c.h;
      for (std::size_t r = 0; r < n; ++r) {
        // The two-sided quotient cancels the second-derivative term, so its error shrinks with the
        // square of h.
        const double fd = (fp[r] - fm[r]) / (2.0 * c.h);
        const double j = at.jac[r * n + col];
        EXPECT_NEAR(j, fd, 2e-6 * std::max(std::fabs(j), std::fabs(fd)) + 1e-8 * scale + rounding)
            << "row " << r << " column " << col;
      }
    }
  }
}

// Guards the split used when the linear part is assembled once: what the plain stamp leaves out
// must be exactly what linear_conductance_matrix holds, neither missing nor counted twice.
TEST(Stamp, PlainStampPlusLinearPartEqualsFullStamp) {
  for (const OpPoint& c : op_points()) {
    SCOPED_TRACE(c.name);
    const MnaSystem sys = system_for(c);
    const std::size_t n = c.n;
    const auto all = full(sys, c.x);
    const auto rest = plain(sys, c.x);
    std::vector<double> g;
    linear_conductance_matrix(sys, g);
    for (std::size_t r = 0; r < n; ++r) {
      double gx = 0.0;
      for (std::size_t col = 0; col < n; ++col) {
        const double j = g[r * n + col] + rest.jac[r * n + col];
        EXPECT_NEAR(all.jac[r * n + col], j, 1e-13 * std::fabs(j) + 1e-24) << r << "," << col;
        // The linear part's share of the residual is the matrix times x, built up row by row
        // alongside the Jacobian check.
        gx += g[r * n + col] * c.x[col];
      }
      const double f = gx + rest.res[r];
      // gx and the plain residual can nearly cancel, so the tolerance follows the size of gx as
      // well as that of the small sum.
      EXPECT_NEAR(all.res[r], f, 1e-12 * (std::fabs(f) + std::fabs(gx)) + 1e-24) << "row " << r;
    }
  }
}

TEST(Stamp, ClosedFormValues) {
  // At 0 V the diode's slope is is_ / (n kVt), here 1e-14 / 0.04653, while its current is exactly
  // zero.
  const double nvt = kDiode.n * kVt;
  struct Case {
    const char* name;
    std::vector<Device> devices;
    std::size_t n;
    std::vector<double> x;
    // Scales independent sources and the port currents but not noise. At 0.5 a 1 mA source gives
    // -5e-4 in row a and 5e-4 in row b, as residuals count current leaving a node.
    double lambda;
    std::vector<double> f;    // plain residual
    std::vector<double> jac;  // plain Jacobian
  };
  const std::vector<Case> cases = {
      {"diode at 0 V",
       {kDiode},
       2,
       {0.3, 0.3},
       1.0,
       {0.0, 0.0},
       {1e-14 / nvt, -1e-14 / nvt, -1e-14 / nvt, 1e-14 / nvt}},
      {"diode with both nodes on ground", {Diode{.a = 0, .k = 0, .is_ = 1e-14, .n = 1.0}}, 1, {0.7}, 1.0, {0.0}, {0.0}},
      {"opamp with output on ground",
       {OpAmp{.p = 1, .m = 0, .o = 0, .gain = 1e5, .vmax = 13.0, .gout = 0.01}},
       1,
       {0.5},
       1.0,
       {0.0},
       {0.0}},
      {"isrc at lambda 0", {Isrc{.a = 1, .b = 2, .i = 1e-3}}, 2, {0.1, 0.2}, 0.0, {0.0, 0.0}, {0.0, 0.0, 0.0, 0.0}},
      {"isrc at lambda 0.5", {Isrc{.a = 1, .b = 2, .i = 1e-3}}, 2, {0.1, 0.2}, 0.5, {-5e-4, 5e-4}, {0, 0, 0, 0}},
      {"noise ignores lambda",
       {Noise{.a = 1, .b = 2, .s2 = 1.0, .x = 2e-6}},
       2,
       {0.1, 0.2},
       0.0,
       {-2e-6, 2e-6},
       {0, 0, 0, 0}},
      {"only resistors",
       {R{.a = 1, .b = 2, .g = 1.0}, R{.a = 2, .b = 0, .g = 3.0}},
       2,
       {0.1, 0.2},
       1.0,
       {0, 0},
       {0, 0, 0, 0}},
      {"gyrator", {Gyr{.a = 1, .b = 0, .c = 2, .d = 0, .g = 0.5}}, 2, {2.0, 3.0}, 1.0, {1.5, -1.0}, {0, 0.5, -0.5, 0}},
      {"port model scales its currents by lambda",
       {},
       2,
       {1.0, 2.0},
       0.5,
       {0.5 * 1.0 + 2.0 * 1.0 + 3.0 * 2.0, 0.0},
       {2.0, 3.0, 0.0, 0.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MnaSystem sys(c.devices, c.n);
    // Case has no port field, so the model is attached by name; a renamed row would run without
    // it.
    if (std::string(c.name).starts_with("port model")) {
      // The 9.0 and 7.0 entries belong to the grounded port and act as markers. If one leaked in,
      // row 1 would no longer be 0.5 * 1 + 2 * 1 + 3 * 2 = 8.5.
      sys.port = PortModel{.nodes = {1, 0, 2},
                           .g = {2.0, 9.0, 3.0, 9.0, 9.0, 9.0, 0.0, 0.0, 0.0},
                           .i = {1.0, 7.0, 0.0}};
    }
    const auto s = plain(sys, c.x, c.lambda);
    for (std::size_t i = 0; i < c.n; ++i) EXPECT_DOUBLE_EQ(s.res[i], c.f[i]) << "f " << i;
    for (std::size_t i = 0; i < c.n * c.n; ++i) EXPECT_DOUBLE_EQ(s.jac[i], c.jac[i]) << "J " << i;
  }
}

TEST(Stamp, DiodePastTheKneeContinuesLinearly) {
  // v/nVt = 50: I = is (e^40 * 11 - 1), G = is/nVt e^40.
  const Diode d{.a = 1, .k = 0, .is_ = 1e-14, .n = 1.0};
  // Past the knee the current follows the tangent: 50 is 10 beyond 40, which turns the factor e^40
  // into e^40 * (1 + 10), and the conductance stays at its knee value.
  const double e40 = std::exp(40.0);
  const auto s = plain(system_of({d}, 1), {50.0 * kVt});
  EXPECT_NEAR(s.res[0], 1e-14 * (e40 * 11.0 - 1.0), 1e-13 * s.res[0]);
  EXPECT_NEAR(s.jac[0], 1e-14 / kVt * e40, 1e-13 * s.jac[0]);
  // Exact on purpose: neighbouring doubles at this size are 32 apart, so this pins std::exp(40) to
  // a single value.
  EXPECT_EQ(e40, 2.3538526683702e17);
}

TEST(Stamp, FloorOnlyOnAnEmptyDeviceList) {
  const auto s = full(system_of({}, 2), {0.5, -2.0});
  // With no devices, what remains is a conductance of 1e-9 from each node to ground, and the
  // residual is the current it carries.
  EXPECT_EQ(s.jac, (std::vector<double>{1e-9, 0.0, 0.0, 1e-9}));
  EXPECT_EQ(s.res, (std::vector<double>{1e-9 * 0.5, 1e-9 * -2.0}));
  EXPECT_FALSE(s.limited);
}

TEST(Stamp, PnpWithNegatedVoltagesMirrorsNpn) {
  Bjt pnp = kNpn;
  pnp.npn = false;
  const std::vector<std::vector<double>> points = {{5.0, 0.65, 0.0}, {0.1, 0.7, 0.02}, {0.0, 0.6, 5.0}};
  for (const auto& x : points) {
    std::vector<double> neg(x.size());
    std::transform(x.begin(), x.end(), neg.begin(), [](double v) { return -v; });
    const auto a = full(system_of({kNpn}, 3), x);
    const auto b = full(system_of({pnp}, 3), neg);
    // Negating voltages and polarity flips signs only and adds no rounding, so equality is exact.
    // The Jacobian keeps its sign because the two negations cancel in the derivative.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(b.res[i], -a.res[i]);
    EXPECT_EQ(b.jac, a.jac);
  }
}

TEST(Stamp, BjtWithNonFiniteExpansionPointIsTheFullModel) {
  const std::vector<double> x = {5.0, 0.65, 0.0};
  const auto reference = full(system_of({kNpn}, 3), x);
  // One non-finite coordinate is enough to discard the expansion point, so the bad value is tried
  // in each position in turn.
  for (const double bad : {kNaN, std::numeric_limits<double>::infinity()}) {
    const auto a = full(system_of({linearised(kNpn, bad, -4.0)}, 3), x);
    const auto b = full(system_of({linearised(kNpn, 0.6, bad)}, 3), x);
    EXPECT_EQ(a.res, reference.res);
    EXPECT_EQ(b.jac, reference.jac);
  }
  // A finite point makes the device linear: the Jacobian no longer depends on x.
  const auto lin_a = full(system_of({linearised(kNpn, 0.6, -4.0)}, 3), x);
  const auto lin_b = full(system_of({linearised(kNpn, 0.6, -4.0)}, 3), {4.0, 0.7, 0.1});
  EXPECT_EQ(lin_a.jac, lin_b.jac);
  // Guards against a linearised model that merely ignores its expansion point and returns the full
  // one.
  EXPECT_NE(lin_a.jac, reference.jac);
}

TEST(Stamp, BjtShotNoiseScalesWithTheOperatingCurrents) {
  Bjt q = kNpn;
  q.nq = 3.2e-19;
  q.xc = 0.7;
  q.xb = -1.3;
  const std::vector<double> x = {5.0, 0.65, 0.0};
  Bjt quiet = q;
  // Zero samples silence the noise but leave nq set, so the difference of the two residuals is the
  // noise current alone.
  quiet.xc = quiet.xb = 0.0;
  const auto a = plain(system_of({q}, 3), x);
  const auto b = plain(system_of({quiet}, 3), x);
  // -4.35 V is base minus collector, 0.65 - 5.
  const double ebe = std::exp(0.65 / kVt), ebc = std::exp(-4.35 / kVt);
  const double it = 1e-14 * (ebe - ebc), ibe = 1e-14 / 200.0 * (ebe - 1.0);
  // Each amplitude is the square root of nq times the junction's current, multiplied by its random
  // sample, so a negative sample reverses the current.
  const double nc = 0.7 * std::sqrt(3.2e-19 * it), nb = -1.3 * std::sqrt(3.2e-19 * ibe);
  // The differences cancel a collector current about 1e8 times larger than the noise.
  EXPECT_NEAR(a.res[0] - b.res[0], nc, 1e-6 * std::fabs(nc));
  EXPECT_NEAR(a.res[1] - b.res[1], nb, 1e-6 * std::fabs(nb));
  // The emitter returns both noise currents, keeping the three rows' sum at zero.
  EXPECT_NEAR(a.res[2] - b.res[2], -(nc + nb), 1e-6 * std::fabs(nc + nb));
  // The noise amplitude depends on the voltages, yet it is deliberately absent from the
  // derivatives.
  EXPECT_EQ(a.jac, b.jac);
}

TEST(Stamp, JfetChannelNoiseUsesTheSourceSideOverdrive) {
  Njfet j = kJfet;
  j.nb = 0.67;
  j.xn = 0.4;
  Njfet quiet = j;
  quiet.xn = 0.0;
  for (const bool symmetric : {false, true}) {
    SCOPED_TRACE(symmetric ? "symmetric" : "default");
    const std::vector<double> x = {10.0, 0.0, 0.5};
    MnaSystem a = system_of({j}, 3), b = system_of({quiet}, 3);
    a.symmetric_jfet = b.symmetric_jfet = symmetric;
    const auto na = plain(a, x), nb = plain(b, x);
    // Gate-source is -0.5 V, so the overdrive above vp is 1.5 V. At a smoothing scale of 0.05 V
    // that is an exponent of 30, and the smoothed value is practically 1.5.
    const double vov = 0.05 * std::log1p(std::exp((0.0 - 0.5 + 2.0) / 0.05));
    // The factor 1 + 0.01 * 9.5 is the channel-length term at a drain-source voltage of 10 - 0.5.
    const double w = 0.4 * std::sqrt(2e-3 * 0.67 * vov * (1.0 + 0.01 * 9.5));
    EXPECT_NEAR(na.res[0] - nb.res[0], w, 1e-12 * w);
    EXPECT_NEAR(na.res[2] - nb.res[2], -w, 1e-12 * w);
    EXPECT_EQ(na.jac, nb.jac);
  }
}

TEST(Stamp, PmosWithEqualDrainAndSourceCarriesNoCurrent) {
  for (const bool symmetric : {false, true}) {
    SCOPED_TRACE(symmetric ? "symmetric" : "default");
    MnaSystem sys = system_of({kPmos}, 3);
    sys.symmetric_mos = symmetric;
    // The gate is 4 V below both ends, so the channel is on and the zero current comes from the
    // equal drain and source alone.
    const auto s = plain(sys, {8.0, 4.0, 8.0});
    EXPECT_EQ(s.res, (std::vector<double>{0.0, 0.0, 0.0}));
    EXPECT_GT(s.jac[0], 0.0);  // the channel still conducts
  }
}

TEST(Stamp, JfetSmoothingScaleIsAtLeastOneMillivolt) {
  // The gate is only 10 mV above vp, where the smoothed overdrive still depends visibly on ns.
  const std::vector<double> x = {0.5, -1.99, 0.0};
  const auto ref = plain(system_of({with_ns(kJfet, 0.001)}, 3), x);
  // NaN is included because it fails every comparison, so a limit written the wrong way round
  // would let it through.
  for (const double ns : {0.0, -1.0, 0.0005, kNaN}) {
    SCOPED_TRACE(ns);
    const auto s = plain(system_of({with_ns(kJfet, ns)}, 3), x);
    EXPECT_EQ(s.res, ref.res);
    EXPECT_EQ(s.jac, ref.jac);
  }
  // Shows that ns does matter at this point; otherwise the equalities above would hold for any
  // scale.
  EXPECT_NE(plain(system_of({with_ns(kJfet, 0.002)}, 3), x).res, ref.res);
}

TEST(Stamp, OpAmp2AtExactlyTheCurrentLimitIsSaturated) {
  // i1 = gm (vp - vm) = 0.5 * 0.25 = 0.125 exactly.
  const OpAmp2
      at_limit{.p = 1, .m = 0, .x = 2, .o = 0, .gm = 0.5, .ilim = 0.125, .vmax = 13.0, .gout = 0.01, .vdb = 0.005};
  OpAmp2 above = at_limit;
  // Just enough above 0.125 to put the same input back into the linear range.
  above.ilim = 0.125000001;
  const auto s = plain(system_of({at_limit}, 2), {0.25, 0.0});
  EXPECT_EQ(s.res[1], -0.125);
  // The limit itself already counts as saturated, so row x loses its dependence on the input; a
  // slightly higher limit restores the slope -gm = -0.5.
  EXPECT_EQ(s.jac[1 * 2 + 0], 0.0);
  const auto t = plain(system_of({above}, 2), {0.25, 0.0});
  EXPECT_EQ(t.jac[1 * 2 + 0], -0.5);
}

TEST(Stamp, OpAmp2InjectionLeavesTheOutputNode) {
  OpAmp2 o = with_kdb(kOpAmp2, 0.0);
  // x and the output are equal, so no voltage stands across gout and the injected current is not
  // buried in a larger one.
  const std::vector<double> x = {0.0, 0.0, 3.0, 3.0};
  const double base_f = plain(system_of({o}, 4), x).res[3];
  o.inj = 2.5e-3;
  EXPECT_DOUBLE_EQ(plain(system_of({o}, 4), x).res[3] - base_f, 2.5e-3);
}

TEST(StampDeathTest, NodeBeyondTheUnknownsIsFatal) {
  // The resistor goes through the full stamp and the source below through the plain one, because
  // the plain stamp leaves resistors out and so would not reach the bad node.
  EXPECT_DEATH((void)full(system_of({R{.a = 3, .b = 0, .g = 1.0}}, 2), {0.0, 0.0}), "beyond");
  EXPECT_DEATH((void)plain(system_of({Isrc{.a = 0, .b = 3, .i = 1.0}}, 2), {0.0, 0.0}), "beyond");
  EXPECT_DEATH((void)plain(system_of({}, 2), {0.0}), "lengths");
  const MnaSystem sys = system_of({kDiode}, 2);
  // Empty although the diode needs an entry: limiting memory has to match the device list before
  // it is passed in.
  std::vector<double> short_memory;
  EXPECT_DEATH((void)full(sys, {0.0, 0.0}, 1.0, &short_memory), "limiting memory");
}

TEST(Stamp, StampBjtRowSkipsGround) {
  std::vector<double> jac(4, 0.0);
  const Bjt q{.c = 1, .b = 2, .e = 0};
  // Row 0 is ground and must leave the matrix untouched.
  stamp_bjt_row(jac, 2, q, 0, 1.0, 2.0);
  EXPECT_EQ(jac, (std::vector<double>{0, 0, 0, 0}));
  stamp_bjt_row(jac, 2, q, 1, 1.0, 2.0);
  // Row 1 receives -2 in the collector column and 1 + 2 = 3 in the base column. The emitter's -1
  // is dropped because that node is ground.
  EXPECT_EQ(jac, (std::vector<double>{-2.0, 3.0, 0, 0}));
}

TEST(Stamp, StampingAllocatesNothing) {
  const auto points = op_points();
  // Looked up by name and dereferenced at once, so the table has to keep an entry called exactly
  // that.
  const OpPoint every = *std::find_if(points.begin(), points.end(),
                                      [](const OpPoint& c) { return std::string(c.name) == "every kind at once"; });
  MnaSystem sys = system_for(every);
  // The table and bypass options are switched on so that their code paths are counted too.
  sys.use_omega_table = true;
  sys.set_bypass(1e-3);
  const std::size_t n = sys.n;
  // All buffers are sized before counting starts, as the stamps write into memory owned by the
  // caller.
  std::vector<double> jac(n * n), res(n), memory;
  init_limit_memory(sys.devices, every.x, memory);
  (void)omega_table();
  std::size_t allocations = 0;
  {
    testsupport::AllocCounter counter;
    // Repeating the same x also covers calls that find limiting memory left by an earlier round.
    for (int i = 0; i < 3; ++i) {
      (void)stamp_devices(sys, every.x, &memory, 1.0, jac, res);
      (void)stamp_devices(sys, every.x, nullptr, 1.0, jac, res);
      stamp_devices_plain(sys, every.x, 1.0, jac, res);
    }
    // Read while the counter is alive and before the expectation, whose own allocations must not
    // count.
    allocations = counter.count();
  }
  EXPECT_EQ(allocations, 0u);
}
