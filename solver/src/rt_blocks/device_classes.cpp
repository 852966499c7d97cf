#include "solver/src/rt_blocks/device_classes.h"

#include <cmath>

#include "base/src/fatal.h"

namespace solver {
namespace {

bool has_finite_lin(const Bjt& q) {
  return q.lin.has_value() && std::isfinite(q.lin->first) && std::isfinite(q.lin->second);
}

}  // namespace

std::vector<std::size_t> nonlinear_devices(std::span<const Device> devices) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < devices.size(); ++i) {
    switch (devices[i].tag()) {
      case DeviceTag::Diode:
      case DeviceTag::Bjt:
      case DeviceTag::Pmos:
      case DeviceTag::DiodeRs:
      case DeviceTag::Njfet:
      case DeviceTag::OpAmp:
      case DeviceTag::OpAmp2:
      case DeviceTag::NlCap: out.push_back(i); break;
      default: break;
    }
  }
  return out;
}

bool device_is_linear(const Device& d) {
  switch (d.tag()) {
    case DeviceTag::R:
    case DeviceTag::Isrc:
    case DeviceTag::Noise:
    case DeviceTag::Noise1f:
    case DeviceTag::Gyr: return true;
    case DeviceTag::Bjt: return has_finite_lin(*d.get_if<Bjt>());
    case DeviceTag::OpAmp2: {
      const OpAmp2& a = *d.get_if<OpAmp2>();
      return a.ilim >= 1.0 && a.vmax >= 100000.0 && a.kdb == 0.0;
    }
    default: return false;
  }
}

bool device_allows_fast_path(const Device& d) {
  if (d.tag() == DeviceTag::OpAmp2) return d.get_if<OpAmp2>()->kdb == 0.0;
  return device_is_linear(d);
}

RegionCode region_code(const Device& d, std::span<const double> x) {
  const OpAmp2* a = d.get_if<OpAmp2>();
  if (a == nullptr) return {};
  return {true, opamp2_region(*a, x)};
}

}  // namespace solver
