// Hand-built blocks shared by the block tests and benchmarks: each a network with one Norton
// drive at node 1 (0.01 Ohm behind the drive value), built at its DC operating point.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "solver/src/lib/compile_circuit.h"
#include "solver/src/mna/device.h"
#include "solver/src/mna/mna_system.h"
#include "solver/src/mna/operating_point.h"
#include "solver/src/rt_blocks/block.h"

namespace block_fixture {

inline constexpr double kRate = 96000.0;
inline constexpr double kDt = 1.0 / kRate;
inline constexpr double kDriveG = 100.0;  // S

struct Network {
  std::size_t n = 0;
  std::vector<solver::Device> devices;
  std::vector<solver::CapacitorItem> caps;
  std::vector<std::pair<std::size_t, double>> drives;
};

inline Network driven(std::size_t n) {
  Network w;
  w.n = n;
  w.devices.push_back(solver::R{.a = 1, .b = 0, .g = kDriveG});
  w.drives.push_back({1, kDriveG});
  return w;
}

// Drive -> R -> node 2 -> R -> node 3 ..., each node k >= 2 with c to ground.
inline Network rc_ladder(std::size_t sections, double r = 1000.0, double c = 10e-9) {
  Network w = driven(sections + 1);
  for (std::size_t k = 1; k <= sections; ++k) {
    w.devices.push_back(solver::R{.a = k, .b = k + 1, .g = 1.0 / r});
    w.caps.push_back({.a = k + 1, .b = 0, .c = c});
  }
  return w;
}

// Drive -> 1 kOhm -> node 2, antiparallel silicon diodes and 10 nF from node 2 to ground.
inline Network diode_clipper() {
  Network w = driven(2);
  w.devices.push_back(solver::R{.a = 1, .b = 2, .g = 1e-3});
  w.devices.push_back(solver::Diode{.a = 2, .k = 0, .is_ = 2.52e-9, .n = 1.752});
  w.devices.push_back(solver::Diode{.a = 0, .k = 2, .is_ = 2.52e-9, .n = 1.752});
  w.caps.push_back({.a = 2, .b = 0, .c = 10e-9});
  return w;
}

// Macro op-amp of 1 MHz gain-bandwidth with 30 pF compensation, slewing at ilim / 30 pF
// (0.5 V/us) and swinging to +-13 V.
inline solver::OpAmp2 slow_opamp(std::size_t p, std::size_t m, std::size_t x, std::size_t o, double voff = 0.0) {
  return solver::OpAmp2{.p = p,
                        .m = m,
                        .x = x,
                        .o = o,
                        .gm = 1.885e-4,
                        .ilim = 1.5e-5,
                        .vmax = 13.0,
                        .gout = 1.0 / 75.0,
                        .voff = voff,
                        .vdb = 0.01};
}
inline constexpr double kSlew = 1.5e-5 / 30e-12;  // V/s at the internal node

// Inverting amplifier of gain -10: drive -> 10 kOhm -> node 2 (m), 100 kOhm 2 -> 4 (o),
// internal node 3 with the compensation capacitor, 10 kOhm load on the output. voff shifts the
// output by 11 voff (railed at rest above 13 / 11 V).
inline Network inverting_stage(double voff = 0.0) {
  Network w = driven(4);
  w.devices.push_back(solver::R{.a = 1, .b = 2, .g = 1e-4});
  w.devices.push_back(solver::R{.a = 2, .b = 4, .g = 1e-5});
  w.devices.push_back(slow_opamp(0, 2, 3, 4, voff));
  w.devices.push_back(solver::R{.a = 4, .b = 0, .g = 1e-4});
  w.caps.push_back({.a = 3, .b = 0, .c = 30e-12});
  return w;
}

// DC point with the drive at u: capacitors open, the drive's Norton current included.
inline std::vector<double> dc_point(const Network& w, double u,
                                    std::optional<std::vector<double>> guess = std::nullopt) {
  std::vector<solver::Device> devs = w.devices;
  for (const auto& [node, scale] : w.drives) devs.push_back(solver::Isrc{.a = node, .b = 0, .i = u * scale});
  const solver::MnaSystem sys(std::move(devs), w.n);
  auto x = guess ? solver::dc_solve_source_stepping(sys, std::span<const double>(*guess))
                 : solver::dc_solve_source_stepping(sys, std::nullopt);
  if (!x.ok()) base::fatal("block fixture: no operating point: " + x.error());
  return std::move(x).take();
}

inline solver::Block build(const Network& w, bool sw_topology, double u0 = 0.0, double dt = kDt,
                           std::size_t cache = 128, std::uint64_t walk = 32,
                           std::optional<std::vector<double>> guess = std::nullopt, double theta = 0.5) {
  auto b = solver::Block::build(w.n, w.devices, w.caps, w.drives, dc_point(w, u0, std::move(guess)), dt, theta,
                                sw_topology, false);
  if (!b.ok()) base::fatal("block fixture: " + b.error());
  solver::Block blk = std::move(b).take();
  blk.init_topology_cache(cache);
  blk.region_walk_limit = walk;
  return blk;
}

// One engine-style sample: shift the inputs, drive at fraction 1, step with the budget.
inline solver::StepResult drive(solver::Block& b, double u, std::uint64_t budget = solver::kNoBudget) {
  for (std::size_t i = 0; i < b.input_now.size(); ++i) {
    b.input_prev[i] = b.input_now[i];
    b.input_now[i] = u;
  }
  b.set_inputs(1.0);
  return b.step(budget);
}

}  // namespace block_fixture

namespace block_fixture {
// Near the operating point of inverting_stage(2.0): railed high, x on its clamp.
inline std::vector<double> railed_guess() { return {0.0, 1.2, 14.0, 12.9}; }
}  // namespace block_fixture

namespace block_fixture {
// RC ladder whose last node is clamped by a silicon diode to ground.
inline Network clamped_ladder(std::size_t sections) {
  Network w = rc_ladder(sections);
  w.devices.push_back(solver::Diode{.a = sections + 1, .k = 0, .is_ = 2.52e-9, .n = 1.752});
  return w;
}

// The block of build() without topology checking, reduced to its ports when it is nonlinear.
inline solver::Block build_reduced(const Network& w, double u0 = 0.0, double dt = kDt,
                                   std::optional<std::vector<double>> guess = std::nullopt) {
  auto b = solver::Block::build(w.n, w.devices, w.caps, w.drives, dc_point(w, u0, std::move(guess)), dt, 0.5, false,
                                true);
  if (!b.ok()) base::fatal("block fixture: " + b.error());
  solver::Block blk = std::move(b).take();
  blk.init_topology_cache(128);
  blk.region_walk_limit = 32;
  return blk;
}
}  // namespace block_fixture
