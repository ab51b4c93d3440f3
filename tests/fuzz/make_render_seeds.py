#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_render_input into corpus/fuzz_render_input/ next to this script.

Small sound files (at most 16 kB), one for each path of the renderer's block reader: 16-bit stereo at
44,100 Hz (read as it is), mono and 8-bit, 24-bit, 32-bit float, three channels, other rates (resampled),
AIFF and AU containers, a truncated file, a header announcing more than the file holds, and 0xFFFFFFFF
lengths as streaming writers leave them. Deterministic: fixed signals and a fixed-seed xorshift.
"""
import math
import os
import struct
import sys

import make_seeds
from make_seeds import xorshift

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from wav_fixture import pcm, wav  # noqa: E402  (the tests' WAV writer, tests/support)


def samples(frames, channels, rate, seed=1):
    """A tone per channel plus a little noise, as floats in -1 ... 1."""
    noise = xorshift(seed)
    out = []
    for i in range(frames):
        for c in range(channels):
            tone = 0.5 * math.sin(2 * math.pi * (440 * (c + 1)) * i / rate)
            out.append(tone + (next(noise) % 2001 - 1000) / 20000.0)
    return out


def aiff(channels, rate, bits, values):
    scale = 2 ** (bits - 1) - 1
    data = struct.pack(">%dh" % len(values), *[int(round(v * scale)) for v in values])
    frames = len(values) // channels
    # 80-bit extended rate: exponent and mantissa of an integer rate
    exponent = rate.bit_length() - 1
    rate80 = struct.pack(">HQ", 16383 + exponent, rate << (63 - exponent))
    comm = struct.pack(">hIh", channels, frames, bits) + rate80
    ssnd = struct.pack(">II", 0, 0) + data
    body = b"AIFF" + b"COMM" + struct.pack(">I", len(comm)) + comm + b"SSND" + struct.pack(">I", len(ssnd)) + ssnd
    return b"FORM" + struct.pack(">I", len(body)) + body


def au(channels, rate, values):
    data = struct.pack(">%dh" % len(values), *[int(round(v * 32767)) for v in values])
    return b".snd" + struct.pack(">IIIII", 24, len(data), 3, rate, channels) + data


def write(name, data):
    assert len(data) <= 16384, name
    make_seeds.write("fuzz_render_input", name, data)


def main():
    stereo = samples(3000, 2, 44100)
    write("pcm16_stereo_44100.wav", wav(2, 44100, 16, pcm(stereo, 16)))
    write("pcm8_mono_8000.wav", wav(1, 8000, 8, pcm(samples(4000, 1, 8000), 8)))
    write("pcm24_stereo_48000.wav", wav(2, 48000, 24, pcm(samples(2000, 2, 48000), 24)))
    write("pcm32_stereo_44100.wav", wav(2, 44100, 32, pcm(samples(1500, 2, 44100), 32)))
    write("float_stereo_96000.wav", wav(2, 96000, 32, pcm(samples(1500, 2, 96000), 32, 3), fmt_tag=3))
    write("pcm16_three_channels.wav", wav(3, 44100, 16, pcm(samples(2000, 3, 44100), 16)))
    write("pcm16_mono_1000.wav", wav(1, 1000, 16, pcm(samples(500, 1, 1000), 16)))
    whole = wav(2, 44100, 16, pcm(stereo, 16))
    write("truncated.wav", whole[:len(whole) // 2])
    write("claims_more.wav", wav(2, 44100, 16, pcm(stereo[:2000], 16), data_size=400000))
    write("streamed_lengths.wav", wav(2, 44100, 16, pcm(stereo[:2000], 16), riff_size=0xFFFFFFFF,
                                      data_size=0xFFFFFFFF))
    write("zero_frames.wav", wav(2, 44100, 16, b""))
    write("pcm16_stereo_22050.aiff", aiff(2, 22050, 16, samples(2000, 2, 22050)))
    write("pcm16_mono_11025.au", au(1, 11025, samples(3000, 1, 11025)))


if __name__ == "__main__":
    main()
