# A real sound server records a stereo tone burst, a different tone left and right, between silences:
# the picture shows it as one band of one row per block, its brightest red column at the left tone's
# MDCT index and its brightest green column at the right tone's, every row inside it clean (see e2e_check
# band); then a key ends the viewer with status 0.
source "$(dirname "$0")/e2e_lib.sh"
e2e_begin "$@"
LEFT_BIN=93 RIGHT_BIN=342   # 2,013.6 Hz and 7,393.7 Hz
AMPLITUDE=8                 # steps: up to 652 x 8 = 5,216 at the tone's index, level 163, below the limit
BURST_BLOCKS=129            # 3.0 s

e2e_start_xvfb
e2e_start_pulse
"$CHECK" burst "$E2E_WORK/burst.raw" $LEFT_BIN $RIGHT_BIN $AMPLITUDE $BURST_BLOCKS || e2e_fail "cannot make the burst"
e2e_start_viewer
e2e_wait_window
sleep 1.5   # recording is running before the burst begins
e2e_play "$E2E_WORK/burst.raw"
# The whole band is on screen once the burst has been played and its last blocks have been drawn.
tone_band() {
    e2e_screenshot tones &&
        "$CHECK" band "$E2E_WORK/tones.ppm" $LEFT_BIN $RIGHT_BIN $BURST_BLOCKS >"$E2E_WORK/band.txt"
}
e2e_wait_for 20 tone_band || { cat "$E2E_WORK/band.txt"; e2e_fail "the picture does not show the burst as it should"; }
cat "$E2E_WORK/band.txt"
xdotool key --window "$WINDOW_ID" q 2>/dev/null
e2e_wait_exit 10
e2e_expect_end 0 yes
echo PASS
