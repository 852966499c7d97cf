// Part kinds are recognised by the 64-bit FNV-1a hash of a component's part text. The texts
// below are the ones our netlists use for the kinds whose nodes build_circuit numbers; the
// circuit compiler recognises the same kinds by the same hashes.
#pragma once

#include <cstdint>
#include <string_view>

namespace solver {

// FNV-1a, 64 bits: h = 0xcbf29ce484222325; for each byte: h = (h ^ byte) * 0x100000001b3.
constexpr std::uint64_t part_hash(std::string_view text) noexcept {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (char c : text) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ull;
  }
  return h;
}

namespace part_text {

// Simple op-amp models: four sections (3,2,1) (5,6,7) (10,9,8) (12,13,14), or two.
inline constexpr std::string_view kOpampQuad = "B084D";
inline constexpr std::string_view kOpampDual = "B082D";
// Externally compensated op-amp: section (5,4,10).
inline constexpr std::string_view kOpampExtComp = "OPAMP_EXTCOMP";
// Macro-model op-amps: the two halves of a dual, (3,2,1) and (5,6,7), and four singles (3,2,6).
inline constexpr std::string_view kOpampMacroDualA = "OPAMP_MACRO_DA";
inline constexpr std::string_view kOpampMacroDualB = "OPAMP_MACRO_DB";
inline constexpr std::string_view kOpampMacro1 = "OPAMP_MACRO_1";
inline constexpr std::string_view kOpampMacro2 = "OPAMP_MACRO_2";
inline constexpr std::string_view kOpampMacro3 = "OPAMP_MACRO_3";
inline constexpr std::string_view kOpampMacro4 = "OPAMP_MACRO_4";
// Inductor (internal node _xl) and coils with winding resistance (_xl then _e, or _xl then _m).
inline constexpr std::string_view kInductor = "L";
inline constexpr std::string_view kCoilLr = "COIL_LR";
inline constexpr std::string_view kCoilRl = "COIL_RL";

}  // namespace part_text

static_assert(part_hash(part_text::kInductor) == 0xaf64014c86022b6bull);
// The simple op-amp kinds are fixed by their hashes; the board netlist uses these texts.
static_assert(part_hash(part_text::kOpampQuad) == 0x829d665e6161f275ull);
static_assert(part_hash(part_text::kOpampDual) == 0x82b2425e61741153ull);

}  // namespace solver
