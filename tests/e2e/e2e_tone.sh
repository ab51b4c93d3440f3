# A real sound server playing different tones left and right: the window's top rows have their brightest
# red column at the left tone's MDCT index and their brightest green column at the right tone's.
source "$(dirname "$0")/e2e_lib.sh"
LEFT_BIN=93 RIGHT_BIN=342

e2e_start_xvfb
e2e_start_pulse
# Amplitude 12 keeps the peak below the colour limit (level about 170), so one column is the brightest;
# the sweeps (amplitude 20) pass each column in a row or two, far less over the 40 rows summed.
"$CHECK" tones "$E2E_WORK/tones.raw" 30 $LEFT_BIN $RIGHT_BIN 12 20 || e2e_fail "cannot make the tones"
e2e_play "$E2E_WORK/tones.raw"
e2e_start_viewer
e2e_wait_window
e2e_wait_data 20
sleep "${E2E_SHOT_DELAY:-2}"   # about 86 rows
e2e_screenshot tones
"$CHECK" peaks "$E2E_WORK/tones.ppm" $LEFT_BIN $RIGHT_BIN 40 || e2e_fail "the tones are not where expected"
xdotool key --window "$WINDOW_ID" q 2>/dev/null
e2e_wait_exit 10
e2e_expect_end 0 yes
echo PASS
