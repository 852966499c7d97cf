// The about box's tagline upper-casing.
#include "pelm-common/src/gui/about_box.h"

#include <gtest/gtest.h>

namespace {

TEST(AboutBox, TaglineUpperCase) {
  struct Case {
    const char* name;
    const char* in;
    const char* out;
  };
  // Some literals are split because a hex escape swallows every hex digit after it: "\x9F"
  // followed directly by "e" would read as one longer escape. In the last case 0xFF cannot occur
  // in UTF-8 and the final 0xC3 lacks its continuation byte.
  const Case cases[] = {
      {"ascii", "Third-octave graphic equalizer, 29 bands", "THIRD-OCTAVE GRAPHIC EQUALIZER, 29 BANDS"},
      {"latin-1", "\xC3\xA9t\xC3\xA9 \xC3\xBF", "\xC3\x89T\xC3\x89 \xC5\xB8"},  // été ÿ -> ÉTÉ Ÿ
      {"sharp s",
       "stra\xC3\x9F"
       "e",
       "STRASSE"},                                                                 // straße
      {"extended-a", "\xC5\xBEl\xC5\xA5 \xC4\x8D", "\xC5\xBDL\xC5\xA4 \xC4\x8C"},  // žlť č -> ŽLŤ Č
      {"division sign kept",
       "a\xC3\xB7"
       "b",
       "A\xC3\xB7"
       "B"},
      {"beyond the fonts, kept", "\xE2\x80\x94 \xCE\xB1", "\xE2\x80\x94 \xCE\xB1"},  // — α
      {"stray bytes kept", "x\xFFy\xC3", "X\xFFY\xC3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The comparison is byte for byte, so the output may differ in length from the input, as with
    // ÿ or ß.
    EXPECT_EQ(common::about_upper(c.in), c.out);
  }
}

}  // namespace
