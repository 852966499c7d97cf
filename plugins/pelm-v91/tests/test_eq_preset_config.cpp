// The plug-in's preset configuration: the five embedded factory presets against the band
// values they are meant to set, the list and categories, ranges and the Init record.
#include "plugins/pelm-v91/src/lib/eq_preset_config.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "pelm-common/src/preset/preset_store.h"
#include "plugins/pelm-v91/src/lib/eq_params.h"

namespace {

using plugin::preset_config;

// Each preset must hold the listed bands on both sides and nothing more. The size check rules out
// extra parameters and the lookup per band rules out missing ones, so neither is enough alone.
// Telephone lists 23 bands, which makes 46 parameters.
TEST(PresetConfig, FactoryPresetsSetTheirBandsOnBothBoards) {
  struct Case {
    const char* name;
    const char* category;
    std::map<int, float> bands;
  };
  // Bands 13 to 18 get no entry, so the test expects the preset to omit them, not to store 0 dB.
  // The map must be complete before the cases array copies it.
  std::map<int, float> phone;
  for (int b = 1; b <= 9; ++b) phone[b] = -12.0f;
  for (int b = 24; b <= 29; ++b) phone[b] = -12.0f;
  for (const auto& [b, v] :
       std::map<int, float>{{10, -9}, {11, -6}, {12, -3}, {19, 3}, {20, 4}, {21, 4}, {22, 2}, {23, -6}})
    phone[b] = v;
  const Case cases[] = {
      {"Air", "Mastering", {{26, 1.5f}, {27, 2.5f}, {28, 3.5f}, {29, 3.0f}}},
      {"Loudness",
       "Mastering",
       {{1, 4}, {2, 4}, {3, 3.5f}, {4, 3}, {5, 2}, {6, 1}, {25, 1.5f}, {26, 2.5f}, {27, 3}, {28, 3.5f}, {29, 3}}},
      {"Mud Cut", "Mix", {{9, -2}, {10, -3}, {11, -3.5f}, {12, -2.5f}, {13, -1}}},
      {"Presence", "Mix", {{20, 1.5f}, {21, 2.5f}, {22, 3}, {23, 2}, {24, 1}}},
      {"Telephone", "Effect", phone},
  };
  const auto entries = common::factory_presets(preset_config());  // a bad text would be fatal
  ASSERT_EQ(entries.size(), 6u);
  EXPECT_EQ(entries[0].name, "Init");
  EXPECT_EQ(entries[0].preset.params.count("power"), 0u) << "power is kept out of presets";
  EXPECT_EQ(entries[0].preset.params.size(), 66u);
  // Entry 0 is Init, so case k belongs to entry k + 1 and the cases must stay in the order of the
  // factory list.
  for (std::size_t k = 0; k < 5; ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.name);
    const common::PresetEntry& e = entries[k + 1];
    EXPECT_EQ(e.name, c.name);
    EXPECT_EQ(e.category, c.category);
    EXPECT_FALSE(e.preset.note.empty());
    ASSERT_EQ(e.preset.params.size(), 2 * c.bands.size()) << "band faders only";
    for (const auto& [band, db] : c.bands)
      for (const char* side : {"l_", "r_"}) {
        const auto it = e.preset.params.find(std::string(side) + "band_" + std::to_string(band));
        ASSERT_NE(it, e.preset.params.end()) << side << band;
        EXPECT_EQ(it->second, common::f32_value(db)) << side << band;
      }
  }
  // Mastering and Mix each occur twice among the presets but are listed once, and User is listed
  // although none of the five presets has it.
  EXPECT_EQ(common::preset_categories(entries),
            (std::vector<std::string>{"Init", "Mastering", "Mix", "Effect", "User"}));
}

TEST(PresetConfig, RangesFollowTheParameterBlock) {
  const auto& c = preset_config();
  struct Case {
    const char* id;
    std::optional<std::pair<double, double>> range;
  };
  const Case cases[] = {{"l_band_1", std::pair{-12.0, 12.0}},
                        {"r_band_29", std::pair{-12.0, 12.0}},
                        {"l_level", std::pair{0.0, 1.0}},
                        {"os", std::pair{0.0, 2.0}},
                        {"mode", std::nullopt},
                        {"power", std::nullopt},
                        {"l_band_30", std::nullopt}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.id);
    const auto r = c.value_range(k.id);
    // Stops on a mismatch, because the block below dereferences k.range whenever r holds a value.
    ASSERT_EQ(r.has_value(), k.range.has_value());
    if (r) {
      EXPECT_EQ(r->min, k.range->first);
      EXPECT_EQ(r->max, k.range->second);
    }
  }
  EXPECT_EQ(c.plugin_id, "com.droven-plugin.pelm-v91");
  EXPECT_EQ(c.product_name, "PELM-V91");
  // A clamped out-of-range value from a hand-edited file: Air's band pushed to +40 lands at +12.
  common::Preset p = common::factory_presets(c)[1].preset;
  // at() throws if Air has no l_band_26, so this changes an existing value and can't add one. The
  // preset itself keeps 40; the limit of 12 is applied in the merge.
  p.params.at("l_band_26") = common::f32_value(40.0f);
  const auto merged = common::merge_preset_values(c, p, c.default_values());
  EXPECT_EQ(merged.at("l_band_26"), common::f32_value(12.0f));
}

}  // namespace
