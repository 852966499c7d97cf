/*
 * Checks the saved-state path from end to end: capture_state collects parameter values and text
 * fields, encode_state writes them as a length prefix and JSON, read_state_body takes the body
 * back through a read callback, decode_state parses it and apply_state commits it. The table is
 * built from param_map, whose entries point into the set, so the set is declared first and
 * outlives its table. The expected texts pin both the byte format and the error messages.
 */
#include "framework/src/state.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>

namespace {

// A two-parameter set with one field, enough to show the envelope and the commit rules.
class SmallSet final : public fw::ParamSet {
 public:
  // One parameter of each kind, so the encoded text shows the tags f32, i32, bool and string.
  fw::Param gain{fw::float_param("gain", "Gain", -12.0, 12.0, 0.0)};
  fw::Param count{fw::int_param("count", "Count", 0, 9, 3)};
  fw::Param on{fw::bool_param("on", "On", true)};
  fw::Param choice{fw::enum_param("choice", "Choice", {{"First", "first"}, {"Second", "second"}}, 0)};
  std::string note = "n";

  std::vector<fw::ParamEntry> param_map() override {
    return {{"gain", &gain, ""}, {"count", &count, ""}, {"on", &on, ""}, {"choice", &choice, ""}};
  }
  // Puts quotes around the note, so the field value is itself JSON text; the encoder then escapes
  // those quotes once more.
  std::map<std::string, std::string> serialize_fields() const override { return {{"note", "\"" + note + "\""}}; }
  // Stores the text as it arrives, quotes included, and leaves note alone when the key is absent.
  void deserialize_fields(const std::map<std::string, std::string>& f) override {
    if (auto it = f.find("note"); it != f.end()) note = it->second;
  }
};

std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(State, EncodesLengthPrefixAndCompactTaggedJson) {
  SmallSet set;
  fw::ParamTable table(set.param_map());
  set.gain.set_plain(-1.5);
  set.choice.set_plain(1.0);
  const auto blob = fw::encode_state(fw::capture_state(table, set, "1.6.1"));
  // Keys come out sorted at each level, whatever the order in param_map, and without white space.
  // The enum is saved by its id, so index 1 is written as second.
  const std::string body = R"({"fields":{"note":"\"n\""},"params":{"choice":{"string":"second"},"count":{"i32":3},)"
                           R"("gain":{"f32":-1.5},"on":{"bool":true}},"version":"1.6.1"})";
  ASSERT_EQ(blob.size(), 8 + body.size());
  std::uint64_t n = 0;
  // Going from byte 7 down to byte 0 reads the prefix as little-endian on any host: bytes 05 01
  // followed by zeros give 0x105, or 261.
  for (int k = 7; k >= 0; --k) n = (n << 8) | blob[static_cast<std::size_t>(k)];
  EXPECT_EQ(n, body.size());
  EXPECT_EQ(std::string(blob.begin() + 8, blob.end()), body);
}

TEST(State, NumbersIgnoreTheProcessLocale) {
  // A decimal-comma locale must not change the JSON (skipped where the locale is not installed).
  const char* old = std::setlocale(LC_ALL, nullptr);
  // Copied because a later setlocale call may overwrite the text that old points to.
  const std::string saved = old != nullptr ? old : "C";
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "de_DE.UTF-8 not installed";
  SmallSet set;
  fw::ParamTable table(set.param_map());
  set.gain.set_plain(0.25);
  const auto blob = fw::encode_state(fw::capture_state(table, set, "v"));
  // Restored right after encoding, so later tests do not run under the German locale. The skip
  // above needs no restore, since a failed setlocale changes nothing.
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_NE(std::string(blob.begin(), blob.end()).find(R"("gain":{"f32":0.25})"), std::string::npos);
}

TEST(State, ReaderRefusesTruncatedAndOversizedBlobsWithoutTrustingTheLength) {
  struct Case {
    const char* name;
    std::string data;
    bool ok;
    const char* message;
  };
  // Byte k of the prefix weighs 256^k, so byte 5 gives 1099511627776 and, further down, bytes 3
  // and 0 give 16777216 + 1.
  std::string huge_prefix(8, '\0');
  huge_prefix[5] = 1;  // 2^40
  std::string limit_prefix(8, '\0');
  limit_prefix[3] = 1;  // 16 MiB + 1
  limit_prefix[0] = 1;
  // Literals with zero bytes carry an explicit length, since the const char* constructor would
  // stop at the first zero. The two oversized cases hold only two body bytes, so their message
  // shows that the limit is checked before a short body is reported.
  const Case cases[] = {
      {"no prefix", "", false, "state: truncated length prefix"},
      {"short prefix", std::string("\x05\x00\x00", 3), false, "state: truncated length prefix"},
      {"short body", std::string("\x05\x00\x00\x00\x00\x00\x00\x00", 8) + "abc", false, "state: truncated body"},
      {"huge length", huge_prefix + "{}", false, "state: announced length 1099511627776 exceeds the limit"},
      {"limit plus one", limit_prefix + "{}", false, "state: announced length 16777217 exceeds the limit"},
      {"exact", std::string("\x02\x00\x00\x00\x00\x00\x00\x00", 8) + "{}", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t pos = 0;
    auto r = fw::read_state_body([&](void* buf, std::uint64_t n) -> std::int64_t {
      // pos never exceeds the size, so the subtraction cannot wrap. At the end of the data k is 0,
      // which tells the reader that nothing is left.
      const std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(n), c.data.size() - pos);
      std::memcpy(buf, c.data.data() + pos, k);
      pos += k;
      return static_cast<std::int64_t>(k);
    });
    ASSERT_EQ(r.ok(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(r.error(), c.message);
    } else {
      EXPECT_EQ(std::string(r->begin(), r->end()), "{}");
    }
  }
}

TEST(State, DecodeNamesWhatIsWrong) {
  struct Case {
    const char* body;
    const char* message;
  };
  // After the first two, each body breaks one rule and is otherwise complete, so the message can
  // only come from that rule.
  const Case cases[] = {
      {"{", "state: body is not JSON"},
      {"3", "state: body is not a JSON object"},
      {R"({"params":{},"fields":{}})", "state: missing version text"},
      {R"({"version":"v","fields":{}})", "state: missing params object"},
      {R"({"version":"v","params":{}})", "state: missing fields object"},
      {R"({"version":"v","params":{"a":{"f32":"x"}},"fields":{}})", "state: f32 value of a is not a number"},
      {R"({"version":"v","params":{"a":{"q":1}},"fields":{}})", "state: unknown value tag q for a"},
      {R"({"version":"v","params":{},"fields":{"k":1}})", "state: field k is not a text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    auto r = fw::decode_state(bytes(c.body));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.message);
  }
}

// One wrong value refuses the whole state: count expects an i32 and gets a bool, so the valid gain
// of 5.0 and the new note are dropped too.
TEST(State, ApplyChecksEveryValueBeforeChangingAnything) {
  SmallSet set;
  fw::ParamTable table(set.param_map());
  fw::SavedState s;
  s.params["gain"] = 5.0f;
  s.params["count"] = true;  // wrong kind
  s.fields["note"] = "changed";
  const auto r = fw::apply_state(s, table, set);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "state: value of count has the wrong kind");
  EXPECT_EQ(set.gain.value(), 0.0f);
  EXPECT_EQ(set.note, "n");
}

TEST(State, ApplyIgnoresNonFiniteClampsAndSkipsUnknownIds) {
  SmallSet set;
  fw::ParamTable table(set.param_map());
  // Differs from the default 0.0, so the check below tells a kept value from a reset one.
  set.gain.set_plain(2.0);
  fw::SavedState s;
  s.params["gain"] = std::nanf("");
  s.params["count"] = std::int32_t{1000};
  s.params["choice"] = std::string("second");
  s.params["unknown"] = 1.0f;
  ASSERT_TRUE(fw::apply_state(s, table, set).ok());
  EXPECT_EQ(set.gain.value(), 2.0f);
  EXPECT_EQ(set.count.value(), 9.0f);
  EXPECT_EQ(set.choice.variant_id(), "second");
  EXPECT_EQ(set.note, "n") << "absent fields keep their values";
}

TEST(State, RoundTripThroughDecode) {
  SmallSet a;
  fw::ParamTable ta(a.param_map());
  a.gain.set_plain(-0.1);
  a.on.set_plain(0.0);
  a.note = std::string("x");
  const auto blob = fw::encode_state(fw::capture_state(ta, a, "1.6.1"));
  // decode_state takes the body alone, so the eight prefix bytes are cut off.
  auto d = fw::decode_state(std::span<const std::uint8_t>(blob).subspan(8));
  ASSERT_TRUE(d.ok()) << d.error();
  SmallSet b;
  fw::ParamTable tb(b.param_map());
  ASSERT_TRUE(fw::apply_state(*d, tb, b).ok());
  // -0.1 has no exact binary form, so this exact comparison needs the JSON to carry enough digits
  // to give back the same float.
  EXPECT_EQ(b.gain.value(), a.gain.value());
  EXPECT_EQ(b.on.value(), 0.0f);
  // The quotes added by serialize_fields stay, because deserialize_fields does not strip them.
  EXPECT_EQ(b.note, "\"x\"");
}

}  // namespace
