#!/usr/bin/env python3
"""Independent reference values for test_skryte.cpp and test_tolerance.cpp: the keystream of
the stored items and seeded_uniform, written from their definitions."""
M64 = (1 << 64) - 1
SEED, MULT, KEY1 = 0x1168493057b784e8, 0x4f769c6d5250addb, 0x7c
SEED_MIX = 0x9e3779b97f4a7c15


def scramble(data: bytes) -> bytes:
    if len(data) == 1:
        return bytes([data[0] ^ KEY1])
    x, out = SEED, []
    for b in data:
        x ^= (x << 13) & M64
        x ^= x >> 7
        x ^= (x << 17) & M64
        out.append(b ^ (((x * MULT) & M64) >> 56))
    return bytes(out)


def seeded_uniform(seed: int, text: str) -> float:
    h = ((seed * SEED_MIX) & M64) ^ 0xcbf29ce484222325
    for b in text.encode():
        h = ((h ^ b) * 0x100000001b3) & M64
    h ^= h >> 33
    h = (h * 0xff51afd7ed558ccd) & M64
    k = (h >> 11) ^ (h >> 44)
    return 2.0 * (k * 2.0 ** -53) - 1.0


if __name__ == "__main__":
    for t in [b"", b"R", b"R1", b"GND", b"(export (version D))"]:
        print(t, scramble(t).hex())
    for seed, t in [(0, ""), (0, "tol.R1"), (0, "tol.C20"), (0, "tol.RV7"), (1, "tol.R1"), (7, "tol.C20")]:
        print(seed, t, repr(seeded_uniform(seed, t)))
