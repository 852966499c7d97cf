// One parameter value of a preset, in the four kinds the plug-in framework keeps in the
// saved state, and the ordered parameter map (id -> value, ordered by the ids' bytes).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace common {

enum class PresetValueKind : std::uint8_t { F32, I32, Bool, String };

struct PresetValue {
  struct F32 {
    float value;
    bool operator==(const F32&) const = default;
  };
  struct I32 {
    std::int32_t value;
    bool operator==(const I32&) const = default;
  };
  struct Bool {
    bool value;
    bool operator==(const Bool&) const = default;
  };
  struct String {
    std::string value;
    bool operator==(const String&) const = default;
  };

  std::variant<F32, I32, Bool, String> v;

  PresetValueKind kind() const { return static_cast<PresetValueKind>(v.index()); }
  const float* f32() const { return get<F32>(); }
  const std::int32_t* i32() const { return get<I32>(); }
  const bool* boolean() const { return get<Bool>(); }
  const std::string* string() const { return get<String>(); }

  // Kind and value equal; F32 compares as floats (0.0 == -0.0, NaN never equal).
  bool operator==(const PresetValue&) const = default;

 private:
  template <class K>
  const decltype(K::value)* get() const {
    const K* k = std::get_if<K>(&v);
    return k != nullptr ? &k->value : nullptr;
  }
};

inline PresetValue f32_value(float x) { return {PresetValue::F32{x}}; }
inline PresetValue i32_value(std::int32_t x) { return {PresetValue::I32{x}}; }
inline PresetValue bool_value(bool x) { return {PresetValue::Bool{x}}; }
inline PresetValue string_value(std::string x) { return {PresetValue::String{std::move(x)}}; }

// std::string compares through char_traits<char>, i.e. as unsigned bytes.
using ParamMap = std::map<std::string, PresetValue, std::less<>>;

// The tag of a value object in a preset file: "f32", "i32", "bool" or "string".
std::optional<PresetValueKind> parse_value_tag(std::string_view tag);
std::string_view value_tag(PresetValueKind kind);

}  // namespace common
