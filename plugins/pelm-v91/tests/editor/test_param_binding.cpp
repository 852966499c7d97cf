// The parameter block as the panel and the preset browser see it.
#include "plugins/pelm-v91/src/editor/param_binding.h"

#include <gtest/gtest.h>

namespace {

using namespace plugin;

// Logs the gesture calls as tagged text in arrival order and leaves the parameters unchanged, so
// the final string shows both the order of the calls and the parameter each one reached.
class NullSetter final : public fw::ParamSetter {
 public:
  void begin_gesture(const fw::Param& p) override { log += "b:" + p.id() + " "; }
  void set_normalized(const fw::Param& p, double n) override { log += "s:" + p.id() + "=" + std::to_string(n) + " "; }
  void end_gesture(const fw::Param& p) override { log += "e:" + p.id() + " "; }
  // Fixed values that differ from the block's defaults (0 dB and link), so the later state check
  // can only pass if the binding asked the setter and did not read the parameters.
  fw::SavedState current_state() override {
    fw::SavedState s;
    s.params["l_band_3"] = 2.5f;
    s.params["mode"] = std::string("stereo");
    return s;
  }
  std::string log;
};

TEST(ParamBinding, ControlsMapToTheirParameters) {
  EqParams p;
  NullSetter setter;
  EqParamBinding b(p, setter);
  struct Case {
    int board;
    const char* slot;
    const char* id;
  };
  // A slot that names no band resolves to the level of its board, as the slot "anything" on board
  // 1 shows.
  const Case cases[] = {{0, "band_1", "l_band_1"},
                        {0, "band_29", "l_band_29"},
                        {1, "band_7", "r_band_7"},
                        {0, "level", "l_level"},
                        {1, "anything", "r_level"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slot);
    EXPECT_EQ(b.at(b.fader_param(c.board, c.slot)).id(), c.id);
  }
  EXPECT_EQ(b.at(b.eq_on_param(1)).id(), "r_eq_on");
  EXPECT_EQ(b.at(b.power_param()).id(), "power");
  EXPECT_FALSE(b.stereo());
  p.mode->set_plain(1);
  EXPECT_TRUE(b.stereo());
  // Preset view: map order and the plain-to-normalized rule of each kind.
  ASSERT_EQ(b.param_count(), 67u);
  EXPECT_EQ(b.param_id(0), "l_band_1");
  EXPECT_EQ(b.param_id(66), "xsat");
  // Band: (6 + 12) / 24 = 0.75. The five-way xsat choice divides its index by 4, so 3 / 4 gives
  // the same number.
  EXPECT_FLOAT_EQ(b.plain_to_normalized(0, 6.0), 0.75f);
  EXPECT_FLOAT_EQ(b.plain_to_normalized(66, 3.0), 0.75f);
  EXPECT_FLOAT_EQ(b.default_normalized(b.fader_param(0, "level")), 0.5514f);
  p.left.bands[0]->set_plain(3.5);
  EXPECT_EQ(b.value_text(b.fader_param(0, "band_1")), "+3.5 dB");
  EXPECT_FLOAT_EQ(b.normalized(b.fader_param(0, "band_1")), 15.5f / 24);
  // The state comes from the setter, in preset form.
  const common::ParamMap st = b.current_state();
  EXPECT_EQ(st.at("l_band_3"), common::f32_value(2.5f));
  EXPECT_EQ(st.at("mode"), common::string_value("stereo"));
  // Gestures reach the framework's setter on the same parameter.
  SetterGestures g(b, setter);
  const common::ParamId id = b.fader_param(1, "band_2");
  g.begin(id);
  g.set(id, 0.5f);
  g.end(id);
  // std::to_string prints six decimals, hence 0.500000.
  EXPECT_EQ(setter.log, "b:r_band_2 s:r_band_2=0.500000 e:r_band_2 ");
}

}  // namespace
