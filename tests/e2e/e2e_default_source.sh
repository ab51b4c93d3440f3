# The capture device is the desktop's default source: with two sources that carry tones of their own
# (e2e_sources.sh: not remapped monitors, which carry every null sink's sound) and the default set to the
# second, the picture shows the second's tones alone; PULSE_SOURCE naming the first shows the first's;
# PULSE_SOURCE naming a sink's monitor (what that sink plays) shows that sink's. On the sound server
# E2E_SOUND_SERVER names.
source "$(dirname "$0")/e2e_lib.sh"
source "$(dirname "$0")/e2e_sources.sh"

e2e_start_xvfb
e2e_start_pulse                       # sink "null", its source "nullmon"
"$CHECK" tones "$E2E_WORK/first.raw" 60 93 342 12 || e2e_fail "cannot make the tones"
"$CHECK" tones "$E2E_WORK/second.raw" 60 150 400 12 || e2e_fail "cannot make the tones"
"$CHECK" tones "$E2E_WORK/played.raw" 60 200 300 12 || e2e_fail "cannot make the tones"
e2e_tone_source first First_Mic "$E2E_WORK/first.raw"
e2e_tone_source second Second_Mic "$E2E_WORK/second.raw"
e2e_play "$E2E_WORK/played.raw"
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
