/*
 * Tests the conversion between UTF-16 and UTF-8 and the lock of Guarded. Text with an unpaired
 * surrogate gives no result at all, while empty text is valid and gives an empty string.
 */
#include "orrim/src/keys/utf16.h"

#include <gtest/gtest.h>

#include "orrim/src/event/guard.h"

namespace orrim {
namespace {

TEST(Utf16, DecodesValidTextAndRejectsUnpairedSurrogates) {
  struct Case {
    const char* name;
    std::u16string units;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"ASCII", u"aZ ", std::string("aZ ")},
      {"two-byte", u"\u00E9", std::string("\xC3\xA9")},
      {"euro sign", u"\u20AC", std::string("\xE2\x82\xAC")},
      {"surrogate pair", u"\U0001F600", std::string("\xF0\x9F\x98\x80")},
      {"lone high surrogate", std::u16string(1, char16_t(0xD83D)), std::nullopt},
      {"lone low surrogate", std::u16string(1, char16_t(0xDE00)), std::nullopt},
      {"high surrogate before a letter", std::u16string{char16_t(0xD83D), u'x'}, std::nullopt},
      {"empty", u"", std::string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(utf16_to_utf8(c.units), c.want);
  }
}

TEST(Utf16, EncodesAndRoundTrips) {
  const std::string texts[] = {"test editor", "\xC5\xA1\xC4\x8D", "\xE2\x82\xAC", "\xF0\x9F\x8E\xB8 live"};
  for (const std::string& t : texts) {
    SCOPED_TRACE(t);
    EXPECT_EQ(utf16_to_utf8(utf8_to_utf16(t)), t);
  }
  // A code point above U+FFFF takes two UTF-16 units.
  EXPECT_EQ(utf8_to_utf16("\xF0\x9F\x8E\xB8").size(), 2u);
}

TEST(GuardedDeathTest, TakingAGuardThatIsInUseIsFatal) {
  Guarded<int> g(5);
  {
    // The inner scope ends this access; Guarded does not wait for a holder, so a second lock()
    // while it lives ends the process.
    auto a = g.lock();
    EXPECT_TRUE(g.in_use());
    EXPECT_EQ(*a, 5);
  }
  EXPECT_FALSE(g.in_use());
  // The block runs in a child process, so the death leaves this test running.
  EXPECT_DEATH(
      {
        auto a = g.lock();
        auto b = g.lock();
      },
      "guarded window state used while already in use");
}

}  // namespace
}  // namespace orrim
