// Circuit elements of the nodal solver.
//
// Node numbering: node 0 is ground (voltage 0, no row or column); node k >= 1 is unknown
// k - 1 of a solution vector. Every node number stored in a device is at most the number of
// unknowns of the system that holds it. All parameters are f64 in SI units.
//
// A Device is a tagged union of thirteen kinds; each kind is a plain aggregate whose fields
// are listed in their declared order (which is also the order of the text form) and default
// to zero (optional fields to absent), so devices are built with designated initialisers:
//   Device d = Diode{.a = 1, .k = 0, .is_ = 1e-14, .n = 1.0};
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace solver {

// Resistor: current a -> b is g * (Va - Vb).
struct R {
  std::size_t a = 0, b = 0;
  double g = 0.0;  // S
};

// Junction diode with optional reverse breakdown.
struct Diode {
  std::size_t a = 0, k = 0;                 // anode, cathode
  double is_ = 0.0;                         // saturation current, A
  double n = 0.0;                           // emission coefficient
  std::optional<double> vz = std::nullopt;  // reverse breakdown voltage, V; absent: none
};

// Bipolar transistor, Ebers-Moll transport model.
struct Bjt {
  std::size_t c = 0, b = 0, e = 0;
  double is_ = 0.0;           // transport saturation current, A
  double nf = 0.0;            // emission coefficient of both junctions
  double bf = 0.0, br = 0.0;  // forward and reverse current gains
  bool npn = false;           // true: NPN, false: PNP
  double nq = 0.0;            // shot-noise factor: density nq |I| A^2/Hz; 0 = noiseless
  double xc = 0.0, xb = 0.0;  // collector and base noise values of the current sample
  // Fixed expansion point (vbe, vbc) of a linearised transistor; absent: full model.
  std::optional<std::pair<double, double>> lin = std::nullopt;
};

// P-channel MOSFET, smoothed square law. Conducts when vsg + vt > 0 (vt = -2 for a 2 V
// threshold).
struct Pmos {
  std::size_t d = 0, g = 0, s = 0;
  double kp = 0.0;      // A/V^2
  double vt = 0.0;      // V, signed
  double lambda = 0.0;  // 1/V
};

// Diode with series resistance, solved in closed form through the Wright omega function.
struct DiodeRs {
  std::size_t a = 0, k = 0;
  double is_ = 0.0;
  double n = 0.0;
  double rs = 0.0;  // Ohm
};

// N-channel JFET, smoothed square law.
struct Njfet {
  std::size_t d = 0, g = 0, s = 0;
  double beta = 0.0;    // A/V^2
  double vp = 0.0;      // pinch-off voltage, negative for a depletion device
  double lambda = 0.0;  // 1/V
  double ns = 0.0;      // smoothing scale of the overdrive, V (at least 0.001 is used)
  double nb = 0.0;      // channel-noise factor; 0 = noiseless
  double xn = 0.0;      // noise value of the current sample
};

// Operational amplifier as a limited voltage amplifier.
struct OpAmp {
  std::size_t p = 0, m = 0, o = 0;
  double gain = 0.0;
  double vmax = 0.0;  // output swing limit, V
  double gout = 0.0;  // output conductance, S
};

// Operational-amplifier macro model: transconductance input stage into an internal node x,
// output stage following x with an optional crossover dead band.
struct OpAmp2 {
  std::size_t p = 0, m = 0, x = 0, o = 0;
  double gm = 0.0;    // S
  double ilim = 0.0;  // input-stage current limit, A
  double vmax = 0.0;  // swing limit of x, V
  double gout = 0.0;  // S
  double voff = 0.0;  // input offset, V
  double vdb = 0.0;   // dead-band width, V
  double kdb = 0.0;   // dead-band depth; 0 = none
  double vn2 = 0.0;   // input voltage-noise density, V^2/Hz; 0 = none
  double xn = 0.0;    // input noise voltage of the current sample, V
  double inj = 0.0;   // constant current leaving the output node, A
};

// Current source: drives lambda * i into a and out of b.
struct Isrc {
  std::size_t a = 0, b = 0;
  double i = 0.0;
};

// White-noise current source: drives x into a and out of b (not scaled by lambda).
struct Noise {
  std::size_t a = 0, b = 0;
  double s2 = 0.0;  // A^2/Hz
  double x = 0.0;   // source current of the current sample
};

// 1/f-noise current source: a sum of six decade-spaced one-pole sections.
struct Noise1f {
  std::size_t a = 0, b = 0;
  double amp2 = 0.0;  // level of the 1/f density (below 0 counts as 0)
  double dt = 0.0;    // cached time step, s
  double a0 = 0.0;    // cached pole exp(-4 pi dt)
  std::array<double, 6> y{};
  double x = 0.0;  // source current of the current sample
};

// Gyrator: current leaving a is g * (Vc - Vd), current leaving c is -g * (Va - Vb).
struct Gyr {
  std::size_t a = 0, b = 0, c = 0, d = 0;
  double g = 0.0;
};

// Capacitor with saturating charge, as an integration companion. The block engine sets k,
// q_prev and i_prev; stamping only reads them.
struct NlCap {
  std::size_t a = 0, b = 0;
  double c0 = 0.0;     // small-signal capacitance, F
  double q_sat = 0.0;  // saturation charge, C; <= 0: linear
  double q_prev = 0.0;
  double i_prev = 0.0;
  double k = 0.0;  // companion factor, 1/s
};

// The one-byte kind tag; its value is the variant index.
enum class DeviceTag : std::uint8_t {
  R = 0,
  Diode = 1,
  Bjt = 2,
  Pmos = 3,
  DiodeRs = 4,
  Njfet = 5,
  OpAmp = 6,
  OpAmp2 = 7,
  Isrc = 8,
  Noise = 9,
  Noise1f = 10,
  Gyr = 11,
  NlCap = 12,
};

using DeviceKind = std::variant<R, Diode, Bjt, Pmos, DiodeRs, Njfet, OpAmp, OpAmp2, Isrc, Noise, Noise1f, Gyr, NlCap>;

struct Device {
  DeviceKind kind;

  template <class K>
  requires std::is_constructible_v<DeviceKind, K&&> &&(!std::is_same_v<std::remove_cvref_t<K>, Device>)Device(K&& k)
      : kind(std::forward<K>(k)) {}  // NOLINT: implicit from every kind by design

  DeviceTag tag() const { return static_cast<DeviceTag>(kind.index()); }

  template <class K>
  K* get_if() {
    return std::get_if<K>(&kind);
  }
  template <class K>
  const K* get_if() const {
    return std::get_if<K>(&kind);
  }

  // "Diode { a: 1, k: 0, is_: 1e-14, n: 1.0, vz: None }": the kind name and every field in
  // declared order; f64 values in the shortest round-trip debug form.
  std::string fmt() const;
};

// Node-name map of a numbered circuit: net or internal-node name to node number.
using NodeMap = std::unordered_map<std::string, std::size_t>;

// Attaches a voltage source v with series resistance r at the named node as its Norton
// equivalent: R {node, 0, 1/r} then Isrc {node, 0, v/r}. An unknown name adds nothing.
void add_norton_source(const NodeMap& nodes, const std::string& name, double v, double r, std::vector<Device>& devices);

}  // namespace solver
