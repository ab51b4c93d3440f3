#!/bin/bash
# CPU time per second of wall time: the running viewer against FFmpeg's ffplay showing a scrolling
# spectrogram (showspectrum) of the same sound, both 1,024 x 512, one after the other in one run.
#
# Usage: bench/viewer_vs_ffplay.sh [VIEWER] [SECONDS] [SHOT_DIR]
#   defaults: build/default/viewer/mdctscope, 60 s; with SHOT_DIR, a screenshot of each window at the end
#   of its measurement goes there (viewer.png, ffplay.png), to see that both showed the sound.
# Needs Xvfb, xdpyinfo, xdotool, ImageMagick, PulseAudio (pulseaudio, pactl, pacat), sox and ffplay.
# Everything runs privately, from the end-to-end tests' helpers: its own X display, its own PulseAudio
# daemon with a null sink whose monitor is the default source, a stereo test signal played into the sink
# in real time. The servers' and programs' logs go to SHOT_DIR (default /tmp/mdctscope-cpu).
# Each program gets a few seconds to start, then its user + system time is read from /proc/PID/stat
# over SECONDS of wall time. Prints both figures and their ratio (the target is at most 0.5).
VIEWER=${1:-build/default/viewer/mdctscope}
RUN_SECONDS=${2:-60}
SHOT_DIR=${3:-}
WARMUP_SECONDS=4
[ -x "$VIEWER" ] || { echo "no viewer at $VIEWER" >&2; exit 2; }
for tool in Xvfb xdpyinfo xdotool import pulseaudio pactl pacat sox ffplay; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done
E2E_OUT=${SHOT_DIR:-/tmp/mdctscope-cpu}
set -- "$VIEWER" "" ""   # the helpers' arguments: the viewer; no checker or close-request tool needed
source "$(dirname "$0")/../tests/e2e/e2e_lib.sh"
e2e_begin "$@"

e2e_start_xvfb
e2e_start_pulse
# A stereo signal long enough for both runs: a sine sweep on the left, pink noise on the right.
TOTAL=$((2 * (RUN_SECONDS + WARMUP_SECONDS) + 20))
sox -n -r 44100 -b 16 -c 2 -e signed-integer -t raw "$E2E_WORK/signal.raw" \
    synth "$TOTAL" sine 100:8000 pinknoise vol 0.05 || e2e_fail "sox could not make the signal"
e2e_play "$E2E_WORK/signal.raw"

# shot NAME WINDOW: a screenshot of WINDOW, when SHOT_DIR is given.
shot() {
    [ -n "$SHOT_DIR" ] || return 0
    import -window "$2" "$SHOT_DIR/$1.png" || echo "no screenshot of $1" >&2
}

# measure NAME PID: CPU milliseconds per wall second of PID over RUN_SECONDS, after the warm-up.
measure() {
    local name=$1 pid=$2 hz t0 t1 w0 w1
    hz=$(getconf CLK_TCK)
    sleep "$WARMUP_SECONDS"
    kill -0 "$pid" 2>/dev/null || e2e_fail "$name ended early"
    t0=$(awk '{print $14 + $15}' "/proc/$pid/stat"); w0=$(date +%s.%N)
    sleep "$RUN_SECONDS"
    kill -0 "$pid" 2>/dev/null || e2e_fail "$name ended during the measurement"
    t1=$(awk '{print $14 + $15}' "/proc/$pid/stat"); w1=$(date +%s.%N)
    awk -v t="$((t1 - t0))" -v hz="$hz" -v w0="$w0" -v w1="$w1" 'BEGIN { printf "%.2f", 1000 * t / hz / (w1 - w0) }'
}

# The viewer: the default source is the null sink's monitor.
e2e_start_viewer
e2e_wait_window
VIEWER_MS=$(measure mdctscope "$VIEWER_PID") || exit 1
shot viewer "$WINDOW_ID"
kill "$VIEWER_PID" 2>/dev/null
e2e_wait_exit 10

# ffplay: the same source through lavfi, a scrolling spectrogram of 1,024 x 512 with one new line per
# 1,024 frames (a window of 2,048 with half overlap, as the viewer), no sound output of its own.
SPECTRUM="showspectrum=s=1024x512:slide=scroll:orientation=horizontal:mode=combined:color=channel:scale=lin:win_func=sine:overlap=0.5"
ffplay -hide_banner -loglevel error -an -window_title ffplay-spectrum -f lavfi \
    -i "amovie=nullmon:f=pulse,$SPECTRUM" >"$E2E_WORK/ffplay.log" 2>&1 &
FFPLAY_PID=$!
E2E_PIDS+=($FFPLAY_PID)
e2e_wait_for 20 xdotool search --onlyvisible --name '^ffplay-spectrum$' || e2e_fail "no ffplay window"
FFPLAY_MS=$(measure ffplay "$FFPLAY_PID") || exit 1
shot ffplay "$(xdotool search --onlyvisible --name '^ffplay-spectrum$' | head -n 1)"

echo "CPU time per second of wall time over $RUN_SECONDS s (Xvfb, PulseAudio source, 1024x512):"
echo "  mdctscope:              $VIEWER_MS ms/s"
echo "  ffplay showspectrum:    $FFPLAY_MS ms/s"
awk -v a="$VIEWER_MS" -v b="$FFPLAY_MS" 'BEGIN {
    r = b > 0 ? a / b : 0
    printf "  ratio viewer / ffplay: %.3f (target <= 0.5: %s)\n", r, r <= 0.5 ? "met" : "MISSED"
}'
