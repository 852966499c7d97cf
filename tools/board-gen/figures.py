"""Design figures of the corrector, from the AC model (analogue, or as the simulator runs it at
a sample rate): band ends, fader law, band width, neighbour dip, all bands up, flatness,
internal swing, noise gain and output noise. Band figures are over the flat response at the
same frequency (the chain is set to 0 dB with the faders centred).
"""

from __future__ import annotations

import math
import sys

import numpy as np

import ac
import board as B

N = len(B.BANDS)
CENTRES = np.array([b[0] for b in B.BANDS])
STEPS = [-12, -9, -6, -3, 3, 6, 9, 12]
FS_0DBFS = 11.233724381389269  # volts peak of a 0 dBFS sample at the board input
RATES = (None, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0)  # None: analogue


def setting(gains: dict[int, float]) -> list[float]:
    """Fader positions for band gains in dB ({band: gain}), the other faders centred."""
    x = [0.5] * N
    for k, g in gains.items():
        x[k] = (g + 12.0) / 24.0
    return x


def gain_db(board, freqs, gains, fs=None, eq=1):
    return ac.db(ac.corrector_gain(board, np.atleast_1d(freqs), setting(gains), eq, fs))


def rel_db(board, freqs, gains, fs=None):
    """Gain over the flat response at the same frequency (the chain is set to 0 dB flat)."""
    return gain_db(board, freqs, gains, fs) - gain_db(board, freqs, {}, fs)


def band_width(board, k, fs=None):
    """−3 dB width below the peak of band k at +12 (octaves), and the peak gain."""
    f0 = CENTRES[k]
    top = fs / 2 * 0.999 if fs else 1e9
    freqs = f0 * 2.0 ** np.linspace(-1.0, 1.0, 241)
    freqs = freqs[freqs < top]
    g = rel_db(board, freqs, {k: 12}, fs)
    m = int(np.argmax(g))
    above = np.where(g >= g[m] - 3.0)[0]
    lo, hi = above[0], above[-1]
    if hi == len(freqs) - 1:  # the band runs into the top of the range: twice its lower half
        return 2 * math.log2(freqs[m] / freqs[lo]), g[m]
    return math.log2(freqs[hi] / freqs[lo]), g[m]


def figures(board, fs=None):
    """Every figure of the corrector at rate fs (None: analogue)."""
    out = {}
    bands = [k for k in range(N) if fs is None or CENTRES[k] < fs / 2]
    ends = []
    for k in bands:
        up = rel_db(board, CENTRES[k], {k: 12}, fs)[0]
        dn = rel_db(board, CENTRES[k], {k: -12}, fs)[0]
        ends.append((k, up, dn))
    out["ends"] = ends
    law = []
    for k in bands:
        row = [rel_db(board, CENTRES[k], {k: s}, fs)[0] - s for s in STEPS]
        law.append((k, row))
    out["law"] = law
    out["width"] = [(k, *band_width(board, k, fs)) for k in bands]
    dips = []
    for k in bands[:-1]:
        fm = math.sqrt(CENTRES[k] * CENTRES[k + 1])
        g = rel_db(board, [CENTRES[k], fm, CENTRES[k + 1]], {k: 12, k + 1: 12}, fs)
        dips.append((k, min(g[0], g[2]) - g[1]))
    out["dip"] = dips
    top = min(16000.0, fs / 2 * 0.9) if fs else 16000.0
    grid = np.exp(np.linspace(math.log(40.0), math.log(top), 241))
    allup = rel_db(board, grid, {k: 12 for k in range(N)}, fs)
    out["allup"] = (allup.min(), allup.max())
    audio = np.exp(np.linspace(math.log(20.0), math.log(min(20000.0, fs / 2 * 0.95) if fs else 20000.0), 241))
    flat = gain_db(board, audio, {}, fs)
    off = ac.db(ac.corrector_gain(board, audio, [1.0] * N, 0, fs))
    out["flat"] = (flat.min(), flat.max())
    out["off"] = (off.min(), off.max())
    return out


def swing(board, gains, freqs=None):
    """Largest node voltage of the corrector over its output (analogue), any frequency, and the
    node; op-amp internal nodes excluded."""
    freqs = np.exp(np.linspace(math.log(20.0), math.log(20000.0), 241)) if freqs is None else freqs
    net = ac.corrector(board, setting(gains))
    sol = net.response(freqs)
    outv = np.abs(net.v(sol, "EQ_OUT"))
    best = (0.0, "", 0.0)
    for node, i in net.idx.items():
        if node in net.internal or node in ("EQ_IN", "IN_COLD", B.RAIL_POS, B.RAIL_NEG):
            continue
        r = np.abs(sol[:, i]) / outv
        j = int(np.argmax(r))
        if r[j] > best[0]:
            best = (float(r[j]), node, float(freqs[j]))
    return best


def peak_volts(board, gains, front_peak):
    """Largest corrector node peak (V) for a 0 dBFS sine at any audio frequency."""
    freqs = np.exp(np.linspace(math.log(20.0), math.log(20000.0), 241))
    net = ac.corrector(board, setting(gains))
    sol = np.abs(net.response(freqs)) * front_peak
    keep = [i for n, i in net.idx.items() if n not in net.internal and n not in (B.RAIL_POS, B.RAIL_NEG)]
    return float(sol[:, keep].max())


def noise(board):
    """Summing amplifier noise gain (1 kHz, and its largest value over 20 Hz..20 kHz) and the
    corrector's output noise (µV rms, 20 Hz..20 kHz), faders centred."""
    freqs = np.exp(np.linspace(math.log(20.0), math.log(20000.0), 401))
    net = ac.corrector(board, [0.5] * N)
    summing = [c for c in net.comps if c.part == B.EXTCOMP]
    ng = sum(net.noise_gain(freqs, B.section_node(c.ref, "10"), "EQ_OUT") ** 2 for c in summing) ** 0.5
    dens = net.output_noise(freqs, "EQ_OUT")
    integrate = getattr(np, "trapezoid", None) or np.trapz
    rms = math.sqrt(integrate(dens, freqs))
    at1k = float(np.interp(math.log(1000.0), np.log(freqs), ng))
    return at1k, float(ng.max()), rms * 1e6


def report(board, rates=(None,), out=sys.stdout):
    """One line of worst figures per rate (None: the analogue circuit)."""
    p = lambda s="": print(s, file=out)
    p("rate       ends dB  law dB  width oct   dip dB  all +12 dB      flat dB          EQ off dB")
    for fs in rates:
        f = figures(board, fs)
        ends = max(max(abs(u - 12), abs(d + 12)) for _, u, d in f["ends"])
        law = max(max(abs(x) for x in row[1:-1]) for _, row in f["law"])
        w = [x[1] for x in f["width"]]
        d = max(x[1] for x in f["dip"])
        name = "analogue" if fs is None else f"{fs:g}"
        p(f"{name:9s}  {ends:6.2f}  {law:6.2f}  {min(w):.2f}..{max(w):.2f}  {d:+6.2f}  "
          f"{f['allup'][0]:+.1f}..{f['allup'][1]:+.1f}  {f['flat'][0]:+.3f}..{f['flat'][1]:+.3f}  "
          f"{f['off'][0]:+.3f}..{f['off'][1]:+.3f}")


def band_table(board, out=sys.stdout):
    """The analogue figures per band, the internal swing and the noise figures."""
    p = lambda s="": print(s, file=out)
    f = figures(board)
    p("band  centre   +12 dB   -12 dB  width oct  dip dB   law error at -9 -6 -3 +3 +6 +9 dB")
    law = dict(f["law"])
    width = {k: w for k, w, _ in f["width"]}
    dip = dict(f["dip"])
    for k, up, dn in f["ends"]:
        p(f"{k:4d} {CENTRES[k]:7g}  {up:+7.2f}  {dn:+7.2f}    {width[k]:5.2f}  "
          + (f"{dip[k]:+6.2f}" if k in dip else "      ") + "   "
          + " ".join(f"{x:+5.2f}" for x in law[k][1:7]))
    one = max(swing(board, {k: 12}) for k in range(N))
    allb = swing(board, {k: 12 for k in range(N)})
    p(f"largest corrector node over its output: one band +12 {one[0]:.2f} ({one[1]} at {one[2]:.0f} Hz), "
      f"all +12 {allb[0]:.2f} ({allb[1]} at {allb[2]:.0f} Hz)")
    ng1k, ngmax, rms = noise(board)
    p(f"summing amplifiers' noise gain {ng1k:.0f} at 1 kHz ({20 * math.log10(ng1k):.1f} dB), largest {ngmax:.0f}; "
      f"corrector output noise {rms:.0f} µV rms (20 Hz..20 kHz, faders centred)")
    front = abs(ac.front_gain(board, np.array([1000.0]))[0]) * FS_0DBFS
    for label, gains in (("faders centred", {}), ("all +12", {k: 12 for k in range(N)})):
        v = peak_volts(board, gains, front)
        p(f"0 dBFS, {label}: largest corrector node {v:.2f} V peak")
