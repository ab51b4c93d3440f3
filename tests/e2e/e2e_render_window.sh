# The renderer's --window picture against the live viewer's window: SDL's disk audio driver feeds the
# viewer a known file, and a screenshot of its client area must equal the top-left of the picture that
# mdctscope-render --window makes of the same samples, pixel for pixel.
#
# After the end of the file the disk driver goes on with silence, so when the screenshot is taken the
# viewer has taken the file's blocks and some silent ones. e2e_check rows finds from the screenshot's rows
# which block is on top (the file's rows are all different, so the position is unique while any of them
# is visible); the renderer is then given the file followed by that many blocks of silence.
# E2E_RENDER: the renderer of this build tree.
source "$(dirname "$0")/e2e_lib.sh"
e2e_begin "$@"

[ -x "${E2E_RENDER:-}" ] || e2e_fail "E2E_RENDER is not the renderer"
FILE_BLOCKS=300
e2e_start_xvfb
"$CHECK" noise "$E2E_WORK/noise.raw" "$FILE_BLOCKS" 20261223 || e2e_fail "cannot make the noise"
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILEIN="$E2E_WORK/noise.raw"
e2e_start_viewer
e2e_wait_window
# 300 blocks last about 7 s. From then on, a screenshot every second until the file has ended on screen
# (its last block is in the picture) while most of its rows are still visible.
deadline=$((SECONDS + 30))
sleep 6
while :; do
    e2e_screenshot live
    "$CHECK" rows "$E2E_WORK/live.ppm" "$E2E_WORK/noise.raw" >"$E2E_WORK/rows.txt" ||
        { cat "$E2E_WORK/rows.txt"; e2e_fail "the viewer's rows are not the engine's"; }
    newest=$(sed -nE 's/.*newest row = block ([0-9]+) of .*/\1/p' "$E2E_WORK/rows.txt")
    [ -n "$newest" ] || e2e_fail "no block found on top: $(cat "$E2E_WORK/rows.txt")"
    [ "$newest" -ge "$FILE_BLOCKS" ] && break
    [ "$SECONDS" -lt "$deadline" ] || e2e_fail "the file has not ended on screen after 30 s (newest block $newest)"
    sleep 1
done
cat "$E2E_WORK/rows.txt"
xdotool key --window "$WINDOW_ID" Escape 2>/dev/null
e2e_wait_exit 10
e2e_expect_end 0 yes

height=$(identify -format '%h' "$E2E_OUT/live.png")
[ "$newest" -lt $((FILE_BLOCKS + height / 2)) ] || e2e_fail "too late: most of the file's rows have left the window"
silent=$((newest + 1 - FILE_BLOCKS))
echo "the viewer had taken $FILE_BLOCKS blocks of the file and $silent of silence"
cp "$E2E_WORK/noise.raw" "$E2E_WORK/taken.raw"
head -c $((silent * 4096)) /dev/zero >>"$E2E_WORK/taken.raw"
sox -t raw -e signed -b 16 -c 2 -r 44100 "$E2E_WORK/taken.raw" "$E2E_WORK/taken.wav" || e2e_fail "sox cannot make the WAV"
"$E2E_RENDER" --window "$E2E_WORK/taken.wav" "$E2E_OUT/render-window.png" 2>"$E2E_WORK/render.log" ||
    e2e_fail "mdctscope-render failed: $(cat "$E2E_WORK/render.log")"
grep -qE 'Sanitizer|runtime error:' "$E2E_WORK/render.log" && e2e_fail "a sanitizer reported a fault in the renderer"

size=$(identify -format '%wx%h' "$E2E_OUT/live.png")
convert "$E2E_OUT/render-window.png" -crop "$size+0+0" +repage "$E2E_WORK/render-crop.ppm" || e2e_fail "cannot crop"
convert "$E2E_OUT/live.png" "$E2E_WORK/live-again.ppm"
cmp -s "$E2E_WORK/render-crop.ppm" "$E2E_WORK/live-again.ppm" ||
    e2e_fail "the screenshot ($size) differs from the renderer's picture: $(compare -metric AE "$E2E_WORK/render-crop.ppm" "$E2E_WORK/live-again.ppm" null: 2>&1) pixels"
echo "screenshot ($size) equals the renderer's --window picture"
echo PASS
