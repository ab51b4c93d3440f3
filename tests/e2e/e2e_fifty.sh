# Fifty runs, each ended by a key while the device records and blocks come and go: every one must end
# with status 0 and "Adding buffers" printed (a program that returns while capture still runs may crash
# on the way out, now and then).
source "$(dirname "$0")/e2e_lib.sh"
e2e_begin "$@"

e2e_start_xvfb
e2e_start_device
for run in $(seq 50); do
    e2e_start_viewer
    e2e_wait_window
    sleep 0.5
    xdotool keydown --window "$WINDOW_ID" a 2>/dev/null
    e2e_wait_exit 10
    xdotool keyup a   # see e2e_keys.sh
    echo "run $run: status $VIEWER_STATUS"
    e2e_expect_end 0 yes
done
echo "PASS: 50 of 50"
