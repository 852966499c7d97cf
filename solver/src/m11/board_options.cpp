#include "solver/src/m11/board_options.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/src/fatal.h"
#include "solver/generated/m11_stored.h"
#include "solver/src/m11/band_data.h"

namespace solver {

namespace {

namespace st = skryte;

// A stored per-band list shorter than the band table is a fault of the stored data.
const std::vector<std::string>& band_list(const std::vector<std::string>& refs) {
  if (refs.size() < kBandCount) base::fatal("m11: band ref list shorter than 29");
  return refs;
}

const std::vector<std::string>& cap_list() {
  const std::vector<std::string>& refs = st::M11_BAND_CAPS();
  if (refs.size() < kBandCapCount) base::fatal("m11: band capacitor list shorter than 72");
  return refs;
}

double clamp01(double x) { return std::clamp(x, 0.0, 1.0); }

}  // namespace

ModelOptions m11_options() {
  ModelOptions o = ModelOptions::base();
  o.pots.clear();
  o.switches.clear();
  o.shorted_caps.clear();
  o.input1 = st::M11_INPUT1();
  o.input2 = st::M11_INPUT2();
  o.supplies = {{st::M11_RAIL_POS(), 15.0}, {st::M11_RAIL_NEG(), -15.0}};
  o.opamp_gain = 200000.0;
  o.opamp_macros = true;
  o.opamp_gbw = 2.5e6;
  o.opamp_slew = 1.3e7;
  o.opamp_offset = 0.005;
  o.opamp_vdb = 0.005;
  o.opamp_kdb = 0.0;
  o.diode_rs = 0.66;
  o.seed = 0;
  o.sw_topology = true;
  const auto& faders = band_list(st::M11_FADERS());
  const auto& trims_a = band_list(st::M11_TRIMS_A());
  const auto& trims_b = band_list(st::M11_TRIMS_B());
  for (std::size_t k = 0; k < kBandCount; ++k) {
    o.pots.insert_or_assign(faders[k], 0.5);
    o.pots.insert_or_assign(trims_a[k], BAND_TRIMS[0][k]);
    o.pots.insert_or_assign(trims_b[k], BAND_TRIMS[1][k]);
  }
  // set_level_pot(0.4486): LEVEL 0.5514, the 0 dB position of the level fader law.
  o.pots.insert_or_assign(st::M11_LEVEL_POT(), 0.44867655319148936);
  o.pots.insert_or_assign(st::M11_FURTHER_POT(), 0.5);
  o.switches.insert_or_assign(st::M11_EQ_SWITCH(), std::uint8_t{1});
  o.unlimited_opamps = st::M11_UNLIMITED_OPAMPS();
  return o;
}

double band_fader_position(double gain_db) { return clamp01((gain_db + 12.0) / 24.0); }

void set_band_slider(ModelOptions& options, std::size_t band, double x) {
  const auto& faders = band_list(st::M11_FADERS());
  if (band >= kBandCount) base::fatal("set_band_slider: band out of range");
  // 10 kΩ track: (1 − 70/10000)·x + 35/10000.
  options.pots.insert_or_assign(faders[band], clamp01(x) * 0.993 + 0.0035);
}

double level_pot_position(double x) {
  // 47 kΩ track: (1 − 70/47000)·x + 35/47000.
  return clamp01(x) * 0.9985106382978723 + 0.0007446808510638298;
}

void set_level_pot(ModelOptions& options, double x) {
  options.pots.insert_or_assign(st::M11_LEVEL_POT(), level_pot_position(x));
}

const std::string& m11_level_pot() { return st::M11_LEVEL_POT(); }

void set_eq_switch(ModelOptions& options, std::uint8_t position) {
  options.switches.insert_or_assign(st::M11_EQ_SWITCH(), position);
}

double prewarp_factor(double centre, double fs) {
  // Trapezoidal integration maps an analogue resonance at f_a to tan⁻¹-warped digital
  // frequency; scaling both reactances of a band by w / tan(w) puts the digital resonance
  // back on f. Near Nyquist (w ≥ 1.5) the band is left nominal.
  const double w = (centre * 3.141592653589793) / fs;
  // w = 0 (an unbounded rate) has the limit 1; a rate that is not positive keeps nominal.
  if (w > 0.0 && w < 1.5) return w / std::tan(w);
  return 1.0;
}

void prewarp_band_caps(ModelOptions& options, double fs) {
  const auto& refs = cap_list();
  for (std::size_t i = 0; i < kBandCapCount; ++i) {
    const double k = prewarp_factor(BAND_CENTRES[BAND_CAP_BANDS[i]], fs);
    options.capacitances.insert_or_assign(refs[i], k * BAND_CAPS[i]);
  }
}

}  // namespace solver
