# The X server ends under a running viewer that is capturing from PulseAudio (a user logging out, a
# remote session dropped): within 2 s the viewer ends with status 2 and exactly the one line
# "mdctscope: the display connection was lost" on standard error, its capture stream is gone from the
# sound server, and no process of it is left.
source "$(dirname "$0")/e2e_lib.sh"
e2e_begin "$@"

e2e_start_xvfb
e2e_start_pulse
"$CHECK" tones "$E2E_WORK/tones.raw" 30 93 342 12 || e2e_fail "cannot make the tones"
e2e_play "$E2E_WORK/tones.raw"
e2e_start_viewer
e2e_wait_window
e2e_wait_data 20
e2e_stop "$E2E_XVFB_PID"
killed=$(date +%s%N)
e2e_wait_exit 3
ended_ms=$(( ($(date +%s%N) - killed) / 1000000 ))   # to the 50 ms of e2e_wait_for's polling
echo "ended $ended_ms ms after the X server"
[ "$ended_ms" -le 2000 ] || e2e_fail "the viewer took $ended_ms ms to end"
e2e_expect_end 2 yes
[ "$(cat "$E2E_WORK/viewer.log")" = "mdctscope: the display connection was lost" ] ||
    e2e_fail "standard error is not the one line: $(head -c 400 "$E2E_WORK/viewer.log")"
streams() { pactl list short source-outputs | awk '$4 == "protocol-native.c"' | wc -l; }
e2e_wait_for 2 test "$(streams)" -eq 0 || e2e_fail "the capture stream is still there"
echo PASS
