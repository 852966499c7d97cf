#!/usr/bin/env python3
"""The board's response measured through the plug-in in the test host (pelm-host, native),
at each host rate and oversampling choice: every band at ±12, the fader law of a few bands at
every 3 dB step, each pair of neighbours at +12 (the dip between them), all bands at +12, flat
and EQ off. Band figures are over the flat response measured at the same rate and frequency.

  /usr/bin/python3 tools/board-gen/measure.py [--host build/native/out/pelm-host]
      [--plugin build/native/out/DROVEN-PELM-V91.clap] [--jobs 5] [--save FILE | --load FILE]
"""

from __future__ import annotations

import argparse
import concurrent.futures
import json
import math
import os
import re
import subprocess

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
CENTRES = [31.5, 40, 50, 63, 80, 100, 125, 160, 200, 250, 315, 400, 500, 630, 800, 1000, 1250, 1600,
           2000, 2500, 3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000]
LAW_BANDS = [1, 16, 28, 29]  # bands numbered 1 (31.5 Hz) to 29 (20 kHz), as the host's ids
STEPS = [-12, -9, -6, -3, 3, 6, 9, 12]
RATES = [44100, 48000, 96000]
CHOICES = {0: "OFF", 1: "2x", 2: "4x"}


def run(host, plugin, rate, os_choice, sets, freqs):
    """Settled gains (dB) at `freqs` with the given parameter values."""
    cmd = [host, plugin, "--rate", str(rate), "--seconds", "0.05", "--offline", "--amp", "0.1",
           "--set", f"os={os_choice}"]
    for k, v in sets.items():
        cmd += ["--set", f"{k}={v}"]
    cmd += ["--response-at", ",".join(f"{f:g}" for f in freqs)]
    out = subprocess.run(cmd, capture_output=True, text=True, check=True).stdout
    got = dict(re.findall(r"([0-9.]+): ([+-][0-9.]+)", out.split("band response", 1)[1].split("rate:")[0]))
    return {f: float(got[f"{f:g}"]) for f in freqs if f"{f:g}" in got}


def silence_peak(host, plugin, rate, os_choice, sets):
    """Output peak (dBFS) of a second of silence in, with the given parameter values."""
    cmd = [host, plugin, "--rate", str(rate), "--seconds", "1", "--offline", "--amp", "0", "--set", f"os={os_choice}"]
    for k, v in sets.items():
        cmd += ["--set", f"{k}={v}"]
    out = subprocess.run(cmd, capture_output=True, text=True, check=True).stdout
    m = re.search(r"output: +peak [0-9.e+-]+ \(([-+0-9.inf]+) dBFS\)", out)
    return float(m.group(1)) if m else math.nan


SILENCE = {"flat": {}, "all +12": {f"l_band_{k}": 12 for k in range(1, 30)},
           "all -12": {f"l_band_{k}": -12 for k in range(1, 30)}, "EQ off": {"l_eq_on": 0}}


def jobs_of(rate, os_choice):
    """(key, sets, freqs) of every run of one host rate and oversampling choice."""
    top = [f for f in CENTRES if f < rate / 2]
    mids = [round(math.sqrt(CENTRES[i] * CENTRES[i + 1]), 1) for i in range(28)]
    out = [("flat", {}, sorted(top + [m for m in mids if m < rate / 2]))]
    for k in range(1, 30):
        if CENTRES[k - 1] < rate / 2:
            for g in (12, -12):
                out.append((("end", k, g), {f"l_band_{k}": g}, [CENTRES[k - 1]]))
    for k in LAW_BANDS:
        for g in STEPS[1:-1]:
            out.append((("law", k, g), {f"l_band_{k}": g}, [CENTRES[k - 1]]))
    for k in range(1, 29):
        if CENTRES[k] < rate / 2:
            out.append((("dip", k), {f"l_band_{k}": 12, f"l_band_{k + 1}": 12},
                        [CENTRES[k - 1], mids[k - 1], CENTRES[k]]))
    up = {f"l_band_{k}": 12 for k in range(1, 30)}
    out.append(("allup", up, out[0][2]))
    out.append(("off", {**up, "l_eq_on": 0}, top))
    return out


def summary(rate, os_choice, res) -> str:
    flat = res["flat"]
    rel = lambda key, f: res[key][f] - flat[f]
    ends = [(abs(rel(k, CENTRES[k[1] - 1]) - k[2]), k) for k in res if k[0] == "end"]
    worst_end = max(ends)
    law = [(abs(rel(k, CENTRES[k[1] - 1]) - k[2]), k) for k in res if k[0] == "law"]
    dips = []
    for k in res:
        if k[0] == "dip":
            fa, fm, fb = sorted(res[k])
            dips.append((min(rel(k, fa), rel(k, fb)) - rel(k, fm), k[1]))
    allup = [v - flat[f] for f, v in res["allup"].items() if 40 <= f <= 16000]
    top = {f"{CENTRES[k - 1]:g}": (rel(("end", k, 12), CENTRES[k - 1]), rel(("end", k, -12), CENTRES[k - 1]))
           for k in (28, 29) if ("end", k, 12) in res}
    fl = [v for f, v in flat.items() if f in CENTRES]
    dc = max((v for k, v in res.items() if k[0] == "silence"), default=math.nan)
    off = list(res["off"].values())
    return (f"{rate:6d} {CHOICES[os_choice]:>3}  ends {worst_end[0]:4.2f} (band {worst_end[1][1]} {worst_end[1][2]:+d})  "
            f"law {max(law)[0]:4.2f} (band {max(law)[1][1]} {max(law)[1][2]:+d})  "
            f"dip {max(dips)[0]:+5.2f} (bands {max(dips)[1]}/{max(dips)[1] + 1})  "
            f"all+12 {min(allup):+5.1f}..{max(allup):+5.1f}  flat {min(fl):+.2f}..{max(fl):+.2f}  "
            f"EQ off {min(off):+.2f}..{max(off):+.2f}  silence out {dc:.0f} dBFS  "
            + "  ".join(f"{f}: {u:+.2f}/{d:+.2f}" for f, (u, d) in top.items()))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--host", default=os.path.join(ROOT, "build/native/out/pelm-host"))
    ap.add_argument("--plugin", default=os.path.join(ROOT, "build/native/out/DROVEN-PELM-V91.clap"))
    ap.add_argument("--jobs", type=int, default=int(os.environ.get("PELM_JOBS", "5")))
    ap.add_argument("--save", help="also write the readings to this JSON file")
    ap.add_argument("--load", help="print the figures of readings saved before")
    args = ap.parse_args()
    configs = [(r, c) for r in RATES for c in CHOICES]
    if args.load:
        with open(args.load, encoding="utf-8") as f:
            saved = json.load(f)
        results = {cfg: {} for cfg in configs}
        for rate, choice, key, value in saved:
            key = tuple(key) if isinstance(key, list) else key
            results[(rate, choice)][key] = {float(f): v for f, v in value.items()} if isinstance(value, dict) else value
    else:
        results = measure(args, configs)
    print("host rate, oversampling: worst figures (band figures over the flat response; "
          "the two top bands at +12/-12 last)")
    for cfg in configs:
        print(summary(*cfg, results[cfg]))
    if args.save:
        with open(args.save, "w", encoding="utf-8") as f:
            json.dump([[c[0], c[1], k, v] for c, r in results.items() for k, v in r.items()], f)


def measure(args, configs):
    results = {cfg: {} for cfg in configs}
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        futures = {}
        for cfg in configs:
            for key, sets, freqs in jobs_of(*cfg):
                futures[pool.submit(run, args.host, args.plugin, cfg[0], cfg[1], sets, freqs)] = (cfg, key)
            for name, sets in SILENCE.items():
                futures[pool.submit(silence_peak, args.host, args.plugin, cfg[0], cfg[1], sets)] = (cfg, ("silence", name))
        for fut in concurrent.futures.as_completed(futures):
            cfg, key = futures[fut]
            results[cfg][key] = fut.result()
    return results


if __name__ == "__main__":
    main()
