"""The rows of a PNG that mdctscope-render wrote (8-bit RGB, every row unfiltered), for the CLI tests."""
import struct
import zlib


def png_rows(path):
    """Width and the list of rows (3 bytes a pixel) of the PNG at path."""
    data, at, idat, width, height = open(path, 'rb').read(), 8, b'', 0, 0
    while at < len(data):
        n, kind = struct.unpack('>I4s', data[at:at + 8])
        body = data[at + 8:at + 8 + n]
        if kind == b'IHDR':
            width, height = struct.unpack('>II', body[:8])
        elif kind == b'IDAT':
            idat += body
        at += 12 + n
    raw = zlib.decompress(idat)
    stride = 1 + 3 * width
    assert len(raw) == stride * height and all(raw[r * stride] == 0 for r in range(height)), 'unfiltered rows'
    return width, [raw[r * stride + 1:(r + 1) * stride] for r in range(height)]
