#!/usr/bin/env python3
"""Generates the 29-band board: netlist text and stored name lists, from board.py's band
table and design equations after design.py's tuning against the AC model.

  /usr/bin/python3 tools/board-gen/gen.py            # design, write solver/data/m11/
  /usr/bin/python3 tools/board-gen/gen.py --table    # also print the AC figures (analogue and
                                                     # as the simulator runs at each rate)
Needs python3-numpy (scripts/setup.sh).
"""

from __future__ import annotations

import argparse
import math
import os
import sys

import numpy as np

import ac
import board as B
import design as D
import figures as F

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
OUT = os.path.join(ROOT, "solver", "data", "m11")

BLOCK_NAMES = ["vstup", "korektor", "vystup", "detektor"]


def netlist_text(board: B.Board) -> str:
    lines = ["(export (version D)", "  (design (source board.py) (tool board-gen))", "  (components"]
    for c in board.comps:
        lines.append(f"    (comp (ref {c.ref}) (value {c.value}) (libsource (lib board) (part {c.part})))")
    lines.append("  )")
    lines.append("  (nets")
    nets: dict[str, list[tuple[str, str]]] = {}
    for c in board.comps:
        for pin, net in c.pins.items():
            nets.setdefault(net, []).append((c.ref, pin))
    for code, net in enumerate(sorted(nets), start=1):
        name = net if net == "GND" else "/" + net
        lines.append(f"    (net (code {code}) (name {name})")
        for ref, pin in nets[net]:
            lines.append(f"      (node (ref {ref}) (pin {pin}))")
        lines.append("    )")
    lines.append("  )")
    lines.append(")")
    return "\n".join(lines) + "\n"


def stored_items(board: B.Board) -> list[tuple[str, str, str]]:
    """(kind, name, value) of every stored item of the board."""
    j = " ".join
    slow = j(board.slow_nodes)
    return [
        ("netlist", "BOARD_NETLIST", "@board.net"),
        ("list", "M11_FADERS", j(board.faders)),
        ("list", "M11_TRIMS_A", j(board.trims_a)),
        ("list", "M11_TRIMS_B", j(board.trims_b)),
        ("list", "M11_BAND_CAPS", j(board.band_caps)),
        ("text", "M11_LEVEL_POT", board.level_pot),
        ("text", "M11_FURTHER_POT", board.further_pot),
        ("text", "M11_EQ_SWITCH", board.eq_switch),
        ("list", "M11_UNLIMITED_OPAMPS", j(board.unlimited_opamps)),
        ("list", "M11_LINEARIZED", j(board.linearized)),
        ("text", "M11_RAIL_POS", B.RAIL_POS),
        ("text", "M11_RAIL_NEG", B.RAIL_NEG),
        ("text", "M11_INPUT1", "IN_HOT"),
        ("text", "M11_INPUT2", "IN_COLD"),
        ("text", "M11_FIXED_NET", "GND"),
        ("text", "M11_CORRECTOR_IN", "EQ_IN"),
        ("text", "M11_BACK_IN", "EQ_OUT"),
        ("text", "M11_FRONT_OUT", "EQ_IN"),
        ("text", "M11_CORRECTOR_OUT", "EQ_OUT"),
        ("text", "M11_OUT_POS", "OUT_HOT"),
        ("text", "M11_OUT_NEG", "OUT_COLD"),
        ("text", "M11_CLIP", "CLIP"),
        ("text", "M11_BLOCK_A", BLOCK_NAMES[0]),
        ("text", "M11_BLOCK_B", BLOCK_NAMES[1]),
        ("text", "M11_BLOCK_C", BLOCK_NAMES[2]),
        ("text", "M11_BLOCK_D", BLOCK_NAMES[3]),
        ("list", "M11_LIST_0", j(board.front_nodes)),
        ("list", "M11_LIST_1", j(board.corrector_nodes)),
        ("list", "M11_LIST_2", j(board.back_nodes)),
        ("list", "M11_LIST_3", slow),
        ("list", "M11_LIST_4", slow),
    ]


def write(board: B.Board) -> None:
    os.makedirs(OUT, exist_ok=True)
    with open(os.path.join(OUT, "board.net"), "w", encoding="utf-8") as f:
        f.write(netlist_text(board))
    with open(os.path.join(OUT, "stored_items.txt"), "w", encoding="utf-8") as f:
        f.write("# Stored items of the 29-band board, written by tools/board-gen/gen.py: do not edit.\n")
        f.write("# One item per line: KIND NAME VALUE (VALUE @FILE: the file beside this one).\n")
        for kind, name, value in stored_items(board):
            f.write(f"{kind} {name} {value}".rstrip() + "\n")


def table(board: B.Board, out=sys.stdout) -> None:
    p = lambda s="": print(s, file=out)
    F.band_table(board, out)
    F.report(board, F.RATES, out)
    freqs = np.exp(np.linspace(math.log(20), math.log(20000), 241))
    f1k = np.array([1000.0])
    p("LEVEL   law dB   board dB   error")
    worst_l = 0.0
    for lv in np.linspace(0, 1, 21):
        law = D.fader_law_db(lv)
        got = D.overall_db(board, lv, f1k)[0]
        worst_l = max(worst_l, abs(got - law))
        p(f"{lv:5.2f}  {law:+7.2f}  {got:+8.3f}  {got - law:+6.3f}")
    dflt = D.overall_db(board, D.LEVEL_DEFAULT, freqs)
    p(f"worst level law error {worst_l:.3f} dB; at LEVEL {D.LEVEL_DEFAULT} overall "
      f"{dflt.min():+.4f}..{dflt.max():+.4f} dB over 20 Hz..20 kHz")


def headroom(board: B.Board, out=sys.stdout) -> None:
    """Largest op-amp output and follower swing in the front and back networks for a 0 dBFS
    sine (11.2337 V peak, balanced) at the default level, faders centred."""
    freqs = np.exp(np.linspace(math.log(20), math.log(20000), 61))
    q = 11.233724381389269
    front = ac.Network(board, "front", {board.further_pot: 0.5})
    sf = front.response(freqs, (0.5 * q, -0.5 * q))
    corr = ac.corrector_gain(board, freqs, [0.5] * 29)
    eq_in = front.v(sf, "EQ_IN")
    back = ac.Network(board, "back", {board.level_pot: ac.LEVEL_MAP(1.0 - D.LEVEL_DEFAULT)})
    sb = back.response(freqs)
    worst = {}
    for name, net, sol, scale in (("front", front, sf, 1.0), ("back", back, sb, eq_in * corr)):
        for node in net.idx:
            if node.startswith("U") or node in ("IN_HOT", "IN_COLD"):
                continue
            amp = np.abs(net.v(sol, node) * scale).max()
            if amp > worst.get(name, ("", 0.0))[1]:
                worst[name] = (node, amp)
    for name, (node, amp) in worst.items():
        print(f"0 dBFS, default LEVEL: largest {name} swing {amp:.2f} V peak at {node} (limit 13 V)", file=out)
    legs = np.abs(back.v(sb, "OUT_HOT") * eq_in * corr).max()
    print(f"clip node: {D.clip_node_peak(legs):.2f} V at 0 dBFS (legs {legs:.2f} V); "
          + ", ".join(f"{D.clip_node_peak(a):.2f} V at legs {a:.1f} V" for a in (11.0, 12.0, 13.0))
          + " (threshold 2.11 V)", file=out)


def main() -> None:
    ap = argparse.ArgumentParser()
    ap.add_argument("--table", action="store_true", help="print the AC figures")
    args = ap.parse_args()
    d = D.design(log=lambda s: print(s, file=sys.stderr))
    board = B.build(d)
    write(board)
    if args.table:
        table(board)
        headroom(board)


if __name__ == "__main__":
    main()
