# No busy loop: with a capture device that delivers nothing, the viewer only waits for its timer, and
# must use less than a tenth of a CPU (a busy loop takes a whole one). Then a close request ends it.
source "$(dirname "$0")/e2e_lib.sh"

e2e_start_xvfb
e2e_start_pulse_silent
e2e_start_viewer
e2e_wait_window
sleep 0.5
ticks=$(e2e_cpu_ticks) start=$(date +%s%N)
sleep 3
used=$(( ($(e2e_cpu_ticks) - ticks) * 10 )) elapsed=$(( ($(date +%s%N) - start) / 1000000 ))
echo "idle: ${used} ms CPU in ${elapsed} ms"
[ $((used * 10)) -lt "$elapsed" ] || e2e_fail "idle: ${used} ms CPU in ${elapsed} ms: a busy loop"
"$CLOSE_REQUEST" "$WINDOW_ID" || e2e_fail "cannot send the close request"
# SDL 2.26's PulseAudio thread waits for data before it can be stopped: give it one block's worth.
sleep 0.3
head -c 4096 /dev/zero >"$E2E_WORK/idle.fifo"
e2e_wait_exit 5
e2e_expect_end 0 yes
echo PASS
