# Ending the viewer: a key, Alt+x and F10 (system keys) and a close request as a window manager sends it.
# Each ends the program with status 0 after "Adding buffers", while the device records; the close request
# within E2E_CLOSE_SECONDS.
source "$(dirname "$0")/e2e_lib.sh"
e2e_begin "$@"

e2e_start_xvfb
e2e_start_device
for way in a alt+x F10 close; do
    e2e_start_viewer
    e2e_wait_window
    sleep 0.5
    kill -0 "$VIEWER_PID" 2>/dev/null || e2e_fail "$way: the viewer ended before anything was sent"
    if [ "$way" = close ]; then
        "$CLOSE_REQUEST" "$WINDOW_ID" || e2e_fail "cannot send the close request"
        e2e_wait_exit "$E2E_CLOSE_SECONDS"
    else
        # The window has the focus, so xdotool presses the key for real (XTEST). The viewer may end on
        # the first key down, before xdotool is through, so the keys are released once it has ended:
        # a key left down would end the next viewer at once, when SDL reads the keyboard at focus-in.
        xdotool keydown --window "$WINDOW_ID" "$way" 2>/dev/null
        e2e_wait_exit 5
        xdotool keyup "$way"
    fi
    e2e_expect_end 0 yes
    echo "$way: status 0"
done
echo PASS
