# The viewer's device options on a real sound server (E2E_SOUND_SERVER): two sources with tones of their
# own, Studio_Mic and Desk_Mic, and other tones played into the default sink. --list-devices lists both
# sources and a monitor of the default sink; --device by number (device 1, whatever it is, and each
# source's number from the list) and by part of the name shows that device's tones alone; --monitor shows
# what the default sink plays; a name that matches nothing, one that matches two, and a number past the
# list end with one line on standard error and status 1 before a window or a stream exists. Under Wine
# (E2E_LAUNCHER=wine) the Windows program lists what Wine's winmm reports: the server's sources and
# every sink's monitor, after a device 0 of its own; there device 1 and the monitor are recorded from,
# and each must show one of the test's sounds alone, not necessarily the one its name says: Wine 8.0 does
# not always open the source that it names under a number (device 1, "Monitor of Null Output", recorded
# Studio_Mic in some runs; device 6, "Desk_Mic", the remapped null monitor), from run to run.
source "$(dirname "$0")/e2e_lib.sh"
e2e_begin "$@"
source "$(dirname "$0")/e2e_sources.sh"

e2e_start_xvfb
e2e_start_pulse                       # the default sink "null", the default source "nullmon"
pactl set-default-sink null || e2e_fail "cannot set the default sink"
e2e_two_sources studio Studio_Mic desk Desk_Mic

e2e_start_viewer --list-devices
e2e_wait_exit 20
[ "$VIEWER_STATUS" -eq 0 ] || e2e_fail "--list-devices: status $VIEWER_STATUS"
tr -d '\r' <"$E2E_WORK/viewer.out" >"$E2E_WORK/list.out"   # Wine's standard output ends lines in CR LF
cat "$E2E_WORK/list.out"
grep -Eq '^0  .+  \(default\)$' "$E2E_WORK/list.out" || e2e_fail "--list-devices: device 0 is not marked the default"
number_of() {
    awk -v n="$1" '{ line = $0; sub(/^[0-9]+  /, "", line); sub(/  \(default\)$/, "", line) }
        line == n { print $1; found = 1 } END { exit !found }' "$E2E_WORK/list.out"
}
studio=$(number_of Studio_Mic) || e2e_fail "--list-devices does not list Studio_Mic"
number_of Desk_Mic >/dev/null || e2e_fail "--list-devices does not list Desk_Mic"
grep -Eq '^[0-9]+  Monitor of ' "$E2E_WORK/list.out" || e2e_fail "--list-devices lists no monitor"
count=$(wc -l <"$E2E_WORK/list.out")
# The tones of device 1, by its name: a source's, or the default sink's (SDL's own monitor entry, or
# under Wine the monitor of "null", the first sink: the tone sources' sinks carry names of their own).
case $(awk '$1 == 1 { sub(/^1  /, ""); print }' "$E2E_WORK/list.out") in
    Studio_Mic) first="93 342" ;;
    Desk_Mic) first="150 400" ;;
    "Monitor of the default output" | "Monitor of Null Output") first="200 300" ;;
    *) e2e_fail "device 1 is none of the test's" ;;
esac

# case: the options, the tones expected (under Wine the first and the monitor only)
while read -r left right options; do
    [ "$E2E_LAUNCHER" = native ] || [ "$options" = "-d 1" ] || [ "$options" = --monitor ] || continue
    # shellcheck disable=SC2086
    e2e_start_viewer $options
    e2e_record_shot "device${options// /}"
    if [ "$E2E_LAUNCHER" = native ]; then
        e2e_expect_tones "device${options// /}" "$left" "$right" "$options"
    else
        for pair in "$left $right" "93 342" "150 400" "200 300" ""; do
            [ -n "$pair" ] || e2e_fail "$options: none of the test's sounds alone"
            # shellcheck disable=SC2086
            "$CHECK" clean "$E2E_WORK/device${options// /}.ppm" $pair 40 >/dev/null && break
        done
        left=${pair% *} right=${pair#* }
    fi
    echo "$options: tones $left and $right"
done <<CASES
$first -d 1
93 342 -d $studio
150 400 --device desk
93 342 --device=STUDIO_mic
200 300 --monitor
CASES

# case: the options, the one line expected on standard error
while IFS='|' read -r options message; do
    # shellcheck disable=SC2086
    e2e_start_viewer $options
    e2e_wait_exit 10
    e2e_expect_end 1 no
    # The first line: a sanitizer build adds its leak report's summary after it.
    printf '%s\n' "$message" | cmp -s - <(tr -d '\r' <"$E2E_WORK/viewer.log" | head -n 1) ||
        e2e_fail "$options: standard error was \"$(cat "$E2E_WORK/viewer.log")\", expected \"$message\""
    echo "$options: status 1, \"$message\""
done <<CASES
-d nosuch|mdctscope: no capture device named "nosuch" (see --list-devices)
--device _Mic|mdctscope: 2 capture devices match "_Mic": give more of the name (see --list-devices)
-d $count|mdctscope: no capture device $count (there are $count; see --list-devices)
CASES
echo PASS
