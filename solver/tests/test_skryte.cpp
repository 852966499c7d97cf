#include "solver/src/skryte/skryte.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/src/white_space.h"
#include "solver/generated/stored_test_items.h"
#include "solver/src/skryte/keystream.h"

namespace solver::skryte {
namespace {

std::string read_source(const std::string& rel) {
  std::ifstream in(std::string(PELM_SOURCE_DIR) + "/" + rel, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::uint8_t> from_hex(const std::string& hex) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Stored forms from the independent implementation in tests/data/reference.py.
TEST(Skryte, StoredFormsMatchTheReference) {
  struct Case {
    const char* plain;
    const char* stored_hex;
  };
  const Case cases[] = {
      {"", ""},
      {"R", "2e"},
      {"R1", "19db"},
      {"GND", "0ca477"},
      {"(export (version D))", "638f4b48857c1fefef08c0996742f82a6e5c8f15"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plain);
    EXPECT_EQ(scramble(c.plain), from_hex(c.stored_hex));
    EXPECT_EQ(descramble_string(from_hex(c.stored_hex)), c.plain);
  }
}

TEST(Skryte, RoundTripsEveryLength) {
  std::string long_text;
  for (int i = 0; i < 100000; ++i) long_text.push_back(static_cast<char>(' ' + (i * 7919) % 95));
  const std::string cases[] = {"",
                               "a",
                               "ab",
                               "abc",
                               "\xC5\xBD"
                               "1",
                               long_text};
  for (const std::string& plain : cases) {
    SCOPED_TRACE(plain.size());
    const auto stored = scramble(plain);
    ASSERT_EQ(stored.size(), plain.size());
    if (plain.size() >= 2) {
      EXPECT_NE(std::string(stored.begin(), stored.end()), plain);
    }
    EXPECT_EQ(descramble_string(stored), plain);
    EXPECT_EQ(descramble_netlist(stored), plain);
  }
  // One byte uses the constant; longer items start on the keystream's first byte, so equal
  // plain prefixes give equal stored prefixes.
  EXPECT_EQ(scramble("a")[0], static_cast<std::uint8_t>('a' ^ kSingleByteKey));
  const auto ab = scramble("ab"), abc = scramble("abc"), long_stored = scramble(long_text);
  EXPECT_EQ(ab[0], abc[0]);
  EXPECT_EQ(ab[1], abc[1]);
  EXPECT_EQ(scramble(long_text.substr(0, 3)), std::vector<std::uint8_t>(long_stored.begin(), long_stored.begin() + 3));
  EXPECT_NE(scramble("aa")[0], scramble("aa")[1]);  // the state advances per byte
}

// The test items went through tools/scramble at build time; they read back as their plain
// files in the repository.
TEST(Skryte, GeneratedItemsReadBackAsTheirPlainData) {
  EXPECT_EQ(skryte_test::EMPTY(), "");
  EXPECT_EQ(skryte_test::ONE(), read_source("solver/tests/data/one.txt"));
  EXPECT_EQ(skryte_test::TWO(), read_source("solver/tests/data/two.txt"));
  EXPECT_EQ(skryte_test::THREE(), read_source("solver/tests/data/three.txt"));
  EXPECT_EQ(skryte_test::ONE().size(), 1u);
  EXPECT_EQ(skryte_test::TWO().size(), 2u);
  EXPECT_EQ(skryte_test::THREE().size(), 3u);
  const std::string netlist = read_source("solver/tests/data/opamp_stage.net");
  EXPECT_GT(netlist.size(), 1000u);
  EXPECT_EQ(skryte_test::LONG(), netlist);
  const auto names = base::split_white_space(read_source("solver/data/tolerances_m5_refs.txt"));
  EXPECT_EQ(names.size(), 123u);
  EXPECT_EQ(skryte_test::NAMES(), names);
  EXPECT_EQ(&skryte_test::LONG(), &skryte_test::LONG());  // one value for the process
}

TEST(Skryte, SimultaneousFirstUseBuildsOnce) {
  // RACED is used by this test only, so it is descrambled here for the first time.
  const std::uint64_t before = descramble_count();
  // A start gate on a condition variable: std::latch waits on an atomic, which hangs under the
  // mingw runtime.
  std::mutex m;
  std::condition_variable cv;
  int arrived = 0;
  const std::string* seen[2] = {nullptr, nullptr};
  auto ask = [&](int i) {
    {
      std::unique_lock lock(m);
      ++arrived;
      cv.notify_all();
      cv.wait(lock, [&] { return arrived == 2; });
    }
    seen[i] = &skryte_test::RACED();
  };
  std::thread a(ask, 0), b(ask, 1);
  a.join();
  b.join();
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(descramble_count() - before, 1u);
  EXPECT_EQ(*seen[0], read_source("solver/tests/data/opamp_stage.net"));
}

TEST(SkryteDeathTest, StoredBytesThatAreNotUtf8AreFatal) {
  const auto stored = scramble(
      "ab\xFF"
      "c");
  EXPECT_DEATH((void)descramble_string(stored), "skr: invalid UTF-8 at byte 2");
  EXPECT_DEATH((void)descramble_netlist(stored), "netlist: invalid UTF-8 at byte 2");
}

}  // namespace
}  // namespace solver::skryte
