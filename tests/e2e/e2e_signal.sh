# SIGTERM and SIGINT (Ctrl+C in a terminal) each end the Linux viewer with status 0 after it has stopped
# its capture device: e2e_hold_quit (preloaded, see there) holds the process in its exit handlers once
# main has returned, and at that moment the viewer's record stream must be gone from PulseAudio while the
# process still lives. A viewer killed by the signal, one that ignores it, or one that ends without
# stopping the device (its stream would go only with the process) fails.
source "$(dirname "$0")/e2e_lib.sh"
e2e_begin "$@"
[ "$E2E_LAUNCHER" = native ] || { echo "SKIP: the signals of the Linux viewer"; exit 77; }
[ -f "${E2E_HOLD_QUIT:-}" ] || e2e_fail "E2E_HOLD_QUIT names no preload library"

# The viewer's record streams (PulseAudio's own remap-source stream is not one).
viewer_streams() {
    pactl list short source-outputs | awk '$4 == "protocol-native.c" { n++ } END { print n + 0 }'
}

e2e_start_xvfb
e2e_start_pulse
export E2E_HOLD_RELEASE="$E2E_WORK/release"
for signal in TERM INT; do
    rm -f "$E2E_HOLD_RELEASE"
    LD_PRELOAD="$E2E_HOLD_QUIT${LD_PRELOAD:+:$LD_PRELOAD}" e2e_start_viewer
    e2e_wait_window
    e2e_wait_data 10 >/dev/null
    [ "$(viewer_streams)" -eq 1 ] || e2e_fail "SIG$signal: the viewer records no stream"
    kill -"$signal" "$VIEWER_PID"
    e2e_wait_for 5 grep -qx 'e2e_hold_quit: held' "$E2E_WORK/viewer.log" ||
        e2e_fail "SIG$signal: main did not return ($(kill -0 "$VIEWER_PID" 2>/dev/null && echo running || echo ended))"
    kill -0 "$VIEWER_PID" 2>/dev/null || e2e_fail "SIG$signal: the viewer ended while held"
    streams=$(viewer_streams)
    touch "$E2E_HOLD_RELEASE"
    [ "$streams" -eq 0 ] || e2e_fail "SIG$signal: the record stream was still open once main had returned"
    e2e_wait_exit 5
    e2e_expect_end 0 yes
    echo "SIG$signal: device stopped before the end, status 0"
done
echo PASS
