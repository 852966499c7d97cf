/*
 * Checks the parameter value type, its id hash and the smoother by direct calls, with no plug-in
 * or host around them. A parameter is built from a description, then driven through plain values,
 * normalized values, modulation or text, and each route is held to the same range. Rows of a table
 * often share one parameter, so a row may rely on the value that the row before it left.
 */
#include "framework/src/param.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(ParamHash, ThirtyOneBitPolynomialOfTheBytes) {
  struct Case {
    const char* id;
    std::uint32_t expected;
  };
  // Reference values computed independently (Python: h = (h * 31 + b) mod 2^32, then h & 0x7fffffff).
  const Case cases[] = {
      {"", 0},
      {"a", 97},
      {"os", 3556},
      {"power", 106858757},
      {"l_band_29", 89405374},
      {"l_level", 2036268529},  // wraps; the raw sum 0xf95efdf1 has its top bit set
  };
  // "os" shows the recurrence: 111 x 31 + 115 = 3556. The empty id hashes to 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(fw::param_hash(c.id), c.expected);
  }
}

TEST(Param, SetPlainClampsRoundsAndIgnoresNonFinite) {
  fw::Param f(fw::float_param("f", "F", -12.0, 12.0, 0.0));
  fw::Param i(fw::int_param("i", "I", 0, 2, 1));
  fw::Param b(fw::bool_param("b", "B", true));
  fw::Param e(fw::enum_param("e", "E", {{"A", "a"}, {"B", "b"}, {"C", "c"}}, 1));
  struct Case {
    const char* name;
    fw::Param* p;
    double in;
    bool taken;
    float expected;
  };
  // The order of the rows matters: NaN and +inf expect -12 because "float below" left it there,
  // and the ignored integer and enum inputs likewise expect 2. A finite value out of range is
  // clamped and still counts as taken.
  const Case cases[] = {
      {"float in range", &f, 3.25, true, 3.25f},
      {"float above", &f, 100.0, true, 12.0f},
      {"float below", &f, -1e300, true, -12.0f},
      {"float NaN", &f, std::nan(""), false, -12.0f},
      {"float +inf", &f, kInf, false, -12.0f},
      {"int rounds half away", &i, 0.5, true, 1.0f},
      {"int rounds down", &i, 1.4, true, 1.0f},
      {"int clamps huge", &i, 1e30, true, 2.0f},
      {"int -inf ignored", &i, -kInf, false, 2.0f},
      {"bool below half", &b, 0.49, true, 0.0f},
      {"bool half", &b, 0.5, true, 1.0f},
      {"enum clamps", &e, 7.0, true, 2.0f},
      {"enum NaN ignored", &e, std::nan(""), false, 2.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.p->set_plain(c.in), c.taken);
    EXPECT_EQ(c.p->value(), c.expected);
  }
  // The last accepted row left index 2, whose id is "c"; the label would be "C".
  EXPECT_EQ(e.variant_id(), "c");
}

TEST(Param, NormalizedMapping) {
  fw::Param f(fw::float_param("f", "F", -12.0, 12.0, 0.0));
  EXPECT_DOUBLE_EQ(f.to_normalized(6.0), 0.75);
  EXPECT_DOUBLE_EQ(f.from_normalized(0.25), -6.0);
  ASSERT_TRUE(f.set_normalized(1.5));
  EXPECT_EQ(f.value(), 12.0f);
  EXPECT_FALSE(f.set_normalized(std::nan("")));
  fw::Param i(fw::int_param("i", "I", 0, 2, 1));
  // 0.74 x 2 = 1.48 rounds to 1 and 0.76 x 2 = 1.52 rounds to 2, so the value snaps to a whole
  // step and normalized() then reports the step, 2 / 2 = 1, not the 0.76 passed in.
  ASSERT_TRUE(i.set_normalized(0.74));
  EXPECT_EQ(i.value_i32(), 1);
  ASSERT_TRUE(i.set_normalized(0.76));
  EXPECT_EQ(i.value_i32(), 2);
  EXPECT_DOUBLE_EQ(i.normalized(), 1.0);
}

TEST(Param, ModulationAddsToThePlainValueWithinRange) {
  fw::Param f(fw::float_param("f", "F", 0.0, 1.0, 0.5));
  f.set_modulation(0.25);
  EXPECT_EQ(f.value(), 0.75f);
  EXPECT_EQ(f.unmodulated(), 0.5f);
  // 0.5 + 5 is clamped to 1. The base value stays 0.5, and the NaN below leaves this amount in
  // force.
  f.set_modulation(5.0);
  EXPECT_EQ(f.value(), 1.0f);
  f.set_modulation(std::nan(""));
  EXPECT_EQ(f.value(), 1.0f) << "a NaN amount is ignored";
}

TEST(Param, DefaultTextsAndParsers) {
  fw::Param b(fw::bool_param("b", "B", true));
  fw::Param e(fw::enum_param("e", "E", {{"Link", "link"}, {"Stereo", "stereo"}}, 0));
  fw::Param i(fw::int_param("i", "I", -5, 5, 0));
  EXPECT_EQ(b.text(1.0), "On");
  EXPECT_EQ(b.text(0.0), "Off");
  EXPECT_EQ(e.text(1.0), "Stereo");
  EXPECT_EQ(i.text(-3.0), "-3");
  struct Case {
    fw::Param* p;
    const char* text;
    std::optional<double> expected;
  };
  // Switch texts ignore case and surrounding spaces. A list entry is found by its id ("stereo") or
  // its label ("Link"). A whole number out of range is clamped, while "4.5" is refused instead of
  // rounded.
  const Case cases[] = {
      {&b, " on ", 1.0},      {&b, "OFF", 0.0},  {&b, "maybe", std::nullopt},
      {&e, "stereo", 1.0},    {&e, "Link", 0.0}, {&e, "mono", std::nullopt},
      {&i, "+4", 4.0},        {&i, "99", 5.0},   {&i, "4.5", std::nullopt},
      {&i, "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.p->parse(c.text), c.expected);
  }
}

TEST(Param, HooksAndUnit) {
  fw::ParamDesc d = fw::float_param("g", "Gain", -12.0, 12.0, 0.0);
  d.unit = " dB";
  d.to_text = [](double v) { return v > 0 ? std::string("up") : std::string("flat"); };
  // The hook gets the text with its unit still attached, so "up" alone does not match. In the
  // other direction text() adds the unit to what to_text returns.
  d.from_text = [](std::string_view t) -> std::optional<double> {
    if (t == "up dB") return 50.0;
    return std::nullopt;
  };
  fw::Param p(std::move(d));
  EXPECT_EQ(p.text(3.0), "up dB");
  EXPECT_EQ(p.text(0.0), "flat dB");
  EXPECT_EQ(p.parse("up dB"), 12.0) << "hook results are clamped";
  EXPECT_EQ(p.parse("up"), std::nullopt);
}

TEST(LinearSmoother, EqualStepsOverRoundedSampleCount) {
  struct Case {
    double rate;
    double ms;
    int steps;
  };
  // n = round(rate * ms / 1000); below 1 the value jumps.
  const Case cases[] = {{48000, 30, 1440}, {44100, 30, 1323}, {100, 5, 1}, {10, 30, 0}, {1000, 0.6, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    fw::LinearSmoother s;
    s.reset(c.rate, c.ms, 0.0f);
    EXPECT_EQ(s.next(0.0f), 0.0f);
    const float first = s.next(1.0f);
    if (c.steps <= 1) {
      EXPECT_EQ(first, 1.0f);
      continue;
    }
    EXPECT_FLOAT_EQ(first, 1.0f / static_cast<float>(c.steps));
    float v = first;
    // The first step is already done, so this stops one short of the target: with 1440 steps, 1439
    // have been taken when the loop ends.
    for (int k = 2; k < c.steps; ++k) v = s.next(1.0f);
    EXPECT_LT(v, 1.0f);
    EXPECT_EQ(s.next(1.0f), 1.0f) << "arrives exactly after n steps";
    EXPECT_EQ(s.next(1.0f), 1.0f);
  }
}

TEST(LinearSmoother, NewTargetRestartsFromCurrentValue) {
  fw::LinearSmoother s;
  s.reset(1000, 4, 0.0f);         // 4 steps
  s.next(8.0f);                   // 2
  s.next(8.0f);                   // 4
  // A new target starts a full run of 4 steps from the current 4, whatever was left of the old
  // one.
  EXPECT_EQ(s.next(0.0f), 3.0f);  // (0 - 4) / 4 per step
  EXPECT_EQ(s.current(), 3.0f);
}

TEST(SaturateI32, ClampsAndMapsNaNToZero) {
  EXPECT_EQ(fw::saturate_i32(1e20), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(fw::saturate_i32(-kInf), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(fw::saturate_i32(std::nan("")), 0);
  // Truncated toward zero, unlike set_plain, which rounds.
  EXPECT_EQ(fw::saturate_i32(-2.9), -2);
}

}  // namespace
