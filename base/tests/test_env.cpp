/*
 * Tests variable lookup through absent, set, empty and malformed values, and the UTF-8 check on
 * its own against a table of byte strings. The small setters hide the platforms' different C
 * runtime calls.
 */
#include "base/src/env.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

#ifdef _WIN32
int set_env(const char* n, const char* v) { return _putenv_s(n, v); }
// On Windows, setting an empty value removes the variable.
int unset_env(const char* n) { return _putenv_s(n, ""); }
#else
int set_env(const char* n, const char* v) { return setenv(n, v, 1); }
int unset_env(const char* n) { return unsetenv(n); }
#endif

TEST(Env, AbsentPresentEmpty) {
  ASSERT_EQ(unset_env("PELM_TEST_ENV_VAR"), 0);
  EXPECT_FALSE(base::env_var("PELM_TEST_ENV_VAR").has_value());
  ASSERT_EQ(set_env("PELM_TEST_ENV_VAR", "x1"), 0);
  ASSERT_TRUE(base::env_var("PELM_TEST_ENV_VAR").has_value());
  EXPECT_EQ(*base::env_var("PELM_TEST_ENV_VAR"), "x1");
#ifndef _WIN32  // the C runtime on Windows cannot hold an empty value through _putenv_s
  ASSERT_EQ(set_env("PELM_TEST_ENV_VAR", ""), 0);
  ASSERT_TRUE(base::env_var("PELM_TEST_ENV_VAR").has_value());
  EXPECT_EQ(*base::env_var("PELM_TEST_ENV_VAR"), "");
  // The bytes FF and FE never occur in UTF-8, so the variable is set yet reads as absent.
  ASSERT_EQ(set_env("PELM_TEST_ENV_VAR", "\xff\xfe"), 0);
  EXPECT_FALSE(base::env_var("PELM_TEST_ENV_VAR").has_value());
#endif
  unset_env("PELM_TEST_ENV_VAR");
}

// The refused cases are an overlong slash, the surrogate U+D800, a truncated sequence, a lone
// continuation byte and U+110000.
TEST(Env, Utf8Validation) {
  struct C {
    const char* s;
    bool ok;
  } cases[] = {
      {"", true},
      {"abc", true},
      {"\xc5\xa1", true},
      {"\xe2\x97\x80", true},
      {"\xf0\x9f\x8e\xb5", true},
      {"\xc0\xaf", false},
      {"\xed\xa0\x80", false},
      {"\xc5", false},
      {"\x80", false},
      {"\xf4\x90\x80\x80", false},
  };
  for (auto& c : cases) EXPECT_EQ(base::is_valid_utf8(c.s), c.ok) << c.s;
}

}  // namespace
