"""The 24 rows of the level-curve family (solver/src/m0/curve_rows.cpp).

Four rows are given (positions 0.02, 0.5, 0.9, 0.99); every other row lies between the two
given rows around its position and is interpolated between them breakpoint by breakpoint,
with the weight that puts its first breakpoint on its own level (LEVEL_TABLE). The rows are
checked for the shape of the given ones: at least four equal leading breakpoints, then
strictly descending to an end in [-31.7, -24.5], and each row below the previous one at every
breakpoint."""

from __future__ import annotations

import os

from common import ROOT

LEVELS = [(0.02, 19.594), (0.1, 19.3), (0.2, 18.871), (0.3, 18.354), (0.4, 17.715), (0.5, 16.906),
          (0.6, 15.841), (0.65, 15.168), (0.7, 14.363), (0.75, 13.377), (0.8, 12.133), (0.83, 11.21),
          (0.86, 10.099), (0.88, 9.218), (0.9, 8.186), (0.92, 6.951), (0.94, 5.429), (0.95, 4.519),
          (0.96, 3.474), (0.97, 2.251), (0.975, 1.553), (0.98, 0.784), (0.985, -0.072), (0.99, -1.035)]

GIVEN = {
    0.02: "19.594 19.594 19.594 19.594 19.593 19.582 19.463 18.831 17.33 15.49 13.882 12.537 11.379 "
          "10.358 8.615 7.16 5.91 4.738 2.957 0.944 -0.833 -2.435 -3.898 -7.662 -10.278 -12.555 "
          "-14.572 -18.03 -20.926 -23.417 -24.544",
    0.5: "16.906 16.906 16.906 16.906 16.906 16.898 16.805 16.232 14.772 12.995 11.446 10.145 9.021 "
         "8.027 6.323 4.895 3.666 2.533 0.935 -0.848 -2.444 -3.899 -5.24 -8.738 -11.201 -13.363 "
         "-15.29 -18.617 -21.422 -23.847 -24.946",
    0.9: "8.186 8.186 8.186 8.186 8.185 8.181 8.116 7.631 6.277 4.635 3.201 1.985 0.927 -0.016 "
         "-1.642 -3.015 -4.203 -5.268 -6.472 -7.722 -8.871 -9.939 -10.94 -13.62 -15.564 -17.308 "
         "-18.892 -21.682 -24.09 -26.208 -27.179",
    0.99: "-1.035 -1.035 -1.035 -1.035 -1.035 -1.04 -1.099 -1.558 -2.858 -4.44 -5.827 -7.008 -8.039 "
          "-8.959 -10.553 -11.902 -13.072 -14.112 -15.134 -16.122 -17.032 -17.878 -18.669 -20.786 "
          "-22.323 -23.705 -24.964 -27.196 -29.14 -30.866 -31.663",
}
OUT = os.path.join(ROOT, "solver", "src", "m0", "curve_rows.cpp")


def rows() -> list[tuple[float, list[float]]]:
    given = {p: [float(v) for v in s.split()] for p, s in GIVEN.items()}
    level = dict(LEVELS)
    anchors = sorted(given)
    out = []
    for pos, lv in LEVELS:
        if pos in given:
            out.append((pos, given[pos]))
            continue
        lo = max(a for a in anchors if a < pos)
        hi = min(a for a in anchors if a > pos)
        t = (level[lo] - lv) / (level[lo] - level[hi])
        row = [round((1 - t) * a + t * b, 3) for a, b in zip(given[lo], given[hi])]
        lead = 4
        row[:lead] = [lv] * lead
        out.append((pos, row))
    check(out)
    return out


def check(table) -> None:
    prev = None
    for pos, row in table:
        assert len(row) == 31, pos
        assert row[0] == dict(LEVELS)[pos], pos
        lead = next(i for i in range(1, 31) if row[i] != row[0])
        assert lead >= 4, (pos, lead)
        assert all(a > b for a, b in zip(row[lead - 1:], row[lead:])), pos
        assert -31.7 <= row[-1] <= -24.5, pos
        if prev is not None:
            assert all(a > b for a, b in zip(prev, row)), pos
        prev = row


def write() -> None:
    lines = [
        "// The 24 rows of the level-curve family: position, then the 31 breakpoints. Written by",
        "// tools/periphery-gen/curves.py (four given rows, the others interpolated between them):",
        "// do not edit.",
        '#include "solver/src/m0/level_curves.h"',
        "",
        "namespace solver {",
        "",
        "const std::array<CurveRow, kCurveRowCount> CURVE_ROWS = {{",
    ]
    for pos, row in rows():
        vals = [repr(pos)] + [repr(v) for v in row]
        text, line = [], "    {"
        for i, v in enumerate(vals):
            piece = v + (", " if i + 1 < len(vals) else "},")
            if len(line) + len(piece) > 100:
                text.append(line.rstrip())
                line = "     "
            line += piece
        text.append(line)
        lines += text
    lines += ["}};", "", "}  // namespace solver", ""]
    with open(OUT, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))
