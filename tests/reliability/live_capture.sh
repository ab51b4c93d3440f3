# A minute of live capture from a sound server's source in Xvfb, in whatever build this tree is (run it
# in the asan and tsan trees to have the program under ASan + UBSan or ThreadSanitizer; any report fails
# the test), on the server E2E_SOUND_SERVER names (tests/e2e/e2e_servers.sh). While it runs: the window
# is covered and uncovered; the capture source disappears (its module unloaded) for 5 s, leaving the
# desktop's other, silent source, and comes back; then the sound server itself goes away for 5 s and a
# new one starts. After each return the tones must show in the top rows within 2 s (plus, for a new
# server, its own first-sound delay), the program having used less than 5 % of a core while it waited
# for the server; after every uncovering it must have repainted its window. At the end a key must end
# it with status 0.
# Arguments: the viewer, e2e_check, e2e_close_request (for the shared helpers), live_tool.
source "$(dirname "$0")/../e2e/e2e_lib.sh"
e2e_begin "$@"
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
    pactl list short modules | awk '$2 == "module-remap-source" && $0 ~ /source_name=nullmon/ { print $1 }'
}

# live_top_tones KL KR: the top 8 rows (0.19 s of sound) show the tones. live_tones_within MS KL KR:
# they do within MS milliseconds; prints how long that took.
live_top_tones() {
    e2e_screenshot live_top && "$CHECK" peaks "$E2E_WORK/live_top.ppm" "$1" "$2" 8
}
live_tones_within() {
    local from=$(date +%s%N) ms=0
    until live_top_tones "$2" "$3" >/dev/null 2>&1; do
        ms=$(( ($(date +%s%N) - from) / 1000000 ))
        [ "$ms" -lt "$1" ] ||
            e2e_fail "no tones $2 and $3 in the top rows $1 ms after the return: $("$CHECK" peaks "$E2E_WORK/live_top.ppm" "$2" "$3" 8)"
    done
    echo "tones $2 and $3 in the top rows $(( ($(date +%s%N) - from) / 1000000 )) ms after the return (screenshot taken by then)"
}

# live_cpu_since TICKS SECONDS WHAT [LIMIT]: prints the viewer's CPU time since e2e_cpu_ticks gave TICKS,
# SECONDS ago; with LIMIT, fails unless it stayed below LIMIT % of one core.
live_cpu_since() {
    local used=$(( $(e2e_cpu_ticks) - $1 )) hz=$(getconf CLK_TCK)
    echo "CPU $3: $used ticks of $hz per second in $2 s"
    [ -z "${4:-}" ] || [ $((used * 100)) -lt $(($4 * hz * $2)) ] ||
        e2e_fail "$used ticks in $2 s $3: $4 % of a core or more"
}

# live_play FILE: as e2e_play, with a 100 ms playback buffer, so that what the sink plays (and its monitor
# records) is the file's sound of the moment, not of two seconds ago.
live_play() {
    pacat --playback -d null --latency-msec=100 --format=s16le --rate=44100 --channels=2 "$1" \
        >"$E2E_WORK/pacat.log" 2>&1 &
    E2E_PIDS+=($!)
}

e2e_start_xvfb
e2e_start_pulse
"$CHECK" tones "$E2E_WORK/tones.raw" $((LIVE_SECONDS + 30)) $LEFT_BIN $RIGHT_BIN 12 || e2e_fail "cannot make the tones"
live_play "$E2E_WORK/tones.raw"
e2e_start_viewer
e2e_wait_window
start=$SECONDS
first_data_ms=$(e2e_wait_data 20 | awk '/^first data/ { print $5 }')
[ -n "$first_data_ms" ] || e2e_fail "no data on screen"
echo "first data on screen ${first_data_ms} ms after the window appeared"

# The first sound arrives after about a second; the top rows show both tones once 40 rows have come.
live_tones() {
    e2e_screenshot live && "$CHECK" peaks "$E2E_WORK/live.ppm" $LEFT_BIN $RIGHT_BIN 40
}
e2e_wait_for 20 live_tones || e2e_fail "no live capture: $("$CHECK" peaks "$E2E_WORK/live.ppm" $LEFT_BIN $RIGHT_BIN 40)"
echo "live capture seen at $((SECONDS - start)) s"
live_uncovered capturing

# The desktop's other source, silent: where the server moves the stream while nullmon is away.
pactl load-module module-null-sink sink_name=quiet >/dev/null || e2e_fail "no second sink"
e2e_load_nullmon quietmon quiet
pactl set-default-source nullmon || e2e_fail "cannot set the default source"

module=$(remap_module)
[ -n "$module" ] || e2e_fail "no remap-source module"
pactl unload-module "$module" || e2e_fail "cannot unload the capture source"
echo "capture source unloaded at $((SECONDS - start)) s"
cpu_from=$(e2e_cpu_ticks)
sleep 3   # the server's buffers hold about a second of the tones
live_top_tones $LEFT_BIN $RIGHT_BIN >/dev/null 2>&1 && e2e_fail "the tones still show with their source gone"
sleep 2
live_cpu_since "$cpu_from" 5 "recording the other source"   # a frame step per block: not a wait
live_uncovered source_gone
e2e_load_nullmon   # the configured default source again: the server moves the stream back by itself
echo "capture source back at $((SECONDS - start)) s"
live_tones_within 2000 $LEFT_BIN $RIGHT_BIN

# The sound server ends (every process of it) and a new one starts 5 s later, now with other tones;
# the viewer's device is gone for SDL, and the platform opens the default device again.
"$CHECK" tones "$E2E_WORK/tones2.raw" $((LIVE_SECONDS + 30)) $((LEFT_BIN + 57)) $((RIGHT_BIN + 58)) 12 ||
    e2e_fail "cannot make the second tones"
server_pids=("${E2E_PIDS[@]:1:${#E2E_PIDS[@]}-2}")   # after Xvfb, before the viewer: servers and pacat
for pid in "${server_pids[@]}"; do e2e_stop "$pid"; done
rm -rf "$XDG_RUNTIME_DIR/pulse" "$XDG_RUNTIME_DIR/bus" "$XDG_RUNTIME_DIR"/pipewire-0*
echo "sound server stopped at $((SECONDS - start)) s"
cpu_from=$(e2e_cpu_ticks)
sleep 5
live_cpu_since "$cpu_from" 5 "waiting for a sound server" 5
live_uncovered server_gone
e2e_start_pulse
live_play "$E2E_WORK/tones2.raw"
echo "sound server back at $((SECONDS - start)) s"
# A new stream of a new server: 2 s plus the time the first stream of the run took to deliver its
# first sound (PulseAudio about 1.4 s here, PipeWire about 0.2 s), which is the server's, not the
# viewer's.
live_tones_within $((2000 + first_data_ms)) $((LEFT_BIN + 57)) $((RIGHT_BIN + 58))
live_uncovered server_back

while [ $((SECONDS - start)) -lt "$LIVE_SECONDS" ]; do
    sleep 1
    kill -0 "$VIEWER_PID" 2>/dev/null || e2e_fail "the viewer ended by itself"
done
live_uncovered at_the_end
xdotool key --window "$WINDOW_ID" q 2>/dev/null   # the key-up finds the window gone
e2e_wait_exit 10
e2e_expect_end 0 yes
echo "PASS after $((SECONDS - start)) s"
