/*
 * Builds the text of the Newton solvers' trace and picks the node voltages shown in it.
 * nr_trace_nodes reads the environment and leaves the parsing to parse_nr_nodes; the solvers pass
 * the resulting 1-based node numbers to the iteration-line builders. The builders only return
 * strings, and write_trace does the output, so a line is complete before any of it is written.
 */
#include "solver/src/mna/newton_trace.h"

#include <cstdint>
#include <cstdio>
#include <limits>

#include "base/src/env.h"
#include "base/src/numfmt.h"

namespace solver {

namespace {

// An unsigned decimal integer with an optional leading '+', or nothing.
std::optional<std::uint64_t> parse_unsigned(std::string_view item) {
  // Only one sign is removed: "++3" fails at the second '+', and a lone "+" becomes empty and is
  // rejected next.
  if (!item.empty() && item.front() == '+') item.remove_prefix(1);
  if (item.empty()) return std::nullopt;
  std::uint64_t v = 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  for (const char c : item) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tested before the multiplication, which would otherwise wrap. After v = 1844674407370955161
    // a digit 5 still passes and gives exactly kMax, while a 6 lowers the bound to
    // 1844674407370955160 and is refused.
    if (v > (kMax - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

void append_nodes(std::string& out, std::span<const double> x, std::span<const std::size_t> nodes) {
  for (const std::size_t k : nodes) {
    // For k = 0 the index k - 1 below would wrap around; ground has no entry in x.
    if (k == 0 || k > x.size()) continue;
    out += " n";
    out += std::to_string(k);
    out += '=';
    out += base::fmt_fixed(x[k - 1], 3, true);
  }
}

}  // namespace

std::vector<std::size_t> parse_nr_nodes(std::optional<std::string_view> text, std::size_t n) {
  std::vector<std::size_t> out;
  if (!text) return out;
  std::string_view rest = *text;
  while (true) {
    const std::size_t comma = rest.find(',');
    // Without a further comma the count is npos and substr takes the whole rest. With n = 5,
    // "3,,9,+2" gives 3 and 2: the empty item does not parse and 9 exceeds n. Repeated numbers are
    // kept.
    const std::string_view item = rest.substr(0, comma);
    if (const auto v = parse_unsigned(item); v && *v >= 1 && *v <= n) out.push_back(static_cast<std::size_t>(*v));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return out;
}

std::vector<std::size_t> nr_trace_nodes(std::size_t n) {
  const std::optional<std::string> text = base::env_var("NR_NODES");
  if (!text) return {};
  return parse_nr_nodes(std::string_view(*text), n);
}

std::string newton_iteration_line(std::size_t it, double applied_max, double damping, std::span<const double> x,
                                  std::span<const std::size_t> nodes) {
  std::string out = " [" + std::to_string(it) + ':' + base::fmt_exp(applied_max, 1) + '/' + base::fmt_fixed(damping, 2);
  append_nodes(out, x, nodes);
  out += "]\n";
  return out;
}

std::string newton_stuck_line(double applied_max, double damping, std::size_t unknown, double dx, double v) {
  return "NR stuck: maxd=" + base::fmt_exp(applied_max, 3) + " damp=" + base::fmt_fixed(damping, 3) + " uzol#" +
         std::to_string(unknown) + " dx=" + base::fmt_exp(dx, 3) + " v=" + base::fmt_fixed(v, 4) + '\n';
}

std::string line_search_iteration_line(std::size_t it, double step_max, double alpha, double norm_before,
                                       double norm_after, std::span<const double> x,
                                       std::span<const std::size_t> nodes) {
  std::string out = " [" + std::to_string(it) + ": krok " + base::fmt_exp(step_max, 1) + " λ " +
                    base::fmt_fixed(alpha, 3) + " ‖f‖ " + base::fmt_exp(norm_before, 2) + "→" +
                    base::fmt_exp(norm_after, 2);
  append_nodes(out, x, nodes);
  out += "]\n";
  return out;
}

std::string line_search_stuck_line(double step_max, double norm, std::size_t unknown, double dx, double v) {
  return "NR-LS stuck: krok=" + base::fmt_exp(step_max, 3) + " ‖f‖=" + base::fmt_exp(norm, 3) + " uzol#" +
         std::to_string(unknown) + " dx=" + base::fmt_exp(dx, 3) + " v=" + base::fmt_fixed(v, 4) + '\n';
}

// The length is passed explicitly because a string_view need not end in a null character.
void write_trace(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace solver
