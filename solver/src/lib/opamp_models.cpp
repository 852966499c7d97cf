/*
 * Compiles op-amp components into circuit devices and finds the external capacitors that
 * compensate some of them. A part's hash selects its sections, and each section becomes either a
 * one-stage OpAmp or an OpAmp2 with an internal node that carries gain and bandwidth. The
 * two-stage kinds differ only in how they fill a TwoStageModel, which a shared routine then emits.
 * Externally compensated kinds read their capacitance from the context's groups and alt_caps, so
 * those lists must be filled before compile_opamp runs.
 */
#include "solver/src/lib/opamp_models.h"

#include <algorithm>
#include <array>
#include <optional>

#include "solver/src/lib/detail/compile_rules.h"
#include "solver/src/lib/part_hash.h"
#include "solver/src/m3/tolerance.h"
#include "solver/src/value/value.h"

namespace solver {

namespace {

namespace h = part_hashes;

// The output pin, last in each triple, also names the section's internal node and its offset key,
// so the second section of U1 uses "U1_x7" and "U1.vio7".
constexpr std::array<OpampSection, 4> kQuad{{{"3", "2", "1"}, {"5", "6", "7"}, {"10", "9", "8"}, {"12", "13", "14"}}};
constexpr std::array<OpampSection, 2> kDual{{{"3", "2", "1"}, {"5", "6", "7"}}};
constexpr std::array<OpampSection, 1> kExtComp{{{"5", "4", "10"}}};
constexpr std::array<OpampSection, 1> kSingle{{{"3", "2", "6"}}};
constexpr std::array<OpampSection, 1> kHalfA{{{"3", "2", "1"}}};
constexpr std::array<OpampSection, 1> kHalfB{{{"5", "6", "7"}}};

// A fixed parameter row of a macro-model op-amp; c <= 0 means the capacitance comes from
// find_compensation_caps_alt.
struct MacroRow {
  std::uint64_t hash;
  double gm, ilim, vmax, rout, a0, c, offset, vn2;
};

// Unity-gain frequency gm / (2 pi C): 1 MHz with 1.8849555921538757e-4 S and 30 pF, 5 MHz with
// 3.141592653589793e-4 S and 10 pF; slew rate ilim / C.
constexpr std::array<MacroRow, 6> kMacroRows{{
    {h::kOpampMacro748, 1.8849555921538757e-4, 1.5e-5, 13.0, 75.0, 130000.0, 0.0, 0.001, 5.29e-16},
    {h::kOpampMacro741, 1.8849555921538757e-4, 1.5e-5, 13.0, 75.0, 200000.0, 3e-11, 0.001, 5.29e-16},
    {h::kOpampMacro501, 3.141592653589793e-4, 3e-5, 13.0, 150.0, 45000.0, 1e-11, 0.002, 5.29e-16},
    {h::kOpampMacro156, 3.141592653589793e-4, 1.2e-4, 12.5, 50.0, 300000.0, 1e-11, 0.003, 1.44e-16},
    {h::kOpampMacroDualB, 1.8849555921538757e-4, 2.4e-5, 13.0, 75.0, 160000.0, 3e-11, 0.001, 2.025e-15},
    {h::kOpampMacroDualA, 1.8849555921538757e-4, 2.4e-5, 13.0, 75.0, 160000.0, 3e-11, 0.001, 2.025e-15},
}};

constexpr double kTwoPi = 6.283185307179586;
// Unlimited sections: an input-stage current and a swing no circuit reaches.
constexpr double kUnlimitedIlim = 1000.0;
constexpr double kUnlimitedVmax = 1e6;

// Pins on no net never match; comparing the optionals directly would treat two unconnected pins as
// joined.
bool same_net(const std::optional<std::string>& a, const std::optional<std::string>& b) { return a && b && *a == *b; }

struct SectionNodes {
  std::size_t p, m, o, x;
  double u;  // scatter of the input offset
};

// The nodes of a section and its offset scatter; none when a pin has no node (the section is
// skipped), an error when its internal node is missing.
base::Result<std::optional<SectionNodes>> section_nodes(const detail::CompileContext& ctx, const NetlistComponent& comp,
                                                        const OpampSection& s) {
  const auto p = ctx.pin(comp.ref, s.p);
  const auto m = ctx.pin(comp.ref, s.m);
  const auto o = ctx.pin(comp.ref, s.o);
  if (!p || !m || !o) return std::optional<SectionNodes>{};
  std::string x_name = comp.ref;
  x_name.append("_x").append(s.o);
  // The circuit is const here, so the internal node must have been numbered before compilation; it
  // is looked up, not created.
  const auto x = ctx.circuit.nodes.find(x_name);
  if (x == ctx.circuit.nodes.end()) {
    std::string msg = comp.ref;
    msg.append(": chýba vnútorný uzol sekcie ").append(s.o);
    return base::err(std::move(msg));
  }
  // The output pin in the key gives each section of a package its own draw, repeatable for the
  // same seed.
  std::string key = comp.ref;
  key.append(".vio").append(s.o);
  return std::optional<SectionNodes>{SectionNodes{*p, *m, *o, x->second, seeded_uniform(ctx.options.seed, key)}};
}

// The per-section model of a two-stage op-amp: its OpAmp2 figures (ilim and vmax as limited;
// voff = scatter * offset), the internal node's conductance gx and capacitance cx to ground, and
// the conductance of a resistor between the inputs (none when 0).
struct TwoStageModel {
  double gm, ilim, vmax, gout, offset, vdb, kdb, vn2, gx, cx;
  // Stays at exactly 0.0 for models that leave it out, which lets the emitter compare it with 0.0
  // directly.
  double g_inputs = 0.0;
};

// Emits, for each connected section, the amplifier, the load of its internal node and the optional
// input resistor. The unlimited flag replaces only ilim and vmax; gm, gx and cx stay, so open-loop
// gain and bandwidth do not change with it.
base::Status compile_two_stage(detail::CompileContext& ctx, const NetlistComponent& comp,
                               std::span<const OpampSection> sections, const TwoStageModel& model, bool unlimited) {
  for (const OpampSection& s : sections) {
    auto nodes = section_nodes(ctx, comp, s);
    PELM_TRY(nodes);
    if (!nodes->has_value()) continue;
    const SectionNodes& n = **nodes;
    ctx.out.devices.push_back(OpAmp2{.p = n.p,
                                     .m = n.m,
                                     .x = n.x,
                                     .o = n.o,
                                     .gm = model.gm,
                                     .ilim = unlimited ? kUnlimitedIlim : model.ilim,
                                     .vmax = unlimited ? kUnlimitedVmax : model.vmax,
                                     .gout = model.gout,
                                     .voff = n.u * model.offset,
                                     .vdb = model.vdb,
                                     .kdb = model.kdb,
                                     .vn2 = model.vn2});
    // Node 0 is ground. The ratio gm / gx sets the open-loop gain, for example 0.01 S over 2.22e-7
    // S gives 45000.
    ctx.out.devices.push_back(R{.a = n.x, .b = 0, .g = model.gx});
    if (model.g_inputs != 0.0) ctx.out.devices.push_back(R{.a = n.p, .b = n.m, .g = model.g_inputs});
    // In the form without capacitors, gx alone loads the internal node and the bandwidth plays no
    // part.
    if (ctx.include_capacitors) ctx.out.capacitors.push_back({n.x, 0, model.cx});
  }
  return {};
}

// One-stage form with fixed pins and no internal node. A component with an unconnected pin among
// the three is left out without an error.
void compile_single(detail::CompileContext& ctx, const NetlistComponent& comp) {
  const auto p = ctx.pin(comp.ref, "3");
  const auto m = ctx.pin(comp.ref, "2");
  const auto o = ctx.pin(comp.ref, "6");
  if (!p || !m || !o) return;
  double gain = ctx.options.opamp_gain;
  // A cap, not a fixed value: the default gain of 45000 becomes 300, while a continuation step at
  // 100 keeps 100.
  if (detail::contains(ctx.stored.low_gain_opamps, comp.ref)) gain = std::min(gain, 300.0);
  ctx.out.devices.push_back(OpAmp{.p = *p, .m = *m, .o = *o, .gain = gain, .vmax = 13.0, .gout = 0.006666666666666667});
  ctx.out.devices.push_back(R{.a = *p, .b = *m, .g = 2.8571428571428573e-6});  // 350 kOhm between the inputs
}

base::Status compile_simple(detail::CompileContext& ctx, const NetlistComponent& comp, bool unlimited) {
  const ModelOptions& o = ctx.options;
  const auto sections = opamp_sections(part_hash(comp.part));
  // Without macros each section is a plain OpAmp at the option gain, needs no internal node and
  // ignores the unlimited flag.
  if (!o.opamp_macros) {
    for (const OpampSection& s : sections) {
      const auto p = ctx.pin(comp.ref, s.p);
      const auto m = ctx.pin(comp.ref, s.m);
      const auto out = ctx.pin(comp.ref, s.o);
      if (!p || !m || !out) continue;
      ctx.out.devices.push_back(OpAmp{.p = *p, .m = *m, .o = *out, .gain = o.opamp_gain, .vmax = 13.0, .gout = 0.01});
    }
    return {};
  }
  // gm 0.01 S into Cx gives the unity-gain frequency opamp_gbw; gx the open-loop gain.
  const double cx = 0.01 / (o.opamp_gbw * kTwoPi);
  // With the default options cx is about 6.37e-10 F, ilim about 0.0102 A and gx about 2.22e-7 S.
  // Lowering opamp_gain raises gx only, so cx and the slew limit stay put. Both opamp_gbw and
  // opamp_gain are divisors and must not be zero. The bounds keep vdb positive and kdb between 0
  // and 0.95.
  const TwoStageModel model{.gm = 0.01,
                            .ilim = o.opamp_slew * cx,
                            .vmax = 13.0,
                            .gout = 0.01,
                            .offset = o.opamp_offset,
                            .vdb = std::max(o.opamp_vdb, 1e-4),
                            .kdb = std::clamp(o.opamp_kdb, 0.0, 0.95),
                            .vn2 = o.noise_on ? 1.225e-15 : 0.0,
                            .gx = 0.01 / o.opamp_gain,
                            .cx = cx};
  return compile_two_stage(ctx, comp, sections, model, unlimited);
}

base::Status compile_extcomp(detail::CompileContext& ctx, const NetlistComponent& comp, bool unlimited,
                             double g_scale) {
  const auto group = std::find_if(ctx.groups.begin(), ctx.groups.end(),
                                  [&](const CompensationGroup& g) { return g.opamp == comp.ref; });
  // find_compensation_caps drops op-amps without a readable positive capacitance, so they end
  // here, before cc is used as a divisor.
  if (group == ctx.groups.end()) return base::err(comp.ref + ": bez kompenzačného C");
  const double cc = group->capacitance;
  // The internal node carries 30 pF; Cc sets the unity-gain frequency to 0.003 / Cc Hz and the
  // slew rate to 0.0015 / Cc V/s.
  const double gm = (0.003 / cc) * kTwoPi * 3e-11;
  // For a Cc of 3 nF the unity-gain frequency is 1 MHz and the slew rate 0.5 V/µs, which gives gm
  // = 1.885e-4 S and ilim = 1.5e-5 A. The default macro_supply of 12 V gives a vmax of 10.7 V.
  const TwoStageModel model{.gm = gm,
                            .ilim = (0.0015 / cc) * 3e-11,
                            .vmax = ctx.options.macro_supply - 1.3,
                            .gout = 0.006666666666666667,
                            .offset = 0.002,
                            .vdb = 1e-4,
                            .kdb = 0.0,
                            .vn2 = ctx.options.noise_on ? 1e-16 : 0.0,
                            .gx = gm / (45000.0 * g_scale),
                            .cx = 3e-11,
                            .g_inputs = 4e-6};  // 250 kOhm between the inputs
  return compile_two_stage(ctx, comp, opamp_sections(part_hash(comp.part)), model, unlimited);
}

base::Status compile_macro(detail::CompileContext& ctx, const NetlistComponent& comp, bool unlimited, double g_scale) {
  const std::uint64_t hash = part_hash(comp.part);
  const auto row = std::find_if(kMacroRows.begin(), kMacroRows.end(),
                                [&](const MacroRow& r) { return r.hash == hash; });
  // The row is used without a test for the end of the table, so each part classed as opamp_macro
  // must have a row in kMacroRows.
  double c = row->c;
  // Only this part takes its capacitance from the circuit. When several capacitors qualify, the
  // first one in alt_caps is used.
  if (hash == h::kOpampMacro748) {
    const auto found = std::find_if(ctx.alt_caps.begin(), ctx.alt_caps.end(),
                                    [&](const CompensationCap& cap) { return cap.opamp == comp.ref; });
    if (found == ctx.alt_caps.end()) return base::err(comp.ref + ": " + comp.part + " bez kompenzačného C");
    c = found->capacitance;
  }
  // The open-loop gain is a0 * g_scale: at the default opamp_gain the scale is 0.225, so a row
  // with a0 = 200000 gets 45000. Bandwidth and slew rate do not follow the scale, as gm, ilim and
  // c are left alone.
  const TwoStageModel model{.gm = row->gm,
                            .ilim = row->ilim,
                            .vmax = row->vmax,
                            .gout = 1.0 / row->rout,
                            .offset = row->offset,
                            .vdb = 1e-4,
                            .kdb = 0.0,
                            .vn2 = ctx.options.noise_on ? row->vn2 : 0.0,
                            .gx = row->gm / (row->a0 * g_scale),
                            .cx = c};
  return compile_two_stage(ctx, comp, opamp_sections(hash), model, unlimited);
}

}  // namespace

// The spans view constants of static storage, so callers may keep them. An unknown hash gives an
// empty span, for which the compile loops emit nothing.
std::span<const OpampSection> opamp_sections(std::uint64_t part_hash) {
  switch (part_hash) {
    case h::kOpampQuad: return kQuad;
    case h::kOpampDual: return kDual;
    case h::kOpampExtComp: return kExtComp;
    case h::kOpampMacro748:
    case h::kOpampMacro741:
    case h::kOpampMacro501:
    case h::kOpampMacro156: return kSingle;
    case h::kOpampMacroDualB: return kHalfB;
    case h::kOpampMacroDualA: return kHalfA;
    default: return {};
  }
}

// Compares pins 1 and 2 of the other resistors and capacitors with three pins of each op-amp.
// Resistors on pin 3 and capacitors on pin 9 are only recorded as members; the capacitor on pin 12
// supplies the value. Rows follow netlist order.
std::vector<CompensationGroup> find_compensation_caps(const Circuit& circuit) {
  const Netlist& nl = circuit.netlist;
  std::vector<CompensationGroup> rows;
  for (const NetlistComponent& p : nl.components) {
    if (part_hash(p.part) != h::kOpampExtComp) continue;
    const auto p3 = pin_net_name(nl, p.ref, "3");
    const auto p12 = pin_net_name(nl, p.ref, "12");
    const auto p9 = pin_net_name(nl, p.ref, "9");
    CompensationGroup group{p.ref, {}, 0.0};
    bool ok = false;
    for (const NetlistComponent& q : nl.components) {
      if (q.ref == p.ref) continue;
      const auto q1 = pin_net_name(nl, q.ref, "1");
      const auto q2 = pin_net_name(nl, q.ref, "2");
      const std::uint64_t hq = part_hash(q.part);
      if (hq == h::kResistor) {
        if (same_net(q1, p3) || same_net(q2, p3)) group.members.push_back(q.ref);
      } else if (hq == h::kCapacitor) {
        // Pin 12 is tested first, so a capacitor between pins 12 and 9 counts as the compensation
        // capacitor and is listed once.
        if (same_net(q1, p12) || same_net(q2, p12)) {
          group.members.push_back(q.ref);
          // A capacitance of zero would make the unity-gain frequency infinite: not readable.
          const auto c = parse_capacitance(q.value);
          // Each capacitor on pin 12 sets both the flag and the value anew, so with several of
          // them the last in netlist order decides.
          ok = c.has_value() && *c > 0.0;
          group.capacitance = ok ? *c : 0.0;
        } else if (same_net(q1, p9) || same_net(q2, p9)) {
          group.members.push_back(q.ref);
        }
      }
    }
    // A group without a usable capacitance is dropped together with its members.
    if (ok) rows.push_back(std::move(group));
  }
  return rows;
}

// Here the capacitor must bridge pins 1 and 8 of the op-amp itself. One op-amp can give several
// rows, in netlist order.
std::vector<CompensationCap> find_compensation_caps_alt(const Circuit& circuit) {
  const Netlist& nl = circuit.netlist;
  std::vector<CompensationCap> rows;
  for (const NetlistComponent& p : nl.components) {
    if (part_hash(p.part) != h::kOpampMacro748) continue;
    const auto p1 = pin_net_name(nl, p.ref, "1");
    const auto p8 = pin_net_name(nl, p.ref, "8");
    if (!p1 || !p8) continue;
    for (const NetlistComponent& q : nl.components) {
      if (q.part != part_text::kCapacitor) continue;
      const auto q1 = pin_net_name(nl, q.ref, "1");
      const auto q2 = pin_net_name(nl, q.ref, "2");
      if (!q1 || !q2) continue;
      // Either orientation counts, since a capacitor's pin numbering has no meaning for the
      // circuit.
      if (!((*q1 == *p1 && *q2 == *p8) || (*q1 == *p8 && *q2 == *p1))) continue;
      if (const auto c = parse_capacitance(q.value)) rows.push_back({p.ref, q.ref, *c});
    }
  }
  return rows;
}

namespace detail {

// Chooses the rule for the kind; errors from the two-stage kinds pass through unchanged. The
// unlimited flag has no effect on opamp_single, whose rule does not receive it.
base::Status compile_opamp(CompileContext& ctx, const NetlistComponent& comp, PartKind kind) {
  const bool unlimited = contains(ctx.options.unlimited_opamps, comp.ref);
  // The DC start lowers opamp_gain; the macro kinds follow it through this factor.
  const double g_scale = std::min(ctx.options.opamp_gain / 200000.0, 1.0);
  // The scale is 0.225 at a gain of 45000 and 1.5e-5 at a gain of 3; above 200000 it stays at 1.0,
  // so table gains are never raised. The single and simple kinds read opamp_gain directly instead.
  switch (kind) {
    case PartKind::opamp_single: compile_single(ctx, comp); return {};
    case PartKind::opamp_simple: return compile_simple(ctx, comp, unlimited);
    case PartKind::opamp_extcomp: return compile_extcomp(ctx, comp, unlimited, g_scale);
    case PartKind::opamp_macro: return compile_macro(ctx, comp, unlimited, g_scale);
    // Kinds that are not op-amps add nothing and count as success.
    default: return {};
  }
}

}  // namespace detail

}  // namespace solver
