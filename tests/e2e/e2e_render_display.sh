# The display options of the live viewer draw the renderer's pixels: for each set of --scale, --top,
# --range and --frequency, SDL's disk audio driver feeds the viewer a known file, and a screenshot of its
# window once the file has ended must equal mdctscope-render --window with the same options of the same
# blocks, pixel for pixel.
#
# After the file the disk driver goes on with silence, and the viewer has taken some silent blocks when
# the screenshot is taken. Blocks of silence after silence all give the same row (black but for the
# engine's input bias, which the linear scale shows in the lowest columns); the first silent block still
# overlaps the file's last one and differs. So the rows on top equal to the top row, plus that one, are
# the silent blocks taken, and the renderer is given the file followed by that many blocks of silence.
# E2E_RENDER: the renderer of this build tree.
source "$(dirname "$0")/e2e_lib.sh"
e2e_begin "$@"
[ "$E2E_LAUNCHER" = native ] || { echo "SKIP: SDL's disk driver feeds the Linux viewer only"; exit 77; }
[ -x "${E2E_RENDER:-}" ] || e2e_fail "E2E_RENDER is not the renderer"

FILE_BLOCKS=300
e2e_start_xvfb
"$CHECK" noise "$E2E_WORK/noise.raw" "$FILE_BLOCKS" 20261224 || e2e_fail "cannot make the noise"
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILEIN="$E2E_WORK/noise.raw"

# silent_rows FILE.ppm: how many rows on top equal the top row.
silent_rows() {
    python3 -c '
import sys
data = open(sys.argv[1], "rb").read()
fields, at = [], 0
while len(fields) < 4:   # P6, width, height, maximum, each after white space
    while data[at:at + 1].isspace():
        at += 1
    start = at
    while not data[at:at + 1].isspace():
        at += 1
    fields.append(data[start:at])
width, height, pixels = int(fields[1]), int(fields[2]), data[at + 1:]
row = lambda y: pixels[y * 3 * width:(y + 1) * 3 * width]
rows = 1
while rows < height and row(rows) == row(0):
    rows += 1
print(rows)
' "$1"
}

# case: the options
while read -r options; do
    name=display${options// /}
    # shellcheck disable=SC2086
    e2e_start_viewer $options
    e2e_wait_window
    sleep 9    # the 300 blocks take about 7 s; then about 2 s of silence
    e2e_screenshot "$name"
    "$CLOSE_REQUEST" "$WINDOW_ID" || e2e_fail "cannot send the close request"
    e2e_wait_exit 10
    e2e_expect_end 0 yes
    silent=$(($(silent_rows "$E2E_WORK/$name.ppm") + 1))
    [ "$silent" -gt 1 ] && [ "$silent" -lt 200 ] || e2e_fail "$options: $silent silent blocks on screen"
    echo "$options: the viewer had taken $FILE_BLOCKS blocks of the file and $silent of silence"
    cp "$E2E_WORK/noise.raw" "$E2E_WORK/taken.raw"
    head -c $((silent * 4096)) /dev/zero >>"$E2E_WORK/taken.raw"
    sox -t raw -e signed -b 16 -c 2 -r 44100 "$E2E_WORK/taken.raw" "$E2E_WORK/taken.wav" || e2e_fail "sox cannot make the WAV"
    # shellcheck disable=SC2086
    "$E2E_RENDER" --window $options "$E2E_WORK/taken.wav" "$E2E_OUT/render-$name.png" 2>"$E2E_WORK/render.log" ||
        e2e_fail "mdctscope-render --window $options failed: $(cat "$E2E_WORK/render.log")"
    size=$(identify -format '%wx%h' "$E2E_OUT/$name.png")
    convert "$E2E_OUT/render-$name.png" -crop "$size+0+0" +repage "$E2E_WORK/render-crop.ppm" || e2e_fail "cannot crop"
    cmp -s "$E2E_WORK/render-crop.ppm" "$E2E_WORK/$name.ppm" ||
        e2e_fail "$options: the screenshot ($size) differs from the renderer's picture: $(compare -metric AE \
            "$E2E_WORK/render-crop.ppm" "$E2E_WORK/$name.ppm" null: 2>&1) pixels"
    echo "$options: the screenshot ($size) equals mdctscope-render --window $options"
done <<'CASES'
--scale db
--scale db --top -20 --range 60 --frequency log
--frequency log
CASES
echo PASS
