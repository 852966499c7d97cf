// Oversampling converter around a board's simulation: for each host sample, push() yields the
// internal-rate samples that belong to it; the caller processes them in place; pull() turns the
// processed samples back into exactly one host sample. Cascaded half-band stages: the longer
// stage (n 15) runs at the lower of its two rates, the shorter (n 6) at the higher.
//
// Per host sample: count = push(x, buf); process buf[0 .. count − 1]; y = pull(buf). pull() is
// called after every push(), also when it returned 0. Neither allocates.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <variant>

#include "pelm-common/src/resample/half_band_stage.h"

namespace common {

enum class ResamplerKind : std::uint8_t { Off, Up2, Up4, Down2, Down4 };

inline constexpr std::uint32_t kHalfBandLong = 15;
inline constexpr std::uint32_t kHalfBandShort = 6;
inline constexpr double kHalfBandBeta = 8.0;

struct ResamplerOff {};

struct ResamplerUp2 {
  HalfBandStage a;  // host <-> 2x
};

struct ResamplerUp4 {
  HalfBandStage a;  // host <-> 2x
  HalfBandStage b;  // 2x <-> 4x
};

struct ResamplerDown2 {
  HalfBandStage a;  // internal <-> host
  std::array<float, 4> pending{};
  std::uint64_t pending_count = 0;
  std::array<float, 4> outputs{};
  std::uint64_t out_pos = 0;
  std::uint8_t ready = 0;
};

struct ResamplerDown4 {
  HalfBandStage a;  // internal <-> 2x internal
  HalfBandStage b;  // 2x internal <-> host
  std::array<float, 4> pending{};
  std::uint64_t pending_count = 0;
  std::array<float, 4> outputs{};
  std::uint64_t out_pos = 0;
  std::uint8_t ready = 0;
};

class Resampler {
 public:
  using Kind = std::variant<ResamplerOff, ResamplerUp2, ResamplerUp4, ResamplerDown2, ResamplerDown4>;

  // The kind for an oversampling factor and a decimation (values below 2 count as 1):
  // equal → Off; factor above the decimation → Up by factor/decimation (2 or 4, else Off);
  // otherwise Down by decimation/factor (2 → Down2, else Down4).
  Resampler(std::uint8_t factor, std::uint8_t decimation);
  // 2 → Up2, 4 → Up4, anything else Off.
  static Resampler for_factor(std::uint8_t factor);

  std::uint32_t push(float x, std::array<float, 4>& internal);
  float pull(const std::array<float, 4>& processed);
  // Host samples from an input sample to the output sample carrying it (identity processing).
  std::uint32_t latency() const;
  // Forgets all signal history; ring positions stay, a Down kind starts a new group.
  void reset();

  ResamplerKind kind() const { return static_cast<ResamplerKind>(kind_.index()); }

 private:
  explicit Resampler(Kind k) : kind_(std::move(k)) {}
  Kind kind_;
};

}  // namespace common
