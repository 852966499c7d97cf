// Parameter objects built from a plain descriptor. Values are plain (host-range) f32 atomics;
// float parameters may carry a linear smoother read by the audio thread.
//
// Invariants: a stored value is always finite and inside [min, max]; non-finite input from any
// source is ignored; integer, boolean and enumerated values are whole numbers (saturating
// conversion from floating point).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fw {

enum class ParamKind { Float, Int, Bool, Enum };

// Host-visible id of a string id: h = h * 31 + byte (wrapping u32), top bit cleared.
std::uint32_t param_hash(std::string_view id) noexcept;

// Flags a descriptor may set; without any, a parameter is automatable and modulatable.
enum ParamFlags : std::uint32_t {
  kParamNone = 0,
  kParamHidden = 1u << 0,
  kParamNotAutomatable = 1u << 1,
  kParamBypass = 1u << 2,
};

using ValueToText = std::function<std::string(double plain)>;
using TextToValue = std::function<std::optional<double>(std::string_view text)>;

struct EnumVariant {
  std::string name;  // shown to the host
  std::string id;    // stable, stored in state and presets
};

struct ParamDesc {
  std::string id;
  std::string name;
  std::string group;  // module path shown by the host; empty is top level
  ParamKind kind = ParamKind::Float;
  double min = 0.0;
  double max = 1.0;
  double default_value = 0.0;
  double smoothing_ms = 0.0;  // float parameters: linear smoothing time, 0 for none
  std::string unit;           // appended to the hook's text
  std::uint32_t flags = kParamNone;
  std::vector<EnumVariant> variants;  // enumerated parameters
  ValueToText to_text;                // optional
  TextToValue from_text;              // optional
};

// Descriptor shorthands; the range of boolean and enumerated parameters follows from their kind.
ParamDesc float_param(std::string id, std::string name, double min, double max, double def);
ParamDesc int_param(std::string id, std::string name, int min, int max, int def);
ParamDesc bool_param(std::string id, std::string name, bool def);
ParamDesc enum_param(std::string id, std::string name, std::vector<EnumVariant> variants, int def);

// Linear smoother: on a new target it moves there in n equal steps, n = round(rate * ms / 1000).
// Used by the audio thread only.
class LinearSmoother {
 public:
  void reset(double sample_rate, double ms, float value) noexcept;
  // Advances one sample towards `target` and returns the new value.
  float next(float target) noexcept;
  float current() const noexcept { return current_; }

 private:
  float current_ = 0.0f;
  float target_ = 0.0f;
  float step_ = 0.0f;
  std::int64_t steps_total_ = 0;
  std::int64_t remaining_ = 0;
};

class Param {
 public:
  explicit Param(ParamDesc desc);
  Param(const Param&) = delete;
  Param& operator=(const Param&) = delete;

  const ParamDesc& desc() const noexcept { return desc_; }
  const std::string& id() const noexcept { return desc_.id; }
  ParamKind kind() const noexcept { return desc_.kind; }
  std::uint32_t hash() const noexcept { return hash_; }
  double min() const noexcept { return desc_.min; }
  double max() const noexcept { return desc_.max; }
  double default_value() const noexcept { return desc_.default_value; }
  bool stepped() const noexcept { return desc_.kind != ParamKind::Float; }

  // Plain value: unmodulated, and with the host's modulation offset added (clamped).
  float value() const noexcept;
  float unmodulated() const noexcept { return value_.load(std::memory_order_relaxed); }
  std::int32_t value_i32() const noexcept;
  bool value_bool() const noexcept { return value() >= 0.5f; }
  // Enumerated: the stable id of the current variant.
  const std::string& variant_id() const;

  // Setters clamp to the range, round stepped kinds and ignore non-finite input.
  // They answer whether the value was taken.
  bool set_plain(double plain) noexcept;
  bool set_normalized(double normalized) noexcept;
  void set_modulation(double amount) noexcept;

  double normalized() const noexcept { return to_normalized(unmodulated()); }
  double to_normalized(double plain) const noexcept;
  double from_normalized(double normalized) const noexcept;
  // Clamps and rounds a plain value; nullopt for non-finite input.
  std::optional<double> sanitize(double plain) const noexcept;

  // Texts: the hook's text (or the kind's default text) followed by the unit.
  std::string text(double plain) const;
  std::optional<double> parse(std::string_view text) const;

  // Smoothing (float parameters with a smoothing time; otherwise the plain value).
  void reset_smoother(double sample_rate) noexcept;
  float smoothed_next() noexcept;
  float smoothed_current() const noexcept;

 private:
  ParamDesc desc_;
  std::uint32_t hash_;
  std::atomic<float> value_;
  std::atomic<float> modulation_{0.0f};
  LinearSmoother smoother_;
};

// Locale-independent decimal number (optional sign, fraction, exponent, "inf", "nan");
// the whole text must be the number.
std::optional<double> parse_decimal(std::string_view s);

// Saturating conversion of a finite or non-finite double to i32 (NaN gives 0).
std::int32_t saturate_i32(double v) noexcept;

}  // namespace fw
