"""The 29-band board: band table, design equations and the component list.

Everything the netlist and the stored name lists hold is derived here from one band table
(BANDS) and a handful of design constants, so a redesign is an edit of this file and a rerun
of gen.py.

Signal path of one board (nets in capitals):
  front      IN_HOT/IN_COLD -> emitter followers Q101/Q102 -> balanced receiver U101A -> EQ_IN
  corrector  two summing stages in cascade; stage i: input -> Ri -> SUMi_P (+ of U23x);
             SUMi_OUT -> Rf -> SUMi_N (-); stage 1 fed from EQ_IN, stage 2 from SUM1_OUT.
             band k on stage 1 + k mod 2: fader from SUMi_P (pin 1, cut) to SUMi_N (pin 3,
             boost), wiper -> C_S -> gyrator (C_G to the follower input, R_B + trim A to
             ground, follower output -> R_S + trim B back to the C_S node);
             SW501: EQ_OUT = SUM2_OUT (EQ on) or EQ_IN (EQ off)
  back       EQ_OUT -> level stage U501A (47k level pot between the input and feedback
             arms) -> OUT_COLD; inverter U501B -> OUT_HOT; clip detector on both legs -> CLIP
"""

from __future__ import annotations

import math
from dataclasses import dataclass, field

# --- band table: centre (Hz), trim A, trim B, the band's capacitors, their roles -----------
# The capacitors are listed in the stored band-capacitor order; the role string says for each
# whether it is part of the gyrator capacitor C_G (G) or of the series capacitor C_S (S), the
# capacitors of one role in parallel.
BANDS = [
    (31.5, 0.633629, 0.101166, ["470n", "470n"], "GS"),
    (40, 0.796776, 0.144196, ["330n", "330n"], "GS"),
    (50, 0.770492, 0.124542, ["220n", "330n"], "GS"),
    (63, 0.580395, 0.337128, ["220n", "330n"], "GS"),
    (80, 0.649279, 0.405121, ["150n", "33n", "220n"], "GGS"),
    (100, 0.507704, 0.443329, ["150n", "220n"], "GS"),
    (125, 0.587767, 0.413239, ["100n", "22n", "150n"], "GGS"),
    (160, 0.436886, 0.3685, ["100n", "150n"], "GS"),
    (200, 0.617919, 0.451324, ["68n", "100n"], "GS"),
    (250, 0.43453, 0.355499, ["47n", "15n", "100n"], "GGS"),
    (315, 0.76602, 0.381927, ["47n", "47n"], "GS"),
    (400, 0.593326, 0.410187, ["33n", "4n7", "47n"], "GGS"),
    (500, 0.61659, 0.454376, ["33n", "33n"], "GS"),
    (630, 0.582993, 0.359772, ["22n", "33n"], "GS"),
    (800, 0.650125, 0.354095, ["15n", "3n3", "22n"], "GGS"),
    (1000, 0.50716, 0.436188, ["15n", "22n"], "GS"),
    (1250, 0.584021, 0.298798, ["10n", "2n2", "15n"], "GGS"),
    (1600, 0.433805, 0.292816, ["10n", "15n"], "GS"),
    (2000, 0.505348, 0.46347, ["10n", "10n"], "GS"),
    (2500, 0.578764, 0.484955, ["6n8", "680p", "6n8", "680p"], "GGSS"),
    (3150, 0.529457, 0.450104, ["4n7", "1n5", "4n7", "1n5"], "GGSS"),
    (4000, 0.568733, 0.412262, ["4n7", "4n7"], "GS"),
    (5000, 0.644506, 0.385162, ["3n3", "220p", "3n3", "220p"], "GGSS"),
    (6300, 0.503837, 0.516632, ["3n3", "3n3"], "GS"),
    (8000, 0.516768, 0.456696, ["2n2", "470p", "2n2", "470p"], "GGSS"),
    (10000, 0.488006, 0.534088, ["2n2", "2n2"], "GS"),
    (12500, 0.371265, 0.516754, ["2n2", "2n2"], "GS"),
    (16000, 0.484441, 0.743011, ["1n5", "1n5"], "GS"),
    (20000, 0.305221, 0.31955, ["1n5", "1n5"], "GS"),
]

# --- design constants ----------------------------------------------------------------------
FADER = "1k"             # band fader track (the setter's travel is a share of any track)
LEVEL_POT = "47k"        # level pot track; the level setter assumes 47 kΩ
R_IN = 5600.0            # summing amplifier input and feedback resistors (Ri = Rf)
SUM_COMP = "22p"         # the summing amplifiers' compensation capacitor (GBW 0.003 / Cc)
STAGES = 2               # summing stages in cascade
R_S_START = 600.0        # gyrator output resistor before tuning (first guess)
# Trim A is a rheostat in R_B (band centre), trim B one in R_S (boost/cut depth); at its set
# position each takes about this share of its resistance (the rest is a fixed resistor).
TRIM_A_SHARE = 0.15
TRIM_B_SHARE = 0.25

RAIL_POS, RAIL_NEG = "VCC", "VEE"


@dataclass
class Comp:
    ref: str
    value: str
    part: str
    pins: dict[str, str] = field(default_factory=dict)  # pin name -> net (unwired pins absent)


def parse_value(text: str) -> float:
    """Unit-letter value (4k7, 0R47, 2u2, 100n) in base units."""
    for letter, mult in (("R", 1.0), ("k", 1e3), ("M", 1e6), ("u", 1e-6), ("n", 1e-9), ("p", 1e-12)):
        if letter in text:
            head, tail = text.split(letter, 1)
            return mult * (int(head) + (int(tail) / 10 ** len(tail) if tail else 0.0))
    return float(text)


E24 = [1.0, 1.1, 1.2, 1.3, 1.5, 1.6, 1.8, 2.0, 2.2, 2.4, 2.7, 3.0, 3.3, 3.6, 3.9, 4.3, 4.7, 5.1,
       5.6, 6.2, 6.8, 7.5, 8.2, 9.1]
# E192 (0.5 %) values as rounded decades; the fine resistors of the gain-setting networks.
E192 = sorted({round(10 ** (i / 192), 2) for i in range(192)})


def nearest(x: float, series: list[float]) -> float:
    """Nearest value of an E series (in ratio) to x > 0."""
    dec = math.floor(math.log10(x))
    best = None
    for d in (dec - 1, dec, dec + 1):
        for m in series:
            v = m * 10 ** d
            if best is None or abs(math.log(v / x)) < abs(math.log(best / x)):
                best = v
    return float(f"{best:.3g}")


def fmt_ohms(r: float) -> str:
    """Unit-letter text of a resistance (3 significant digits): 4k7, 330R, 1M5, 8k66."""
    r = float(f"{r:.3g}")
    for letter, mult in (("M", 1e6), ("k", 1e3), ("R", 1.0)):
        if r >= mult:
            v = r / mult
            whole = int(math.floor(v + 1e-9))
            frac = f"{v - whole:.3f}"[2:].rstrip("0")
            return f"{whole}{letter}{frac}"
    raise ValueError(r)


def farads(values: list[str]) -> float:
    return sum(parse_value(v) for v in values)


@dataclass
class BandDesign:
    k: int
    f0: float
    c_g: float
    c_s: float
    r_s: float          # total gyrator output resistance (fixed + trim B part)
    r_b: float          # total follower-input resistance to ground (fixed + trim A part)


def gyrator_rb(f0: float, r_s: float, c_g: float, c_s: float) -> float:
    """R_B from f0 = 1 / (2π √(R_S·R_B·C_G·C_S))."""
    w = 2.0 * math.pi * f0
    return 1.0 / (w * w * r_s * c_g * c_s)


def split_rheostat(total: float, trim: float, pos: float, series: list[float]) -> tuple[float, float]:
    """Fixed resistor from `series` and the trimmer part pos·trim that sum to about `total`:
    answers (fixed, achieved total)."""
    fixed = nearest(max(total - pos * trim, 1.0), series)
    return fixed, fixed + pos * trim


def trim_value(total: float, pos: float, share: float) -> float:
    """Trimmer track (an E3 value) whose part pos·track is about `share` of `total`."""
    return nearest(share * total / max(pos, 0.05), [1.0, 2.2, 4.7])


# --- the board -----------------------------------------------------------------------------

@dataclass
class Design:
    """The free values of the board; `design.py` tunes them, `build` turns them into parts."""
    r_s: list[float]                 # per band: wanted gyrator output resistance (ohms)
    r_b_scale: list[float]           # per band: correction factor of R_B (centre tuning)
    r_level_in: float = 9880.0       # level stage input arm (E192)
    r_level_fb: float = 10000.0      # level stage feedback arm (E192)
    r_front_fb: float = 9530.0       # balanced receiver feedback total (fixed + gain trim half)


def initial_design() -> Design:
    return Design(r_s=[R_S_START] * len(BANDS), r_b_scale=[1.0] * len(BANDS))


# Op-amp parts: the options-driven quad and dual (front and back), a unity-gain-stable 5 MHz
# single (gyrator followers) and an externally compensated single (summing amplifier).
QUAD, DUAL, SINGLE, EXTCOMP = "B084D", "B082D", "MAC156", "MAA503"
QUAD_SECTIONS = [("3", "2", "1"), ("5", "6", "7"), ("10", "9", "8"), ("12", "13", "14")]
DUAL_SECTIONS = QUAD_SECTIONS[:2]
SINGLE_SECTIONS = [("3", "2", "6")]
EXTCOMP_SECTIONS = [("5", "4", "10")]
QUAD_POWER = {"4": RAIL_POS, "11": RAIL_NEG}
DUAL_POWER = {"8": RAIL_POS, "4": RAIL_NEG}
SINGLE_POWER = {"7": RAIL_POS, "4": RAIL_NEG}
EXTCOMP_POWER = {"14": RAIL_POS, "7": RAIL_NEG}
GAIN_TRIM = 1000.0   # further potentiometer: rheostat in the receiver's feedback, at 0.5


@dataclass
class Board:
    comps: list[Comp]
    faders: list[str]
    trims_a: list[str]
    trims_b: list[str]
    band_caps: list[str]
    cap_bands: list[int]
    level_pot: str
    further_pot: str
    eq_switch: str
    unlimited_opamps: list[str]
    linearized: list[str]
    front_nodes: list[str]       # block list 0 (front network)
    corrector_nodes: list[str]   # block list 1 (without the corrector input and IN_COLD)
    back_nodes: list[str]        # block list 2 (without the back input and IN_COLD)
    slow_nodes: list[str]        # block lists 3 and 4
    band_values: dict            # per band: the resolved design figures (for the report)


def section_node(ref: str, out_pin: str) -> str:
    return f"{ref}_x{out_pin}"


def build(d: Design) -> Board:
    comps: list[Comp] = []

    def add(ref, value, part, **pins):
        comps.append(Comp(ref, value, part, {p.lstrip("p"): n for p, n in pins.items()}))

    def R(ref, ohms, a, b):
        add(ref, ohms if isinstance(ohms, str) else fmt_ohms(ohms), "R", p1=a, p2=b)

    front, corr, back, slow = [], [], [], []

    # Front: emitter followers on both legs, then a balanced receiver with gain trim.
    R("R101", "1k", "IN_HOT", "FE_B1")
    R("R102", "1k", "IN_COLD", "FE_B2")
    add("Q101", "KC509", "KC509", p1=RAIL_POS, p2="FE_B1", p3="FE_E1")
    add("Q102", "KC509", "KC509", p1=RAIL_POS, p2="FE_B2", p3="FE_E2")
    R("R103", "15k", "FE_E1", RAIL_NEG)
    R("R104", "15k", "FE_E2", RAIL_NEG)
    r_in_leg = 22100.0
    R("R105", r_in_leg, "FE_E1", "FE_P")
    R("R107", r_in_leg, "FE_E2", "FE_N")
    # Ground leg of the + input matches the feedback ratio (common-mode balance).
    R("R106", nearest(d.r_front_fb, E192), "FE_P", "GND")
    r108 = nearest(d.r_front_fb - 0.5 * GAIN_TRIM, E192)
    R("R108", r108, "FE_N", "FE_F")
    add("RV101", fmt_ohms(GAIN_TRIM), "R_Potentiometer", p1="FE_F", p2="EQ_IN", p3="EQ_IN")
    pins = {"3": "FE_P", "2": "FE_N", "1": "EQ_IN", "5": "GND", "6": "GND", **DUAL_POWER}
    comps.append(Comp("U101", "B082D", "B082D", pins))
    front += ["IN_HOT", "IN_COLD", "FE_B1", "FE_B2", "FE_E1", "FE_E2", "FE_P", "FE_N", "FE_F",
              "EQ_IN", section_node("U101", "1")]

    # Corrector: non-inverting summing amplifiers in cascade, the bands shared out in turn
    # (band k on stage k mod STAGES), each band between the two inputs of its stage.
    stages = [(f"SUM{i + 1}_P", f"SUM{i + 1}_N", f"SUM{i + 1}_OUT") for i in range(STAGES)]
    for i, (sp, sn, so) in enumerate(stages):
        R(f"R{201 + 2 * i}", R_IN, "EQ_IN" if i == 0 else stages[i - 1][2], sp)
        R(f"R{202 + 2 * i}", R_IN, so, sn)
        corr += [sp, sn, so]
    corr.append("EQ_OUT")
    faders, trims_a, trims_b, band_caps, cap_bands = [], [], [], [], []
    band_values = []
    cap_no = 0
    for k, (f0, pos_a, pos_b, caps, roles) in enumerate(BANDS):
        b = f"B{k + 1:02d}"
        w, a, g, o, s, t = (f"{b}_{x}" for x in "WAGOST")
        corr += [w, a, g, o, s, t]
        fader = f"RV{201 + k}"
        sp, sn, _ = stages[k % STAGES]
        add(fader, FADER, "R_Potentiometer", p1=sp, p2=w, p3=sn)
        faders.append(fader)
        # Band capacitors in stored order: C_G from A to the follower input, C_S from the wiper to A.
        for v, role in zip(caps, roles, strict=True):
            ref = f"C{201 + cap_no}"
            na, nb = (a, g) if role == "G" else (w, a)
            add(ref, v, "C", p1=na, p2=nb)
            band_caps.append(ref)
            cap_bands.append(k)
            cap_no += 1
        c_g = farads([v for v, role in zip(caps, roles) if role == "G"])
        c_s = farads([v for v, role in zip(caps, roles) if role == "S"])
        # Gyrator output resistance: fixed part + trim B (rheostat).
        track_b = trim_value(d.r_s[k], pos_b, TRIM_B_SHARE)
        r_s_fixed, r_s = split_rheostat(d.r_s[k], track_b, pos_b, E192)
        R(f"R{401 + k}", r_s_fixed, o, s)
        tb = f"RV{401 + k}"
        add(tb, fmt_ohms(track_b), "R_Potentiometer", p1=s, p2=a, p3=a)
        trims_b.append(tb)
        # Follower input resistance to ground: f0 = 1 / (2π √(R_S R_B C_G C_S)).
        r_b_want = gyrator_rb(f0, r_s, c_g, c_s) * d.r_b_scale[k]
        track_a = trim_value(r_b_want, pos_a, TRIM_A_SHARE)
        r_b_fixed, r_b = split_rheostat(r_b_want, track_a, pos_a, E192)
        R(f"R{301 + k}", r_b_fixed, g, t)
        ta = f"RV{301 + k}"
        add(ta, fmt_ohms(track_a), "R_Potentiometer", p1=t, p2="GND", p3="GND")
        trims_a.append(ta)
        # Follower: one single op-amp per band.
        ref = f"U{201 + k}"
        (pp, pm, po), = SINGLE_SECTIONS
        comps.append(Comp(ref, SINGLE, SINGLE, {pp: g, pm: o, po: o, **SINGLE_POWER}))
        corr.append(section_node(ref, po))
        f_calc = 1.0 / (2 * math.pi * math.sqrt(r_s * r_b * c_g * c_s))
        band_values.append(dict(k=k, f0=f0, c_g=c_g, c_s=c_s, r_s=r_s, r_b=r_b, f_calc=f_calc,
                                loss=r_s * (1 + c_g / c_s), track_a=track_a))
    # Summing amplifiers: compensation capacitor from pin 12 to the output, with a resistor that
    # holds the pin's net (the simulator folds the capacitor into the op-amp model).
    (pp, pm, po), = EXTCOMP_SECTIONS
    for i, (sp, sn, so) in enumerate(stages):
        ref, cc = f"U{230 + i}", f"SUM{i + 1}_CC"
        comps.append(Comp(ref, EXTCOMP, EXTCOMP, {pp: sp, pm: sn, po: so, "12": cc, **EXTCOMP_POWER}))
        add(f"C{290 + i}", SUM_COMP, "C", p1=cc, p2=so)
        R(f"R{290 + i}", "100k", cc, so)
        corr += [cc, section_node(ref, po)]
    add("SW501", "EQ", "SW_SPDT", p1=stages[-1][2], p2="EQ_OUT", p3="EQ_IN")

    # Back: inverting level stage (47k pot between the input and feedback arms), an inverter
    # for the second leg, and a full-wave peak detector of both legs.
    R("R501", nearest(d.r_level_in, E192), "EQ_OUT", "LV_A")
    add("RV501", LEVEL_POT, "R_Potentiometer", p1="LV_A", p2="LV_N", p3="LV_B")
    R("R502", nearest(d.r_level_fb, E192), "LV_B", "OUT_COLD")
    R("R503", "10k", "OUT_COLD", "OUT_INV")
    R("R504", "10k", "OUT_INV", "OUT_HOT")
    pins = {"3": "GND", "2": "LV_N", "1": "OUT_COLD", "5": "GND", "6": "OUT_INV", "7": "OUT_HOT",
            **DUAL_POWER}
    comps.append(Comp("U501", "B082D", "B082D", pins))
    back += ["LV_A", "LV_N", "LV_B", "OUT_COLD", "OUT_INV", "OUT_HOT",
             section_node("U501", "1"), section_node("U501", "7")]
    R("R505", DETECT_SERIES, "OUT_HOT", "CL_A")
    R("R506", DETECT_SHUNT, "CL_A", "GND")
    add("D501", "1N4148", "D", p1="CLIP", p2="CL_A")
    R("R507", DETECT_SERIES, "OUT_COLD", "CL_B")
    R("R508", DETECT_SHUNT, "CL_B", "GND")
    add("D502", "1N4148", "D", p1="CLIP", p2="CL_B")
    add("C501", DETECT_CAP, "C", p1="CLIP", p2="GND")
    R("R509", DETECT_LOAD, "CLIP", "GND")
    slow += ["CL_A", "CL_B", "CLIP"]

    corr_ops = sorted(c.ref for c in comps if c.part in (SINGLE, EXTCOMP))
    return Board(comps=comps, faders=faders, trims_a=trims_a, trims_b=trims_b,
                 band_caps=band_caps, cap_bands=cap_bands, level_pot="RV501",
                 further_pot="RV101", eq_switch="SW501", unlimited_opamps=corr_ops,
                 linearized=["Q101", "Q102"], front_nodes=front, corrector_nodes=corr,
                 back_nodes=back, slow_nodes=slow, band_values=band_values)


# Clip detector: each leg through a 39k/13k divider and a diode onto 220 nF || 220 kΩ. The
# clip node passes 2.11 V when a leg's peak reaches about 11.8 V (swing 13 V) and sits near
# 0.85 V with 0 dBFS at the default level (design.clip_node_peak).
DETECT_SERIES = "39k"
DETECT_SHUNT = "13k"
DETECT_CAP = "220n"
DETECT_LOAD = "220k"
