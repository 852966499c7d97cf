/*
 * Covers the device record that holds one of several circuit element kinds: its text form, its
 * tag, its copy behaviour, and the helper that turns a voltage source into two devices. The text
 * form is the common yardstick, since the source helper is checked by printing what it appended.
 * Node numbers in the devices are plain indices, with 0 for ground.
 */
#include "solver/src/mna/device.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using namespace solver;

TEST(Device, TextFormOfEveryKind) {
  struct Case {
    Device device;
    DeviceTag tag;
    std::string text;
  };
  // The expected strings fix the number format. Whole doubles keep a ".0", node numbers do not,
  // and an unset optional prints None while a set one prints Some(...). Small values stay in
  // decimal form at 0.0001 and 0.00039 but use an exponent at -2e-5, and 1e16 prints with an
  // exponent as well. Fields left out of an initializer, such as dt in Noise1f, show their
  // defaults.
  const std::vector<Case> cases = {
      {R{.a = 1, .b = 0, .g = 0.001}, DeviceTag::R, "R { a: 1, b: 0, g: 0.001 }"},
      {Diode{.a = 2, .k = 0, .is_ = 1e-14, .n = 1.0}, DeviceTag::Diode,
       "Diode { a: 2, k: 0, is_: 1e-14, n: 1.0, vz: None }"},
      {Diode{.a = 0, .k = 3, .is_ = 2.5e-9, .n = 1.9, .vz = 5.1}, DeviceTag::Diode,
       "Diode { a: 0, k: 3, is_: 2.5e-9, n: 1.9, vz: Some(5.1) }"},
      {Bjt{.c = 1, .b = 2, .e = 3, .is_ = 1e-14, .nf = 1.0, .bf = 200.0, .br = 2.0, .npn = true}, DeviceTag::Bjt,
       "Bjt { c: 1, b: 2, e: 3, is_: 1e-14, nf: 1.0, bf: 200.0, br: 2.0, npn: true, nq: 0.0, xc: 0.0, xb: 0.0, "
       "lin: None }"},
      {Bjt{.c = 4,
           .b = 5,
           .e = 6,
           .is_ = 3e-15,
           .nf = 1.02,
           .bf = 90.5,
           .br = 4.0,
           .npn = false,
           .nq = 3.2e-19,
           .xc = -0.25,
           .xb = 1.5,
           .lin = std::make_pair(0.6, -4.0)},
       DeviceTag::Bjt,
       "Bjt { c: 4, b: 5, e: 6, is_: 3e-15, nf: 1.02, bf: 90.5, br: 4.0, npn: false, nq: 3.2e-19, xc: -0.25, "
       "xb: 1.5, lin: Some((0.6, -4.0)) }"},
      {Pmos{.d = 1, .g = 2, .s = 3, .kp = 0.002, .vt = -2.0, .lambda = 0.02}, DeviceTag::Pmos,
       "Pmos { d: 1, g: 2, s: 3, kp: 0.002, vt: -2.0, lambda: 0.02 }"},
      {DiodeRs{.a = 1, .k = 2, .is_ = 1e-12, .n = 1.5, .rs = 0.66}, DeviceTag::DiodeRs,
       "DiodeRs { a: 1, k: 2, is_: 1e-12, n: 1.5, rs: 0.66 }"},
      {Njfet{.d = 1, .g = 2, .s = 3, .beta = 0.000893, .vp = -2.8, .lambda = 0.02, .ns = 3.2, .nb = 0.67, .xn = 0.0},
       DeviceTag::Njfet,
       "Njfet { d: 1, g: 2, s: 3, beta: 0.000893, vp: -2.8, lambda: 0.02, ns: 3.2, nb: 0.67, xn: 0.0 }"},
      {OpAmp{.p = 1, .m = 2, .o = 3, .gain = 200000.0, .vmax = 13.0, .gout = 0.006666666666666667}, DeviceTag::OpAmp,
       "OpAmp { p: 1, m: 2, o: 3, gain: 200000.0, vmax: 13.0, gout: 0.006666666666666667 }"},
      {OpAmp2{.p = 1,
              .m = 2,
              .x = 3,
              .o = 4,
              .gm = 0.01,
              .ilim = 3.9e-4,
              .vmax = 1e16,
              .gout = 0.01,
              .voff = -0.00125,
              .vdb = 0.0001,
              .kdb = 0.5,
              .vn2 = 1.225e-15,
              .xn = 0.0,
              .inj = 0.0},
       DeviceTag::OpAmp2,
       "OpAmp2 { p: 1, m: 2, x: 3, o: 4, gm: 0.01, ilim: 0.00039, vmax: 1e16, gout: 0.01, voff: -0.00125, "
       "vdb: 0.0001, kdb: 0.5, vn2: 1.225e-15, xn: 0.0, inj: 0.0 }"},
      {Isrc{.a = 5, .b = 0, .i = 50.0}, DeviceTag::Isrc, "Isrc { a: 5, b: 0, i: 50.0 }"},
      {Noise{.a = 1, .b = 2, .s2 = 1.6e-23, .x = std::numeric_limits<double>::quiet_NaN()}, DeviceTag::Noise,
       "Noise { a: 1, b: 2, s2: 1.6e-23, x: NaN }"},
      {Noise1f{.a = 1, .b = 0, .amp2 = 1e-18, .y = {0.0, 1.5, -2e-5, 0.0, 0.0, 3.0}}, DeviceTag::Noise1f,
       "Noise1f { a: 1, b: 0, amp2: 1e-18, dt: 0.0, a0: 0.0, y: [0.0, 1.5, -2e-5, 0.0, 0.0, 3.0], x: 0.0 }"},
      {Gyr{.a = 1, .b = 0, .c = 7, .d = 0, .g = 0.001}, DeviceTag::Gyr, "Gyr { a: 1, b: 0, c: 7, d: 0, g: 0.001 }"},
      {NlCap{.a = 1, .b = 2, .c0 = 1e-8, .q_sat = 0.0, .q_prev = -1e-9, .i_prev = 0.0, .k = 96000.0}, DeviceTag::NlCap,
       "NlCap { a: 1, b: 2, c0: 1e-8, q_sat: 0.0, q_prev: -1e-9, i_prev: 0.0, k: 96000.0 }"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.device.fmt(), c.text);
    EXPECT_EQ(c.device.tag(), c.tag);
    // The tag enumerators must stand in the same order as the alternatives of the kind variant.
    // Inserting a kind in one list but not at the same place in the other breaks this equality for
    // the kinds after it.
    EXPECT_EQ(static_cast<int>(c.device.tag()), static_cast<int>(c.device.kind.index()));
  }
}

// Copying a vector of devices must copy the payload as well, including the array of section values
// in Noise1f. If copies shared storage, writing through the pointer from get_if on one circuit
// would change the other.
TEST(Device, CopiesAreIndependent) {
  std::vector<Device> a = {Noise1f{.a = 1, .b = 0, .amp2 = 1.0}, Isrc{.a = 1, .b = 0, .i = 1.0}};
  std::vector<Device> b = a;
  b[0].get_if<Noise1f>()->y[3] = 2.0;
  b[1].get_if<Isrc>()->i = 3.0;
  EXPECT_EQ(a[0].get_if<Noise1f>()->y[3], 0.0);
  EXPECT_EQ(a[1].get_if<Isrc>()->i, 1.0);
  // Asking for a kind the device does not hold gives a null pointer, so callers can use get_if as
  // a type test.
  EXPECT_EQ(a[1].get_if<Noise>(), nullptr);
}

// A voltage v behind a resistance r becomes a conductance 1/r to ground in parallel with a current
// v/r into the node. For 5 V behind 0.1 ohm that is g = 10 and i = 50 at node 3. This form needs
// no extra unknown for the source current.
TEST(Device, AddNortonSource) {
  const NodeMap nodes = {{"GND", 0}, {"VCC", 3}, {"IN", 1}};
  struct Case {
    const char* name;
    NodeMap map;
    std::string node;
    double v, r;
    std::vector<std::string> added;
  };
  // At 0 V the pair is still added: the resistor must load the node even though its current source
  // is zero. A name absent from the map adds nothing and reports nothing, so a misspelt node
  // leaves the circuit without that source.
  const std::vector<Case> cases = {
      {"supply rail", nodes, "VCC", 5.0, 0.1, {"R { a: 3, b: 0, g: 10.0 }", "Isrc { a: 3, b: 0, i: 50.0 }"}},
      {"input at 0 V", nodes, "IN", 0.0, 100.0, {"R { a: 1, b: 0, g: 0.01 }", "Isrc { a: 1, b: 0, i: 0.0 }"}},
      {"unknown name", nodes, "VEE", 5.0, 0.1, {}},
      {"empty name map", {}, "VCC", 5.0, 0.1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One device is already present, which shows that the helper appends and does not replace the
    // list.
    std::vector<Device> devices = {R{.a = 1, .b = 2, .g = 1.0}};
    add_norton_source(c.map, c.node, c.v, c.r, devices);
    // This has to be an ASSERT, because the loop below indexes as many devices as were expected.
    ASSERT_EQ(devices.size(), 1 + c.added.size());
    for (std::size_t i = 0; i < c.added.size(); ++i) EXPECT_EQ(devices[1 + i].fmt(), c.added[i]);
  }
}
