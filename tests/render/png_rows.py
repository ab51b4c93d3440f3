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


def chunks(data):
    """The chunks of a PNG's bytes as (offset, type, body, whether its CRC is right)."""
    found, at = [], 8
    while at + 12 <= len(data):
        n, kind = struct.unpack('>I4s', data[at:at + 8])
        body, crc = data[at + 8:at + 8 + n], data[at + 8 + n:at + 12 + n]
        found.append((at, kind, body, len(crc) == 4 and struct.unpack('>I', crc)[0] == zlib.crc32(kind + body)))
        at += 12 + n
    return found


def describe_difference(path_a, path_b):
    """Lines on how two PNGs differ: their lengths, the first byte that differs and the chunk holding it,
    the IDAT chunks that differ, whether each is whole (chunk CRCs, the zlib stream) and whether their
    pixels are the same."""
    a, b = open(path_a, 'rb').read(), open(path_b, 'rb').read()
    lines = ['%s: %d bytes; %s: %d bytes' % (path_a, len(a), path_b, len(b))]
    first = next((i for i in range(min(len(a), len(b))) if a[i] != b[i]), min(len(a), len(b)))
    where = [(kind.decode('latin-1'), k, first - at) for k, (at, kind, _, _) in enumerate(chunks(a)) if at <= first]
    lines.append('first difference at byte %d%s' % (first, ' (chunk %d, %s, %d bytes in)' % (where[-1][1], where[-1][0], where[-1][2])
                                                          if where else ''))
    idat_a, idat_b = ([body for _, kind, body, _ in chunks(x) if kind == b'IDAT'] for x in (a, b))
    if len(idat_a) == len(idat_b):
        pieces = [k for k in range(len(idat_a)) if idat_a[k] != idat_b[k]]
        lines.append('IDAT chunks (one per 64 rows) that differ: %s of %d' %
                     (' '.join(str(k) for k in pieces) or 'none', len(idat_a)))
    else:
        lines.append('IDAT chunks: %d and %d' % (len(idat_a), len(idat_b)))
    pictures = []
    for path, data in ((path_a, a), (path_b, b)):
        bad = [kind.decode('latin-1') for _, kind, _, ok in chunks(data) if not ok]
        try:
            pictures.append(png_rows(path))
            lines.append('%s: %d rows of %d pixels%s' % (path, len(pictures[-1][1]), pictures[-1][0],
                                                        ', bad CRC in ' + ' '.join(bad) if bad else ''))
        except Exception as e:  # a broken file is what is being described
            lines.append('%s: cannot be decoded: %s%s' % (path, e, ', bad CRC in ' + ' '.join(bad) if bad else ''))
    if len(pictures) == 2:
        (wa, ra), (wb, rb) = pictures
        rows = [r for r in range(min(len(ra), len(rb))) if ra[r] != rb[r]]
        if wa == wb and ra == rb:
            lines.append('the same pixels: only the compression differs')
        elif rows:
            col = next(i for i in range(len(ra[rows[0]])) if ra[rows[0]][i] != rb[rows[0]][i]) // 3
            lines.append('the pixels differ: %d rows, the first row %d (chunk of rows %d), column %d' %
                         (len(rows), rows[0], rows[0] // 64, col))
        else:
            lines.append('the pixels differ: widths %d and %d, heights %d and %d' % (wa, wb, len(ra), len(rb)))
    return lines


if __name__ == '__main__':
    import sys
    print('\n'.join(describe_difference(sys.argv[1], sys.argv[2])))
