// Preset reader: nlohmann's SAX parser drives a small state machine that knows the record's
// shape, so the checks a DOM parse would lose (duplicate members, integer versus fraction,
// the exact number text of an f32) are made on the events themselves. Values of unknown
// members are skipped by depth counting and never stored, so nesting costs no memory.
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "pelm-common/src/preset/preset.h"

namespace common {
namespace {

using nlohmann::json;

constexpr std::string_view kFieldNames[] = {"format", "format_version", "plugin", "name", "category", "note", "params"};
constexpr int kFieldCount = 7;
constexpr int kParams = 6;

// One JSON value as the handler sees it: a scalar, or the start of a container.
struct Event {
  enum Type { Null, Bool, Int, Uint, Float, String, Object, Array };
  Event() = default;
  explicit Event(Type t) : type(t) {}

  Type type = Null;
  bool b = false;
  std::int64_t i = 0;
  std::uint64_t u = 0;
  double d = 0;
  std::string text;  // string value, or the number text of a Float

  std::string describe() const {
    switch (type) {
      case Null: return "null";
      case Bool: return std::string("boolean `") + (b ? "true" : "false") + "`";
      case Int: return "integer `" + std::to_string(i) + "`";
      case Uint: return "integer `" + std::to_string(u) + "`";
      case Float: return "floating point `" + text + "`";
      case String: return "string " + json(text).dump();
      case Object: return "map";
      case Array: return "sequence";
    }
    return "value";
  }
};

// The lexer writes the C locale's decimal point into a number's token; JSON's is always '.'.
std::string json_number_text(const std::string& raw) {
  std::string t = raw;
  for (char& c : t)
    if (!((c >= '0' && c <= '9') || c == '-' || c == '+' || c == 'e' || c == 'E')) c = '.';
  return t;
}

// Nearest f32 of the number text, sign kept; overflow gives an infinity, underflow a zero.
float nearest_f32(const std::string& t, double fallback) {
  float f = 0;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), f);
  if (r.ec == std::errc() && r.ptr == t.data() + t.size()) return f;
  return static_cast<float>(fallback);
}

class PresetSax {
 public:
  enum class Ctx { Record, RecordArray, Params, Value, Skip };

  Preset preset;
  std::string error;

  // --- nlohmann SAX interface ---
  bool null() { return value(Event{}); }
  bool boolean(bool v) {
    Event e{Event::Bool};
    e.b = v;
    return value(e);
  }
  bool number_integer(json::number_integer_t v) {
    Event e{Event::Int};
    e.i = v;
    return value(e);
  }
  bool number_unsigned(json::number_unsigned_t v) {
    Event e{Event::Uint};
    e.u = v;
    return value(e);
  }
  bool number_float(json::number_float_t v, const json::string_t& raw) {
    Event e{Event::Float};
    e.d = v;
    e.text = json_number_text(raw);
    return value(e);
  }
  bool string(json::string_t& v) {
    Event e{Event::String};
    e.text = std::move(v);
    return value(e);
  }
  bool binary(json::binary_t&) { return fail("binary values are not JSON"); }
  bool start_object(std::size_t) { return value(Event{Event::Object}); }
  bool start_array(std::size_t) { return value(Event{Event::Array}); }
  bool key(json::string_t& k) {
    Frame& f = stack_.back();
    switch (f.ctx) {
      case Ctx::Record: {
        f.field = -1;
        for (int n = 0; n < kFieldCount; ++n)
          if (k == kFieldNames[n]) f.field = n;
        if (f.field >= 0) {
          if (seen_[f.field]) return fail("duplicate field `" + k + "`");
          seen_[f.field] = true;
        }
        return true;
      }
      case Ctx::Params: id_ = std::move(k); return true;
      case Ctx::Value: {
        if (f.count > 0) return fail("a value object of `" + id_ + "` holds a second member `" + k + "`");
        const auto kind = parse_value_tag(k);
        if (!kind) return fail("unknown variant `" + k + "`, expected one of `f32`, `i32`, `bool`, `string`");
        tag_ = *kind;
        return true;
      }
      case Ctx::RecordArray:
      case Ctx::Skip: return true;
    }
    return true;
  }
  bool end_object() { return end(); }
  bool end_array() { return end(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    // what() reads "[json.exception.parse_error.101] parse error at line 1, ...".
    std::string msg = ex.what();
    const auto close = msg.find("] ");
    if (msg.rfind("[json.exception.", 0) == 0 && close != std::string::npos) msg.erase(0, close + 2);
    return fail(msg);
  }

  bool done() const { return finished_; }

 private:
  struct Frame {
    Ctx ctx;
    int field = -1;  // Record: field of the pending member; RecordArray: next position
    int count = 0;   // Value: members seen; Skip: open containers
  };

  bool fail(std::string msg) {
    if (error.empty()) error = std::move(msg);
    return false;
  }

  // A value (or container start) arriving in the current context.
  bool value(const Event& e) {
    if (stack_.empty()) {
      if (finished_) return fail("trailing characters");
      if (e.type == Event::Object) return push(Ctx::Record);
      if (e.type == Event::Array) return push(Ctx::RecordArray);
      return fail("invalid type: " + e.describe() + ", expected struct Preset");
    }
    Frame& f = stack_.back();
    switch (f.ctx) {
      case Ctx::Record:
        if (f.field < 0) return skip(e);
        return field(f.field, e);
      case Ctx::RecordArray: {
        const int n = f.field < 0 ? 0 : f.field;
        if (n >= kFieldCount) return fail("invalid length, expected struct Preset with 7 elements");
        f.field = n + 1;
        return field(n, e);
      }
      case Ctx::Params:
        if (e.type != Event::Object)
          return fail("invalid type: " + e.describe() + " for `" + id_ + "`, expected enum PresetValue");
        return push(Ctx::Value);
      case Ctx::Value: ++f.count; return tagged(e);
      case Ctx::Skip: return skip(e);
    }
    return true;
  }

  bool push(Ctx c) {
    stack_.push_back(Frame{c});
    return true;
  }

  bool skip(const Event& e) {
    if (e.type == Event::Object || e.type == Event::Array) {
      if (!stack_.empty() && stack_.back().ctx == Ctx::Skip) ++stack_.back().count;
      else stack_.push_back(Frame{Ctx::Skip, -1, 1});
    }
    return true;
  }

  bool end() {
    Frame& f = stack_.back();
    switch (f.ctx) {
      case Ctx::Skip:
        if (--f.count == 0) stack_.pop_back();
        return true;
      case Ctx::Value:
        if (f.count == 0) return fail("the value object of `" + id_ + "` is empty, expected enum PresetValue");
        stack_.pop_back();
        return true;
      case Ctx::Params: stack_.pop_back(); return true;
      case Ctx::RecordArray:
        if (f.field < kFieldCount)
          return fail("invalid length " + std::to_string(f.field < 0 ? 0 : f.field) +
                      ", expected struct Preset with 7 elements");
        stack_.pop_back();
        finished_ = true;
        return true;
      case Ctx::Record:
        for (int n : {0, 1, 2, 3, 6})
          if (!seen_[n]) return fail("missing field `" + std::string(kFieldNames[n]) + "`");
        stack_.pop_back();
        finished_ = true;
        return true;
    }
    return true;
  }

  bool expect_string(const Event& e, std::string& out) {
    if (e.type != Event::String) return fail("invalid type: " + e.describe() + ", expected a string");
    out = e.text;
    return true;
  }

  bool field(int n, const Event& e) {
    switch (n) {
      case 0: return expect_string(e, preset.format);
      case 1:
        if (e.type == Event::Uint && e.u <= std::numeric_limits<std::uint32_t>::max()) {
          preset.format_version = static_cast<std::uint32_t>(e.u);
          return true;
        }
        if (e.type == Event::Int || e.type == Event::Uint)
          return fail("invalid value: " + e.describe() + ", expected u32");
        return fail("invalid type: " + e.describe() + ", expected u32");
      case 2: return expect_string(e, preset.plugin);
      case 3: return expect_string(e, preset.name);
      case 4: return expect_string(e, preset.category);
      case 5: return expect_string(e, preset.note);
      case kParams:
        if (e.type != Event::Object) return fail("invalid type: " + e.describe() + ", expected a map");
        return push(Ctx::Params);
    }
    return true;
  }

  bool tagged(const Event& e) {
    const auto wrong = [&](const char* want) {
      return fail("invalid type: " + e.describe() + " for `" + id_ + "`, expected " + want);
    };
    PresetValue v;
    switch (tag_) {
      case PresetValueKind::F32:
        if (e.type == Event::Int) v = f32_value(static_cast<float>(e.i));
        else if (e.type == Event::Uint) v = f32_value(static_cast<float>(e.u));
        else if (e.type == Event::Float) v = f32_value(nearest_f32(e.text, e.d));
        else return wrong("f32");
        break;
      case PresetValueKind::I32:
        if (e.type == Event::Int && e.i >= std::numeric_limits<std::int32_t>::min())
          v = i32_value(static_cast<std::int32_t>(e.i));
        else if (e.type == Event::Uint && e.u <= std::numeric_limits<std::int32_t>::max())
          v = i32_value(static_cast<std::int32_t>(e.u));
        else if (e.type == Event::Int || e.type == Event::Uint)
          return fail("invalid value: " + e.describe() + " for `" + id_ + "`, expected i32");
        else return wrong("i32");
        break;
      case PresetValueKind::Bool:
        if (e.type != Event::Bool) return wrong("a boolean");
        v = bool_value(e.b);
        break;
      case PresetValueKind::String:
        if (e.type != Event::String) return wrong("a string");
        v = string_value(e.text);
        break;
    }
    preset.params.insert_or_assign(id_, std::move(v));  // a repeated id: the later value wins
    return true;
  }

  std::vector<Frame> stack_;
  bool seen_[kFieldCount] = {};
  bool finished_ = false;
  std::string id_;
  PresetValueKind tag_ = PresetValueKind::F32;
};

}  // namespace

base::Result<Preset> parse_preset(const PresetConfig& config, std::string_view text) {
  const auto corrupt = [](const std::string& why) { return base::err("poškodený preset: " + why); };
  // The parser would skip a byte-order mark silently; a preset text never has one.
  if (text.starts_with("\xEF\xBB\xBF")) return corrupt("byte-order mark at line 1, column 1");
  PresetSax sax;
  const bool ok = json::sax_parse(text.begin(), text.end(), &sax, json::input_format_t::json, true, false);
  if (!ok || !sax.done()) return corrupt(sax.error.empty() ? "incomplete value" : sax.error);
  Preset p = std::move(sax.preset);
  if (p.format != kPresetFormat) return base::err("toto nie je preset DROVEN");
  if (p.plugin != config.plugin_id) return base::err("preset patrí inému pluginu (" + p.plugin + ")");
  if (p.format_version > kPresetFormatVersion) return base::err("preset je z novšej verzie pluginu");
  return p;
}

}  // namespace common
