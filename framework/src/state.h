// The saved-state blob: an 8-byte little-endian length, then compact JSON
//   {"version":"…","params":{"id":{"f32":0.5},…},"fields":{"key":"json text",…}}
// with values tagged "f32", "i32", "bool" or "string" (enumerations store their variant id).
// Loading decodes and checks everything first, then commits; a rejected blob changes nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/src/result.h"
#include "framework/src/param_set.h"

namespace fw {

using StateValue = std::variant<float, std::int32_t, bool, std::string>;

struct SavedState {
  std::string version;
  std::map<std::string, StateValue> params;
  std::map<std::string, std::string> fields;
};

// Largest JSON body accepted when loading.
inline constexpr std::uint64_t kMaxStateBytes = 16u << 20;

SavedState capture_state(const ParamTable& table, const ParamSet& set, const std::string& version);

// The blob with its length prefix.
std::vector<std::uint8_t> encode_state(const SavedState& state);

// Reads a blob through `read` (answers bytes read, 0 at the end, negative on error) without
// trusting the announced length for allocation.
using ReadFn = std::function<std::int64_t(void* buffer, std::uint64_t size)>;
base::Result<std::vector<std::uint8_t>> read_state_body(const ReadFn& read);

// Parses the JSON body (without the length prefix).
base::Result<SavedState> decode_state(std::span<const std::uint8_t> body);

// Checks every known parameter's value kind against the table, then sets the parameters
// (non-finite values ignored, others clamped) and restores the fields. Unknown ids are skipped.
base::Status apply_state(const SavedState& state, const ParamTable& table, ParamSet& set);

}  // namespace fw
