/*
 * Adds device currents to the residual and their derivatives to the Jacobian at a point x. Both
 * entry points build a Ctx over the caller's arrays, hold the bypass cache's writer guard and send
 * each device to its stamp overload, with the optional port model last. Contributions are added to
 * what jac and res already hold, so the caller must prepare both beforehand. The residual at a
 * node sums the currents leaving it, so current pushed into a node counts as negative. A device's
 * list index also selects its limiting memory and bypass record, so the order of devices must not
 * change between calls that share them.
 */
#include "solver/src/mna/stamp.h"

#include <cmath>

#include "base/src/fatal.h"
#include "solver/src/mna/detail/device_math.h"
#include "solver/src/mna/detail/limiting.h"
#include "solver/src/mna/wright_omega.h"

namespace solver {

namespace {

using detail::expc;
using detail::kVt;
using detail::signum;
using detail::softplus;
using detail::tanh_c;

[[noreturn]] void node_out_of_range() { base::fatal("stamping: device node beyond the system's unknowns"); }

// Views of x, f and J with ground skipped and node numbers checked against n.
struct Ctx {
  const double* x;
  double* jac;
  double* res;
  std::size_t n;
  double lambda;             // source factor
  std::vector<double>* mem;  // limiting memory or nullptr
  // Raised when a limiter changed a device's input, which means the residual holds a linear
  // extension instead of the device's own current at x.
  bool limited = false;
  BypassRecord* cache;  // bypass records, cache_len of them
  std::size_t cache_len;
  double tol;  // bypass tolerance; > 0 switches the bypass on
  bool symmetric_mos;
  bool symmetric_jfet;
  const OmegaTable* table;  // set when DiodeRs takes omega from the table

  // Node 0 is ground and node k sits at index k - 1: with n = 3, node 3 reads x[2] and node 4 is
  // fatal.
  double v(std::size_t k) const {
    if (k == 0) return 0.0;
    if (k > n) node_out_of_range();
    return x[k - 1];
  }
  void f(std::size_t k, double val) {
    if (k == 0) return;
    if (k > n) node_out_of_range();
    res[k - 1] += val;
  }
  void j(std::size_t r, std::size_t c, double val) {
    if (r == 0 || c == 0) return;
    if (r > n || c > n) node_out_of_range();
    jac[(r - 1) * n + (c - 1)] += val;
  }
  // Current i and conductance g from a to b.
  void two_terminal(std::size_t a, std::size_t b, double i, double g) {
    f(a, i);
    f(b, -i);
    j(a, a, g);
    j(b, b, g);
    j(a, b, -g);
    j(b, a, -g);
  }
  // Null when the bypass is off or the cache has no record for this device. Slots 0 to 2 hold
  // voltages, 3 the current and 4 to 5 derivatives; the Pmos also keeps its orientation in 6 and
  // vsg in 7.
  BypassRecord* record(std::size_t idx) const { return tol > 0.0 && idx < cache_len ? &cache[idx] : nullptr; }
};

void stamp(Ctx& c, const R& d, std::size_t) { c.two_terminal(d.a, d.b, d.g * (c.v(d.a) - c.v(d.b)), d.g); }

void stamp(Ctx& c, const Diode& d, std::size_t idx) {
  const double v = c.v(d.a) - c.v(d.k);
  const double nvt = d.n * kVt;
  double l = v;
  bool limited = false;
  if (c.mem != nullptr) {
    double& m = (*c.mem)[idx];
    // m enters as the voltage left by the previous stamping and leaves as the one used now, so
    // each stamping with memory advances it.
    l = detail::limit_junction(v, m, nvt, d.is_);
    limited = l != v;  // also true when either is a NaN
    m = l;
  }
  double i = 0.0, g = 0.0;
  // A limited diode neither reads nor writes its record, because its i and g belong to l and not
  // to v.
  BypassRecord* rec = limited ? nullptr : c.record(idx);
  if (rec != nullptr && std::fabs(v - (*rec)[0]) <= c.tol) {
    g = (*rec)[4];
    // A hit extends the stored line: with 1 mA and 0.04 S stored at 0.6 V, 0.601 V gives 1.04 mA.
    // The record stays as it is, so the distance is measured from the last full evaluation and
    // small moves cannot add up unnoticed.
    i = (*rec)[3] + g * (v - (*rec)[0]);
  } else {
    double de;
    const double e = expc(l / nvt, &de);
    i = d.is_ * (e - 1.0);
    g = d.is_ / nvt * de;
    if (d.vz) {
      // Reverse breakdown: u reaches 0 at l = -vz and grows as l goes further negative. l enters u
      // with a minus sign and the term is subtracted from i, so the signs cancel and its
      // conductance adds to g.
      const double u = (-l - *d.vz) / nvt;
      double dz;
      const double ez = expc(u, &dz);
      i -= d.is_ * (ez - 1.0);
      g += d.is_ / nvt * dz;
    }
    if (rec != nullptr) {
      (*rec)[0] = v;
      (*rec)[3] = i;
      (*rec)[4] = g;
    }
  }
  c.limited = c.limited || limited;
  // At a limited point the residual carries the linear extension from l back to v.
  c.two_terminal(d.a, d.k, i + g * (v - l), g);
}

// it flows from collector to emitter, while ibe and ibc are the base's junction currents. pol
// mirrors the voltages and currents of a PNP, so one set of equations serves both polarities.
void stamp(Ctx& c, const Bjt& d, std::size_t) {
  const double pol = d.npn ? 1.0 : -1.0;
  const double vbe = pol * (c.v(d.b) - c.v(d.e));
  const double vbc = pol * (c.v(d.b) - c.v(d.c));
  const double nvt = d.nf * kVt;
  // Both expansion voltages must be finite; otherwise the device is evaluated in full at the
  // present voltages.
  const bool linearised = d.lin && std::isfinite(d.lin->first) && std::isfinite(d.lin->second);
  const double pbe = linearised ? d.lin->first : vbe;
  const double pbc = linearised ? d.lin->second : vbc;

  double dbe, dbc;
  const double ebe = expc(pbe / nvt, &dbe);
  const double ebc = expc(pbc / nvt, &dbc);
  const double it = d.is_ * (ebe - ebc);
  const double ibe = d.is_ / d.bf * (ebe - 1.0);
  const double ibc = d.is_ / d.br * (ebc - 1.0);
  double ic = it - ibc;
  double ib = ibe + ibc;
  const double dic_dvbe = d.is_ / nvt * dbe;
  const double dic_dvbc = -d.is_ / nvt * dbc - d.is_ / (d.br * nvt) * dbc;
  const double dib_dvbe = d.is_ / (d.bf * nvt) * dbe;
  const double dib_dvbc = d.is_ / (d.br * nvt) * dbc;
  if (linearised) {
    // First-order expansion around the fixed point: the device is linear.
    ic += dic_dvbe * (vbe - pbe) + dic_dvbc * (vbc - pbc);
    ib += dib_dvbe * (vbe - pbe) + dib_dvbc * (vbc - pbc);
  }

  c.f(d.c, pol * ic);
  c.f(d.b, pol * ib);
  // The emitter takes the negated sum of the other two currents, so the device adds no net
  // current; its Jacobian row below follows the same rule.
  c.f(d.e, -pol * (ic + ib));
  // The polarity enters through the current and the voltages and cancels in J.
  stamp_bjt_row({c.jac, c.n * c.n}, c.n, d, d.c, dic_dvbe, dic_dvbc);
  stamp_bjt_row({c.jac, c.n * c.n}, c.n, d, d.b, dib_dvbe, dib_dvbc);
  stamp_bjt_row({c.jac, c.n * c.n}, c.n, d, d.e, -(dic_dvbe + dib_dvbe), -(dic_dvbc + dib_dvbc));

  if (d.nq > 0.0) {
    // Shot noise, density nq |I|, at the expansion point's currents; no polarity.
    const double nc = d.xc * std::sqrt(d.nq * std::fabs(it));
    const double nb = d.xb * std::sqrt(d.nq * std::fabs(ibe));
    // For a linearised device it and ibe are constants of the expansion point, so this noise needs
    // no Jacobian term.
    c.f(d.c, nc);
    c.f(d.b, nb);
    c.f(d.e, -(nc + nb));
  }
}

// Drain and source trade places by voltage: the higher one acts as the source, so vsd is never
// negative and the equations need only one direction.
void stamp(Ctx& c, const Pmos& d, std::size_t idx) {
  const double vd = c.v(d.d), vg = c.v(d.g), vs = c.v(d.s);
  const bool drain_hi = vd > vs;  // equal voltages: the source is hi
  const std::size_t hi = drain_hi ? d.d : d.s;
  const std::size_t lo = drain_hi ? d.s : d.d;
  const double vhi = drain_hi ? vd : vs;
  const double vlo = drain_hi ? vs : vd;
  const double vsd = vhi - vlo;
  const double vsg = vhi - vg;
  const double orient = drain_hi ? 1.0 : 0.0;

  double i, gm, gds;
  BypassRecord* rec = c.record(idx);
  // The orientation must match because the stored gm and gds belong to a particular hi and lo. A
  // NaN voltage fails the comparisons and forces a full evaluation.
  if (rec != nullptr && (*rec)[6] == orient && std::fabs(vd - (*rec)[0]) <= c.tol &&
      std::fabs(vg - (*rec)[1]) <= c.tol && std::fabs(vs - (*rec)[2]) <= c.tol) {
    gm = (*rec)[4];
    gds = (*rec)[5];
    const double vsd0 = (*rec)[6] == 1.0 ? (*rec)[0] - (*rec)[2] : (*rec)[2] - (*rec)[0];
    i = (*rec)[3] + gds * (vsd - vsd0) + gm * (vsg - (*rec)[7]);
  } else {
    const double t = 1.0 + d.lambda * vsd;
    double sig;
    // vt is added with its own sign: vsg = 1.5 and vt = -0.7 give an argument of 0.8. sig is the
    // slope of the smoothed overdrive and enters gm by the chain rule.
    const double vov = softplus(vsg + d.vt, detail::kMosScale, &sig);
    if (c.symmetric_mos) {
      double sigd;
      // vlo - vg equals vsg - vsd, so a larger vsd lowers vovd; its slope therefore adds to gds
      // but is taken off gm. At vsd = 0 both overdrives are equal and the current is zero.
      const double vovd = softplus(vlo - vg + d.vt, detail::kMosScale, &sigd);
      const double q = d.kp * (vov * vov - vovd * vovd) / 2.0;
      i = q * t;
      gds = d.lambda * q + d.kp * vovd * sigd * t;
      gm = d.kp * (vov * sig - vovd * sigd) * t;
    } else if (vsd < vov) {
      const double q = d.kp * (vov * vsd - vsd * vsd / 2.0);
      i = q * t;
      gds = d.lambda * q + d.kp * (vov - vsd) * t;
      gm = d.kp * vsd * sig * t;
    } else {
      // Both branches meet at vsd = vov: with kp = 1, lambda = 0 and vov = 0.5, each gives i =
      // 0.125 there, and gds agrees as well because the factor vov - vsd vanishes.
      const double q = d.kp * vov * vov / 2.0;
      i = q * t;
      gds = d.lambda * q;
      gm = d.kp * vov * sig * t;
    }
    if (rec != nullptr) *rec = {vd, vg, vs, i, gm, gds, orient, vsg};
  }
  // I flows from hi to lo.
  c.f(hi, i);
  c.f(lo, -i);
  // i depends on the hi voltage through both vsg and vsd, hence gm + gds here. Each row sums to
  // zero, since a common shift of all three voltages changes nothing.
  c.j(hi, hi, gm + gds);
  c.j(hi, d.g, -gm);
  c.j(hi, lo, -gds);
  c.j(lo, hi, -(gm + gds));
  c.j(lo, d.g, gm);
  c.j(lo, lo, gds);
}

// Folds the series resistance into the diode without an extra unknown. is_ and rs must be
// positive, because the formula divides by rs and takes the logarithm of their product.
void stamp(Ctx& c, const DiodeRs& d, std::size_t) {
  const double v = c.v(d.a) - c.v(d.k);
  const double nvt = d.n * kVt;
  // Closed form of i = is (e^((v - i rs)/nVt) - 1): i = nVt/rs w(u) - is.
  const double u = (d.is_ * d.rs + v) / nvt + std::log(d.is_ * d.rs / nvt);
  const double w = c.table != nullptr ? c.table->eval(u) : wright_omega(u);
  // The slope of w(u) is w / (1 + w), and nvt cancels in the conductance; for large w it
  // approaches 1 / rs, so the resistor bounds it.
  c.two_terminal(d.a, d.k, nvt / d.rs * w - d.is_, w / ((1.0 + w) * d.rs));
}

// The lower of drain and source acts as the source, so vds is never negative and a reversed device
// needs no equations of its own.
void stamp(Ctx& c, const Njfet& d, std::size_t) {
  const double vd = c.v(d.d), vg = c.v(d.g), vs = c.v(d.s);
  const bool drain_src = vd < vs;  // equal voltages: the source is src
  const std::size_t src = drain_src ? d.d : d.s;
  const std::size_t drn = drain_src ? d.s : d.d;
  const double vsrc = drain_src ? vd : vs;
  const double vdrn = drain_src ? vs : vd;
  const double vds = vdrn - vsrc;
  const double scale = d.ns > detail::kJfetMinScale ? d.ns : detail::kJfetMinScale;  // NaN too
  const double t = 1.0 + d.lambda * vds;
  const double b2 = 2.0 * d.beta;

  double sig;
  const double vov = softplus(vg - vsrc - d.vp, scale, &sig);
  double i, gm, gds;
  if (c.symmetric_jfet) {
    double sigd;
    const double vovd = softplus(vg - vdrn - d.vp, scale, &sigd);
    const double q = d.beta * (vov * vov - vovd * vovd);
    i = q * t;
    gm = b2 * (vov * sig - vovd * sigd) * t;
    gds = d.lambda * q + b2 * vovd * sigd * t;
  } else if (vds < vov) {
    const double q = b2 * (vov * vds - vds * vds / 2.0);
    i = q * t;
    gm = b2 * vds * sig * t;
    gds = d.lambda * q + b2 * (vov - vds) * t;
  } else {
    i = d.beta * vov * vov * t;
    gm = b2 * vov * sig * t;
    gds = d.lambda * d.beta * vov * vov;
  }
  // I flows from drn to src.
  c.f(drn, i);
  c.f(src, -i);
  c.j(drn, drn, gds);
  c.j(drn, d.g, gm);
  c.j(drn, src, -(gds + gm));
  c.j(src, drn, -gds);
  c.j(src, d.g, -gm);
  // The source voltage lowers both the gate drive and vds, so both derivatives land here.
  c.j(src, src, gds + gm);
  if (d.nb > 0.0) {
    // Channel noise, density nb 2 beta vov (1 + lambda vds), source-side vov in both laws.
    const double w = d.xn * std::sqrt(b2 * d.nb * vov * t);
    // The noise goes into the residual only; the Jacobian keeps the derivatives of the channel
    // current.
    c.f(drn, w);
    c.f(src, -w);
  }
}

void stamp(Ctx& c, const OpAmp& d, std::size_t idx) {
  const double h = d.gain * (c.v(d.p) - c.v(d.m)) / d.vmax;  // normalised input
  double l = h;
  if (c.mem != nullptr) {
    double& m = (*c.mem)[idx];
    // The limiter receives the shared flag itself, and the memory is updated before the return for
    // a grounded output, so such an amplifier still advances its entry.
    l = detail::limit_opamp(h, m, &c.limited);
    m = l;
  }
  if (d.o == 0) return;
  const double t = tanh_c(l);
  const double s = 1.0 - t * t;
  // Slope of vmax tanh(gain (vp - vm) / vmax): vmax cancels, leaving the full gain at l = 0 and
  // almost none in saturation.
  const double mp = s * d.gain;
  // Output node pulled by gout towards vmax tanh(h), linearly extended from l to h.
  c.f(d.o, d.gout * (c.v(d.o) - d.vmax * t - d.vmax * s * (h - l)));
  c.j(d.o, d.o, d.gout);
  c.j(d.o, d.p, -d.gout * mp);
  c.j(d.o, d.m, d.gout * mp);
}

void stamp(Ctx& c, const OpAmp2& d, std::size_t) {
  const double vx = c.v(d.x);
  if (d.x != 0) {
    // Input stage: transconductance gm into x, saturating at +-ilim (|i1| = ilim saturates).
    double i1 = d.gm * (c.v(d.p) - c.v(d.m) + d.voff + d.xn);
    // Written as a negated comparison so that a NaN also counts as saturated. A saturated current
    // is constant, so it gets no Jacobian entries.
    const bool saturated = !(d.ilim > std::fabs(i1));
    if (saturated) i1 = d.ilim * signum(i1);
    c.f(d.x, -i1);
    if (!saturated) {
      c.j(d.x, d.p, -d.gm);
      c.j(d.x, d.m, d.gm);
    }
    // Clamp of conductance gm beyond +-(1 + vmax).
    if (std::fabs(vx) > 1.0 + d.vmax) {
      // With vmax = 10 and vx = 11.5 the excess is 0.5, and gm times 0.5 is drawn out of x,
      // pulling it back towards 11.
      c.f(d.x, d.gm * (vx - (1.0 + d.vmax) * signum(vx)));
      c.j(d.x, d.x, d.gm);
    }
  }
  if (d.o != 0) {
    const bool inside = std::fabs(vx) < d.vmax;
    // A grounded x reads as 0, so vc stays 0 even if vmax is not positive.
    const double vc = inside ? vx : (d.x == 0 ? 0.0 : d.vmax * signum(vx));
    const double y = c.v(d.o) - vc;
    const double t = tanh_c(y / d.vdb);
    // Output follows vc through gout, with a dead band of width vdb and depth kdb.
    c.f(d.o, d.inj + d.gout * (y - d.vdb * d.kdb * t));
    // Derivative of the line above with respect to y. At y = 0 it is gout (1 - kdb), so kdb = 0.9
    // leaves a tenth of gout; far outside the band it returns to gout.
    const double go = d.gout * (1.0 - d.kdb * (1.0 - t * t));
    c.j(d.o, d.o, go);
    // Outside the range vc is held constant, so the output no longer depends on x.
    if (inside) c.j(d.o, d.x, -go);
  }
}

void stamp(Ctx& c, const Isrc& d, std::size_t) {
  // Scaled by the source factor, so source stepping ramps this current; it is pushed into a and
  // drawn from b.
  const double i = c.lambda * d.i;
  c.f(d.a, -i);
  c.f(d.b, i);
}

void stamp(Ctx& c, const Noise& d, std::size_t) {
  // Not scaled by lambda: this current acts in full even while the sources are being stepped.
  c.f(d.a, -d.x);
  c.f(d.b, d.x);
}

void stamp(Ctx& c, const Noise1f& d, std::size_t) {
  c.f(d.a, -d.x);
  c.f(d.b, d.x);
}

// Each pair's current is g times the other pair's voltage, with opposite signs. The powers
// g·vcd·vab and -g·vab·vcd cancel, so the element neither stores nor dissipates energy.
void stamp(Ctx& c, const Gyr& d, std::size_t) {
  const double vcd = c.v(d.c) - c.v(d.d);
  const double vab = c.v(d.a) - c.v(d.b);
  c.f(d.a, d.g * vcd);
  c.f(d.b, -d.g * vcd);
  c.f(d.c, -d.g * vab);
  c.f(d.d, d.g * vab);
  c.j(d.a, d.c, d.g);
  c.j(d.a, d.d, -d.g);
  c.j(d.b, d.c, -d.g);
  c.j(d.b, d.d, d.g);
  c.j(d.c, d.a, -d.g);
  c.j(d.c, d.b, d.g);
  c.j(d.d, d.a, d.g);
  c.j(d.d, d.b, -d.g);
}

void stamp(Ctx& c, const NlCap& d, std::size_t) {
  // q_sat <= 0 keeps the capacitor linear; otherwise the charge levels off at ±q_sat, and the
  // chain rule scales c0 by 1 - t².
  const double qlin = d.c0 * (c.v(d.a) - c.v(d.b));
  double q = qlin, dq = d.c0;
  if (d.q_sat > 0.0) {
    const double t = tanh_c(qlin / d.q_sat);
    q = d.q_sat * t;
    dq = d.c0 * (1.0 - t * t);
  }
  // k turns the charge change since q_prev into a current, and i_prev is subtracted; both previous
  // values stay fixed here, so the conductance is just k dq.
  c.two_terminal(d.a, d.b, d.k * (q - d.q_prev) - d.i_prev, d.k * dq);
}

void stamp_port(Ctx& c, const PortModel& p) {
  const std::size_t k = p.nodes.size();
  if (p.g.size() != k * k || p.i.size() != k) base::fatal("stamping: port model sizes disagree");
  for (std::size_t r = 0; r < k; ++r) {
    const std::size_t pr = p.nodes[r];
    if (pr == 0) continue;
    // Only the port's constant currents follow the source factor; its conductances always act in
    // full. A grounded node has no row, and as a column it adds nothing.
    double sum = c.lambda * p.i[r];
    for (std::size_t col = 0; col < k; ++col) {
      const double g = p.g[r * k + col];
      sum += g * c.v(p.nodes[col]);
      c.j(pr, p.nodes[col], g);
    }
    c.f(pr, sum);
  }
}

Ctx make_ctx(const MnaSystem& sys, std::span<const double> x, std::vector<double>* mem, double lambda,
             std::span<double> jac, std::span<double> res) {
  const std::size_t n = sys.n;
  if (x.size() != n || res.size() != n || jac.size() != n * n) {
    base::fatal("stamping: vector lengths disagree with the system");
  }
  // The memory is indexed by position in the device list, so it needs an entry for each device,
  // even those that never limit.
  if (mem != nullptr && mem->size() < sys.devices.size()) {
    base::fatal("stamping: limiting memory shorter than the device list");
  }
  return Ctx{.x = x.data(),
             .jac = jac.data(),
             .res = res.data(),
             .n = n,
             .lambda = lambda,
             .mem = mem,
             .cache = sys.bypass_cache.data(),
             .cache_len = sys.bypass_cache.size(),
             .tol = sys.bypass_tol,
             .symmetric_mos = sys.symmetric_mos,
             .symmetric_jfet = sys.symmetric_jfet,
             .table = sys.use_omega_table ? &omega_table() : nullptr};
}

// Holds the system's writer guard while its bypass cache can be written.
class CacheWrite {
 public:
  // The condition mirrors Ctx::record: whenever a record could be handed out, the guard is held.
  // Otherwise the null pointer makes both acquire and release no-ops.
  explicit CacheWrite(const MnaSystem& sys)
      : guard_(sys.bypass_tol > 0.0 && !sys.bypass_cache.empty() ? &sys.bypass_guard : nullptr) {
    if (guard_ != nullptr) guard_->acquire();
  }
  ~CacheWrite() {
    if (guard_ != nullptr) guard_->release();
  }
  // A copy would release the guard a second time.
  CacheWrite(const CacheWrite&) = delete;
  CacheWrite& operator=(const CacheWrite&) = delete;

 private:
  const BypassWriterGuard* guard_;
};

}  // namespace

void stamp_bjt_row(std::span<double> jac, std::size_t n, const Bjt& q, std::size_t row, double di_dvbe,
                   double di_dvbc) {
  if (row == 0) return;
  if (row > n || q.b > n || q.e > n || q.c > n || jac.size() != n * n) node_out_of_range();
  double* r = jac.data() + (row - 1) * n;
  // vbe and vbc both rise with the base voltage, so the base column takes both derivatives;
  // emitter and collector each take one, negated. The three entries sum to zero.
  if (q.b != 0) r[q.b - 1] += di_dvbe + di_dvbc;
  if (q.e != 0) r[q.e - 1] -= di_dvbe;
  if (q.c != 0) r[q.c - 1] -= di_dvbc;
}

bool stamp_devices(const MnaSystem& sys, std::span<const double> x, std::vector<double>* limit_memory, double lambda,
                   std::span<double> jac, std::span<double> res) {
  Ctx c = make_ctx(sys, x, limit_memory, lambda, jac, res);
  const CacheWrite cache_write(sys);
  const std::size_t n = sys.n;
  for (std::size_t i = 0; i < n; ++i) {
    // A small conductance from each node to ground keeps a node without other conductance from
    // leaving an empty row. It enters the residual too, so both describe the same circuit.
    jac[i * n + i] += detail::kGmin;
    res[i] += detail::kGmin * x[i];
  }
  const std::size_t count = sys.devices.size();
  for (std::size_t idx = 0; idx < count; ++idx) {
    std::visit([&](const auto& d) { stamp(c, d, idx); }, sys.devices[idx].kind);
  }
  if (sys.port) stamp_port(c, *sys.port);
  return c.limited;
}

void stamp_devices_plain(const MnaSystem& sys, std::span<const double> x, double lambda, std::span<double> jac,
                         std::span<double> res) {
  // Without limiting memory nothing is limited, so there is no flag to return. Neither resistors
  // nor the conductance to ground are added here; a caller that needs them must supply them.
  Ctx c = make_ctx(sys, x, nullptr, lambda, jac, res);
  const CacheWrite cache_write(sys);
  const std::size_t count = sys.devices.size();
  for (std::size_t idx = 0; idx < count; ++idx) {
    std::visit(
        [&]<class K>(const K& d) {
          // Resistors are skipped but still counted in idx, so the other devices find the same
          // bypass records as in stamp_devices.
          if constexpr (!std::is_same_v<K, R>) stamp(c, d, idx);
        },
        sys.devices[idx].kind);
  }
  if (sys.port) stamp_port(c, *sys.port);
}

}  // namespace solver
