"""Shared pieces of the periphery boards' generator: the part list builder and the writer of
a model folder (netlists and the stored-item manifest). Netlist text and value formatting come
from tools/board-gen, so both generators write the same format."""

from __future__ import annotations

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "board-gen"))

import board as B  # noqa: E402  (tools/board-gen)
import gen as board_gen  # noqa: E402

DATA = os.path.join(ROOT, "solver", "data")


class Parts:
    """A component list in netlist order; pins are given as p1=net, p2=net, ..."""

    def __init__(self):
        self.comps: list[B.Comp] = []

    def add(self, ref: str, value: str, part: str, **pins: str) -> str:
        if any(c.ref == ref for c in self.comps):
            raise ValueError(f"ref {ref} twice")
        self.comps.append(B.Comp(ref, value, part, {p.lstrip("p"): n for p, n in pins.items()}))
        return ref

    def R(self, ref: str, value, a: str, b: str) -> str:
        text = value if isinstance(value, str) else B.fmt_ohms(value)
        return self.add(ref, text, "R", p1=a, p2=b)

    def C(self, ref: str, value: str, a: str, b: str) -> str:
        return self.add(ref, value, "C", p1=a, p2=b)

    def D(self, ref: str, value: str, anode: str, cathode: str) -> str:
        # The compiler reads pin 1 as the cathode and pin 2 as the anode.
        return self.add(ref, value, "D", p1=cathode, p2=anode)

    def rheostat(self, ref: str, value: str, a: str, b: str) -> str:
        """A potentiometer used as a variable resistor: track end 1 at a, wiper and end 3 at b;
        its resistance is position × track."""
        return self.add(ref, value, "R_Potentiometer", p1=a, p2=b, p3=b)

    def refs(self, first: int = 0, last: int | None = None) -> list[str]:
        return [c.ref for c in self.comps[first:last]]

    def netlist(self) -> str:
        return board_gen.netlist_text(self)


def section_node(ref: str, out_pin: str) -> str:
    return B.section_node(ref, out_pin)


def write_model(folder: str, title: str, netlists: dict[str, str], items: list[tuple[str, str, str]]) -> None:
    """Writes solver/data/<folder>/: each netlist file and stored_items.txt."""
    out = os.path.join(DATA, folder)
    os.makedirs(out, exist_ok=True)
    for name, text in netlists.items():
        with open(os.path.join(out, name), "w", encoding="utf-8") as f:
            f.write(text)
    names = [n for _, n, _ in items]
    if len(set(names)) != len(names):
        raise ValueError(f"{folder}: an item name twice")
    with open(os.path.join(out, "stored_items.txt"), "w", encoding="utf-8") as f:
        f.write(f"# Stored items of {title}, written by tools/periphery-gen/gen.py: do not edit.\n")
        f.write("# One item per line: KIND NAME VALUE (VALUE @FILE: the file beside this one).\n")
        for kind, name, value in items:
            f.write(f"{kind} {name} {value}".rstrip() + "\n")


def words(names) -> str:
    return " ".join(names)
