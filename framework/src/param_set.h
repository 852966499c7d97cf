// What a plug-in's parameter block offers the framework: its parameters in host order, and the
// text of its persisted non-parameter fields.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/src/param.h"

namespace fw {

struct ParamEntry {
  std::string id;
  Param* param = nullptr;  // owned by the parameter block
  std::string group;
};

class ParamSet {
 public:
  virtual ~ParamSet() = default;
  virtual std::vector<ParamEntry> param_map() = 0;
  virtual std::map<std::string, std::string> serialize_fields() const = 0;
  virtual void deserialize_fields(const std::map<std::string, std::string>& fields) = 0;
};

// The parameters of a ParamSet in host order, found by the 31-bit hash of their ids.
class ParamTable {
 public:
  // Two ids with the same hash are a violated invariant.
  explicit ParamTable(std::vector<ParamEntry> entries);

  std::size_t size() const { return entries_.size(); }
  const ParamEntry& at(std::size_t index) const;
  const ParamEntry* find(std::uint32_t hash) const;
  const ParamEntry* find_id(std::string_view id) const;
  std::uint32_t hash_at(std::size_t index) const { return hashes_[index]; }
  std::size_t index_of(const Param* p) const;  // size() when absent

 private:
  std::vector<ParamEntry> entries_;
  std::vector<std::uint32_t> hashes_;
  std::vector<std::pair<std::uint32_t, std::size_t>> by_hash_;
};

}  // namespace fw
