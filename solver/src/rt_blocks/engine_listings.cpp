// Text listings of a block engine's contents, for reading a partition by eye.
//
// Device line: block \t position \t [terminals] \t mark text, the mark "[C] " on a capacitor
// companion (its R and the Isrc after it), the text the device's debug form cut to 60
// characters; after each block's devices, block \t pins [drive nodes].
// Node line: block \t local node \t own|extown \t labels of what touches the node, in device
// order, then "P" per drive on it.
#include <cstdio>
#include <string>
#include <vector>

#include "solver/src/mna/device_nodes.h"
#include "solver/src/rt_blocks/block_engine.h"

namespace solver {
namespace {

constexpr std::size_t kTextCut = 60;

// 0-based device positions of capacitor companions: 1 for the R, 2 for the Isrc after it.
std::vector<std::uint8_t> companion_marks(const Block& b) {
  std::vector<std::uint8_t> mark(b.system.devices.size(), 0);
  for (const ReactiveItem& item : b.reactive) {
    if (item.device >= 1 && item.device - 1 < mark.size()) mark[item.device - 1] = 1;
    if (item.device < mark.size()) mark[item.device] = 2;
  }
  return mark;
}

std::string bracketed(const std::vector<std::size_t>& nodes) {
  std::string s = "[";
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (i > 0) s += ", ";
    s += std::to_string(nodes[i]);
  }
  return s + "]";
}

std::vector<std::size_t> drive_nodes(const Block& b) {
  std::vector<std::size_t> nodes;
  for (const InputSource& in : b.input_sources) {
    const Isrc* s = b.system.devices[in.device].get_if<Isrc>();
    nodes.push_back(s != nullptr ? s->a : 0);
  }
  return nodes;
}

// The node label of a device; empty for a companion R.
std::string label(const Device& d, std::uint8_t mark) {
  switch (d.tag()) {
    case DeviceTag::R: {
      if (mark == 1) return {};
      char buf[64];
      std::snprintf(buf, sizeof buf, "R%.0f", 1.0 / d.get_if<R>()->g);
      return buf;
    }
    case DeviceTag::Diode: return "D";
    case DeviceTag::Bjt: return "Q";
    case DeviceTag::Pmos: return "M";
    case DeviceTag::DiodeRs: return "Drs";
    case DeviceTag::Njfet: return "J";
    case DeviceTag::OpAmp:
    case DeviceTag::OpAmp2: return "U";
    case DeviceTag::Isrc: return mark == 2 ? "C" : "I";
    case DeviceTag::Gyr: return "G";
    case DeviceTag::NlCap: return "NC";
    case DeviceTag::Noise:
    case DeviceTag::Noise1f: return "N";
  }
  return {};
}

}  // namespace

std::vector<std::string> BlockEngine::device_listing() const {
  std::vector<std::string> lines;
  for (const Block& b : blocks) {
    const std::string name(b.name);
    const std::vector<std::uint8_t> mark = companion_marks(b);
    for (std::size_t m = 0; m < b.system.devices.size(); ++m) {
      const Device& d = b.system.devices[m];
      std::vector<std::size_t> terminals;
      for_each_node(d, [&](std::size_t k) { terminals.push_back(k); });
      lines.push_back(name + "\t" + std::to_string(m) + "\t" + bracketed(terminals) + "\t" +
                      (mark[m] != 0 ? "[C] " : "") + d.fmt().substr(0, kTextCut));
    }
    lines.push_back(name + "\tpins " + bracketed(drive_nodes(b)));
  }
  return lines;
}

std::vector<std::string> BlockEngine::node_listing() const {
  std::vector<std::string> lines;
  for (const Block& b : blocks) {
    const std::size_t n = b.size();
    const std::vector<std::uint8_t> mark = companion_marks(b);
    std::vector<std::string> labels(n + 1);
    const auto add = [&](std::size_t node, const std::string& text) {
      if (node == 0 || node > n || text.empty()) return;
      if (!labels[node].empty()) labels[node] += ' ';
      labels[node] += text;
    };
    for (std::size_t m = 0; m < b.system.devices.size(); ++m) {
      const Device& d = b.system.devices[m];
      const std::string text = label(d, mark[m]);
      for_each_node(d, [&](std::size_t k) { add(k, text); });
    }
    for (std::size_t node : drive_nodes(b)) add(node, "P");
    std::vector<std::uint8_t> own(n + 1, 0);
    for (const auto& [g, l] : b.owned_nodes) {
      if (l <= n) own[l] = 1;
    }
    const std::string name(b.name);
    for (std::size_t j = 1; j <= n; ++j) {
      lines.push_back(name + "\t" + std::to_string(j) + "\t" + (own[j] != 0 ? "own" : "extown") + "\t" + labels[j]);
    }
  }
  return lines;
}

}  // namespace solver
