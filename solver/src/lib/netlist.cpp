/*
 * Turns netlist text into a component list and two maps that link pins and nets in both
 * directions. A file is read whole, checked as UTF-8 and handed to the parser, which first builds
 * the expression tree and then walks its components and nets lists. Missing fields become empty
 * texts; only a missing list or unreadable input is an error.
 */
#include "solver/src/lib/netlist.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

#include "base/src/env.h"
#include "solver/src/lib/sexpr.h"

namespace solver {

namespace {

// The order of the tests matters: items are taken only from a list, the front only from a
// non-empty one, and the text only from an atom.
bool headed(const Sexpr& node, std::string_view head) {
  return node.is_list() && !node.items().empty() && node.items().front().is_atom() &&
         node.items().front().text() == head;
}

// The text of the first child list of `node` headed `head`: its second element when that is an
// atom, otherwise (and when there is no such child) empty.
std::string sub_text(const Sexpr& node, std::string_view head) {
  for (const Sexpr& child : node.items()) {
    if (!headed(child, head)) continue;
    const auto& items = child.items();
    if (items.size() >= 2 && items[1].is_atom()) return items[1].text();
    // The first match decides even when it has no usable text: (ref) followed by (ref R1) gives
    // the empty text.
    return {};
  }
  return {};
}

const Sexpr* first_child(const Sexpr& node, std::string_view head) {
  for (const Sexpr& child : node.items()) {
    if (headed(child, head)) return &child;
  }
  return nullptr;
}

}  // namespace

std::string pin_key(std::string_view ref, std::string_view pin) {
  std::string key;
  key.reserve(ref.size() + 1 + pin.size());
  key.append(ref).push_back('.');
  key.append(pin);
  return key;
}

base::Result<Netlist> parse_netlist(std::string_view text) {
  auto root = read_sexpr(text);
  PELM_TRY(root);

  const Sexpr* components = first_child(*root, "components");
  if (components == nullptr) return base::err("netlist: časť 1");
  Netlist out;
  for (const Sexpr& comp : components->items()) {
    if (!headed(comp, "comp")) continue;
    NetlistComponent c;
    c.ref = sub_text(comp, "ref");
    c.value = sub_text(comp, "value");
    // Without a libsource list the part stays empty and the component is still kept.
    if (const Sexpr* lib = first_child(comp, "libsource")) c.part = sub_text(*lib, "part");
    out.components.push_back(std::move(c));
  }

  const Sexpr* nets = first_child(*root, "nets");
  if (nets == nullptr) return base::err("netlist: časť 2");
  for (const Sexpr& net : nets->items()) {
    if (!headed(net, "net")) continue;
    std::string name = sub_text(net, "name");
    name.erase(0, name.find_first_not_of('/'));  // npos (only slashes) empties it
    std::vector<std::string> keys;
    for (const Sexpr& node : net.items()) {
      if (!headed(node, "node")) continue;
      std::string key = pin_key(sub_text(node, "ref"), sub_text(node, "pin"));
      // The key is copied here because the next statement moves it into the net's own list.
      out.pin_net.insert_or_assign(key, name);
      keys.push_back(std::move(key));
    }
    // The name is moved only now, after the last node has used it. A later net with the same
    // stripped name replaces this pin list.
    out.net_pins.insert_or_assign(std::move(name), std::move(keys));
  }
  return out;
}

base::Result<Netlist> read_netlist_file(const std::string& path) {
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  // Cleared so that a value left by an earlier call is not reported; the fallbacks below cover
  // failures that set no errno.
  errno = 0;
  std::unique_ptr<std::FILE, Closer> f(std::fopen(path.c_str(), "rb"));
  if (!f) return base::err(std::generic_category().message(errno != 0 ? errno : ENOENT));
  std::string text;
  char buf[1 << 16];
  for (;;) {
    const std::size_t got = std::fread(buf, 1, sizeof buf, f.get());
    text.append(buf, got);
    // A short read means end of file or a read error; ferror tells them apart after the loop.
    if (got < sizeof buf) break;
  }
  if (std::ferror(f.get())) return base::err(std::generic_category().message(errno != 0 ? errno : EIO));
  if (!base::is_valid_utf8(text)) return base::err("netlist: súbor nie je text UTF-8");
  return parse_netlist(text);
}

std::optional<std::string> pin_net_name(const Netlist& netlist, std::string_view ref, std::string_view pin) {
  auto it = netlist.pin_net.find(pin_key(ref, pin));
  if (it == netlist.pin_net.end()) return std::nullopt;
  return it->second;
}

}  // namespace solver
