/*
 * Builds parameter descriptors, checks them and holds each parameter's current value. Plain and
 * normalized input passes through Param::sanitize, which refuses non-finite numbers, clamps and
 * rounds, before it is stored in the atomic value_. Reads go through value(), which adds the
 * modulation offset and sanitizes the sum; the smoother follows that modulated value. Its own
 * fields are not atomic, so reset_smoother and smoothed_next must not run at the same time.
 */
#include "framework/src/param.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <utility>

#include "base/src/ascii.h"
#include "base/src/fatal.h"
#include "base/src/numfmt.h"

namespace fw {

std::uint32_t param_hash(std::string_view id) noexcept {
  std::uint32_t h = 0;
  // The cast keeps bytes above 127 positive where char is signed. For "ab" the hash is 97 * 31 +
  // 98 = 3105.
  for (char c : id) h = h * 31u + static_cast<unsigned char>(c);
  return h & 0x7fffffffu;
}

std::int32_t saturate_i32(double v) noexcept {
  if (std::isnan(v)) return 0;
  // Both ends are tested before the cast, since casting a double outside the i32 range is
  // undefined. The cast drops the fraction, 2.9 giving 2.
  if (v <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  if (v >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(v);
}

ParamDesc float_param(std::string id, std::string name, double min, double max, double def) {
  ParamDesc d;
  d.id = std::move(id);
  d.name = std::move(name);
  d.kind = ParamKind::Float;
  d.min = min;
  d.max = max;
  d.default_value = def;
  return d;
}

ParamDesc int_param(std::string id, std::string name, int min, int max, int def) {
  ParamDesc d = float_param(std::move(id), std::move(name), min, max, def);
  d.kind = ParamKind::Int;
  return d;
}

ParamDesc bool_param(std::string id, std::string name, bool def) {
  ParamDesc d = float_param(std::move(id), std::move(name), 0.0, 1.0, def ? 1.0 : 0.0);
  d.kind = ParamKind::Bool;
  return d;
}

ParamDesc enum_param(std::string id, std::string name, std::vector<EnumVariant> variants, int def) {
  // The count is taken before variants is moved away. Three variants give the range 0 to 2; the
  // Param constructor refuses an empty list.
  const int n = static_cast<int>(variants.size());
  ParamDesc d = float_param(std::move(id), std::move(name), 0.0, n > 0 ? n - 1 : 0, def);
  d.kind = ParamKind::Enum;
  d.variants = std::move(variants);
  return d;
}

void LinearSmoother::reset(double sample_rate, double ms, float value) noexcept {
  // At 48000 Hz, 10 ms makes 480 steps. Under half a sample, or a non-finite result, makes 0
  // steps, so next() jumps; the cap keeps the cast in range.
  const double n = std::round(sample_rate * ms / 1000.0);
  steps_total_ = (std::isfinite(n) && n >= 1.0) ? static_cast<std::int64_t>(std::min(n, 1e12)) : 0;
  current_ = value;
  target_ = value;
  step_ = 0.0f;
  remaining_ = 0;
}

float LinearSmoother::next(float target) noexcept {
  // A changed target starts a new full-length ramp from current_, even in the middle of another.
  if (target != target_) {
    target_ = target;
    if (steps_total_ < 1) {
      current_ = target;
      remaining_ = 0;
      return current_;
    }
    remaining_ = steps_total_;
    step_ = (target_ - current_) / static_cast<float>(steps_total_);
  }
  if (remaining_ > 0) {
    --remaining_;
    // The last step assigns the target itself, so rounding errors from the additions do not
    // remain. From 0 to 1 in 4 steps: 0.25, 0.5, 0.75, 1.
    current_ = remaining_ == 0 ? target_ : current_ + step_;
  }
  return current_;
}

// hash_ is computed from desc_.id, not from the moved-from argument, so desc_ must stay declared
// before hash_.
Param::Param(ParamDesc desc) : desc_(std::move(desc)), hash_(param_hash(desc_.id)), value_(0.0f) {
  // The negated comparison makes a NaN limit fail too; sanitize below relies on these limits.
  if (!(desc_.min <= desc_.max) || !std::isfinite(desc_.min) || !std::isfinite(desc_.max))
    base::fatal("parameter " + desc_.id + ": invalid range");
  if (desc_.kind == ParamKind::Enum && desc_.variants.empty())
    base::fatal("parameter " + desc_.id + ": enumeration without variants");
  const auto def = sanitize(desc_.default_value);
  if (!def) base::fatal("parameter " + desc_.id + ": non-finite default");
  desc_.default_value = *def;
  value_.store(static_cast<float>(*def), std::memory_order_relaxed);
  smoother_.reset(48000.0, desc_.smoothing_ms, static_cast<float>(*def));
}

std::optional<double> Param::sanitize(double plain) const noexcept {
  if (!std::isfinite(plain)) return std::nullopt;
  double v = std::clamp(plain, desc_.min, desc_.max);
  // Rounding can step outside a fractional range, so whole limits are applied afterwards: with 0.5
  // to 2.5, the input 2.5 rounds to 3 and comes back to 2.
  if (stepped()) v = std::clamp(std::round(v), std::ceil(desc_.min), std::floor(desc_.max));
  return v;
}

float Param::value() const noexcept {
  const float m = modulation_.load(std::memory_order_relaxed);
  const float v = value_.load(std::memory_order_relaxed);
  if (m == 0.0f) return v;
  // The sum is clamped and, for stepped kinds, rounded again: an Int at 3 with offset 0.4 stays 3,
  // with 0.6 it reads 4.
  const auto s = sanitize(static_cast<double>(v) + static_cast<double>(m));
  return s ? static_cast<float>(*s) : v;
}

std::int32_t Param::value_i32() const noexcept { return saturate_i32(std::round(static_cast<double>(value()))); }

const std::string& Param::variant_id() const {
  if (desc_.kind != ParamKind::Enum) base::fatal("parameter " + desc_.id + ": not an enumeration");
  const auto i = static_cast<std::size_t>(std::clamp(value_i32(), 0, static_cast<int>(desc_.variants.size()) - 1));
  return desc_.variants[i].id;
}

bool Param::set_plain(double plain) noexcept {
  const auto v = sanitize(plain);
  if (!v) return false;
  value_.store(static_cast<float>(*v), std::memory_order_relaxed);
  return true;
}

bool Param::set_normalized(double normalized) noexcept {
  // Checked here because from_normalized clamps: infinity would become 1 and be stored as the
  // maximum.
  if (!std::isfinite(normalized)) return false;
  return set_plain(from_normalized(normalized));
}

void Param::set_modulation(double amount) noexcept {
  if (!std::isfinite(amount)) return;
  const double span = desc_.max - desc_.min;
  modulation_.store(static_cast<float>(std::clamp(amount, -span, span)), std::memory_order_relaxed);
}

double Param::to_normalized(double plain) const noexcept {
  const double span = desc_.max - desc_.min;
  if (!(span > 0.0)) return 0.0;
  return std::clamp((plain - desc_.min) / span, 0.0, 1.0);
}

// The result is not rounded; set_plain does that. With 0 to 2, 0.3 gives 0.6, which an Enum stores
// as 1.
double Param::from_normalized(double normalized) const noexcept {
  const double n = std::clamp(normalized, 0.0, 1.0);
  return desc_.min + n * (desc_.max - desc_.min);
}

std::string Param::text(double plain) const {
  const double v = sanitize(plain).value_or(desc_.default_value);
  std::string body;
  if (desc_.to_text) {
    body = desc_.to_text(v);
  } else {
    switch (desc_.kind) {
      case ParamKind::Float: body = base::fmt_display(v); break;
      case ParamKind::Int: body = std::to_string(saturate_i32(v)); break;
      case ParamKind::Bool: body = v >= 0.5 ? "On" : "Off"; break;
      case ParamKind::Enum: body = desc_.variants[static_cast<std::size_t>(saturate_i32(v - desc_.min))].name; break;
    }
  }
  return body + desc_.unit;
}

namespace {
std::string_view trim(std::string_view s) {
  const auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}
// Digits gather in a double, so a long number cannot overflow an integer. A fraction, a lone sign
// or a space after the sign gives nullopt.
std::optional<double> parse_integer(std::string_view s) {
  s = trim(s);
  if (s.empty()) return std::nullopt;
  bool neg = false;
  if (s.front() == '+' || s.front() == '-') {
    neg = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  double v = 0.0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10.0 + (c - '0');
  }
  return neg ? -v : v;
}
}  // namespace

std::optional<double> Param::parse(std::string_view text) const {
  std::optional<double> v;
  if (desc_.from_text) {
    v = desc_.from_text(text);
  } else {
    const std::string_view t = trim(text);
    switch (desc_.kind) {
      case ParamKind::Float: {
        std::string_view body = t;
        if (!desc_.unit.empty()) {
          // The unit is optional and spaces around it do not count: with unit " dB", both "-6 dB"
          // and "-6" give -6.
          const std::string_view unit = trim(desc_.unit);
          if (body.size() >= unit.size() && body.substr(body.size() - unit.size()) == unit)
            body = trim(body.substr(0, body.size() - unit.size()));
        }
        v = parse_decimal(body);
        break;
      }
      case ParamKind::Int: v = parse_integer(t); break;
      case ParamKind::Bool:
        if (base::equals_ascii_nocase(t, "on") || base::equals_ascii_nocase(t, "true") || t == "1") v = 1.0;
        else if (base::equals_ascii_nocase(t, "off") || base::equals_ascii_nocase(t, "false") || t == "0") v = 0.0;
        break;
      case ParamKind::Enum:
        for (std::size_t i = 0; i < desc_.variants.size(); ++i)
          if (base::equals_ascii_nocase(t, desc_.variants[i].name)) v = desc_.min + static_cast<double>(i);
        break;
    }
  }
  if (!v) return std::nullopt;
  // A number outside the range is clamped, while "inf" or "nan" is refused here.
  return sanitize(*v);
}

void Param::reset_smoother(double sample_rate) noexcept { smoother_.reset(sample_rate, desc_.smoothing_ms, value()); }

float Param::smoothed_next() noexcept {
  // Stepped kinds skip the smoother, as a ramp would pass through values between whole numbers.
  if (desc_.kind != ParamKind::Float) return value();
  return smoother_.next(value());
}

float Param::smoothed_current() const noexcept {
  if (desc_.kind != ParamKind::Float) return value();
  return smoother_.current();
}

std::optional<double> parse_decimal(std::string_view s) {
  // from_chars takes no leading plus, so one is dropped. In "+-5" it stays, and the text is
  // refused.
  if (s.size() >= 2 && s.front() == '+' && s[1] != '-' && s[1] != '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  double d = 0.0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), d);
  // The end check refuses trailing characters, as in "1.5x"; 1e999 fails through the error code.
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return d;
}

}  // namespace fw
