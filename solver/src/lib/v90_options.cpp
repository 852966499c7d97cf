#include "solver/src/lib/v90_options.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/src/env.h"
#include "base/src/fatal.h"
#include "solver/generated/names_stored.h"
#include "solver/src/lib/dc_analysis.h"
#include "solver/src/lib/model_lookups.h"
#include "solver/src/lib/part_hash.h"
#include "solver/src/m3/tolerance.h"
#include "solver/src/value/value.h"

namespace solver {

namespace {

namespace st = skryte;

// A stored list of pot names shorter than its positions is a fault of the stored data.
const std::vector<std::string>& pot_list(const std::vector<std::string>& names, std::size_t count) {
  if (names.size() < count) base::fatal("v90: pot list shorter than its positions");
  return names;
}

void set_pots(ModelOptions& o, const std::vector<std::string>& names, std::span<const double> positions) {
  const auto& list = pot_list(names, positions.size());
  for (std::size_t i = 0; i < positions.size(); ++i) o.pots.insert_or_assign(list[i], positions[i]);
}

// The finite numbers among the comma-separated pieces of `text`; a piece that is no number, or
// reads as infinity or NaN, is skipped.
std::vector<double> finite_pieces(std::string_view text) {
  std::vector<double> out;
  for (;;) {
    const std::size_t comma = text.find(',');
    if (const auto v = parse_value_with_unit(text.substr(0, comma), {})) out.push_back(*v);
    if (comma == std::string_view::npos) return out;
    text.remove_prefix(comma + 1);
  }
}

bool tight_tolerance(std::string_view ref) {
  const ToleranceTable& table = TOLERANCES_M3();
  const auto row = std::find_if(table.begin(), table.end(), [&](const ToleranceRow& r) { return r.ref == ref; });
  return row != table.end() && row->hi <= 0.021;
}

bool listed(const std::vector<std::string>& list, std::string_view s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// ln 10 and ln 1000: the 1/f level per decade and over 20 Hz..20 kHz.
constexpr double kLn10 = 2.302585092994046;
constexpr double kLn1000 = 6.907755278982137;
// A hundredth of 4kT at 300 K, and the audio band in Hz: a hundredth of a resistor's thermal
// noise power over the band is kHundredthFourKT / R · kAudioBand.
constexpr double kHundredthFourKT = 1.6567788e-22;
constexpr double kAudioBand = 19980.0;
// The base current of the PNP row: Is / beta_f with Vt·n = 1.25 · 0.025852.
constexpr double kPnpVtN = 0.032315;
constexpr double kPnpIs = 1.25e-12;
constexpr double kPnpBeta = 290.0;

}  // namespace

ModelOptions v90_base_options() {
  ModelOptions o = ModelOptions::base();
  o.pots.clear();
  for (const std::string& pot : st::V90_BASE_POTS()) o.pots.insert_or_assign(pot, 0.5);
  o.switches.clear();
  o.switches.insert_or_assign(st::V90_BASE_SWITCH(), std::uint8_t{1});
  o.opamp_gain = 200000.0;
  o.shorted_caps = st::V90_SHORTED_CAPS();
  o.input1 = st::V90_INPUT1();
  o.input2 = st::V90_INPUT2();
  o.supplies = {{st::V90_RAIL_POS(), 15.0}, {st::V90_RAIL_NEG(), -15.0}};
  o.jfet_a_beta = 0.002;
  o.jfet_a_vp = -2.0;
  o.jfet_a_lambda = 0.02;
  return o;
}

ModelOptions v90_options(bool allow_env) {
  ModelOptions o = v90_base_options();
  o.opamp_gain = 200000.0;
  o.diode_rs = 0.66;
  o.jfet_a_beta = 8.93e-4;
  o.jfet_a_vp = -2.8;
  o.jfet_a_lambda = 0.02;
  if (allow_env) {
    if (const auto text = base::env_var("V90_JFET_BVP")) {
      const std::vector<double> v = finite_pieces(*text);
      if (v.size() == 2) {
        o.jfet_a_beta = v[0] * 0.001;  // mA/V² to A/V²
        o.jfet_a_vp = v[1];
        o.jfet_a_lambda = 0.02;
      }
    }
  }
  o.jfet_a_n = 3.2;
  constexpr double kTrims[] = {0.0004, 0.002, 0.0014, 0.9998, 0.649, 0.5, 0.3991, 0.2443, 0.02};
  set_pots(o, st::V90_TRIM_POTS(), kTrims);
  o.excluded = st::V90_EXCLUDED();
  return o;
}

ModelOptions v90_options_env() { return v90_options(true); }

ModelOptions v90_unit_options(std::uint64_t unit) {
  ModelOptions o = v90_options(false);
  o.opamp_macros = true;
  o.diode_is_spread = 0.3;
  o.seed = unit;
  // ±5 % beta and ±3 % pinch-off from the unit's seed.
  o.jfet_a_beta *= 1.0 + 0.05 * seeded_uniform(unit, st::V90_SCATTER_BETA());
  o.jfet_a_vp *= 1.0 + 0.03 * seeded_uniform(unit, st::V90_SCATTER_VP());
  o.tolerances_on = true;
  o.tolerance_exempt = st::V90_TOLERANCE_EXEMPT();
  o.noise_on = true;
  if (unit == 1) {
    constexpr double kUnit1[] = {0.2152, 0.2909, 0.651};
    set_pots(o, st::V90_UNIT1_POTS(), kUnit1);
  } else if (unit == 2) {
    constexpr double kUnit2[] = {0.4326, 0.0887, 0.327};
    set_pots(o, st::V90_UNIT2_POTS(), kUnit2);
  } else {
    o.tolerances_on = false;
  }
  return o;
}

base::Status v90_flicker_levels(ModelOptions& options, const Circuit& circuit, double x_lo, double x_hi, double x_fixed,
                                const FlickerSettings& settings) {
  // The operating point without any 1/f source of an earlier call.
  ModelOptions dc = options.clone();
  dc.flicker.clear();
  base::Result<OperatingPoint> op = analysis_driver(circuit, dc);
  PELM_TRY(op);
  const auto volts = [&](const std::string& ref, const char* pin) {
    return alias_value(circuit, op->voltages, ref + "." + pin);
  };
  std::vector<FlickerSource> found;
  for (const NetlistComponent& comp : circuit.netlist.components) {
    if (listed(options.excluded, comp.ref)) continue;
    const std::uint64_t hash = part_hash(comp.part);
    if (hash == part_hashes::kResistor) {
      const auto v1 = volts(comp.ref, "1");
      const auto v2 = volts(comp.ref, "2");
      if (!v1 || !v2) continue;
      const auto r = parse_resistance(comp.value);
      if (!r) return base::err(comp.ref + ": hodnota");
      const double rt = *r * tolerance_factor(options, comp.ref);
      const double u = tight_tolerance(comp.ref)
                           ? x_fixed
                           : x_lo + (x_hi - x_lo) * 0.5 * (seeded_uniform(options.seed, "flick." + comp.ref) + 1.0);
      const double v = std::fabs(*v1 - *v2) * u;
      const double level = (v * v) / (rt * kLn10 * rt);
      // The 1/f noise over 20 Hz..20 kHz against a hundredth of the thermal noise.
      if (level * kLn1000 > kHundredthFourKT / rt * kAudioBand) found.push_back({comp.ref, level});
    } else if (hash == part_hashes::kBjtKC309B && settings.include_pnp) {
      const auto vb = volts(comp.ref, "2");
      const auto ve = volts(comp.ref, "3");
      if (!vb || !ve) continue;
      const double ib = std::exp((*ve - *vb) / kPnpVtN) * kPnpIs / kPnpBeta;
      found.push_back({comp.ref, settings.kf * std::pow(std::max(ib, 0.0), settings.af)});
    }
  }
  options.flicker = std::move(found);
  return {};
}

void v90_set_aux_input(ModelOptions& options, bool connect) {
  const std::string& a = st::V90_AUX_PIN_A();
  const std::string& b = st::V90_AUX_PIN_B();
  const std::string& node = st::V90_AUX_NODE();
  std::erase_if(options.pin_overrides, [&](const PinOverride& p) { return p.pin == a || p.pin == b; });
  std::erase(options.aux_inputs, node);
  if (connect) {
    options.pin_overrides.push_back({a, node});
    options.pin_overrides.push_back({b, node});
    options.aux_inputs.push_back(node);
  }
}

}  // namespace solver
