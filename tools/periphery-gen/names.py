"""Stored names of the library's other board models that come without a netlist of ours
(solver/data/names/): the option records' names, the fixed prewarp capacitors, the coil
lookup, the curve module's setting and probe names, the tables nothing uses, and the V90
board's names."""

from __future__ import annotations

from common import words

# Switched equalizer: section switch prefixes ("{P}A_{i}", "{P}B_{i}"), the eleven-step
# switches ("{Q}_{i}") and the fourth section's two decks ("{R}{i}"); no formed key can equal
# another or a plain switch name.
SEQ_CAPS = {
    "LOW": [f"C{101 + i}" for i in range(11)],
    "MID": [f"C{121 + i}" for i in range(12)],
    "HIGH": [f"C{141 + i}" for i in range(11)],
    "FOURTH": [f"C{161 + i}" for i in range(5)],
}
# Rows 1–3 of the fixed prewarp table name mid-section capacitors, rows 4–10 high-section ones.
PREWARP = SEQ_CAPS["MID"][6:9] + SEQ_CAPS["HIGH"][4:11]


def items():
    out = [
        # Fixed-frequency prewarping (5.5 kHz).
        ("list", "PREWARP_CAPS", words(PREWARP)),
        # Coil lookup: a recording head's ref (internal winding node "{ref}_m") and a net.
        ("text", "COIL_LOOKUP_COIL", "L701"),
        ("text", "COIL_LOOKUP_NET", "REC_IN"),
        # The coil board.
        ("text", "COIL_INPUT", "PB_IN"),
        ("list", "COIL_POTS_A", words(["RV301", "RV302", "RV303"])),
        ("list", "COIL_POTS_B", words(["RV311", "RV312"])),
        ("list", "COIL_POTS", words(["RV321", "RV322", "RV323", "RV324", "RV325", "RV326", "RV327"])),
        ("text", "COIL_SWITCH", "SW301"),
        ("list", "COIL_HEADS", words(["L301", "L302", "L303", "L304"])),
        ("list", "COIL_EXCLUDED", words(["R390", "R391", "C390", "U390"])),
        # The switched equalizer.
        ("text", "SEQ_INPUT1", "EQ_IN_L"),
        ("text", "SEQ_INPUT2", "EQ_IN_R"),
        ("list", "SEQ_UNLIMITED_OPAMPS", words(["U101", "U102", "U103", "U104"])),
        ("list", "SEQ_SWITCHES_ALL", words(["SW1", "SW2", "SW3"])),
        ("text", "SEQ_SWITCH_4", "SW4"),
        ("text", "SEQ_SWITCH_5", "SW5"),
        ("text", "SEQ_PREFIX_LOW", "SWL"),
        ("text", "SEQ_PREFIX_MID", "SWM"),
        ("text", "SEQ_PREFIX_HIGH", "SWH"),
        ("list", "SEQ_STEP_SWITCHES", words(["SWG1", "SWG2", "SWG3"])),
        ("text", "SEQ_FOURTH_R1", "SWFA"),
        ("text", "SEQ_FOURTH_R2", "SWFB"),
    ]
    out += [("list", f"SEQ_{k}_CAPS", words(v)) for k, v in SEQ_CAPS.items()]
    out += [
        # Curve module: the five default settings (also low_gain_options' pots) and the probes.
        ("list", "M0_SETTINGS", words(["RV601", "RV602", "RV603", "RV604", "RV605"])),
        ("list", "M0_PROBES", words(["TAPE_L", "TAPE_R"])),
        # Tables that no part of the library uses.
        ("list", "SECTION_LIST_V", words(["V_IN", "V_P", "V_N", "V_OUT"])),
        ("list", "SECTION_LIST_W", words(["W_A", "W_B", "W_OUT"])),
        ("list", "SECTION_LIST_O", words(["O_N", "O_OUT", "O_HOT", "O_COLD"])),
        ("text", "SECTION_LOAD_V1", "V_P"),
        ("text", "SECTION_LOAD_V2", "W_A"),
        ("text", "SECTION_LOAD_V3", "V_N"),
        ("text", "SECTION_LOAD_V4", "W_B"),
        ("text", "TWO_BLOCK_G0", "G0"),
        ("text", "TWO_BLOCK_G1", "G1"),
        ("list", "TWO_BLOCK_LIST_G0", words(["G_IN", "G_A", "G_B"])),
        ("list", "TWO_BLOCK_LIST_G1", words(["G_C", "G_OUT"])),
        # The V90 board.
        ("list", "V90_BASE_POTS", words(["RV1", "RV2", "RV3"])),
        ("text", "V90_BASE_SWITCH", "SW1"),
        ("list", "V90_SHORTED_CAPS", words(["C20", "C21"])),
        ("text", "V90_INPUT1", "IN_A"),
        ("text", "V90_INPUT2", "IN_B"),
        ("text", "V90_RAIL_POS", "VP"),
        ("text", "V90_RAIL_NEG", "VN"),
        ("list", "V90_TRIM_POTS", words([f"RV{4 + i}" for i in range(9)])),
        ("list", "V90_EXCLUDED", words(["R90", "R91", "C90"])),
        ("text", "V90_SCATTER_BETA", "jfet.beta"),
        ("text", "V90_SCATTER_VP", "jfet.vp"),
        ("list", "V90_TOLERANCE_EXEMPT", words(["R1", "R2"])),
        ("list", "V90_UNIT1_POTS", words(["RV20", "RV21", "RV22"])),
        ("list", "V90_UNIT2_POTS", words(["RV30", "RV31", "RV32"])),
        ("text", "V90_AUX_PIN_A", "R60.1"),
        ("text", "V90_AUX_PIN_B", "R61.1"),
        ("text", "V90_AUX_NODE", "AUX_IN"),
    ]
    return out


def v90_flicker_netlist() -> str:
    """A small DC fixture on the V90 names (rails VP/VN, inputs IN_A/IN_B) for the flicker-level
    builder: resistors with tight (±2 %: R1–R6) and loose (±5 %: R7–R12) tolerance rows of the
    default table, one with no voltage across it (R4, from an input at rest), and a KC309B PNP
    biased at about 0.7 mA."""
    from common import Parts
    p = Parts()
    p.R("R1", "10k", "VP", "N1")
    p.R("R7", "10k", "N1", "GND")
    p.R("R8", "4k7", "VN", "N2")
    p.R("R2", "4k7", "N2", "GND")
    p.R("R11", "10k", "VP", "N3")
    p.R("R3", "100k", "N3", "GND")
    p.R("R9", "1k", "VP", "E1")
    p.add("Q1", "KC309B", "KC309B", p1="C1", p2="N3", p3="E1")
    p.R("R12", "4k7", "C1", "GND")
    p.R("R4", "10k", "IN_A", "GND")
    p.R("R5", "10k", "IN_B", "GND")
    return p.netlist()
