// The preset store: folder, listing, sorting, categories, applying, the modified check,
// saving and deleting.
#include <algorithm>
#include <cmath>

#include "pelm-common/src/preset/preset_store.h"
#include "pelm-common/tests/preset_fixture.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace preset_test {
namespace {

// Builds a well-formed preset record with a single parameter. The name and category are pasted in
// without JSON escaping, so pass text free of quotes and backslashes.
std::string user_file(std::string_view name, std::string_view category = "Inside") {
  return std::string(R"({"format": "droven-preset", "format_version": 1, "plugin": ")") + kPluginId +
         R"(", "name": ")" + std::string(name) + R"(", "category": ")" + std::string(category) +
         R"(", "params": {"l_band_1": {"f32": 3.0}}})";
}

// Joins category and name in list order, so one vector comparison checks both the contents and the
// sorting.
std::vector<std::string> names(const std::vector<PresetEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.category + "/" + e.name);
  return out;
}

// Sorted snapshot of the files and folders below dir, because directory iteration has no defined
// order. The error_code overloads turn a missing dir into an empty list instead of an exception,
// and a failed increment ends the loop.
std::vector<fs::path> tree(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    out.push_back(it->path());
  std::sort(out.begin(), out.end());
  return out;
}

// The parameters run category first, while the braces follow the member order of PresetEntry, name
// first. The path and the empty preset are filler; the order cases vary just the two strings.
PresetEntry entry(std::string category, std::string name) {
  return PresetEntry{std::move(name), std::move(category), Preset{}, fs::path("x.json"), PresetKind::User};
}

// Tests that need folders or environment variables use this fixture. The pure ones use TEST under
// other suite names, since googletest refuses to mix TEST and TEST_F in one suite.
class PresetStore : public PresetTest {};

TEST_F(PresetStore, FolderFollowsAppData) {
  const fs::path temp = fs::temp_directory_path() / "DROVEN" / "PELM-V91" / "presets";
  struct Case {
    const char* name;
    // nullopt removes the variable, which is a different case from setting it to an empty string.
    std::optional<std::string> appdata;
    fs::path want;
  };
  // Just an absolute APPDATA is used as the base. An unset, empty or relative one falls back to
  // the temporary folder, so the result does not depend on the working directory.
  const Case cases[] = {
      {"absolute, non-ASCII", detail::path_to_utf8(appdata_), presets()},
      {"unset", std::nullopt, temp},
      {"empty", std::string(), temp},
      {"relative", std::string("relative"), temp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_env("APPDATA", c.appdata);
    EXPECT_EQ(presets_dir(fixture_config()), c.want);
  }
  EXPECT_FALSE(fs::exists(presets())) << "the folder is never created in advance";
}

// The factory entries come in configuration order, not sorted, and carry no path. "User" still
// appears among the categories although no entry belongs to it.
TEST_F(PresetStore, WithoutAFolderOnlyFactoryPresets) {
  const auto list = list_presets_in_dir(fixture_config());
  EXPECT_EQ(names(list), (std::vector<std::string>{"Init/Init", "Mastering/Air", "Mix/Mud Cut", "Effect/Telephone"}));
  for (const auto& e : list) {
    EXPECT_EQ(e.kind, PresetKind::Factory);
    EXPECT_FALSE(e.path.has_value());
  }
  EXPECT_EQ(preset_categories(list), (std::vector<std::string>{"Init", "Mastering", "Mix", "Effect", "User"}));
  const Preset& init = list[0].preset;
  EXPECT_EQ(init.note, "Default state.");
  // Init stores the default of each parameter except "power", the excluded id, so applying Init
  // cannot switch the plugin's power.
  ParamMap want = fixture_defaults();
  want.erase("power");
  EXPECT_EQ(init.params, want);
  EXPECT_EQ(list[1].preset.note, "Gentle lift of the top octave.");
}

// Each file written here probes one rule, and the expected list further down shows which survive.
// Files that cannot be parsed drop out silently, without failing the listing or hiding their
// neighbours.
TEST_F(PresetStore, ListingRules) {
  const fs::path d = presets();
  write_file(d / "zeta.json", user_file("ignored name", "ignored category"));
  write_file(d / "Alpha.json", user_file("A"));
  // Left out of the expected list: the extension has to be lowercase ".json".
  write_file(d / "UPPER.JSON", user_file("U"));
  // std::filesystem treats a name that is just a leading dot plus text as all stem and no
  // extension, so this file is skipped. ".hidden.json" does have the extension and is listed with
  // the stem ".hidden".
  write_file(d / ".json", user_file("dot"));
  write_file(d / ".hidden.json", user_file("H"));
  write_file(d / "notes.txt", user_file("T"));
  write_file(d / "corrupt.json", "{\"format\": ");
  write_file(d / "latin1.json", "{\"name\": \"\xE9\"}");
  write_file(d / "bass" / "Kick.json", user_file("K"));
  // Folders are read one level deep, so this file is not listed while its neighbour "bass/Kick"
  // is.
  write_file(d / "bass" / "deeper" / "Deep.json", user_file("D"));
  write_file(d / "Drums" / "snare.json", user_file("S"));
  write_file(d / "mix" / "Lead.json", user_file("L"));
  // A folder whose name starts with a dot is skipped with its contents, unlike the dot file in the
  // root above.
  write_file(d / ".git" / "Secret.json", user_file("G"));
  // Same category and name as a factory preset. Both stay in the list, told apart by their kind.
  write_file(d / "Mastering" / "Air.json", user_file("Air", "Mastering"));
  write_file(d / "user" / "zeta.json", user_file("Z"));
  fs::create_directories(d / "Empty");
#ifndef _WIN32
  // Opening a FIFO for reading blocks until a writer appears, so the listing has to skip it by
  // file type before opening it; otherwise this test would hang.
  ASSERT_EQ(mkfifo((d / "pipe.json").c_str(), 0600), 0);  // never waited on
#endif

  const auto list = list_presets(fixture_config(), d);
  // Four factory entries first, then the user files by lowercased category and name. Files in the
  // root get the category "User", which ties with the folder "user" once lowercased.
  EXPECT_EQ(names(list), (std::vector<std::string>{
                             "Init/Init", "Mastering/Air", "Mix/Mud Cut", "Effect/Telephone",  // fixed order
                             "bass/Kick", "Drums/snare", "Mastering/Air", "mix/Lead", "User/.hidden", "User/Alpha",
                             "User/zeta", "user/zeta",  // equal keys keep the reading order: root first
                         }));
  // Index 4 is the first entry after the four factory presets.
  for (std::size_t i = 4; i < list.size(); ++i) {
    EXPECT_EQ(list[i].kind, PresetKind::User);
    ASSERT_TRUE(list[i].path.has_value());
  }
  // Name from the stem, category from the folder, whatever the record says.
  const auto& zeta = list[10];
  EXPECT_EQ(*zeta.path, d / "zeta.json");
  // The parsed record keeps what the file says; the derived name and category live in the entry
  // around it.
  EXPECT_EQ(zeta.preset.name, "ignored name");
  EXPECT_EQ(zeta.preset.category, "ignored category");

  // "mix" merges into the factory "Mix"; "user" and the appended "User" are one entry.
  EXPECT_EQ(preset_categories(list),
            (std::vector<std::string>{"Init", "Mastering", "Mix", "Effect", "bass", "Drums", "User"}));
}

TEST_F(PresetStore, CategoryUserIsAppendedWhenOnlyASubfolderNamedUserExists) {
  // Categories that differ in letter case are merged, but the closing check for "User" is exact.
  // With no entry spelled that way, "user" stays and "User" is added beside it.
  write_file(presets() / "user" / "x.json", user_file("x"));
  const auto list = list_presets_in_dir(fixture_config());
  EXPECT_EQ(preset_categories(list), (std::vector<std::string>{"Init", "Mastering", "Mix", "Effect", "user", "User"}));
}

TEST(PresetStoreOrder, LowercasedCategoryThenName) {
  struct Case {
    const char* name;
    PresetEntry a, b;
    // Expected results of the two calls, a before b and b before a. Both false means equal keys,
    // which is what lets such entries keep their reading order.
    bool a_first, b_first;
  };
  // The comparison is by UTF-8 bytes, not by alphabet: "é" starts with 0xC3, above "e" at 0x65, so
  // "eve" comes before "Émile".
  const Case cases[] = {
      {"category first", entry("bass", "Z"), entry("Drums", "A"), true, false},
      {"then name", entry("X", "apple"), entry("X", "Banana"), true, false},
      {"case only: equal", entry("X", "ÉCOLE"), entry("x", "école"), false, false},
      {"prefix first", entry("X", "Émile"), entry("X", "émile2"), true, false},
      {"bytes after lowercasing", entry("X", "eve"), entry("X", "Émile"), true, false},
      // Full mapping: U+0130 lowers to "i" + U+0307, which sorts after "ix".
      {"dotted capital I", entry("X", "ix"), entry("X", "\xC4\xB0x"), true, false},
      // Final sigma lowers to U+03C2, which sorts before U+03C3.
      {"final sigma", entry("X", "ΟΔΟΣ"), entry("X", "οδοσ"), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(compare_preset_entries(c.a, c.b), c.a_first);
    EXPECT_EQ(compare_preset_entries(c.b, c.a), c.b_first);
  }
}

// A live state unlike Init: the bands sit at 5, -4 and 7, and the equaliser and power are off. A
// parameter that a merge failed to reset would therefore show up.
ParamMap changed_state() {
  return {
      {"l_band_1", f32_value(5.0f)},    {"l_band_2", f32_value(-4.0f)}, {"l_band_10", f32_value(7.0f)},
      {"l_level", f32_value(0.9f)},     {"l_eq_on", bool_value(false)}, {"power", bool_value(false)},
      {"mode", string_value("stereo")}, {"os", i32_value(2)},           {"xsat", string_value("p18")},
  };
}

// The merge starts from the Init values and lays the preset over them, so the current state
// matters just for excluded ids. Air does not store l_band_1, so it goes from 5.0 back to 0.0,
// while l_band_2 goes from -4.0 to Air's 1.5.
TEST(PresetStoreApply, MergeResetsToInitAndSetsThePreset) {
  const auto air = factory_presets(fixture_config())[1];
  // Guards the index above: if the factory list is reordered, the test stops here instead of
  // comparing the wrong preset.
  ASSERT_EQ(air.name, "Air");
  const ParamMap got = merge_preset_values(fixture_config(), air.preset, changed_state());
  ParamMap want = fixture_defaults();
  want["l_band_2"] = f32_value(1.5f);
  want["l_band_10"] = f32_value(2.5f);
  want["power"] = bool_value(false);  // excluded: keeps its current value
  EXPECT_EQ(got, want);
  // A freshly applied preset has to read as unmodified, even though the state's power is off and
  // was not taken from the preset.
  EXPECT_FALSE(preset_differs(fixture_config(), air.preset, got));
}

TEST(PresetStoreApply, HandEditedValuesStayInRange) {
  const auto p = parse_preset(fixture_config(), std::string(R"({"format": "droven-preset", "format_version": 1,
      "plugin": ")") + kPluginId + R"(", "name": "Edited", "params": {
      "os": {"i32": 7}, "l_band_1": {"f32": 1e39}, "l_band_2": {"f32": -1e39}, "l_band_10": {"f32": -40},
      "l_level": {"f32": 5}, "power": {"bool": true}, "zz_unknown": {"f32": 1}}})");
  // Numbers out of range are no parse error. 1e39 exceeds the largest f32, about 3.4e38, and is
  // dealt with in the merge as a non-finite value.
  ASSERT_TRUE(p.ok()) << p.error();
  const ParamMap got = merge_preset_values(fixture_config(), *p, changed_state());
  // Finite values are clamped to the parameter's range: 7 becomes 2 here, -40 becomes -12 and 5
  // becomes 1 below.
  EXPECT_EQ(got.at("os"), i32_value(2));
  EXPECT_EQ(got.at("l_band_1"), f32_value(0.0f)) << "a non-finite value is skipped: the Init value stays";
  EXPECT_EQ(got.at("l_band_2"), f32_value(0.0f));
  EXPECT_EQ(got.at("l_band_10"), f32_value(-12.0f));
  EXPECT_EQ(got.at("l_level"), f32_value(1.0f));
  EXPECT_EQ(got.at("power"), bool_value(false));
  EXPECT_FALSE(got.contains("zz_unknown"));
  // The check has to judge the file's values by the same rules as the merge. Comparing the stored
  // 7 for "os" with the clamped 2 would mark the preset as modified straight after applying it.
  EXPECT_FALSE(preset_differs(fixture_config(), *p, got));
}

// Each case changes one id in a freshly applied state and asks whether the preset now counts as
// modified.
TEST(PresetStoreApply, ModifiedCheck) {
  const auto air = factory_presets(fixture_config())[1].preset;
  const ParamMap applied = merge_preset_values(fixture_config(), air, changed_state());
  struct Case {
    const char* name;
    const char* id;
    PresetValue value;
    bool differs;
  };
  // The float tolerance grows with the value: a move of 0.0002 counts at 0 dB but not at 2.5 dB.
  // Choices match by name or by number, and a name that is not known differs. Where a parameter
  // has no value names, a string cannot match a number, and neither can a bool.
  const Case cases[] = {
      {"0 dB moved by 0.00005", "l_band_1", f32_value(0.00005f), false},
      {"0 dB moved by 0.0002", "l_band_1", f32_value(0.0002f), true},
      {"2.5 dB moved by 0.0002", "l_band_10", f32_value(2.5002f), false},
      {"2.5 dB moved by 0.002", "l_band_10", f32_value(2.502f), true},
      {"NaN never differs", "l_band_10", f32_value(NAN), false},
      {"power switched", "power", bool_value(true), false},
      {"switch", "l_eq_on", bool_value(false), true},
      {"choice by number, same", "mode", i32_value(0), false},
      {"choice by number, other", "mode", i32_value(1), true},
      {"xsat by number", "xsat", i32_value(2), false},
      {"unknown name", "xsat", string_value("p99"), true},
      {"string without value names", "os", string_value("1"), true},
      {"bool against number", "os", bool_value(true), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ParamMap state = applied;
    state[c.id] = c.value;
    EXPECT_EQ(preset_differs(fixture_config(), air, state), c.differs);
  }
  // A preset storing a choice by name matches a state holding its number.
  Preset stereo = air;
  stereo.params["mode"] = string_value("stereo");
  ParamMap state = merge_preset_values(fixture_config(), stereo, applied);
  // Number 1 stands for the same choice as "stereo", so the two spellings have to compare equal.
  state["mode"] = i32_value(1);
  EXPECT_FALSE(preset_differs(fixture_config(), stereo, state));
  EXPECT_FALSE(preset_differs(fixture_config(), air, ParamMap{})) << "empty target map";
}

// An empty category becomes "User". The name is trimmed and characters unfit for a file name turn
// into underscores, so "  My/Preset? " is stored as "My_Preset_".
TEST_F(PresetStore, SaveListsUnderTheStoredNames) {
  const auto path = save_preset(fixture_config(), "", "  My/Preset? ", changed_state());
  ASSERT_TRUE(path.ok()) << path.error();
  EXPECT_EQ(*path, presets() / "User" / "My_Preset_.json");
  const auto list = list_presets_in_dir(fixture_config());
  // Looked up by the returned path, because the stored name can differ from the typed one.
  const auto i = find_preset_by_path(list, *path);
  ASSERT_TRUE(i.has_value());
  EXPECT_EQ(list[*i].name, "My_Preset_");
  EXPECT_EQ(list[*i].category, "User");
  EXPECT_EQ(list[*i].preset.category, "User");
  EXPECT_FALSE(list[*i].preset.params.contains("power"));
  EXPECT_FALSE(preset_differs(fixture_config(), list[*i].preset, changed_state()));
  // A name made of dots has nothing left after cleaning, so the save is refused even though the
  // category is usable.
  EXPECT_EQ(save_preset(fixture_config(), "Mix", "...", changed_state()).error(), "preset potrebuje meno");
}

// Saving a preset that lies directly in the preset folder writes over that file, not a
// duplicate under "User/".
TEST_F(PresetStore, SaveOverAnEntryKeepsItsOwnFile) {
  write_file(presets() / "Loose.json", user_file("Loose"));
  auto list = list_presets_in_dir(fixture_config());
  const auto i = find_preset_by_path(list, presets() / "Loose.json");
  ASSERT_TRUE(i.has_value());
  // The entry's category is "User" just because the file lies in the root. A path rebuilt from
  // category and name would point to "User/Loose.json", so the save has to use the entry's own
  // path.
  const auto path = save_preset_entry(fixture_config(), list[*i], changed_state());
  ASSERT_TRUE(path.ok()) << path.error();
  EXPECT_EQ(*path, presets() / "Loose.json");
  EXPECT_FALSE(fs::exists(presets() / "User"));
  // Entries are snapshots: the one saved above still holds the old values, so the folder is listed
  // again before comparing.
  list = list_presets_in_dir(fixture_config());
  const auto j = find_preset_by_path(list, *path);
  ASSERT_TRUE(j.has_value());
  EXPECT_FALSE(preset_differs(fixture_config(), list[*j].preset, changed_state()));
  // Entry 0 is the factory Init, which has no file to write over.
  EXPECT_EQ(save_preset_entry(fixture_config(), list[0], changed_state()).error(),
            "továrenský preset sa prepísať nedá");
}

// Selecting by the written path finds the listed entry even where the file system ignores
// letter case and the typed category differs from the folder's spelling.
TEST_F(PresetStore, SelectionByWrittenPath) {
  write_file(presets() / "Mastering" / "Air.json", user_file("Air"));
  const auto path = save_preset(fixture_config(), "mastering", "air", changed_state());
  ASSERT_TRUE(path.ok()) << path.error();
  const auto list = list_presets_in_dir(fixture_config());
  const auto i = find_preset_by_path(list, *path);
  ASSERT_TRUE(i.has_value());
#ifdef _WIN32
  // The write lands in the existing "Mastering" folder, and the listing reports the folder's
  // spelling, not the typed one.
  EXPECT_EQ(list[*i].category, "Mastering");
#else
  // Expects a case-sensitive file system, where "mastering/air.json" is a second file beside
  // "Mastering/Air.json".
  EXPECT_EQ(list[*i].category, "mastering");
  EXPECT_EQ(list[*i].name, "air");
#endif
  EXPECT_FALSE(preset_differs(fixture_config(), list[*i].preset, changed_state()));
}

TEST(PresetStoreKeys, FirstEntryOfKindCategoryAndName) {
  // Hides the file-level entry(), which produces just user entries; these cases need both kinds.
  const auto entry = [](const char* category, const char* name, PresetKind kind) {
    PresetEntry e;
    e.category = category;
    e.name = name;
    e.kind = kind;
    return e;
  };
  // Entries 2 and 5 share one key, so the lookup has to return 2. Entry 4 has an empty name, to
  // show that an empty key does not match even that.
  const std::vector<PresetEntry> list = {
      entry("Init", "Init", PresetKind::Factory),  entry("Mastering", "Air", PresetKind::Factory),
      entry("Mastering", "Air", PresetKind::User), entry("mastering", "Air", PresetKind::User),
      entry("User", "", PresetKind::User),         entry("Mastering", "Air", PresetKind::User),
  };
  struct Case {
    const char* name;
    PresetKey key;
    std::optional<std::size_t> index;
  };
  const Case cases[] = {
      {"factory", {"Mastering", "Air", PresetKind::Factory}, 1},
      {"the kind tells them apart; the first of two", {"Mastering", "Air", PresetKind::User}, 2},
      {"category byte for byte", {"mastering", "Air", PresetKind::User}, 3},
      {"name byte for byte", {"Mastering", "air", PresetKind::User}, std::nullopt},
      {"an empty name finds nothing, even an entry without one", {"User", "", PresetKind::User}, std::nullopt},
  };
  // Unlike the sorting, the lookup does not fold letter case: "mastering" finds entry 3, not entry
  // 2.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(find_preset_entry(c.key, list), c.index);
  }
  EXPECT_EQ(find_preset_entry({"Init", "Init", PresetKind::Factory}, {}), std::nullopt) << "an empty list";
  // The key is a copy: the entry may change or go.
  PresetEntry e = list[3];
  const PresetKey k = e.key();
  e.name = "Other";
  EXPECT_EQ(k, (PresetKey{"mastering", "Air", PresetKind::User}));
  // The renamed e was itself a copy, so entry 3 of the list still carries the old name.
  EXPECT_EQ(find_preset_entry(k, list), 3u);
}

TEST_F(PresetStore, DeleteTouchesOnlyItsOwnFile) {
  write_file(presets() / "Loose.json", user_file("Loose"));
  write_file(presets() / "Drums" / "a.json", user_file("a"));
  write_file(presets() / "Drums" / "b.json", user_file("b"));
  write_file(presets() / "Drums" / "readme.txt", "x");
  write_file(presets() / "Solo" / "only.json", user_file("only"));
  // Lists the folder anew on each call, so the entry reflects the disk. After a failed lookup the
  // fallback is entry 0, the factory Init, which delete_preset refuses, so no unrelated file is
  // removed.
  const auto find = [&](const fs::path& p) {
    const auto list = list_presets_in_dir(fixture_config());
    const auto i = find_preset_by_path(list, p);
    EXPECT_TRUE(i.has_value()) << p;
    return list[i.value_or(0)];
  };
  // Takes a snapshot of the tree before the delete, strikes out the file and the folders named in
  // gone, and requires the rest to be unchanged.
  const auto remove_and_expect = [&](const fs::path& file, std::vector<fs::path> gone) {
    SCOPED_TRACE(file.string());
    std::vector<fs::path> want = tree(root_);
    gone.push_back(file);
    std::erase_if(want, [&](const fs::path& p) { return std::find(gone.begin(), gone.end(), p) != gone.end(); });
    ASSERT_TRUE(delete_preset(find(file)).ok());
    EXPECT_EQ(tree(root_), want);
  };
  remove_and_expect(presets() / "Drums" / "a.json", {});
  // The deleted file was the last thing in "Solo", so the emptied folder goes too.
  remove_and_expect(presets() / "Solo" / "only.json", {presets() / "Solo"});
  remove_and_expect(presets() / "Drums" / "b.json", {});  // readme.txt keeps the folder
  remove_and_expect(presets() / "Loose.json", {});        // Drums keeps the preset folder
  write_file(presets() / "Last.json", user_file("Last"));

  // The last file directly in the preset folder takes the emptied folder with it.
  fs::remove_all(presets() / "Drums");
  // Just the preset folder is named as gone, so the folders above it have to stay even if this
  // leaves them empty.
  remove_and_expect(presets() / "Last.json", {presets()});

  const auto factory = list_presets_in_dir(fixture_config())[2];
  EXPECT_EQ(delete_preset(factory).error(), "továrenský preset sa zmazať nedá");

  write_file(presets() / "Gone" / "g.json", user_file("g"));
  const PresetEntry g = find(presets() / "Gone" / "g.json");
  // Removes the file behind the entry's back. Deleting through the stale entry then has to report
  // the system's error, not success.
  fs::remove(*g.path);
  const auto r = delete_preset(g);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), std::make_error_code(std::errc::no_such_file_or_directory).message());
}

TEST_F(PresetStore, InvalidFactoryTextIsFatal) {
  // The threadsafe style runs the test binary again for the child process instead of relying on a
  // bare fork, which is risky once threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  PresetConfig bad = fixture_config();
  // Valid JSON without the required fields. In a user file this would just drop the entry from the
  // listing; in a factory text it ends the process.
  bad.factory_texts.push_back(R"({"format": "droven-preset", "format_version": 1})");
  EXPECT_DEATH((void)factory_presets(bad), "továrenský preset musí byť platný: poškodený preset: missing field");
}

}  // namespace
}  // namespace preset_test
