# SDL's disk audio driver feeds a known file: every visible row equals, pixel for pixel, the row that the
# engine and the colour mapping compute for the matching block; once while the file plays, once after its
# end, when the first rows have scrolled out and silence follows.
source "$(dirname "$0")/e2e_lib.sh"
e2e_begin "$@"

e2e_start_xvfb
"$CHECK" noise "$E2E_WORK/noise.raw" 400 20261222 || e2e_fail "cannot make the noise"
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILEIN="$E2E_WORK/noise.raw"
e2e_start_viewer
e2e_wait_window
sleep 5
e2e_screenshot rows-playing
"$CHECK" rows "$E2E_WORK/rows-playing.ppm" "$E2E_WORK/noise.raw" || e2e_fail "rows differ while playing"
sleep 8
e2e_screenshot rows-ended
"$CHECK" rows "$E2E_WORK/rows-ended.ppm" "$E2E_WORK/noise.raw" || e2e_fail "rows differ after the end"
xdotool key --window "$WINDOW_ID" Escape 2>/dev/null
e2e_wait_exit 10
e2e_expect_end 0 yes
echo PASS
