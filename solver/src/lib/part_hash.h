// Part kinds are recognised by the 64-bit FNV-1a hash of a component's part text, and some
// models within a kind by the same hash of its value text. The texts below are the ones our
// netlists use; the compiler and the node numbering match on the hashes, each tied to its
// text by a compile-time check.
#pragma once

#include <cstdint>
#include <string_view>

namespace solver {

// FNV-1a, 64 bits: h = 0xcbf29ce484222325; for each byte: h = (h ^ byte) * 0x100000001b3.
constexpr std::uint64_t part_hash(std::string_view text) noexcept {
  // Unsigned 64-bit arithmetic wraps modulo 2^64 by definition, so the loop is valid in a constant
  // expression and gives the same value at compile time and at run time. A one-byte text takes a
  // single round: "R" gives (0xcbf29ce484222325 ^ 0x52) * 0x100000001b3 = 0xaf640f4c86024335,
  // which is kResistor below.
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (char c : text) {
    // The cast keeps the byte in 0..255. Where char is signed, the byte 0xC3 would otherwise
    // become -61 and, widened to 64 bits, flip the upper 56 bits of h, so non-ASCII texts would
    // hash differently from platform to platform.
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ull;
  }
  return h;
}

namespace part_text {

// The hash covers the whole text, so a part must agree byte for byte, case and spaces included;
// "r" or "R " would not be recognised as "R".
inline constexpr std::string_view kResistor = "R";
// A kind of its own in part_kind.cpp (resistor_1k), not a second spelling of kResistor.
inline constexpr std::string_view kResistor1k = "MI50";
inline constexpr std::string_view kCapacitor = "C";  // also the compensation capacitor
// Maps to the same kind as "C", but the compensation searches of opamp_models.h accept only the
// exact text "C". The hashes are unrelated in use: "CP" simply continues from the hash of "C" with
// one more round.
inline constexpr std::string_view kCapacitorPolar = "CP";
inline constexpr std::string_view kInductor = "L";       // internal node _xl
inline constexpr std::string_view kCoilLr = "HEAD_PB";   // internal nodes _xl, _e
inline constexpr std::string_view kCoilRl = "HEAD_REC";  // internal nodes _xl, _m
inline constexpr std::string_view kSwitchSpst = "SW_Push";
inline constexpr std::string_view kSwitchSpdt = "SW_SPDT";
// The three potentiometer texts share one PartKind, so a rule that has to tell them apart must
// look at the part hash; the kind alone no longer says which it was.
inline constexpr std::string_view kPot = "R_Potentiometer";
inline constexpr std::string_view kPotTrim = "R_Potentiometer_Trim";
inline constexpr std::string_view kPotLog = "R_Potentiometer_Log";
// The part text only selects the diode rule. The model parameters then depend on the value text,
// see value_text below.
inline constexpr std::string_view kDiode = "D";
inline constexpr std::string_view kLed = "LED";
inline constexpr std::string_view kZener = "D_Zener";
// Bipolar transistors, one parameter row each.
inline constexpr std::string_view kBjtKC810 = "KC810";
inline constexpr std::string_view kBjtKC309B = "KC309B";
inline constexpr std::string_view kBjtKC307B = "KC307B";
inline constexpr std::string_view kBjtKF517 = "KF517";
inline constexpr std::string_view kBjtKF506 = "KF506";
inline constexpr std::string_view kBjtKC148 = "KC148";
inline constexpr std::string_view kBjtKFY46 = "KFY46";
inline constexpr std::string_view kBjtKFY18 = "KFY18";
inline constexpr std::string_view kBjtKC509 = "KC509";
inline constexpr std::string_view kBjtKC238A = "KC238A";
// The two JFETs are separate kinds because compile_jfet reads their parameters from separate
// groups of ModelOptions fields.
inline constexpr std::string_view kJfetA = "BF245";
inline constexpr std::string_view kJfetB = "KF521";
inline constexpr std::string_view kPmosArray = "MH2009";
// Op-amps: single (pins 3, 2, 6), quad and dual simple models, externally compensated (5, 4,
// 10), and macro rows: four singles (3, 2, 6) and the two halves of a dual.
inline constexpr std::string_view kOpampSingle = "MAA502";
inline constexpr std::string_view kOpampQuad = "B084D";
inline constexpr std::string_view kOpampDual = "B082D";
inline constexpr std::string_view kOpampExtComp = "MAA503";
inline constexpr std::string_view kOpampMacro748 = "MAA748";  // compensated between pins 1 and 8
inline constexpr std::string_view kOpampMacro741 = "MAA741";
inline constexpr std::string_view kOpampMacro501 = "MAA501";
inline constexpr std::string_view kOpampMacro156 = "MAC156";
// Each half of the dual has its own part text and therefore its own hash, which is what ties it to
// its own pin triple.
inline constexpr std::string_view kOpampMacroDualA = "MA1458A";  // section (3, 2, 1)
inline constexpr std::string_view kOpampMacroDualB = "MA1458B";  // section (5, 6, 7)

}  // namespace part_text

namespace value_text {

inline constexpr std::string_view kCoilSmall = "ANP909";    // 12 mH, 5 ohm
// These diode values are compared in compile_diode only after the part text has selected the diode
// kind. A value that matches none of them gets that rule's default parameters.
inline constexpr std::string_view kDiodeSeriesR = "KA261";  // diode with series resistance
inline constexpr std::string_view kDiodeGermanium = "GA204";
inline constexpr std::string_view kDiodeRectifierA = "KY130";
inline constexpr std::string_view kDiodeRectifierB = "KY132";
inline constexpr std::string_view kLedRed = "LQ1132";
inline constexpr std::string_view kLedGreen = "LQ1732";
// The slash belongs to the hashed text; a value written without it takes the fallback breakdown
// voltage in compile_zener.
inline constexpr std::string_view kZener12 = "KZ260/12";

}  // namespace value_text

// The hashes the compiler's tables are written with.
namespace part_hashes {

// To add a part, add its text above, its hash here, an assertion line below and a row in kKinds of
// part_kind.cpp. Without the kKinds row the hash is known here, yet part_kind returns no kind for
// it.
inline constexpr std::uint64_t kResistor = 0xaf640f4c86024335ull;
inline constexpr std::uint64_t kResistor1k = 0x1a2a61af4619b4b6ull;
inline constexpr std::uint64_t kCapacitor = 0xaf63fe4c86022652ull;
inline constexpr std::uint64_t kCapacitorPolar = 0x090f1e07b5a69566ull;
inline constexpr std::uint64_t kInductor = 0xaf64014c86022b6bull;
inline constexpr std::uint64_t kCoilLr = 0x866a95784a55bfcaull;
inline constexpr std::uint64_t kCoilRl = 0xcfec2e665aff8e02ull;
inline constexpr std::uint64_t kSwitchSpst = 0xed875476debb9e54ull;
inline constexpr std::uint64_t kSwitchSpdt = 0x758a5f8e8cec672bull;
inline constexpr std::uint64_t kPot = 0xbb318bd50e2d3fffull;
inline constexpr std::uint64_t kPotTrim = 0x3b1d391b47939f5cull;
inline constexpr std::uint64_t kPotLog = 0x8747bcd32f134b82ull;
inline constexpr std::uint64_t kDiode = 0xaf63f94c86021dd3ull;
inline constexpr std::uint64_t kLed = 0x2582b419b8ff27eaull;
inline constexpr std::uint64_t kZener = 0xb12a7d31dafe7c12ull;
// The ten transistor hashes are used in two tables: kKinds, which gives them the kind bjt, and
// kBjtRows in semiconductor_models.cpp, which holds their parameters. Both must list the same
// hashes, because compile_bjt relies on finding a row for every part sent to it.
inline constexpr std::uint64_t kBjtKC810 = 0x14b18ad887f41808ull;
inline constexpr std::uint64_t kBjtKC309B = 0x463e4118b7a5b653ull;
inline constexpr std::uint64_t kBjtKC307B = 0x466d5918b7cd4fddull;
inline constexpr std::uint64_t kBjtKF517 = 0x4a4f90f2dd1cb2f3ull;
inline constexpr std::uint64_t kBjtKF506 = 0x4a5321f2dd1fdf2dull;
inline constexpr std::uint64_t kBjtKC148 = 0x50702dd8a98a8d62ull;
inline constexpr std::uint64_t kBjtKFY46 = 0x72a92df140f4c26dull;
inline constexpr std::uint64_t kBjtKFY18 = 0x72b3a1f140fddc0eull;
inline constexpr std::uint64_t kBjtKC509 = 0x72b6d2d8bcd97ae5ull;
inline constexpr std::uint64_t kBjtKC238A = 0x8d17b91f287d7dd3ull;
inline constexpr std::uint64_t kJfetA = 0x84b733d2ad32bbdeull;
inline constexpr std::uint64_t kJfetB = 0x4a4c8ef2dd1a79b6ull;
inline constexpr std::uint64_t kPmosArray = 0x398d0930d514ef7dull;
inline constexpr std::uint64_t kOpampSingle = 0x858ea7251ae18523ull;
inline constexpr std::uint64_t kOpampQuad = 0x829d665e6161f275ull;
inline constexpr std::uint64_t kOpampDual = 0x82b2425e61741153ull;
inline constexpr std::uint64_t kOpampExtComp = 0x858ea6251ae18370ull;
inline constexpr std::uint64_t kOpampMacro748 = 0x73dc632510c06ebfull;
inline constexpr std::uint64_t kOpampMacro741 = 0x73dc6a2510c07aa4ull;
inline constexpr std::uint64_t kOpampMacro501 = 0x858ea8251ae186d6ull;
inline constexpr std::uint64_t kOpampMacro156 = 0x9314f115bc7ac6d4ull;
inline constexpr std::uint64_t kOpampMacroDualA = 0xcd3d4e182d94a69eull;
inline constexpr std::uint64_t kOpampMacroDualB = 0xcd3d4d182d94a4ebull;

// From here on the hashes are of value texts and must be compared with the hash of a component's
// value, not of its part. They share this namespace with the part hashes, so a name can't be used
// in both part_text and value_text.
inline constexpr std::uint64_t kCoilSmall = 0x3a80f3aa328ee4eeull;
inline constexpr std::uint64_t kDiodeSeriesR = 0xbf4679ea016e27e4ull;
inline constexpr std::uint64_t kDiodeGermanium = 0x0fffd116a03b7d51ull;
inline constexpr std::uint64_t kDiodeRectifierA = 0x912c782c087165c3ull;
inline constexpr std::uint64_t kDiodeRectifierB = 0x912c7a2c08716929ull;
inline constexpr std::uint64_t kLedRed = 0x37dda5f8c8018e95ull;
inline constexpr std::uint64_t kLedGreen = 0x27c353f8bf3b2d2full;
inline constexpr std::uint64_t kZener12 = 0xcca20e8215c648e2ull;

}  // namespace part_hashes

// One identifier names both the text and its hash, so the macro needs only the text's namespace as
// a second piece. The first use below expands to static_assert(part_hash(part_text::kResistor) ==
// part_hashes::kResistor); a misspelt text, a wrong digit or a name present on one side only stops
// the build.
#define PELM_PART_TEXT_HASH(ns, name) static_assert(part_hash(ns::name) == part_hashes::name)
// One line per constant. A pair left out of this list would still compile, and a mismatch would
// show only as a component that is not recognised.
PELM_PART_TEXT_HASH(part_text, kResistor);
PELM_PART_TEXT_HASH(part_text, kResistor1k);
PELM_PART_TEXT_HASH(part_text, kCapacitor);
PELM_PART_TEXT_HASH(part_text, kCapacitorPolar);
PELM_PART_TEXT_HASH(part_text, kInductor);
PELM_PART_TEXT_HASH(part_text, kCoilLr);
PELM_PART_TEXT_HASH(part_text, kCoilRl);
PELM_PART_TEXT_HASH(part_text, kSwitchSpst);
PELM_PART_TEXT_HASH(part_text, kSwitchSpdt);
PELM_PART_TEXT_HASH(part_text, kPot);
PELM_PART_TEXT_HASH(part_text, kPotTrim);
PELM_PART_TEXT_HASH(part_text, kPotLog);
PELM_PART_TEXT_HASH(part_text, kDiode);
PELM_PART_TEXT_HASH(part_text, kLed);
PELM_PART_TEXT_HASH(part_text, kZener);
PELM_PART_TEXT_HASH(part_text, kBjtKC810);
PELM_PART_TEXT_HASH(part_text, kBjtKC309B);
PELM_PART_TEXT_HASH(part_text, kBjtKC307B);
PELM_PART_TEXT_HASH(part_text, kBjtKF517);
PELM_PART_TEXT_HASH(part_text, kBjtKF506);
PELM_PART_TEXT_HASH(part_text, kBjtKC148);
PELM_PART_TEXT_HASH(part_text, kBjtKFY46);
PELM_PART_TEXT_HASH(part_text, kBjtKFY18);
PELM_PART_TEXT_HASH(part_text, kBjtKC509);
PELM_PART_TEXT_HASH(part_text, kBjtKC238A);
PELM_PART_TEXT_HASH(part_text, kJfetA);
PELM_PART_TEXT_HASH(part_text, kJfetB);
PELM_PART_TEXT_HASH(part_text, kPmosArray);
PELM_PART_TEXT_HASH(part_text, kOpampSingle);
PELM_PART_TEXT_HASH(part_text, kOpampQuad);
PELM_PART_TEXT_HASH(part_text, kOpampDual);
PELM_PART_TEXT_HASH(part_text, kOpampExtComp);
PELM_PART_TEXT_HASH(part_text, kOpampMacro748);
PELM_PART_TEXT_HASH(part_text, kOpampMacro741);
PELM_PART_TEXT_HASH(part_text, kOpampMacro501);
PELM_PART_TEXT_HASH(part_text, kOpampMacro156);
PELM_PART_TEXT_HASH(part_text, kOpampMacroDualA);
PELM_PART_TEXT_HASH(part_text, kOpampMacroDualB);
// Only the text side changes namespace here; the right-hand side of the assertion is part_hashes
// for values too.
PELM_PART_TEXT_HASH(value_text, kCoilSmall);
PELM_PART_TEXT_HASH(value_text, kDiodeSeriesR);
PELM_PART_TEXT_HASH(value_text, kDiodeGermanium);
PELM_PART_TEXT_HASH(value_text, kDiodeRectifierA);
PELM_PART_TEXT_HASH(value_text, kDiodeRectifierB);
PELM_PART_TEXT_HASH(value_text, kLedRed);
PELM_PART_TEXT_HASH(value_text, kLedGreen);
PELM_PART_TEXT_HASH(value_text, kZener12);
#undef PELM_PART_TEXT_HASH

}  // namespace solver
