// Property: whatever name and category are typed, a save lands exactly one folder below the
// preset folder, in components that no file system reads as anything but a plain name.
#include <algorithm>

#include "pelm-common/src/preset/detail/unicode.h"
#include "pelm-common/src/preset/preset_store.h"
#include "pelm-common/tests/preset_fixture.h"

namespace preset_test {
namespace {

// Pieces that have broken path handling somewhere: separators, steps up, drive and stream
// colons, device names, white space of every kind, control and ill-formed bytes, long runs.
const std::vector<std::string>& pieces() {
  // Includes ill-formed UTF-8 (a lone FF, an overlong slash, an encoded surrogate) beside valid
  // text. The 40 x's pass the 64-character limit when two of them meet.
  static const std::vector<std::string> p = {
      "..",
      ".",
      "/",
      "\\",
      ":",
      "C:",
      "c:\\",
      "\\\\?\\",
      "//server/share",
      "~",
      "$",
      "%2e%2e",
      "con",
      "CON",
      "nul",
      "Aux",
      "com1",
      "COM9",
      "lpt0",
      "Lpt\xC2\xB2",
      "conout$",
      ".txt",
      ".json",
      " ",
      "\t",
      "\n",
      "\r",
      "\x01",
      "\x1f",
      "\x7f",
      "\xC2\x85",
      "\xC2\xA0",
      "\xE2\x80\xA8",
      "\xE3\x80\x80",
      "\xFF",
      "\xC0\xAF",
      "\xED\xA0\x80",
      "a",
      "Z",
      "preset",
      "Ž",
      "日本",
      "\xF0\x9F\x98\x80",
      "*",
      "?",
      "\"",
      "<",
      ">",
      "|",
      std::string(40, 'x'),
      std::string(70, '.'),
      "\xEF\xBC\x8F",  // fullwidth solidus
  };
  return p;
}

// Joins 0 to 8 parts, so an empty text occurs as well. Plain remainders are used instead of a
// standard distribution, whose results may differ between libraries, so a seed gives the same
// texts on each platform.
std::string random_text(std::mt19937_64& rng) {
  std::string s;
  const int n = static_cast<int>(rng() % 9);
  for (int i = 0; i < n; ++i) {
    if (rng() % 5 == 0) {
      // About one part in five is a raw byte, zero included, which often breaks the UTF-8 around
      // it.
      s += static_cast<char>(rng() % 256);
    } else {
      s += pieces()[rng() % pieces().size()];
    }
  }
  return s;
}

// Sizes are compared first because this form of std::equal reads as many characters of b as a has.
// The casts matter: tolower is undefined for negative char values, which bytes above 7F can be.
bool ascii_nocase_eq(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// A component that is a plain name on every file system we write to.
::testing::AssertionResult plain_component(const fs::path& component) {
  const auto text = detail::path_to_utf8(component);
  if (!text) return ::testing::AssertionFailure() << "not valid Unicode";
  const std::string& s = *text;
  // Rules out the empty text, which front() below relies on.
  if (s.empty() || s == "." || s == "..") return ::testing::AssertionFailure() << "'" << s << "'";
  for (const char32_t cp : detail::decode_utf8(s)) {
    // The second range, 7F to 9F, takes in DEL and the C1 controls such as U+0085.
    if (cp == detail::kInvalidByte || cp < 0x20 || (cp >= 0x7F && cp <= 0x9F))
      return ::testing::AssertionFailure() << "control or ill-formed byte in '" << s << "'";
    if (std::u32string_view(U"<>:\"/\\|?*").find(cp) != std::u32string_view::npos)
      return ::testing::AssertionFailure() << "reserved character in '" << s << "'";
  }
  const auto first = detail::decode_utf8(s).front();
  if (first == U'.' || detail::is_white_space(first))
    return ::testing::AssertionFailure() << "leading dot or space in '" << s << "'";
  // A device name counts up to the first full stop and without trailing blanks: "nul .x" gives
  // "nul " and then "nul". Without a full stop the whole text is used.
  std::string_view base = std::string_view(s).substr(0, s.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  for (const char* dev : {"con", "prn", "aux", "nul", "conin$", "conout$"})
    if (ascii_nocase_eq(base, dev)) return ::testing::AssertionFailure() << "device name '" << s << "'";
  if (base.size() >= 4 && (ascii_nocase_eq(base.substr(0, 3), "com") || ascii_nocase_eq(base.substr(0, 3), "lpt"))) {
    // A superscript digit takes two bytes in UTF-8, so it is compared as a string. "com10" passes,
    // as its tail is two ordinary digits.
    const std::string_view tail = base.substr(3);
    if ((tail.size() == 1 && std::isdigit(static_cast<unsigned char>(tail[0]))) || tail == "\xC2\xB9" ||
        tail == "\xC2\xB2" || tail == "\xC2\xB3")
      return ::testing::AssertionFailure() << "device name '" << s << "'";
  }
  return ::testing::AssertionSuccess();
}

class PresetPaths : public PresetTest {};

TEST_F(PresetPaths, RandomNamesAndCategoriesStayInThePresetFolder) {
  // The seed is printed, so a failing run can be repeated exactly.
  std::mt19937_64 rng(test_seed());
  const fs::path folder = presets();
  int written = 0;
  for (int iter = 0; iter < 4000; ++iter) {
    // Drawn in a statement of its own before the name, which fixes the order in which the
    // generator is used.
    const std::string category = random_text(rng);
    const std::string name = random_text(rng);
    SCOPED_TRACE(::testing::Message() << "iteration " << iter);
    const auto target = preset_target(folder, category, name);
    if (!target) {
      // The one refusal allowed is the missing name, as when cleaning leaves nothing of it.
      // Another error fails the test.
      ASSERT_EQ(target.error(), "preset potrebuje meno");
      continue;
    }
    // Works on the path text alone and needs no file on disk, so targets that are never written
    // can be checked too.
    const fs::path rel = target->path.lexically_relative(folder);
    const std::vector<fs::path> parts(rel.begin(), rel.end());
    // Exactly a category folder and a file. It has to hold before parts[0] and parts[1] are read.
    ASSERT_EQ(parts.size(), 2u) << rel;
    ASSERT_TRUE(plain_component(parts[0]));
    ASSERT_TRUE(plain_component(parts[1]));
    ASSERT_EQ(parts[1].extension(), ".json");
    ASSERT_TRUE(plain_component(parts[1].stem()));
    ASSERT_EQ(detail::path_to_utf8(parts[0]), target->category);
    // stem() drops just the last extension, so a name "a.txt" stored as "a.txt.json" still
    // compares as "a.txt".
    ASSERT_EQ(detail::path_to_utf8(parts[1].stem()), target->name);
    // Every tenth one is really written; the stored record names the same texts.
    if (iter % 10 == 0) {
      // Gets the raw typed texts, not the cleaned ones, and must arrive at the same path as
      // preset_target did.
      const auto path = write_preset(fixture_config(), folder, category, name, fixture_defaults());
      ASSERT_TRUE(path.ok()) << path.error();
      ASSERT_EQ(*path, target->path);
      const auto back = parse_preset(fixture_config(), read_file(*path));
      ASSERT_TRUE(back.ok()) << back.error();
      ASSERT_EQ(back->name, target->name);
      ASSERT_EQ(back->category, target->category);
      ++written;
    }
  }
  // At most 400 of the 4000 rounds write, fewer where the name was refused. The bound keeps the
  // test from passing with hardly a file written.
  EXPECT_GT(written, 100);
  // Nothing but preset files two levels down, and nothing outside the preset folder.
  for (const auto& e : fs::recursive_directory_iterator(root_)) {
    const fs::path rel = e.path().lexically_relative(folder);
    if (e.is_directory()) continue;
    const std::vector<fs::path> parts(rel.begin(), rel.end());
    ASSERT_EQ(parts.size(), 2u) << e.path();
    ASSERT_EQ(parts[1].extension(), ".json") << e.path();
  }
}

}  // namespace
}  // namespace preset_test
