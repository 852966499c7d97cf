"""The ten-band twin board (solver/data/m12/): the 29-band board's architecture with octave
bands, 47 kΩ faders, fixed gyrator resistors (no trimmers) and a back network without a clip
detector. The free resistors are tuned against board-gen's small-signal model (ac.py):

  R_S per band   -> ±12 dB at the band's centre with the other faders centred
  R_B per band   -> the boost peak on the band's centre
  receiver gain  -> 0 dB overall at 1 kHz with the level pot at its default position

Net names, the rails, the inputs, the EQ switch and the fixed net are those of the 29-band
board (X = EQ_IN, the corrector input; Y = EQ_OUT, the back input; Z = IN_COLD).
"""

from __future__ import annotations

import math
from dataclasses import dataclass, field

import numpy as np

from common import B, Parts, board_gen, section_node, words

import ac  # noqa: E402  (tools/board-gen)

# Band table: centre (Hz) and the nominal capacitors in stored order; the first one or two
# (in parallel) are the gyrator capacitor C_G, the rest the series capacitor C_S.
BANDS = [
    (31.5, ["330n"], ["330n"]),
    (63, ["150n", "15n"], ["150n"]),
    (125, ["68n", "15n"], ["68n"]),
    (250, ["33n", "10n"], ["47n"]),
    (500, ["10n", "10n"], ["22n"]),
    (1000, ["10n"], ["10n"]),
    (2000, ["4n7", "470p"], ["4n7"]),
    (4000, ["2n2", "330p"], ["2n2"]),
    (8000, ["1n", "220p"], ["1n"]),
    (16000, ["680p"], ["680p"]),
]

FADER = "47k"
LEVEL_POT = "47k"
R_IN = 4700.0              # summing amplifier input and feedback resistors
R_S_START = 470.0
R_LEVEL = 10000.0          # level stage arms
LEVEL_DEFAULT = 0.5127809361702128   # level pot position of the option record
OPAMP = "MAC156"           # corrector op-amps: macro row without dead band (linear when unlimited)
TARGET_DB = 12.0

POT_MAP = lambda x: min(max(x, 0.0), 1.0) * 0.9985106382978723 + 0.0007446808510638298  # 47 kΩ
ac.SECTIONS.setdefault(OPAMP, [("3", "2", "6")])
# The macro row of the simulator: gm, output resistance, open-loop gain and the capacitance
# of the internal node.
MAC156 = dict(gm=3.141592653589793e-4, rout=50.0, a0=300000.0, cx=1e-11)


@dataclass
class Design:
    r_s: list[float]
    r_b_scale: list[float]
    r_front_fb: float = 22100.0


@dataclass
class Twin:
    comps: list
    faders: list[str]
    band_caps: list[str]
    level_pot: str
    unlimited_opamps: list[str]
    linearized: list[str]
    front_nodes: list[str]
    corrector_nodes: list[str]
    back_nodes: list[str]
    slow_nodes: list[str] = field(default_factory=list)
    front_refs: list[str] = field(default_factory=list)
    back_refs: list[str] = field(default_factory=list)
    further_pot: str = ""


class Network(ac.Network):
    """board-gen's AC model with the corrector's macro op-amp row."""

    def _stamp(self, c):
        if c.part != OPAMP:
            return super()._stamp(c)
        p, m = c.pins, MAC156
        x = section_node(c.ref, "6")
        self._vccs("GND", x, p["3"], p["2"], m["gm"])
        self._g(x, "GND", m["gm"] / m["a0"])
        self._g(x, "GND", m["cx"], self.C)
        io, ix = self.idx[p["6"]], self.idx[x]
        self.G[io, io] += 1.0 / m["rout"]
        self.G[io, ix] -= 1.0 / m["rout"]


def farads(values):
    return sum(B.parse_value(v) for v in values)


def build(d: Design) -> Twin:
    p = Parts()
    dual_power = {"p8": B.RAIL_POS, "p4": B.RAIL_NEG}
    # Front: emitter followers and a balanced receiver of fixed gain.
    p.R("R101", "1k", "IN_HOT", "FE_B1")
    p.R("R102", "1k", "IN_COLD", "FE_B2")
    p.add("Q101", "KC509", "KC509", p1=B.RAIL_POS, p2="FE_B1", p3="FE_E1")
    p.add("Q102", "KC509", "KC509", p1=B.RAIL_POS, p2="FE_B2", p3="FE_E2")
    p.R("R103", "15k", "FE_E1", B.RAIL_NEG)
    p.R("R104", "15k", "FE_E2", B.RAIL_NEG)
    p.R("R105", 22100.0, "FE_E1", "FE_P")
    p.R("R107", 22100.0, "FE_E2", "FE_N")
    r_fb = B.nearest(d.r_front_fb, B.E192)
    p.R("R106", r_fb, "FE_P", "GND")
    p.R("R108", r_fb, "FE_N", "EQ_IN")
    p.add("U101", "B082D", "B082D", p3="FE_P", p2="FE_N", p1="EQ_IN", p5="GND", p6="GND", **dual_power)
    front_refs = p.refs()
    front = ["IN_HOT", "IN_COLD", "FE_B1", "FE_B2", "FE_E1", "FE_E2", "FE_P", "FE_N", "EQ_IN",
             section_node("U101", "1")]

    # Corrector: the summing amplifier U211 with the ten bands between its inputs.
    p.R("R201", R_IN, "EQ_IN", "SUM_P")
    p.R("R202", R_IN, "SUM_OUT", "SUM_N")
    corr = ["SUM_P", "SUM_N", "SUM_OUT", "EQ_OUT"]
    faders, caps, opamps = [], [], []
    cap_no = 0
    for k, (f0, c_g_vals, c_s_vals) in enumerate(BANDS):
        b = f"B{k + 1:02d}"
        w, a, g, o = (f"{b}_{x}" for x in "WAGO")
        faders.append(p.add(f"RV{201 + k}", FADER, "R_Potentiometer", p1="SUM_P", p2=w, p3="SUM_N"))
        for vals, (na, nb) in ((c_g_vals, (a, g)), (c_s_vals, (w, a))):
            for v in vals:
                caps.append(p.C(f"C{201 + cap_no}", v, na, nb))
                cap_no += 1
        r_s = B.nearest(d.r_s[k], B.E192)
        p.R(f"R{401 + k}", r_s, o, a)
        r_b = B.nearest(gyrator_rb(f0, r_s, farads(c_g_vals), farads(c_s_vals)) * d.r_b_scale[k], B.E192)
        p.R(f"R{301 + k}", r_b, g, "GND")
        u = f"U{201 + k}"
        opamps.append(p.add(u, OPAMP, OPAMP, p3=g, p2=o, p6=o, p7=B.RAIL_POS, p4=B.RAIL_NEG))
        corr += [w, a, g, o, section_node(u, "6")]
    opamps.append(p.add("U211", OPAMP, OPAMP, p3="SUM_P", p2="SUM_N", p6="SUM_OUT", p7=B.RAIL_POS,
                        p4=B.RAIL_NEG))
    corr.append(section_node("U211", "6"))
    p.add("SW501", "EQ", "SW_SPDT", p1="SUM_OUT", p2="EQ_OUT", p3="EQ_IN")

    # Back: inverting level stage with the level pot between its arms, and an inverter.
    back_first = len(p.comps)
    p.R("R501", R_LEVEL, "EQ_OUT", "LV_A")
    p.add("RV501", LEVEL_POT, "R_Potentiometer", p1="LV_A", p2="LV_N", p3="LV_B")
    p.R("R502", R_LEVEL, "LV_B", "OUT_COLD")
    p.R("R503", "10k", "OUT_COLD", "OUT_INV")
    p.R("R504", "10k", "OUT_INV", "OUT_HOT")
    p.add("U501", "B082D", "B082D", p3="GND", p2="LV_N", p1="OUT_COLD", p5="GND", p6="OUT_INV",
          p7="OUT_HOT", **dual_power)
    back = ["LV_A", "LV_N", "LV_B", "OUT_COLD", "OUT_INV", "OUT_HOT", section_node("U501", "1"),
            section_node("U501", "7")]
    return Twin(comps=p.comps, faders=faders, band_caps=caps, level_pot="RV501",
                unlimited_opamps=opamps, linearized=["Q101", "Q102"], front_nodes=front,
                corrector_nodes=corr, back_nodes=back, front_refs=front_refs,
                back_refs=p.refs(back_first))


def gyrator_rb(f0, r_s, c_g, c_s):
    w = 2.0 * math.pi * f0
    return 1.0 / (w * w * r_s * c_g * c_s)


def corrector_gain(t: Twin, freqs, faders, eq=1):
    pots = {t.faders[k]: POT_MAP(x) for k, x in enumerate(faders)}
    net = Network(t, "corrector", pots, eq)
    return net.v(net.response(freqs), "EQ_OUT")


def band_curve(t, k, x, freqs):
    faders = [0.5] * len(BANDS)
    faders[k] = x
    return corrector_gain(t, freqs, faders)


def peak_freq(t, k):
    f0 = BANDS[k][0]
    freqs = f0 * np.exp(np.linspace(-0.4, 0.4, 81))
    g = ac.db(band_curve(t, k, 1.0, freqs))
    i = int(np.argmax(g))
    if 0 < i < len(freqs) - 1:
        a, b, c = g[i - 1], g[i], g[i + 1]
        shift = 0.5 * (a - c) / (a - 2 * b + c)
        return float(f0 * math.exp(np.log(freqs[i] / f0) + shift * 0.01))
    return float(freqs[i])


def overall_db(t, freqs=np.array([1000.0])):
    front = Network(t, "front", {})
    eq_in = front.v(front.response(freqs, (0.5, -0.5)), "EQ_IN")
    back = Network(t, "back", {t.level_pot: LEVEL_DEFAULT})
    sb = back.response(freqs)
    out = back.v(sb, "OUT_HOT") - back.v(sb, "OUT_COLD")
    return ac.db(eq_in * corrector_gain(t, freqs, [0.5] * len(BANDS)) * out)


def design(log=print) -> Design:
    d = Design(r_s=[R_S_START] * len(BANDS), r_b_scale=[1.0] * len(BANDS))
    target = 10 ** (TARGET_DB / 20)
    for r in range(10):
        t = build(d)
        worst = 0.0
        for k, (f0, _, _) in enumerate(BANDS):
            if r % 2 == 0:
                fp = peak_freq(t, k)
                d.r_b_scale[k] *= (fp / f0) ** 2
                worst = max(worst, abs(fp / f0 - 1) * 100)
            else:
                g = abs(band_curve(t, k, 1.0, np.array([f0]))[0])
                step = ((g - 1) / (target - 1)) if g > 1 else 0.5
                d.r_s[k] = min(max(d.r_s[k] * step, 10.0), 20000.0)
                worst = max(worst, abs(20 * math.log10(g) - TARGET_DB))
        log(f"twin round {r}: worst {'centre error %' if r % 2 == 0 else 'boost error dB'} {worst:.3f}")
    for _ in range(3):
        err = overall_db(build(d))[0]
        d.r_front_fb *= 10 ** (-err / 20)
    log(f"twin receiver feedback {d.r_front_fb:.0f} ohms, overall {overall_db(build(d))[0]:+.3f} dB at 1 kHz")
    return d


def table(t: Twin, out) -> None:
    p = lambda s="": print(s, file=out)
    p("band  centre Hz   peak Hz   err %   boost dB   cut dB")
    for k, (f0, _, _) in enumerate(BANDS):
        fp = peak_freq(t, k)
        up = ac.db(band_curve(t, k, 1.0, np.array([f0])))[0]
        dn = ac.db(band_curve(t, k, 0.0, np.array([f0])))[0]
        p(f"{k:4d}  {f0:9.1f}  {fp:8.1f}  {100 * (fp / f0 - 1):+6.2f}   {up:+7.2f}  {dn:+7.2f}")
    freqs = np.exp(np.linspace(math.log(20), math.log(20000), 121))
    flat = ac.db(corrector_gain(t, freqs, [0.5] * len(BANDS)))
    p(f"faders centred, 20 Hz..20 kHz: {flat.min():+.4f}..{flat.max():+.4f} dB")
    p(f"overall at the default level, 1 kHz: {overall_db(t)[0]:+.3f} dB")


def model(log=print):
    t = build(design(log))
    items = [
        ("netlist", "M12_NETLIST", "@board.net"),
        ("list", "M12_FADERS", words(t.faders)),
        ("list", "M12_BAND_CAPS", words(t.band_caps)),
        ("text", "M12_LEVEL_POT", t.level_pot),
        ("list", "M12_UNLIMITED_OPAMPS", words(t.unlimited_opamps)),
        ("list", "M12_LINEARIZED", words(t.linearized)),
        ("text", "M12_CORRECTOR_IN", "EQ_IN"),
        ("text", "M12_BACK_IN", "EQ_OUT"),
        ("text", "M12_FRONT_OUT", "EQ_IN"),
        ("text", "M12_CORRECTOR_OUT", "EQ_OUT"),
        ("text", "M12_OUT_POS", "OUT_HOT"),
        ("text", "M12_OUT_NEG", "OUT_COLD"),
        ("text", "M12_BLOCK_M0", "vstup"),
        ("text", "M12_BLOCK_M1", "korektor"),
        ("text", "M12_BLOCK_M2", "vystup"),
        ("list", "M12_LIST_M0", words(t.front_nodes)),
        ("list", "M12_LIST_M1", words(t.corrector_nodes)),
        ("list", "M12_LIST_M2", words(t.back_nodes)),
        # low_gain_board_options: the corrector alone, driven at its input as an extra input.
        ("list", "M12_LOW_GAIN_EXCLUDED_A", words(t.front_refs)),
        ("list", "M12_LOW_GAIN_EXCLUDED_B", words(t.back_refs)),
        ("text", "M12_LOW_GAIN_AUX", "EQ_IN"),
        ("list", "M12_LOW_GAIN_LINEARIZED", words(t.linearized)),
    ]
    return t, {"board.net": board_gen.netlist_text(t)}, items
