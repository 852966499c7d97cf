/*
 * Advances both networks one sample at a time without iterating between them. step_a solves A with
 * the feedback stored by the previous step_b, and step_b then reads the link node that step_a has
 * just solved, so the two must alternate in that order.
 */
#include <array>

#include "solver/src/composite/composite_model.h"

namespace solver {

std::pair<double, double> CompositeModel::step(double x) { return step_b(step_a(x)); }

double CompositeModel::step_a(double x) {
  ++samples;
  if (aux) {
    const std::array<double, 2> extra{feedback, aux_feedback};
    engine_a.step(x, 0.0, extra);
    // The block reads nodes A has just solved, so its output can reach A only in the next sample;
    // v_out 1.0 with prev_out 0.8 feeds back 1.2.
    aux_block_process(*aux, engine_a.voltage_at(aux_in1_node), engine_a.voltage_at(aux_in2_node));
    // The block's output extrapolated one sample ahead.
    aux_feedback = 2.0 * aux->v_out - aux->prev_out;
  } else {
    const std::array<double, 1> extra{feedback};
    engine_a.step(x, 0.0, extra);
  }
  return engine_a.voltage_at(out_node);
}

std::pair<double, double> CompositeModel::step_b(double y) {
  const double link = engine_a.voltage_at(link_node);
  if (modal_active && modal) {
    const std::array<double, 2> in{y, link};
    std::array<double, 3> out{};
    modal->process(in, out);
    feedback = out[0];
    return {out[1], out[2]};
  }
  const std::array<double, 1> extra{link};
  engine_b.step(y, 0.0, extra);
  feedback = engine_b.voltage_at(return_node);
  return {engine_b.voltage_at(out_node_b1), engine_b.voltage_at(out_node_b2)};
}

double CompositeModel::observed() const {
  if (aux) return aux->v_hold2;
  return engine_a.voltage_at(probe_node);
}

}  // namespace solver
