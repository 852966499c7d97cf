// Newton on the ports of a reduced block of at most kPortNewtonMax ports whose port devices
// are all plain diodes (a detector, a clipper): the reduced system stamped in place into
// fixed arrays, with no device variants, pattern assembly or workspace copies.
//
// Every floating-point operation is the generic path's, in its order: the assembly of
// stamp_devices (floor, diodes in list order with the junction limiting against the
// workspace's memory, then the port model), the block's FixedLu program, and the single step
// of Block::reduced_newton and newton_solve_line_search around them, counters included. The
// iterates, and so the block, are those of the generic solvers to the last bit; a pivot below
// the program's floor takes the generic dense fallback.
//
// The plan is part of the reduction and made with it (also by an in-place rebuild). The
// reduced copies of plain diodes carry nothing that changes between samples, so the sources
// here refresh only the port model's currents; the generic reduced_sources still refreshes
// the copies for the other solvers.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "solver/src/mna/mna_system.h"
#include "solver/src/mna/newton.h"
#include "solver/src/mna/nr_workspace.h"

namespace solver {

struct BlockReduction;  // block_reduction.h

inline constexpr std::size_t kPortNewtonMax = 4;

// One port diode: its port positions (0 = ground) and the constants of its stamp.
struct PortDiode {
  std::size_t a = 0, k = 0;
  double is_ = 0.0;
  double nvt = 0.0;     // n Vt
  double is_nvt = 0.0;  // is / (n Vt)
  double vcrit = 0.0;   // the junction limit's threshold
  std::optional<double> vz;
};

// One source's share of a node's injected current: its value added (or, minus, subtracted).
struct SourceTerm {
  std::uint32_t source = 0;  // position in BlockReduction::sources
  bool minus = false;
};

struct PortPlan {
  std::vector<PortDiode> diodes;  // in the reduced system's device order
  bool zener = false;             // one of them has a breakdown voltage
  // Terms of the m ports, then of the q internal nodes, in source order; target t owns
  // terms[term_begin[t], term_begin[t + 1]).
  std::vector<SourceTerm> terms;
  std::vector<std::uint32_t> term_begin;
  std::vector<double> values;   // the source values port_sources last read
  bool values_current = false;  // the port currents and internal sources follow from values
  // The single step's assembly and where it was made (port voltages, port currents, Schur
  // set): a line search starting there with no diode limited takes it as its first one, and
  // the single step's solve of it (step_dx, when step_solved) as its first step.
  std::array<double, kPortNewtonMax * kPortNewtonMax> step_jac{};
  std::array<double, kPortNewtonMax> step_res{}, step_x{}, step_i{}, step_dx{};
  std::size_t step_set = 0;
  bool step_kept = false;
  bool step_solved = false;
};

// The plan of a reduction (of the block's system sys) of 1 to kPortNewtonMax ports whose port
// devices are all Diodes; absent otherwise.
std::optional<PortPlan> make_port_plan(const BlockReduction& red, const MnaSystem& sys);

// True when the block's solves may go through the plan: a plan, a FixedLu program of the
// port count, no trace and the reduced system's bypass cache off.
bool port_newton_applies(const BlockReduction& red, const NrWorkspace& ws);

// reduced_sources without the port device copies: the port model's Schur matrix of
// current_set (when another one is loaded), its currents and the internal sources; nothing
// but the reading of the sources when they and the factor are those of the last call.
void port_sources(BlockReduction& red, const MnaSystem& sys);

// reduced_scatter with the ports written out; reduced_scatter itself without a plan.
void port_scatter(BlockReduction& red, std::span<double> x);

// The single step at reduced_x without limiting: the raw step into ws.scratch; false when a
// pivot is below the program's floor. Counts nothing (the caller does).
bool port_single_step(BlockReduction& red, NrWorkspace& ws);

// The single step's test of one junction going from u0 to u: it moved less than junction_tol,
// or it stayed below 0.05 V at both ends.
inline bool junction_step_valid(double u0, double u, double junction_tol) {
  return std::fabs(u - u0) < junction_tol || (u < 0.05 && u0 < 0.05);
}

// Block::single_step_valid's diode test on the ports, for a step from the port voltages `from`
// to `to`: junction_step_valid for every port diode.
bool port_step_valid(const PortPlan& plan, const double* from, const double* to, double junction_tol);

// newton_solve_line_search on the reduced system (lambda 1) from reduced_x, in place.
NewtonResult port_line_search(BlockReduction& red, NrWorkspace& ws, std::size_t max_iter, double max_step);

}  // namespace solver
