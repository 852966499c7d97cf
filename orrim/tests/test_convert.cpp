/*
 * Tests the conversions between Win32 message values and the event types: sizes and scale, mouse
 * positions, wheel steps, buttons, drop effects, cursors and the text forms of a GUID. The
 * functions take plain numbers, so no window is needed, and the table tests with SCOPED_TRACE name
 * the failing row. ButtonCount is the exception that carries state from call to call, so the order
 * of its steps matters.
 */
#include "orrim/src/event/convert.h"

#include <gtest/gtest.h>

#include "orrim/src/keys/win_codes.h"

namespace orrim {
namespace {

namespace wc = wincode;

TEST(PhysicalExtent, RoundsHalfAwayFromZeroAndClamps) {
  struct Case {
    const char* name;
    double logical, scale;
    std::uint32_t want;
  };
  // 1315 * 1.5 = 1972.5 rounds up to 1973, and 250 * 1.25 = 312.5 to 313. Negative values and NaN
  // give 0 and too large ones the 32-bit maximum, because casting a double outside the integer's
  // range is undefined.
  const Case cases[] = {
      {"144 dpi width, exactly halfway", 1315, 1.5, 1973},
      {"144 dpi height", 250, 1.5, 375},
      {"host factor 1.25 width", 1315, 1.25, 1644},
      {"host factor 1.25 height, halfway", 250, 1.25, 313},
      {"just below half", 1.49, 1.0, 1},
      {"negative", -3, 1.0, 0},
      {"NaN", std::numeric_limits<double>::quiet_NaN(), 1.0, 0},
      {"too large", 1e12, 1.0, 4294967295u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(physical_extent(c.logical, c.scale), c.want);
  }
}

TEST(Geometry, SizeMessageWithTheStoredSizeChangesNothing) {
  const WindowGeometry g = make_geometry(400, 300, 2.0);
  EXPECT_EQ(g.physical_width, 800u);
  EXPECT_EQ(g.physical_height, 600u);
  // An empty result means no change, so a size message that repeats 800 x 600 causes no resize.
  // For 1000 x 500 the logical size follows from the kept scale: 1000 * 0.5 = 500 and 500 * 0.5 =
  // 250.
  EXPECT_FALSE(geometry_after_size(g, 800, 600));
  const auto n = geometry_after_size(g, 1000, 500);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->logical_width, 500.0);
  EXPECT_EQ(n->logical_height, 250.0);
  EXPECT_EQ(n->scale, 2.0);
  EXPECT_EQ(n->scale_recip, 0.5);
}

TEST(Geometry, RescaleKeepsTheLogicalSize) {
  // The logical size is the fixed quantity and the physical one is computed anew from it: 1315 *
  // 1.5 = 1972.5, rounded to 1973.
  const WindowGeometry g = rescaled(make_geometry(1315, 250, 1.0), 1.5);
  EXPECT_EQ(g.physical_width, 1973u);
  EXPECT_EQ(g.physical_height, 375u);
  EXPECT_EQ(g.logical_width, 1315.0);
  EXPECT_EQ(g.scale_recip, 1.0 / 1.5);
}

TEST(MousePosition, LogicalAndSigned) {
  struct Case {
    const char* name;
    std::int16_t x, y;
    double recip;
    Position want;
  };
  const Case cases[] = {
      {"scale 2.0", 200, 100, 0.5, {100.0, 50.0}},
      {"left of and above the client area", -20, -4, 0.5, {-10.0, -2.0}},
      {"scale 1.0", 7, 9, 1.0, {7.0, 9.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // LPARAM holds x in its low word and y in the next. The cast to uint16_t keeps a negative x
    // from spreading its sign bits over y: -20 becomes 0xFFEC, which the decoder has to read as
    // signed again.
    const auto lp = static_cast<std::int64_t>((static_cast<std::uint16_t>(c.y) << 16) |
                                              static_cast<std::uint16_t>(c.x));
    EXPECT_EQ(position_from_lparam(lp, c.recip), c.want);
  }
}

TEST(Wheel, StepsInLines) {
  struct Case {
    std::int16_t units;
    float lines;
  };
  const Case cases[] = {{120, 1.0f}, {30, 0.25f}, {-120, -1.0f}, {240, 2.0f}, {0, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.units);
    // The wheel distance is the high word of WPARAM. The low word holds key flags, here 0x0008 for
    // Control, which must not change the result. 120 units make one line, so 30 give 0.25.
    const std::uint64_t wp = static_cast<std::uint64_t>(static_cast<std::uint16_t>(c.units)) << 16 | 0x0008;
    EXPECT_EQ(wheel_lines(wp), c.lines);
  }
}

TEST(Buttons, MessagesAndExtraButtons) {
  EXPECT_EQ(button_of(wc::kLButtonDown, 0), MouseButton::Left);
  EXPECT_EQ(button_of(wc::kMButtonUp, 0), MouseButton::Middle);
  EXPECT_EQ(button_of(wc::kRButtonDown, 0), MouseButton::Right);
  // Both extra buttons share one message and the high word tells them apart; a number other than 1
  // or 2 gives no button.
  EXPECT_EQ(button_of(wc::kXButtonDown, 1u << 16), MouseButton::Back);
  EXPECT_EQ(button_of(wc::kXButtonUp, 2u << 16), MouseButton::Forward);
  EXPECT_FALSE(button_of(wc::kXButtonDown, 3u << 16));
}

TEST(Buttons, CaptureFromFirstPressToLastRelease) {
  ButtonCount b;
  b.press();                  // left
  b.press();                  // right
  // release() returns true once no button is held: two presses count to 2, the first release
  // leaves 1 and the second 0.
  EXPECT_FALSE(b.release());  // left released first: still captured
  EXPECT_TRUE(b.release());   // right: capture goes
  EXPECT_EQ(b.pressed, 0u);
  EXPECT_TRUE(b.release());  // release without a press: count stays 0, capture released
  EXPECT_EQ(b.pressed, 0u);
  // The count stops at its maximum; wrapping to 0 would read as no button held.
  b.pressed = UINT64_MAX;
  b.press();
  EXPECT_EQ(b.pressed, UINT64_MAX);
}

TEST(DropEffect, Answers) {
  struct Case {
    EventAnswer answer;
    std::uint32_t effect;
  };
  // The numbers are OLE's DROPEFFECT bits. Only an accepted drop names an effect; handled and
  // ignored both answer 0, which is DROPEFFECT_NONE.
  const Case cases[] = {
      {EventAnswer::accept_drop(DropEffect::Copy), 1},
      {EventAnswer::accept_drop(DropEffect::Move), 2},
      {EventAnswer::accept_drop(DropEffect::Link), 4},
      {EventAnswer::accept_drop(DropEffect::Scroll), 0x80000000u},
      {EventAnswer::handled(), 0},
      {EventAnswer::ignored(), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(drop_effect_value(c.answer), c.effect);
}

TEST(Cursor, EveryKindHasItsSystemCursor) {
  constexpr std::uint16_t A = 32512, I = 32513, W = 32514, X = 32515, NWSE = 32642, NESW = 32643, WE = 32644,
                          NS = 32645, ALL = 32646, NO = 32648, H = 32649, AS = 32650, HELP = 32651;
  // Kinds 0..32 in order.
  const std::uint16_t want[33] = {A, H, ALL, HELP, 0,    I,    I,  W,    AS,   NO, NO, A,  A,    A,    A,  ALL, ALL,
                                  X, X, WE,  NS,   NESW, NWSE, NS, NWSE, NESW, WE, WE, NS, NWSE, NESW, WE, NS};
  for (int k = 0; k < 33; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(cursor_to_idc(static_cast<CursorKind>(k)), want[k]);
  }
  // Values past the last kind, 32, give the arrow.
  EXPECT_EQ(cursor_to_idc(static_cast<CursorKind>(33)), A);
  EXPECT_EQ(cursor_to_idc(static_cast<CursorKind>(255)), A);
}

TEST(ClassName, HexWithoutLeadingZeros) {
  GuidParts g;
  g.data1 = 0x0012ABCD;
  g.data2 = 0x0001;
  g.data3 = 0xF00F;
  g.data4 = {0x00, 0x0A, 0x01, 0xFF, 0x10, 0x00, 0x0B, 0xC0};
  // Every field and every byte is printed by itself without leading zeros: the bytes 00 0A give
  // "0A", and 01 FF 10 00 0B C0 give "1FF100BC0".
  EXPECT_EQ(shell_class_name(g), "Orrim-12ABCD-1-F00F-0A-1FF100BC0");
}

TEST(UuidText, HyphenatedVersion4) {
  GuidParts g;
  g.data1 = 0x0012ABCD;
  g.data2 = 0x0001;
  g.data3 = 0xFFFF;
  g.data4 = {0xFF, 0x0A, 0x01, 0xFF, 0x10, 0x00, 0x0B, 0xC0};
  // Version 4 puts 4 into the top four bits of data3, so FFFF becomes 4fff, and binary 10 into the
  // top two bits of data4[0], so FF becomes bf. Here leading zeros stay.
  EXPECT_EQ(uuid_text(make_uuid_v4(g)), "0012abcd-0001-4fff-bf0a-01ff10000bc0");
}

}  // namespace
}  // namespace orrim
