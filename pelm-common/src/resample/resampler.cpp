/*
 * Picks a conversion kind from factor and decimation, builds its half-band stages and routes each
 * host sample through them. The Up kinds interpolate in push() and decimate in pull(); the Down
 * kinds do the reverse, collecting a group of inputs in push() and handing out a group of outputs
 * over several pull() calls. One stage serves both directions because its interpolator and
 * decimator keep separate rings. In the Down kinds, push() sets the ready flag that tells the
 * following pull() whether the buffer holds a new processed sample, so the two must alternate.
 */
#include "pelm-common/src/resample/resampler.h"

#include <algorithm>
#include <tuple>
#include <type_traits>
#include <utility>

namespace common {
namespace {

// kind() casts the variant's index to ResamplerKind, so the variant's alternatives must stay in
// the enum's order.
Resampler::Kind make_kind(ResamplerKind k) {
  switch (k) {
    case ResamplerKind::Off: return ResamplerOff{};
    case ResamplerKind::Up2: return ResamplerUp2{design_half_band(kHalfBandLong, kHalfBandBeta)};
    case ResamplerKind::Up4:
      return ResamplerUp4{design_half_band(kHalfBandLong, kHalfBandBeta),
                          design_half_band(kHalfBandShort, kHalfBandBeta)};
    case ResamplerKind::Down2: {
      ResamplerDown2 d;
      d.a = design_half_band(kHalfBandLong, kHalfBandBeta);
      return d;
    }
    case ResamplerKind::Down4: {
      ResamplerDown4 d;
      d.a = design_half_band(kHalfBandLong, kHalfBandBeta);
      d.b = design_half_band(kHalfBandShort, kHalfBandBeta);
      return d;
    }
  }
  return ResamplerOff{};
}

ResamplerKind select_kind(std::uint8_t factor, std::uint8_t decimation) {
  const unsigned e = factor < 2 ? 1u : factor;
  const unsigned d = decimation < 2 ? 1u : decimation;
  if (e == d) return ResamplerKind::Off;
  // Comparing the raw factor is enough, since d is at least 1 and a factor of 0 or 1 never exceeds
  // it. The division drops the remainder: 4 over 2 gives Up2, 3 over 2 gives 1 and so Off.
  if (factor > d) {
    const unsigned up = e / d;
    return up == 2 ? ResamplerKind::Up2 : up == 4 ? ResamplerKind::Up4 : ResamplerKind::Off;
  }
  return d / e == 2 ? ResamplerKind::Down2 : ResamplerKind::Down4;
}

// Drops a partly filled group and the queued outputs. pull() then returns zeros until the first
// new group is complete.
template <class Down>
void reset_down(Down& d) {
  d.pending.fill(0.0f);
  d.pending_count = 0;
  d.outputs.fill(0.0f);
  d.out_pos = 0;
  d.ready = 0;
}

}  // namespace

Resampler::Resampler(std::uint8_t factor, std::uint8_t decimation)
    : kind_(make_kind(select_kind(factor, decimation))) {}

Resampler Resampler::for_factor(std::uint8_t factor) {
  return Resampler(make_kind(factor == 2 ? ResamplerKind::Up2 : factor == 4 ? ResamplerKind::Up4 : ResamplerKind::Off));
}

std::uint32_t Resampler::push(float x, std::array<float, 4>& internal) {
  if (std::holds_alternative<ResamplerOff>(kind_)) {
    internal[0] = x;
    return 1;
  }
  if (auto* u2 = std::get_if<ResamplerUp2>(&kind_)) {
    std::tie(internal[0], internal[1]) = half_band_interpolate(u2->a, x);
    return 2;
  }
  if (auto* u4 = std::get_if<ResamplerUp4>(&kind_)) {
    // The 2x samples a and b go through the second stage in time order, as each call shifts its
    // history; swapping them would scramble the signal.
    const auto [a, b] = half_band_interpolate(u4->a, x);
    std::tie(internal[0], internal[1]) = half_band_interpolate(u4->b, a);
    std::tie(internal[2], internal[3]) = half_band_interpolate(u4->b, b);
    return 4;
  }
  if (auto* d2 = std::get_if<ResamplerDown2>(&kind_)) {
    d2->pending[d2->pending_count] = x;
    // The first sample of a pair is only stored and 0 returned; the second completes the pair and
    // yields one internal sample.
    if (++d2->pending_count < 2) {
      d2->ready = 0;
      return 0;
    }
    d2->pending_count = 0;
    d2->ready = 1;
    internal[0] = half_band_decimate(d2->a, d2->pending[0], d2->pending[1]);
    return 1;
  }
  if (auto* d4 = std::get_if<ResamplerDown4>(&kind_)) {
    d4->pending[d4->pending_count] = x;
    if (++d4->pending_count < 4) {
      d4->ready = 0;
      return 0;
    }
    d4->pending_count = 0;
    d4->ready = 1;
    // The short stage halves four host samples to two, then the long stage halves those to one.
    const float u0 = half_band_decimate(d4->b, d4->pending[0], d4->pending[1]);
    const float u1 = half_band_decimate(d4->b, d4->pending[2], d4->pending[3]);
    internal[0] = half_band_decimate(d4->a, u0, u1);
    return 1;
  }
  internal[0] = x;
  return 1;
}

// Undoes the rate change of the preceding push(). When that push() returned 0, processed is not
// read and a queued output is returned instead.
float Resampler::pull(const std::array<float, 4>& processed) {
  if (std::holds_alternative<ResamplerOff>(kind_)) return processed[0];
  if (auto* u2 = std::get_if<ResamplerUp2>(&kind_)) return half_band_decimate(u2->a, processed[0], processed[1]);
  if (auto* u4 = std::get_if<ResamplerUp4>(&kind_)) {
    // Stages run in the opposite order to push(): 4x down to 2x first, then 2x to the host rate.
    const float u0 = half_band_decimate(u4->b, processed[0], processed[1]);
    const float u1 = half_band_decimate(u4->b, processed[2], processed[3]);
    return half_band_decimate(u4->a, u0, u1);
  }
  if (auto* d2 = std::get_if<ResamplerDown2>(&kind_)) {
    if (d2->ready) {
      // One internal sample makes two host samples: the first is returned now, the second by the
      // next pull().
      std::tie(d2->outputs[0], d2->outputs[1]) = half_band_interpolate(d2->a, processed[0]);
      d2->out_pos = 1;
      return d2->outputs[0];
    }
    const float y = d2->out_pos != 0 ? d2->outputs[1] : d2->outputs[0];
    ++d2->out_pos;
    return y;
  }
  if (auto* d4 = std::get_if<ResamplerDown4>(&kind_)) {
    if (d4->ready) {
      const auto [a, b] = half_band_interpolate(d4->a, processed[0]);
      std::tie(d4->outputs[0], d4->outputs[1]) = half_band_interpolate(d4->b, a);
      std::tie(d4->outputs[2], d4->outputs[3]) = half_band_interpolate(d4->b, b);
      d4->out_pos = 1;
      return d4->outputs[0];
    }
    // Alternating calls read slots 1, 2 and 3 after a group completes; the clamp keeps the index
    // inside the array if pull() is called more often.
    const float y = d4->outputs[std::min<std::uint64_t>(d4->out_pos, 3)];
    ++d4->out_pos;
    return y;
  }
  return processed[0];
}

// With half-lengths 15 and 6 this gives 30 for Up2, 30 + 6 = 36 for Up4, 60 + 1 = 61 for Down2 and
// 120 + 24 + 3 = 147 for Down4.
std::uint32_t Resampler::latency() const {
  // Each interpolator delays by n input samples, each decimator by n output samples plus the
  // pair it waits for; the down kinds add the wait for a complete group.
  const auto n = [](const HalfBandStage& st) { return static_cast<std::uint32_t>(st.n); };
  if (auto* u2 = std::get_if<ResamplerUp2>(&kind_)) return 2 * n(u2->a);
  if (auto* u4 = std::get_if<ResamplerUp4>(&kind_)) return 2 * n(u4->a) + n(u4->b);
  if (auto* d2 = std::get_if<ResamplerDown2>(&kind_)) return 4 * n(d2->a) + 1;
  if (auto* d4 = std::get_if<ResamplerDown4>(&kind_)) return 8 * n(d4->a) + 4 * n(d4->b) + 3;
  return 0;
}

void Resampler::reset() {
  // The filter taps are kept, so nothing is designed again. Off matches no branch because it holds
  // no state.
  std::visit(
      [](auto& k) {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, ResamplerUp2>) {
          k.a.clear();
        } else if constexpr (std::is_same_v<K, ResamplerUp4>) {
          k.a.clear();
          k.b.clear();
        } else if constexpr (std::is_same_v<K, ResamplerDown2>) {
          k.a.clear();
          reset_down(k);
        } else if constexpr (std::is_same_v<K, ResamplerDown4>) {
          k.a.clear();
          k.b.clear();
          reset_down(k);
        }
      },
      kind_);
}

}  // namespace common
