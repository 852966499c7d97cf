// Shared pieces of the engine tests: one engine built per process and copied per test, and
// signal helpers.
#pragma once

#include <cmath>
#include <cstddef>
#include <memory>
#include <numbers>
#include <span>
#include <vector>

#include "pelm-v91/src/lib/stereo_engine.h"
#include "pelm-v91/tests/controls_fixture.h"

namespace pelm {

inline constexpr float kDefaultLevel = 0.5514f;

// A LINK engine at 48 kHz, OFF, flat bands, default level; `offline` boards build their own
// corrector models.
inline const StereoEngine& engine_48k(bool offline) {
  static const std::unique_ptr<StereoEngine> rt = make_engine(48000.0, 1, TestControls{}, false);
  static const std::unique_ptr<StereoEngine> off = make_engine(48000.0, 1, TestControls{}, true);
  const std::unique_ptr<StereoEngine>& e = offline ? off : rt;
  if (!e) base::fatal("test engine did not build");
  return *e;
}

inline std::vector<float> sine(double freq, double amp, std::size_t n, double rate = 48000.0) {
  std::vector<float> v(n);
  for (std::size_t k = 0; k < n; ++k) {
    v[k] = static_cast<float>(amp * std::sin(2.0 * std::numbers::pi * freq * static_cast<double>(k) / rate));
  }
  return v;
}

inline double rms(std::span<const float> v, std::size_t from) {
  double s = 0.0;
  for (std::size_t k = from; k < v.size(); ++k) s += static_cast<double>(v[k]) * static_cast<double>(v[k]);
  return std::sqrt(s / static_cast<double>(v.size() - from));
}

inline double db(double ratio) { return 20.0 * std::log10(ratio); }

// Runs both channels through the engine in blocks of `block` samples.
inline void run(StereoEngine& e, TestControls& c, std::vector<float>& left, std::vector<float>& right,
                const ClipIndicators& clips, bool leading = true, std::size_t block = 512) {
  for (std::size_t at = 0; at < left.size(); at += block) {
    const std::size_t len = std::min(block, left.size() - at);
    const std::span<float> ch[2] = {std::span<float>(left).subspan(at, len), std::span<float>(right).subspan(at, len)};
    e.process(c, ch, clips, leading);
  }
}

}  // namespace pelm
