# No capture device at all (no sound server, no ALSA device): status 1, "Adding buffers" not printed.
source "$(dirname "$0")/e2e_lib.sh"
e2e_begin "$@"

if compgen -G '/dev/snd/pcmC*c' >/dev/null; then
    echo "SKIP: this machine has an ALSA capture device"
    exit 77
fi
e2e_start_xvfb
export PULSE_SERVER="unix:$E2E_WORK/no-such-server" PIPEWIRE_REMOTE="$E2E_WORK/no-such-pipewire"
e2e_start_viewer
e2e_wait_exit 10
e2e_expect_end 1 no
echo PASS
