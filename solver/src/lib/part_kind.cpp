/*
 * Turns a part hash into the kind that decides which compile rule handles a component. The lookup
 * walks a constant table in which several hashes may lead to one kind, and it keeps no state
 * between calls.
 */
#include "solver/src/lib/part_kind.h"

#include <array>

#include "solver/src/lib/part_hash.h"

namespace solver {

namespace {

struct KindRow {
  std::uint64_t hash;
  PartKind kind;
};

namespace h = part_hashes;

// Keep the size equal to the number of rows. A larger size would leave zero-filled rows, which
// read as hash 0 with the first enumerator, resistor; a smaller one does not compile.
constexpr std::array<KindRow, 38> kKinds{{
    {h::kResistor, PartKind::resistor},
    {h::kResistor1k, PartKind::resistor_1k},
    {h::kCapacitorPolar, PartKind::capacitor},
    {h::kCapacitor, PartKind::capacitor},
    {h::kInductor, PartKind::inductor},
    {h::kCoilLr, PartKind::coil_lr},
    {h::kCoilRl, PartKind::coil_rl},
    {h::kSwitchSpst, PartKind::switch_spst},
    {h::kSwitchSpdt, PartKind::switch_spdt},
    {h::kPotTrim, PartKind::potentiometer},
    {h::kPotLog, PartKind::potentiometer},
    {h::kPot, PartKind::potentiometer},
    {h::kDiode, PartKind::diode},
    {h::kLed, PartKind::led},
    {h::kZener, PartKind::zener},
    {h::kBjtKC810, PartKind::bjt},
    {h::kBjtKC309B, PartKind::bjt},
    {h::kBjtKC307B, PartKind::bjt},
    {h::kBjtKF517, PartKind::bjt},
    {h::kBjtKF506, PartKind::bjt},
    {h::kBjtKC148, PartKind::bjt},
    {h::kBjtKFY46, PartKind::bjt},
    {h::kBjtKFY18, PartKind::bjt},
    {h::kBjtKC509, PartKind::bjt},
    {h::kBjtKC238A, PartKind::bjt},
    {h::kJfetA, PartKind::jfet_a},
    {h::kJfetB, PartKind::jfet_b},
    {h::kPmosArray, PartKind::pmos_array},
    {h::kOpampSingle, PartKind::opamp_single},
    {h::kOpampQuad, PartKind::opamp_simple},
    {h::kOpampDual, PartKind::opamp_simple},
    {h::kOpampExtComp, PartKind::opamp_extcomp},
    {h::kOpampMacro748, PartKind::opamp_macro},
    {h::kOpampMacro741, PartKind::opamp_macro},
    {h::kOpampMacro501, PartKind::opamp_macro},
    {h::kOpampMacro156, PartKind::opamp_macro},
    {h::kOpampMacroDualB, PartKind::opamp_macro},
    {h::kOpampMacroDualA, PartKind::opamp_macro},
}};

}  // namespace

std::optional<PartKind> part_kind(std::uint64_t hash) {
  for (const KindRow& row : kKinds) {
    // The hashes in the table are distinct, so row order does not affect the result.
    if (row.hash == hash) return row.kind;
  }
  // An unlisted hash is an ordinary outcome, not an error; the caller has to test for it.
  return std::nullopt;
}

}  // namespace solver
