// Rules of the semiconductor part kinds: diodes, LEDs, Zeners, bipolar transistors, the two
// JFET kinds and the six-transistor P-channel MOSFET array. None of them can fail.
#include <algorithm>
#include <array>
#include <limits>
#include <string>

#include "solver/src/lib/detail/compile_rules.h"
#include "solver/src/lib/part_hash.h"
#include "solver/src/m3/tolerance.h"

namespace solver::detail {

namespace {

namespace h = part_hashes;

// In A²/Hz per siemens: multiplied by a conductance it gives thermal current noise density. 4 *
// 1.380649e-23 * 300 = 1.6567788e-20.
constexpr double kFourKT = 1.6567788e-20;  // 4kT at 300 K
constexpr double kTwoQ = 3.204353268e-19;  // shot-noise factor 2q
constexpr double kThermalV = 0.025852;     // kT/q at 300 K

// Parameters that depend on the transistor type: polarity (npn false means PNP), saturation
// current in A, forward emission coefficient and forward current gain. The reverse gain is the
// same for all rows and is set in compile_bjt.
struct BjtRow {
  std::uint64_t hash;
  bool npn;
  double is_, nf, bf;
};

constexpr std::array<BjtRow, 10> kBjtRows{{
    {h::kBjtKC810, true, 1e-14, 1.0, 300.0},
    {h::kBjtKC309B, false, 1.25e-12, 1.25, 290.0},
    {h::kBjtKC307B, false, 1.25e-12, 1.25, 290.0},
    {h::kBjtKF517, true, 1e-14, 1.0, 60.0},
    {h::kBjtKF506, false, 1e-14, 1.0, 100.0},
    {h::kBjtKC148, true, 8e-13, 1.18, 315.0},
    {h::kBjtKFY46, true, 1e-14, 1.0, 100.0},
    {h::kBjtKFY18, false, 1e-14, 1.0, 100.0},
    {h::kBjtKC509, true, 1e-14, 1.0, 300.0},
    {h::kBjtKC238A, true, 1.1e-11, 1.33, 162.0},
}};

// Value hash of a text as written; an empty text matches no listed value.
std::uint64_t value_hash(const NetlistComponent& comp) { return part_hash(comp.value); }

// Pin 1 is the cathode and pin 2 the anode. The series-resistance value is tested first, then the
// list of ideal diodes, then the remaining values, so the first match wins. When either pin has no
// node, nothing is emitted.
void compile_diode(CompileContext& ctx, const NetlistComponent& comp) {
  const auto k = ctx.pin(comp.ref, "1");
  const auto a = ctx.pin(comp.ref, "2");
  if (!k || !a) return;
  const ModelOptions& o = ctx.options;
  const std::uint64_t vh = value_hash(comp);
  if (!comp.value.empty() && vh == h::kDiodeSeriesR) {
    // Two parameter pairs go with the series resistance: below 5 ohm 4.1e-9 A and 1.93, from
    // exactly 5 ohm upwards 2.5e-9 A and 1.75.
    const bool low_rs = o.diode_rs < 5.0;
    const double is0 = low_rs ? 4.1e-9 : 2.5e-9;
    const double n = low_rs ? 1.93 : 1.75;
    // The spread is drawn from the seed and the reference, and scales the saturation current only.
    // With u = 0.5 and a spread of 0.1, 2.5e-9 becomes 2.625e-9 A.
    const double u = seeded_uniform(o.seed, comp.ref);
    ctx.out.devices.push_back(
        DiodeRs{.a = *a, .k = *k, .is_ = is0 * (1.0 + u * o.diode_is_spread), .n = n, .rs = o.diode_rs});
    return;
  }
  double is_ = 2.5e-9;
  double n = 1.75;
  // Being listed as ideal outranks the value text: a listed germanium diode gets 1e-14 and 1.0,
  // not 2e-6 and 1.3.
  if (contains(ctx.stored.ideal_diodes, comp.ref)) {
    is_ = 1e-14;
    n = 1.0;
  } else if (vh == h::kDiodeGermanium) {
    is_ = 2e-6;
    n = 1.3;
  } else if (vh == h::kDiodeRectifierA || vh == h::kDiodeRectifierB) {
    is_ = 1e-9;
    n = 1.9;
  }
  ctx.out.devices.push_back(Diode{.a = *a, .k = *k, .is_ = is_, .n = n});
}

void compile_led(CompileContext& ctx, const NetlistComponent& comp) {
  const auto k = ctx.pin(comp.ref, "1");
  const auto a = ctx.pin(comp.ref, "2");
  if (!k || !a) return;
  const std::uint64_t vh = value_hash(comp);
  // A smaller saturation current means a higher forward voltage. By the diode equation with n = 2
  // at 300 K, 10 mA drops about 1.62 V for the red value, 2.97 V for the green one and 2.14 V for
  // any other.
  const double is_ = vh == h::kLedRed ? 2.7e-16 : vh == h::kLedGreen ? 1.2e-27 : 1e-20;
  ctx.out.devices.push_back(Diode{.a = *a, .k = *k, .is_ = is_, .n = 2.0});
}

void compile_zener(CompileContext& ctx, const NetlistComponent& comp) {
  const auto k = ctx.pin(comp.ref, "1");
  const auto a = ctx.pin(comp.ref, "2");
  if (!k || !a) return;
  const double vz = value_hash(comp) == h::kZener12 ? 11.221 : 15.7;
  ctx.out.devices.push_back(Diode{.a = *a, .k = *k, .is_ = 1e-9, .n = 1.7, .vz = vz});
}

void compile_bjt(CompileContext& ctx, const NetlistComponent& comp) {
  const auto c = ctx.pin(comp.ref, "1");
  const auto b = ctx.pin(comp.ref, "2");
  const auto e = ctx.pin(comp.ref, "3");
  if (!c || !b || !e) return;
  const ModelOptions& o = ctx.options;
  const std::uint64_t hash = part_hash(comp.part);
  // The row is chosen by part text, not by value, and is dereferenced without a test: each hash
  // that part_kind maps to bjt must have a row in kBjtRows.
  const auto row = std::find_if(kBjtRows.begin(), kBjtRows.end(), [&](const BjtRow& r) { return r.hash == hash; });
  Bjt q{.c = *c,
        .b = *b,
        .e = *e,
        .is_ = row->is_,
        .nf = row->nf,
        .bf = row->bf,
        .br = 5.0,
        .npn = row->npn,
        .nq = o.noise_on ? kTwoQ : 0.0};
  // The partitioner replaces the NaN expansion point by the operating point.
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  if (contains(o.linearized, comp.ref)) q.lin = std::pair{nan, nan};
  ctx.out.devices.push_back(q);
  if (!o.noise_on) return;
  // The flicker source sits between base and emitter, beside the transistor already emitted. Only
  // the first entry for a reference counts; later duplicates are ignored.
  const auto f = std::find_if(o.flicker.begin(), o.flicker.end(),
                              [&](const FlickerSource& s) { return s.ref == comp.ref; });
  if (f != o.flicker.end()) ctx.out.devices.push_back(Noise1f{.a = *b, .b = *e, .amp2 = f->level});
}

void compile_jfet(CompileContext& ctx, const NetlistComponent& comp, PartKind kind) {
  const auto d = ctx.pin(comp.ref, "1");
  const auto g = ctx.pin(comp.ref, "2");
  const auto s = ctx.pin(comp.ref, "3");
  if (!d || !g || !s) return;
  const ModelOptions& o = ctx.options;
  // A zero coefficient switches the noise off while the device itself stays the same.
  const double nb = o.noise_on ? kFourKT : 0.0;
  if (kind == PartKind::jfet_a) {
    ctx.out.devices.push_back(Njfet{.d = *d,
                                    .g = *g,
                                    .s = *s,
                                    .beta = o.jfet_a_beta,
                                    .vp = o.jfet_a_vp,
                                    .lambda = o.jfet_a_lambda,
                                    .ns = o.jfet_a_n * kThermalV,
                                    .nb = nb});
  } else {
    // A fixed smoothing scale of 1.5 kT/q.
    ctx.out.devices.push_back(Njfet{.d = *d,
                                    .g = *g,
                                    .s = *s,
                                    .beta = o.jfet_b_beta,
                                    .vp = o.jfet_b_vp,
                                    .lambda = o.jfet_b_lambda,
                                    .ns = 0.038778,
                                    .nb = nb});
  }
}

// Gates on pins 1..6, drains on pins 14..9, common source on pin 7.
void compile_pmos_array(CompileContext& ctx, const NetlistComponent& comp) {
  const auto s = ctx.pin(comp.ref, "7");
  // The source is common to all six transistors, so without it the whole array is dropped.
  if (!s) return;
  for (int k = 1; k <= 6; ++k) {
    const auto g = ctx.pin(comp.ref, std::to_string(k));
    // Gate and drain pin numbers add up to 15: gate 1 goes with drain 14, gate 6 with drain 9.
    const auto d = ctx.pin(comp.ref, std::to_string(15 - k));
    // An unwired gate or drain skips only its own transistor; the others are still emitted.
    if (!g || !d) continue;
    ctx.out.devices.push_back(Pmos{.d = *d, .g = *g, .s = *s, .kp = 4.2e-4, .vt = -1.0, .lambda = 0.01});
  }
}

}  // namespace

void compile_semiconductor(CompileContext& ctx, const NetlistComponent& comp, PartKind kind) {
  switch (kind) {
    case PartKind::diode: compile_diode(ctx, comp); return;
    case PartKind::led: compile_led(ctx, comp); return;
    case PartKind::zener: compile_zener(ctx, comp); return;
    case PartKind::bjt: compile_bjt(ctx, comp); return;
    case PartKind::jfet_a:
    case PartKind::jfet_b: compile_jfet(ctx, comp, kind); return;
    case PartKind::pmos_array: compile_pmos_array(ctx, comp); return;
    // Kinds that are not semiconductors add no device here.
    default: return;
  }
}

}  // namespace solver::detail
