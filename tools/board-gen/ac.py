"""Small-signal AC model of the board's three networks, for design checks.

It splits the board the way the simulator does (a component belongs to a network when all its
nets are in the network's allowed set), drives each network the way the engine does (input
nodes as sources behind `input_r`, the corrector loaded by 30 kΩ at its output) and uses the
simulator's linear element models: potentiometers as two track resistors, a closed switch as
10 S, op-amp sections as the macro model (transconductance 0.01 S into an internal node with
gain/GBW set by `gx` and `Cx`, output 100 Ω behind the internal node), the followers' BJTs
linearised at their operating point. Needs python3-numpy.
"""

from __future__ import annotations

import math

import numpy as np

import board as B

OPAMP_GAIN, OPAMP_GBW = 200000.0, 2.5e6
GM, GOUT = 0.01, 0.01
CX = 0.01 / (OPAMP_GBW * 6.283185307179586)
GX = 0.01 / OPAMP_GAIN
VT = 0.02585
FADER_MAP = lambda x: min(max(x, 0.0), 1.0) * 0.993 + 0.0035
LEVEL_MAP = lambda x: min(max(x, 0.0), 1.0) * 0.9985106382978723 + 0.0007446808510638298
SECTIONS = {"B084D": B.QUAD_SECTIONS, "B082D": B.DUAL_SECTIONS}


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


class Network:
    """One network's MNA matrices G + sC, with the input and output nodes."""

    def __init__(self, board: B.Board, variant: str, pots: dict[str, float], eq: int = 1):
        self.comps = members(board, variant)
        self.inputs = {"front": ["IN_HOT", "IN_COLD"], "corrector": ["EQ_IN", "IN_COLD"],
                       "back": ["EQ_OUT", "IN_COLD"]}[variant]
        nets = {n for c in self.comps for n in c.pins.values()} | set(self.inputs)
        names = sorted(nets - {"GND"})
        for c in self.comps:
            for sec in SECTIONS.get(c.part, []):
                if sec[2] in c.pins:
                    names.append(B.section_node(c.ref, sec[2]))
        self.idx = {n: i for i, n in enumerate(names)}
        n = len(names)
        self.G = np.zeros((n, n))
        self.C = np.zeros((n, n))
        self.pots = pots
        self.eq = eq
        for c in self.comps:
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

    def _stamp(self, c: B.Comp):
        p = c.pins
        if c.part == "R":
            self._g(p["1"], p["2"], 1.0 / B.parse_value(c.value))
        elif c.part == "C":
            self._g(p["1"], p["2"], B.parse_value(c.value), self.C)
        elif c.part == "R_Potentiometer":
            r = B.parse_value(c.value)
            pos = min(max(self.pots.get(c.ref, 0.5), 1e-6), 0.999999)
            self._g(p["1"], p["2"], 1.0 / (r * pos))
            self._g(p["2"], p["3"], 1.0 / (r * (1 - pos)))
        elif c.part == "SW_SPDT":
            self._g(p["2"], p["1"] if self.eq else p["3"], 10.0)
        elif c.part in SECTIONS:
            for pp, pm, po in SECTIONS[c.part]:
                if po not in p:
                    continue
                x = B.section_node(c.ref, po)
                # Internal node: gm·(Vp − Vm) flows in, gx and Cx to ground.
                self._vccs("GND", x, p[pp], p[pm], GM)
                self._g(x, "GND", GX)
                self._g(x, "GND", CX, self.C)
                # Output: gout·(Vo − Vx) leaves the output node.
                io, ix = self.idx[p[po]], self.idx[x]
                self.G[io, io] += GOUT
                self.G[io, ix] -= GOUT
        elif c.part == "KC509":
            gm, gpi = follower_small_signal()
            self._vccs(p["1"], p["3"], p["2"], p["3"], gm)
            self._g(p["2"], p["3"], gpi)
        elif c.part == "D":
            pass  # clip detector: off at rest
        else:
            raise ValueError(c.part)

    def response(self, freqs, values=(1.0, 0.0)):
        """Node voltages per frequency for the given input-source values."""
        rhs = np.zeros(len(self.idx), dtype=complex)
        for name, v in zip(self.inputs, values):
            rhs[self.idx[name]] += v * self.g_in
        out = []
        for f in freqs:
            out.append(np.linalg.solve(self.G + 2j * math.pi * f * self.C, rhs))
        return np.array(out)

    def v(self, sol, net):
        return sol[:, self.idx[net]]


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


def corrector_gain(board, freqs, faders, eq=1):
    pots = {board.faders[k]: FADER_MAP(x) for k, x in enumerate(faders)}
    for k, (_, ta, tb, _, _) in enumerate(B.BANDS):
        pots[board.trims_a[k]] = ta
        pots[board.trims_b[k]] = tb
    net = Network(board, "corrector", pots, eq)
    sol = net.response(freqs)
    return net.v(sol, "EQ_OUT")


def back_gain(board, freqs, level):
    net = Network(board, "back", {board.level_pot: LEVEL_MAP(1.0 - level)})
    sol = net.response(freqs)
    return net.v(sol, "OUT_HOT") - net.v(sol, "OUT_COLD")


def db(h):
    return 20.0 * np.log10(np.abs(h))
