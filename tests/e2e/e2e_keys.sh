# Ending the viewer: a key, Alt+x and F10 (system keys) and a close request as a window manager sends it.
# Each ends the program with status 0 after "Adding buffers"; the close request within two seconds.
source "$(dirname "$0")/e2e_lib.sh"

e2e_start_xvfb
export SDL_AUDIODRIVER=dummy   # zeros in real time: the viewer runs its frame steps as with a microphone
for way in a alt+x F10 close; do
    e2e_start_viewer
    e2e_wait_window
    sleep 0.5
    if [ "$way" = close ]; then
        "$CLOSE_REQUEST" "$WINDOW_ID" || e2e_fail "cannot send the close request"
        e2e_wait_exit 2
    else
        xdotool key --window "$WINDOW_ID" "$way"
        e2e_wait_exit 5
    fi
    e2e_expect_end 0 yes
    echo "$way: status 0"
done
echo PASS
