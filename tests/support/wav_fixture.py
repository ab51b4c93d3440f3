"""The WAV writer of the test fixtures: PCM or float WAV files as bytes, their headers exactly as asked,
right or deliberately wrong (a data length announcing more than the file holds, the 0xFFFFFFFF lengths
of a streaming writer, zero channels, absurd rates), for tests/render/render_cli.sh,
tests/fuzz/make_render_seeds.py and tests/web/browser_test.py. Import it with this folder on sys.path.
"""
import struct


def pcm(values, bits, fmt_tag=1):
    """Samples in -1 ... 1 as little-endian PCM of 8 (unsigned), 16, 24 or 32 bits, or as 32-bit floats
    (fmt_tag 3)."""
    if fmt_tag == 3:
        return struct.pack("<%df" % len(values), *values)
    if bits == 8:
        return bytes(int(round(v * 127)) + 128 for v in values)
    scale = 2 ** (bits - 1) - 1
    ints = [int(round(v * scale)) for v in values]
    if bits == 16:
        return struct.pack("<%dh" % len(ints), *ints)
    if bits == 24:
        return b"".join(struct.pack("<i", v)[:3] for v in ints)
    return struct.pack("<%di" % len(ints), *ints)


def wav(channels, rate, bits, data, fmt_tag=1, riff_size=None, data_size=None):
    """A WAV file of the sample bytes data: a 16-byte fmt chunk (fmt_tag 1 PCM, 3 float) and one data
    chunk. riff_size and data_size: the lengths the header announces, when not the true ones. Every
    header field is kept to its 32 bits, so absurd rates still make a file."""
    align = channels * bits // 8
    fmt = struct.pack("<HHIIHH", fmt_tag, channels, rate & 0xFFFFFFFF, (rate * align) & 0xFFFFFFFF, align, bits)
    size = len(data) if data_size is None else data_size
    riff = 36 + len(data) if riff_size is None else riff_size
    return (b"RIFF" + struct.pack("<I", riff & 0xFFFFFFFF) + b"WAVEfmt " + struct.pack("<I", 16) + fmt +
            b"data" + struct.pack("<I", size & 0xFFFFFFFF) + data)
