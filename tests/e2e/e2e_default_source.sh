# The capture device is the desktop's default source: with two sources that carry tones of their own
# (e2e_sources.sh: not remapped monitors, which carry every null sink's sound) and the default set to the
# second, the picture shows the second's tones alone; PULSE_SOURCE naming the first shows the first's;
# PULSE_SOURCE naming a sink's monitor (what that sink plays) shows that sink's. On the sound server
# E2E_SOUND_SERVER names.
source "$(dirname "$0")/e2e_lib.sh"
source "$(dirname "$0")/e2e_sources.sh"
e2e_begin "$@"

e2e_start_xvfb
e2e_start_pulse                       # sink "null", its source "nullmon"
e2e_two_sources first First_Mic second Second_Mic
pactl set-default-source second || e2e_fail "cannot set the default source"
e2e_wait_for 10 e2e_default_source_is second || e2e_fail "the default source is not second"

# case: PULSE_SOURCE (-: not set), the tones expected
while read -r source left right; do
    [ "$source" = - ] && unset PULSE_SOURCE || export PULSE_SOURCE=$source
    e2e_start_viewer
    e2e_record_shot "source-$source"
    e2e_expect_tones "source-$source" "$left" "$right" "PULSE_SOURCE=$source"
    echo "PULSE_SOURCE=$source: tones $left and $right"
done <<'CASES'
- 150 400
first 93 342
null.monitor 200 300
CASES
echo PASS
