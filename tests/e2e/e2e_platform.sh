# The platform layer alone (e2e_platform_check in place of the viewer): the contract cases with SDL's disk
# driver and a known file in a private Xvfb, then the first-data latency of a real PulseAudio source.
source "$(dirname "$0")/e2e_lib.sh"
e2e_begin "$@"

e2e_start_xvfb
"$CHECK" noise "$E2E_WORK/noise.raw" 200 7 || e2e_fail "cannot make the noise"
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILEIN="$E2E_WORK/noise.raw" "$VIEWER" contract "$E2E_WORK/noise.raw" \
    2>"$E2E_WORK/contract.log" || e2e_fail "contract cases"
e2e_start_pulse
e2e_play "$E2E_WORK/noise.raw"
"$VIEWER" latency 2>"$E2E_WORK/latency.log" || e2e_fail "no block from PulseAudio"
echo PASS
