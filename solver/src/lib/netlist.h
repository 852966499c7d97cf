// Netlist: the components and nets of a netlist text.
//
// The document is one outermost list; of its children only the first list headed
// `components` and the first headed `nets` are read:
//   (components (comp (ref R1) (value 4k7) (libsource (part R))) ...)
//   (nets (net (name /IN) (node (ref R1) (pin 1)) ...) ...)
// Every other list and atom, at every level, is ignored. A text is always the second element
// of its sub-list; a missing sub-list, a head-only one or a list in second place gives the
// empty text. Leading "/" characters of net names are dropped.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/src/result.h"

namespace solver {

struct NetlistComponent {
  std::string ref;
  std::string value;
  std::string part;
};

struct Netlist {
  std::vector<NetlistComponent> components;  // in text order
  // Net name to the pin keys "ref.pin" of that net, in the order of its node lists. Hash maps:
  // nothing that depends on an order may iterate them without sorting.
  std::unordered_map<std::string, std::vector<std::string>> net_pins;
  // Pin key to the name of its net; a pin listed under two nets is on the later one.
  std::unordered_map<std::string, std::string> pin_net;
};

// The pin key of a component pin: "{ref}.{pin}".
std::string pin_key(std::string_view ref, std::string_view pin);

// Errors: those of read_sexpr unchanged, "netlist: časť 1" without a components list,
// "netlist: časť 2" without a nets list.
base::Result<Netlist> parse_netlist(std::string_view text);

// parse_netlist of a whole file. A file that cannot be read answers the system's message;
// one that is not UTF-8 text answers "netlist: súbor nie je text UTF-8".
base::Result<Netlist> read_netlist_file(const std::string& path);

// The net name of a component pin, or none when the pin is on no net.
std::optional<std::string> pin_net_name(const Netlist& netlist, std::string_view ref, std::string_view pin);

}  // namespace solver
