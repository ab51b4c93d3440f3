# No busy loop, and a close request: with a capture device that delivers nothing, the viewer only waits
# for its timer and must use less than a tenth of a CPU (a busy loop takes a whole one); with the device
# delivering in real time, recording and drawing, less than half of one. Then a close request ends it with
# status 0 within E2E_CLOSE_SECONDS.
source "$(dirname "$0")/e2e_lib.sh"
e2e_begin "$@"

# idle_cpu WHAT SECONDS FRACTION: the viewer's CPU time over SECONDS must stay below 1/FRACTION of them.
idle_cpu() {
    local ticks start used elapsed
    ticks=$(e2e_cpu_ticks) start=$(date +%s%N)
    sleep "$2"
    used=$(( ($(e2e_cpu_ticks) - ticks) * 1000 / $(getconf CLK_TCK) )) elapsed=$(( ($(date +%s%N) - start) / 1000000 ))
    echo "$1: ${used} ms CPU in ${elapsed} ms"
    [ $((used * $3)) -lt "$elapsed" ] || e2e_fail "$1: ${used} ms CPU in ${elapsed} ms: more than 1/$3 of a CPU"
}

e2e_start_xvfb
e2e_start_pulse_silent
e2e_start_viewer
e2e_wait_window
sleep 0.5
idle_cpu "waiting for sound" 3 10
"$CHECK" tones "$E2E_WORK/tones.raw" 10 93 342 8 || e2e_fail "cannot make the tones"
e2e_play "$E2E_WORK/tones.raw"
e2e_feed_silent
e2e_wait_data 10 >/dev/null
idle_cpu "recording and drawing" 2 2
"$CLOSE_REQUEST" "$WINDOW_ID" || e2e_fail "cannot send the close request"
e2e_wait_exit "$E2E_CLOSE_SECONDS"
e2e_expect_end 0 yes
echo PASS
