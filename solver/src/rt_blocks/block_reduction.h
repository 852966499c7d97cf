// A nonlinear block reduced to its ports: the nodes its nonlinear devices and gyrators touch.
//
// The linear rest (resistors, capacitor companions, sources) is eliminated exactly by a Schur
// complement, once per sub-step factor 1, 2, 4, 8. With Y the linear conductance matrix at one
// factor, s the injected source currents and P / I the port and internal rows and columns:
//   S = Y_PP - Y_PI Y_II^-1 Y_IP,   K = Y_PI Y_II^-1
// The reduced system holds the port devices renumbered to port positions 1..m and a port model
// of conductance S and current -s_P + K s_I (the current from each port into the eliminated
// network at zero port voltages); after a solve the internal voltages follow as
//   v_I = Y_II^-1 (s_I - Y_IP v_P).
// Each node k >= 1 of Y carries the conductance floor 1e-9 to ground: the internal nodes here,
// the ports through the reduced system's own floor.
//
// Everything the per-sample routines touch is allocated when the reduction is built; they
// allocate nothing and copy a Schur matrix into the port model only when the factor changed.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/src/result.h"
#include "solver/src/mna/mna_system.h"
#include "solver/src/mna/pivot_elimination.h"
#include "solver/src/rt_blocks/port_newton.h"

namespace solver {

struct ReactiveItem;  // block.h

// The matrices of one sub-step factor, row-major; m ports, q internal nodes.
struct SubstepMatrices {
  std::vector<double> schur;       // m * m: S
  std::vector<double> projection;  // m * q: K
  std::vector<double> inverse;     // q * q: Y_II^-1
  std::vector<double> coupling;    // q * m: Y_IP
};

inline constexpr std::size_t kSubstepSets = 4;  // factors 1, 2, 4, 8

// The pivot rule of the internal-node inversion: a pivot must exceed 1e-300 and be a number,
// and a number displaces a NaN best.
inline constexpr PivotRule kSubstepInversePivot{
    .floor = 1e-300, .floor_passes = false, .nan_passes = false, .number_beats_nan = true};

struct BlockReduction {
  MnaSystem system;                        // port devices on port positions 1..m, port model, m unknowns
  std::vector<double> reduced_x;           // m: the port voltages the reduced Newton iterates on
  std::vector<std::size_t> ports;          // m block nodes, ascending
  std::vector<std::size_t> internal;       // q block nodes, ascending
  std::vector<std::size_t> node_position;  // n + 1: position 1..m of a port, 0 otherwise
  std::vector<std::size_t> port_devices;   // block device indices kept in the reduced system
  std::vector<std::size_t> sources;        // Isrc, Noise and Noise1f, in device order
  std::vector<std::uint8_t> companion;     // per block device: 1 for a companion R
  std::array<SubstepMatrices, kSubstepSets> sets;
  std::vector<double> node_sources;      // n + 1: s by node number (entry 0 ignored)
  std::vector<double> internal_sources;  // q
  std::vector<double> internal_rhs;      // q, scratch of reduced_scatter
  std::vector<double> full_matrix;       // n * n, scratch Y of substep_matrices
  std::vector<double> augmented;         // q * 2q, scratch of the inversion
  std::size_t m = 0;
  std::size_t q = 0;
  std::size_t current_set = 0;            // 0..3 by the sub-step factor
  std::optional<std::size_t> loaded_set;  // set whose schur is in the port model
  std::optional<PortPlan> port_plan;      // the dedicated solve of 1 to 4 diode-loaded ports
};

// Builds the reduction of a block's system (devices with companions and drives, n unknowns)
// at its operating point x0. Absent when the nonlinear devices touch no node or every node;
// the error "redukcia: singulárna lineárna podsieť bloku" when Y_II is singular at some
// factor. The port model is loaded for factor 1 and reduced_x holds the ports of x0.
base::Result<std::optional<BlockReduction>> build_reduction(const MnaSystem& sys,
                                                            const std::vector<ReactiveItem>& reactive,
                                                            std::span<const double> x0);

// (a, b, value) of a source device (Isrc, Noise, Noise1f), or false.
bool reduction_source(const Device& d, std::size_t& a, std::size_t& b, double& v);

// Fills the four matrix sets from the system's resistors and the companions at g * factor;
// false when Y_II has a pivot not above 1e-300 (or NaN) at some factor.
bool substep_matrices(BlockReduction& red, const MnaSystem& sys, const std::vector<ReactiveItem>& reactive);

// Refreshes the reduced system's port devices from the block's (noise values, injected
// currents), then the source vectors from the present source values; the port model gets the
// Schur matrix of current_set (only when another one is loaded) and the port currents.
void reduced_sources(BlockReduction& red, const MnaSystem& sys);

// The port model of current_set from internal_sources: its Schur matrix (copied only when
// another one is loaded) and the port currents -injected(p) + K s_I, injected(p) the current
// the sources inject into port p.
template <class F>
void load_port_model(BlockReduction& red, F&& injected) {
  PortModel& pm = *red.system.port;
  const std::size_t d = red.current_set;
  const SubstepMatrices& s = red.sets[d];
  if (red.loaded_set != d) {
    std::copy(s.schur.begin(), s.schur.end(), pm.g.begin());
    red.loaded_set = d;
  }
  for (std::size_t p = 0; p < red.m; ++p) {
    double acc = -injected(p);
    for (std::size_t j = 0; j < red.q; ++j) acc += s.projection[p * red.q + j] * red.internal_sources[j];
    pm.i[p] = acc;
  }
}

// reduced_x <- the port voltages of x (n entries).
void reduced_gather(BlockReduction& red, std::span<const double> x);

// x <- the port voltages of reduced_x and the internal voltages that follow from them.
void reduced_scatter(BlockReduction& red, std::span<double> x);

}  // namespace solver
