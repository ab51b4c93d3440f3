# Shared helpers of the end-to-end tests: a private Xvfb, a private PulseAudio, the viewer run in the
# background, and a clean-up that stops all of them (by their own process ids) whatever way the test ends.
# Every wait is bounded; ctest's TIMEOUT bounds the whole test, and E2E_TIME_LIMIT (seconds), when set,
# ends it a little earlier from inside so that the clean-up still runs.
#
# E2E_LAUNCHER says how the viewer runs:
#   native  the program itself (default)
#   wine    a Windows build under Wine, in a copy of the prefix that tests/windows/wine_prefix.sh made in
#           E2E_WINE_TEMPLATE (a fresh prefix in the test's own folder when that is not set). Its window
#           differs: outer 1,024 x 512 at (0, 0), client area 1,020 x 489 at (2, 21), and the X window that
#           Wine shows is the client area less one pixel all round; standard output is in text mode, so
#           the start-up line ends in CR LF; a close request destroys the window.
#
# Sourcing this file only defines functions; a test calls e2e_begin first, which sets up its work folder,
# its clean-up and its time limit.

# e2e_begin VIEWER CHECK CLOSE_REQUEST: the arguments of every test (the viewer, e2e_check,
# e2e_close_request); a private home and runtime folder in a fresh work folder (E2E_WORK), the clean-up
# on every way out, the time limit, and the launcher's settings. Screenshots are kept in E2E_OUT.
e2e_begin() {
    set -u
    VIEWER=$1 CHECK=$2 CLOSE_REQUEST=$3
    E2E_LAUNCHER=${E2E_LAUNCHER:-native}
    E2E_OUT=${E2E_OUT:-$PWD}
    mkdir -p "$E2E_OUT"
    E2E_WORK=$(mktemp -d /tmp/mdctscope-e2e.XXXXXX)
    export HOME="$E2E_WORK/home" XDG_RUNTIME_DIR="$E2E_WORK/run"
    mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
    unset DISPLAY WAYLAND_DISPLAY SDL_VIDEODRIVER SDL_AUDIODRIVER PULSE_SERVER
    E2E_PIDS=()
    E2E_WATCHDOG=
    trap e2e_cleanup EXIT
    trap 'exit 1' INT TERM HUP   # so that the clean-up runs when the test itself is stopped
    e2e_start_watchdog
    e2e_launcher_settings
}

e2e_cleanup() {
    local pid tries i
    local -a last_first=()
    [ -z "$E2E_WATCHDOG" ] || kill "$E2E_WATCHDOG" 2>/dev/null
    # Every process of the test's own Wine prefix (the viewer, Wine's helpers) before the servers.
    [ -z "${WINEPREFIX:-}" ] || timeout 20 wineserver -k 2>/dev/null
    for ((i = ${#E2E_PIDS[@]} - 1; i >= 0; i--)); do last_first+=("${E2E_PIDS[i]}"); done
    # The viewer before the servers it talks to, so that it never waits on a dead connection.
    for pid in "${last_first[@]}"; do
        kill "$pid" 2>/dev/null
        for ((tries = 0; tries < 40; tries++)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
        kill -KILL "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    cp "$E2E_WORK"/*.log "$E2E_OUT"/ 2>/dev/null   # kept beside the screenshots for a look afterwards
    rm -rf "$E2E_WORK"
}
e2e_fail() {
    echo "FAIL: $*" >&2
    for f in "$E2E_WORK"/*.log; do [ -s "$f" ] && { echo "--- $f" >&2; tail -n 20 "$f" >&2; }; done
    exit 1
}

# e2e_wait_for SECONDS COMMAND...: polls every 50 ms until COMMAND succeeds.
e2e_wait_for() {
    local deadline=$((SECONDS + $1)); shift
    until "$@" >/dev/null 2>&1; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.05
    done
}

# The time limit: a watchdog that stops the test (and so runs the clean-up) after E2E_TIME_LIMIT seconds.
# Its sleep is stopped with it: a leftover process holding the test's output would keep ctest waiting.
e2e_start_watchdog() {
    [ -n "${E2E_TIME_LIMIT:-}" ] || return 0
    (
        trap 'kill $nap 2>/dev/null; exit 0' TERM
        sleep "$E2E_TIME_LIMIT" </dev/null >/dev/null 2>&1 &
        nap=$!
        wait $nap
        echo "FAIL: time limit of $E2E_TIME_LIMIT s reached" >&2
        kill -TERM $$
    ) &
    E2E_WATCHDOG=$!
}

# The Wine prefix of this test: a hard-linked copy of the template's (its libraries are only read), with
# registry files of its own (the wineserver rewrites them), so that the test has a wineserver of its own.
e2e_wine_prefix() {
    local template=${E2E_WINE_TEMPLATE:-} reg
    if [ -z "$template" ]; then
        template=$E2E_WORK/wine-template
        bash "$(dirname "${BASH_SOURCE[0]}")/../windows/wine_prefix.sh" setup "$template" \
            >"$E2E_WORK/wineboot.log" 2>&1 || e2e_fail "cannot make a Wine prefix"
    fi
    [ -d "$template/pfx" ] || e2e_fail "no Wine prefix in $template (tests/windows/wine_prefix.sh makes it)"
    cp -al "$template/pfx" "$E2E_WORK/pfx" 2>/dev/null || cp -a "$template/pfx" "$E2E_WORK/pfx" ||
        e2e_fail "cannot copy the Wine prefix"
    for reg in "$template"/pfx/*.reg; do cp --remove-destination "$reg" "$E2E_WORK/pfx/"; done
    export WINEPREFIX=$E2E_WORK/pfx WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
}

# What differs between the launchers: the exact standard output of a run that got the device, and how
# long a close request may take to end the program while it records from PulseAudio: a bound for a
# loaded machine, far above the tens of milliseconds the program takes here (bench/viewer_exit_time.sh);
# e2e_start_device's device stops at once.
e2e_launcher_settings() {
    case $E2E_LAUNCHER in
    native) E2E_PRINTED='Adding buffers\n' E2E_CLOSE_SECONDS=5 ;;
    wine)   E2E_PRINTED='Adding buffers\r\n' E2E_CLOSE_SECONDS=3; e2e_wine_prefix ;;
    *)      e2e_fail "E2E_LAUNCHER is native or wine, not $E2E_LAUNCHER" ;;
    esac
}

# Xvfb on a display number it picks itself (-displayfd), so parallel tests never collide. -noreset: by
# default the server resets whenever its last client leaves (xdpyinfo, an ended viewer), and a client
# that connects during the reset fails, which SDL takes for "no display".
e2e_start_xvfb() {
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$E2E_WORK/display" >"$E2E_WORK/xvfb.log" 2>&1 &
    E2E_PIDS+=($!)
    E2E_XVFB_PID=$!
    e2e_wait_for 10 test -s "$E2E_WORK/display" || e2e_fail "Xvfb did not start"
    export DISPLAY=":$(head -n 1 "$E2E_WORK/display")"
    e2e_wait_for 10 xdpyinfo || e2e_fail "Xvfb on $DISPLAY does not answer"
}

# Clients copy the sound over the socket: libpulse's shared-memory transport sometimes never delivers
# to a fresh client here ("Cannot send block reference with non-registered memfd" in the server's log),
# always under ThreadSanitizer; the socket carries the same bytes.
e2e_pulse_client_config() {
    mkdir -p "$HOME/.config/pulse" && echo "enable-shm = no" >"$HOME/.config/pulse/client.conf"
}

# PulseAudio with a null sink whose monitor is wrapped as an ordinary source (SDL lists no monitors), the
# default source; whatever is played into "null" is captured bit-exact.
e2e_start_pulse() {
    case $(e2e_sound_server) in
        pipewire) e2e_start_pipewire; return ;;
        pulseaudio-stock) e2e_start_pulse_stock; return ;;
    esac
    e2e_pulse_client_config
    local sink=(-L "module-null-sink sink_name=null")
    [ -z "${E2E_NO_SINK:-}" ] || sink=()
    pulseaudio --daemonize=no -n --exit-idle-time=-1 --log-target=file:"$E2E_WORK/pulse.log" \
        -L module-native-protocol-unix "${sink[@]}" >/dev/null 2>&1 &
    E2E_PIDS+=($!)
    e2e_wait_for 10 pactl info || e2e_fail "PulseAudio did not start"
    [ -z "${E2E_NO_SINK:-}" ] || return 0
    pactl load-module module-remap-source source_name=nullmon master=null.monitor \
        source_properties=device.description=NullMonitor >/dev/null || e2e_fail "no remapped monitor"
    pactl set-default-source nullmon || e2e_fail "cannot set the default source"
}

# PulseAudio whose only source is a pipe that nobody writes: a capture device that delivers nothing, so
# the viewer only waits (its timer still runs). The null sink is there because SDL 2.26 crashes (strlen
# of a null default sink name) on a server without any sink.
e2e_start_pulse_silent() {
    e2e_pulse_client_config
    pulseaudio --daemonize=no -n --exit-idle-time=-1 --log-target=file:"$E2E_WORK/pulse.log" \
        -L module-native-protocol-unix -L "module-null-sink sink_name=null" \
        -L "module-pipe-source source_name=idle file=$E2E_WORK/idle.fifo format=s16le rate=44100 channels=2 source_properties=device.description=Idle" \
        >/dev/null 2>&1 &
    E2E_PIDS+=($!)
    e2e_wait_for 10 pactl info || e2e_fail "PulseAudio did not start"
    pactl set-default-source idle || e2e_fail "cannot set the default source"
}

# A capture device that delivers silence in real time, so that the viewer runs its frame steps as with a
# microphone: SDL's dummy driver natively, which stops at once, the null sink's monitor under Wine, which
# has no such driver, and under the sound server E2E_SOUND_SERVER names when it is set.
e2e_start_device() {
    if [ "$E2E_LAUNCHER" = wine ] || [ -n "${E2E_SOUND_SERVER:-}" ]; then
        e2e_start_pulse
    else
        export SDL_AUDIODRIVER=dummy
        E2E_CLOSE_SECONDS=2
    fi
}

# Feeds the silent source from now on with what is played into the null sink: its monitor, paced by the
# server, recorded into the pipe, so that the capture device delivers blocks in real time.
e2e_feed_silent() {
    pacat --record -d null.monitor --format=s16le --rate=44100 --channels=2 >"$E2E_WORK/idle.fifo" \
        2>"$E2E_WORK/feed.log" &
    E2E_PIDS+=($!)
}

# e2e_play FILE: plays raw s16le stereo 44.1 kHz into the null sink, in real time.
e2e_play() {
    pacat --playback -d null --format=s16le --rate=44100 --channels=2 "$1" >"$E2E_WORK/pacat.log" 2>&1 &
    E2E_PIDS+=($!)
}

# e2e_start_viewer [ARGUMENT...]: runs the viewer with stdout and stderr captured; sets VIEWER_PID. Natively with SIGINT and SIGQUIT at
# their default, as a shell's foreground job has them (bash starts background jobs with both ignored).
e2e_start_viewer() {
    if [ "$E2E_LAUNCHER" = wine ]; then
        wine "$VIEWER" "$@" </dev/null >"$E2E_WORK/viewer.out" 2>"$E2E_WORK/viewer.log" &
    else
        env --default-signal=INT,QUIT "$VIEWER" "$@" >"$E2E_WORK/viewer.out" 2>"$E2E_WORK/viewer.log" &
    fi
    VIEWER_PID=$!
    E2E_PIDS+=($VIEWER_PID)
}

# Sets WINDOW_ID once the viewer's window is mapped.
e2e_wait_window() {
    e2e_wait_for 20 xdotool search --onlyvisible --name '^Bitmap test$' ||
        e2e_fail "no window titled \"Bitmap test\""
    WINDOW_ID=$(xdotool search --onlyvisible --name '^Bitmap test$' | head -n 1)
    [ "$E2E_LAUNCHER" = wine ] || return 0
    local geometry
    geometry=$(xwininfo -id "$WINDOW_ID" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
        /Width:/ { w = $NF } /Height:/ { h = $NF } END { print w "x" h "+" x "+" y }')
    # The client area 1,020 x 489 at (2, 21) less one pixel all round; e2e_screenshot relies on it.
    [ "$geometry" = 1018x487+3+22 ] || e2e_fail "unexpected X window geometry $geometry under Wine"
}

# e2e_wait_exit SECONDS: waits for the viewer to end; sets VIEWER_STATUS (or fails).
e2e_wait_exit() {
    e2e_wait_for "$1" bash -c "! kill -0 $VIEWER_PID" || e2e_fail "the viewer is still running after $1 s"
    wait "$VIEWER_PID"
    VIEWER_STATUS=$?
    local pid kept=()
    for pid in "${E2E_PIDS[@]}"; do [ "$pid" = "$VIEWER_PID" ] || kept+=("$pid"); done
    E2E_PIDS=("${kept[@]}")   # reaped: its number may be reused, so the clean-up must not signal it
}

# e2e_expect_end STATUS yes|no: the viewer's status, and whether it printed "Adding buffers": yes, the
# line exactly and nothing else; no, nothing at all on standard output.
e2e_expect_end() {
    if grep -qE 'Sanitizer|runtime error:' "$E2E_WORK/viewer.log"; then
        e2e_fail "a sanitizer reported a fault (status $VIEWER_STATUS)"
    fi
    [ "$VIEWER_STATUS" -eq "$1" ] || e2e_fail "status $VIEWER_STATUS, expected $1"
    local expected=
    [ "$2" = no ] || expected=$E2E_PRINTED
    printf "$expected" | cmp -s - "$E2E_WORK/viewer.out" ||
        e2e_fail "standard output was \"$(od -An -c "$E2E_WORK/viewer.out" | tr -s ' ')\", expected \"$expected\""
}

# Fails, with the viewer's status and what it said, if it has ended already (a crash, a sanitizer).
e2e_expect_running() {
    kill -0 "$VIEWER_PID" 2>/dev/null && return 0
    wait "$VIEWER_PID"
    e2e_fail "the viewer ended early with status $?"
}

# CPU time (user + system, in clock ticks) the viewer has used so far.
e2e_cpu_ticks() {
    awk '{print $14 + $15}' "/proc/$VIEWER_PID/stat"
}

# e2e_screenshot NAME: the window's client area as NAME.png (kept in the test's folder) and NAME.ppm,
# whose pixel (x, y) is the raster's pixel (x, y): under Wine one black column and row are put in front
# for the ones that the X window leaves out.
e2e_screenshot() {
    e2e_expect_running
    local splice=()
    [ "$E2E_LAUNCHER" = native ] || splice=(-background black -gravity northwest -splice 1x1)
    timeout 10 import -window "$WINDOW_ID" "$E2E_OUT/$1.png" || e2e_fail "screenshot failed"
    convert "$E2E_OUT/$1.png" "${splice[@]}" "$E2E_WORK/$1.ppm" || e2e_fail "cannot convert the screenshot"
}

# e2e_wait_data SECONDS: waits until the window's top row shows something (the first block has arrived);
# prints how long that took.
e2e_wait_data() {
    local start=$(date +%s%N) deadline=$((SECONDS + $1))
    local top
    while :; do
        e2e_expect_running
        top=$(timeout 10 import -window "$WINDOW_ID" -crop 1024x1+0+0 -format '%[fx:maxima]' info: 2>/dev/null)
        [ -n "$top" ] && [ "$top" != 0 ] && break
        [ "$SECONDS" -lt "$deadline" ] || e2e_fail "no data on screen after $1 s"
        sleep 0.1
    done
    echo "first data on screen $(( ($(date +%s%N) - start) / 1000000 )) ms after the window appeared"
}

# Other sound servers (E2E_SOUND_SERVER) and the window manager.
source "$(dirname "${BASH_SOURCE[0]}")/e2e_servers.sh"
