/*
 * Turns a built-in parameter text into a filled record in two stages. The text is first split into
 * lines and collected in a map, where unusable lines drop out silently; then each field is fetched
 * by name, and a gap stops the program. A misspelt key or malformed number in a built-in text
 * therefore shows up only at the second stage, as a missing key.
 */
#include "trafo/src/transformer_params.h"

#include <charconv>
#include <string>
#include <system_error>

#include "base/src/fatal.h"

namespace trafo {
namespace {

constexpr std::string_view kSetA =
    "n1 = 6.980798e+03\n"
    "ratio = 1.240000e+01\n"
    "ae = 3.240000e-05\n"
    "le = 8.860000e-02\n"
    "lg = 1.051695e-05\n"
    "rp = 1.220000e+03\n"
    "rsec = 2.075760e+03\n"
    "rl = 5.664842e+05\n"
    "llk = 3.350986e-01\n"
    "cs = 1.021072e-12\n"
    "rc = 1.283081e+07\n"
    "rs = 2.000000e+02\n"
    "ms = 5.781703e+05\n"
    "a = 7.820252e-01\n"
    "k = 6.249882e-01\n"
    "c = 1.154868e-01\n";

constexpr std::string_view kSetB =
    "n1 = 3.131711e+03\n"
    "ratio = 9.026709e-01\n"
    "ae = 3.240000e-05\n"
    "le = 8.860000e-02\n"
    "lg = 9.900000e-06\n"
    "rp = 2.455348e+02\n"
    "rsec = 3.793627e+02\n"
    "rl = 1.466667e+04\n"
    "llk = 6.744129e-02\n"
    "cs = 1.926818e-10\n"
    "rc = 2.582303e+06\n"
    "rs = 2.000000e+02\n"
    "ms = 1.174443e+06\n"
    "a = 9.011723e-01\n"
    "k = 3.497333e+00\n"
    "c = 6.314058e-02\n";

bool is_space(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' || ch == '\v'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// A decimal floating-point number filling the whole text, with an optional sign; the
// C locale is never consulted.
bool read_number(std::string_view s, double& out) {
  // from_chars takes a leading minus but no plus, so the plus is removed here. The second sign
  // check rejects "+-5", which would otherwise be read as -5.
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) return false;
  }
  if (s.empty()) return false;
  double v = 0.0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  // Trailing text such as "1.5 V" and out-of-range values such as 1e999 both fail, leaving out
  // untouched.
  if (ec != std::errc() || end != s.data() + s.size()) return false;
  out = v;
  return true;
}

}  // namespace

// The views refer to string literals, so they stay valid for the whole run.
std::string_view transformer_params_text(bool selector) { return selector ? kSetB : kSetA; }

TransformerParams transformer_params(bool selector) {
  return parse_transformer_params(transformer_params_text(selector));
}

TransformerParamMap parse_transformer_param_map(std::string_view text) {
  TransformerParamMap map;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    // The last line may lack a newline; without this case npos + 1 would wrap to 0 and the loop
    // would read the same text forever.
    text = lf == std::string_view::npos ? std::string_view{} : text.substr(lf + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Cutting the comment before looking for "=" keeps "# k = 2" from setting a value.
    if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    line = trim(line);
    // The first "=" splits the line, so "k = 1 = 2" has the value text "1 = 2" and is skipped.
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = trim(line.substr(0, eq));
    double value = 0.0;
    // A rejected number leaves any earlier value of the same key in place.
    if (!read_number(trim(line.substr(eq + 1)), value)) continue;
    map.insert_or_assign(std::string(key), value);
  }
  return map;
}

double transformer_param(const TransformerParamMap& map, std::string_view key) {
  // The map's transparent comparator lets find take the view without building a string. The return
  // below relies on base::fatal not coming back.
  const auto it = map.find(key);
  if (it == map.end()) base::fatal("params.txt: chýba `" + std::string(key) + "`");
  return it->second;
}

TransformerParams parse_transformer_params(std::string_view text) {
  const TransformerParamMap map = parse_transformer_param_map(text);
  TransformerParams p;
  p.n1 = transformer_param(map, "n1");
  p.ratio = transformer_param(map, "ratio");
  p.ae = transformer_param(map, "ae");
  p.le = transformer_param(map, "le");
  p.lg = transformer_param(map, "lg");
  p.rp = transformer_param(map, "rp");
  p.rsec = transformer_param(map, "rsec");
  p.rl = transformer_param(map, "rl");
  p.llk = transformer_param(map, "llk");
  p.cs = transformer_param(map, "cs");
  p.rc = transformer_param(map, "rc");
  p.rs = transformer_param(map, "rs");
  p.ms = transformer_param(map, "ms");
  p.a = transformer_param(map, "a");
  p.k = transformer_param(map, "k");
  p.c = transformer_param(map, "c");
  return p;
}

}  // namespace trafo
