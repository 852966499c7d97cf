// Theta-method companions of capacitors over a device list, shared by Block and the
// single-system engine (solver/src/rt): the companion R of item i sits at devices[item.device
// - 1], its history Isrc at devices[item.device].
//
// With k = (1 - theta) / theta the capacitor current after a step is i = g v - h_old and the
// next history h_new = c + k (c - h_old), c = g v. A sub-step of dt / s scales every companion
// conductance to g s and re-expresses each history so that the capacitor current it carries
// stays. Nothing here allocates.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include "solver/src/mna/device.h"
#include "solver/src/rt_blocks/block.h"

namespace solver::companions {

inline double node_v(std::span<const double> x, std::size_t k) { return k == 0 ? 0.0 : x[k - 1]; }

// Every history Isrc (when the device is one) <- its item's h.
inline void drive_histories(std::span<Device> devices, std::span<const ReactiveItem> reactive) {
  for (const ReactiveItem& item : reactive) {
    if (Isrc* s = devices[item.device].get_if<Isrc>()) s->i = item.h;
  }
}

// Theta-method history update at x after an accepted (sub-)step; g is the conductance the
// companion R holds (the item's own g when that device is no R).
inline void commit_histories(std::span<const Device> devices, std::span<ReactiveItem> reactive,
                             std::span<const double> x, double theta) {
  const double k = (1.0 - theta) / theta;
  for (ReactiveItem& item : reactive) {
    const R* r = devices[item.device - 1].get_if<R>();
    const double g = r != nullptr ? r->g : item.g;
    const double c = g * (node_v(x, item.a) - node_v(x, item.b));
    item.h = c + k * (c - item.h);
  }
}

// Companions for a step of dt / s at the solution x: each R holds g s, each history carries
// the same capacitor current.
inline void set_substep_factor(std::span<Device> devices, std::span<ReactiveItem> reactive, std::span<const double> x,
                               double theta, std::size_t s) {
  const double b = (1.0 - theta) / theta;
  for (ReactiveItem& item : reactive) {
    const double dv = node_v(x, item.a) - node_v(x, item.b);
    R& r = *devices[item.device - 1].get_if<R>();
    const double g_old = r.g;
    const double g_new = item.g * static_cast<double>(s);
    r.g = g_new;
    if (b > 0.0) {
      // (h - g_old dv) / b is the capacitor current of the last step.
      item.h = ((item.h - g_old * dv) / b) * b + g_new * dv;
    } else {
      item.h = g_new * dv;
    }
  }
}

// Histories back to `saved` (one per item) and every companion R back to the full step.
inline void restore_histories(std::span<Device> devices, std::span<ReactiveItem> reactive,
                              std::span<const double> saved) {
  for (std::size_t i = 0; i < reactive.size(); ++i) {
    ReactiveItem& item = reactive[i];
    item.h = saved[i];
    if (R* r = devices[item.device - 1].get_if<R>()) r->g = item.g;
  }
}

// True when the companions were left at a sub-step scaling: the first item's companion R holds
// a conductance whose ratio to the item's g does not round to 1. False without items or when
// that device is no R.
inline bool off_full_step(std::span<const Device> devices, std::span<const ReactiveItem> reactive) {
  if (reactive.empty()) return false;
  const R* r = devices[reactive.front().device - 1].get_if<R>();
  if (r == nullptr) return false;
  // round() rounds halves away from zero; the cast saturates below at 0 and above at the
  // largest u64.
  const double q = std::round(r->g / reactive.front().g);
  std::uint64_t ratio = 0;
  if (q >= 18446744073709551615.0) {
    ratio = kNoBudget;
  } else if (q > 0.0) {
    ratio = static_cast<std::uint64_t>(q);
  }
  return ratio != 1;
}

// Start of a line-search solve over a sub-step of dt / factor: the companions scaled for it by
// set_factor (also back to the full step when factor is 1 and they were left at another
// scaling), then every history Isrc driven.
template <class SetFactor>
void prepare_substep(std::span<Device> devices, std::span<const ReactiveItem> reactive, std::uint64_t factor,
                     SetFactor&& set_factor) {
  if (factor != 1) {
    set_factor(static_cast<std::size_t>(factor));
  } else if (off_full_step(devices, reactive)) {
    set_factor(std::size_t{1});
  }
  drive_histories(devices, reactive);
}

}  // namespace solver::companions
