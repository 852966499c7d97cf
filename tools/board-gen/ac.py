"""Small-signal AC model of the board's three networks, for design checks.

It splits the board the way the simulator does (a component belongs to a network when all its
nets are in the network's allowed set), drives each network the way the engine does (input
nodes as sources behind `input_r`, the corrector loaded by 30 kΩ at its output) and uses the
simulator's linear element models: potentiometers as two track resistors, a closed switch as
10 S, op-amp sections as their macro models (an input transconductance into an internal node
with its conductance and capacitance to ground, the output following that node through the
output resistance), the front's transistors linearised at their operating point.

A network can also be built as the simulator runs it at a sample rate fs: the band capacitors
prewarped by their band's factor, every other capacitance (the op-amps' internal nodes) as it
is. The trapezoidal rule then gives at f exactly the analogue response of that circuit at
fs/π·tan(πf/fs) (`warp`). Needs python3-numpy.
"""

from __future__ import annotations

import math

import numpy as np

import board as B

OPAMP_GAIN, OPAMP_GBW = 200000.0, 2.5e6
VT = 0.02585
KT4 = 1.6567788e-20
FADER_MAP = lambda x: min(max(x, 0.0), 1.0) * 0.993 + 0.0035
LEVEL_MAP = lambda x: min(max(x, 0.0), 1.0) * 0.9985106382978723 + 0.0007446808510638298


def simple_macro():
    """The options-driven macro of the quad and dual parts: (gm, gx, cx, gout, g_in, vn2)."""
    return 0.01, 0.01 / OPAMP_GAIN, 0.01 / (OPAMP_GBW * 2 * math.pi), 0.01, 0.0, 1.225e-15


def extcomp_macro(cc: float):
    """The externally compensated part: unity-gain frequency 0.003 / Cc on a 30 pF node."""
    gm = (0.003 / cc) * 2 * math.pi * 3e-11
    return gm, gm / 45000.0, 3e-11, 1 / 150.0, 4e-6, 1e-16


# part -> (sections, model); the fixed macro row is (gm, gx, cx, gout, g_in, vn2).
SECTIONS = {B.QUAD: B.QUAD_SECTIONS, B.DUAL: B.DUAL_SECTIONS, B.SINGLE: B.SINGLE_SECTIONS,
            B.EXTCOMP: B.EXTCOMP_SECTIONS}
SINGLE_ROW = (3.141592653589793e-4, 3.141592653589793e-4 / 300000.0, 1e-11, 1 / 50.0, 0.0, 1.44e-16)


def compensation(board: B.Board) -> tuple[dict[str, float], set[str]]:
    """The simulator's search for the externally compensated parts: Cc of each (the capacitor on
    its pin 12) and the refs folded into the op-amp model (capacitors on pins 12 and 9,
    resistors on pin 3)."""
    cc, folded = {}, set()
    for p in board.comps:
        if p.part != B.EXTCOMP:
            continue
        for q in board.comps:
            if q.ref == p.ref:
                continue
            nets = {q.pins.get("1"), q.pins.get("2")} - {None}
            if q.part == "R" and p.pins.get("3") in nets:
                folded.add(q.ref)
            elif q.part == "C":
                if p.pins.get("12") in nets:
                    folded.add(q.ref)
                    cc[p.ref] = B.parse_value(q.value)
                elif p.pins.get("9") in nets:
                    folded.add(q.ref)
    return cc, folded


def allowed_nets(board: B.Board, variant: str) -> set[str]:
    base = {B.RAIL_POS, B.RAIL_NEG, "GND"}
    if variant == "front":
        return base | set(board.front_nodes)
    if variant == "corrector":
        return base | {"EQ_IN", "IN_COLD"} | set(board.corrector_nodes)
    return base | {"EQ_OUT", "IN_COLD"} | set(board.back_nodes) | set(board.slow_nodes)


def members(board: B.Board, variant: str) -> list[B.Comp]:
    allowed = allowed_nets(board, variant)
    return [c for c in board.comps if c.pins and set(c.pins.values()) <= allowed]


def prewarp_factor(f0: float, fs: float | None) -> float:
    """The band-capacitor factor of the simulator at fs (1 for the analogue circuit)."""
    if fs is None:
        return 1.0
    w = (f0 * math.pi) / fs
    return w / math.tan(w) if w < 1.5 else 1.0


def warp(freqs, fs: float | None):
    """The analogue frequency at which the prewarped circuit gives the time-domain response at f."""
    f = np.asarray(freqs, dtype=float)
    return f if fs is None else fs / math.pi * np.tan(math.pi * f / fs)


class Network:
    """One network's MNA matrices G + sC, with its input nodes, noise sources and node names."""

    def __init__(self, board: B.Board, variant: str, pots: dict[str, float], eq: int = 1,
                 fs: float | None = None):
        self.comps = members(board, variant)
        self.inputs = {"front": ["IN_HOT", "IN_COLD"], "corrector": ["EQ_IN", "IN_COLD"],
                       "back": ["EQ_OUT", "IN_COLD"]}[variant]
        self.cc, self.folded = compensation(board)
        self.cap_factor = {ref: prewarp_factor(B.BANDS[k][0], fs)
                           for ref, k in zip(board.band_caps, board.cap_bands)}
        nets = {n for c in self.comps for n in c.pins.values()} | set(self.inputs)
        names = sorted(nets - {"GND"})
        self.internal = []
        for c in self.comps:
            for sec in SECTIONS.get(c.part, []):
                if sec[2] in c.pins:
                    self.internal.append(B.section_node(c.ref, sec[2]))
        names += self.internal
        self.idx = {n: i for i, n in enumerate(names)}
        n = len(names)
        self.G = np.zeros((n, n))
        self.C = np.zeros((n, n))
        self.pots = pots
        self.eq = eq
        self.noise = []  # (node a, node b or None, current density A²/Hz) or ("v", x, gm, vn2)
        self.pot_stamps, self.switch_stamp = {}, None
        for c in self.comps:
            if c.ref not in self.folded:
                self._stamp(c)
        for rail in (B.RAIL_POS, B.RAIL_NEG):
            if rail in self.idx:
                self._g(rail, "GND", 10.0)
        if variant == "front":
            r_in = 100.0
        elif variant == "corrector":
            r_in = 0.01
            self._g("EQ_OUT", "GND", 1 / 30000.0)
        else:
            r_in = 0.01
        self.g_in = 1.0 / r_in
        for name in self.inputs:
            self._g(name, "GND", self.g_in)

    def _i(self, net):
        return None if net == "GND" else self.idx[net]

    def _g(self, a, b, g, m=None):
        m = self.G if m is None else m
        ia, ib = self._i(a), self._i(b)
        if ia is not None:
            m[ia, ia] += g
        if ib is not None:
            m[ib, ib] += g
        if ia is not None and ib is not None:
            m[ia, ib] -= g
            m[ib, ia] -= g

    def _r(self, a, b, r):
        self._g(a, b, 1.0 / r)
        self.noise.append((a, b, KT4 / r))

    def _vccs(self, out_p, out_m, in_p, in_m, g):
        """Current g·(V(in_p) − V(in_m)) leaving node out_p and entering out_m."""
        for o, so in ((out_p, 1.0), (out_m, -1.0)):
            io = self._i(o)
            if io is None:
                continue
            for i, si in ((in_p, 1.0), (in_m, -1.0)):
                ii = self._i(i)
                if ii is not None:
                    self.G[io, ii] += so * si * g

    def _opamp(self, c: B.Comp, row):
        gm, gx, cx, gout, g_in, vn2 = row
        p = c.pins
        for pp, pm, po in SECTIONS[c.part]:
            if po not in p:
                continue
            x = B.section_node(c.ref, po)
            # Internal node: gm·(Vp − Vm) flows in, gx and cx to ground.
            self._vccs("GND", x, p[pp], p[pm], gm)
            self._g(x, "GND", gx)
            self._g(x, "GND", cx, self.C)
            # Output: gout·(Vo − Vx) leaves the output node.
            io, ix = self.idx[p[po]], self.idx[x]
            self.G[io, io] += gout
            self.G[io, ix] -= gout
            if g_in:
                self._g(p[pp], p[pm], g_in)
            self.noise.append(("v", x, gm, vn2))

    def _stamp(self, c: B.Comp):
        p = c.pins
        if c.part == "R":
            self._r(p["1"], p["2"], B.parse_value(c.value))
        elif c.part == "C":
            self._g(p["1"], p["2"], B.parse_value(c.value) * self.cap_factor.get(c.ref, 1.0), self.C)
        elif c.part == "R_Potentiometer":
            r = B.parse_value(c.value)
            pos = min(max(self.pots.get(c.ref, 0.5), 1e-6), 0.999999)
            self._r(p["1"], p["2"], r * pos)
            self._r(p["2"], p["3"], r * (1 - pos))
            self.pot_stamps[c.ref] = (p["1"], p["2"], p["3"], r, pos)
        elif c.part == "SW_SPDT":
            self._g(p["2"], p["1"] if self.eq else p["3"], 10.0)
            self.switch_stamp = (p["1"], p["2"], p["3"])
        elif c.part in (B.QUAD, B.DUAL):
            self._opamp(c, simple_macro())
        elif c.part == B.SINGLE:
            self._opamp(c, SINGLE_ROW)
        elif c.part == B.EXTCOMP:
            self._opamp(c, extcomp_macro(self.cc[c.ref]))
        elif c.part == "KC509":
            gm, gpi = follower_small_signal()
            self._vccs(p["1"], p["3"], p["2"], p["3"], gm)
            self._g(p["2"], p["3"], gpi)
        elif c.part == "D":
            pass  # clip detector: off at rest
        else:
            raise ValueError(c.part)

    def set_controls(self, pots: dict[str, float], eq: int) -> None:
        """Moves potentiometers and the switch in place (the noise list keeps the old values)."""
        for ref, pos in pots.items():
            a, w, c, r, old = self.pot_stamps[ref]
            pos = min(max(pos, 1e-6), 0.999999)
            if pos == old:
                continue
            self._g(a, w, 1.0 / (r * pos) - 1.0 / (r * old))
            self._g(w, c, 1.0 / (r * (1 - pos)) - 1.0 / (r * (1 - old)))
            self.pot_stamps[ref] = (a, w, c, r, pos)
        if self.switch_stamp and eq != self.eq:
            on, common, off = self.switch_stamp
            self._g(common, on if self.eq else off, -10.0)
            self._g(common, on if eq else off, 10.0)
            self.eq = eq

    def matrices(self, freqs):
        s = 2j * math.pi * np.asarray(freqs, dtype=float)
        return self.G[None, :, :] + s[:, None, None] * self.C[None, :, :]

    def response(self, freqs, values=(1.0, 0.0)):
        """Node voltages per frequency (rows) for the given input-source values."""
        rhs = np.zeros(len(self.idx), dtype=complex)
        for name, v in zip(self.inputs, values):
            rhs[self.idx[name]] += v * self.g_in
        a = self.matrices(freqs)
        return np.linalg.solve(a, np.broadcast_to(rhs, (len(a), len(rhs)))[:, :, None])[:, :, 0]

    def v(self, sol, net):
        return sol[:, self.idx[net]]

    def output_noise(self, freqs, out: str) -> np.ndarray:
        """Noise density at `out` (V²/Hz per frequency) from every resistor's thermal noise and
        every op-amp section's input voltage noise, through the adjoint system."""
        a = self.matrices(freqs)
        e = np.zeros((len(a), len(self.idx), 1), dtype=complex)
        e[:, self.idx[out], 0] = 1.0
        y = np.linalg.solve(np.transpose(a, (0, 2, 1)), e)[:, :, 0]  # y_i = V(out) per unit current into i
        total = np.zeros(len(a))
        for src in self.noise:
            if src[0] == "v":
                _, x, gm, vn2 = src
                total += np.abs(gm * y[:, self.idx[x]]) ** 2 * vn2
            else:
                na, nb, s2 = src
                h = (y[:, self.idx[na]] if na != "GND" else 0) - (y[:, self.idx[nb]] if nb != "GND" else 0)
                total += np.abs(h) ** 2 * s2
        return total

    def noise_gain(self, freqs, opamp_x: str, out: str) -> np.ndarray:
        """|V(out)| per volt of input voltage in series with one op-amp section's + input."""
        a = self.matrices(freqs)
        e = np.zeros((len(a), len(self.idx), 1), dtype=complex)
        e[:, self.idx[out], 0] = 1.0
        y = np.linalg.solve(np.transpose(a, (0, 2, 1)), e)[:, :, 0]
        gm = next(src[2] for src in self.noise if src[0] == "v" and src[1] == opamp_x)
        return np.abs(gm * y[:, self.idx[opamp_x]])


def follower_small_signal():
    """gm and base conductance of the input followers at their operating point: base at
    −Ib·(1k + 100 Ω), emitter through 15 kΩ to −15 V; is = 1e-14, n = 1, bf = 300."""
    i_c = 1e-3
    for _ in range(50):
        vbe = VT * math.log(i_c / 1e-14)
        i_b = i_c / 300.0
        i_e = (-i_b * 1100.0 - vbe + 15.0) / 15000.0
        i_c = i_e * 300.0 / 301.0
    return i_c / VT, i_c / (300.0 * VT)


def front_gain(board, freqs):
    net = Network(board, "front", {board.further_pot: 0.5})
    sol = net.response(freqs, (0.5, -0.5))
    return net.v(sol, "EQ_IN")


def corrector_pots(board, faders):
    pots = {board.faders[k]: FADER_MAP(x) for k, x in enumerate(faders)}
    for k, band in enumerate(B.BANDS):
        pots[board.trims_a[k]] = band[1]
        pots[board.trims_b[k]] = band[2]
    return pots


def corrector(board, faders, eq=1, fs=None) -> Network:
    """The corrector network with the given faders: built once per board and rate, then only
    its faders and switch are moved."""
    cache = board.__dict__.setdefault("_networks", {})
    if fs not in cache:
        cache[fs] = Network(board, "corrector", corrector_pots(board, [0.5] * len(board.faders)), 1, fs)
    net = cache[fs]
    net.set_controls({board.faders[k]: FADER_MAP(x) for k, x in enumerate(faders)}, eq)
    return net


def corrector_gain(board, freqs, faders, eq=1, fs=None):
    """Corrector output over input at f: the analogue circuit, or the simulator at rate fs."""
    net = corrector(board, faders, eq, fs)
    return net.v(net.response(warp(freqs, fs)), "EQ_OUT")


def back_gain(board, freqs, level):
    net = Network(board, "back", {board.level_pot: LEVEL_MAP(1.0 - level)})
    sol = net.response(freqs)
    return net.v(sol, "OUT_HOT") - net.v(sol, "OUT_COLD")


def db(h):
    return 20.0 * np.log10(np.abs(h))
