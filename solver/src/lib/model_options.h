// ModelOptions: the record a Circuit is compiled under. Texts are compared exactly; maps are
// keyed by component reference and hold one entry per reference. Records own all their
// texts, so copies are deep.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "solver/src/m3/tolerance.h"

namespace solver {

// A rail: net name and volts.
struct Supply {
  std::string net;
  double volts = 0.0;
};

// Pin key "ref.pin" connected to `net` instead of the netlist's net.
struct PinOverride {
  std::string pin;
  std::string net;
};

// A 1/f noise source added to a component: reference and level.
struct FlickerSource {
  std::string ref;
  double level = 0.0;
};

template <class V>
using RefMap = std::map<std::string, V, std::less<>>;

struct ModelOptions {
  std::vector<std::string> shorted_caps;  // become 1000 S when compiled without capacitors
  std::string input1;
  std::string input2;
  std::vector<Supply> supplies;
  std::vector<std::string> excluded;
  std::vector<PinOverride> pin_overrides;
  std::vector<std::string> aux_inputs;
  std::vector<std::string> unlimited_opamps;
  std::vector<std::string> linearized;
  std::vector<std::string> tolerance_exempt;
  std::vector<FlickerSource> flicker;
  std::vector<double> aux_input_r;  // ohms; inputs without an entry use 100
  RefMap<double> pots;              // position 0..1; missing pots sit at 0.5
  RefMap<std::uint8_t> switches;
  RefMap<double> resistances;   // ohms
  RefMap<double> capacitances;  // farads
  RefMap<double> inductances;   // henries
  double input1_volts = 0.0;
  double input2_volts = 0.0;
  double opamp_gain = 45000.0;
  double jfet_a_beta = 0.001;
  double jfet_a_vp = -2.5;
  double jfet_a_lambda = 0.02;
  double jfet_b_beta = 6.125e-4;
  double jfet_b_vp = 0.11;
  double jfet_b_lambda = 0.01;
  double jfet_a_n = 1.5;
  double opamp_gbw = 2.5e6;
  double opamp_slew = 1.6e7;
  double opamp_offset = 0.005;
  double opamp_vdb = 0.005;
  double opamp_kdb = 0.5;
  double diode_is_spread = 0.0;
  double diode_rs = 20.0;
  std::optional<std::vector<ToleranceRow>> tolerance_table;  // replaces the default table
  std::uint64_t seed = 1;
  double macro_supply = 12.0;
  double input_r = 100.0;
  bool supplies_on = true;
  bool opamp_macros = false;
  bool tolerances_on = false;
  bool prune_blocks = false;
  bool merge_series = false;
  bool sw_topology = false;
  bool noise_on = false;

  // The default record: the field defaults above plus the stored names (rails at +20 V and
  // -20 V, the stored potentiometers at 0.5, the three stored switches at 1, 1 and 0, the
  // stored capacitors to short and the stored input nets). Each call builds a new record.
  static ModelOptions base();

  ModelOptions clone() const { return *this; }
};

// The value factor of component `ref` under `options`: 1.0 unless `tolerances_on` and `ref`
// not exempt; otherwise tolerance_factor of the options' table (or, without one,
// TOLERANCES_M3) with the options' seed.
double tolerance_factor(const ModelOptions& options, std::string_view ref);

}  // namespace solver
