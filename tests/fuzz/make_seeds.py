#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets into corpus/<target>/ next to this script.

Deterministic: fixed signals and a fixed-seed xorshift, so running it again gives the same bytes.
fuzz_fft512_bfp inputs: 4 bytes choosing the start exponent, then 1,024 int32 fields (re, im, ...).
fuzz_mdct_stereo_frame inputs: stereo blocks of 1,024 frames (left, right int16), little endian.
"""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
E_LOW = -2**31 + 270          # the fft target's smallest start exponent
E_HIGH = 2**31 - 1 - 18


def xorshift(seed):
    x = seed
    while True:
        x ^= (x << 13) & 0xFFFFFFFF
        x ^= x >> 17
        x ^= (x << 5) & 0xFFFFFFFF
        yield x


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def fft_seed(name, exponent, fields):
    pick = exponent - E_LOW
    write("fuzz_fft512_bfp", name, struct.pack("<I", pick) + struct.pack("<1024i", *fields))


def mdct_seed(name, frames):
    data = b"".join(struct.pack("<hh", l, r) for l, r in frames)
    write("fuzz_mdct_stereo_frame", name, data)


def clamp16(v):
    return max(-32768, min(32767, int(round(v))))


def q31_entry(r):
    return int(round(r * 2147483647.49))     # nearest, ties to even, as the engine's tables


def cancelling_block():
    """Frames whose windowing fold nearly cancels: for each pair (j, 1023 - j) of a block, the two scaled
    samples X = s * 2^15 + 2^13 are chosen so that floor((X[j] W[1024 + j] - X[1023 - j] W[2047 - j]) / 2^32)
    is 0 (or 1 at odd positions, which the pre-twiddle also turns into 0), else as small as found. As the
    first block after start-up (zero history) this hands the FFT an array of zeros and a few tiny values:
    the largest shift counts and the final shift's out-of-range counts. Both channels get the same."""
    w = [q31_entry(math.sin((2 * n + 1) * math.pi / 4096)) for n in range(2048)]
    s = [0] * 1024
    for j in range(512):
        a, b = w[1024 + j], w[2047 - j]
        accept = (0, 1) if j % 2 else (0,)
        best = None
        for sb in range(-32768, 32768):
            target = (sb * 32768 + 8192) * b
            guess = int((target / a - 8192) / 32768)
            for sa in (guess - 1, guess, guess + 1):
                if -32768 <= sa <= 32767:
                    f = ((sa * 32768 + 8192) * a - target) >> 32
                    if best is None or abs(f) < abs(best[0]) or f in accept:
                        best = (f, sa, sb)
                    if f in accept:
                        break
            if best[0] in accept:
                break
        s[j], s[1023 - j] = best[1], best[2]
    return [(v, v) for v in s]


def main():
    fft_seed("half_scale_dc", -14, [2**30, 0] * 512)
    fft_seed("full_scale_dc", 0, [2**31 - 1] * 1024)
    fft_seed("min_dc_high_exponent", E_HIGH, [-2**31] * 1024)
    fft_seed("minus_one_low_exponent", E_LOW, [-1] * 1024)
    fft_seed("impulse", -14, [2**30, 0] + [0] * 1022)
    tone = []
    for n in range(512):
        a = 2 * math.pi * 37 * n / 512
        tone += [round(2**30 * math.cos(a)), round(2**30 * math.sin(a))]
    fft_seed("tone_37", 7, tone)
    rng = xorshift(0x9E3779B9)
    fft_seed("zeros_and_ones", -14, [(n * 7919) % 3 % 2 for n in range(1024)])
    fft_seed("noise", -14, [struct.unpack("<i", struct.pack("<I", next(rng)))[0] for _ in range(1024)])

    block = 1024
    mdct_seed("silence_two_blocks", [(0, 0)] * (2 * block))
    mdct_seed("dc_extremes", [(32767, -32768)] * (2 * block))
    mdct_seed("alternating_full_scale", [(32767, -32768) if n % 2 else (-32768, 32767) for n in range(2 * block)])
    k = 100
    f = (k + 0.5) / 2048
    mdct_seed("tone_bin_100", [(clamp16(32767 * math.sin(2 * math.pi * f * n)),
                                clamp16(32767 * math.cos(2 * math.pi * f * n))) for n in range(2 * block)])
    rng = xorshift(12345)
    mdct_seed("noise_then_impulse", [((next(rng) & 0xFFFF) - 32768, (next(rng) & 0xFF) - 128) for _ in range(block)]
              + [(32767 if n == 0 else 0, -32768 if n == 1023 else 0) for n in range(block)])
    mdct_seed("cancelling_fold", cancelling_block())


if __name__ == "__main__":
    main()
