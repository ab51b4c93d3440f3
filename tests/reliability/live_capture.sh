# A minute of live capture from a PulseAudio source in Xvfb, in whatever build this tree is (run it in
# the asan and tsan trees to have the program under ASan + UBSan or ThreadSanitizer; any report fails
# the test). While it runs: the window is covered and uncovered, the capture source disappears (its
# module unloaded) and comes back, and the window is covered again each time; after every uncovering the
# program must have repainted its window. At the end a key must end it with status 0.
# Arguments: the viewer, e2e_check, e2e_close_request (for the shared helpers), live_tool.
source "$(dirname "$0")/../e2e/e2e_lib.sh"
LIVE_TOOL=$4
LEFT_BIN=93 RIGHT_BIN=342
LIVE_SECONDS=${LIVE_SECONDS:-60}

# live_uncovered NAME: covers the whole screen for a second; within 5 s of uncovering, the window must
# show no pixel of the cover's colour (a loaded machine may delay the paint, never skip it).
live_repainted() {
    e2e_screenshot "$1" && [ "$("$LIVE_TOOL" covered "$E2E_WORK/$1.ppm")" -eq 0 ]
}
live_uncovered() {
    "$LIVE_TOOL" cover 1 || e2e_fail "cannot cover the window"
    local uncovered=$SECONDS
    kill -0 "$VIEWER_PID" 2>/dev/null || e2e_fail "the viewer ended ($1)"
    e2e_wait_for 5 live_repainted "$1" ||
        e2e_fail "$("$LIVE_TOOL" covered "$E2E_WORK/$1.ppm") pixels not repainted 5 s after the window was uncovered ($1)"
    echo "$1: repainted within $((SECONDS - uncovered + 1)) s"
}

remap_module() {
    pactl list short modules | awk '$2 == "module-remap-source" { print $1 }'
}

e2e_start_xvfb
e2e_start_pulse
"$CHECK" tones "$E2E_WORK/tones.raw" $((LIVE_SECONDS + 30)) $LEFT_BIN $RIGHT_BIN 12 || e2e_fail "cannot make the tones"
e2e_play "$E2E_WORK/tones.raw"
e2e_start_viewer
e2e_wait_window
start=$SECONDS

# The first sound arrives after about a second; the top rows show both tones once 40 rows have come.
live_tones() {
    e2e_screenshot live && "$CHECK" peaks "$E2E_WORK/live.ppm" $LEFT_BIN $RIGHT_BIN 40
}
e2e_wait_for 20 live_tones || e2e_fail "no live capture: $("$CHECK" peaks "$E2E_WORK/live.ppm" $LEFT_BIN $RIGHT_BIN 40)"
echo "live capture seen at $((SECONDS - start)) s"
live_uncovered capturing

module=$(remap_module)
[ -n "$module" ] || e2e_fail "no remap-source module"
pactl unload-module "$module" || e2e_fail "cannot unload the capture source"
echo "capture source unloaded at $((SECONDS - start)) s"
cpu_before=$(e2e_cpu_ticks)
sleep 10
cpu_gone=$(( $(e2e_cpu_ticks) - cpu_before ))
echo "CPU while the source was gone: $cpu_gone ticks in 10 s"
live_uncovered source_gone

pactl load-module module-remap-source source_name=nullmon master=null.monitor \
    source_properties=device.description=NullMonitor >/dev/null || e2e_fail "cannot load the source again"
pactl set-default-source nullmon || e2e_fail "cannot set the default source"
echo "capture source back at $((SECONDS - start)) s"
sleep 10
live_uncovered source_back
# Whether capture resumes is the sound server's and SDL's affair (the program never reopens its device):
# reported, not required.
if live_tones >/dev/null 2>&1; then echo "capture resumed with the source back"; else echo "capture did not resume"; fi

while [ $((SECONDS - start)) -lt "$LIVE_SECONDS" ]; do
    sleep 1
    kill -0 "$VIEWER_PID" 2>/dev/null || e2e_fail "the viewer ended by itself"
done
live_uncovered at_the_end
xdotool key --window "$WINDOW_ID" q 2>/dev/null   # the key-up finds the window gone
e2e_wait_exit 10
e2e_expect_end 0 yes
echo "PASS after $((SECONDS - start)) s"
