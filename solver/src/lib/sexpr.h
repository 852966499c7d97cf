// S-expression reader for netlist texts.
//
// Syntax: white space (see white_space.h) separates atoms; "(" opens and ")" closes a list;
// a double quote starts a quoted atom that runs to the next unescaped quote, a backslash in it
// taking the next character literally; any other character starts a bare atom that runs up to
// white space, a parenthesis or the end. There are no comments and no number type.
//
// read_sexpr makes one pass with an explicit stack of open lists, so nesting depth is limited
// only by memory, which stays linear in the length of the text. Trees of any depth are
// destroyed and moved without recursion. The text is scanned byte-wise: bytes that are not
// valid UTF-8 are ordinary atom characters.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/src/result.h"

namespace solver {

// One node of the tree: an atom (text) or a list of nodes in text order.
class Sexpr {
 public:
  static Sexpr atom(std::string text);
  static Sexpr list(std::vector<Sexpr> items = {});

  Sexpr(Sexpr&& other) noexcept;
  Sexpr& operator=(Sexpr&& other) noexcept;
  Sexpr(const Sexpr&) = delete;  // deep copies would recurse; nothing needs them
  Sexpr& operator=(const Sexpr&) = delete;
  ~Sexpr();

  bool is_atom() const noexcept { return v_.index() == 0; }
  bool is_list() const noexcept { return v_.index() == 1; }
  // The atom's text; a list is a violated invariant.
  const std::string& text() const;
  // The list's items; an atom is a violated invariant.
  const std::vector<Sexpr>& items() const;

 private:
  using Storage = std::variant<std::string, std::vector<Sexpr>>;
  explicit Sexpr(Storage v) : v_(std::move(v)) {}
  // Empties `items` without recursion.
  static void dismantle(std::vector<Sexpr>&& items) noexcept;
  Storage v_;
};

// The root list of `text`, or one of the errors "nevyvážená )", "atóm mimo zoznamu",
// "prázdny vstup". When several outermost lists follow each other, the last complete one is
// the result; lists still open at the end are discarded.
base::Result<Sexpr> read_sexpr(std::string_view text);

// The first child of a list `node` that is a non-empty list headed by the atom `name`;
// none for an atom or when no child matches.
const Sexpr* sexpr_find(const Sexpr& node, std::string_view name);

// The text of the second element of sexpr_find(node, name) when that is an atom; none when
// there is no match or the match has only its head or a list as its second element.
std::optional<std::string> sexpr_value(const Sexpr& node, std::string_view name);

}  // namespace solver
