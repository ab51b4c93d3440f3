# A sound server with a microphone and no output device (PulseAudio without module-always-sink: "Default
# Sink: (null)"), on which SDL's PulseAudio driver used to end the program with SIGSEGV before "Adding
# buffers": the viewer records there, without options and with them, and lists the device. On PipeWire
# the same start (no sink of the test's) is tried: WirePlumber names a sink of its own there, and the
# test records which.
source "$(dirname "$0")/e2e_lib.sh"
e2e_begin "$@"
source "$(dirname "$0")/e2e_sources.sh"
[ "$E2E_LAUNCHER" = native ] || { echo "SKIP: the Linux viewer's sound drivers"; exit 77; }

export E2E_NO_SINK=1
e2e_start_xvfb
e2e_start_pulse
"$CHECK" tones "$E2E_WORK/mic.raw" 60 93 342 12 || e2e_fail "cannot make the tones"
e2e_paced_source mic USB_Mic "$E2E_WORK/mic.raw"
pactl set-default-source mic || e2e_fail "cannot set the default source"
sink=$(pactl info | sed -n 's/^Default Sink: //p')
echo "$(e2e_sound_server): default sink \"$sink\""
if [ "$(e2e_sound_server)" = pulseaudio ]; then
    [ "$sink" = "(null)" ] || e2e_fail "the server names a default sink: $sink"
fi

"$VIEWER" --list-devices >"$E2E_WORK/list.out" 2>"$E2E_WORK/list.log" || e2e_fail "--list-devices: status $?"
cat "$E2E_WORK/list.out"
grep -Eq '^0  .+  \(default\)$' "$E2E_WORK/list.out" || e2e_fail "--list-devices: no default device"

# case: the options (-: none)
while read -r options; do
    [ "$options" = - ] && options=
    # shellcheck disable=SC2086
    e2e_start_viewer $options
    e2e_record_shot "no-sink${options// /}"
    e2e_expect_tones "no-sink${options// /}" 93 342 "options \"$options\""
    echo "options \"$options\": tones 93 and 342, status 0"
done <<'CASES'
-
--device 0
CASES
echo PASS
