// The file-name rule for preset names and categories.
#include <gtest/gtest.h>

#include <string>

#include "pelm-common/src/preset/file_name.h"

namespace {

// Repeats whole strings, not chars, so that a multi-byte character can be repeated too.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(SanitizeFileName, Table) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  // Reserved characters become one underscore each, then dots and blanks at the ends go:
  // "../../etc" turns into ".._.._etc" and then "_.._etc". The two bytes C2 85 form one control
  // character and give one underscore, while C0 AF is two ill-formed bytes and gives two. After a
  // cut to 64 characters the end is trimmed again: 63 x's and a space leave 63. Literals are split
  // after a hex escape because a following "b" or "d" would be read as another hex digit.
  const Case cases[] = {
      {"spaces around", "  Air  ", "Air"},
      {"slash and question mark", "a/b?c", "a_b_c"},
      {"all nine reserved characters", "a<>:\"/\\|?*b", "a_________b"},
      {"drive letter", "C:\\evil", "C__evil"},
      {"parent steps", "../../etc", "_.._etc"},
      {"only full stops", "....", ""},
      {"only spaces", "    ", ""},
      {"full stops at both ends", ".hidden.", "hidden"},
      {"tab inside", "a\tb", "a_b"},
      {"control characters",
       std::string("a\x01"
                   "b\x7f"
                   "c\xC2\x85"
                   "d\xC2\x9F"
                   "e"),
       "a_b_c_d_e"},
      {"unicode white space trimmed", "\xC2\xA0 x \xE3\x80\x80", "x"},
      {"unicode white space inside kept",
       "a\xE2\x80\xA8"
       "b",
       "a\xE2\x80\xA8"
       "b"},
      {"ill-formed byte",
       "a\xFF"
       "b",
       "a_b"},
      {"overlong slash",
       "a\xC0\xAF"
       "b",
       "a__b"},
      {"non-ASCII kept", "Žltý kôň 日本", "Žltý kôň 日本"},
      {"70 characters keep 64", repeat("abcdefghij", 7), repeat("abcdefghij", 6) + "abcd"},
      {"64 is counted in characters", repeat("\xC5\xBE", 70), repeat("\xC5\xBE", 64)},
      {"cut, then trailing space removed", repeat("x", 63) + " yyyy", repeat("x", 63)},
      {"con", "con", "_con"},
      {"COM3 keeps its case", "COM3", "_COM3"},
      {"com5 is a device too", "com5", "_com5"},
      {"lpt9", "lpt9", "_lpt9"},
      {"com0", "Com0", "_Com0"},
      {"superscript digit", "COM\xC2\xB9", "_COM\xC2\xB9"},
      {"console input", "CONIN$", "_CONIN$"},
      {"device with an extension", "aux.txt", "_aux.txt"},
      {"device, blanks, extension", "nul .x", "_nul .x"},
      {"only begins with a device", "con1", "con1"},
      {"longer word", "console", "console"},
      {"two digits", "com10", "com10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // EXPECT, not ASSERT, so one wrong row does not hide the rows after it.
    EXPECT_EQ(common::sanitize_file_name(c.in), c.out);
  }
}

}  // namespace
