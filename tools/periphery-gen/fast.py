"""The fast-engine board (solver/data/fast/): a small network (rows F0–F3) around a detector
section (rows F4–F6, slow) whose parts the closed-form section builder measures.

Options: ModelOptions::base() (inputs IN1/IN2, rails VCC/VEE). Section nodes FS01..FS23 in the
order the builder first uses them; FS17 and FS21 are the rails VCC and VEE.

  F0  balanced receiver UF1: F0_O = IN1 − IN2
  F1  inverting stage UF2 (×2.2): F1_O
  F2  follower UF3 driving FS07, the section's input (row load: FS07 → GND 47 kΩ); divider
      FS07 → T (4k7 / 10k), and 15k4 from T to U (a part of row F3; row load T → U 15.4 kΩ)
  F3  output summer UF4 at U: OUT = −(T + 0.154·F3_B); follower UF5 reads FS23, the section's
      output
  F4  full-wave precision rectifier US1 (output FS05, at most 0 V): positive inputs through
      D 7→3 and 10k into the virtual ground FS04 (10k ∥ 100 nF feedback, 10k to ground),
      negative ones through D 1→7 from the + input's chain FS01–10k–FS02–5k1–FS06–5k1–GND, both
      at gain −1
  F5  hold node FS10 (1 µF ∥ 1M) following FS05 through the anti-parallel pair D 8→5 and
      D 5→11, 1k + 1k in each path; follower US2 (output FS13; row load FS13 → FS15 10 kΩ
      stands for R512, a part of row F6)
  F6  inverting summer US3 (output FS14 = −FS13 − FS16) of FS13 and the bias node FS16
      (about +2.5 V from VCC–30k and VEE–69k), 10k each; output diode D 22→14 with 10k to
      ground, conducting while the held level is below about 2 V; output filter 100k ∥ 100 nF
      from FS22 to FS23
All op-amps are macro rows (no dead band): the section's offsets and limits are those rows'.
"""

from __future__ import annotations

from common import Parts, section_node, words

DIODE = "KA261"
OPAMP_HALF_A, OPAMP_HALF_B = "MA1458A", "MA1458B"  # sections (3, 2, 1) and (5, 6, 7)
SINGLE = "MAA741"                                    # section (3, 2, 6)
RAIL_P, RAIL_N = "VCC", "VEE"


def node(k: int) -> str:
    return {17: RAIL_P, 21: RAIL_N}.get(k, f"FS{k:02d}")


def model():
    p = Parts()
    rows: dict[str, list[str]] = {}
    n = node

    # F0: balanced receiver.
    p.R("R101", "10k", "IN1", "F0_P")
    p.R("R102", "10k", "F0_P", "GND")
    p.R("R103", "10k", "IN2", "F0_N")
    p.R("R104", "10k", "F0_N", "F0_O")
    p.add("UF1", OPAMP_HALF_A, OPAMP_HALF_A, p3="F0_P", p2="F0_N", p1="F0_O", p8=RAIL_P, p4=RAIL_N)
    rows["F0"] = ["IN1", "IN2", "F0_P", "F0_N", "F0_O", section_node("UF1", "1")]
    # F1: inverting stage.
    p.R("R111", "10k", "F0_O", "F1_S")
    p.R("R112", "22k", "F1_S", "F1_O")
    p.add("UF2", OPAMP_HALF_B, OPAMP_HALF_B, p5="GND", p6="F1_S", p7="F1_O", p8=RAIL_P, p4=RAIL_N)
    rows["F1"] = ["F1_S", "F1_O", section_node("UF2", "7")]
    # F2: the section's driver and the divider to the output summer.
    p.add("UF3", OPAMP_HALF_A, OPAMP_HALF_A, p3="F1_O", p2=n(7), p1=n(7), p8=RAIL_P, p4=RAIL_N)
    p.R("R121", "4k7", n(7), "T")
    p.R("R122", "10k", "T", "GND")
    rows["F2"] = [n(7), "T", section_node("UF3", "1")]
    # F3: output summer and the follower of the section's output.
    p.R("R131", "15k4", "T", "U")
    p.R("R132", "100k", "F3_B", "U")
    p.R("R133", "15k4", "U", "OUT")
    p.add("UF4", OPAMP_HALF_B, OPAMP_HALF_B, p5="GND", p6="U", p7="OUT", p8=RAIL_P, p4=RAIL_N)
    p.add("UF5", OPAMP_HALF_A, OPAMP_HALF_A, p3=n(23), p2="F3_B", p1="F3_B", p8=RAIL_P, p4=RAIL_N)
    rows["F3"] = ["U", "OUT", section_node("UF4", "7"), "F3_B", section_node("UF5", "1")]

    section_first = len(p.comps)
    # F4: precision rectifier.
    p.R("R501", "10k", n(1), n(2))      # G1
    p.R("R502", "10k", n(3), n(4))      # G2
    p.R("R503", "10k", n(4), "GND")     # G3
    p.R("R504", "10k", n(4), n(5))      # G4
    p.R("R505", "5k1", n(2), n(6))      # G5
    p.R("R506", "5k1", n(6), "GND")     # G6
    p.C("C501", "100n", n(4), n(5))     # C3
    p.D("D501", DIODE, n(7), n(3))
    p.D("D502", DIODE, n(1), n(7))
    p.add("US1", SINGLE, SINGLE, p3=n(2), p2=n(4), p6=n(5), p7=RAIL_P, p4=RAIL_N)
    rows["F4"] = [n(1), n(2), n(3), n(4), n(5), n(6), section_node("US1", "6")]
    # F5: hold node and follower.
    p.R("R507", "1k", n(8), n(9))       # G7
    p.R("R508", "1k", n(9), n(10))      # G8
    p.R("R509", "1k", n(11), n(12))     # G9
    p.R("R510", "1k", n(12), n(10))     # G10
    p.R("R511", "1M", n(10), "GND")     # G11
    p.C("C502", "1u", n(10), "GND")     # C1
    p.D("D503", DIODE, n(8), n(5))
    p.D("D504", DIODE, n(5), n(11))
    p.add("US2", SINGLE, SINGLE, p3=n(10), p2=n(13), p6=n(13), p7=RAIL_P, p4=RAIL_N)
    rows["F5"] = [n(8), n(9), n(10), n(11), n(12), n(13), section_node("US2", "6")]
    # F6: summing stage, bias, output diode and filter.
    p.R("R512", "10k", n(13), n(15))    # G12
    p.R("R513", "10k", n(16), n(15))    # G13
    p.R("R514", "10k", n(15), n(14))    # G14
    p.R("R515", "10k", n(17), n(18))    # G15
    p.R("R516", "10k", n(18), n(19))    # G16
    p.R("R517", "10k", n(19), n(16))    # G17
    p.R("R518", "47k", n(16), n(20))    # G18
    p.R("R519", "22k", n(20), n(21))    # G19
    p.R("R520", "10k", n(22), "GND")    # G20
    p.R("R521", "100k", n(23), n(22))   # G21
    p.C("C503", "100n", n(23), n(22))   # C2
    p.D("D505", DIODE, n(22), n(14))
    p.add("US3", SINGLE, SINGLE, p3="GND", p2=n(15), p6=n(14), p7=RAIL_P, p4=RAIL_N)
    rows["F6"] = [n(14), n(15), n(16), n(18), n(19), n(20), n(22), n(23), section_node("US3", "6")]
    closed_form = p.refs(section_first)

    items = [
        ("netlist", "FAST_NETLIST", "@board.net"),
        ("text", "FAST_INPUT1", "IN1"),
        ("text", "FAST_INPUT2", "IN2"),
        ("text", "FAST_RAIL_POS", RAIL_P),
        ("text", "FAST_RAIL_NEG", RAIL_N),
        ("list", "FAST_SECTION_NODES", words(node(k) for k in range(1, 24))),
        ("list", "FAST_CLOSED_FORM", words(closed_form)),
        # Nodes the fast engine's section reads (in) and writes.
        ("text", "FAST_NODE_IN", n(7)),
        ("text", "FAST_NODE_R", n(10)),
        ("text", "FAST_NODE_R_OFF", n(13)),
        ("text", "FAST_NODE_Z", n(14)),
        ("text", "FAST_NODE_C", n(22)),
        ("text", "FAST_NODE_OUT", n(23)),
        ("text", "FAST_NODE_W", n(5)),
        ("text", "FAST_OUTPUT", "OUT"),
        ("list", "FAST_BLOCKS", words(rows)),
        ("text", "FAST_LOAD_T", "T"),
        ("text", "FAST_LOAD_U", "U"),
    ]
    items += [("list", f"FAST_LIST_{k}", words(v)) for k, v in rows.items()]
    return {"board.net": p.netlist()}, items
