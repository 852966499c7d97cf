/*
 * Turns parameter values and plug-in fields into a length-prefixed JSON blob and back. Saving runs
 * capture_state, then encode_state. Loading runs read_state_body, decode_state and apply_state in
 * that order, each taking the result of the one before; the first two touch no parameter, and
 * apply_state writes only after its checks. SavedState carries the data between the JSON and the
 * live parameters.
 */
#include "framework/src/state.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "nlohmann/json.hpp"

namespace fw {

using nlohmann::json;

namespace {
// The double whose shortest text is the f32's shortest text, so 0.5514f is written 0.5514 and
// reads back as the same f32.
double f32_as_double(float f) {
  if (!std::isfinite(f)) return static_cast<double>(f);
  // The shortest f32 text needs about 15 characters at most, so 32 leave room. A plain cast of
  // 0.1f would be saved as 0.10000000149011612; going through the text gives 0.1.
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, f);
  double d = static_cast<double>(f);
  std::from_chars(buf, r.ptr, d);
  return d;
}
}  // namespace

// Takes unmodulated values, so the host's modulation does not end up in the saved state.
SavedState capture_state(const ParamTable& table, const ParamSet& set, const std::string& version) {
  SavedState s;
  s.version = version;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const ParamEntry& e = table.at(i);
    const Param& p = *e.param;
    switch (p.kind()) {
      case ParamKind::Float: s.params[e.id] = p.unmodulated(); break;
      case ParamKind::Int: s.params[e.id] = saturate_i32(std::round(static_cast<double>(p.unmodulated()))); break;
      case ParamKind::Bool: s.params[e.id] = p.unmodulated() >= 0.5f; break;
      case ParamKind::Enum: {
        const auto k = static_cast<std::size_t>(saturate_i32(static_cast<double>(p.unmodulated()) - p.min()));
        // The id is saved instead of the index, so a saved choice still fits after variants are
        // reordered.
        s.params[e.id] = p.desc().variants.at(k).id;
        break;
      }
    }
  }
  s.fields = set.serialize_fields();
  return s;
}

std::vector<std::uint8_t> encode_state(const SavedState& state) {
  json params = json::object();
  for (const auto& [id, v] : state.params) {
    // Each value becomes an object with one member whose key names the type, as decode_value
    // expects.
    if (const float* f = std::get_if<float>(&v)) params[id] = {{"f32", f32_as_double(*f)}};
    else if (const std::int32_t* i = std::get_if<std::int32_t>(&v)) params[id] = {{"i32", *i}};
    else if (const bool* b = std::get_if<bool>(&v)) params[id] = {{"bool", *b}};
    else params[id] = {{"string", std::get<std::string>(v)}};
  }
  json fields = json::object();
  for (const auto& [k, text] : state.fields) fields[k] = text;
  const json doc = {{"version", state.version}, {"params", std::move(params)}, {"fields", std::move(fields)}};
  // Invalid UTF-8 in a text is replaced rather than thrown on.
  const std::string body = doc.dump(-1, ' ', false, json::error_handler_t::replace);
  std::vector<std::uint8_t> out(8 + body.size());
  // A 64-bit copy keeps the shifts, up to 56, defined where size_t is narrower. The lowest byte
  // goes first: a 300-byte body starts with 44, 1, then six zeros.
  std::uint64_t n = body.size();
  for (int k = 0; k < 8; ++k) out[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(n >> (8 * k));
  std::copy(body.begin(), body.end(), out.begin() + 8);
  return out;
}

base::Result<std::vector<std::uint8_t>> read_state_body(const ReadFn& read) {
  auto read_exact = [&](std::uint8_t* dst, std::uint64_t size) -> std::uint64_t {
    std::uint64_t got = 0;
    while (got < size) {
      const std::int64_t r = read(dst + got, size - got);
      // A short read is continued; the end, an error or an answer larger than the space asked for
      // stops the loop, so got never passes size.
      if (r <= 0 || static_cast<std::uint64_t>(r) > size - got) break;
      got += static_cast<std::uint64_t>(r);
    }
    return got;
  };
  std::uint8_t head[8];
  if (read_exact(head, 8) != 8) return base::err("state: truncated length prefix");
  std::uint64_t n = 0;
  for (int k = 7; k >= 0; --k) n = (n << 8) | head[k];
  // Checked before the body is allocated. A length of 0 passes and gives an empty body, which
  // decode_state then refuses as not JSON.
  if (n > kMaxStateBytes) return base::err("state: announced length " + std::to_string(n) + " exceeds the limit");
  std::vector<std::uint8_t> body;
  constexpr std::uint64_t kChunk = 64 * 1024;
  while (body.size() < n) {
    const std::uint64_t want = std::min<std::uint64_t>(kChunk, n - body.size());
    const std::size_t at = body.size();
    // The size runs at most 64 KiB ahead of the bytes received, so a large announced length with
    // little data behind it does not cause a large allocation.
    body.resize(at + want);
    const std::uint64_t got = read_exact(body.data() + at, want);
    body.resize(at + got);
    if (got < want) return base::err("state: truncated body");
  }
  return body;
}

namespace {

base::Result<StateValue> decode_value(const std::string& id, const json& v) {
  if (!v.is_object() || v.size() != 1) return base::err("state: value of " + id + " is not a tagged value");
  const auto it = v.begin();
  const std::string& tag = it.key();
  const json& x = it.value();
  if (tag == "f32") {
    // A JSON integer such as 1 counts as a number and is accepted.
    if (!x.is_number()) return base::err("state: f32 value of " + id + " is not a number");
    // Limited to the f32 range while still a double (converting a value beyond it is undefined),
    // so that it lands on the parameter's range end as any other out-of-range value does.
    const double d = x.get<double>();
    const double limit = static_cast<double>(std::numeric_limits<float>::max());
    return StateValue{static_cast<float>(std::isfinite(d) ? std::clamp(d, -limit, limit) : d)};
  }
  if (tag == "i32") {
    // The parser stores 5 as unsigned and -5 as signed, and is_number_integer is true for both, so
    // each form has its own range test. 2147483648 and 1.0 end in the error below.
    if (x.is_number_integer() && !x.is_number_unsigned()) {
      const auto i = x.get<std::int64_t>();
      if (i >= std::numeric_limits<std::int32_t>::min() && i <= std::numeric_limits<std::int32_t>::max())
        return StateValue{static_cast<std::int32_t>(i)};
    } else if (x.is_number_unsigned() && x.get<std::uint64_t>() <= std::numeric_limits<std::int32_t>::max()) {
      return StateValue{static_cast<std::int32_t>(x.get<std::uint64_t>())};
    }
    return base::err("state: i32 value of " + id + " is not a 32-bit integer");
  }
  if (tag == "bool") {
    if (!x.is_boolean()) return base::err("state: bool value of " + id + " is not a boolean");
    return StateValue{x.get<bool>()};
  }
  if (tag == "string") {
    if (!x.is_string()) return base::err("state: string value of " + id + " is not a string");
    return StateValue{x.get<std::string>()};
  }
  return base::err("state: unknown value tag " + tag + " for " + id);
}

}  // namespace

base::Result<SavedState> decode_state(std::span<const std::uint8_t> body) {
  // With exceptions off, a syntax error gives a discarded value, which must be tested before the
  // document is used.
  const json doc = json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return base::err("state: body is not JSON");
  if (!doc.is_object()) return base::err("state: body is not a JSON object");
  const auto ver = doc.find("version");
  const auto params = doc.find("params");
  const auto fields = doc.find("fields");
  if (ver == doc.end() || !ver->is_string()) return base::err("state: missing version text");
  if (params == doc.end() || !params->is_object()) return base::err("state: missing params object");
  if (fields == doc.end() || !fields->is_object()) return base::err("state: missing fields object");
  SavedState s;
  s.version = ver->get<std::string>();
  for (const auto& [id, v] : params->items()) {
    auto r = decode_value(id, v);
    PELM_TRY(r);
    s.params.emplace(id, std::move(r).take());
  }
  for (const auto& [k, v] : fields->items()) {
    if (!v.is_string()) return base::err("state: field " + k + " is not a text");
    s.fields.emplace(k, v.get<std::string>());
  }
  return s;
}

namespace {
// The plain value a state value gives a parameter, nullopt to leave it (non-finite),
// or an error for a value of the wrong kind.
base::Result<std::optional<double>> plain_for(const Param& p, const StateValue& v) {
  const auto wrong = [&] { return base::err("state: value of " + p.id() + " has the wrong kind"); };
  // Kinds are not converted: a number saved as i32 is refused for a Float parameter.
  switch (p.kind()) {
    case ParamKind::Float:
      if (const float* f = std::get_if<float>(&v)) {
        // An empty optional is a success that leaves the parameter as it is, not an error.
        if (!std::isfinite(*f)) return std::optional<double>{};
        return std::optional<double>{static_cast<double>(*f)};
      }
      return wrong();
    case ParamKind::Int:
      if (const std::int32_t* i = std::get_if<std::int32_t>(&v)) return std::optional<double>{static_cast<double>(*i)};
      return wrong();
    case ParamKind::Bool:
      if (const bool* b = std::get_if<bool>(&v)) return std::optional<double>{*b ? 1.0 : 0.0};
      return wrong();
    case ParamKind::Enum:
      if (const std::string* s = std::get_if<std::string>(&v)) {
        const auto& vars = p.desc().variants;
        // Reverses the index lookup of capture_state: the third variant with min 0 gives 2.
        for (std::size_t k = 0; k < vars.size(); ++k)
          if (vars[k].id == *s) return std::optional<double>{p.min() + static_cast<double>(k)};
        return base::err("state: unknown variant " + *s + " of " + p.id());
      }
      return wrong();
  }
  return wrong();
}
}  // namespace

base::Status apply_state(const SavedState& state, const ParamTable& table, ParamSet& set) {
  // Writes are collected first, so a bad value late in the map cannot leave earlier parameters
  // already changed. Parameters the state does not name keep their values.
  std::vector<std::pair<Param*, double>> writes;
  for (const auto& [id, v] : state.params) {
    const ParamEntry* e = table.find_id(id);
    if (e == nullptr) continue;
    auto r = plain_for(*e->param, v);
    PELM_TRY(r);
    if (r->has_value()) writes.emplace_back(e->param, **r);
  }
  // set_plain clamps, so a value saved under a wider range lands on the nearest end. Its answer
  // can be ignored because plain_for left out non-finite values.
  for (const auto& [p, plain] : writes) p->set_plain(plain);
  set.deserialize_fields(state.fields);
  return {};
}

}  // namespace fw
