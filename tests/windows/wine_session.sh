# Sourced by the Wine tests of the Windows program. A session is one private directory holding the test's
# HOME, XDG_RUNTIME_DIR and Wine prefix (a hard-linked copy of the run's shared prefix, so that the test
# has a wineserver of its own), and on request its own Xvfb and PulseAudio daemon. An exit trap stops
# whatever the session started and removes the directory; a watchdog ends the test after its time limit,
# so the trap runs even when something hangs.
#   session_begin TEMPLATE_DIR LIMIT_SECONDS   TEMPLATE_DIR/pfx is the prefix made by wine_prefix.sh
#   session_xvfb                               a new X server; sets DISPLAY
#   session_pulse                              PulseAudio with a null sink whose monitor is the default
#                                              source
# Every wait is bounded; `fail MESSAGE` ends the test with status 1.

set -u

SESSION_PIDS=()

fail()
{
    echo "FAIL: $*" >&2
    exit 1
}

session_end()
{
    local status=$?
    trap - EXIT INT TERM
    if [ -n "${SESSION_WATCHDOG:-}" ]; then
        kill "$SESSION_WATCHDOG" 2>/dev/null
    fi
    if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ]; then
        timeout 20 wineserver -k 2>/dev/null
    fi
    local pid
    for pid in "${SESSION_PIDS[@]}"; do
        kill "$pid" 2>/dev/null
    done
    for pid in "${SESSION_PIDS[@]}"; do
        timeout 5 tail --pid="$pid" -f /dev/null 2>/dev/null || kill -KILL "$pid" 2>/dev/null
    done
    if [ "$status" -ne 0 ] && [ -d "${SESSION:-}" ]; then
        for log in "$SESSION"/*.log; do
            [ -s "$log" ] && { echo "--- $log (last lines)"; tail -n 15 "$log"; }
        done >&2
    fi
    [ -n "${SESSION:-}" ] && rm -rf "$SESSION"
    exit "$status"
}

session_begin()
{
    local template=$1 limit=$2
    [ -d "$template/pfx" ] || fail "no Wine prefix in $template (the wine_prefix fixture makes it)"
    SESSION=$(mktemp -d "${TMPDIR:-/tmp}/mdctscope-wine.XXXXXX")
    trap session_end EXIT
    trap 'exit 124' INT TERM
    # (Its sleep is stopped with it: a leftover process holding the test's output would keep ctest waiting.)
    (
        trap 'kill $nap 2>/dev/null; exit 0' TERM
        sleep "$limit" </dev/null >/dev/null 2>&1 &
        nap=$!
        wait $nap
        echo "FAIL: time limit of $limit s reached" >&2
        kill -TERM $$
    ) &
    SESSION_WATCHDOG=$!

    export HOME=$SESSION/home XDG_RUNTIME_DIR=$SESSION/run
    mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
    unset DISPLAY WAYLAND_DISPLAY PULSE_SERVER
    # The libraries of the prefix are only read and may be shared; the registry files are rewritten by
    # the wineserver and must be the session's own.
    cp -al "$template/pfx" "$SESSION/pfx"
    local reg
    for reg in "$template"/pfx/*.reg; do
        cp --remove-destination "$reg" "$SESSION/pfx/"
    done
    export WINEPREFIX=$SESSION/pfx WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
}

session_xvfb()
{
    # -displayfd makes Xvfb pick a free display number and write it once it accepts clients.
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$SESSION/display" </dev/null >"$SESSION/xvfb.log" 2>&1 &
    SESSION_PIDS+=($!)
    local i
    for i in $(seq 100); do
        [ -s "$SESSION/display" ] && break
        sleep 0.05
    done
    [ -s "$SESSION/display" ] || fail "Xvfb did not start"
    export DISPLAY=:$(cat "$SESSION/display")
}

session_pulse()
{
    pulseaudio --daemonize=no -n --exit-idle-time=-1 --log-target=file:"$SESSION/pulse.log" \
        -L module-native-protocol-unix -L "module-null-sink sink_name=null" </dev/null >/dev/null 2>&1 &
    SESSION_PIDS+=($!)
    local i
    for i in $(seq 100); do
        pactl info >/dev/null 2>&1 && break
        sleep 0.05
    done
    pactl info >/dev/null 2>&1 || fail "PulseAudio did not start"
    # Wine's wave input records the default source: the monitor of the null sink, which carries exactly
    # what is played into the sink.
    pactl set-default-source null.monitor || fail "no null sink monitor"
}

# The program's window: prints its X id once it exists (within 20 s).
session_find_window()
{
    local id i
    for i in $(seq 400); do
        id=$(xdotool search --name '^Bitmap test$' 2>/dev/null | head -n 1)
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.05
    done
    return 1
}

# Waits up to $2 seconds for process $1 to end; status 0 once it has.
session_wait_gone()
{
    local pid=$1 limit=$2 i
    for i in $(seq $((limit * 20))); do
        kill -0 "$pid" 2>/dev/null || return 0
        sleep 0.05
    done
    return 1
}
