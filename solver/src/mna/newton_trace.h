// Iteration trace of the Newton solvers: one line per iteration and a closing line when the
// iteration limit is reached, written to standard error only while a workspace's `verbose`
// is set. The node voltages printed are picked by the environment variable NR_NODES, read
// anew for every line.
//
// Number forms (base/src/numfmt.h): {:.1e} fmt_exp(v, 1), {:.2} fmt_fixed(v, 2),
// {:+.3} fmt_fixed(v, 3, true).
//   newton_solve:     " [it:A/D n3=+1.234 ...]"
//                     "NR stuck: maxd=A damp=D uzol#k dx=dx v=x"
//   line search:      " [it: krok M λ alpha ‖f‖ before→after n3=+1.234 ...]"
//                     "NR-LS stuck: krok=M ‖f‖=after uzol#k dx=dx v=x"
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace solver {

// The node numbers of a comma-separated list that lie in 1..n, in the order given. An item
// counts when it is an unsigned decimal integer (digits only, an optional leading '+', no
// blanks) that fits 64 bits; empty and other items are skipped. Absent text selects nothing.
std::vector<std::size_t> parse_nr_nodes(std::optional<std::string_view> text, std::size_t n);

// NR_NODES parsed for a system of n unknowns.
std::vector<std::size_t> nr_trace_nodes(std::size_t n);

// The lines, each ending in '\n'. x is the solution the node items read (node k is x[k - 1]);
// the stuck lines take the 1-based number of the unknown they name.
std::string newton_iteration_line(std::size_t it, double applied_max, double damping, std::span<const double> x,
                                  std::span<const std::size_t> nodes);
std::string newton_stuck_line(double applied_max, double damping, std::size_t unknown, double dx, double v);
std::string line_search_iteration_line(std::size_t it, double step_max, double alpha, double norm_before,
                                       double norm_after, std::span<const double> x,
                                       std::span<const std::size_t> nodes);
std::string line_search_stuck_line(double step_max, double norm, std::size_t unknown, double dx, double v);

// Writes the text to standard error and flushes it.
void write_trace(std::string_view text);

}  // namespace solver
