#!/usr/bin/env python3
"""Checks a screenshot of the viewer's window taken after a stereo tone burst was recorded.

  spectrogram_check.py SHOT.rgb WIDTH HEIGHT LEFT_INDEX RIGHT_INDEX BURST_BLOCKS

SHOT.rgb: the window's X contents as 8-bit RGB triples, row by row (ImageMagick's rgb: format). Under Wine
the X window of the "Bitmap test" window starts one pixel inside its client area, so screenshot column x
shows MDCT index x + 1.

The burst: a tone centred on LEFT_INDEX in the left channel only and one centred on RIGHT_INDEX in the right
channel only, BURST_BLOCKS blocks of 1,024 frames long, between stretches of digital silence. What must hold:
- over the whole picture the brightest red column is LEFT_INDEX and the brightest green column RIGHT_INDEX;
- the tone rows form one band of BURST_BLOCKS + 1 rows (a transform spans two blocks), give or take two
  rows for the levels at the band's edges: every block became exactly one row, none lost, none twice;
- inside the band every row is clean: red and green each peak at their tone, the other channel's tone does
  not show, and nothing brighter than level 1 lies more than GUARD columns away from a tone. A block taken
  back before the device had filled it, or rows made from blocks out of order, break the signal in the
  middle of a transform and spread its energy over the whole row.
Prints what it measured; exit status 0 when everything holds.
"""
import sys

COLUMN_OFFSET = 1     # screenshot column x shows MDCT index x + 1
TONE_LEVEL = 16       # a row carries the tone when its level within 2 columns of the tone reaches this
GUARD = 12            # columns on each side of a tone where its window leakage may show
NOISE_LEVEL = 1       # highest level allowed elsewhere in a tone row


def main():
    path, width, height, left, right, burst = sys.argv[1:7]
    width, height, left, right, burst = int(width), int(height), int(left), int(right), int(burst)
    data = open(path, 'rb').read()
    if len(data) != width * height * 3:
        print(f'FAIL: {len(data)} bytes, expected {width}x{height}x3')
        return 1
    red = [data[3 * y * width:3 * (y + 1) * width:3] for y in range(height)]
    green = [data[3 * y * width + 1:3 * (y + 1) * width:3] for y in range(height)]
    xl, xr = left - COLUMN_OFFSET, right - COLUMN_OFFSET
    failures = []

    red_sums = [sum(row[x] for row in red) for x in range(width)]
    green_sums = [sum(row[x] for row in green) for x in range(width)]
    brightest_red = max(range(width), key=red_sums.__getitem__) + COLUMN_OFFSET
    brightest_green = max(range(width), key=green_sums.__getitem__) + COLUMN_OFFSET
    print(f'brightest red column: index {brightest_red} (tone {left}); '
          f'brightest green column: index {brightest_green} (tone {right})')
    if brightest_red != left or brightest_green != right:
        failures.append('brightest columns are not at the tones')

    def carries_tone(y):
        return max(red[y][xl - 2:xl + 3]) >= TONE_LEVEL and max(green[y][xr - 2:xr + 3]) >= TONE_LEVEL

    band = [y for y in range(height) if carries_tone(y)]
    print(f'tone rows: {len(band)} (expected {burst + 1} +- 2), screenshot rows {band[:1]}..{band[-1:]}')
    if not band:
        return report(failures + ['no row shows both tones'])
    if band != list(range(band[0], band[-1] + 1)):
        failures.append('the tone rows are not one unbroken band')
    if abs(len(band) - (burst + 1)) > 2:
        failures.append('the band does not have one row per block')

    dirty = []
    for y in band[2:-2]:   # two rows at each edge hold the onset or the end of the burst
        r, g = red[y], green[y]
        peak_red = max(range(width), key=r.__getitem__)
        peak_green = max(range(width), key=g.__getitem__)
        stray = max([r[x] for x in range(width) if abs(x - xl) > GUARD] +
                    [g[x] for x in range(width) if abs(x - xr) > GUARD])
        crossed = max(max(r[xr - 2:xr + 3]), max(g[xl - 2:xl + 3]))
        if abs(peak_red - xl) > 1 or abs(peak_green - xr) > 1 or stray > NOISE_LEVEL or crossed > NOISE_LEVEL:
            dirty.append((y, peak_red + COLUMN_OFFSET, peak_green + COLUMN_OFFSET, stray, crossed))
    print(f'unclean tone rows: {len(dirty)} of {max(len(band) - 4, 0)}')
    for y, pr, pg, stray, crossed in dirty[:10]:
        print(f'  row {y}: red peak at {pr}, green peak at {pg}, stray level {stray}, other tone {crossed}')
    if dirty:
        failures.append('tone rows with energy away from the tones')
    return report(failures)


def report(failures):
    for f in failures:
        print('FAIL:', f)
    if not failures:
        print('PASS')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
