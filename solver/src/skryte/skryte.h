// Stored texts: names, name lists and netlists kept scrambled (keystream.h) in read-only data.
// The byte arrays are generated at build time by tools/scramble from the plain data listed in
// solver/data/stored_items.txt; the generated header "solver/generated/stored_items.h" declares
// one accessor per item, which descrambles the item once, thread-safely, at its first use
// (a function-local static) and then hands out the same value for the rest of the process.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace solver::skryte {

// The scrambled form of a plain text (the same operation as descrambling).
std::vector<std::uint8_t> scramble(std::string_view plain);

// The plain text of a stored short text. Plain bytes that are not UTF-8 are a violated
// invariant: fatal error "skr: ..." with the decoding error.
std::string descramble_string(std::span<const std::uint8_t> stored);

// The same for a netlist text; the fatal error reads "netlist: ...".
std::string descramble_netlist(std::span<const std::uint8_t> stored);

// The plain names of a stored name list: descramble_string split at white space, empty pieces
// dropped.
std::vector<std::string> descramble_list(std::span<const std::uint8_t> stored);

// How many stored items have been descrambled in this process so far.
std::uint64_t descramble_count() noexcept;

}  // namespace solver::skryte
