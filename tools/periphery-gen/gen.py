#!/usr/bin/env python3
"""Generates the data of the library's periphery boards:

  solver/data/m12/        the ten-band twin board (netlist, band and ref lists, block tables)
  solver/data/composite/  networks A and B of the composite model and their names
  solver/data/fast/       the fast-engine board: a small network around a detector section
  solver/data/names/      names of the other board models that come without a netlist
  solver/src/m0/curve_rows.cpp   the level-curve family
  solver/tests/data/v90_flicker.net   a DC fixture on the V90 board's names

  /usr/bin/python3 tools/periphery-gen/gen.py            # writes all of them
  /usr/bin/python3 tools/periphery-gen/gen.py --table    # also prints the twin board's figures
Needs python3-numpy (scripts/setup.sh). Deterministic.
"""

from __future__ import annotations

import argparse
import os
import sys

import common
import composite
import curves
import fast
import names
import twin


def main() -> None:
    ap = argparse.ArgumentParser()
    ap.add_argument("--table", action="store_true", help="print the twin board's AC figures")
    args = ap.parse_args()
    board, netlists, items = twin.model(log=lambda s: print(s, file=sys.stderr))
    common.write_model("m12", "the ten-band twin board", netlists, items)
    netlists, items = composite.model()
    common.write_model("composite", "the composite model's two networks", netlists, items)
    netlists, items = fast.model()
    common.write_model("fast", "the fast-engine board", netlists, items)
    common.write_model("names", "the other board models' names", {}, names.items())
    with open(os.path.join(common.ROOT, "solver", "tests", "data", "v90_flicker.net"), "w", encoding="utf-8") as f:
        f.write(names.v90_flicker_netlist())
    curves.write()
    if args.table:
        twin.table(board, sys.stdout)


if __name__ == "__main__":
    main()
