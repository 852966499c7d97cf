// The plug-in's parameter set and saved fields as a host sees them through the test host.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "framework/src/clap/ext.h"
#include "framework/src/param.h"
#include "tools/test-host/src/module.h"
#include "tools/test-host/src/session.h"

namespace {

// Checks, through a fresh module and session per test, what a host reads from the plug-in: the
// parameter list with its ids, flags and ranges, the texts shown and parsed for values, and the
// JSON inside a saved state. The fixture loads the module first and creates the session from it,
// so teardown runs the other way round. The state test cuts the 8-byte length prefix off a saved
// blob to look at the JSON, and frames hand-written JSON the same way to load it back.
class ParamsE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    auto m = testhost::Module::load(PELM_CLAP_PATH);
    ASSERT_TRUE(m.ok()) << m.error();
    module = std::move(m).take();
    auto s = testhost::Session::create(*module);
    ASSERT_TRUE(s.ok()) << s.error();
    session = std::move(s).take();
  }
  // The test host records any call against its contract; none may happen in a test.
  void TearDown() override {
    // The session goes before the module it was created from. Breaches are collected last, so one
    // made during destruction still fails the test.
    session.reset();
    module.reset();
    for (const std::string& b : testhost::take_contract_breaches()) ADD_FAILURE() << b;
  }
  std::unique_ptr<testhost::Module> module;
  std::unique_ptr<testhost::Session> session;
};

// Builds the expected ids in order and compares by index: 29 bands, level and eq_on make 31 per
// side, so L takes 0 to 30, R 31 to 61 and the five globals 62 to 66. Inserting or moving a
// parameter shifts the index of those after it and breaks the module and row checks below.
TEST_F(ParamsE2e, ListsSixtySevenParametersInOrder) {
  const auto infos = session->param_infos();
  ASSERT_EQ(infos.size(), 67u);
  std::vector<std::string> ids;
  for (const char* b : {"l_", "r_"}) {
    for (int n = 1; n <= 29; ++n) ids.push_back(std::string(b) + "band_" + std::to_string(n));
    ids.push_back(std::string(b) + "level");
    ids.push_back(std::string(b) + "eq_on");
  }
  for (const char* g : {"power", "mode", "os", "xfmr", "xsat"}) ids.emplace_back(g);
  std::set<clap_id> seen;
  const clap_param_info_flags plain = CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_MODULATABLE;
  for (std::size_t i = 0; i < infos.size(); ++i) {
    SCOPED_TRACE(ids[i]);
    EXPECT_EQ(infos[i].id, fw::param_hash(ids[i]));
    seen.insert(infos[i].id);
    EXPECT_STREQ(infos[i].module, i < 31 ? "L" : i < 62 ? "R" : "");
    // Only the bands and the two levels are continuous, which leaves seven stepped parameters:
    // both eq_on switches and the five globals.
    const bool stepped = ids[i].find("band_") == std::string::npos && ids[i].find("level") == std::string::npos;
    EXPECT_EQ(infos[i].flags, stepped ? plain | CLAP_PARAM_IS_STEPPED : plain);
  }
  // The ids are hashes of names, so two names could collide; 67 distinct values prove that none
  // do.
  EXPECT_EQ(seen.size(), 67u);
  struct Row {
    std::size_t index;
    const char* name;
    double min, max, def;
  };
  // The level default is written as a float and widened, because 0.5514 as a double differs from
  // the nearest float and the exact comparison would fail.
  const Row rows[] = {
      {0, "L 31.5 Hz", -12, 12, 0},
      {16, "L 1.25 kHz", -12, 12, 0},
      {29, "L Level", 0, 1, static_cast<double>(0.5514f)},
      {30, "L EQ On", 0, 1, 1},
      {31, "R 31.5 Hz", -12, 12, 0},
      {59, "R 20 kHz", -12, 12, 0},
      {60, "R Level", 0, 1, static_cast<double>(0.5514f)},
      {61, "R EQ On", 0, 1, 1},
      {62, "Power", 0, 1, 1},
      {63, "Stereo Mode", 0, 1, 0},
      {64, "Oversampling", 0, 2, 1},
      {65, "Output Transformer", 0, 1, 0},
      {66, "Transformer Saturation", 0, 4, 2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_STREQ(infos[r.index].name, r.name);
    EXPECT_EQ(infos[r.index].min_value, r.min);
    EXPECT_EQ(infos[r.index].max_value, r.max);
    EXPECT_EQ(infos[r.index].default_value, r.def);
    EXPECT_EQ(session->value(infos[r.index].id), r.def);
  }
  // Pins the hash itself, here 111 * 31 + 115 from the character codes of o and s. Hosts store
  // parameter ids in their projects, so another hash would detach saved automation.
  EXPECT_EQ(fw::param_hash("os"), 3556u);
}

TEST_F(ParamsE2e, ValueToTextAndBack) {
  struct ToText {
    const char* id;
    double value;
    const char* text;
  };
  // Decibel texts have one decimal and a sign, and a value that rounds to zero shows as +0.0:
  // -0.04 does, while -0.05 gives -0.1. A level is a position from 0 to 1, with 0 dB at its
  // default of 0.5514. The bytes C3 97 are the UTF-8 multiplication sign.
  const ToText to_text[] = {
      {"l_band_1", 3.5, "+3.5 dB"},
      {"r_band_29", -12, "-12.0 dB"},
      {"l_band_2", -0.04, "+0.0 dB"},
      {"l_band_2", -0.05, "-0.1 dB"},
      {"l_level", 1, "+13.9 dB"},
      {"r_level", 0.5514, "+0.0 dB"},
      {"l_level", 0.5, "-1.3 dB"},
      {"l_level", 0, "-16.4 dB"},
      {"os", 0, "OFF"},
      {"os", 1, "2\xC3\x97"},
      {"os", 2, "4\xC3\x97"},
      {"power", 1, "On"},
      {"l_eq_on", 0, "Off"},
      {"mode", 0, "Link"},
      {"mode", 1, "Stereo"},
      {"xsat", 0, "-12 dB"},
      {"xsat", 2, "+6 dB"},
      {"xsat", 4, "+18 dB"},
  };
  for (const ToText& c : to_text) {
    SCOPED_TRACE(std::string(c.id) + " " + c.text);
    EXPECT_EQ(session->text(fw::param_hash(c.id), c.value), c.text);
  }
  struct FromText {
    const char* id;
    const char* text;
    std::optional<double> value;
  };
  // Numbers beyond the range are clamped, even inf, but the unit must be spelled dB and a number
  // must be present. Choice texts ignore case and outer spaces, yet must match a known choice: +13
  // dB is refused, not rounded to +12 dB.
  const FromText from_text[] = {
      {"l_band_1", "+12.5 dB", 12.0},
      {"l_band_1", " 12.5dB ", 12.0},
      {"l_band_1", "inf", 12.0},
      {"l_band_1", "abc", std::nullopt},
      {"l_band_1", "7 db", std::nullopt},
      {"l_level", "dB", std::nullopt},
      {"os", " Off ", 0.0},
      {"os", "1\xC3\x97", 0.0},
      {"os", "4\xC3\x97", 2.0},
      {"os", "2X", std::nullopt},
      {"power", "off", 0.0},
      {"mode", "Stereo", 1.0},
      {"xsat", "+12 dB", 3.0},
      {"xsat", "+13 dB", std::nullopt},
  };
  for (const FromText& c : from_text) {
    SCOPED_TRACE(std::string(c.id) + " " + c.text);
    EXPECT_EQ(session->parse(fw::param_hash(c.id), c.text), c.value);
  }
  // A level of -30 dB lies below the -16.4 dB shown at position 0. The answer is a position just
  // above 0, small enough to print as -16.4 dB again.
  const auto pos = session->parse(fw::param_hash("l_level"), "-30");
  ASSERT_TRUE(pos.has_value());
  EXPECT_GT(*pos, 0.0);
  EXPECT_EQ(session->text(fw::param_hash("l_level"), *pos), "-16.4 dB");
}

// The blob must hold at least the 8 prefix bytes, or the start iterator would pass the end.
std::string body_of(const std::vector<std::uint8_t>& blob) { return std::string(blob.begin() + 8, blob.end()); }

std::vector<std::uint8_t> framed(const std::string& body) {
  std::string s;
  // The length goes low byte first: a body of 300 bytes starts with 2C 01 and six zeros. The cast
  // to 64 bits keeps shifts of up to 56 valid where size_t is narrower.
  for (int k = 0; k < 8; ++k) s.push_back(static_cast<char>(static_cast<std::uint64_t>(body.size()) >> (8 * k)));
  s += body;
  return std::vector<std::uint8_t>(s.begin(), s.end());
}

TEST_F(ParamsE2e, SavedStateCarriesFieldTextsAndKeepsThemWhenAbsent) {
  const std::string body = body_of(session->save_state());
  EXPECT_NE(body.find(R"("fields":{"editor-state":"{\"size\":[1315,250]}",)"
                      R"("panel-right":"false",)"
                      R"("preset":"{\"category\":\"\",\"name\":\"\",\"user\":false}"})"),
            std::string::npos)
      << body;
  EXPECT_NE(body.find(R"("mode":{"string":"link"})"), std::string::npos);
  EXPECT_NE(body.find(R"("os":{"i32":1})"), std::string::npos);
  EXPECT_NE(body.find(R"("l_eq_on":{"bool":true})"), std::string::npos);
  EXPECT_NE(body.find(R"("l_level":{"f32":0.5514})"), std::string::npos);

  // The preset comes as an array and the size inside an extra array. Both must load, and the next
  // save must write them in the object and flat forms seen above.
  const std::string changed = R"({"version":"1.6.1","params":{"xsat":{"string":"p18"}},"fields":{"panel-right":"true",)"
                              R"("preset":"[\"Mastering\",\"Air\",true]","editor-state":"{\"size\":[[1973,405]]}"}})";
  ASSERT_TRUE(session->load_state(framed(changed)));
  const std::string after = body_of(session->save_state());
  EXPECT_NE(after.find(R"("editor-state":"{\"size\":[1973,405]}")"), std::string::npos) << after;
  EXPECT_NE(after.find(R"("panel-right":"true")"), std::string::npos);
  EXPECT_NE(after.find(R"("preset":"{\"category\":\"Mastering\",\"name\":\"Air\",\"user\":true}")"), std::string::npos);
  EXPECT_NE(after.find(R"("xsat":{"string":"p18"})"), std::string::npos);

  // A state without fields leaves them as they are.
  const std::string bare = R"({"version":"1.6.1","params":{},"fields":{}})";
  ASSERT_TRUE(session->load_state(framed(bare)));
  // Comparing the whole body also shows that parameters absent from the state keep their values.
  EXPECT_EQ(body_of(session->save_state()), after);
}

}  // namespace
