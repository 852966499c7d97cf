// Value names of the choice parameters as presets store them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pelm-common/src/preset/value_names.h"

namespace {

// The plain id xsat and ids ending in _xsat get the drive names, while mode is not accepted with a
// prefix. Ids without names give an empty list.
TEST(ValueNames, ChoiceParameters) {
  using V = std::vector<std::string_view>;
  struct Case {
    const char* id;
    V names;
  };
  const V drives = {"m12", "z0", "p6", "p12", "p18"};
  const Case cases[] = {
      {"mode", {"link", "stereo"}},
      {"xsat", drives},
      {"l_xsat", drives},
      {"_xsat", drives},
      {"xsat2", {}},
      {"l_mode", {}},
      {"os", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const auto got = common::value_names(c.id);
    EXPECT_EQ(V(got.begin(), got.end()), c.names);
  }
  // The xsat lookup on its own does not answer for mode.
  EXPECT_TRUE(common::xsat_value_names("mode").empty());
}

}  // namespace
