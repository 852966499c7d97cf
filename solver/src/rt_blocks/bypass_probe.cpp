#include "solver/src/rt_blocks/bypass_probe.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace solver {
namespace {

struct Observed {
  std::size_t cls = 0;
  std::array<std::size_t, 3> nodes{};  // the third is ground for a diode
};

std::optional<Observed> observed(const Device& d) {
  if (const Diode* a = d.get_if<Diode>()) return Observed{0, {a->a, a->k, 0}};
  if (const DiodeRs* a = d.get_if<DiodeRs>()) return Observed{0, {a->a, a->k, 0}};
  if (const Bjt* q = d.get_if<Bjt>()) return Observed{1, {q->c, q->b, q->e}};
  if (const Pmos* m = d.get_if<Pmos>()) return Observed{2, {m->d, m->g, m->s}};
  if (const Njfet* j = d.get_if<Njfet>()) return Observed{3, {j->d, j->g, j->s}};
  return std::nullopt;
}

}  // namespace

BypassProbe BypassProbe::create(std::vector<double> tolerances) {
  BypassProbe p;
  p.memory.resize(tolerances.size());
  p.counts.assign(tolerances.size(), Counts{0, 0});
  p.tolerances = std::move(tolerances);
  return p;
}

void BypassProbe::observe(const BlockEngine& engine) {
  std::size_t index = 0;
  for (const Block& b : engine.blocks) {
    const auto v = [&b](std::size_t k) { return k == 0 ? 0.0 : b.x[k - 1]; };
    for (const Device& d : b.system.devices) {
      const std::optional<Observed> o = observed(d);
      if (!o) continue;
      const std::array<double, 3> now = {v(o->nodes[0]), v(o->nodes[1]), v(o->nodes[2])};
      for (std::size_t k = 0; k < tolerances.size(); ++k) {
        if (memory[k].size() <= index) memory[k].resize(index + 1, {0.0, 0.0, 0.0});
        std::array<double, 3>& last = memory[k][index];
        double change = 0.0;
        for (std::size_t t = 0; t < 3; ++t) {
          const double c = std::fabs(now[t] - last[t]);
          change = std::isnan(c) ? std::numeric_limits<double>::infinity() : std::max(change, c);
        }
        if (change > tolerances[k]) {
          last = now;
          ++counts[k].first;
        } else {
          ++counts[k].second;
          if (k == 1) ++classes[o->cls].second;
        }
      }
      ++classes[o->cls].first;
      ++index;
    }
  }
}

}  // namespace solver
