// The test host's level figures: the fitted sine amplitude that the band response reads.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "tools/test-host/src/audio.h"

namespace {

TEST(SineAmplitude, FitsTheSineWhateverTheWindowAndOffset) {
  constexpr double kRate = 48000.0;
  struct Case {
    const char* name;
    double freq, amp, phase, dc, other;  // `other`: amplitude of a sine at 3.7 times the frequency
    std::size_t from, count;
  };
  const Case cases[] = {
      {"whole periods", 1000.0, 0.5, 0.3, 0.0, 0.0, 480, 4800},
      {"a window of 2.37 periods", 31.5, 0.25, 1.1, 0.0, 0.0, 1000, 3611},
      {"with DC", 440.0, 0.1, 2.0, 0.3, 0.0, 0, 1234},
      {"a second tone averages out over many periods", 1250.0, 0.2, 0.0, 0.0, 0.05, 0, 48000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> x(c.from + c.count);
    for (std::size_t i = 0; i < x.size(); ++i) {
      const double t = 2.0 * std::numbers::pi * static_cast<double>(i) / kRate;
      x[i] = static_cast<float>(c.dc + c.amp * std::sin(c.freq * t + c.phase) + c.other * std::sin(3.7 * c.freq * t));
    }
    const double got = testhost::sine_amplitude(x, c.from, c.count, kRate, c.freq);
    EXPECT_NEAR(got / c.amp, 1.0, 1e-3);
  }
}

}  // namespace
