/*
 * Builds and updates the model options of an equalizer whose bands are chosen by switches.
 * switched_eq_options starts from the base options, replaces what is specific to this circuit and
 * applies default positions; apply_switched_eq_settings then turns later settings into switch
 * states. Given a usable sample rate, it also scales the capacitors of each section to cancel the
 * frequency warping of the integration, always from the nominal lists kept here.
 */
#include "solver/src/lib/switched_eq.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>

#include "base/src/fatal.h"
#include "solver/generated/names_stored.h"
#include "solver/src/m5/tolerances_m5.h"

namespace solver {

namespace {

namespace st = skryte;

// Names and values are paired by index, so the nominal values must stand in the order of the
// stored names. The length check catches a missing entry, not a swapped one.
CapList cap_list(const std::vector<std::string>& names, std::span<const double> nominal) {
  if (names.size() != nominal.size()) base::fatal("switched equalizer: stored capacitor list of the wrong length");
  CapList out;
  for (std::size_t i = 0; i < names.size(); ++i) out.emplace_back(names[i], nominal[i]);
  return out;
}

// Positions count from 1. Out-of-range input goes to the nearest end: with last = 5, 0 becomes 1
// and 9 becomes 5.
std::size_t position(std::uint8_t p, std::size_t last) { return std::clamp<std::size_t>(p, 1, last); }

void set_switch(ModelOptions& o, std::string key, bool on) {
  o.switches.insert_or_assign(std::move(key), static_cast<std::uint8_t>(on ? 1 : 0));
}

// The two decks "{P}A_{i}" and "{P}B_{i}" of a section's switch.
void set_section(ModelOptions& o, const std::string& prefix, std::size_t count, std::size_t selected) {
  // As selected is clamped to 1..count by the caller, exactly one contact per deck is closed.
  for (std::size_t i = 1; i <= count; ++i) {
    set_switch(o, prefix + "A_" + std::to_string(i), i == selected);
    set_switch(o, prefix + "B_" + std::to_string(i), i == selected);
  }
}

void prewarp(ModelOptions& o, const CapList& caps, double f, double fs) {
  // Trapezoidal integration at fs warps f; w/tan(w) on the section's capacitors puts it back.
  const double w = 3.141592653589793 * f / fs;
  // For 10 kHz at 48 kHz, w = 0.6545 and k = 0.853. tan(w) has its pole at π/2, about 1.571, where
  // k would fall to zero, so from w = 1.4 (f about 0.446 fs) the nominal values are kept.
  const double k = w < 1.4 ? w / std::tan(w) : 1.0;
  // Scaling starts from the nominal value, not from the stored one, so repeated calls do not
  // accumulate.
  for (const auto& [name, nominal] : caps) o.capacitances.insert_or_assign(name, nominal * k);
}

}  // namespace

// The list is built on the first call and then shared, so the returned reference stays valid.
const CapList& SWITCHED_EQ_LOW_CAPS() {
  static const CapList caps = cap_list(st::SEQ_LOW_CAPS(), std::array{1e-6, 1e-6, 3.3e-7, 1.5e-7, 6.8e-8, 1.5e-8,
                                                                      4.7e-9, 2.2e-9, 1e-9, 4.7e-10, 1.5e-8});
  return caps;
}

const CapList& SWITCHED_EQ_MID_CAPS() {
  static const CapList caps = cap_list(st::SEQ_MID_CAPS(), std::array{4.7e-8, 3.3e-8, 4.7e-8, 3.3e-8, 1.5e-8, 1e-8,
                                                                      6.8e-7, 4.7e-7, 6.8e-7, 4.7e-7, 2.2e-7, 1.5e-7});
  return caps;
}

const CapList& SWITCHED_EQ_HIGH_CAPS() {
  static const CapList caps = cap_list(st::SEQ_HIGH_CAPS(), std::array{2.2e-8, 1.5e-8, 2.2e-8, 1.5e-8, 2.2e-8, 1e-6,
                                                                       1e-7, 6.8e-8, 4.7e-8, 3.3e-8, 4.7e-8});
  return caps;
}

const CapList& SWITCHED_EQ_FOURTH_CAPS() {
  static const CapList caps = cap_list(st::SEQ_FOURTH_CAPS(), std::array{4.7e-10, 1e-9, 1e-9, 1e-9, 1e-9});
  return caps;
}

ModelOptions switched_eq_options() {
  ModelOptions o = ModelOptions::base();
  o.pots.clear();
  o.switches.clear();
  o.shorted_caps.clear();
  o.supplies.clear();
  o.input1 = st::SEQ_INPUT1();
  o.input2 = st::SEQ_INPUT2();
  o.opamp_gain = 200000.0;
  o.opamp_macros = true;
  o.seed = 0;
  o.unlimited_opamps = st::SEQ_UNLIMITED_OPAMPS();
  o.tolerance_table = TOLERANCES_M5();
  o.sw_topology = true;
  // Must follow the clearing of the switches above. Without a rate no capacitance is scaled.
  apply_switched_eq_settings(o, SwitchedEqSettings{1, 0, 1, 3, 3, 3, {6, 6, 6}, 1}, std::nullopt);
  return o;
}

void apply_switched_eq_settings(ModelOptions& o, const SwitchedEqSettings& s, std::optional<double> fs) {
  const std::size_t low = position(s.low, 5);
  const std::size_t mid = position(s.mid, 6);
  const std::size_t high = position(s.high, 5);
  const std::size_t fourth = position(s.fourth, 5);
  // The common state goes first, so the specific assignments below win for any name that is in
  // both.
  for (const std::string& name : st::SEQ_SWITCHES_ALL()) o.switches.insert_or_assign(name, s.all);
  o.switches.insert_or_assign(st::SEQ_SWITCH_4(), s.fourth_switch);
  o.switches.insert_or_assign(st::SEQ_SWITCH_5(), s.fifth_switch);
  set_section(o, st::SEQ_PREFIX_LOW(), 5, low);
  set_section(o, st::SEQ_PREFIX_MID(), 6, mid);
  set_section(o, st::SEQ_PREFIX_HIGH(), 5, high);
  const std::vector<std::string>& steps = st::SEQ_STEP_SWITCHES();
  if (steps.size() != s.steps.size()) base::fatal("switched equalizer: three eleven-step switches expected");
  for (std::size_t k = 0; k < steps.size(); ++k) {
    const std::size_t selected = position(s.steps[k], 11);
    for (std::size_t i = 1; i <= 11; ++i) set_switch(o, steps[k] + "_" + std::to_string(i), i == selected);
  }
  for (std::size_t i = 1; i <= 5; ++i) {
    set_switch(o, st::SEQ_FOURTH_R1() + std::to_string(i), i == fourth);
    set_switch(o, st::SEQ_FOURTH_R2() + std::to_string(i), i == fourth);
  }
  // A rate that is not finite and positive would put w outside (0, π/2), where w/tan(w) turns
  // capacitances negative or huge.
  if (!fs || !std::isfinite(*fs) || !(*fs > 0.0)) return;
  // The frequency table holds high at 0..4, low at 5..9, mid at 10..15 and fourth at 16..20; mid
  // position 6 reads index 15. All capacitors of a section get the factor of its selected
  // frequency. After an early return above, capacitances from a previous call remain.
  prewarp(o, SWITCHED_EQ_LOW_CAPS(), SWITCHED_EQ_FREQUENCIES[5 + low - 1], *fs);
  prewarp(o, SWITCHED_EQ_MID_CAPS(), SWITCHED_EQ_FREQUENCIES[10 + mid - 1], *fs);
  prewarp(o, SWITCHED_EQ_HIGH_CAPS(), SWITCHED_EQ_FREQUENCIES[high - 1], *fs);
  prewarp(o, SWITCHED_EQ_FOURTH_CAPS(), SWITCHED_EQ_FREQUENCIES[16 + fourth - 1], *fs);
}

}  // namespace solver
