#!/bin/bash
# How long the viewer takes to end: from a key, a close request, SIGTERM and SIGINT until the process is
# gone (its status collected), RUNS runs of each while it records sound, median and worst in ms.
#
# Usage: bench/viewer_exit_time.sh [VIEWER] [RUNS] [CLOSE_REQUEST]
#   defaults: build/default/viewer/mdctscope, 20 runs, build/default/tests/e2e/e2e_close_request
#   E2E_SOUND_SERVER=pipewire (or pulseaudio-stock) runs it on PipeWire instead of PulseAudio;
#   EXIT_SILENT=1 plays nothing (the source's fragments then come seldom: the case that took longest).
# Needs Xvfb, xdpyinfo, xdotool, PulseAudio or PipeWire (pactl, pacat) and sox. Everything runs
# privately, from the end-to-end tests' helpers: its own X display and sound server, a null sink whose
# monitor is the default source, quiet tones played into it (or nothing, with EXIT_SILENT=1). Each run waits until the window is shown and
# sound has been flowing for a second, then sends the ending and times it until wait returns; the key
# goes through xdotool (its own start-up, a few ms, is part of the figure), the close request through
# the end-to-end tests' sender (WM_DELETE_WINDOW, as a window manager sends it).
VIEWER=${1:-build/default/viewer/mdctscope}
RUNS=${2:-20}
CLOSE=${3:-build/default/tests/e2e/e2e_close_request}
[ -x "$VIEWER" ] || { echo "no viewer at $VIEWER" >&2; exit 2; }
[ -x "$CLOSE" ] || { echo "no close-request sender at $CLOSE" >&2; exit 2; }
for tool in Xvfb xdpyinfo xdotool pactl pacat sox; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done
E2E_OUT=${E2E_OUT:-/tmp/mdctscope-exit-time}
set -- "$VIEWER" "" "$CLOSE"
source "$(dirname "$0")/../tests/e2e/e2e_lib.sh"
e2e_begin "$@"

e2e_start_xvfb
e2e_start_pulse
if [ -z "${EXIT_SILENT:-}" ]; then
    sox -n -r 44100 -b 16 -c 2 -e signed-integer -t raw "$E2E_WORK/signal.raw" \
        synth $((RUNS * 4 * 4 + 60)) sine 2000 sine 3000 vol 0.01 || e2e_fail "sox could not make the signal"
    e2e_play "$E2E_WORK/signal.raw"
fi

now_ms() {
    echo $(($(date +%s%N) / 1000000))
}

# one_run WAY: prints the ms from sending WAY to the end of the process.
one_run() {
    local way=$1 window start
    e2e_start_viewer
    e2e_wait_for 20 xdotool search --onlyvisible --pid "$VIEWER_PID" || e2e_fail "no window"
    window=$(xdotool search --onlyvisible --pid "$VIEWER_PID" | head -n 1)
    sleep 1.5
    e2e_expect_running
    start=$(now_ms)
    case $way in
        key) xdotool keydown --window "$window" a 2>/dev/null ;;
        close) "$CLOSE" "$window" ;;
        TERM | INT) kill -"$way" "$VIEWER_PID" ;;
    esac
    wait "$VIEWER_PID"
    local status=$? end
    end=$(now_ms)
    [ "$way" != key ] || xdotool keyup a
    local pid kept=()
    for pid in "${E2E_PIDS[@]}"; do [ "$pid" = "$VIEWER_PID" ] || kept+=("$pid"); done
    E2E_PIDS=("${kept[@]}")
    [ "$status" -eq 0 ] || e2e_fail "$way: status $status"
    echo $((end - start))
}

echo "$(e2e_sound_server)${EXIT_SILENT:+, silent}, $RUNS runs each: $VIEWER"
for way in key close TERM INT; do
    times=()
    for ((i = 0; i < RUNS; i++)); do times+=("$(one_run "$way")"); done
    printf '%s\n' "${times[@]}" | sort -n | awk -v way="$way" '{ t[NR] = $1 }
        END { m = NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2
              printf "%-6s median %6.1f ms  worst %5d ms\n", way, m, t[NR] }'
done
