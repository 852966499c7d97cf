// Simplification of one partitioned block: dangling resistors, lone capacitors and pairs of
// equal series diodes.
#include <algorithm>
#include <limits>
#include <type_traits>
#include <variant>

#include "base/src/fatal.h"
#include "solver/src/rt_blocks/nodes_to_blocks.h"
#include "solver/src/rt_blocks/partition.h"

namespace solver {
namespace {

// Marks both "no capacitor found" and, in the renumbering map, a node that was removed.
constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
constexpr int kAliasSteps = 64;

// Refers to the caller's lists and marks removals in the live flags instead of erasing, so the
// indices held by an Incidence stay valid while nodes are being removed.
struct Work {
  std::vector<Device>& devices;
  std::vector<CapacitorItem>& caps;
  std::vector<bool> dev_live;
  std::vector<bool> cap_live;
};

// An element with both ends on the node counts twice, so a resistor looped onto one node is not
// taken for a dangling one.
std::size_t count_on(const ElementNodes& e, std::size_t node) {
  std::size_t k = 0;
  for (std::size_t t : e.terminal_nodes()) k += t == node ? 1 : 0;
  return k;
}

// Terminals on `node` of the live elements and capacitors, and the live elements on it.
struct Incidence {
  std::size_t degree = 0;
  std::vector<std::size_t> elements;
  // A later match overwrites an earlier one, so this is sure to be the sole capacitor on the node
  // just when degree is 1.
  std::size_t capacitor = kNone;
};

Incidence incidence(const Work& w, std::size_t node) {
  Incidence r;
  for (std::size_t i = 0; i < w.devices.size(); ++i) {
    if (!w.dev_live[i]) continue;
    const std::size_t k = count_on(element_nodes(w.devices[i]), node);
    if (k > 0) {
      r.degree += k;
      r.elements.push_back(i);
    }
  }
  for (std::size_t i = 0; i < w.caps.size(); ++i) {
    if (!w.cap_live[i]) continue;
    const std::size_t k = (w.caps[i].a == node ? 1 : 0) + (w.caps[i].b == node ? 1 : 0);
    if (k > 0) {
      r.degree += k;
      r.capacitor = i;
    }
  }
  return r;
}

}  // namespace

// Alternates a sweep that drops dangling nodes with a search for one diode pair to merge, until
// neither finds work, then compacts the lists and renumbers the nodes. Node 0 is the reference and
// is not a candidate for removal. Returns the number of unknowns left.
std::size_t simplify_block_network(std::vector<Device>& devices, std::vector<CapacitorItem>& capacitors,
                                   std::vector<PartitionInput>& inputs,
                                   std::vector<std::pair<std::size_t, std::size_t>>& owned, std::size_t unknowns,
                                   bool merge_series) {
  Work w{devices, capacitors, std::vector<bool>(devices.size(), true), std::vector<bool>(capacitors.size(), true)};
  std::vector<bool> keep(unknowns + 1, false);
  // Input nodes are kept even when dangling: each input is renumbered through the map at the end,
  // where a removed node has no number.
  for (const PartitionInput& in : inputs) {
    if (in.node > unknowns) base::fatal("simplify_block_network: input beyond the block");
    keep[in.node] = true;
  }
  // Only read for removed nodes: it names the node whose value a removed one takes, or 0 when
  // there is none to report.
  std::vector<std::size_t> alias(unknowns + 1);
  for (std::size_t i = 0; i <= unknowns; ++i) alias[i] = i;
  std::vector<bool> gone(unknowns + 1, false);
  const auto free_node = [&](std::size_t j) { return !keep[j] && !gone[j]; };

  // Each further pass needs at least one node removed by the last, so the loop ends after a finite
  // number of passes.
  for (;;) {
    bool eliminated = false;
    for (std::size_t j = 1; j <= unknowns; ++j) {
      if (!free_node(j)) continue;
      // Counted afresh for each node, because a removal earlier in the same sweep can leave this
      // one dangling. With resistors 1-2 and 2-3 and an input on 3, dropping node 1 brings node 2
      // down to degree 1.
      const Incidence inc = incidence(w, j);
      if (inc.degree != 1) continue;
      if (inc.elements.size() == 1) {
        const R* r = devices[inc.elements[0]].get_if<R>();
        if (r == nullptr) continue;
        // No current flows through a dangling resistor: the node sits at its other end.
        alias[j] = r->a == j ? r->b : r->a;
        w.dev_live[inc.elements[0]] = false;
      } else if (inc.capacitor != kNone) {
        alias[j] = 0;
        w.cap_live[inc.capacitor] = false;
      } else {
        continue;
      }
      gone[j] = true;
      eliminated = true;
    }
    bool merged = false;
    for (std::size_t j = 1; merge_series && j <= unknowns && !merged; ++j) {
      if (!free_node(j)) continue;
      const Incidence inc = incidence(w, j);
      // Degree 2 from two distinct elements means no capacitor hangs on the node, so the same
      // current flows through both.
      if (inc.degree != 2 || inc.elements.size() != 2) continue;
      Diode* d1 = devices[inc.elements[0]].get_if<Diode>();
      const Diode* d2 = devices[inc.elements[1]].get_if<Diode>();
      // With equal is_ and equal current each junction drop is proportional to its n, so the pair
      // acts as one diode whose n is the sum: 1.8 and 1.8 give 3.6. Unequal is_ or a vz would
      // break that.
      if (d1 == nullptr || d2 == nullptr || d1->vz || d2->vz || d1->is_ != d2->is_) continue;
      std::size_t a = 0, k = 0;
      // The pair must point the same way through the node, cathode to anode. Two anodes or two
      // cathodes meeting there are left alone.
      if (d1->k == j && d2->a == j) {
        a = d1->a, k = d2->k;
      } else if (d1->a == j && d2->k == j) {
        a = d2->a, k = d1->k;
      } else {
        continue;
      }
      // The merged diode takes the first one's slot. The new value is built in full before the
      // assignment overwrites what d1 points to.
      devices[inc.elements[0]] = Diode{.a = a, .k = k, .is_ = d1->is_, .n = d1->n + d2->n, .vz = std::nullopt};
      w.dev_live[inc.elements[1]] = false;
      gone[j] = true;
      alias[j] = 0;
      // Ends this search so that dangling nodes are swept again before the next pair; a chain of
      // three equal diodes shrinks over two passes.
      merged = true;
    }
    if (!eliminated && !merged) break;
  }

  // Survivors in their old order.
  std::vector<std::size_t> map(unknowns + 1, kNone);
  map[0] = 0;
  std::size_t next = 1;
  for (std::size_t j = 1; j <= unknowns; ++j) {
    // With four unknowns and node 2 gone, nodes 1, 3 and 4 become 1, 2 and 3.
    if (!gone[j]) map[j] = next++;
  }
  std::vector<Device> kept_devices;
  for (std::size_t i = 0; i < devices.size(); ++i) {
    if (!w.dev_live[i]) continue;
    // Finds a number for each terminal, because a node is marked gone only once its elements are
    // dead or rewired past it.
    renumber_device(devices[i], map);
    kept_devices.push_back(std::move(devices[i]));
  }
  devices = std::move(kept_devices);
  std::vector<CapacitorItem> kept_caps;
  for (std::size_t i = 0; i < capacitors.size(); ++i) {
    if (w.cap_live[i]) kept_caps.push_back(capacitors[i]);
  }
  capacitors = renumber_capacitors(kept_caps, map);
  for (PartitionInput& in : inputs) in.node = map[in.node];
  std::vector<std::pair<std::size_t, std::size_t>> kept_owned;
  for (const auto& [g, l] : owned) {
    std::size_t j = l;
    int steps = 0;
    // The node at a removed resistor's other end may itself have been removed later, so the
    // aliases are followed: 5 to 4 to 2. Two entries can end on the same node.
    while (j != 0 && gone[j] && steps < kAliasSteps) {
      j = alias[j];
      ++steps;
    }
    // Entries that end at node 0 are dropped, among them the middle nodes of merged diodes and the
    // free ends of lone capacitors.
    if (j == 0 || gone[j]) continue;
    kept_owned.push_back({g, map[j]});
  }
  owned = std::move(kept_owned);
  return next - 1;
}

}  // namespace solver
