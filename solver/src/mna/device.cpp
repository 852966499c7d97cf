/*
 * Turns a device into one line of debug text and adds voltage sources to a device list.
 * Device::fmt visits the variant, overload resolution picks the fmt_kind for the kind it holds,
 * and that function feeds the fields to a FieldWriter one call at a time. The order of those calls
 * is the order of the text, so it has to follow the declared field order in the header.
 * add_norton_source shares nothing with the text code.
 */
#include "solver/src/mna/device.h"

#include "base/src/numfmt.h"

namespace solver {

namespace {

// Builds "Kind { f1: v1, f2: v2 }" one field at a time.
class FieldWriter {
 public:
  // No space follows the brace because raw puts one before the first field; a writer without
  // fields therefore gives "Kind { }".
  explicit FieldWriter(std::string_view kind) {
    out_.append(kind);
    out_.append(" {");
  }
  // The setters return the writer itself, so a chain can run on a temporary. The temporary dies at
  // the end of the full expression, so finish() has to be part of the same chain.
  FieldWriter& node(std::string_view name, std::size_t v) { return raw(name, std::to_string(v)); }
  FieldWriter& num(std::string_view name, double v) { return raw(name, base::fmt_debug(v)); }
  FieldWriter& flag(std::string_view name, bool v) { return raw(name, v ? "true" : "false"); }
  FieldWriter& opt(std::string_view name, const std::optional<double>& v) {
    return raw(name, v ? "Some(" + base::fmt_debug(*v) + ")" : std::string("None"));
  }
  // The inner parentheses mark the pair as one value inside Some, as in Some((0.6, -5.0)).
  FieldWriter& opt_pair(std::string_view name, const std::optional<std::pair<double, double>>& v) {
    if (!v) return raw(name, "None");
    return raw(name, "Some((" + base::fmt_debug(v->first) + ", " + base::fmt_debug(v->second) + "))");
  }
  // N comes from the array type, so the length needs no argument. The separator precedes each
  // element except the first, and N = 0 gives "[]".
  template <std::size_t N>
  FieldWriter& list(std::string_view name, const std::array<double, N>& v) {
    std::string s = "[";
    for (std::size_t i = 0; i < N; ++i) {
      if (i > 0) s += ", ";
      s += base::fmt_debug(v[i]);
    }
    s += "]";
    return raw(name, s);
  }
  // Closes the text and moves the buffer out, so it must be the last call on a writer. The
  // explicit move is needed because a returned member would otherwise be copied.
  std::string finish() {
    out_.append(" }");
    return std::move(out_);
  }

 private:
  FieldWriter& raw(std::string_view name, const std::string& value) {
    out_.append(first_ ? " " : ", ");
    first_ = false;
    out_.append(name);
    out_.append(": ");
    out_.append(value);
    return *this;
  }
  std::string out_;
  bool first_ = true;
};

// The compiler does not notice a field that is left out of these chains, so a field added to a
// struct in the header needs its call added here at the same position.
std::string fmt_kind(const R& d) { return FieldWriter("R").node("a", d.a).node("b", d.b).num("g", d.g).finish(); }
std::string fmt_kind(const Diode& d) {
  return FieldWriter("Diode").node("a", d.a).node("k", d.k).num("is_", d.is_).num("n", d.n).opt("vz", d.vz).finish();
}
std::string fmt_kind(const Bjt& d) {
  return FieldWriter("Bjt")
      .node("c", d.c)
      .node("b", d.b)
      .node("e", d.e)
      .num("is_", d.is_)
      .num("nf", d.nf)
      .num("bf", d.bf)
      .num("br", d.br)
      .flag("npn", d.npn)
      .num("nq", d.nq)
      .num("xc", d.xc)
      .num("xb", d.xb)
      .opt_pair("lin", d.lin)
      .finish();
}
std::string fmt_kind(const Pmos& d) {
  return FieldWriter("Pmos")
      .node("d", d.d)
      .node("g", d.g)
      .node("s", d.s)
      .num("kp", d.kp)
      .num("vt", d.vt)
      .num("lambda", d.lambda)
      .finish();
}
std::string fmt_kind(const DiodeRs& d) {
  return FieldWriter("DiodeRs").node("a", d.a).node("k", d.k).num("is_", d.is_).num("n", d.n).num("rs", d.rs).finish();
}
std::string fmt_kind(const Njfet& d) {
  return FieldWriter("Njfet")
      .node("d", d.d)
      .node("g", d.g)
      .node("s", d.s)
      .num("beta", d.beta)
      .num("vp", d.vp)
      .num("lambda", d.lambda)
      .num("ns", d.ns)
      .num("nb", d.nb)
      .num("xn", d.xn)
      .finish();
}
std::string fmt_kind(const OpAmp& d) {
  return FieldWriter("OpAmp")
      .node("p", d.p)
      .node("m", d.m)
      .node("o", d.o)
      .num("gain", d.gain)
      .num("vmax", d.vmax)
      .num("gout", d.gout)
      .finish();
}
std::string fmt_kind(const OpAmp2& d) {
  return FieldWriter("OpAmp2")
      .node("p", d.p)
      .node("m", d.m)
      .node("x", d.x)
      .node("o", d.o)
      .num("gm", d.gm)
      .num("ilim", d.ilim)
      .num("vmax", d.vmax)
      .num("gout", d.gout)
      .num("voff", d.voff)
      .num("vdb", d.vdb)
      .num("kdb", d.kdb)
      .num("vn2", d.vn2)
      .num("xn", d.xn)
      .num("inj", d.inj)
      .finish();
}
std::string fmt_kind(const Isrc& d) { return FieldWriter("Isrc").node("a", d.a).node("b", d.b).num("i", d.i).finish(); }
std::string fmt_kind(const Noise& d) {
  return FieldWriter("Noise").node("a", d.a).node("b", d.b).num("s2", d.s2).num("x", d.x).finish();
}
std::string fmt_kind(const Noise1f& d) {
  return FieldWriter("Noise1f")
      .node("a", d.a)
      .node("b", d.b)
      .num("amp2", d.amp2)
      .num("dt", d.dt)
      .num("a0", d.a0)
      .list("y", d.y)
      .num("x", d.x)
      .finish();
}
std::string fmt_kind(const Gyr& d) {
  return FieldWriter("Gyr").node("a", d.a).node("b", d.b).node("c", d.c).node("d", d.d).num("g", d.g).finish();
}
std::string fmt_kind(const NlCap& d) {
  return FieldWriter("NlCap")
      .node("a", d.a)
      .node("b", d.b)
      .num("c0", d.c0)
      .num("q_sat", d.q_sat)
      .num("q_prev", d.q_prev)
      .num("i_prev", d.i_prev)
      .num("k", d.k)
      .finish();
}

}  // namespace

// The generic lambda is instantiated for each alternative of DeviceKind, so a new kind without its
// own fmt_kind overload fails to compile.
std::string Device::fmt() const {
  return std::visit([](const auto& d) { return fmt_kind(d); }, kind);
}

void add_norton_source(const NodeMap& nodes, const std::string& name, double v, double r,
                       std::vector<Device>& devices) {
  const auto it = nodes.find(name);
  if (it == nodes.end()) return;
  const std::size_t node = it->second;
  devices.push_back(R{.a = node, .b = 0, .g = 1.0 / r});
  devices.push_back(Isrc{.a = node, .b = 0, .i = v / r});
}

}  // namespace solver
