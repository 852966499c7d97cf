/*
 * Checks how the corrector's model is built from band settings: the options read from the
 * environment, the network kept in a cache between builds, the limit on the gains and the final
 * check of the modal filter against its state space. A cache starts without a network. The first
 * build creates one for its rate, later builds at that rate change it in place, and another rate
 * replaces it.
 */
#include "pelm-v91/src/lib/corrector_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "base/src/env.h"
#include "solver/src/m11/model_variant.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace pelm {
namespace {

// Sets (value) or removes (nullptr) a variable for one scope and restores the caller's value;
// on Windows through the Win32 block, where an empty value stays present.
void set_var(const char* name, const char* value) {
#ifdef _WIN32
  SetEnvironmentVariableA(name, value);
#else
  if (value != nullptr) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
#endif
}

class ScopedEnv {
 public:
  // The old value is read in the initialiser list, before the body overwrites the variable. Only
  // the name's pointer is kept, so the name must outlive the object; a string literal does.
  ScopedEnv(const char* name, const char* value) : name_(name), old_(base::env_var(name)) { set_var(name, value); }
  ~ScopedEnv() { set_var(name_, old_.has_value() ? old_->c_str() : nullptr); }
  // A copy would restore the variable a second time, at the end of its own lifetime.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(CorrectorModel, FullTransistorModelsWhenTheVariableIsPresent) {
  struct Case {
    const char* name;
    const char* value;  // nullptr: absent
    bool linearised;
  };
  const Case cases[] = {{"absent", nullptr, true}, {"present, empty", "", false}, {"present", "1", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScopedEnv env("PELM_SLEDOVACE_PLNE", c.value);
    // The variable must be set before this call. Its presence decides, not its text: the empty
    // string also turns linearisation off.
    const solver::ModelOptions o = model_options_for(solver::ModelVariant::Front, 48000.0);
    EXPECT_EQ(!o.linearized.empty(), c.linearised);
  }
}

// The filter is taken by value, so the reset and the steps leave the caller's model as it was.
std::vector<double> impulse_response(solver::ModalFilter f, std::size_t n) {
  std::vector<double> out;
  f.reset();
  for (std::size_t k = 0; k < n; ++k) out.push_back(f.step(k == 0 ? 1.0 : 0.0));
  return out;
}

TEST(CorrectorModel, NetworkIsKeptPerRateAndRebuiltInPlace) {
  base::Result<CorrectorCache> cache = new_corrector_cache();
  ASSERT_TRUE(cache.ok()) << cache.error();
  EXPECT_FALSE(cache->network.has_value());
  BandSettings s;
  base::Result<solver::ModalFilter> first = build_corrector_model(*cache, ModelRequest{48000.0, s});
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_TRUE(cache->network.has_value());
  EXPECT_EQ(cache->rate, 48000.0);
  const std::size_t node = cache->node;
  // An in-place rebuild runs the network's sample counter on; a new network starts at 0.
  cache->network->sample_counter = 777;
  s.gains[10] = 12.0f;
  ASSERT_TRUE(build_corrector_model(*cache, ModelRequest{48000.0, s}).ok());
  // The marker 777 survives a gain change at the same rate, which shows that the network was not
  // replaced.
  EXPECT_EQ(cache->network->sample_counter, 777u);
  EXPECT_EQ(cache->node, node);
  ASSERT_TRUE(build_corrector_model(*cache, ModelRequest{96000.0, s}).ok());
  EXPECT_EQ(cache->network->sample_counter, 0u);
  EXPECT_EQ(cache->rate, 96000.0);
}

TEST(CorrectorModel, GainsBeyondTwelveDecibelsAreClamped) {
  base::Result<CorrectorCache> cache = new_corrector_cache();
  ASSERT_TRUE(cache.ok()) << cache.error();
  BandSettings at_limit, beyond, flat;
  at_limit.gains[20] = 12.0f;
  beyond.gains[20] = 20.0f;
  auto a = build_corrector_model(*cache, ModelRequest{48000.0, at_limit});
  auto b = build_corrector_model(*cache, ModelRequest{48000.0, beyond});
  auto c = build_corrector_model(*cache, ModelRequest{48000.0, flat});
  ASSERT_TRUE(a.ok() && b.ok() && c.ok());
  const std::vector<double> ra = impulse_response(*a, 512), rb = impulse_response(*b, 512),
                            rc = impulse_response(*c, 512);
  // 20 dB must act as 12 dB, so both responses agree to rounding.
  for (std::size_t k = 0; k < ra.size(); ++k) ASSERT_NEAR(ra[k], rb[k], 1e-12) << k;
  double diff = 0.0;
  // The flat response guards against a false pass: the two responses above would also agree if the
  // gain had no effect at all.
  for (std::size_t k = 0; k < ra.size(); ++k) diff = std::max(diff, std::fabs(ra[k] - rc[k]));
  EXPECT_GT(diff, 1e-3) << "the fader does act";
}

TEST(CorrectorModel, CheckComparesTheModelWithItsStateSpace) {
  solver::StateSpace ss;
  ss.n = 2;
  // The poles are 0.5 ± 0.2i, of magnitude about 0.54, so this system is stable and its response
  // dies away.
  ss.a = {0.5, 0.2, -0.2, 0.5};
  ss.b = {1.0, 0.5};
  ss.c = {1.0, -1.0};
  ss.x0 = {0.0, 0.0};
  ss.d = 0.1;
  EXPECT_TRUE(modal_model_of(ss).ok());
  // A non-finite output weight: the 256-sample comparison cannot hold, and the message
  // carries the error and the reference in exponent form.
  solver::StateSpace bad = ss;
  bad.c[0] = std::nan("");
  const base::Result<solver::ModalFilter> m = modal_model_of(bad);
  ASSERT_FALSE(m.ok());
  // Searching backwards from position 0 can match only at the start, so a result of 0 means that
  // the message begins with this text.
  EXPECT_EQ(m.error().rfind("modálny model nesedí so sústavou (", 0), 0u) << m.error();
}

}  // namespace
}  // namespace pelm
