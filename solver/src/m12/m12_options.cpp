/*
 * Builds the twin board's options record and changes its controls in place. m12_options starts
 * from the 29-band record and overwrites what differs; the setters then replace single entries,
 * keyed by the stored refs. Faders and capacitors are addressed by position in their stored lists,
 * so the order of those lists has to match the band tables. The low-gain record is built
 * separately and shares none of these steps.
 */
#include "solver/src/m12/m12_options.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/src/fatal.h"
#include "solver/generated/m11_stored.h"
#include "solver/generated/m12_stored.h"
#include "solver/src/lib/board_option_records.h"
#include "solver/src/m11/board_options.h"
#include "solver/src/m12/m12_band_data.h"

namespace solver {

namespace {

namespace st = skryte;

// Stored lists shorter than the band tables are a fault of the stored data.
const std::vector<std::string>& fader_list() {
  const std::vector<std::string>& refs = st::M12_FADERS();
  if (refs.size() < kM12BandCount) base::fatal("m12: fader list shorter than 10");
  return refs;
}

const std::vector<std::string>& cap_list() {
  const std::vector<std::string>& refs = st::M12_BAND_CAPS();
  if (refs.size() < kM12BandCapCount) base::fatal("m12: band capacitor list shorter than 27");
  return refs;
}

// 47 kΩ track, the wiper 35 Ω short of each end: (1 − 70/47000)·x + 35/47000.
double track_47k(double x) { return std::clamp(x, 0.0, 1.0) * 0.9985106382978723 + 0.0007446808510638298; }

}  // namespace

ModelOptions m12_options() {
  // The 29-band board's record, but with the base record's op-amp macro constants, the twin
  // board's faders and level pot, no trimmers and no further pot.
  ModelOptions o = m11_options();
  // Only these five constants go back to the base record; the op-amp gain keeps the value from
  // m11_options.
  const ModelOptions base = ModelOptions::base();
  o.opamp_gbw = base.opamp_gbw;
  o.opamp_slew = base.opamp_slew;
  o.opamp_offset = base.opamp_offset;
  o.opamp_vdb = base.opamp_vdb;
  o.opamp_kdb = base.opamp_kdb;
  // Has to come before the inserts below, or the 29-band board's pots would stay in the record.
  o.pots.clear();
  // 0.5 is also what track_47k gives for x = 0.5, so a new record equals one with each slider set
  // to its middle.
  for (const std::string& fader : fader_list()) o.pots.insert_or_assign(fader, 0.5);
  // m12_set_level_pot(0.5128).
  o.pots.insert_or_assign(st::M12_LEVEL_POT(), 0.5127809361702128);
  o.unlimited_opamps = st::M12_UNLIMITED_OPAMPS();
  return o;
}

void m12_set_band_slider(ModelOptions& options, std::size_t band, double x) {
  const auto& faders = fader_list();
  if (band >= faders.size()) base::fatal("m12_set_band_slider: band out of range");
  // The end stops never reach 0 or 1: x = 0 stores about 0.00074 and x = 1 about 0.99926.
  options.pots.insert_or_assign(faders[band], track_47k(x));
}

void m12_set_level_pot(ModelOptions& options, double x) {
  options.pots.insert_or_assign(st::M12_LEVEL_POT(), track_47k(x));
}

void m12_set_eq_switch(ModelOptions& options, std::uint8_t position) { set_eq_switch(options, position); }

void m12_prewarp_band_caps(ModelOptions& options, double fs) {
  const auto& refs = cap_list();
  for (std::size_t i = 0; i < kM12BandCapCount; ++i) {
    const double k = prewarp_factor(M12_BAND_CENTRES[M12_BAND_CAP_BANDS[i]], fs);
    // Scales the nominal value, not the one already in the record, so a second call with another
    // fs replaces the first scaling instead of compounding it.
    options.capacitances.insert_or_assign(refs[i], k * M12_BAND_CAPS[i]);
  }
}

ModelOptions low_gain_board_options() {
  ModelOptions o = low_gain_options();
  o.opamp_gain = 45000.0;
  o.supplies = {{st::M11_RAIL_POS(), 15.0}, {st::M11_RAIL_NEG(), -15.0}};
  o.excluded = st::M12_LOW_GAIN_EXCLUDED_A();
  const auto& back = st::M12_LOW_GAIN_EXCLUDED_B();
  // List B is appended as it stands, so the combined list is neither sorted nor cleared of
  // duplicates.
  o.excluded.insert(o.excluded.end(), back.begin(), back.end());
  o.aux_inputs = {st::M12_LOW_GAIN_AUX()};
  o.linearized = st::M12_LOW_GAIN_LINEARIZED();
  return o;
}

}  // namespace solver
