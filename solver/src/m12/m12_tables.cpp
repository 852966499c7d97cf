/*
 * Turns the stored block names and node lists into block tables, one for the whole board and one
 * for each network. Every table is a function-local static, so the stored data is read at first
 * use and the returned references stay valid for later callers. The same lists M0, M1 and M2 serve
 * both kinds of table.
 */
#include "solver/src/m12/m12_tables.h"

#include "solver/generated/m11_stored.h"
#include "solver/generated/m12_stored.h"

namespace solver {

namespace {

namespace st = skryte;

BlockSpec row(std::string name, std::vector<std::string> nodes, std::vector<LoadSpec> loads = {}) {
  return {std::nullopt, std::move(name), std::move(nodes), std::move(loads), false};
}

}  // namespace

// The whole-board table and the corrector table take the same load, so the two stay in step.
const std::vector<LoadSpec>& M12_CORRECTOR_LOADS() {
  static const std::vector<LoadSpec> loads = {{st::M12_BACK_IN(), 30000.0, ""}};
  return loads;
}

std::vector<std::string> m12_row_nodes(const std::string& name, const std::vector<std::string>& list) {
  std::vector<std::string> out = {name, st::M11_INPUT2()};
  out.insert(out.end(), list.begin(), list.end());
  return out;
}

// M1 and M2 carry their bare lists here; only the single-network tables put the input nodes in
// front through m12_row_nodes.
const std::vector<BlockSpec>& M12_BOARD_TABLE() {
  static const std::vector<BlockSpec> table = {
      row(st::M12_BLOCK_M0(), st::M12_LIST_M0()),
      row(st::M12_BLOCK_M1(), st::M12_LIST_M1(), M12_CORRECTOR_LOADS()),
      row(st::M12_BLOCK_M2(), st::M12_LIST_M2()),
  };
  return table;
}

const std::vector<BlockSpec>& M12_FRONT_TABLE() {
  static const std::vector<BlockSpec> table = {row(st::M12_BLOCK_M0(), st::M12_LIST_M0())};
  return table;
}

const std::vector<BlockSpec>& M12_CORRECTOR_TABLE() {
  static const std::vector<BlockSpec> table = {
      row(st::M12_BLOCK_M1(), m12_row_nodes(st::M12_CORRECTOR_IN(), st::M12_LIST_M1()), M12_CORRECTOR_LOADS())};
  return table;
}

const std::vector<BlockSpec>& M12_BACK_TABLE() {
  static const std::vector<BlockSpec> table = {
      row(st::M12_BLOCK_M2(), m12_row_nodes(st::M12_BACK_IN(), st::M12_LIST_M2()))};
  return table;
}

}  // namespace solver
