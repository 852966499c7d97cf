#include "solver/src/m12/m12_networks.h"

#include <array>

#include "base/src/fatal.h"
#include "solver/generated/m11_stored.h"
#include "solver/generated/m12_stored.h"
#include "solver/src/lib/netlist.h"
#include "solver/src/m11/board_networks.h"
#include "solver/src/m12/m12_options.h"
#include "solver/src/m12/m12_tables.h"

namespace solver {

namespace {

namespace st = skryte;

std::size_t index(ModelVariant v) {
  const auto i = static_cast<std::size_t>(v);
  if (i > 2) base::fatal("m12: unknown model variant");
  return i;
}

std::vector<std::string> twin_allowed_nets(ModelVariant variant) {
  std::vector<std::string> nets = {st::M11_RAIL_POS(), st::M11_RAIL_NEG(), st::M11_FIXED_NET()};
  for (const BlockSpec& row : m12_block_table(variant)) nets.insert(nets.end(), row.nodes.begin(), row.nodes.end());
  return nets;
}

}  // namespace

const std::vector<BlockSpec>& m12_block_table(ModelVariant variant) {
  switch (variant) {
    case ModelVariant::Front: return M12_FRONT_TABLE();
    case ModelVariant::Corrector: return M12_CORRECTOR_TABLE();
    case ModelVariant::Back: return M12_BACK_TABLE();
  }
  base::fatal("m12: unknown model variant");
}

const std::vector<std::string>& m12_excluded_refs(ModelVariant variant) {
  static const std::array<std::vector<std::string>, 3> lists = [] {
    base::Result<Netlist> parsed = parse_netlist(st::M12_NETLIST());
    if (!parsed.ok()) base::fatal("netlist: " + parsed.error());
    const Netlist& n = parsed.value();
    return std::array<std::vector<std::string>, 3>{refs_outside(n, twin_allowed_nets(ModelVariant::Front)),
                                                   refs_outside(n, twin_allowed_nets(ModelVariant::Corrector)),
                                                   refs_outside(n, twin_allowed_nets(ModelVariant::Back))};
  }();
  return lists[index(variant)];
}

ModelOptions m12_variant_options(ModelVariant variant) {
  ModelOptions o = m12_options();
  o.excluded = m12_excluded_refs(variant);
  switch (variant) {
    case ModelVariant::Front: o.linearized = st::M12_LINEARIZED(); break;
    case ModelVariant::Corrector:
      o.input1 = st::M12_CORRECTOR_IN();
      o.input2 = st::M11_INPUT2();
      o.input_r = 0.01;
      break;
    case ModelVariant::Back:
      o.input1 = st::M12_BACK_IN();
      o.input2 = st::M11_INPUT2();
      o.input_r = 0.01;
      break;
  }
  return o;
}

}  // namespace solver
