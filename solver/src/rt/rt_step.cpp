// The per-sample step of the single-system engine and the operations around it.
#include <algorithm>
#include <cmath>
#include <limits>

#include "solver/src/mna/assembly.h"
#include "solver/src/mna/device_noise.h"
#include "solver/src/mna/newton.h"
#include "solver/src/rt/rt_engine.h"
#include "solver/src/rt_blocks/companions.h"

namespace solver {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// Source resistance of an aux input the options give none for, as the compiler uses.
constexpr double kAuxDefaultR = 100.0;

void drive(std::vector<Device>& devices, std::size_t index, double current) {
  if (Isrc* s = devices[index].get_if<Isrc>()) s->i = current;
}

}  // namespace

bool RtEngine::newton_substeps(std::uint64_t factor, std::uint64_t limit) {
  companions::prepare_substep(system.devices, reactive, factor, [this](std::size_t k) { set_substep_factor(k); });
  const NewtonResult r = newton_solve_line_search(system, x, 1.0, static_cast<std::size_t>(limit), single_step_max,
                                                  workspace);
  return r.converged();
}

void RtEngine::commit_histories() { companions::commit_histories(system.devices, reactive, x, theta); }

void RtEngine::set_substep_factor(std::size_t k) {
  companions::set_substep_factor(system.devices, reactive, x, theta, k);
}

void RtEngine::restore() {
  std::copy(x_prev.begin(), x_prev.end(), x.begin());
  init_limit_memory(system.devices, x_prev, workspace.limit_memory);
  companions::restore_histories(system.devices, reactive, saved_histories);
}

bool RtEngine::accept(bool commit) {
  double m = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double d = std::fabs(x[i] - x_prev[i]);
    if (!std::isfinite(d)) {
      // A non-finite state is never taken, nor committed into the histories.
      restore();
      ++failures;
      last_change = kInf;
      return false;
    }
    m = std::max(m, d);
  }
  last_change = m;
  if (commit) commit_histories();
  return true;
}

bool rt_step(RtEngine& e, double in1, double in2, std::span<const double> extra) {
  // 1. Inputs: value over source resistance.
  drive(e.system.devices, e.input1_source, in1 / e.input_r);
  drive(e.system.devices, e.input2_source, in2 / e.input_r);
  for (std::size_t k = 0; k < e.aux_sources.size(); ++k) {
    const double v = k < extra.size() ? extra[k] : 0.0;
    const double r = k < e.aux_resistances.size() ? e.aux_resistances[k] : kAuxDefaultR;
    drive(e.system.devices, e.aux_sources[k], v / r);
  }
  // 2.-4. Noise, the start of the sample, the prediction.
  ++e.samples;
  if (e.noise_amplitude > 0.0) update_device_noise(e.system.devices, e.noise_state, 0.5 / e.dt, e.noise_amplitude);
  std::copy(e.x.begin(), e.x.end(), e.x_prev.begin());
  for (std::size_t i = 0; i < e.reactive.size(); ++i) e.saved_histories[i] = e.reactive[i].h;
  init_limit_memory(e.system.devices, e.x, e.workspace.limit_memory);
  if (e.predictor) {
    for (std::size_t j = 0; j < e.x.size(); ++j) e.x[j] = 2.0 * e.x[j] - e.x_prev2[j];
  }
  std::copy(e.x_prev.begin(), e.x_prev.end(), e.x_prev2.begin());
  // 5. The full step from the prediction.
  if (e.newton_substeps(1, e.newton_iter_limit)) return e.accept(true);
  // 6. Retry from x_prev with twice the limit.
  ++e.retries;
  e.restore();
  if (e.newton_substeps(1, 2 * e.newton_iter_limit)) return e.accept(true);
  // 7.-8. Two, then four sub-steps; every input holds its full value.
  for (const std::size_t factor : {std::size_t{2}, std::size_t{4}}) {
    e.restore();
    bool ok = true;
    for (std::size_t k = 0; k < factor && ok; ++k) {
      init_limit_memory(e.system.devices, e.x, e.workspace.limit_memory);
      ok = e.newton_substeps(factor, e.newton_iter_limit);
      if (ok) e.commit_histories();
    }
    if (ok) {
      e.set_substep_factor(1);
      return e.accept(false);
    }
  }
  // 9. Failure: back at the start of the sample.
  e.restore();
  ++e.failures;
  e.last_change = 0.0;
  return false;
}

bool RtEngine::process(double in1, double in2) { return rt_step(*this, in1, in2, {}); }

bool RtEngine::process_differential(double x_in) { return rt_step(*this, x_in / 2.0, -x_in / 2.0, {}); }

bool RtEngine::process_differential_aux(double x_in, double v) {
  const double extra[1] = {v};
  return rt_step(*this, x_in / 2.0, -x_in / 2.0, extra);
}

void RtEngine::reset() {
  x = x_init;
  x_prev2 = x_init;
  x_prev = x_init;
  last_change = kInf;
  for (ReactiveItem& item : reactive) {
    item.h = item.g * (companions::node_v(x_init, item.a) - companions::node_v(x_init, item.b));
  }
}

}  // namespace solver
