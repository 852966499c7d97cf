/*
 * Indexes a plug-in's parameters by the hash of their ids. The constructor fills hashes_ in host
 * order and by_hash_ sorted by hash, which find searches by halving; entries_ must not change
 * afterwards, since both refer to its positions.
 */
#include "framework/src/param_set.h"

#include <algorithm>

#include "base/src/fatal.h"

namespace fw {

ParamTable::ParamTable(std::vector<ParamEntry> entries) : entries_(std::move(entries)) {
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].param == nullptr) base::fatal("parameter table: entry without parameter");
    hashes_.push_back(param_hash(entries_[i].id));
    by_hash_.emplace_back(hashes_.back(), i);
  }
  std::sort(by_hash_.begin(), by_hash_.end());
  // Sorting has put equal hashes side by side, so comparing neighbours finds each clash.
  for (std::size_t i = 1; i < by_hash_.size(); ++i)
    if (by_hash_[i].first == by_hash_[i - 1].first)
      base::fatal("parameter table: ids " + entries_[by_hash_[i - 1].second].id + " and " +
                  entries_[by_hash_[i].second].id + " share a hash");
}

const ParamEntry& ParamTable::at(std::size_t index) const {
  if (index >= entries_.size()) base::fatal("parameter table: index out of range");
  return entries_[index];
}

const ParamEntry* ParamTable::find(std::uint32_t hash) const {
  // Index 0 is the smallest, so the search cannot pass a pair with this hash.
  const auto it = std::lower_bound(by_hash_.begin(), by_hash_.end(), std::make_pair(hash, std::size_t{0}));
  if (it == by_hash_.end() || it->first != hash) return nullptr;
  return &entries_[it->second];
}

const ParamEntry* ParamTable::find_id(std::string_view id) const {
  const ParamEntry* e = find(param_hash(id));
  // An unknown id can share a known id's hash, so the text decides.
  return (e != nullptr && e->id == id) ? e : nullptr;
}

std::size_t ParamTable::index_of(const Param* p) const {
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].param == p) return i;
  return entries_.size();
}

}  // namespace fw
