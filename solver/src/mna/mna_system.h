// The nodal system of one Newton solve: a device list, an optional linear port model, the
// number of unknowns and the model switches.
//
// Stamping takes the system read-only except for its bypass cache, a mutable member guarded
// against a second simultaneous writer (a violated invariant, fatal). A system belongs to one
// thread at a time; the guard only catches misuse.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <optional>
#include <vector>

#include "solver/src/mna/device.h"

namespace solver {

// A linear multiport stamped after the devices. Entry (i, j) of g is the current flowing from
// node nodes[i] into the multiport per volt at port j; i[i] the current at zero port voltages
// (scaled by the source factor). Node 0 (ground) is allowed.
struct PortModel {
  std::vector<std::size_t> nodes;
  std::vector<double> g;  // k * k, row-major
  std::vector<double> i;  // k
};

// One bypass record per device. Diode: 0 v, 3 I, 4 G. Pmos: 0 V(d), 1 V(g), 2 V(s), 3 I, 4 gm,
// 5 gds, 6 orientation (1.0 when the drain was the higher terminal), 7 vsg.
using BypassRecord = std::array<double, 8>;

// Marks the bypass cache as being written. Copies start free.
class BypassWriterGuard {
 public:
  BypassWriterGuard() = default;
  BypassWriterGuard(const BypassWriterGuard&) noexcept {}
  BypassWriterGuard& operator=(const BypassWriterGuard&) noexcept { return *this; }

  // Fatal when another writer holds the guard.
  void acquire() const;
  void release() const noexcept { busy_.store(false, std::memory_order_release); }

 private:
  mutable std::atomic<bool> busy_{false};
};

struct MnaSystem {
  std::vector<Device> devices;
  std::optional<PortModel> port;
  std::size_t n = 0;
  double bypass_tol = 0.0;  // V; <= 0 switches the cache off
  mutable std::vector<BypassRecord> bypass_cache;
  bool use_omega_table = false;  // DiodeRs through the omega table
  bool symmetric_mos = false;    // source/drain-symmetric Pmos law
  bool symmetric_jfet = false;   // source/drain-symmetric Njfet law
  BypassWriterGuard bypass_guard;

  MnaSystem() = default;
  // No port model, bypass off with an empty cache, all switches off.
  MnaSystem(std::vector<Device> devices_, std::size_t n_) : devices(std::move(devices_)), n(n_) {}

  // Stores tol; with tol > 0 and at least one device the cache becomes one all-NaN record per
  // device, otherwise it is emptied.
  void set_bypass(double tol);
};

}  // namespace solver
