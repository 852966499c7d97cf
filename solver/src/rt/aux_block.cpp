// The auxiliary block's configuration, sample and sub-step: rectifier, shaper, output amplifier
// and the clip decision around the five-node solve.
#include "solver/src/rt/aux_block.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "solver/generated/composite_stored.h"
#include "solver/src/m3/tolerance.h"
#include "solver/src/rt/aux_diode.h"
#include "solver/src/rt/aux_network.h"

namespace solver {
namespace {

using aux_diode::kIs;
using aux_diode::kNvt;

constexpr double kPotATrack = 47000.0, kPotBTrack = 10000.0;  // Ω
constexpr double kPotADefault = 6956.0;                       // 47 kΩ at 0.148
constexpr double kPotBDefault = 5094.999999999999;            // 10 kΩ at 0.5095, not floored
constexpr double kUnlimitedSlew = 1e9;                        // V per sample
constexpr double kRectGain = 1.4680851063829787;
constexpr double kRail = 13.0;                                        // V, the amplifiers' clip level
constexpr double kShaperRail = 12.0;                                  // V
constexpr double kRectCap = 2e-6;                                     // F
constexpr double kROut = 220.0, kRClipped = 320.0, kRInside = 100.0;  // Ω
constexpr int kScalarIterations = 8;

std::optional<double> pot(const ModelOptions& o, const std::string& name) {
  const auto it = o.pots.find(name);
  if (it == o.pots.end()) return std::nullopt;
  return it->second;
}

// r i + n Vt ln(1 + i / Is) = d for i >= 0 by Newton from `start` when positive, else from an
// estimate; at most 8 steps, stopping after one smaller than tol max(i, 1e-9).
double series_diode_current(double r, double d, double start, double tol) {
  // std::max answers its first argument when the second is not a number.
  double i = start > 0.0 ? start : std::max((d - 0.45) / r, 0.001 * d / r);
  for (int it = 0; it < kScalarIterations; ++it) {
    const double f = r * i + kNvt * std::log1p(i / kIs) - d;
    const double fp = r + kNvt / (i + kIs);
    const double next = std::max(i - f / fp, 0.0);
    const double step = std::fabs(next - i);
    i = next;
    if (step < tol * std::max(i, 1e-9)) break;
  }
  return i;
}

double slew_limited(double target, double ref, double s) { return std::max(ref - s, std::min(target, ref + s)); }

bool finite_inputs(double in1, double in2) { return std::isfinite(in1) && std::isfinite(in2); }

}  // namespace

AuxBlock AuxBlock::create(double dt, const ModelOptions& options) {
  AuxBlock b;
  b.dt = dt;
  aux_block_configure(b, options);
  return b;
}

void aux_block_configure(AuxBlock& b, const ModelOptions& options) {
  const std::optional<double> a = pot(options, skryte::CMP_AUX_POT_A());
  b.pot_a_ohms = a ? kPotATrack * *a : kPotADefault;
  const std::optional<double> pb = pot(options, skryte::CMP_AUX_POT_B());
  b.pot_b_ohms = pb ? std::max(kPotBTrack * *pb, 1.0) : kPotBDefault;
  b.slew_per_sample = options.opamp_macros ? options.opamp_slew * b.dt : kUnlimitedSlew;
  const double spread = options.opamp_macros ? options.opamp_offset : 0.0;
  b.offset_a = seeded_uniform(options.seed, skryte::CMP_AUX_OFFSET_A()) * spread;
  b.offset_b = seeded_uniform(options.seed, skryte::CMP_AUX_OFFSET_B()) * spread;
  b.net_diode_rs = 0.0;
}

double aux_block_substep(AuxBlock& b, double in1, double in2, double h) {
  if (!finite_inputs(in1, in2)) return b.v_out;
  const double s = b.slew_per_sample * h / b.dt;
  const double tol_i = b.fast ? 1e-5 : 1e-9;
  const double tol_v = b.fast ? 1e-4 : 1e-7;

  // Rectifier: charge through pot A and 57 kΩ, or discharge through 47 kΩ against the offset.
  const double d = in1 - b.rect_cap_v;
  double u = 0.0, i_cap = 0.0;
  if (d >= 0.0) {
    const double r = b.pot_a_ohms + 10000.0 + 47000.0;
    const double i = d == 0.0 ? 0.0 : series_diode_current(r, d, b.rect_i_charge, tol_i);
    b.rect_i_charge = i;
    u = std::min(kRectGain * ((b.pot_a_ohms + 10000.0) * i + b.offset_a), kRail);
    i_cap = i;
  } else {
    const double d2 = b.offset_a - d;
    const double i = d2 <= 0.0 ? 0.0 : series_diode_current(47000.0, d2, b.rect_i_discharge, tol_i);
    b.rect_i_discharge = i;
    u = std::min(22000.0 * i + kRectGain * b.offset_a, kRail);
    i_cap = -i;
  }
  b.rect_cap_v += h / kRectCap * i_cap;
  b.rect_out = slew_limited(u, b.rect_out, s);

  // Shaper: 39 kΩ from the 12 V rail, pot B to ground, the diode behind 56 kΩ.
  const double x = b.rect_out + b.offset_b;
  const double current = (kShaperRail - x) / 39000.0 - x / b.pot_b_ohms;
  double w = 56000.0 * current;
  if (current > 0.0) {
    w = std::clamp(b.shaper_diode_v, 0.0, 1.0);
    for (int it = 0; it < kScalarIterations; ++it) {
      const aux_diode::Law l = aux_diode::law(w);
      const double f = w / 56000.0 + l.i - current;
      const double next = std::max(w - f / (1.0 / 56000.0 + l.g), 0.0);
      const double step = std::fabs(next - w);
      w = next;
      if (step < tol_v) break;
    }
    b.shaper_diode_v = w;
  }

  // Output amplifier and the network behind it.
  double z = slew_limited(std::min(x - w, kRail), b.amp_out, s);
  const bool clipped = z >= kRail;
  if (clipped) z = kRail;
  const AuxBlock start = b;
  aux_network::network_substep(b, z, clipped ? kRClipped : kROut, in2, h);
  if (!clipped) {
    if (z + kRInside * ((z - b.v_drive) / kROut + (b.rect_out - z) / 56000.0) <= kRail) {
      b.amp_out = z;
      return b.v_out;
    }
    // The amplifier clips after all: the network solved again from the sub-step's start, so
    // that its capacitors advance once.
    b.v_drive = start.v_drive;
    b.v_hold1 = start.v_hold1;
    b.v_hold2 = start.v_hold2;
    b.v_link = start.v_link;
    b.v_out = start.v_out;
    b.i_cap_hold1 = start.i_cap_hold1;
    b.i_cap_hold2 = start.i_cap_hold2;
    b.i_cap_out = start.i_cap_out;
    aux_network::network_substep(b, kRail, kRClipped, in2, h);
  }
  b.amp_out = kRail - kRInside * (kRail - b.v_drive) / kRClipped;
  return b.v_out;
}

double aux_block_process(AuxBlock& b, double in1, double in2) {
  b.prev_out = b.v_out;
  if (!finite_inputs(in1, in2)) return b.v_out;
  const std::uint64_t n = b.substeps;
  if (n < 2) {
    aux_block_substep(b, in1, in2, b.dt);
    return b.v_out;
  }
  std::rotate(b.input_history.begin(), b.input_history.begin() + 1, b.input_history.end());
  b.input_history[3] = {in1, in2};
  const auto& [p0, p1, p2, p3] = b.input_history;
  const auto spline = [](double q0, double q1, double q2, double q3, double r) {
    return 0.5 * (2.0 * q1 + (q2 - q0) * r + (2.0 * q0 - 5.0 * q1 + 4.0 * q2 - q3) * r * r +
                  (3.0 * q1 - q0 - 3.0 * q2 + q3) * r * r * r);
  };
  const double h = b.dt / static_cast<double>(n);
  for (std::uint64_t i = 1; i <= n; ++i) {
    const double r = static_cast<double>(i) / static_cast<double>(n);
    aux_block_substep(b, spline(p0.first, p1.first, p2.first, p3.first, r),
                      spline(p0.second, p1.second, p2.second, p3.second, r), h);
  }
  return b.v_out;
}

}  // namespace solver
