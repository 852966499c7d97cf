// The preset browser's model: selection, persisted selection, applying through gestures, the
// modified mark with its delay, save, save as, delete. The clock is the test's.
#include "pelm-common/src/gui/preset_browser.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "pelm-common/tests/preset_fixture.h"

namespace {

using namespace preset_test;
using common::ParamId;
using common::PresetBrowser;
using common::PresetClock;
using common::PresetSelection;

// One recorded gesture call. The parameter is its index in FakeParams::ids, and the value is
// normalized; begin and end record 0.
struct Op {
  char kind;  // 'b', 's', 'e'
  std::uint32_t param;
  float value;
};

// The fixture's nine parameters; a state held as a ParamMap, changed by the recorded gestures
// as the framework would apply them.
class FakeParams final : public common::PresetParams, public common::ParamGestures {
 public:
  // A ParamId is an index into ids, which is filled once from the map's keys. set() replaces
  // values under existing keys, so the indices stay right; adding or removing a key later would
  // break them.
  FakeParams() : state(fixture_defaults()) {
    for (const auto& [id, v] : state) ids.push_back(id);
  }
  std::size_t param_count() const override { return ids.size(); }
  std::string_view param_id(std::size_t i) const override { return ids[i]; }
  ParamId param(std::size_t i) const override { return {static_cast<std::uint32_t>(i)}; }
  // Reads the typed value back as a position in its range: numbers are scaled, a boolean is 0 or
  // 1, and a string counts as its index in value_names. A string that is not in the list reads as
  // 0.
  float normalized(std::size_t i) const override {
    const common::PresetValue& v = state.at(ids[i]);
    if (const float* f = v.f32()) return plain_to_normalized(i, *f);
    if (const std::int32_t* n = v.i32()) return plain_to_normalized(i, *n);
    if (const bool* b = v.boolean()) return *b ? 1.0f : 0.0f;
    const auto names = common::value_names(ids[i]);
    for (std::size_t k = 0; k < names.size(); ++k)
      if (names[k] == *v.string()) return plain_to_normalized(i, static_cast<double>(k));
    return 0.0f;
  }
  // Linear over range(): a band fader runs from -12 to 12, so 1.5 becomes 13.5 / 24 = 0.5625. The
  // range's width is the divisor, so it must not be zero.
  float plain_to_normalized(std::size_t i, double plain) const override {
    const auto [lo, hi] = range(ids[i]);
    return static_cast<float>((plain - lo) / (hi - lo));
  }
  common::ParamMap current_state() const override { return state; }

  void begin(ParamId p) override { ops.push_back({'b', p.value, 0.0f}); }
  // Logs the call, then writes the value in the type the state already holds, so a parameter never
  // changes type. Integers and choices round to the nearest step, and a boolean is true from 0.5
  // up.
  void set(ParamId p, float n) override {
    ops.push_back({'s', p.value, n});
    const std::string& id = ids[p.value];
    const auto [lo, hi] = range(id);
    const double plain = lo + n * (hi - lo);
    common::PresetValue& v = state.at(id);
    if (v.f32()) v = common::f32_value(static_cast<float>(plain));
    else if (v.i32()) v = common::i32_value(static_cast<std::int32_t>(std::lround(plain)));
    else if (v.boolean()) v = common::bool_value(n >= 0.5f);
    else v = common::string_value(std::string(common::value_names(id)[static_cast<std::size_t>(std::lround(plain))]));
  }
  void end(ParamId p) override { ops.push_back({'e', p.value, 0.0f}); }

  // A parameter without a fixture range runs over the indices of its names, so three names give 0
  // to 2. One without names, such as a boolean, gets 0 to 1.
  std::pair<double, double> range(std::string_view id) const {
    if (const auto r = fixture_range(id)) return {r->min, r->max};
    const auto names = common::value_names(id);
    return {0.0, names.empty() ? 1.0 : static_cast<double>(names.size() - 1)};
  }
  // An unknown id gives ids.size(), which is no valid index, so callers must pass an id the
  // fixture has.
  std::size_t index(std::string_view id) const {
    return static_cast<std::size_t>(std::find(ids.begin(), ids.end(), id) - ids.begin());
  }

  std::vector<std::string> ids;
  common::ParamMap state;
  std::vector<Op> ops;
};

class Browser : public PresetTest {
 protected:
  // Each call builds a new browser from the fixture's configuration, so preset files written
  // before the call are in its list.
  PresetBrowser fresh() { return PresetBrowser::create(fixture_config()); }
  // A missing name records a failure without stopping the test, since a function that returns a
  // value cannot use the fatal macros. The 0 returned is then the Init entry.
  std::size_t find(const PresetBrowser& b, std::string_view name) {
    for (std::size_t i = 0; i < b.entries.size(); ++i)
      if (b.entries[i].name == name) return i;
    ADD_FAILURE() << "no entry " << name;
    return 0;
  }
  FakeParams p;
  PresetClock::time_point t0{std::chrono::seconds(1000)};
};

TEST(OtherChannel, EachChannelGetsTheOthersValue) {
  // The two values differ, so handing a channel its own value would be noticed.
  const std::array<float, 2> stored{0.25f, -3.5f};
  EXPECT_EQ(common::other_channel_value(stored, 0), -3.5f);
  EXPECT_EQ(common::other_channel_value(stored, 1), 0.25f);
  EXPECT_EQ(common::other_channel_value(stored, 2), std::nullopt) << "no third channel";
}

TEST_F(Browser, FreshBrowserShowsInitAndNoPresetAndWritesNothing) {
  PresetBrowser b = fresh();
  ASSERT_EQ(b.entries.size(), 4u);  // Init and the fixture's three
  EXPECT_EQ(b.category_text, "Init");
  b.sync_from_persisted({}, p, t0);
  // These bytes are the UTF-8 form of a long dash, shown when no preset is selected.
  EXPECT_EQ(b.preset_combo_text(), "\xE2\x80\x94");
  EXPECT_FALSE(b.modified);
  // The empty selection that was read is still the current one, so there is nothing to write back.
  EXPECT_EQ(b.store_selection(), std::nullopt);
  EXPECT_FALSE(b.user_selected());
}

TEST_F(Browser, StepsWrapAcrossTheWholeList) {
  struct Case {
    const char* name;
    std::optional<std::size_t> selected;
    int direction;
    std::size_t expected;
  };
  // The list has entries 0 to 3. Without a selection both directions land on 0; otherwise a step
  // past either end comes in at the other.
  const Case cases[] = {
      {"next, nothing selected", std::nullopt, 1, 0},
      {"previous, nothing selected", std::nullopt, -1, 0},
      {"next of the last", 3, 1, 0},
      {"previous of the first", 0, -1, 3},
      {"next across categories", 1, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PresetBrowser b = fresh();
    // Written directly, so the case starts at this index without any gesture having been played.
    b.selected = c.selected;
    b.step(c.direction, p, p, t0);
    EXPECT_EQ(b.selected, c.expected);
    EXPECT_EQ(b.category_text, b.entries[c.expected].category);
  }
}

TEST_F(Browser, ApplyIssuesOneTripleOnlyForChangedParameters) {
  PresetBrowser b = fresh();
  // Air sets l_band_2 to 1.5 and l_band_10 to 2.5; the rest equal Init already.
  b.apply_preset(find(b, "Air"), p, p, t0);
  // Two changed parameters with begin, set and end each make 6 calls.
  ASSERT_EQ(p.ops.size(), 6u);
  const std::uint32_t band2 = static_cast<std::uint32_t>(p.index("l_band_2"));
  const std::uint32_t band10 = static_cast<std::uint32_t>(p.index("l_band_10"));
  // In map order: l_band_10 sorts before l_band_2.
  const Op expected[] = {{'b', band10, 0}, {'s', band10, 14.5f / 24}, {'e', band10, 0},
                         {'b', band2, 0},  {'s', band2, 13.5f / 24},  {'e', band2, 0}};
  for (std::size_t k = 0; k < 6; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(p.ops[k].kind, expected[k].kind);
    EXPECT_EQ(p.ops[k].param, expected[k].param);
    EXPECT_FLOAT_EQ(p.ops[k].value, expected[k].value);
  }
  // Applying again changes nothing; a value 1e-7 off (normalized) gets its triple back.
  p.ops.clear();
  b.apply_preset(find(b, "Air"), p, p, t0);
  EXPECT_TRUE(p.ops.empty());
  // The offset is 4.8e-6 in plain units, which the width of 24 turns into 2e-7 normalized. That is
  // already enough for l_band_2 to be set again, and the untouched l_band_10 gets no calls.
  p.state.at("l_band_2") = common::f32_value(1.5f + 24 * 2e-7f);
  b.apply_preset(find(b, "Air"), p, p, t0);
  ASSERT_EQ(p.ops.size(), 3u);
  EXPECT_EQ(p.ops[1].param, band2);
}

TEST_F(Browser, ApplyKeepsPowerAndChoicesGoByName) {
  PresetBrowser b = fresh();
  // Applying Init must bring mode and xsat back to its own choices and still leave power off.
  p.state.at("power") = common::bool_value(false);
  p.state.at("mode") = common::string_value("stereo");
  p.state.at("xsat") = common::string_value("p18");
  b.apply_preset(0, p, p, t0);  // Init
  EXPECT_EQ(p.state.at("power"), common::bool_value(false));
  EXPECT_EQ(p.state.at("mode"), common::string_value("link"));
  EXPECT_EQ(p.state.at("xsat"), common::string_value("p6"));
  EXPECT_EQ(b.selected, 0u);
}

TEST_F(Browser, ModifiedMarkWaitsForTheRecheckDelay) {
  PresetBrowser b = fresh();
  b.sync_from_persisted({}, p, t0);
  b.apply_preset(find(b, "Mud Cut"), p, p, t0);
  (void)b.store_selection();
  p.state.at("l_band_10") = common::f32_value(6.0f);  // the user moves a fader away
  struct Case {
    std::chrono::milliseconds after;
    bool modified;
    const char* combo;
  };
  // The delay is 250 ms from t0, when the preset was applied. At 249 ms the old result still
  // stands although the fader has moved; at 250 ms the state is compared again and the star
  // appears.
  const Case cases[] = {{std::chrono::milliseconds(0), false, "Mud Cut"},
                        {std::chrono::milliseconds(249), false, "Mud Cut"},
                        {std::chrono::milliseconds(250), true, "Mud Cut *"},
                        {std::chrono::milliseconds(400), true, "Mud Cut *"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.after.count());
    // The persisted selection names the preset that was applied, so the selection stays as it is
    // and only the modified mark can change.
    b.sync_from_persisted({"Mix", "Mud Cut", false}, p, t0 + c.after);
    EXPECT_EQ(b.modified, c.modified);
    EXPECT_EQ(b.preset_combo_text(), c.combo);
  }
  // Power never counts.
  p.state.at("l_band_10") = common::f32_value(0.0f);
  p.state.at("power") = common::bool_value(false);
  // One second is past the delay, so the state is compared afresh. With l_band_10 back at 0, power
  // is the only difference left.
  b.sync_from_persisted({"Mix", "Mud Cut", false}, p, t0 + std::chrono::seconds(1));
  EXPECT_FALSE(b.modified);
}

TEST_F(Browser, PersistedSelectionIsFollowedAndAMissingOneIsCleared) {
  PresetBrowser b = fresh();
  b.sync_from_persisted({"Effect", "Telephone", false}, p, t0);
  EXPECT_EQ(b.selected, find(b, "Telephone"));
  EXPECT_EQ(b.category_text, "Effect");
  EXPECT_EQ(b.store_selection(), std::nullopt);  // equal to what was read

  // A user preset whose file is gone (and a factory name marked as user) select nothing and
  // the empty selection is written back.
  for (const PresetSelection& gone :
       {PresetSelection{"User", "Gone", true}, PresetSelection{"Effect", "Telephone", true}}) {
    SCOPED_TRACE(gone.name);
    b.sync_from_persisted(gone, p, t0);
    EXPECT_EQ(b.selected, std::nullopt);
    EXPECT_EQ(b.preset_combo_text(), "\xE2\x80\x94");
    // An empty selection is a value to be stored, unlike nullopt, which means there is nothing to
    // write.
    EXPECT_EQ(b.store_selection(), PresetSelection{});
  }
}

TEST_F(Browser, CategoryPickAppliesItsFirstPresetOrShowsAnEmptyList) {
  PresetBrowser b = fresh();
  b.pick_category("Init", p, p, t0);
  EXPECT_EQ(b.selected, 0u);
  b.pick_category("Mix", p, p, t0);
  EXPECT_EQ(b.selected, find(b, "Mud Cut"));
  // The fixture has no user presets, so this category has no first preset to apply. The old
  // selection is dropped, but the chosen category stays on show.
  b.pick_category("User", p, p, t0);
  EXPECT_EQ(b.selected, std::nullopt);
  EXPECT_EQ(b.category_text, "User");
  EXPECT_TRUE(b.entries_in_category().empty());
  // User is listed even while it is empty. The save-as list leaves out Init, so nothing can be
  // filed under it from there.
  EXPECT_EQ(b.categories(), (std::vector<std::string>{"Init", "Mastering", "Mix", "Effect", "User"}));
  EXPECT_EQ(b.save_as_categories(), (std::vector<std::string>{"Mastering", "Mix", "Effect", "User"}));
}

TEST_F(Browser, SaveAsSaveAndDeleteThroughTheFolder) {
  PresetBrowser b = fresh();
  b.apply_preset(0, p, p, t0);
  // The form takes its name from the selected preset. The category becomes User because Init is
  // not offered for saving.
  b.begin_save_as();
  EXPECT_TRUE(b.saving_as);
  EXPECT_EQ(b.save_name, "Init");
  EXPECT_EQ(b.save_category, "User");

  b.save_name = "Warm";
  // No preset has this category yet: saving creates the folder, and the delete at the end of the
  // test takes it away again.
  b.save_category = "Keys";
  p.state.at("l_band_1") = common::f32_value(3.0f);
  b.confirm_save_as(p);
  EXPECT_FALSE(b.saving_as);
  EXPECT_EQ(b.status, "saved");
  ASSERT_TRUE(b.selected);
  // Refers into b.entries, so it is good only until a call changes that list; its last use comes
  // before save() and the delete.
  const common::PresetEntry& e = b.entries[*b.selected];
  EXPECT_EQ(e.kind, common::PresetKind::User);
  EXPECT_EQ(e.name, "Warm");
  EXPECT_EQ(e.category, "Keys");
  EXPECT_TRUE(fs::exists(presets() / "Keys" / "Warm.json"));
  // The two bytes at the end are a UTF-8 middle dot, which marks a user preset in the popup.
  EXPECT_EQ(b.popup_line_text(e), "Warm  \xC2\xB7");
  EXPECT_EQ(b.store_selection(), (PresetSelection{"Keys", "Warm", true}));

  // Save writes over its own file.
  p.state.at("l_band_1") = common::f32_value(-4.0f);
  b.save(p);
  EXPECT_EQ(b.status, "saved");
  EXPECT_NE(read_file(presets() / "Keys" / "Warm.json").find("-4.0"), std::string::npos);

  // The first click arms, applying another preset disarms, two clicks delete.
  b.click_delete();
  EXPECT_EQ(b.delete_label(), "Really delete?");
  EXPECT_EQ(b.status, "") << "no \"saved\" beside the question";
  // Applying Init moves the selection, so the index is kept here. It stays valid because no entry
  // is added or removed before it is used again.
  const std::size_t warm = *b.selected;
  b.apply_preset(0, p, p, t0);
  EXPECT_EQ(b.delete_label(), "Delete");
  b.selected = warm;
  // The earlier click no longer counts after the disarm, so the first of these two arms again and
  // the second deletes.
  b.click_delete();
  b.click_delete();
  EXPECT_EQ(b.status, "deleted");
  EXPECT_EQ(b.selected, std::nullopt);
  // Warm was the only file in Keys, and the emptied folder goes with it.
  EXPECT_FALSE(fs::exists(presets() / "Keys"));
  EXPECT_EQ(b.entries.size(), 4u);
}

TEST_F(Browser, SaveOfAFileDirectlyInThePresetFolderKeepsItThere) {
  // Written before fresh(), so the new browser finds it. A file outside any category folder is
  // listed under User.
  write_file(presets() / "Loose.json", kAirText);
  PresetBrowser b = fresh();
  b.sync_from_persisted({"User", "Loose", true}, p, t0);
  ASSERT_TRUE(b.user_selected());
  b.save(p);
  EXPECT_EQ(b.status, "saved");
  // User is only a label for this file. A save that built its path from the category would leave a
  // second copy in a User folder, and the list would grow past the five entries expected below.
  EXPECT_FALSE(fs::exists(presets() / "User" / "Loose.json"));
  ASSERT_TRUE(b.selected);
  EXPECT_EQ(b.entries[*b.selected].path, presets() / "Loose.json");
  EXPECT_EQ(b.entries.size(), 5u);
}

TEST_F(Browser, FailuresShowTheStoreMessage) {
  PresetBrowser b = fresh();
  b.begin_save_as();
  // Replaces the name the form was filled with, as an empty one is refused.
  b.save_name = "";
  b.confirm_save_as(p);
  EXPECT_TRUE(b.saving_as);  // the form stays
  EXPECT_EQ(b.status, "preset potrebuje meno");
  // Cancelling closes the form and clears the message as well, so no stale error stays on show.
  b.cancel_save_as();
  EXPECT_FALSE(b.saving_as);
  EXPECT_EQ(b.status, "");

  // Save and Delete do nothing with a factory preset selected.
  b.apply_preset(1, p, p, t0);
  b.save(p);
  b.click_delete();
  EXPECT_EQ(b.status, "");
  // The click must not even arm the delete, or a second one would go through with it.
  EXPECT_FALSE(b.confirm_delete);
}

}  // namespace
