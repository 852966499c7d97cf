/*
 * Walks the components in netlist order, turns each into devices by a rule chosen from its part
 * hash, and then adds the sources. The rules share one CompileContext, which holds the inputs, the
 * compensation look-ups and the growing output. Rules that read values go through component_value,
 * so overrides and range checks act alike everywhere, and errors travel up through PELM_TRY before
 * any output is handed over. Inductors and coils end in push_inductor, and potentiometers in
 * potentiometer_halves.
 */
#include "solver/src/lib/compile_circuit.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "base/src/numfmt.h"
#include "solver/generated/stored_items.h"
#include "solver/src/lib/detail/compile_rules.h"
#include "solver/src/lib/part_hash.h"
#include "solver/src/m3/tolerance.h"
#include "solver/src/value/value.h"

namespace solver {

namespace {

// Thermal current-noise density of a conductance G is 4kT * G (T = 300 K).
constexpr double kFourKT = 1.6567788e-20;
// A closed switch, and a capacitor shorted in the DC form.
constexpr double kSwitchG = 10.0;
// As a conductance this is 1 mOhm, a hundred times stiffer than the 0.1 Ohm of a closed switch.
constexpr double kShortG = 1000.0;
constexpr double kSupplyR = 0.1;
constexpr double kAuxInputR = 100.0;

// The first entry for a reference wins. The pointer leads into the options' own list, so it is
// good only while that record is alive and unchanged.
const FlickerSource* flicker_of(const ModelOptions& o, std::string_view ref) {
  const auto it = std::find_if(o.flicker.begin(), o.flicker.end(),
                               [&](const FlickerSource& f) { return f.ref == ref; });
  return it == o.flicker.end() ? nullptr : &*it;
}

// Selects both the text parser and the accepted range in component_value.
enum class Quantity { resistance, capacitance, inductance };

// The value a rule uses: the override of the reference, else the value text read for the
// quantity. Values that cannot be used are refused like unreadable texts: resistances must be
// finite and above zero, capacitances finite and not negative, inductances finite (an
// override reads as its number in the message).
base::Result<double> component_value(const RefMap<double>& overrides, const NetlistComponent& comp, Quantity q) {
  // An override wins outright: the value text is then not even parsed, so an unreadable text does
  // no harm. An override of 0 is refused for a resistance but accepted for a capacitance. An
  // inductance of −5 passes here too, and push_inductor then makes it a short.
  std::optional<double> v;
  std::string shown;
  if (const auto it = overrides.find(comp.ref); it != overrides.end()) {
    v = it->second;
    shown = base::fmt_display(it->second);
  } else {
    switch (q) {
      case Quantity::resistance: v = parse_resistance(comp.value); break;
      case Quantity::capacitance: v = parse_capacitance(comp.value); break;
      case Quantity::inductance: v = parse_inductance(comp.value); break;
    }
    shown = comp.value;
  }
  // The emptiness test comes first because the later tests dereference v. Infinity and NaN are
  // refused here for all three quantities.
  bool usable = v.has_value() && std::isfinite(*v);
  if (usable && q == Quantity::resistance) usable = *v > 0.0;
  if (usable && q == Quantity::capacitance) usable = *v >= 0.0;
  if (!usable) return value_error(comp.ref, shown);
  return *v;
}

std::string internal_name(std::string_view ref, std::string_view suffix) {
  std::string s(ref);
  s.append(suffix);
  return s;
}

// Tolerance is applied to the resistance before it is inverted, and the thermal noise uses the
// same toleranced value. With 10 kOhm and a factor of 1.01, rt is 10100, g about 9.9e-5 S and s2
// about 1.64e-24 A²/Hz. Flicker noise is added only while noise is on and the reference is listed.
base::Status compile_resistor(detail::CompileContext& ctx, const NetlistComponent& comp) {
  const auto a = ctx.pin(comp.ref, "1");
  const auto b = ctx.pin(comp.ref, "2");
  if (!a || !b) return {};
  auto r = component_value(ctx.options.resistances, comp, Quantity::resistance);
  PELM_TRY(r);
  const double rt = *r * tolerance_factor(ctx.options, comp.ref);
  ctx.out.devices.push_back(R{.a = *a, .b = *b, .g = 1.0 / rt});
  if (ctx.options.noise_on) {
    ctx.out.devices.push_back(Noise{.a = *a, .b = *b, .s2 = kFourKT / rt, .x = 0.0});
    if (const FlickerSource* f = flicker_of(ctx.options, comp.ref)) {
      ctx.out.devices.push_back(Noise1f{.a = *a, .b = *b, .amp2 = f->level});
    }
  }
  return {};
}

// The value is fixed at 1 kOhm: value text, overrides and tolerance play no part, and no noise
// source is added, so this rule cannot fail.
void compile_resistor_1k(detail::CompileContext& ctx, const NetlistComponent& comp) {
  const auto a = ctx.pin(comp.ref, "1");
  const auto b = ctx.pin(comp.ref, "2");
  if (!a || !b) return;
  ctx.out.devices.push_back(R{.a = *a, .b = *b, .g = 0.001});
}

base::Status compile_capacitor(detail::CompileContext& ctx, const NetlistComponent& comp) {
  // A capacitor claimed in alt_caps adds nothing here in either form, even when it is listed in
  // shorted_caps. The test precedes the value look-up, so its text is not read here.
  if (std::any_of(ctx.alt_caps.begin(), ctx.alt_caps.end(),
                  [&](const CompensationCap& c) { return c.capacitor == comp.ref; })) {
    return {};
  }
  const auto a = ctx.pin(comp.ref, "1");
  const auto b = ctx.pin(comp.ref, "2");
  if (!a || !b) return {};
  if (ctx.include_capacitors) {
    auto c = component_value(ctx.options.capacitances, comp, Quantity::capacitance);
    PELM_TRY(c);
    ctx.out.capacitors.push_back({*a, *b, *c * tolerance_factor(ctx.options, comp.ref)});
  } else if (detail::contains(ctx.options.shorted_caps, comp.ref)) {
    ctx.out.devices.push_back(R{.a = *a, .b = *b, .g = kShortG});
  }
  return {};
}

base::Status compile_inductor(detail::CompileContext& ctx, const NetlistComponent& comp) {
  const auto a = ctx.pin(comp.ref, "1");
  const auto b = ctx.pin(comp.ref, "2");
  if (!a || !b) return {};
  // The value is needed in the DC form as well, because its sign decides between a gyrator and a
  // short. No tolerance factor is applied to inductances.
  auto l = component_value(ctx.options.inductances, comp, Quantity::inductance);
  PELM_TRY(l);
  auto x = ctx.circuit.internal_node(comp.ref, "_xl");
  PELM_TRY(x);
  push_inductor(ctx.out.devices, ctx.out.capacitors, ctx.include_capacitors, *a, *b, *x, *l);
  return {};
}

base::Status compile_coil(detail::CompileContext& ctx, const NetlistComponent& comp, PartKind kind) {
  const auto a = ctx.pin(comp.ref, "1");
  const auto b = ctx.pin(comp.ref, "2");
  if (!a || !b) return {};
  // A coil does not parse its value text: the text only selects between 0.1 H with 25 Ohm and, on
  // a hash match, 0.012 H with 5 Ohm. Overrides then replace either figure separately. The
  // contains() tests guarantee that component_value takes the override and never falls back to the
  // text.
  double l = 0.1;
  double r = 25.0;
  if (!comp.value.empty() && part_hash(comp.value) == part_hashes::kCoilSmall) {
    l = 0.012;
    r = 5.0;
  }
  if (ctx.options.inductances.contains(comp.ref)) {
    auto v = component_value(ctx.options.inductances, comp, Quantity::inductance);
    PELM_TRY(v);
    l = *v;
  }
  if (ctx.options.resistances.contains(comp.ref)) {
    auto v = component_value(ctx.options.resistances, comp, Quantity::resistance);
    PELM_TRY(v);
    r = *v;
  }
  if (kind == PartKind::coil_lr) {
    auto e = ctx.circuit.internal_node(comp.ref, "_e");
    PELM_TRY(e);
    auto xl = ctx.circuit.internal_node(comp.ref, "_xl");
    PELM_TRY(xl);
    // The inductance sits at pin 1 and the resistance at pin 2, with "_e" between them.
    push_inductor(ctx.out.devices, ctx.out.capacitors, ctx.include_capacitors, *e, *a, *xl, l);
    // When "_e" is an auxiliary input, compile_sources connects that node to ground through the
    // input's own resistance. The series resistor to pin 2 is then left out, so r has no effect on
    // this coil.
    if (!detail::contains(ctx.options.aux_inputs, internal_name(comp.ref, "_e"))) {
      ctx.out.devices.push_back(R{.a = *e, .b = *b, .g = 1.0 / r});
    }
  } else {
    auto m = ctx.circuit.internal_node(comp.ref, "_m");
    PELM_TRY(m);
    auto xl = ctx.circuit.internal_node(comp.ref, "_xl");
    PELM_TRY(xl);
    // The mirrored order: the resistance sits at pin 1 and the inductance at pin 2, joined at
    // "_m".
    ctx.out.devices.push_back(R{.a = *a, .b = *m, .g = 1.0 / r});
    push_inductor(ctx.out.devices, ctx.out.capacitors, ctx.include_capacitors, *m, *b, *xl, l);
  }
  return {};
}

void compile_switch_spst(detail::CompileContext& ctx, const NetlistComponent& comp) {
  const auto it = ctx.options.switches.find(comp.ref);
  // Only state 1 conducts. An unlisted switch or any other state adds no device, which leaves the
  // contact open.
  if (it == ctx.options.switches.end() || it->second != 1) return;
  const auto a = ctx.pin(comp.ref, "1");
  const auto b = ctx.pin(comp.ref, "2");
  if (!a || !b) return;
  ctx.out.devices.push_back(R{.a = *a, .b = *b, .g = kSwitchG});
}

void compile_switch_spdt(detail::CompileContext& ctx, const NetlistComponent& comp) {
  const auto it = ctx.options.switches.find(comp.ref);
  // Pin 2 is the common contact. State 0, also assumed for an unlisted switch, joins it to pin 3,
  // and any other state joins it to pin 1. One side therefore conducts whenever all three pins
  // have nodes.
  const std::uint8_t s = it == ctx.options.switches.end() ? std::uint8_t{0} : it->second;
  const auto a = ctx.pin(comp.ref, "1");
  const auto b = ctx.pin(comp.ref, "2");
  const auto c = ctx.pin(comp.ref, "3");
  if (!a || !b || !c) return;
  ctx.out.devices.push_back(R{.a = *b, .b = s != 0 ? *a : *c, .g = kSwitchG});
}

base::Status compile_potentiometer(detail::CompileContext& ctx, const NetlistComponent& comp) {
  const auto a = ctx.pin(comp.ref, "1");
  const auto b = ctx.pin(comp.ref, "2");
  const auto c = ctx.pin(comp.ref, "3");
  if (!a || !b || !c) return {};
  auto r = component_value(ctx.options.resistances, comp, Quantity::resistance);
  PELM_TRY(r);
  // Tolerance scales the whole track, so it leaves the division ratio alone. A 100 kOhm track at
  // position 0.25 gives 25 kOhm from pin 1 to the wiper and 75 kOhm from the wiper to pin 3. A
  // potentiometer without a setting stands at 0.5.
  const double track = *r * tolerance_factor(ctx.options, comp.ref);
  const auto it = ctx.options.pots.find(comp.ref);
  const PotHalves h = potentiometer_halves(track, it == ctx.options.pots.end() ? 0.5 : it->second);
  ctx.out.devices.push_back(R{.a = *a, .b = *b, .g = 1.0 / h.r1});
  ctx.out.devices.push_back(R{.a = *b, .b = *c, .g = 1.0 / h.r2});
  if (ctx.options.noise_on) {
    ctx.out.devices.push_back(Noise{.a = *a, .b = *b, .s2 = kFourKT / h.r1, .x = 0.0});
    ctx.out.devices.push_back(Noise{.a = *b, .b = *c, .s2 = kFourKT / h.r2, .x = 0.0});
  }
  return {};
}

base::Status compile_component(detail::CompileContext& ctx, const NetlistComponent& comp, PartKind kind) {
  // There is no default label, so a compiler's switch warning can point out a newly added PartKind
  // that has no rule.
  switch (kind) {
    case PartKind::resistor: return compile_resistor(ctx, comp);
    case PartKind::resistor_1k: compile_resistor_1k(ctx, comp); return {};
    case PartKind::capacitor: return compile_capacitor(ctx, comp);
    case PartKind::inductor: return compile_inductor(ctx, comp);
    case PartKind::coil_lr:
    case PartKind::coil_rl: return compile_coil(ctx, comp, kind);
    case PartKind::switch_spst: compile_switch_spst(ctx, comp); return {};
    case PartKind::switch_spdt: compile_switch_spdt(ctx, comp); return {};
    case PartKind::potentiometer: return compile_potentiometer(ctx, comp);
    case PartKind::diode:
    case PartKind::led:
    case PartKind::zener:
    case PartKind::bjt:
    case PartKind::jfet_a:
    case PartKind::jfet_b:
    case PartKind::pmos_array: detail::compile_semiconductor(ctx, comp, kind); return {};
    case PartKind::opamp_single:
    case PartKind::opamp_simple:
    case PartKind::opamp_extcomp:
    case PartKind::opamp_macro: return detail::compile_opamp(ctx, comp, kind);
  }
  return {};
}

// Rails, then the two signal inputs, then the auxiliary inputs, each looked up by name in the
// node map.
void compile_sources(detail::CompileContext& ctx) {
  const ModelOptions& o = ctx.options;
  const NodeMap& nodes = ctx.circuit.nodes;
  std::vector<Device>& devices = ctx.out.devices;
  if (o.supplies_on) {
    // Rails are voltage sources behind 0.1 Ohm in both forms, unlike the inputs below.
    for (const Supply& s : o.supplies) add_norton_source(nodes, s.net, s.volts, kSupplyR, devices);
  }
  const auto input = [&](const std::string& name, double volts, double r) {
    // In the transient form `volts` is unused and just the source resistance goes to ground: 100
    // Ohm becomes 0.01 S. A name without a node is passed over without an error.
    if (ctx.include_capacitors) {
      if (const auto it = nodes.find(name); it != nodes.end())
        devices.push_back(R{.a = it->second, .b = 0, .g = 1.0 / r});
    } else {
      add_norton_source(nodes, name, volts, r, devices);
    }
  };
  input(o.input1, o.input1_volts, o.input_r);
  input(o.input2, o.input2_volts, o.input_r);
  for (std::size_t i = 0; i < o.aux_inputs.size(); ++i) {
    // A resistance list shorter than the input list is allowed: the remaining inputs get 100 Ohm,
    // and surplus resistances are ignored.
    input(o.aux_inputs[i], 0.0, i < o.aux_input_r.size() ? o.aux_input_r[i] : kAuxInputR);
  }
}

}  // namespace

namespace detail {

bool contains(std::span<const std::string> list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

StoredRefs stored_refs() { return {skryte::OPAMP_LOW_GAIN_REFS(), skryte::IDEAL_DIODE_REFS()}; }

base::Result<CompiledCircuit> compile_with(const Circuit& circuit, const ModelOptions& options, bool include_capacitors,
                                           StoredRefs stored) {
  // The initialisers are positional and must follow the field order of CompileContext. Both
  // compensation look-ups run once, before the loop, and take the circuit alone, so
  // options.excluded has no influence on what they find.
  CompileContext ctx{circuit,
                     options,
                     include_capacitors,
                     stored,
                     find_compensation_caps_alt(circuit),
                     find_compensation_caps(circuit),
                     {}};
  // A network leaves out most of the board: one hash look-up per component instead of a
  // walk of the list.
  const std::unordered_set<std::string_view> excluded(options.excluded.begin(), options.excluded.end());
  for (const NetlistComponent& comp : circuit.netlist.components) {
    if (excluded.contains(comp.ref)) continue;
    // Members of a compensation group get no devices from their own part rule, whatever their
    // kind.
    if (std::any_of(ctx.groups.begin(), ctx.groups.end(),
                    [&](const CompensationGroup& g) { return contains(g.members, comp.ref); })) {
      continue;
    }
    const auto kind = part_kind(part_hash(comp.part));
    // A part whose hash has no kind is skipped without an error, so it is simply absent from the
    // compiled circuit.
    if (!kind) continue;
    PELM_TRY(compile_component(ctx, comp, *kind));
  }
  compile_sources(ctx);
  return std::move(ctx.out);
}

}  // namespace detail

base::Result<CompiledCircuit> compile_circuit(const Circuit& circuit, const ModelOptions& options,
                                              bool include_capacitors) {
  return detail::compile_with(circuit, options, include_capacitors, detail::stored_refs());
}

// At position 0 a 10 kOhm track gives r1 = 0.01 Ohm and r2 = 9999.99 Ohm, so neither conductance
// 1/r1 nor 1/r2 divides by zero. Positions outside 0..1 end at the same limits.
PotHalves potentiometer_halves(double track, double position) {
  // The clamp keeps both halves of the track finite.
  const double p = std::clamp(position, 1e-6, 0.999999);
  return {track * p, track * (1.0 - p)};
}

base::Result<double> potentiometer_track(const Circuit& circuit, const ModelOptions& options, std::string_view ref) {
  const auto& comps = circuit.netlist.components;
  const auto it = std::find_if(comps.begin(), comps.end(), [&](const NetlistComponent& c) { return c.ref == ref; });
  if (it == comps.end()) return base::err(std::string(ref) + ": nie je v obvode");
  // These are the same value and tolerance steps as in compile_potentiometer, so passing the
  // result to potentiometer_halves reproduces the compiled halves. Both places must change
  // together.
  base::Result<double> r = component_value(options.resistances, *it, Quantity::resistance);
  PELM_TRY(r);
  return *r * tolerance_factor(options, ref);
}

void push_inductor(std::vector<Device>& devices, std::vector<CapacitorItem>& capacitors, bool include_capacitors,
                   std::size_t a, std::size_t b, std::size_t x, double l) {
  // The negated comparison also sends NaN into the short. The gyrator is absent in this branch, so
  // the 1 S to ground is what keeps node x from floating and its matrix row from being empty.
  if (!(l > 0.0)) {
    devices.push_back(R{.a = a, .b = b, .g = 1000.0});
    devices.push_back(R{.a = x, .b = 0, .g = 1.0});
    return;
  }
  // A gyrator of g loaded by C on its second port presents C / g^2 at its first.
  devices.push_back(Gyr{.a = a, .b = b, .c = x, .d = 0, .g = 0.001});
  // For l = 0.1 H the load is 1e-7 F, and 1e-7 / (0.001)² gives back 0.1 H. Without the capacitor,
  // in the DC form, no current can leave x, which forces the voltage between a and b to zero: the
  // inductor acts as a DC short.
  if (include_capacitors) capacitors.push_back({x, 0, l * 0.001 * 0.001});
}

}  // namespace solver
