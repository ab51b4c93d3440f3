#!/bin/bash
# CPU time per second of wall time: the running viewer against FFmpeg's ffplay showing a scrolling
# spectrogram (showspectrum) of the same sound, both 1,024 x 512, one after the other in one run.
#
# Usage: bench/viewer_vs_ffplay.sh [VIEWER] [SECONDS] [SHOT_DIR]
#   defaults: build/default/viewer/mdctscope, 60 s; with SHOT_DIR, a screenshot of each window at the end
#   of its measurement goes there (viewer.png, ffplay.png), to see that both showed the sound.
# Needs Xvfb, xdpyinfo, xdotool, PulseAudio (pulseaudio, pactl, pacat), sox and ffplay. Everything runs
# privately: its own X display, its own PulseAudio daemon with a null sink whose monitor is wrapped as an
# ordinary source ("nullmon", the default source), a stereo test signal played into the sink in real time.
# Each program gets a few seconds to start, then its user + system time is read from /proc/PID/stat
# over SECONDS of wall time. Prints both figures and their ratio (the target is at most 0.5).
set -u

VIEWER=${1:-build/default/viewer/mdctscope}
RUN_SECONDS=${2:-60}
SHOT_DIR=${3:-}
WARMUP_SECONDS=4
[ -x "$VIEWER" ] || { echo "no viewer at $VIEWER" >&2; exit 2; }
for tool in Xvfb xdpyinfo xdotool pulseaudio pactl pacat sox ffplay; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done

WORK=$(mktemp -d /tmp/mdctscope-cpu.XXXXXX)
export HOME="$WORK/home" XDG_RUNTIME_DIR="$WORK/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY SDL_VIDEODRIVER SDL_AUDIODRIVER PULSE_SERVER
PIDS=()

cleanup() {
    local pid
    for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null; done
    for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null; done
    rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    for f in "$WORK"/*.log; do [ -s "$f" ] && { echo "--- $f" >&2; tail -n 15 "$f" >&2; }; done
    exit 1
}

wait_for() {  # wait_for SECONDS COMMAND...
    local deadline=$((SECONDS + $1)); shift
    until "$@" >/dev/null 2>&1; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.05
    done
}

# The display.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$WORK/display" >"$WORK/xvfb.log" 2>&1 &
PIDS+=($!)
wait_for 10 test -s "$WORK/display" || fail "Xvfb did not start"
export DISPLAY=":$(head -n 1 "$WORK/display")"
wait_for 10 xdpyinfo || fail "Xvfb does not answer"

# The sound server and its source.
pulseaudio --daemonize=no -n --exit-idle-time=-1 --log-target=file:"$WORK/pulse.log" \
    -L module-native-protocol-unix -L "module-null-sink sink_name=null" >/dev/null 2>&1 &
PIDS+=($!)
wait_for 10 pactl info || fail "PulseAudio did not start"
pactl load-module module-remap-source source_name=nullmon master=null.monitor \
    source_properties=device.description=NullMonitor >/dev/null || fail "no remapped monitor"
pactl set-default-source nullmon || fail "cannot set the default source"

# A stereo signal long enough for both runs: a sine sweep on the left, pink noise on the right.
TOTAL=$((2 * (RUN_SECONDS + WARMUP_SECONDS) + 20))
sox -n -r 44100 -b 16 -c 2 -e signed-integer -t raw "$WORK/signal.raw" \
    synth "$TOTAL" sine 100:8000 pinknoise vol 0.05 || fail "sox could not make the signal"
pacat --playback -d null --format=s16le --rate=44100 --channels=2 "$WORK/signal.raw" >"$WORK/pacat.log" 2>&1 &
PIDS+=($!)

ticks_of() {  # user + system clock ticks of process $1, all its threads
    awk '{print $14 + $15}' "/proc/$1/stat"
}

# shot NAME TITLE: a screenshot of the window titled TITLE, when SHOT_DIR is given.
shot() {
    [ -n "$SHOT_DIR" ] || return 0
    mkdir -p "$SHOT_DIR"
    import -window "$(xdotool search --onlyvisible --name "^$2\$" | head -n 1)" "$SHOT_DIR/$1.png" || echo "no screenshot of $2" >&2
}

# measure NAME PID: CPU milliseconds per wall second of PID over RUN_SECONDS, after the warm-up.
measure() {
    local name=$1 pid=$2 hz t0 t1 w0 w1
    hz=$(getconf CLK_TCK)
    sleep "$WARMUP_SECONDS"
    kill -0 "$pid" 2>/dev/null || fail "$name ended early"
    t0=$(ticks_of "$pid"); w0=$(date +%s.%N)
    sleep "$RUN_SECONDS"
    kill -0 "$pid" 2>/dev/null || fail "$name ended during the measurement"
    t1=$(ticks_of "$pid"); w1=$(date +%s.%N)
    awk -v t="$((t1 - t0))" -v hz="$hz" -v w0="$w0" -v w1="$w1" 'BEGIN { printf "%.2f", 1000 * t / hz / (w1 - w0) }'
}

# The viewer: the default source is nullmon.
"$VIEWER" >"$WORK/viewer.out" 2>"$WORK/viewer.log" &
VIEWER_PID=$!
PIDS+=($VIEWER_PID)
wait_for 20 xdotool search --onlyvisible --name '^Bitmap test$' || fail "no viewer window"
VIEWER_MS=$(measure mdctscope "$VIEWER_PID") || exit 1
shot viewer 'Bitmap test'
kill "$VIEWER_PID" 2>/dev/null
wait "$VIEWER_PID" 2>/dev/null

# ffplay: the same source through lavfi, a scrolling spectrogram of 1,024 x 512 with one new line per
# 1,024 frames (a window of 2,048 with half overlap, as the viewer), no sound output of its own.
SPECTRUM="showspectrum=s=1024x512:slide=scroll:orientation=horizontal:mode=combined:color=channel:scale=lin:win_func=sine:overlap=0.5"
ffplay -hide_banner -loglevel error -an -window_title ffplay-spectrum -f lavfi \
    -i "amovie=nullmon:f=pulse,$SPECTRUM" >"$WORK/ffplay.log" 2>&1 &
FFPLAY_PID=$!
PIDS+=($FFPLAY_PID)
wait_for 20 xdotool search --onlyvisible --name '^ffplay-spectrum$' || fail "no ffplay window"
FFPLAY_MS=$(measure ffplay "$FFPLAY_PID") || exit 1
shot ffplay ffplay-spectrum

echo "CPU time per second of wall time over $RUN_SECONDS s (Xvfb, PulseAudio source, 1024x512):"
echo "  mdctscope:              $VIEWER_MS ms/s"
echo "  ffplay showspectrum:    $FFPLAY_MS ms/s"
awk -v a="$VIEWER_MS" -v b="$FFPLAY_MS" 'BEGIN {
    r = b > 0 ? a / b : 0
    printf "  ratio viewer / ffplay: %.3f (target <= 0.5: %s)\n", r, r <= 0.5 ? "met" : "MISSED"
}'
