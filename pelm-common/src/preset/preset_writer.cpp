// Preset writer: the fixed text layout of a preset file, built by hand so that every byte
// (indentation, number texts, escapes) is pinned down and no locale reaches it.
#include <cmath>
#include <cstdlib>
#include <string>

#include "base/src/env.h"
#include "base/src/numfmt.h"
#include "pelm-common/src/preset/preset.h"

namespace common {
namespace {

// Appends s as a quoted JSON string. Bytes from 0x20 up, UTF-8 sequences included, pass through
// unchanged apart from quote and backslash, so the text must already be valid UTF-8;
// serialize_preset checks that first.
void append_json_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (const char ch : s) {
    // Where char is signed, a UTF-8 byte from 0x80 up is negative and would pass the c < 0x20
    // test; the unsigned copy prevents that.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

void append_value(std::string& out, const PresetValue& v) {
  out += '"';
  out += value_tag(v.kind());
  out += "\": ";
  if (const float* f = v.f32()) {
    out += json_f32_text(*f);
  } else if (const std::int32_t* i = v.i32()) {
    out += std::to_string(*i);
  } else if (const bool* b = v.boolean()) {
    out += *b ? "true" : "false";
  } else {
    // String is the one kind left here, so the pointer cannot be null.
    append_json_string(out, *v.string());
  }
}

}  // namespace

// Splits the number into its significant digits and exp10, the power of ten of the first digit,
// then lays them out again, either positionally or with an exponent. The result always has a
// decimal point, an exponent or both, except for the "null" of a non-finite value.
std::string json_f32_text(float v) {
  if (!std::isfinite(v)) return "null";
  // Taken from the sign bit because -0.0 compares equal to 0 and would lose its sign; it is
  // written "-0.0".
  const std::string sign = std::signbit(v) ? "-" : "";
  if (v == 0) return sign + "0.0";
  // fmt_display gives the shortest round-trip digits positionally ("0.0000001", "15000");
  // take the digits and the decimal exponent of the first one from it.
  const std::string pos = base::fmt_display(std::fabs(v));
  const auto point = pos.find('.');
  const std::string int_part = pos.substr(0, point);
  const std::string frac_part = point == std::string::npos ? "" : pos.substr(point + 1);
  std::string digits;
  int exp10 = 0;
  if (int_part != "0") {
    digits = int_part + frac_part;
    exp10 = static_cast<int>(int_part.size()) - 1;
  } else {
    // v is not zero, so a nonzero digit exists. For "0.05" first is 1, digits is "5" and exp10 is
    // -2.
    const auto first = frac_part.find_first_not_of('0');
    digits = frac_part.substr(first);
    exp10 = -static_cast<int>(first) - 1;
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const int nd = static_cast<int>(digits.size());
  std::string out = sign;
  // First digits from 1e-6 to 1e12 are written out in full; outside that, 1e-7 becomes "1e-7" and
  // 1e13 becomes "1e+13".
  if (exp10 >= -6 && exp10 <= 12) {
    if (exp10 < 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-exp10 - 1), '0');
      out += digits;
    } else if (exp10 + 1 >= nd) {
      // 15000 has digits "15" and exp10 4: three zeros fill up to the point, giving "15000.0".
      out += digits;
      out.append(static_cast<std::size_t>(exp10 + 1 - nd), '0');
      out += ".0";
    } else {
      // The point falls inside the digits: 1.5 has digits "15" and exp10 0, so one digit goes
      // before it.
      out += digits.substr(0, static_cast<std::size_t>(exp10 + 1));
      out += '.';
      out += digits.substr(static_cast<std::size_t>(exp10 + 1));
    }
    return out;
  }
  out += digits[0];
  if (nd > 1) {
    out += '.';
    out += digits.substr(1);
  }
  out += exp10 < 0 ? "e-" : "e+";
  out += std::to_string(std::abs(exp10));
  return out;
}

// Checks everything before building any text, so a failure yields an error and no partial output.
// Parameters follow the map's byte order of ids, which makes equal presets give identical text.
base::Result<std::string> serialize_preset(const Preset& p) {
  for (const std::string* s : {&p.format, &p.plugin, &p.name, &p.category, &p.note})
    if (!base::is_valid_utf8(*s)) return base::err("text is not valid UTF-8");
  for (const auto& [id, v] : p.params) {
    if (!base::is_valid_utf8(id)) return base::err("parameter id is not valid UTF-8");
    // json_f32_text would turn such a value into null, which is no number, so the whole preset is
    // refused instead.
    if (const float* f = v.f32(); f != nullptr && !std::isfinite(*f))
      return base::err("parameter " + id + " has no finite value (" + base::fmt_display(*f) + ")");
    if (const std::string* s = v.string(); s != nullptr && !base::is_valid_utf8(*s))
      return base::err("parameter " + id + " is not valid UTF-8");
  }
  std::string out = "{\n";
  const auto member = [&](std::string_view key, std::string_view text_value) {
    out += "  \"";
    out += key;
    out += "\": ";
    append_json_string(out, text_value);
    // The comma is unconditional because "params" always follows as the last member.
    out += ",\n";
  };
  member("format", p.format);
  out += "  \"format_version\": " + std::to_string(p.format_version) + ",\n";
  member("plugin", p.plugin);
  member("name", p.name);
  member("category", p.category);
  member("note", p.note);
  if (p.params.empty()) {
    out += "  \"params\": {}\n}";
    return out;
  }
  out += "  \"params\": {\n";
  std::size_t n = 0;
  for (const auto& [id, v] : p.params) {
    out += "    ";
    append_json_string(out, id);
    out += ": {\n      ";
    append_value(out, v);
    out += "\n    }";
    // n counts the entries written, so the last one gets no comma.
    out += ++n < p.params.size() ? ",\n" : "\n";
  }
  out += "  }\n}";
  return out;
}

ParamMap drop_excluded_ids(const ParamMap& params, const std::vector<std::string>& excluded) {
  ParamMap out;
  for (const auto& [id, v] : params) {
    bool skip = false;
    for (const auto& e : excluded) skip = skip || e == id;
    // The source is walked in key order, so each new id belongs at the end and the hint spares a
    // search.
    if (!skip) out.emplace_hint(out.end(), id, v);
  }
  return out;
}

// Builds a preset from the current state, leaving the note at its default and dropping the
// config's excluded ids.
Preset preset_from_state(const PresetConfig& config, std::string name, std::string category, const ParamMap& state) {
  Preset p;
  p.format = std::string(kPresetFormat);
  p.format_version = kPresetFormatVersion;
  p.plugin = config.plugin_id;
  p.name = std::move(name);
  p.category = std::move(category);
  p.params = drop_excluded_ids(state, config.excluded_ids);
  return p;
}

}  // namespace common
