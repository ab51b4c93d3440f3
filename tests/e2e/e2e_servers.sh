# Sound servers and a window manager as Debian 12 desktops run them, for the end-to-end and live tests
# (sourced by e2e_lib.sh). E2E_SOUND_SERVER picks what e2e_start_pulse starts:
#   pulseaudio (the default)  PulseAudio with only the modules the test needs (-n)
#   pulseaudio-stock          PulseAudio with the stock /etc/pulse/default.pa (stream rescue, always-sink,
#                             device and stream restore, ...), the null sink and its source loaded after
#   pipewire                  pipewire, wireplumber and pipewire-pulse in the private runtime directory,
#                             with a private D-Bus session bus; pactl and pacat talk to pipewire-pulse;
#                             its graph at Debian's 48 kHz, or at E2E_PIPEWIRE_RATE when that is set
# Every server gets the same null sink "null" and the same source "nullmon" (its monitor as an ordinary
# source, the default), so the tests do not care which one runs; with E2E_NO_SINK set, PulseAudio (-n)
# and PipeWire get neither.

e2e_sound_server() {
    echo "${E2E_SOUND_SERVER:-pulseaudio}"
}

# e2e_load_nullmon [NAME [SINK]]: the monitor of SINK (null) as an ordinary source NAME (nullmon); SDL
# lists no monitors. Prints nothing; fails the test when the server refuses.
e2e_load_nullmon() {
    local name=${1:-nullmon} sink=${2:-null}
    pactl load-module module-remap-source source_name="$name" master="$sink.monitor" \
        source_properties=device.description="$name" >/dev/null || e2e_fail "no remapped monitor $name"
    e2e_wait_for 10 e2e_source_exists "$name" || e2e_fail "source $name did not appear"
}

e2e_source_exists() {
    pactl list short sources | awk -v n="$1" '$2 == n { found = 1 } END { exit !found }'
}

# Stock PulseAudio: the desktop's module set, then the test's sink and source as a user would add them.
e2e_start_pulse_stock() {
    e2e_pulse_client_config
    pulseaudio --daemonize=no --exit-idle-time=-1 --log-target=file:"$E2E_WORK/pulse.log" >/dev/null 2>&1 &
    E2E_PIDS+=($!)
    e2e_wait_for 20 pactl info || e2e_fail "PulseAudio (stock configuration) did not start"
    pactl load-module module-null-sink sink_name=null >/dev/null || e2e_fail "no null sink"
    e2e_load_nullmon
    pactl set-default-source nullmon || e2e_fail "cannot set the default source"
}

# PipeWire as Debian 12 starts it for a desktop session (pipewire, wireplumber, pipewire-pulse), here
# under a private session bus; X11 is kept away from it (its bell module would hold the display).
e2e_start_pipewire() {
    dbus-daemon --session --nofork --nopidfile --address="unix:path=$XDG_RUNTIME_DIR/bus" \
        >"$E2E_WORK/dbus.log" 2>&1 &
    E2E_PIDS+=($!)
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/bus"
    e2e_wait_for 10 test -S "$XDG_RUNTIME_DIR/bus" || e2e_fail "the session bus did not start"
    if [ -n "${E2E_PIPEWIRE_RATE:-}" ]; then
        # The graph at this rate only: at 44100 the sound reaches the viewer without resampling, bit for
        # bit (at Debian's 48 kHz the resampler moves a tone row by a level or two).
        mkdir -p "$HOME/.config/pipewire/pipewire.conf.d"
        printf 'context.properties = {\n    default.clock.rate = %s\n    default.clock.allowed-rates = [ %s ]\n}\n' \
            "$E2E_PIPEWIRE_RATE" "$E2E_PIPEWIRE_RATE" >"$HOME/.config/pipewire/pipewire.conf.d/rate.conf"
    fi
    # pipewire-pulse makes its folder after looking for it; a pactl polling meanwhile may make it first,
    # and pipewire-pulse then ends on the mkdir's "File exists". Made here, it is simply found.
    mkdir -p -m 700 "$XDG_RUNTIME_DIR/pulse"
    local program
    for program in pipewire wireplumber pipewire-pulse; do
        env -u DISPLAY "$program" >"$E2E_WORK/$program.log" 2>&1 &
        E2E_PIDS+=($!)
        [ "$program" = pipewire ] && { e2e_wait_for 10 test -S "$XDG_RUNTIME_DIR/pipewire-0" ||
            e2e_fail "PipeWire did not start"; }
    done
    e2e_pulse_client_config
    e2e_wait_for 20 pactl info || e2e_fail "pipewire-pulse did not start"
    [ -z "${E2E_NO_SINK:-}" ] || return 0   # the server as it starts: no sink or source of the test's
    pactl load-module module-null-sink sink_name=null >/dev/null || e2e_fail "no null sink"
    e2e_load_nullmon
    pactl set-default-source nullmon || e2e_fail "cannot set the default source"
    e2e_wait_for 10 e2e_default_source_is nullmon || e2e_fail "the default source is not nullmon"
}

e2e_default_source_is() {
    [ "$(pactl get-default-source)" = "$1" ]
}

# openbox, the window manager, on the test's display; returns once it manages the screen.
e2e_start_openbox() {
    openbox --sm-disable >"$E2E_WORK/openbox.log" 2>&1 &
    E2E_PIDS+=($!)
    e2e_wait_for 10 wmctrl -m || e2e_fail "openbox did not start"
}

# e2e_stop PID: ends one process the test started (SIGTERM, then SIGKILL after 2 s) and forgets it, so
# that the clean-up never signals a number that may have been reused.
e2e_stop() {
    local pid=$1 tries kept=() p
    kill "$pid" 2>/dev/null
    for ((tries = 0; tries < 40; tries++)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    for p in "${E2E_PIDS[@]}"; do [ "$p" = "$pid" ] || kept+=("$p"); done
    E2E_PIDS=("${kept[@]}")
}
