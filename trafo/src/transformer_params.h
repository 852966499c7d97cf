// Transformer parameter record and its text form.
//
// A parameter text holds one "key = value" line per parameter; "#" starts a comment, lines
// without "=" and lines whose value is not a decimal number are skipped, a repeated key
// replaces its earlier value and unknown keys have no effect. All 16 keys must be present:
// a missing one is a violated invariant (base::fatal), since only built-in texts are read.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace trafo {

struct TransformerParams {
  double n1 = 0.0;     // primary turns
  double ratio = 0.0;  // turns ratio (kept; the model does not use it)
  double ae = 0.0;     // core cross-section, m^2
  double le = 0.0;     // magnetic path length, m
  double lg = 0.0;     // air-gap length, m
  double rp = 0.0;     // primary winding resistance, ohm
  double rsec = 0.0;   // secondary winding resistance, ohm
  double rl = 0.0;     // load resistance, ohm
  double llk = 0.0;    // leakage inductance, H
  double cs = 0.0;     // winding capacitance at the output, F
  double rc = 0.0;     // core-loss resistance, ohm
  double rs = 0.0;     // source resistance, ohm (kept; the state's source resistance is used)
  double ms = 0.0;     // saturation magnetisation, A/m
  double a = 0.0;      // anhysteretic shape parameter, A/m
  double k = 0.0;      // pinning parameter, A/m
  double c = 0.0;      // reversible fraction, 0..1

  bool operator==(const TransformerParams&) const = default;
};

using TransformerParamMap = std::map<std::string, double, std::less<>>;

// The built-in texts: set B (selector true) is the one the output stage uses.
std::string_view transformer_params_text(bool selector);

// Reads the built-in text chosen by selector.
TransformerParams transformer_params(bool selector);

// Reads every "key = number" line of text into a map (later lines win).
TransformerParamMap parse_transformer_param_map(std::string_view text);

// Reads text into the record; a missing key is fatal.
TransformerParams parse_transformer_params(std::string_view text);

// One value of a parsed map; a missing key is fatal ("params.txt: chýba `key`").
double transformer_param(const TransformerParamMap& map, std::string_view key);

}  // namespace trafo
