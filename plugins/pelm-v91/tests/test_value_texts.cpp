/*
 * Checks the conversions between parameter values and their display texts for band gain, output
 * level and oversampling. Band and oversampling texts are tested against fixed tables in each
 * direction. Level works through a fader law that maps a position from 0 to 1 to decibels, so
 * parsed positions are checked by feeding them back through that law. The round trip then shows
 * that a displayed level survives being typed in again.
 */
#include "plugins/pelm-v91/src/lib/value_texts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace {

using plugin::fader_law_db;
using plugin::format_band_db;
using plugin::format_level_db;
using plugin::format_oversampling;
using plugin::parse_band_db;
using plugin::parse_level_db;
using plugin::parse_oversampling;

TEST(BandText, OneDecimalWithSignAndNoNegativeZero) {
  struct Case {
    float value;
    const char* text;
  };
  // The sign is decided after rounding: -0.04 rounds to zero and shows a plus, while -0.05 shows
  // -0.1.
  const Case cases[] = {
      {3.5f, "+3.5"},   {-12.0f, "-12.0"}, {12.0f, "+12.0"}, {0.0f, "+0.0"},  {-0.0f, "+0.0"},
      {-0.04f, "+0.0"}, {0.049f, "+0.0"},  {-0.05f, "-0.1"}, {0.05f, "+0.1"}, {-7.26f, "-7.3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(format_band_db(c.value), c.text);
  }
}

TEST(BandText, ParseTrimsDecibelSuffixesAndClamps) {
  struct Case {
    const char* text;
    std::optional<float> value;
  };
  // Limits apply after parsing, so 12.5 and inf both give 12, but nan is refused. The suffix is
  // case-sensitive and may repeat only without a space between. The byte escapes are UTF-8
  // no-break and ideographic spaces, which are trimmed too; the literal is split so that the digit
  // 5 isn't read as part of the hex escape.
  const Case cases[] = {
      {"12.5", 12.0f},
      {"+12.5 dB", 12.0f},
      {"  12.5dB  ", 12.0f},
      {"+3.5 dB", 3.5f},
      {"-20dB", -12.0f},
      {"3dBdB", 3.0f},
      {"inf", 12.0f},
      {"-Infinity", -12.0f},
      {"1e1", 10.0f},
      {"-.5", -0.5f},
      {"\xC2\xA0"
       "5\xE3\x80\x80",
       5.0f},
      {"7 db", std::nullopt},
      {"abc", std::nullopt},
      {"nan", std::nullopt},
      {"", std::nullopt},
      {"dB", std::nullopt},
      {"3 dB dB", std::nullopt},
      {"++3", std::nullopt},
      {"3,5", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_band_db(c.text), c.value);
  }
}

TEST(LevelLaw, TableEndsAndDefault) {
  EXPECT_EQ(fader_law_db(0.5514f), 0.0f) << "the default position reads exactly 0 dB";
  EXPECT_NEAR(fader_law_db(1.0f), 13.8856f, 1e-4);
  EXPECT_NEAR(fader_law_db(0.0f), -16.3544f, 1e-4);
  // Positions outside 0 to 1 read as the nearest end.
  EXPECT_EQ(fader_law_db(-3.0f), fader_law_db(0.0f));
  EXPECT_EQ(fader_law_db(7.0f), fader_law_db(1.0f));
  EXPECT_EQ(fader_law_db(std::nanf("")), fader_law_db(0.0f)) << "a NaN position reads as the bottom";
  // At a table point the reading is the table value plus the trim.
  EXPECT_EQ(fader_law_db(0.5f), -1.26f + -0.004439830780029297f);
  // Monotonic over the whole travel.
  for (int k = 0; k < 1000; ++k) EXPECT_LT(fader_law_db(k / 1000.0f), fader_law_db((k + 1) / 1000.0f));
}

TEST(LevelText, FormatAndParse) {
  struct Case {
    float position;
    const char* text;
  };
  const Case fmt[] = {{1.0f, "+13.9 dB"}, {0.5514f, "+0.0 dB"}, {0.5f, "-1.3 dB"}, {0.0f, "-16.4 dB"}};
  for (const Case& c : fmt) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(format_level_db(c.position), c.text);
  }
  // The parsed position reads the target on the fader law (the run stops at the first other character).
  struct Parse {
    const char* text;
    std::optional<float> target_db;
  };
  // Unlike the band parser, this one has no exponents: 1e3 stops at the e and gives 1. Signs
  // belong to the run, so 1-2 is taken whole and refused instead of being read as 1.
  const Parse parse[] = {
      {"0", 0.0f},          {"-3", -3.0f},         {"+6", 6.0f},         {"-3.5 dB", -3.5f},
      {"1e3", 1.0f},        {" +0 dB ", 0.0f},     {"dB", std::nullopt}, {"x2", std::nullopt},
      {"+-", std::nullopt}, {"1-2", std::nullopt}, {"", std::nullopt},   {".", std::nullopt},
  };
  for (const Parse& c : parse) {
    SCOPED_TRACE(c.text);
    const auto p = parse_level_db(c.text);
    ASSERT_EQ(p.has_value(), c.target_db.has_value());
    if (p) {
      EXPECT_NEAR(fader_law_db(*p), *c.target_db, 1e-4);
    }
  }
  EXPECT_NEAR(*parse_level_db("0"), 0.5514f, 1e-4);
  EXPECT_NEAR(*parse_level_db("-3"), 0.4290f, 1e-4);
  EXPECT_NEAR(*parse_level_db("+6"), 0.7811f, 1e-4);
  EXPECT_EQ(format_level_db(*parse_level_db("0")), "+0.0 dB");
  // -30 lies below the lowest reading of about -16.35 dB, so the search closes in on 0 without
  // reaching it.
  const float bottom = *parse_level_db("-30");
  EXPECT_GT(bottom, 0.0f);
  EXPECT_LT(bottom, 1e-6f);
  EXPECT_EQ(format_level_db(bottom), "-16.4 dB");
  // Above the top the bisection converges on 1 (in f32 the last midpoint rounds to 1).
  const float top = *parse_level_db("40");
  EXPECT_GT(top, 0.9999999f);
  EXPECT_EQ(format_level_db(top), "+13.9 dB");
}

TEST(LevelText, RoundTripKeepsTheText) {
  for (int k = 0; k <= 100; ++k) {
    const float p = static_cast<float>(k) / 100.0f;
    SCOPED_TRACE(p);
    const std::string t = format_level_db(p);
    const auto back = parse_level_db(t);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(format_level_db(*back), t);
  }
}

TEST(OversamplingText, FormatAndParse) {
  struct Fmt {
    int value;
    const char* text;
  };
  // Values outside 0 to 2 show the nearest choice: -5 reads OFF and 9 reads as 4×. The escapes are
  // the UTF-8 multiplication sign.
  const Fmt fmt[] = {{-5, "OFF"}, {0, "OFF"}, {1, "2\xC3\x97"}, {2, "4\xC3\x97"}, {9, "4\xC3\x97"}};
  for (const Fmt& c : fmt) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(format_oversampling(c.value), c.text);
  }
  struct Parse {
    const char* text;
    std::optional<int> value;
  };
  // The number typed is the factor, not the stored choice: 1, 2 and 4 give 0, 1 and 2, and 0 is
  // refused. Off ignores case, but the x suffix must be lower case.
  const Parse parse[] = {
      {"off", 0},
      {"OFF", 0},
      {"  Off ", 0},
      {"1", 0},
      {"1x", 0},
      {"1\xC3\x97", 0},
      {"2x", 1},
      {"4\xC3\x97", 2},
      {"+4", 2},
      {"4x\xC3\x97x", 2},
      {" 2 x ", 1},
      {"3", std::nullopt},
      {"0", std::nullopt},
      {"8x", std::nullopt},
      {"2X", std::nullopt},
      {"256", std::nullopt},
      {"+", std::nullopt},
      {"", std::nullopt},
      {"-2", std::nullopt},
      {"offf", std::nullopt},
  };
  for (const Parse& c : parse) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_oversampling(c.text), c.value);
  }
}

}  // namespace
