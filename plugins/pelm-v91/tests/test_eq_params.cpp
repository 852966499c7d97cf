/*
 * Checks the equalizer's parameter block: its ids and their order, the texts shown to a host, the
 * JSON fields saved beside the parameters, and the helpers that pick or copy board parameters.
 * Apart from the check of default values, each test starts from a fresh EqParams and compares what
 * the block or a helper reports. Restores go through deserialize_fields, where a refused text must
 * leave the earlier value in place. Copying goes through a recording setter, so the gestures can
 * be checked without a host.
 */
#include "plugins/pelm-v91/src/lib/eq_params.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using plugin::EqParams;

// Builds the ids in map order: 29 bands, level and switch for the left board, the same 31 for the
// right, then five shared ones, which makes 2 * 31 + 5 = 67. Saved states are keyed by these
// strings, so a renamed id would no longer match older states.
std::vector<std::string> expected_ids() {
  std::vector<std::string> ids;
  for (const char* b : {"l_", "r_"}) {
    for (int n = 1; n <= 29; ++n) ids.push_back(std::string(b) + "band_" + std::to_string(n));
    ids.push_back(std::string(b) + "level");
    ids.push_back(std::string(b) + "eq_on");
  }
  for (const char* g : {"power", "mode", "os", "xfmr", "xsat"}) ids.emplace_back(g);
  return ids;
}

TEST(EqParams, MapOrderIdsGroupsAndDistinctHashes) {
  EqParams p;
  const auto map = plugin::collect_param_map(p);
  const auto ids = expected_ids();
  ASSERT_EQ(map.size(), 67u);
  std::set<std::uint32_t> hashes;
  for (std::size_t i = 0; i < map.size(); ++i) {
    SCOPED_TRACE(ids[i]);
    EXPECT_EQ(map[i].id, ids[i]);
    // Indices 0 to 30 are the left board, 31 to 61 the right one; the shared parameters from 62 on
    // have no group.
    const std::string group = i < 31 ? "L" : i < 62 ? "R" : "";
    EXPECT_EQ(map[i].group, group);
    hashes.insert(fw::param_hash(map[i].id));
  }
  EXPECT_EQ(hashes.size(), 67u);
  // Pins the hash function itself; the count of distinct hashes would not notice a change of
  // algorithm.
  EXPECT_EQ(fw::param_hash("os"), 3556u);
  fw::ParamTable table(plugin::collect_param_map(p));  // would end in a fatal error on a clash
  EXPECT_EQ(table.size(), 67u);
}

TEST(EqParams, NamesKindsRangesDefaultsAndSmoothing) {
  EqParams p;
  struct Case {
    const fw::Param* param;
    const char* name;
    fw::ParamKind kind;
    double min, max, def, smoothing;
  };
  // The level default is written as a widened float because the comparison is exact: the double
  // 0.5514 differs from 0.5514f.
  const Case cases[] = {
      {p.left.bands[0].get(), "L 31.5 Hz", fw::ParamKind::Float, -12, 12, 0, 30},
      {p.left.bands[15].get(), "L 1 kHz", fw::ParamKind::Float, -12, 12, 0, 30},
      {p.right.bands[28].get(), "R 20 kHz", fw::ParamKind::Float, -12, 12, 0, 30},
      {p.left.level.get(), "L Level", fw::ParamKind::Float, 0, 1, static_cast<double>(0.5514f), 30},
      {p.right.level.get(), "R Level", fw::ParamKind::Float, 0, 1, static_cast<double>(0.5514f), 30},
      {p.left.eq_on.get(), "L EQ On", fw::ParamKind::Bool, 0, 1, 1, 0},
      {p.right.eq_on.get(), "R EQ On", fw::ParamKind::Bool, 0, 1, 1, 0},
      {p.power.get(), "Power", fw::ParamKind::Bool, 0, 1, 1, 0},
      {p.mode.get(), "Stereo Mode", fw::ParamKind::Enum, 0, 1, 0, 0},
      {p.os.get(), "Oversampling", fw::ParamKind::Int, 0, 2, 1, 0},
      {p.xfmr.get(), "Output Transformer", fw::ParamKind::Bool, 0, 1, 0, 0},
      {p.xsat.get(), "Transformer Saturation", fw::ParamKind::Enum, 0, 4, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.param->desc().name, c.name);
    EXPECT_EQ(c.param->kind(), c.kind);
    EXPECT_EQ(c.param->min(), c.min);
    EXPECT_EQ(c.param->max(), c.max);
    EXPECT_EQ(c.param->default_value(), c.def);
    EXPECT_EQ(c.param->desc().smoothing_ms, c.smoothing);
    EXPECT_EQ(c.param->desc().flags, fw::kParamNone);
  }
  EXPECT_EQ(p.left.bands[0]->desc().unit, " dB");
  EXPECT_EQ(p.left.level->desc().unit, "");
  // variant_id gives the id of the current choice, here still the default: index 0 for mode, index
  // 2 for xsat.
  EXPECT_EQ(p.mode->variant_id(), "link");
  EXPECT_EQ(p.xsat->variant_id(), "p6");
  EXPECT_EQ(p.xsat->text(0), "-12 dB");
  EXPECT_EQ(p.xsat->text(4), "+18 dB");
}

TEST(EqParams, HostTexts) {
  EqParams p;
  struct Case {
    const fw::Param* param;
    double value;
    const char* text;
  };
  // -0.04 rounds to zero at one decimal and must show a plus sign, not "-0.0 dB". The level is
  // stored as 0 to 1 but shown in dB, with its default reading as 0 dB. The bytes C3 97 are the
  // UTF-8 multiplication sign.
  const Case cases[] = {
      {p.left.bands[3].get(), 3.5, "+3.5 dB"},
      {p.left.bands[3].get(), -0.04, "+0.0 dB"},
      {p.left.level.get(), 0.5514, "+0.0 dB"},
      {p.os.get(), 0, "OFF"},
      {p.os.get(), 2, "4\xC3\x97"},
      {p.power.get(), 1, "On"},
      {p.mode.get(), 1, "Stereo"},
      {p.xfmr.get(), 0, "Off"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.param->text(c.value), c.text);
  }
  // Parsing clamps to the range, so 12.5 becomes 12; the oversampling text may also be typed with
  // a plain letter x.
  EXPECT_EQ(p.left.bands[0]->parse("+12.5 dB"), 12.0);
  EXPECT_EQ(p.os->parse("2x"), 1.0);
  EXPECT_EQ(p.xsat->parse("+12 dB"), 3.0);
}

TEST(Fields, FreshDefaults) {
  EqParams p;
  const auto f = p.serialize_fields();
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f.at("editor-state"), R"({"size":[1315,250]})");
  EXPECT_EQ(f.at("preset"), R"({"category":"","name":"","user":false})");
  EXPECT_EQ(f.at("panel-right"), "false");
}

TEST(Fields, PresetRestoreRules) {
  struct Case {
    const char* text;
    bool taken;
  };
  // Accepted are an object with its keys in any order and unknown keys skipped, or an array of
  // exactly three values in the order category, name, user. A missing, repeated or wrongly typed
  // member, or text after the closing bracket, refuses the whole preset.
  const Case cases[] = {
      {R"({"category":"Mastering","name":"Air","user":true})", true},
      {R"(  ["Mastering","Air",true]  )", true},
      {R"({"user":true,"name":"Air","category":"Mastering","extra":[1,2]})", true},
      {R"({"category":"Mastering","name":"Air"})", false},
      {R"({"category":"Mastering","name":"Air","user":true,"name":"B"})", false},
      {R"({"category":"Mastering","name":"Air","user":"yes"})", false},
      {R"(["Mastering","Air"])", false},
      {R"(["Mastering","Air",true,1])", false},
      {R"({"category":"Mastering","name":"Air","user":true} x)", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EqParams p;
    // A recognisable earlier value shows that a refused text changes nothing, rather than
    // resetting the preset to its empty default.
    p.preset->value = {"Old", "Keep", false};
    p.deserialize_fields({{"preset", c.text}});
    if (c.taken) {
      EXPECT_EQ(p.preset->value.category, "Mastering");
      EXPECT_EQ(p.preset->value.name, "Air");
      EXPECT_TRUE(p.preset->value.user);
    } else {
      EXPECT_EQ(p.preset->value.name, "Keep");
    }
  }
}

TEST(Fields, PanelRightAndEditorStateRestoreRules) {
  struct Panel {
    const char* text;
    bool expected;
  };
  // Surrounding spaces are allowed, but only a bare JSON boolean counts: the number 1 and the
  // quoted word leave the default false.
  const Panel panel[] = {{"true", true}, {" true  ", true}, {"true x", false}, {"1", false}, {"\"true\"", false}};
  for (const Panel& c : panel) {
    SCOPED_TRACE(c.text);
    EqParams p;
    p.deserialize_fields({{"panel-right", c.text}});
    EXPECT_EQ(p.panel_right->value, c.expected);
  }
  struct Size {
    const char* text;
    std::uint32_t w, h;
  };
  // Both numbers must be whole and fit 32 unsigned bits: 4294967295 is taken, 4294967296 is not.
  // Zero is taken, and so is a pair nested in one more array. A refused text leaves the default
  // 1315 by 250.
  const Size sizes[] = {
      {R"({"size":[800,200]})", 800, 200},
      {R"({"size":[[640,120]],"other":1})", 640, 120},
      {R"({"size":[4294967295,0]})", 4294967295u, 0},
      {R"({"size":[4294967296,1]})", 1315, 250},
      {R"({"size":[-1,1]})", 1315, 250},
      {R"({"size":[1.5,1]})", 1315, 250},
      {R"({"size":[1,2,3]})", 1315, 250},
      {R"({"width":5})", 1315, 250},
  };
  for (const Size& c : sizes) {
    SCOPED_TRACE(c.text);
    EqParams p;
    p.deserialize_fields({{"editor-state", c.text}});
    EXPECT_EQ(p.editor_state->size(), std::make_pair(c.w, c.h));
  }
}

TEST(Fields, RoundTripAndOtherKeysIgnored) {
  EqParams a;
  a.editor_state->set_size(1973, 405);
  // The quotes and the two-byte character make the round trip depend on correct JSON escaping and
  // on UTF-8 passing through unchanged.
  a.preset->value = {"Cat \"q\"", "N\xC3\xA1zov", true};
  a.panel_right->value = true;
  auto fields = a.serialize_fields();
  // A parameter id is not a field key, so its unreadable text must neither fail the restore nor
  // disturb the other fields.
  fields["l_band_1"] = "garbage";
  EqParams b;
  b.deserialize_fields(fields);
  EXPECT_EQ(b.serialize_fields(), a.serialize_fields());
}

TEST(Defaults, PresetDefaultValues) {
  const auto d = plugin::default_param_values();
  ASSERT_EQ(d.size(), 67u);
  EXPECT_EQ(d.begin()->first, "l_band_1") << "ordered by id";
  // Values have the type used in saved states: choices are stored by variant id, switches as bool,
  // oversampling as a 32-bit integer and levels as float. A value of another type would not
  // compare equal.
  EXPECT_EQ(d.at("mode"), fw::StateValue{std::string("link")});
  EXPECT_EQ(d.at("xsat"), fw::StateValue{std::string("p6")});
  EXPECT_EQ(d.at("power"), fw::StateValue{true});
  EXPECT_EQ(d.at("xfmr"), fw::StateValue{false});
  EXPECT_EQ(d.at("r_eq_on"), fw::StateValue{true});
  EXPECT_EQ(d.at("os"), fw::StateValue{std::int32_t{1}});
  EXPECT_EQ(d.at("l_level"), fw::StateValue{0.5514f});
  EXPECT_EQ(d.at("r_band_17"), fw::StateValue{0.0f});
}

// Keeps the address of each parameter, so the EqParams under test must outlive the recorded calls.
// It applies nothing.
struct Recorder final : fw::ParamSetter {
  struct Call {
    char op;
    const fw::Param* p;
    double v;
  };
  std::vector<Call> calls;
  void begin_gesture(const fw::Param& p) override { calls.push_back({'b', &p, 0}); }
  void set_normalized(const fw::Param& p, double v) override { calls.push_back({'s', &p, v}); }
  void end_gesture(const fw::Param& p) override { calls.push_back({'e', &p, 0}); }
  fw::SavedState current_state() override { return {}; }
};

TEST(CopyLeftToRight, GestureTriplesForBandsLevelAndDifferingSwitch) {
  for (bool switches_differ : {false, true}) {
    SCOPED_TRACE(switches_differ);
    EqParams p;
    p.left.bands[4]->set_plain(6.0);
    for (auto& b : p.right.bands) b->set_plain(-3.0);
    p.right.level->set_plain(0.1);
    if (switches_differ) p.left.eq_on->set_plain(0.0);
    Recorder r;
    plugin::copy_left_to_right(r, p);
    // 29 bands and the level give 30 triples, or 90 calls. The switch adds a triple only when the
    // two boards differ, making 93.
    ASSERT_EQ(r.calls.size(), 3u * (30 + (switches_differ ? 1 : 0)));
    for (std::size_t k = 0; k < 30; ++k) {
      const fw::Param* target = k < 29 ? p.right.bands[k].get() : p.right.level.get();
      const fw::Param* source = k < 29 ? p.left.bands[k].get() : p.left.level.get();
      EXPECT_EQ(r.calls[3 * k].op, 'b');
      EXPECT_EQ(r.calls[3 * k + 1].op, 's');
      EXPECT_EQ(r.calls[3 * k + 2].op, 'e');
      for (int j = 0; j < 3; ++j) EXPECT_EQ(r.calls[3 * k + j].p, target);
      // The value sent is the source's normalized one, compared exactly, so the copy must not go
      // through rounded text or another scale.
      EXPECT_EQ(r.calls[3 * k + 1].v, source->normalized());
    }
    // Left band index 4 was set to 6 dB, and its set call is number 3 * 4 + 1 = 13, carrying (6 +
    // 12) / 24 = 0.75.
    EXPECT_EQ(r.calls[3 * 4 + 1].v, 0.75);
    if (switches_differ) {
      // The switch triple follows the 90 earlier calls, so 90 begins, 91 sets and 92 ends the
      // gesture.
      EXPECT_EQ(r.calls[91].p, p.right.eq_on.get());
      EXPECT_EQ(r.calls[91].v, 0.0);
    }
    EXPECT_EQ(p.right.bands[0]->value(), -3.0f) << "only gestures; values change when they are applied";
  }
}

TEST(BandParamById, ResolvesBandsAndFallsBackToLevel) {
  EqParams p;
  struct Case {
    const char* id;
    int band;  // -1: the level
  };
  // The number after "band_" counts from 1, so band_29 is index 28. A plus sign and leading zeros
  // are accepted; a minus sign, a space, trailing letters, a number outside 1 to 29 or one too
  // large for an integer yields the level instead of an error.
  const Case cases[] = {
      {"band_1", 0},
      {"band_29", 28},
      {"band_+3", 2},
      {"band_007", 6},
      {"band_0", -1},
      {"band_30", -1},
      {"band_", -1},
      {"band_-1", -1},
      {"band_ 3", -1},
      {"level", -1},
      {"xband_1", -1},
      {"band_3x", -1},
      {"band_99999999999999999999", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const fw::Param* expected = c.band < 0 ? p.left.level.get() : p.left.bands[static_cast<std::size_t>(c.band)].get();
    EXPECT_EQ(&plugin::band_param_by_id(p.left, c.id), expected);
  }
}

// In link mode both channels read the left board, so the right board's own settings take effect
// only once mode is set to stereo.
TEST(BoardForChannel, RightFollowsLeftInLink) {
  EqParams p;
  EXPECT_EQ(&plugin::board_params_for_channel(p, false), &p.left);
  EXPECT_EQ(&plugin::board_params_for_channel(p, true), &p.left);
  p.mode->set_plain(1.0);
  EXPECT_EQ(&plugin::board_params_for_channel(p, true), &p.right);
  EXPECT_EQ(plugin::db_to_normalized(6.0f), 0.75);
  // Values below the range are clamped to -12 dB first, so -30 dB maps to 0 and not to a negative
  // number.
  EXPECT_EQ(plugin::db_to_normalized(-30.0f), 0.0);
}

}  // namespace

namespace {

TEST(EqParams, SnapshotTakesCurrentBandValuesAndSwitch) {
  EqParams p;
  p.right.bands[0]->set_plain(-7.5);
  p.right.bands[28]->set_plain(40.0);  // clamped by the parameter
  p.right.bands[13]->set_plain(-0.0);
  p.right.eq_on->set_plain(0.0);
  const pelm::BandSettings r = plugin::snapshot_band_values(p.right);
  EXPECT_EQ(r.gains[0], -7.5f);
  EXPECT_EQ(r.gains[28], 12.0f);
  EXPECT_EQ(r.gains[13], 0.0f);
  EXPECT_FALSE(r.eq_on);
  const pelm::BandSettings l = plugin::snapshot_band_values(p.left);
  // An untouched board must equal a default-constructed BandSettings: 0 dB in the bands and the
  // switch on. Changing the defaults on one side alone breaks this.
  EXPECT_EQ(l, pelm::BandSettings{});
  EXPECT_FALSE(l == r);
}

// The entry is called "band" whatever the parameter's own id, and it refers to the original
// parameter, not a copy.
TEST(EqParams, BandParamEntryIsOneEntryNamedBand) {
  EqParams p;
  const auto m = plugin::band_param_entry(*p.left.bands[4]);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].id, "band");
  EXPECT_EQ(m[0].param, p.left.bands[4].get());
  EXPECT_EQ(m[0].group, "");
}

}  // namespace
