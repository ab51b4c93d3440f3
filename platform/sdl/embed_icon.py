#!/usr/bin/env python3
# Turns the application icon (an 8-bit RGB or RGBA PNG, not interlaced, as data/icons holds it) into a C++
# header with its pixels, so that the program carries its window icon without a PNG decoder.
# Usage: embed_icon.py ICON.png OUT.h
import struct
import sys
import zlib


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def decode(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit("not a PNG file")
    at, idat, header = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        sys.exit("only 8-bit RGB or RGBA PNG files without interlacing")
    bpp = 3 if colour == 2 else 4
    raw, stride = zlib.decompress(idat), width * bpp
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - bpp] if x >= bpp else 0
            b = previous[x]
            c = previous[x - bpp] if x >= bpp else 0
            line[x] = (line[x] + (0, a, b, (a + b) // 2, paeth(a, b, c))[kind]) & 0xFF
        rows.append(line)
        previous = line
    pixels = []
    for line in rows:
        for x in range(width):
            r, g, b = line[x * bpp:x * bpp + 3]
            alpha = line[x * bpp + 3] if bpp == 4 else 255
            pixels.append(alpha << 24 | r << 16 | g << 8 | b)
    return width, height, pixels


def main():
    with open(sys.argv[1], "rb") as f:
        width, height, pixels = decode(f.read())
    lines = ["// Made by platform/sdl/embed_icon.py from %s; do not edit." % sys.argv[1].split("/")[-1],
             "#pragma once", "#include <cstdint>",
             "constexpr int WINDOW_ICON_WIDTH = %d;" % width,
             "constexpr int WINDOW_ICON_HEIGHT = %d;" % height,
             "// Row by row from the top, 0xAARRGGBB.",
             "static const uint32_t WINDOW_ICON_PIXELS[%d] = {" % len(pixels)]
    for i in range(0, len(pixels), 8):
        lines.append("    " + ", ".join("0x%08X" % p for p in pixels[i:i + 8]) + ",")
    lines.append("};")
    with open(sys.argv[2], "w") as f:
        f.write("\n".join(lines) + "\n")


main()
