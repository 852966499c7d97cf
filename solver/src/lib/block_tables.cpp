/*
 * Builds the block tables from stored names and node lists, adding the load values and slow flags
 * here. Each table is a function-local static, so its first call fills it and later calls return a
 * reference to the same rows. Names are picked by index through a checked lookup, which makes the
 * order of the stored lists part of the contract: reordering one would silently attach a name to
 * another block's nodes.
 */
#include "solver/src/lib/block_tables.h"

#include <cstddef>

#include "base/src/fatal.h"
#include "solver/generated/composite_stored.h"
#include "solver/generated/fast_stored.h"
#include "solver/generated/names_stored.h"

namespace solver {

namespace {

namespace st = skryte;

// Stops the program on an index past the end, so a shortened stored list cannot lead to a read out
// of bounds.
const std::string& name_at(const std::vector<std::string>& names, std::size_t k) {
  if (k >= names.size()) base::fatal("block tables: stored name list too short");
  return names[k];
}

// Leaves theta empty, so the engine's default applies, and leaves reduce at its false default.
BlockSpec row(std::string name, std::vector<std::string> nodes, std::vector<LoadSpec> loads = {}, bool slow = false) {
  return {std::nullopt, std::move(name), std::move(nodes), std::move(loads), slow};
}

// Takes head by value, so the stored list passed in is copied and stays unchanged.
std::vector<std::string> concat(std::vector<std::string> head, const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// Counts from 1, so section_node(7) reads entry 6. Passing 0 wraps to the largest index and ends
// in the fatal error of name_at.
const std::string& section_node(std::size_t k) { return name_at(st::FAST_SECTION_NODES(), k - 1); }

}  // namespace

const std::vector<BlockSpec>& COMPOSITE_TABLE_A() {
  static const std::vector<BlockSpec> table = [] {
    const auto& n = st::CMP_BLOCKS_A();
    return std::vector<BlockSpec>{
        row(name_at(n, 0), st::CMP_LIST_A0()),
        row(name_at(n, 1), st::CMP_LIST_A1()),
        row(name_at(n, 2), st::CMP_LIST_A2()),
        row(name_at(n, 3), st::CMP_LIST_A3(),
            {{st::CMP_LOAD_P(), 470000.0, st::CMP_LOAD_Q()}, {st::CMP_LOAD_R(), 33000.0, st::CMP_LOAD_S()}}),
        row(name_at(n, 4), st::CMP_LIST_A4()),
        row(name_at(n, 5), st::CMP_LIST_A5()),
        row(name_at(n, 6), st::CMP_LIST_A6(), {}, true),
        row(name_at(n, 7), st::CMP_LIST_A7(), {}, true),
        row(name_at(n, 8), st::CMP_LIST_A8()),
    };
  }();
  return table;
}

// Block names come from the same list as the full table, but entries 6 and 7 are skipped. The
// seventh row therefore carries name entry 8, and a row's position here must not be used as an
// index into the names.
const std::vector<BlockSpec>& COMPOSITE_AUX_TABLE_A() {
  static const std::vector<BlockSpec> table = [] {
    const auto& n = st::CMP_BLOCKS_A();
    return std::vector<BlockSpec>{
        row(name_at(n, 0), st::CMP_LIST_A0P()),
        row(name_at(n, 1), st::CMP_LIST_A1P()),
        row(name_at(n, 2), st::CMP_LIST_A2P()),
        row(name_at(n, 3), st::CMP_LIST_A3P(), {{st::CMP_LOAD_R(), 33000.0, st::CMP_LOAD_S()}}),
        row(name_at(n, 4), st::CMP_LIST_A4P()),
        row(name_at(n, 5), st::CMP_LIST_A5P()),
        row(name_at(n, 8), st::CMP_LIST_A8P()),
    };
  }();
  return table;
}

const std::vector<BlockSpec>& COMPOSITE_TABLE_B() {
  static const std::vector<BlockSpec> table = [] {
    const auto& n = st::CMP_BLOCKS_B();
    return std::vector<BlockSpec>{
        row(name_at(n, 0), st::CMP_LIST_B0()), row(name_at(n, 1), st::CMP_LIST_B1()),
        row(name_at(n, 2), st::CMP_LIST_B2()), row(name_at(n, 3), st::CMP_LIST_B3()),
        row(name_at(n, 4), st::CMP_LIST_B4()),
    };
  }();
  return table;
}

// The loads reach as far as section_node(15), so the stored section list needs at least 15 names
// even though few are used here.
const std::vector<BlockSpec>& FAST_ENGINE_TABLE() {
  static const std::vector<BlockSpec> table = [] {
    const auto& n = st::FAST_BLOCKS();
    return std::vector<BlockSpec>{
        row(name_at(n, 0), st::FAST_LIST_F0()),
        row(name_at(n, 1), st::FAST_LIST_F1()),
        // A load to ground has an empty target.
        row(name_at(n, 2), st::FAST_LIST_F2(),
            {{section_node(7), 47000.0, ""}, {st::FAST_LOAD_T(), 15400.0, st::FAST_LOAD_U()}}),
        row(name_at(n, 3), st::FAST_LIST_F3()),
        row(name_at(n, 4), st::FAST_LIST_F4(), {}, true),
        row(name_at(n, 5), st::FAST_LIST_F5(), {{section_node(13), 10000.0, section_node(15)}}, true),
        row(name_at(n, 6), st::FAST_LIST_F6(), {}, true),
    };
  }();
  return table;
}

const std::vector<BlockSpec>& SECTION_TABLE() {
  static const std::vector<BlockSpec> table = {
      row("vstup", st::SECTION_LIST_V(),
          {{st::SECTION_LOAD_V1(), 562.0, st::SECTION_LOAD_V2()},
           {st::SECTION_LOAD_V3(), 562.0, st::SECTION_LOAD_V4()}}),
      row("atenuátor", st::SECTION_LIST_W()),
      row("výstup", st::SECTION_LIST_O()),
  };
  return table;
}

// Joins the three node lists in the order V, W, O into a single block, so the nodes that
// SECTION_TABLE splits over three rows are solved together, without that table's two loads.
const std::vector<BlockSpec>& PATH_TABLE() {
  static const std::vector<BlockSpec> table = {
      row("cesta", concat(concat(st::SECTION_LIST_V(), st::SECTION_LIST_W()), st::SECTION_LIST_O()))};
  return table;
}

const std::vector<BlockSpec>& TWO_BLOCK_TABLE() {
  static const std::vector<BlockSpec> table = {
      row(st::TWO_BLOCK_G0(), st::TWO_BLOCK_LIST_G0()),
      row(st::TWO_BLOCK_G1(), st::TWO_BLOCK_LIST_G1()),
  };
  return table;
}

}  // namespace solver
