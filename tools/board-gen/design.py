"""Design iteration: tunes the free values of the board against the AC model.

  R_S per band   -> ±12 dB at the band's centre with the whole board present
  R_B per band   -> the boost peak on the band's ISO centre
  level arms     -> the level fader law (best E192 pair, minimax over 201 positions)
  receiver gain  -> 0 dB overall at the default LEVEL (through the gain trim's fixed part)
"""

from __future__ import annotations

import math

import numpy as np

import ac
import board as B

TARGET_DB = 12.0           # boost and cut at a band's centre over the flat response (dB)
# The bands are tuned as the simulator runs them at 4× oversampling: each band capacitor is
# prewarped by its own band's factor, so a neighbour seen from a band looks further away at a
# lower rate and the tuned boost reads a little higher there (up to ~1 dB at 20 kHz at 2×), a
# little lower in the analogue circuit (~0.3 dB).
TUNE_RATES = (176400.0, 192000.0)
LEVEL_TABLE = [13.89, 11.68, 9.78, 8.09, 6.55, 5.11, 3.76, 2.46, 1.20, -0.03, -1.26, -2.48,
               -3.71, -4.97, -6.26, -7.61, -9.05, -10.58, -12.27, -14.16, -16.35]
LEVEL_DEFAULT = 0.5514


def fader_law_db(p: float) -> float:
    """The level fader law in f32 arithmetic."""
    f = np.float32
    p = f(min(max(p, 0.0), 1.0))
    x = f((f(1) - p) * f(20))
    i = min(int(math.floor(x)), 19)
    t = np.array(LEVEL_TABLE, dtype=np.float32)
    return float(f(f(t[i] + (x - f(i)) * (t[i + 1] - t[i])) + f(-0.004439830780029297)))


def band_curve(board, k, x, freqs, fs=None):
    """Corrector gain with band k at fader position x, the others centred, over the flat gain."""
    faders = [0.5] * len(B.BANDS)
    flat = ac.corrector_gain(board, freqs, faders, fs=fs)
    faders[k] = x
    return ac.corrector_gain(board, freqs, faders, fs=fs) / flat


def peak_freq(board, k, rates=(None,)):
    """Frequency of band k's boost peak (the mean over `rates` of the log-frequency)."""
    f0 = B.BANDS[k][0]
    logs = []
    for fs in rates:
        freqs = f0 * np.exp(np.linspace(-0.3, 0.3, 61))
        g = ac.db(band_curve(board, k, 1.0, freqs, fs))
        i = int(np.argmax(g))
        shift = 0.0
        if 0 < i < len(freqs) - 1:  # parabolic refinement on the log axis
            a, b, c = g[i - 1], g[i], g[i + 1]
            shift = 0.5 * (a - c) / (a - 2 * b + c)
        logs.append(np.log(freqs[i] / f0) + shift * 0.01)
    return float(f0 * math.exp(sum(logs) / len(logs)))


def depth(board, k, rates=(None,)) -> float:
    """Band k's mean of boost and cut at its centre over the flat response (dB, mean over
    `rates`)."""
    f0 = np.array([B.BANDS[k][0]])
    return sum(ac.db(band_curve(board, k, 1.0, f0, fs) / band_curve(board, k, 0.0, f0, fs))[0] / 2
               for fs in rates) / len(rates)


def tune_bands(d: B.Design, rounds: int = 10, rates=TUNE_RATES, log=print) -> B.Design:
    """Alternates centre rounds (R_B from the boost peak) and depth rounds (R_S from the mean
    of boost and cut at the centre); boost ≈ 1 + c / loss, so R_S scales with (g − 1)."""
    target = 10 ** (TARGET_DB / 20)
    for r in range(rounds):
        board = B.build(d)
        worst_g, worst_f = 0.0, 0.0
        for k, band in enumerate(B.BANDS):
            f0 = band[0]
            if r % 2 == 0:
                fp = peak_freq(board, k, rates)
                d.r_b_scale[k] *= (fp / f0) ** 2
                worst_f = max(worst_f, abs(fp / f0 - 1))
            else:
                g_db = depth(board, k, rates)
                g = 10 ** (g_db / 20)
                step = ((g - 1) / (target - 1)) if g > 1 else 0.5
                d.r_s[k] = min(max(d.r_s[k] * step, 10.0), 30000.0)
                worst_g = max(worst_g, abs(g_db - TARGET_DB))
        what = f"centre error {worst_f * 100:.2f} %" if r % 2 == 0 else f"boost error {worst_g:.3f} dB"
        log(f"round {r}: worst {what}")
    return d


def level_gain_ideal(ra, rb, p):
    """Level stage |gain| with an ideal op-amp: (Rb + R·(1 − w)) / (Ra + R·w)."""
    w = ac.LEVEL_MAP(1.0 - p)
    return (rb + 47000.0 * (1 - w)) / (ra + 47000.0 * w)


def tune_level(d: B.Design, log=print) -> B.Design:
    ps = np.linspace(0, 1, 201)
    law = np.array([fader_law_db(p) for p in ps])
    cands = [v for v in (m * 1e3 for m in B.E192) if 7000 <= v <= 13000]
    best = None
    for ra in cands:
        for rb in cands:
            e = 20 * np.log10([level_gain_ideal(ra, rb, p) for p in ps]) - law
            err = (e.max() - e.min()) / 2  # the constant is set by the receiver gain
            if best is None or err < best[0]:
                best = (err, ra, rb)
    d.r_level_in, d.r_level_fb = best[1], best[2]
    log(f"level arms {best[1]:.0f} / {best[2]:.0f} ohms, law error ±{best[0]:.3f} dB before rounding")
    return d


def overall_db(board, level, freqs=np.array([1000.0]), eq=1):
    """Overall gain with the faders centred (EQ on) or the EQ switched off."""
    h = ac.front_gain(board, freqs) * ac.corrector_gain(board, freqs, [0.5] * 29, eq) \
        * ac.back_gain(board, freqs, level)
    return ac.db(h)


def tune_gain(d: B.Design, log=print) -> B.Design:
    """Centres the level law's error band over EQ on (faders centred) and EQ off: the
    corrector's flat loss (its summing amplifiers' finite gain) splits between the two."""
    ps = np.linspace(0, 1, 41)

    def errors(board):
        return np.array([overall_db(board, p, eq=e)[0] - fader_law_db(p) for p in ps for e in (0, 1)])

    for _ in range(3):
        errs = errors(B.build(d))
        # centre the error band: the receiver gain is ∝ its feedback resistance
        d.r_front_fb *= 10 ** (-(errs.max() + errs.min()) / 2 / 20)
    errs = errors(B.build(d))
    log(f"receiver feedback {d.r_front_fb:.1f} ohms, level law error {errs.min():+.3f}..{errs.max():+.3f} dB")
    return d


def clip_node_peak(leg_peak: float, f: float = 1000.0, fs: float = 12000.0) -> float:
    """Peak of the clip node once settled, for antiphase sine legs of the given peak, by
    backward Euler at the slow block's rate (the diode model of the simulator: is 2.5e-9 A,
    n 1.75)."""
    i_s, nvt = 2.5e-9, 1.75 * 0.02585
    rs, rsh = B.parse_value(B.DETECT_SERIES), B.parse_value(B.DETECT_SHUNT)
    c, rl = B.parse_value(B.DETECT_CAP), B.parse_value(B.DETECT_LOAD)
    rth, k = rs * rsh / (rs + rsh), rsh / (rs + rsh)
    h, v, peak, steps = 1.0 / fs, 0.0, 0.0, int(0.3 * fs)
    for n in range(steps):
        s = math.sin(2 * math.pi * f * (n + 1) * h)
        x = v
        for _ in range(40):  # Newton on the clip node
            res, dres = c * (x - v) / h + x / rl, c / h + 1 / rl
            for leg in (leg_peak * s, -leg_peak * s):
                vd = 0.3
                for _ in range(40):  # diode voltage of the branch (Thevenin source, diode)
                    e = math.exp(min(vd / nvt, 80.0))
                    vd += ((k * leg - x - vd) / rth - i_s * (e - 1)) / (1 / rth + i_s / nvt * e)
                gd = i_s / nvt * math.exp(min(vd / nvt, 80.0))
                res -= (k * leg - x - vd) / rth
                dres += gd / (1 + rth * gd)
            x -= res / dres
        v = x
        if n > steps // 2:
            peak = max(peak, v)
    return peak


def design(log=print) -> B.Design:
    d = B.initial_design()
    tune_bands(d, log=log)
    tune_level(d, log=log)
    tune_gain(d, log=log)
    return d


if __name__ == "__main__":
    design()
