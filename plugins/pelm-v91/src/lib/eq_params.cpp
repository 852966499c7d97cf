/*
 * Builds the plug-in's parameters and moves them between their forms: live objects, a flat id map,
 * saved JSON fields and per-channel settings. EqParams makes two boards through BoardParams::make
 * plus the global parameters, and param_map lists them in one fixed order. State that is not a
 * parameter (window size, chosen preset, the panel-right flag) goes through serialize_fields and
 * deserialize_fields, where a field that does not parse leaves the current value alone.
 */
#include "plugins/pelm-v91/src/lib/eq_params.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "base/src/ascii.h"
#include "nlohmann/json.hpp"
#include "plugins/pelm-v91/src/lib/value_texts.h"
#include "solver/src/m11/board_options.h"

namespace plugin {
namespace {

using nlohmann::json;

constexpr double kSmoothingMs = 30.0;

// "L" becomes "l_", so a band's own id is "l_band_1". EqParams::param_map writes the same prefixes
// as literals, and the two must stay in step for an id in the map to equal the parameter's own.
std::string lower_prefix(std::string_view prefix) {
  std::string s(prefix);
  for (char& c : s) c = base::ascii_lower(c);
  return s + "_";
}

std::unique_ptr<fw::Param> band_param(const std::string& id, const std::string& name, const std::string& group) {
  fw::ParamDesc d = fw::float_param(id, name, -12.0, 12.0, 0.0);
  d.group = group;
  d.smoothing_ms = kSmoothingMs;
  d.unit = " dB";
  d.to_text = [](double v) { return format_band_db(static_cast<float>(v)); };
  d.from_text = [](std::string_view t) -> std::optional<double> {
    const auto v = parse_band_db(t);
    if (!v) return std::nullopt;
    return static_cast<double>(*v);
  };
  return std::make_unique<fw::Param>(std::move(d));
}

std::unique_ptr<fw::Param> level_param(const std::string& id, const std::string& name, const std::string& group) {
  fw::ParamDesc d = fw::float_param(id, name, 0.0, 1.0, static_cast<double>(kLevelDefault));
  d.group = group;
  d.smoothing_ms = kSmoothingMs;
  d.to_text = [](double v) { return format_level_db(static_cast<float>(v)); };
  d.from_text = [](std::string_view t) -> std::optional<double> {
    const auto v = parse_level_db(t);
    if (!v) return std::nullopt;
    return static_cast<double>(*v);
  };
  return std::make_unique<fw::Param>(std::move(d));
}

std::unique_ptr<fw::Param> new_param(fw::ParamDesc d) { return std::make_unique<fw::Param>(std::move(d)); }

// Parses `text` as one JSON value with only white space around it; nullopt on any error.
// With `dup` set, a member name repeated in the top-level object is an error too.
std::optional<json> parse_field(const std::string& text, bool reject_duplicates) {
  bool dup = false;
  std::vector<std::string> keys;
  // A parsed object keeps one value per name, so repeats have to be caught while parsing. Depth 1
  // is the top-level object: {"user":true,"user":false} finds "user" already in keys and sets dup,
  // while a repeat inside a nested object passes.
  json::parser_callback_t cb = [&](int depth, json::parse_event_t ev, json& parsed) {
    if (reject_duplicates && ev == json::parse_event_t::key && depth == 1) {
      const auto k = parsed.get<std::string>();
      if (std::find(keys.begin(), keys.end(), k) != keys.end()) dup = true;
      keys.push_back(k);
    }
    return true;
  };
  // With exceptions off, a syntax error yields a discarded value, tested next.
  json v = json::parse(text, cb, /*allow_exceptions=*/false);
  if (v.is_discarded() || dup) return std::nullopt;
  return v;
}

std::optional<Selected> parse_selected(const std::string& text) {
  const auto v = parse_field(text, true);
  if (!v) return std::nullopt;
  // Two forms are accepted: an array in the order category, name, user, such as ["A","B",true],
  // and an object with those three members, where extra members are ignored. A wrong type or a
  // missing member gives nullopt.
  if (v->is_array()) {
    if (v->size() != 3 || !(*v)[0].is_string() || !(*v)[1].is_string() || !(*v)[2].is_boolean()) return std::nullopt;
    return Selected{(*v)[0].get<std::string>(), (*v)[1].get<std::string>(), (*v)[2].get<bool>()};
  }
  if (!v->is_object()) return std::nullopt;
  const auto c = v->find("category");
  const auto n = v->find("name");
  const auto u = v->find("user");
  if (c == v->end() || n == v->end() || u == v->end()) return std::nullopt;
  if (!c->is_string() || !n->is_string() || !u->is_boolean()) return std::nullopt;
  return Selected{c->get<std::string>(), n->get<std::string>(), u->get<bool>()};
}

std::optional<std::uint32_t> as_u32(const json& j) {
  // Integers from 0 to 4294967295 pass. -1 fails the sign test, 1315.0 counts as a floating-point
  // number, and 4294967296 fails the range test below.
  if (!j.is_number_unsigned() && !(j.is_number_integer() && j.get<std::int64_t>() >= 0)) return std::nullopt;
  const auto v = j.get<std::uint64_t>();
  if (v > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(v);
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_editor_size(const std::string& text) {
  const auto v = parse_field(text, false);
  if (!v || !v->is_object()) return std::nullopt;
  const auto s = v->find("size");
  if (s == v->end() || !s->is_array()) return std::nullopt;
  const json* pair = &*s;
  // The pair may also sit inside a one-element array: [[1315,249]] is read like [1315,249].
  if (s->size() == 1 && (*s)[0].is_array()) pair = &(*s)[0];
  if (pair->size() != 2) return std::nullopt;
  const auto w = as_u32((*pair)[0]);
  const auto h = as_u32((*pair)[1]);
  if (!w || !h) return std::nullopt;
  return std::make_pair(*w, *h);
}

}  // namespace

BoardParams BoardParams::make(std::string_view prefix) {
  const std::string p(prefix);
  const std::string id = lower_prefix(prefix);
  BoardParams b;
  for (std::size_t k = 0; k < pelm::kBandCount; ++k)
    b.bands[k] = band_param(id + "band_" + std::to_string(k + 1), p + " " + std::string(BAND_LABELS[k]), p);
  b.level = level_param(id + "level", p + " Level", p);
  fw::ParamDesc eq = fw::bool_param(id + "eq_on", p + " EQ On", true);
  eq.group = p;
  b.eq_on = new_param(std::move(eq));
  return b;
}

// Ids come without a board prefix and groups blank, for EqParams::param_map to fill in. The
// entries point at parameters this board owns, so they are valid only while it lives.
std::vector<fw::ParamEntry> BoardParams::param_map() const {
  std::vector<fw::ParamEntry> out;
  for (std::size_t k = 0; k < pelm::kBandCount; ++k)
    out.push_back({"band_" + std::to_string(k + 1), bands[k].get(), ""});
  out.push_back({"level", level.get(), ""});
  out.push_back({"eq_on", eq_on.get(), ""});
  return out;
}

// Enum defaults are positions in the variant list: 0 makes mode Link, and 2 makes xsat "+6 dB"
// with the id "p6".
EqParams::EqParams()
    : left(BoardParams::make("L")),
      right(BoardParams::make("R")),
      power(new_param(fw::bool_param("power", "Power", true))),
      mode(new_param(fw::enum_param("mode", "Stereo Mode", {{"Link", "link"}, {"Stereo", "stereo"}}, 0))),
      os([] {
        fw::ParamDesc d = fw::int_param("os", "Oversampling", 0, 2, 1);
        d.to_text = [](double v) { return format_oversampling(fw::saturate_i32(v)); };
        d.from_text = [](std::string_view t) -> std::optional<double> {
          const auto v = parse_oversampling(t);
          if (!v) return std::nullopt;
          return static_cast<double>(*v);
        };
        return new_param(std::move(d));
      }()),
      xfmr(new_param(fw::bool_param("xfmr", "Output Transformer", false))),
      xsat(new_param(fw::enum_param(
          "xsat", "Transformer Saturation",
          {{"-12 dB", "m12"}, {"0 dB", "z0"}, {"+6 dB", "p6"}, {"+12 dB", "p12"}, {"+18 dB", "p18"}}, 2))),
      editor_state(std::make_shared<fw::WindowState>(kEditorWidth, kEditorHeight)),
      preset(std::make_shared<Guarded<Selected>>()),
      panel_right(std::make_shared<Guarded<bool>>()) {}

// The order matters, because EqParamBinding uses positions as ids. Left bands start at 0, the left
// level is at kBandCount, the right board starts at kBandCount + 2 and power sits at 2 ×
// kBandCount + 4.
std::vector<fw::ParamEntry> EqParams::param_map() {
  std::vector<fw::ParamEntry> out;
  for (auto& e : left.param_map()) out.push_back({"l_" + e.id, e.param, "L"});
  for (auto& e : right.param_map()) out.push_back({"r_" + e.id, e.param, "R"});
  out.push_back({"power", power.get(), ""});
  out.push_back({"mode", mode.get(), ""});
  out.push_back({"os", os.get(), ""});
  out.push_back({"xfmr", xfmr.get(), ""});
  out.push_back({"xsat", xsat.get(), ""});
  return out;
}

std::vector<fw::ParamEntry> collect_param_map(EqParams& params) { return params.param_map(); }

std::map<std::string, std::string> EqParams::serialize_fields() const {
  std::map<std::string, std::string> out;
  const auto [w, h] = editor_state->size();
  out["editor-state"] = json{{"size", {w, h}}}.dump();
  {
    std::shared_lock<std::shared_mutex> g(preset->lock);
    // A reference into the guarded value, so the shared lock is held until the text is built.
    const Selected& s = preset->value;
    // Members in the order category, name, user.
    out["preset"] = "{\"category\":" + json(s.category).dump(-1, ' ', false, json::error_handler_t::replace) +
                    ",\"name\":" + json(s.name).dump(-1, ' ', false, json::error_handler_t::replace) +
                    ",\"user\":" + (s.user ? "true" : "false") + "}";
  }
  {
    std::shared_lock<std::shared_mutex> g(panel_right->lock);
    out["panel-right"] = panel_right->value ? "true" : "false";
  }
  return out;
}

// Unknown keys are skipped, and each field is restored on its own, so one bad text does not hold
// back the others.
void EqParams::deserialize_fields(const std::map<std::string, std::string>& fields) {
  for (const auto& [key, text] : fields) {
    if (key == "editor-state") {
      if (const auto s = parse_editor_size(text)) editor_state->set_size(s->first, s->second);
    } else if (key == "preset") {
      if (auto s = parse_selected(text)) {
        std::unique_lock<std::shared_mutex> g(preset->lock);
        preset->value = std::move(*s);
      }
    } else if (key == "panel-right") {
      const auto v = parse_field(text, false);
      if (v && v->is_boolean()) {
        std::unique_lock<std::shared_mutex> g(panel_right->lock);
        panel_right->value = v->get<bool>();
      }
    }
  }
}

std::map<std::string, fw::StateValue> default_param_values() {
  // The map's entries point into this block, so it must live until the loop ends.
  EqParams fresh;
  std::map<std::string, fw::StateValue> out;
  for (const auto& e : collect_param_map(fresh)) {
    const fw::Param& p = *e.param;
    switch (p.kind()) {
      case fw::ParamKind::Float: out[e.id] = static_cast<float>(p.default_value()); break;
      case fw::ParamKind::Int: out[e.id] = fw::saturate_i32(p.default_value()); break;
      case fw::ParamKind::Bool: out[e.id] = p.default_value() >= 0.5; break;
      case fw::ParamKind::Enum:
        // Stored by variant id, not position: "link" for mode.
        out[e.id] = p.desc().variants.at(static_cast<std::size_t>(fw::saturate_i32(p.default_value()))).id;
        break;
    }
  }
  return out;
}

// Each copied parameter gets a complete gesture of its own. Normalized values pass straight across
// because both boards are built with the same ranges. Bands and level are sent even when equal;
// the EQ switch is sent only when it differs.
void copy_left_to_right(fw::ParamSetter& setter, const EqParams& params) {
  const auto copy = [&](const fw::Param& from, const fw::Param& to) {
    setter.begin_gesture(to);
    setter.set_normalized(to, from.normalized());
    setter.end_gesture(to);
  };
  for (std::size_t k = 0; k < pelm::kBandCount; ++k) copy(*params.left.bands[k], *params.right.bands[k]);
  copy(*params.left.level, *params.right.level);
  const bool l_on = params.left.eq_on->value_bool();
  if (l_on != params.right.eq_on->value_bool()) {
    setter.begin_gesture(*params.right.eq_on);
    setter.set_normalized(*params.right.eq_on, l_on ? 1.0 : 0.0);
    setter.end_gesture(*params.right.eq_on);
  }
}

// "band_1", "band_01" and "band_+1" give bands[0]; "band_0", "band_" and an id without the prefix
// fall back to the level. The board is const, yet its parameters stay writable, since a const
// unique_ptr does not make its target const.
fw::Param& band_param_by_id(const BoardParams& board, std::string_view id) {
  constexpr std::string_view kPrefix = "band_";
  if (id.substr(0, kPrefix.size()) == kPrefix) {
    std::string_view digits = id.substr(kPrefix.size());
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    std::size_t n = 0;
    bool ok = !digits.empty();
    for (char c : digits) {
      // Checking n before it grows keeps it from wrapping on long digit strings: it is at most
      // kBandCount when multiplied by 10.
      if (c < '0' || c > '9' || n > pelm::kBandCount) {
        ok = false;
        break;
      }
      n = n * 10 + static_cast<std::size_t>(c - '0');
    }
    if (ok && n >= 1 && n <= pelm::kBandCount) return *board.bands[n - 1];
  }
  return *board.level;
}

const BoardParams& board_params_for_channel(const EqParams& params, bool right_channel) {
  if (!right_channel) return params.left;
  // In Link mode both channels read the left board; the right board keeps its own values, which
  // this lookup returns only in Stereo mode.
  return params.mode->variant_id() == "stereo" ? params.right : params.left;
}

// Takes the gains and the EQ switch; the level is not copied here.
pelm::BandSettings snapshot_band_values(const BoardParams& board) {
  pelm::BandSettings s;
  for (std::size_t k = 0; k < pelm::kBandCount; ++k) s.gains[k] = board.bands[k]->value();
  s.eq_on = board.eq_on->value_bool();
  return s;
}

std::vector<fw::ParamEntry> band_param_entry(fw::Param& band) { return {fw::ParamEntry{"band", &band, ""}}; }

double db_to_normalized(float gain_db) { return solver::band_fader_position(static_cast<double>(gain_db)); }

}  // namespace plugin
