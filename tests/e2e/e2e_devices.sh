# The viewer's device options on a real sound server (E2E_SOUND_SERVER): two sources with tones of their
# own, Studio_Mic and Desk_Mic, and other tones played into the default sink. --list-devices lists both
# sources and the default output's monitor; --device by number and by part of the name shows each
# source's tones; --monitor shows what the default sink plays; a name that matches nothing, and a number
# past the list, end with one line on standard error and status 1 before a window or a stream exists.
source "$(dirname "$0")/e2e_lib.sh"
source "$(dirname "$0")/e2e_sources.sh"
[ "$E2E_LAUNCHER" = native ] || { echo "SKIP: the Linux viewer's devices (the Windows program: e2e_devices_wine)"; exit 77; }

e2e_start_xvfb
e2e_start_pulse                       # the default sink "null", the default source "nullmon"
pactl set-default-sink null || e2e_fail "cannot set the default sink"
"$CHECK" tones "$E2E_WORK/studio.raw" 60 93 342 12 || e2e_fail "cannot make the tones"
"$CHECK" tones "$E2E_WORK/desk.raw" 60 150 400 12 || e2e_fail "cannot make the tones"
"$CHECK" tones "$E2E_WORK/played.raw" 60 200 300 12 || e2e_fail "cannot make the tones"
e2e_tone_source studio Studio_Mic "$E2E_WORK/studio.raw"
e2e_tone_source desk Desk_Mic "$E2E_WORK/desk.raw"
e2e_play "$E2E_WORK/played.raw"

"$VIEWER" --list-devices >"$E2E_WORK/list.out" 2>"$E2E_WORK/list.log" || e2e_fail "--list-devices: status $?"
cat "$E2E_WORK/list.out"
grep -Eq '^0  .+  \(default\)$' "$E2E_WORK/list.out" || e2e_fail "--list-devices: device 0 is not marked the default"
number_of() {
    awk -v n="$1" '{ line = $0; sub(/^[0-9]+  /, "", line); sub(/  \(default\)$/, "", line) }
        line == n { print $1; found = 1 } END { exit !found }' "$E2E_WORK/list.out"
}
studio=$(number_of Studio_Mic) || e2e_fail "--list-devices does not list Studio_Mic"
number_of Desk_Mic >/dev/null || e2e_fail "--list-devices does not list Desk_Mic"
number_of "Monitor of the default output" >/dev/null || e2e_fail "--list-devices does not list the monitor"
count=$(wc -l <"$E2E_WORK/list.out")

# case: the options, the tones expected
while read -r left right options; do
    # shellcheck disable=SC2086
    e2e_start_viewer $options
    e2e_record_shot "device${options// /}"
    e2e_expect_tones "device${options// /}" "$left" "$right" "$options"
    echo "$options: tones $left and $right"
done <<CASES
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
    printf '%s\n' "$message" | cmp -s - "$E2E_WORK/viewer.log" ||
        e2e_fail "$options: standard error was \"$(cat "$E2E_WORK/viewer.log")\", expected \"$message\""
    echo "$options: status 1, \"$message\""
done <<CASES
-d nosuch|mdctscope: no capture device named "nosuch" (see --list-devices)
--device _Mic|mdctscope: 2 capture devices match "_Mic": give more of the name (see --list-devices)
-d $count|mdctscope: no capture device $count (there are $count; see --list-devices)
CASES
echo PASS
