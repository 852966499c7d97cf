// Build-time tool: scrambles the plain stored items listed in a manifest into constant byte
// arrays, with one accessor each that descrambles its item once at first use.
//
//   scramble MANIFEST OUT_H OUT_CPP HEADER_INCLUDE NAMESPACE DEPFILE
//
// Manifest lines (blank lines and lines starting with # are skipped):
//   text    NAME VALUE     a short text                 -> const std::string& NAME()
//   list    NAME VALUE     names separated by white space -> const std::vector<std::string>& NAME()
//   netlist NAME @PATH     a netlist text               -> const std::string& NAME()
// VALUE is the rest of the line (it may be empty), or @PATH for the contents of a file, the
// path relative to the manifest. Plain data must be UTF-8.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "solver/src/skryte/keystream.h"
#include "solver/src/skryte/utf8_check.h"

namespace {

struct Item {
  std::string kind;
  std::string name;
  std::string plain;
};

bool read_file(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return static_cast<bool>(in) || in.eof();
}

bool identifier(std::string_view s) {
  if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
  for (char c : s) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::string_view strip(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Splits off the first word of `s` (up to a blank).
std::string_view take_word(std::string_view& s) {
  s = strip(s);
  std::size_t n = 0;
  while (n < s.size() && s[n] != ' ' && s[n] != '\t') ++n;
  std::string_view w = s.substr(0, n);
  s.remove_prefix(n);
  return w;
}

std::string escape_path(const std::string& p) {
  std::string out;
  for (char c : p) {
    if (c == ' ' || c == '\\' || c == '#' || c == '$') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

void write_bytes(std::ostream& os, const std::vector<std::uint8_t>& bytes) {
  static const char* hex = "0123456789abcdef";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % 16 == 0) os << "\n    ";
    os << "0x" << hex[bytes[i] >> 4] << hex[bytes[i] & 15] << ',';
  }
}

bool write_if_changed(const std::string& path, const std::string& text) {
  std::string old;
  if (read_file(path, old) && old == text) return true;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::cerr << "usage: scramble MANIFEST OUT_H OUT_CPP HEADER_INCLUDE NAMESPACE DEPFILE\n";
    return 2;
  }
  const std::string manifest = argv[1], out_h = argv[2], out_cpp = argv[3], include = argv[4], ns = argv[5],
                    depfile = argv[6];
  std::string dir = manifest;
  dir.erase(dir.find_last_of('/') == std::string::npos ? 0 : dir.find_last_of('/') + 1);

  std::string text;
  if (!read_file(manifest, text)) {
    std::cerr << manifest << ": cannot read\n";
    return 1;
  }
  std::vector<Item> items;
  std::vector<std::string> inputs{manifest};
  std::set<std::string> names;
  std::istringstream lines(text);
  std::string line;
  int lineno = 0;
  while (std::getline(lines, line)) {
    ++lineno;
    std::string_view rest = strip(line);
    if (rest.empty() || rest.front() == '#') continue;
    const auto where = [&] {
      std::ostringstream w;
      w << manifest << ":" << lineno << ": ";
      return w.str();
    };
    Item item;
    item.kind = std::string(take_word(rest));
    item.name = std::string(take_word(rest));
    rest = strip(rest);
    if (item.kind != "text" && item.kind != "list" && item.kind != "netlist") {
      std::cerr << where() << "unknown kind '" << item.kind << "'\n";
      return 1;
    }
    if (!identifier(item.name) || !names.insert(item.name).second) {
      std::cerr << where() << "bad or repeated name '" << item.name << "'\n";
      return 1;
    }
    if (!rest.empty() && rest.front() == '@') {
      const std::string path = dir + std::string(rest.substr(1));
      if (!read_file(path, item.plain)) {
        std::cerr << where() << "cannot read " << path << "\n";
        return 1;
      }
      inputs.push_back(path);
    } else if (item.kind == "netlist") {
      std::cerr << where() << "a netlist is given as @PATH\n";
      return 1;
    } else {
      item.plain = std::string(rest);
    }
    if (solver::skryte::utf8_error_at(item.plain) != std::string_view::npos) {
      std::cerr << where() << "'" << item.name << "' is not UTF-8\n";
      return 1;
    }
    items.push_back(std::move(item));
  }

  std::ostringstream h;
  h << "// Generated by tools/scramble from the stored-items manifest; do not edit.\n"
    << "#pragma once\n\n#include <string>\n#include <vector>\n\nnamespace " << ns << " {\n\n";
  for (const Item& it : items) {
    h << (it.kind == "list" ? "const std::vector<std::string>& " : "const std::string& ") << it.name << "();\n";
  }
  h << "\n}  // namespace " << ns << "\n";

  std::ostringstream c;
  c << "// Generated by tools/scramble from the stored-items manifest; do not edit.\n"
    << "#include \"" << include << "\"\n\n#include <array>\n#include <cstdint>\n\n"
    << "#include \"solver/src/skryte/skryte.h\"\n\nnamespace " << ns << " {\n\nnamespace {\n";
  for (const Item& it : items) {
    std::vector<std::uint8_t> bytes(it.plain.begin(), it.plain.end());
    solver::skryte::apply_keystream(bytes.data(), bytes.data(), bytes.size());
    c << "\nconstexpr std::array<std::uint8_t, " << bytes.size() << "> k_" << it.name << "{{";
    write_bytes(c, bytes);
    c << "\n}};\n";
  }
  c << "\n}  // namespace\n";
  for (const Item& it : items) {
    if (it.kind == "list") {
      c << "\nconst std::vector<std::string>& " << it.name << "() {\n"
        << "  static const std::vector<std::string> value = solver::skryte::descramble_list(k_" << it.name << ");\n";
    } else {
      c << "\nconst std::string& " << it.name << "() {\n"
        << "  static const std::string value = solver::skryte::"
        << (it.kind == "netlist" ? "descramble_netlist" : "descramble_string") << "(k_" << it.name << ");\n";
    }
    c << "  return value;\n}\n";
  }
  c << "\n}  // namespace " << ns << "\n";

  std::ostringstream d;
  d << escape_path(out_cpp) << ":";
  for (const std::string& in : inputs) d << " " << escape_path(in);
  d << "\n";

  if (!write_if_changed(out_h, h.str()) || !write_if_changed(out_cpp, c.str()) || !write_if_changed(depfile, d.str())) {
    std::cerr << "cannot write the generated files\n";
    return 1;
  }
  return 0;
}
