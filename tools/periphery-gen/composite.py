"""The two networks of the composite model (solver/data/composite/): network A, a 12 V board
with a detector side circuit, and network B, the back part it drives.

Network A (options: twelve_volt_switch_options; ±12 V rails V12P/V12N):
  A0  balanced receiver U101A: A0_OUT = IN_P − IN_N
  A1  inverting mixer U101B: A1_OUT = −A0_OUT − 0.21·FB; FB (the extra input fed back from B)
      enters through SW101 (closed) and 47k; SW102 (open) would lower the gain
  A2  level pot RV101 (at 1.0: full) and gain stage U102A (×2 with RV102 at 0)
  A3  inverting mixer U102B (RV103 in its feedback): P; its summing node R takes A0_OUT through
      33 kΩ (block load R → S), P feeds the side circuit's 470 kΩ into Q (block load P → Q):
      both are loads of the row, not parts
  A4  inverter U103A (RV106 in its feedback)
  A5  low-pass follower U103B: LINK (drives B's extra input); detector driver U104A (×2 from
      A2_OUT, SW103 open would raise it): DET_IN
  A6  side circuit, rectifier (slow): 2 µF from DET_IN, 47k, D601 charge diode, pot A (RV104,
      47k rheostat) + 10k to ground; U105A ×1.468 (47k/22k) from that node; D602 discharge
  A7  side circuit, shaper and output (slow): U105B with 39k from +12 V, pot B (RV105, 10k
      rheostat), 56k ∥ D603 feedback; 220 Ω to DRV; D604–D607 into H1 (1 µF ∥ 1M), H2
      (5 µF ∥ 90k) and LNK; 1k8 to Q (100 nF): Q is the output of A and drives B
  A8  monitor follower U104B of Q
The side circuit (rows A6, A7) is what the auxiliary block models: its parts are the stored
side-circuit list, its pots are pot A and pot B, its op-amp offsets are keyed by U105's
sections. Without it (aux model) Q is driven by the block's output as an extra input and
owned by row A3′.

Network B (options: twelve_volt_pot_options): two op-amp stages (U201 sections, soft output
limiters when opamp_kdb > 0):
  B0  input mix: B_IN (Q of A, through 47k) and B_LINK (LINK of A, extra input, through the
      link pot RVB1 and 10k) into B0_S; B_INC terminated
  B1  stage 1 U201A, non-inverting ×2 (RVB2 at 0 in its feedback)
  B2  tone: RVB3 (at 1.0) and a 4k7/10 nF low-pass
  B3  stage 2 U201B, non-inverting ×2 (RVB4 at 1.0: 10 kΩ to ground): OUT1
  B4  outputs: RET = wiper of RVB5 (100k, at 0.261) from OUT1, fed back to A; OUT2 = OUT1
      through 47k onto 4n7
"""

from __future__ import annotations

from common import Parts, section_node, words

DUAL = "B082D"
DIODE = "KA261"          # diode with series resistance (Is 4.1e-9 A, n 1.93 at diode_rs < 5 Ω)
RAIL_P, RAIL_N = "V12P", "V12N"
POWER = {"p8": RAIL_P, "p4": RAIL_N}


def network_a():
    p = Parts()
    rows: dict[str, list[str]] = {}

    # A0: balanced receiver.
    p.R("R101", "10k", "IN_P", "A0_P")
    p.R("R102", "10k", "A0_P", "GND")
    p.R("R103", "10k", "IN_N", "A0_N")
    p.R("R104", "10k", "A0_N", "A0_OUT")
    rows["A0"] = ["IN_P", "IN_N", "A0_P", "A0_N", "A0_OUT", section_node("U101", "1")]

    # A1: mixer of the input and the feedback from B.
    p.R("R111", "10k", "A0_OUT", "A1_S")
    p.R("R112", "10k", "FB", "GND")
    p.add("SW101", "SW", "SW_Push", p1="FB", p2="A1_FB")
    p.R("R113", "47k", "A1_FB", "A1_S")
    p.R("R114", "10k", "A1_S", "A1_OUT")
    p.R("R115", "22k", "A1_S", "A1_G")
    p.add("SW102", "SW", "SW_Push", p1="A1_G", p2="A1_OUT")
    p.add("U101", DUAL, DUAL, p3="A0_P", p2="A0_N", p1="A0_OUT", p5="GND", p6="A1_S", p7="A1_OUT", **POWER)
    rows["A1"] = ["FB", "A1_FB", "A1_S", "A1_G", "A1_OUT", section_node("U101", "7")]

    # A2: level pot and gain stage.
    p.add("RV101", "10k", "R_Potentiometer", p1="GND", p2="A2_W", p3="A1_OUT")
    p.R("R121", "10k", "A2_N", "GND")
    p.rheostat("RV102", "100k", "A2_OUT", "A2_F")
    p.R("R122", "10k", "A2_F", "A2_N")
    rows["A2"] = ["A2_W", "A2_N", "A2_F", "A2_OUT", section_node("U102", "1")]

    # A3: inverting mixer; R (A3_N) and P carry the row's two loads.
    p.R("R131", "10k", "A2_OUT", "A3_N")
    p.R("R132", "4k7", "P", "A3_F")
    p.rheostat("RV103", "10k", "A3_F", "A3_N")
    p.add("U102", DUAL, DUAL, p3="A2_W", p2="A2_N", p1="A2_OUT", p5="GND", p6="A3_N", p7="P", **POWER)
    rows["A3"] = ["A3_N", "A3_F", "P", section_node("U102", "7")]

    # A4: inverter.
    p.R("R141", "10k", "P", "A4_N")
    p.R("R142", "2k2", "A4_OUT", "A4_F")
    p.rheostat("RV106", "10k", "A4_F", "A4_N")
    rows["A4"] = ["A4_N", "A4_F", "A4_OUT", section_node("U103", "1")]

    # A5: link low-pass follower and the detector driver.
    p.R("R151", "10k", "A4_OUT", "A5_A")
    p.C("C151", "4n7", "A5_A", "GND")
    p.add("U103", DUAL, DUAL, p3="GND", p2="A4_N", p1="A4_OUT", p5="A5_A", p6="LINK", p7="LINK", **POWER)
    p.R("R152", "10k", "DET_IN", "A5_G")
    p.R("R153", "10k", "A5_G", "GND")
    p.add("SW103", "SW", "SW_Push", p1="A5_G", p2="A5_SW")
    p.R("R154", "4k7", "A5_SW", "GND")
    rows["A5"] = ["A5_A", "LINK", section_node("U103", "7"), "A5_G", "A5_SW", "DET_IN",
                  section_node("U104", "1")]

    # A6, A7: the side circuit.
    side_first = len(p.comps)
    p.C("C601", "2u", "DET_IN", "K")
    p.R("R601", "47k", "K", "J")
    p.D("D601", DIODE, "J", "M")
    p.rheostat("RV104", "47k", "M", "M2")
    p.R("R602", "10k", "M2", "GND")
    p.R("R603", "47k", "F", "GND")
    p.R("R604", "22k", "U", "F")
    p.D("D602", DIODE, "F", "J")
    rows["A6"] = ["K", "J", "M", "M2", "F", "U", section_node("U105", "1")]
    p.R("R701", "39k", RAIL_P, "X")
    p.rheostat("RV105", "10k", "X", "GND")
    p.R("R702", "56k", "X", "Z")
    p.D("D603", DIODE, "X", "Z")
    p.add("U105", DUAL, DUAL, p3="M", p2="F", p1="U", p5="U", p6="X", p7="Z", **POWER)
    p.R("R703", "220R", "Z", "DRV")
    p.D("D604", DIODE, "DRV", "LNK")
    p.D("D605", DIODE, "DRV", "H1")
    p.D("D606", DIODE, "DRV", "H2")
    p.D("D607", DIODE, "LNK", "H1")
    p.C("C701", "1u", "H1", "GND")
    p.R("R704", "1M", "H1", "GND")
    p.C("C702", "5u", "H2", "GND")
    p.R("R705", "90k", "H2", "GND")
    p.R("R706", "1k8", "LNK", "Q")
    p.C("C703", "100n", "Q", "GND")
    side = p.refs(side_first)
    rows["A7"] = ["X", "Z", section_node("U105", "7"), "DRV", "LNK", "H1", "H2", "Q"]

    # A8: monitor follower of Q (U104A is the detector driver of A5).
    p.add("U104", DUAL, DUAL, p3="A2_OUT", p2="A5_G", p1="DET_IN", p5="Q", p6="MON", p7="MON", **POWER)
    rows["A8"] = ["MON", section_node("U104", "7")]
    return p, rows, side


def network_b():
    p = Parts()
    rows: dict[str, list[str]] = {}
    # B0: input mix.
    p.R("R201", "47k", "B_IN", "B0_S")
    p.add("RVB1", "10k", "R_Potentiometer", p1="GND", p2="B0_L", p3="B_LINK")
    p.R("R202", "10k", "B0_L", "B0_S")
    p.R("R203", "10k", "B0_S", "GND")
    p.R("R204", "10k", "B_INC", "GND")
    rows["B0"] = ["B_IN", "B_INC", "B_LINK", "B0_L", "B0_S"]
    # B1: stage 1.
    p.R("R211", "10k", "B1_N", "GND")
    p.R("R212", "10k", "B1_F", "B1_N")
    p.rheostat("RVB2", "10k", "B1_O", "B1_F")
    rows["B1"] = ["B1_N", "B1_F", "B1_O", section_node("U201", "1")]
    # B2: tone.
    p.add("RVB3", "10k", "R_Potentiometer", p1="GND", p2="B2_W", p3="B1_O")
    p.R("R221", "4k7", "B2_W", "B2_A")
    p.C("C221", "10n", "B2_A", "GND")
    rows["B2"] = ["B2_W", "B2_A"]
    # B3: stage 2.
    p.R("R231", "10k", "OUT1", "B3_N")
    p.rheostat("RVB4", "10k", "B3_N", "GND")
    p.add("U201", DUAL, DUAL, p3="B0_S", p2="B1_N", p1="B1_O", p5="B2_A", p6="B3_N", p7="OUT1",
          **POWER)
    rows["B3"] = ["B3_N", "OUT1", section_node("U201", "7")]
    # B4: outputs and the return to A.
    p.add("RVB5", "100k", "R_Potentiometer", p1="GND", p2="RET", p3="OUT1")
    p.R("R241", "47k", "OUT1", "OUT2")
    p.C("C241", "4n7", "OUT2", "GND")
    rows["B4"] = ["RET", "OUT2"]
    return p, rows


def model():
    a, rows_a, side = network_a()
    b, rows_b = network_b()
    names_a = list(rows_a)           # A0..A8 in table order
    slow = {"A6", "A7"}
    # Aux model: the rows without the side circuit, Q (now an extra input) owned by A3′.
    rows_ap = {k: list(v) for k, v in rows_a.items() if k not in slow}
    rows_ap["A3"] = rows_ap["A3"] + ["Q"]
    items = [
        ("netlist", "CMP_NETLIST_A", "@a.net"),
        ("netlist", "CMP_NETLIST_B", "@b.net"),
        # The 12 V board's option records: network A is its switch variant, B its pot variant.
        ("text", "TV_INPUT1", "IN_P"),
        ("text", "TV_INPUT2", "IN_N"),
        ("text", "TV_RAIL_POS", RAIL_P),
        ("text", "TV_RAIL_NEG", RAIL_N),
        ("text", "TV_POT_INPUT1", "B_IN"),
        ("text", "TV_POT_INPUT2", "B_INC"),
        ("text", "TV_POT_AUX", "B_LINK"),
        ("list", "TV_POT_POTS", words(["RVB1", "RVB2", "RVB3", "RVB4", "RVB5"])),
        ("text", "TV_SWITCH_AUX", "FB"),
        ("list", "TV_SWITCH_SWITCHES", words(["SW101", "SW102", "SW103"])),
        ("list", "TV_SWITCH_POTS", words(["RV101", "RV102", "RV103", "RV104", "RV105", "RV106"])),
        # Joining nodes of the composite model.
        ("text", "CMP_OUT", "Q"),
        ("text", "CMP_LINK", "LINK"),
        ("text", "CMP_RETURN", "RET"),
        ("text", "CMP_OUT_B1", "OUT1"),
        ("text", "CMP_OUT_B2", "OUT2"),
        ("text", "CMP_AUX_IN1", "DET_IN"),
        ("text", "CMP_AUX_IN2", "P"),
        ("text", "CMP_PROBE", "H2"),
        ("text", "CMP_PREDICTOR_OFF_BLOCK", "A6"),
        ("list", "CMP_BACK_PART_PROBES", words(["RET", "OUT1", "OUT2"])),
        # The side circuit that the auxiliary block replaces, and the node it drives.
        ("list", "CMP_SIDE_CIRCUIT", words(side)),
        ("text", "CMP_AUX_NODE", "Q"),
        ("text", "CMP_AUX_POT_A", "RV104"),
        ("text", "CMP_AUX_POT_B", "RV105"),
        ("text", "CMP_AUX_OFFSET_A", "U105.vio1"),
        ("text", "CMP_AUX_OFFSET_B", "U105.vio7"),
        # Block tables.
        ("list", "CMP_BLOCKS_A", words(names_a)),
        ("list", "CMP_BLOCKS_B", words(rows_b)),
        ("text", "CMP_LOAD_P", "P"),
        ("text", "CMP_LOAD_Q", "Q"),
        ("text", "CMP_LOAD_R", "A3_N"),
        ("text", "CMP_LOAD_S", "A0_OUT"),
    ]
    items += [("list", f"CMP_LIST_{k}", words(v)) for k, v in rows_a.items()]
    items += [("list", f"CMP_LIST_{k}P", words(v)) for k, v in rows_ap.items()]
    items += [("list", f"CMP_LIST_{k}", words(v)) for k, v in rows_b.items()]
    netlists = {"a.net": a.netlist(), "b.net": b.netlist()}
    return netlists, items
