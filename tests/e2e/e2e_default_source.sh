# The capture device is the desktop's default source: with two sources (each the monitor of a sink with
# its own tones) and the default set to the second, the picture shows the second's tones; PULSE_SOURCE
# naming the first shows the first's; PULSE_SOURCE naming a sink's monitor (what that sink plays) shows
# that sink's. On the sound server E2E_SOUND_SERVER names.
source "$(dirname "$0")/e2e_lib.sh"
e2e_begin "$@"

e2e_start_xvfb
e2e_start_pulse                       # sink "null", its source "nullmon"
pactl load-module module-null-sink sink_name=other >/dev/null || e2e_fail "no second sink"
e2e_load_nullmon othermon other
pactl set-default-source othermon || e2e_fail "cannot set the default source"
e2e_wait_for 10 e2e_default_source_is othermon || e2e_fail "the default source is not othermon"
"$CHECK" tones "$E2E_WORK/first.raw" 60 93 342 12 || e2e_fail "cannot make the tones"
"$CHECK" tones "$E2E_WORK/second.raw" 60 150 400 12 || e2e_fail "cannot make the tones"
e2e_play "$E2E_WORK/first.raw"
pacat --playback -d other --format=s16le --rate=44100 --channels=2 "$E2E_WORK/second.raw" >"$E2E_WORK/pacat2.log" 2>&1 &
E2E_PIDS+=($!)

# case: PULSE_SOURCE (empty: not set), the tones expected
while read -r source left right; do
    [ "$source" = - ] && unset PULSE_SOURCE || export PULSE_SOURCE=$source
    e2e_start_viewer
    e2e_wait_window
    e2e_wait_data 20 >/dev/null
    sleep 2
    e2e_screenshot "source-$source"
    "$CHECK" peaks "$E2E_WORK/source-$source.ppm" "$left" "$right" 40 ||
        e2e_fail "PULSE_SOURCE=$source: not the tones $left and $right"
    "$CLOSE_REQUEST" "$WINDOW_ID" || e2e_fail "cannot send the close request"   # no key left down for the next
    e2e_wait_exit 10
    e2e_expect_end 0 yes
    echo "PULSE_SOURCE=$source: tones $left and $right"
done <<'CASES'
- 150 400
nullmon 93 342
other.monitor 150 400
CASES
echo PASS
