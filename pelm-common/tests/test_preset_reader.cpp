// Reading preset texts: every refusal and its message, from files under data/presets.
#include <bit>
#include <cmath>

#include "pelm-common/tests/preset_fixture.h"

namespace preset_test {
namespace {

// Common start of the messages for texts that cannot be read as a preset. The refusals for a
// foreign format, a foreign plug-in or a newer version do not carry it.
constexpr std::string_view kCorrupt = "poškodený preset: ";

struct Refusal {
  const char* file;
  std::string_view message;  // exact text; a bare kCorrupt means "any reader description"
};

// Most rows pin the exact wording, so rewording a reader message means changing this table as
// well.
TEST(PresetReader, RefusesEveryFaultWithItsMessage) {
  const Refusal cases[] = {
      {"bom.json", "poškodený preset: byte-order mark at line 1, column 1"},
      {"empty.json", kCorrupt},
      {"trailing.json", kCorrupt},
      {"truncated.json", kCorrupt},
      {"number.json", "poškodený preset: invalid type: integer `42`, expected struct Preset"},
      {"no_params.json", "poškodený preset: missing field `params`"},
      {"duplicate_name.json", "poškodený preset: duplicate field `name`"},
      {"version_negative.json", "poškodený preset: invalid value: integer `-1`, expected u32"},
      {"version_fraction.json", "poškodený preset: invalid type: floating point `1.0`, expected u32"},
      {"version_too_big.json", "poškodený preset: invalid value: integer `4294967296`, expected u32"},
      {"i32_fraction.json", "poškodený preset: invalid type: floating point `3.0` for `os`, expected i32"},
      {"i32_overflow.json", "poškodený preset: invalid value: integer `2147483648` for `os`, expected i32"},
      {"unknown_tag.json", "poškodený preset: unknown variant `f64`, expected one of `f32`, `i32`, `bool`, `string`"},
      {"bare_tag.json", "poškodený preset: invalid type: string \"f32\" for `l_band_1`, expected enum PresetValue"},
      {"two_members.json", "poškodený preset: a value object of `l_band_1` holds a second member `i32`"},
      {"empty_value.json", "poškodený preset: the value object of `l_band_1` is empty, expected enum PresetValue"},
      {"bool_wrong_type.json", "poškodený preset: invalid type: integer `1` for `l_eq_on`, expected a boolean"},
      {"f32_null.json", "poškodený preset: invalid type: null for `l_band_1`, expected f32"},
      {"category_null.json", "poškodený preset: invalid type: null, expected a string"},
      {"array_short.json", "poškodený preset: invalid type: map, expected a string"},
      {"array_long.json", "poškodený preset: invalid length, expected struct Preset with 7 elements"},
      // Both the tag and the plug-in are wrong: the tag is checked first.
      {"other_format_and_plugin.json", "toto nie je preset DROVEN"},
      // Another plug-in with a future version: the plug-in is checked before the version.
      {"other_plugin.json", "preset patrí inému pluginu (com.example.other)"},
      {"version_2.json", "preset je z novšej verzie pluginu"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.file);
    const auto r = parse_preset(fixture_config(), read_file(fixture_file(c.file)));
    // Stops the test here, because error() is meaningful only for a failed result.
    ASSERT_FALSE(r.ok());
    // Compares the text, not the address, so a row that spells out the bare prefix would be
    // treated the same way.
    if (c.message == kCorrupt) {
      EXPECT_TRUE(r.error().starts_with(kCorrupt)) << r.error();
      // The prefix alone is not enough; some description has to follow it.
      EXPECT_GT(r.error().size(), kCorrupt.size()) << "the reader's description is missing";
    } else {
      EXPECT_EQ(r.error(), c.message);
    }
  }
}

// The parsed params hold just what the text lists. An empty map is expected for the minimal preset
// although the fixture has nine defaults, so the reader does not fill them in.
TEST(PresetReader, AcceptsTheValidForms) {
  struct Case {
    const char* file;
    std::uint32_t version;
    const char* name;
    const char* category;
    ParamMap params;
  };
  // An id unknown to the plug-in is kept, and a repeated id leaves a single entry. The lowest i32
  // is written as -2147483647 - 1 because 2147483648 does not fit an int before the minus is
  // applied.
  const Case cases[] = {
      {"version_0.json", 0, "X", "", {}},
      {"whitespace.json", 1, "X", "", {}},
      {"minimal.json", 1, "Bare", "", {}},
      {"array_form.json", 1, "Arr", "Mix", {{"l_band_1", f32_value(2.5f)}}},
      {"unknown_members.json", 1, "X", "", {{"zz_unknown", string_value("kept")}}},
      {"repeated_id.json", 1, "X", "", {{"l_band_1", f32_value(-3.25f)}}},
      {"number_forms.json", 1, "X", "", {{"l_band_1", f32_value(4.0f)}, {"os", i32_value(-2147483647 - 1)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const auto r = parse_preset(fixture_config(), read_file(fixture_file(c.file)));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->format, "droven-preset");
    EXPECT_EQ(r->format_version, c.version);
    EXPECT_EQ(r->plugin, kPluginId);
    EXPECT_EQ(r->name, c.name);
    EXPECT_EQ(r->category, c.category);
    EXPECT_EQ(r->params, c.params);
  }
}

TEST(PresetReader, ArrayFormEqualsObjectForm) {
  const auto arr = parse_preset(fixture_config(), read_file(fixture_file("array_form.json")));
  // The members stand in reverse of their usual order, with params first and format last, so the
  // reader may not depend on their order.
  const auto obj = parse_preset(fixture_config(), R"({"params": {"l_band_1": {"f32": 2.5}}, "note": "n",
      "category": "Mix", "name": "Arr", "plugin": "com.droven-plugin.pelm-v91", "format_version": 1,
      "format": "droven-preset"})");
  ASSERT_TRUE(arr.ok() && obj.ok());
  EXPECT_EQ(*arr, *obj);
}

TEST(PresetReader, F32TakesTheNearestFloatKeepingTheSign) {
  const auto r = parse_preset(fixture_config(), read_file(fixture_file("f32_extremes.json")));
  ASSERT_TRUE(r.ok()) << r.error();
  // Too large a number is accepted here as infinity rather than refused.
  EXPECT_EQ(*r->params.at("l_band_1").f32(), INFINITY);  // overflow: the applier skips it
  const float tiny = *r->params.at("l_band_2").f32();
  // Holds for -0.0f as well, since both zeros compare equal; the sign needs the separate signbit
  // check.
  EXPECT_EQ(tiny, 0.0f);
  EXPECT_TRUE(std::signbit(tiny));
  EXPECT_TRUE(std::signbit(*r->params.at("l_band_10").f32()));

  // Texts whose double is a tie between two floats: converting through double rounds twice.
  struct Case {
    const char* text;
    // The expected float as its bit pattern, so a difference in the last place shows.
    std::uint32_t bits;
  };
  // The midpoint of the first two rows is 1 + 2^-24 = 1.000000059604644775390625. The first text
  // lies about 1e-19 above it, far less than a double can resolve, so its double is the midpoint
  // itself. Rounding that to float takes the even neighbour 3F800000 instead of the nearer
  // 3F800001. The last two rows are the largest finite float and the smallest one above zero.
  const Case cases[] = {
      {"1.00000005960464477550", 0x3F800001},  // just above the midpoint of 1 and 1+2^-23
      {"1.00000005960464477539", 0x3F800000},  // just below it
      {"0.1", 0x3DCCCCCD},
      {"3.4028235e38", 0x7F7FFFFF},
      {"1.4e-45", 0x00000001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The number goes in without quotes, as a JSON number, and its digits reach the reader
    // unchanged.
    const std::string text = std::string(R"({"format": "droven-preset", "format_version": 1, "plugin": ")") +
                             kPluginId + R"(", "name": "N", "params": {"a": {"f32": )" + c.text + "}}}";
    const auto p = parse_preset(fixture_config(), text);
    ASSERT_TRUE(p.ok()) << p.error();
    EXPECT_EQ(std::bit_cast<std::uint32_t>(*p->params.at("a").f32()), c.bits);
  }
}

TEST(PresetReader, TagsInKindOrder) {
  EXPECT_EQ(parse_value_tag("f32"), PresetValueKind::F32);
  EXPECT_EQ(parse_value_tag("i32"), PresetValueKind::I32);
  EXPECT_EQ(parse_value_tag("bool"), PresetValueKind::Bool);
  EXPECT_EQ(parse_value_tag("string"), PresetValueKind::String);
  // Tags are case-sensitive, and an unknown one gives nullopt rather than a default kind.
  EXPECT_EQ(parse_value_tag("F32"), std::nullopt);
  EXPECT_EQ(parse_value_tag(""), std::nullopt);
}

TEST(PresetReader, DeepNestingInUnknownMembersIsSkippedWithoutRecursion) {
  // A reader that calls itself for each level would need 200000 nested calls here and could
  // exhaust the stack. The brackets are balanced, so the text is valid JSON and must be accepted.
  const std::string deep(200000, '[');
  const std::string text = std::string(R"({"format": "droven-preset", "format_version": 1, "plugin": ")") + kPluginId +
                           R"(", "name": "N", "params": {}, "junk": )" + deep + std::string(200000, ']') + "}";
  const auto r = parse_preset(fixture_config(), text);
  EXPECT_TRUE(r.ok()) << r.error();
}

}  // namespace
}  // namespace preset_test
