// Five-node Newton solve of the auxiliary block's charge network.
#include "solver/src/rt/aux_network.h"

#include <algorithm>
#include <cmath>

#include "solver/src/mna/detail/device_math.h"
#include "solver/src/mna/wright_omega.h"
#include "solver/src/rt/aux_diode.h"

namespace solver::aux_network {
namespace {

constexpr double kTinyPivot = 1e-300;
constexpr int kMaxIterations = 40;
constexpr double kConverged = 1e-6;    // V, largest applied step
constexpr double kNodeStepMax = 2.0;   // V
constexpr double kDiodeOn = 0.3;       // V: diodes above it take steps of at most...
constexpr double kDiodeStepMax = 0.2;  // V
// About -1.247 V. The exponential there is e^-25, roughly 1.4e-11, so replacing the current by -Is
// changes it by only that fraction of Is.
constexpr double kCutOff = -25.0 * aux_diode::kNvt;

constexpr double kC1 = 1e-6, kC2 = 5e-6, kC3 = 100e-9;  // F at HOLD1, HOLD2, OUT
constexpr double kG1 = 1.0 / 1e6, kG2 = 1.0 / 90000.0;  // leaks of HOLD1, HOLD2
constexpr double kGLink = 1.0 / 1800.0, kGIn = 1.0 / 470000.0;

// The four network diodes as (anode, cathode).
struct Pins {
  std::size_t a, k;
};
constexpr std::array<Pins, 4> kDiodes = {{{kDrive, kLink}, {kDrive, kHold1}, {kDrive, kHold2}, {kLink, kHold1}}};
// Indices into kDiodes and into the per-diode arrays of network_substep; the order must match the
// rows of that table, because the residual picks currents by these names while the Jacobian is
// stamped from the table.
enum { kDA = 0, kDB = 1, kDC = 2, kDD = 3 };

// Written as a negated >= so that a NaN pivot, for which every comparison is false, also counts as
// small.
bool small_pivot(double p) { return !(std::fabs(p) >= kTinyPivot); }

// Clears column k below the diagonal and applies the same row operations to b. The caller must
// have checked the pivot a[k,k] first, since it is divided by here.
void eliminate(Mat5& a, Vec5& b, std::size_t k) {
  for (std::size_t r = k + 1; r < 5; ++r) {
    const double m = a[r * 5 + k];
    if (m == 0.0) continue;
    const double f = m / a[k * 5 + k];
    for (std::size_t c = k; c < 5; ++c) a[r * 5 + c] -= f * a[k * 5 + c];
    b[r] -= f * b[k];
  }
}

void back_substitute(const Mat5& a, Vec5& b) {
  // Runs from the last row up, so the entries of b beyond k already hold solution values when row
  // k needs them.
  for (std::size_t k = 5; k-- > 0;) {
    double s = b[k];
    for (std::size_t c = k + 1; c < 5; ++c) s -= a[k * 5 + c] * b[c];
    b[k] = s / a[k * 5 + k];
  }
}

bool structured_elimination(Mat5& a, Vec5& b) {
  for (std::size_t k = 0; k < 5; ++k) {
    const double p = std::fabs(a[k * 5 + k]);
    if (small_pivot(p)) return false;
    for (std::size_t r = k + 1; r < 5; ++r) {
      // A multiplier above 1 in magnitude would amplify rounding errors, so the fixed order is
      // given up and solve5 falls back to row swaps.
      if (std::fabs(a[r * 5 + k]) > p) return false;
    }
    eliminate(a, b, k);
  }
  back_substitute(a, b);
  return true;
}

bool pivoted_elimination(Mat5& a, Vec5& b) {
  for (std::size_t k = 0; k < 5; ++k) {
    std::size_t p = k;
    for (std::size_t r = k + 1; r < 5; ++r) {
      if (std::fabs(a[r * 5 + k]) > std::fabs(a[p * 5 + k])) p = r;
    }
    if (small_pivot(a[p * 5 + k])) return false;
    if (p != k) {
      for (std::size_t c = 0; c < 5; ++c) std::swap(a[k * 5 + c], a[p * 5 + c]);
      std::swap(b[k], b[p]);
    }
    eliminate(a, b, k);
  }
  back_substitute(a, b);
  return true;
}

}  // namespace

bool solve5(Mat5& a, Vec5& b, bool structured) {
  if (structured) {
    // Works on copies because a refusal can come after some columns are already eliminated, and
    // the pivoted solve needs the untouched system.
    Mat5 a2 = a;
    Vec5 b2 = b;
    if (structured_elimination(a2, b2)) {
      b = b2;
      return true;
    }
  }
  return pivoted_elimination(a, b);
}

DiodeIg network_diode(double v, double rs, bool fast) {
  using aux_diode::kIs;
  using aux_diode::kNvt;
  if (rs > 0.0) {
    // With w = rs (i + Is) / (n Vt), the series equation v = rs i + n Vt ln(1 + i / Is) becomes w
    // + ln w = the argument here, which is what the Wright omega function solves. At v = 0, w is
    // Is rs / (n Vt) and the current is 0. The conductance w / ((1 + w) rs) stays below 1 / rs.
    const double w = wright_omega(std::log(kIs * rs / kNvt) + (v + kIs * rs) / kNvt);
    return {kNvt / rs * w - kIs, w / ((1.0 + w) * rs)};
  }
  if (fast && v < kCutOff) return {-kIs, 0.0};
  const aux_diode::Law d = aux_diode::law(v);
  return {d.i, d.g};
}

void network_substep(AuxBlock& b, double z, double r_out, double in2, double h) {
  const Vec5 start = {b.v_drive, b.v_hold1, b.v_hold2, b.v_link, b.v_out};
  // Theta-method companion: the new capacitor current is C / (theta h) (v - v_start) - k_hist
  // i_start. Theta 0.5 gives k_hist = 1 (trapezoidal), theta 1 gives 0 (backward Euler); theta and
  // h must be nonzero. With h = 5 µs and theta 0.5, c1 is 1e-6 / 2.5e-6 = 0.4 S.
  const double k_hist = (1.0 - b.theta) / b.theta;
  const double c1 = kC1 / (b.theta * h), c2 = kC2 / (b.theta * h), c3 = kC3 / (b.theta * h);
  const double g_out = 1.0 / r_out;
  const double i1 = b.i_cap_hold1, i2 = b.i_cap_hold2, i3 = b.i_cap_out;
  Vec5 v = start;
  std::array<DiodeIg, 4> d{};
  std::array<double, 4> applied{};  // each diode's applied voltage step in the last iteration
  double alpha = 1.0;
  bool converged = false;
  const auto diodes_at = [&](const Vec5& x) {
    for (std::size_t j = 0; j < 4; ++j) d[j] = network_diode(x[kDiodes[j].a] - x[kDiodes[j].k], b.net_diode_rs, b.fast);
  };
  for (int it = 0; it < kMaxIterations; ++it) {
    ++b.newton_iterations;
    diodes_at(v);
    // Each entry is the sum of currents leaving that node, so a diode's current enters with plus
    // at its anode and minus at its cathode. The Jacobian below must follow the same signs and
    // terms.
    Vec5 f = {(v[kDrive] - z) * g_out + d[kDA].i + d[kDB].i + d[kDC].i,
              c1 * (v[kHold1] - start[kHold1]) - k_hist * i1 + v[kHold1] * kG1 - d[kDB].i - d[kDD].i,
              c2 * (v[kHold2] - start[kHold2]) - k_hist * i2 + v[kHold2] * kG2 - d[kDC].i,
              (v[kLink] - v[kOut]) * kGLink + d[kDD].i - d[kDA].i,
              c3 * (v[kOut] - start[kOut]) - k_hist * i3 + (v[kOut] - in2) * kGIn - (v[kLink] - v[kOut]) * kGLink};
    Mat5 jac{};
    for (std::size_t j = 0; j < 4; ++j) {
      const std::size_t a = kDiodes[j].a, c = kDiodes[j].k;
      jac[a * 5 + a] += d[j].g;
      jac[c * 5 + c] += d[j].g;
      jac[a * 5 + c] -= d[j].g;
      jac[c * 5 + a] -= d[j].g;
    }
    jac[kDrive * 5 + kDrive] += g_out;
    jac[kHold1 * 5 + kHold1] += c1 + kG1;
    jac[kHold2 * 5 + kHold2] += c2 + kG2;
    jac[kLink * 5 + kLink] += kGLink;
    jac[kLink * 5 + kOut] -= kGLink;
    jac[kOut * 5 + kLink] -= kGLink;
    jac[kOut * 5 + kOut] += c3 + kGIn + kGLink;
    for (double& x : f) x = -x;
    if (!solve5(jac, f, b.structured_solve)) break;  // unconverged at the last iterate
    const Vec5& dx = f;
    // One factor scales the whole step, which keeps the Newton direction. If a node asks for 5 V
    // and a diode already above 0.3 V for 1 V, the limits give 0.4 and 0.2, and 0.2 is applied.
    alpha = 1.0;
    for (const double s : dx) {
      if (std::fabs(s) > kNodeStepMax) alpha = std::min(alpha, kNodeStepMax / std::fabs(s));
    }
    for (const Pins& p : kDiodes) {
      const double dv = dx[p.a] - dx[p.k];
      if (v[p.a] - v[p.k] > kDiodeOn && std::fabs(dv) > kDiodeStepMax) {
        alpha = std::min(alpha, kDiodeStepMax / std::fabs(dv));
      }
    }
    const Vec5 before = v;
    double largest = 0.0;
    for (std::size_t i = 0; i < 5; ++i) {
      v[i] += alpha * dx[i];
      largest = std::max(largest, std::fabs(v[i] - before[i]));
    }
    // A damped step never counts as settled, since the linear system was not solved in full.
    bool settled = b.quick_converge && alpha == 1.0;
    for (std::size_t j = 0; j < 4; ++j) {
      const Pins& p = kDiodes[j];
      const double old_v = before[p.a] - before[p.k], new_v = v[p.a] - v[p.k];
      applied[j] = new_v - old_v;
      const bool off = old_v < -0.15 && new_v < -0.15;
      // The second term estimates the current error of the linearisation, g dv² / (2 n Vt), from
      // the exponential's second derivative. At g = 1 mS a step of 10 µV gives about 1e-12 A and
      // passes; 100 µV gives about 1e-10 A and does not.
      const bool still = std::fabs(applied[j]) < 0.001 &&
                         d[j].g * applied[j] * applied[j] / (2.0 * aux_diode::kNvt) < 1e-11;
      settled = settled && (off || still);
    }
    if (largest < kConverged || settled) {
      converged = true;
      break;
    }
  }
  // An unconverged solve is only counted; its last iterate is still stored below and becomes the
  // next start.
  if (!converged) ++b.newton_failures;
  b.v_drive = v[kDrive];
  b.v_hold1 = v[kHold1];
  b.v_hold2 = v[kHold2];
  b.v_link = v[kLink];
  b.v_out = v[kOut];
  // Diode currents for the capacitor currents: the last linearisation carried to the final
  // voltages after a converged fast solve, else the law at the final voltages.
  std::array<double, 4> i{};
  // d was evaluated before the last step, so adding g times that step gives the currents the final
  // linear solve balanced, without another law evaluation. After a failed solve, applied would
  // belong to an earlier iteration than d, hence the fresh evaluation in the other branch.
  if (converged && b.fast) {
    for (std::size_t j = 0; j < 4; ++j) i[j] = d[j].i + d[j].g * applied[j];
  } else {
    diodes_at(v);
    for (std::size_t j = 0; j < 4; ++j) i[j] = d[j].i;
  }
  // Each capacitor current is what the other branches deliver to its node, which avoids
  // differencing voltages. It serves as the history term of the next sub-step.
  b.i_cap_hold1 = i[kDB] + i[kDD] - b.v_hold1 * kG1;
  b.i_cap_hold2 = i[kDC] - b.v_hold2 * kG2;
  b.i_cap_out = (in2 - b.v_out) * kGIn + (b.v_link - b.v_out) * kGLink;
}

}  // namespace solver::aux_network
