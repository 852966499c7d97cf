#include "solver/src/lib/sexpr.h"

#include <cstddef>
#include <iterator>
#include <utility>

#include "base/src/fatal.h"
#include "base/src/white_space.h"

namespace solver {

Sexpr Sexpr::atom(std::string text) { return Sexpr(Storage(std::in_place_index<0>, std::move(text))); }

Sexpr Sexpr::list(std::vector<Sexpr> items) { return Sexpr(Storage(std::in_place_index<1>, std::move(items))); }

Sexpr::Sexpr(Sexpr&& other) noexcept : v_(std::move(other.v_)) {
  // The moved-from node becomes an empty atom, so destroying it is shallow.
  other.v_.emplace<0>();
}

Sexpr& Sexpr::operator=(Sexpr&& other) noexcept {
  if (this != &other) {
    Storage old = std::move(v_);
    v_ = std::move(other.v_);
    other.v_.emplace<0>();
    if (auto* items = std::get_if<1>(&old)) dismantle(std::move(*items));
  }
  return *this;
}

Sexpr::~Sexpr() {
  if (auto* items = std::get_if<1>(&v_)) dismantle(std::move(*items));
}

// Children are moved onto a work list, and their own children after them, so every node is
// destroyed with no children left: depth costs heap, not stack.
void Sexpr::dismantle(std::vector<Sexpr>&& items) noexcept {
  std::vector<Sexpr> work = std::move(items);
  while (!work.empty()) {
    Sexpr node = std::move(work.back());
    work.pop_back();
    if (auto* children = std::get_if<1>(&node.v_)) {
      for (Sexpr& c : *children) work.push_back(std::move(c));
      children->clear();
    }
  }
}

const std::string& Sexpr::text() const {
  if (!is_atom()) base::fatal("Sexpr::text on a list");
  return std::get<0>(v_);
}

const std::vector<Sexpr>& Sexpr::items() const {
  if (!is_list()) base::fatal("Sexpr::items on an atom");
  return std::get<1>(v_);
}

base::Result<Sexpr> read_sexpr(std::string_view text) {
  // The items of all open lists, innermost last, and where each open list's items begin:
  // an open list costs one index, and a closed one gets a vector of exactly its size.
  std::vector<Sexpr> pending;
  std::vector<std::size_t> starts;
  std::optional<Sexpr> result;
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    if (std::size_t ws = base::white_space_length(text, i)) {
      i += ws;
      continue;
    }
    const char c = text[i];
    if (c == '(') {
      starts.push_back(pending.size());
      ++i;
      continue;
    }
    if (c == ')') {
      if (starts.empty()) return base::err("nevyvážená )");
      const auto first = pending.begin() + static_cast<std::ptrdiff_t>(starts.back());
      starts.pop_back();
      Sexpr done = Sexpr::list(
          std::vector<Sexpr>(std::make_move_iterator(first), std::make_move_iterator(pending.end())));
      pending.erase(first, pending.end());
      if (starts.empty()) {
        result = std::move(done);
      } else {
        pending.push_back(std::move(done));
      }
      ++i;
      continue;
    }
    std::string atom;
    if (c == '"') {
      ++i;
      while (i < n) {
        const char q = text[i];
        if (q == '"') {
          ++i;
          break;
        }
        if (q == '\\') {
          // The next character is taken as it is; copying its first byte suffices, since the
          // rest of a UTF-8 sequence can be neither a quote nor a backslash.
          ++i;
          if (i < n) atom.push_back(text[i++]);
          continue;
        }
        atom.push_back(q);
        ++i;
      }
    } else {
      const std::size_t start = i;
      while (i < n && text[i] != '(' && text[i] != ')' && base::white_space_length(text, i) == 0) ++i;
      atom.assign(text.substr(start, i - start));
    }
    if (starts.empty()) return base::err("atóm mimo zoznamu");
    pending.push_back(Sexpr::atom(std::move(atom)));
  }
  if (!result) return base::err("prázdny vstup");
  return std::move(*result);
}

const Sexpr* sexpr_find(const Sexpr& node, std::string_view name) {
  if (!node.is_list()) return nullptr;
  for (const Sexpr& child : node.items()) {
    if (child.is_list() && !child.items().empty() && child.items().front().is_atom() &&
        child.items().front().text() == name) {
      return &child;
    }
  }
  return nullptr;
}

std::optional<std::string> sexpr_value(const Sexpr& node, std::string_view name) {
  const Sexpr* found = sexpr_find(node, name);
  if (found == nullptr || found->items().size() < 2 || !found->items()[1].is_atom()) return std::nullopt;
  return found->items()[1].text();
}

}  // namespace solver
