/*
 * Selects, for each of the three networks of the twin board, its block table, the refs it leaves
 * out and its finished options record. The options build on the shared m12_options record, and the
 * excluded lists are derived from the block tables, so a change to a table also changes what its
 * network leaves out.
 */
#include "solver/src/m12/m12_networks.h"

#include <array>

#include "base/src/fatal.h"
#include "solver/generated/m12_stored.h"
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
  // The first call fills all three lists, whichever variant it asks for.
  static const std::array<std::vector<std::string>, 3> lists = excluded_per_variant(st::M12_NETLIST(), m12_block_table);
  return lists[index(variant)];
}

ModelOptions m12_variant_options(ModelVariant variant) {
  return network_options(m12_options(), variant,
                         {m12_excluded_refs(variant), st::M12_LINEARIZED(), st::M12_CORRECTOR_IN(), st::M12_BACK_IN()});
}

}  // namespace solver
