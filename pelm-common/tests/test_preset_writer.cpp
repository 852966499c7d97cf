// Writing preset files: the exact text (against hand-written golden files), f32 texts and
// round trips, refusal of values that could not be read back, and locale independence.
#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <limits>

#include "pelm-common/src/preset/preset_file.h"
#include "pelm-common/tests/preset_fixture.h"

namespace preset_test {
namespace {

// One value for each awkward spot of the format: negative zero, exponents both ways, and a string
// with quotes, control characters and a two-byte letter. The golden file depends on these values,
// so change both together.
ParamMap golden_state() {
  return {
      {"l_band_1", f32_value(1.5f)},
      {"l_band_10", f32_value(-12.0f)},
      {"l_band_2", f32_value(-0.0f)},
      {"l_level", f32_value(0.5514f)},
      {"l_eq_on", bool_value(false)},
      {"power", bool_value(true)},
      {"mode", string_value("li\"nk\\/\n\t\b\f\r\x01\x1f\x7f\xC5\xBD")},
      {"os", i32_value(-3)},
      {"xsat", string_value("p6")},
      {"tiny", f32_value(1e-7f)},
      {"huge", f32_value(1.5e13f)},
  };
}

// Leaves folders out, so a count of the result reveals a leftover temporary file. This overload
// throws if dir does not exist.
std::vector<fs::path> files_below(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (!e.is_directory()) out.push_back(e.path());
  return out;
}

// The text is the shortest that reads back as the same float, with ".0" added to whole numbers in
// plain notation. Values that are not finite become null.
TEST(PresetWriter, F32Texts) {
  struct Case {
    float v;
    const char* text;
  };
  // Plain notation runs from 0.000001 up to just below 1e13: 9.999999e12 is still written out,
  // while 1e13 and 1e-7 take an exponent. Positive exponents carry a plus sign.
  const Case cases[] = {
      {1.5f, "1.5"},
      {3.0f, "3.0"},
      {-12.0f, "-12.0"},
      {0.0f, "0.0"},
      {-0.0f, "-0.0"},
      {0.1f, "0.1"},
      {0.5514f, "0.5514"},
      {1e-6f, "0.000001"},
      {1.25e-6f, "0.00000125"},
      {1e-7f, "1e-7"},
      {2.5e-9f, "2.5e-9"},
      {1e12f, "1000000000000.0"},
      {9.999999e12f, "9999999000000.0"},
      {1e13f, "1e+13"},
      {1.5e13f, "1.5e+13"},
      {16777216.0f, "16777216.0"},
      {123456.79f, "123456.79"},
      {-3.4028235e38f, "-3.4028235e+38"},
      {std::numeric_limits<float>::denorm_min(), "1e-45"},
      {NAN, "null"},
      {-INFINITY, "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(json_f32_text(c.v), c.text);
  }
}

class PresetWriterFiles : public PresetTest {};

TEST_F(PresetWriterFiles, GoldenFiles) {
  // The whole text is compared with the golden file, so key order, indentation and line ends count
  // as much as the values.
  const auto path = write_preset(fixture_config(), presets(), "Mastering", "Air", golden_state());
  ASSERT_TRUE(path.ok()) << path.error();
  EXPECT_EQ(*path, presets() / "Mastering" / "Air.json");
  EXPECT_EQ(read_file(*path), read_file(fixture_file("golden_air.json")));

  // The one id in this state is excluded, which leaves no parameters to write, and the empty
  // category selects the "User" folder.
  const auto empty = write_preset(fixture_config(), presets(), "", "Empty", ParamMap{{"power", bool_value(false)}});
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_EQ(*empty, presets() / "User" / "Empty.json");
  EXPECT_EQ(read_file(*empty), read_file(fixture_file("golden_empty.json")));
  // Nothing but the two files: no temporary file stays behind.
  EXPECT_EQ(files_below(presets()).size(), 2u);
}

TEST_F(PresetWriterFiles, WrittenFileReadsBackWithTheSameValues) {
  const auto path = write_preset(fixture_config(), presets(), "Mastering", "Air", golden_state());
  ASSERT_TRUE(path.ok());
  const auto back = parse_preset(fixture_config(), read_file(*path));
  ASSERT_TRUE(back.ok()) << back.error();
  ParamMap want = golden_state();
  want.erase("power");
  // The writer and the parser do not clamp: "os" comes back as -3. Ranges are applied when a
  // preset is merged into a state.
  EXPECT_EQ(back->params, want);
  // Float comparison treats -0.0 and 0.0 as equal, so the sign needs its own check.
  EXPECT_TRUE(std::signbit(*back->params.at("l_band_2").f32()));
  EXPECT_EQ(back->name, "Air");
  EXPECT_EQ(back->category, "Mastering");
  EXPECT_EQ(back->note, "");
}

// Random finite floats of every magnitude survive a file write and read bit for bit.
TEST_F(PresetWriterFiles, F32RoundTripsExactly) {
  std::mt19937_64 rng(test_seed());
  ParamMap state;
  std::vector<std::uint32_t> bits;
  while (bits.size() < 4000) {
    // Random bit patterns rather than random values, so tiny and huge exponents are as likely as
    // ordinary ones. The cast keeps the low 32 of the 64 random bits.
    const auto b = static_cast<std::uint32_t>(rng());
    const float f = std::bit_cast<float>(b);
    // NaN and infinity are skipped because the writer refuses them.
    if (!std::isfinite(f)) continue;
    // The id takes the current size of bits, so this has to come before the push_back: "p7" then
    // belongs to bits[7].
    state.emplace("p" + std::to_string(bits.size()), f32_value(f));
    bits.push_back(b);
  }
  // Limits that random draws would hardly hit: the largest float, the smallest normal and
  // subnormal ones, and values next to the switch between notations.
  for (const float f : {FLT_MAX, -FLT_MIN, std::numeric_limits<float>::denorm_min(), 0.1f, 1e-7f, 9.999999e12f}) {
    state.emplace("p" + std::to_string(bits.size()), f32_value(f));
    bits.push_back(std::bit_cast<std::uint32_t>(f));
  }
  const auto path = write_preset(fixture_config(), presets(), "Round", "Trip", state);
  ASSERT_TRUE(path.ok()) << path.error();
  const auto back = parse_preset(fixture_config(), read_file(*path));
  ASSERT_TRUE(back.ok()) << back.error();
  for (std::size_t i = 0; i < bits.size(); ++i) {
    const std::string id = "p" + std::to_string(i);
    // Compares bits instead of floats, so a lost sign on zero would fail too.
    ASSERT_EQ(std::bit_cast<std::uint32_t>(*back->params.at(id).f32()), bits[i]) << id;
  }
}

// A value that the reader would refuse is a failed save: the earlier file stays intact.
TEST_F(PresetWriterFiles, UnreadableValuesFailTheSaveAndKeepTheOldFile) {
  const auto first = write_preset(fixture_config(), presets(), "Mix", "Keep", golden_state());
  ASSERT_TRUE(first.ok());
  const std::string before = read_file(*first);
  struct Case {
    const char* name;
    ParamMap state;
    const char* message;
  };
  // "\xC3" opens a two-byte UTF-8 sequence that never continues. The messages name the parameter,
  // so the user can tell which value stopped the save.
  const Case cases[] = {
      {"nan", {{"l_band_1", f32_value(NAN)}}, "zápis: parameter l_band_1 has no finite value (NaN)"},
      {"inf", {{"l_band_2", f32_value(-INFINITY)}}, "zápis: parameter l_band_2 has no finite value (-inf)"},
      {"bad utf-8", {{"mode", string_value("\xC3")}}, "zápis: parameter mode is not valid UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = write_preset(fixture_config(), presets(), "Mix", "Keep", c.state);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.message);
    EXPECT_EQ(read_file(*first), before);
  }
  // Refused before anything was created.
  const auto fresh = write_preset(fixture_config(), presets(), "NewCat", "X", {{"a", f32_value(NAN)}});
  ASSERT_FALSE(fresh.ok());
  EXPECT_FALSE(fs::exists(presets() / "NewCat"));
  // The one file left is "Keep.json" from the first save; the four refused ones added nothing.
  EXPECT_EQ(files_below(presets()).size(), 1u);
}

TEST_F(PresetWriterFiles, FolderAndWriteFailures) {
  // A file where the category folder belongs.
  write_file(presets() / "Blocked", "x");
  const auto folder = write_preset(fixture_config(), presets(), "Blocked", "X", golden_state());
  ASSERT_FALSE(folder.ok());
  // The text after the prefix comes from the operating system and varies, so it just has to be
  // present.
  EXPECT_TRUE(folder.error().starts_with("priečinok presetov: ")) << folder.error();
  EXPECT_GT(folder.error().size(), std::string_view("priečinok presetov: ").size());

  // A non-empty folder where the file belongs: the replace fails, the temporary file goes.
  write_file(presets() / "Mix" / "Taken.json" / "inner.txt", "x");
  const auto move = write_preset(fixture_config(), presets(), "Mix", "Taken", golden_state());
  ASSERT_FALSE(move.ok());
  EXPECT_TRUE(move.error().starts_with("zápis: ")) << move.error();
  EXPECT_GT(move.error().size(), std::string_view("zápis: ").size());
  // The folder in the way keeps its contents, and no temporary file remains next to it.
  EXPECT_EQ(files_below(presets() / "Mix"), std::vector<fs::path>{presets() / "Mix" / "Taken.json" / "inner.txt"});

  // Blanks and dots alone clean to an empty name, which is refused.
  const auto noname = write_preset(fixture_config(), presets(), "Mix", " .. ", golden_state());
  ASSERT_FALSE(noname.ok());
  EXPECT_EQ(noname.error(), "preset potrebuje meno");
}

TEST(PresetWriter, FromStateDropsExcludedIdsAndKeepsByteOrder) {
  const Preset p = preset_from_state(fixture_config(), "N", "C", golden_state());
  EXPECT_EQ(p.format, "droven-preset");
  EXPECT_EQ(p.format_version, 1u);
  EXPECT_EQ(p.plugin, kPluginId);
  EXPECT_EQ(p.note, "");
  EXPECT_FALSE(p.params.contains("power"));
  std::vector<std::string> ids;
  for (const auto& [id, v] : p.params) ids.push_back(id);
  // The order is by bytes, not by number: "l_band_10" comes before "l_band_2" because "1" sorts
  // before "2". The golden file relies on this.
  const std::vector<std::string> want = {"huge",    "l_band_1", "l_band_10", "l_band_2", "l_eq_on",
                                         "l_level", "mode",     "os",        "tiny",     "xsat"};
  EXPECT_EQ(ids, want);
  // Bytes compare unsigned: a non-ASCII id sorts after every ASCII one.
  const ParamMap m = drop_excluded_ids({{"\xC5\xBD", i32_value(1)}, {"z", i32_value(2)}, {"power", i32_value(3)}},
                                       {"power"});
  // "z" is 0x7A and the other id starts with 0xC5. Compared as signed chars, 0xC5 would be -59 and
  // come first.
  EXPECT_EQ(m.begin()->first, "z");
  EXPECT_EQ(m.size(), 2u);
}

// Number texts and parsing never pick up a decimal comma from the process locale.
TEST_F(PresetWriterFiles, UnderACommaDecimalLocale) {
  // Has to stay alive for the whole test. Where no comma locale is available for the C library,
  // the name is empty and the line below says so in the log.
  CommaLocale comma;
  std::cout << "C locale: " << (comma.c_name().empty() ? "(none available)" : comma.c_name()) << "\n";
  EXPECT_EQ(json_f32_text(1.5f), "1.5");
  EXPECT_EQ(json_f32_text(2.5e-9f), "2.5e-9");
  const auto path = write_preset(fixture_config(), presets(), "Mastering", "Air", golden_state());
  ASSERT_TRUE(path.ok()) << path.error();
  EXPECT_EQ(read_file(*path), read_file(fixture_file("golden_air.json")));
  const auto back = parse_preset(fixture_config(), read_file(*path));
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back->params.at("l_level").f32(), 0.5514f);
  EXPECT_EQ(*back->params.at("tiny").f32(), 1e-7f);
  const auto parsed = parse_preset(fixture_config(), read_file(fixture_file("array_form.json")));
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(*parsed->params.at("l_band_1").f32(), 2.5f);
  // The version has to be written as an integer: 1.0 is refused even though its value is whole.
  // The message keeps the decimal point as well.
  EXPECT_EQ(parse_preset(fixture_config(), read_file(fixture_file("version_fraction.json"))).error(),
            "poškodený preset: invalid type: floating point `1.0`, expected u32");
}

}  // namespace
}  // namespace preset_test
