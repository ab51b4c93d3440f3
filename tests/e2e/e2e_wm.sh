# Under a real window manager (openbox in Xvfb): the window is decorated, its frame's outer rectangle is
# the requested 1,024 x 512 at the screen's top-left, the raster sits at the client area's top-left
# (every visible row equal to the engine's, SDL's disk driver feeding a known file), and the window has
# the keyboard focus from the start, also when another program's window had it (the terminal it was
# started from). A key typed by the user (delivered to the focused window, no window named), the
# manager's close (wmctrl asks openbox, which sends WM_DELETE_WINDOW) and Alt+F4 (bound to
# Close in openbox's stock configuration) each end the viewer with status 0.
source "$(dirname "$0")/e2e_lib.sh"
e2e_begin "$@"

e2e_start_xvfb
e2e_start_openbox
"$CHECK" noise "$E2E_WORK/noise.raw" 400 20261223 || e2e_fail "cannot make the noise"
focused() { [ "$(xdotool getwindowfocus)" = "$1" ]; }
for way in key key-after-another close alt+F4; do
    if [ "$way" = key ]; then
        export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILEIN="$E2E_WORK/noise.raw"
    else
        export SDL_AUDIODRIVER=dummy
    fi
    if [ "$way" = key-after-another ]; then
        xmessage -title "Another program" "has the focus" >/dev/null 2>&1 &
        other_pid=$!
        E2E_PIDS+=($other_pid)
        e2e_wait_for 10 xdotool search --onlyvisible --name '^Another program$' || e2e_fail "no other window"
        other=$(xdotool search --onlyvisible --name '^Another program$' | head -n 1)
        e2e_wait_for 5 focused "$other" || e2e_fail "the other window does not get the focus"
    fi
    e2e_start_viewer
    e2e_wait_window
    e2e_wait_for 5 focused "$WINDOW_ID" || e2e_fail "$way: the window does not have the keyboard focus"
    if [ "$way" = key ]; then
        read -r left right top bottom < <(xprop -id "$WINDOW_ID" _NET_FRAME_EXTENTS | tr -d , | awk '{ print $3, $4, $5, $6 }')
        [ "${top:-0}" -gt 0 ] || e2e_fail "no window manager frame around the window"
        # The client area inside the frame, where xwininfo reports it (absolute position and size).
        client_fits() {
            read -r X Y WIDTH HEIGHT < <(xwininfo -id "$WINDOW_ID" | awk -F: '/Absolute upper-left X/ { x = $2 }
                /Absolute upper-left Y/ { y = $2 } /Width/ { w = $2 } /Height/ { h = $2 } END { print x, y, w, h }')
            [ "$X" -eq "$left" ] && [ "$Y" -eq "$top" ] && [ $((WIDTH + left + right)) -eq 1024 ] &&
                [ $((HEIGHT + top + bottom)) -eq 512 ]
        }
        e2e_wait_for 5 client_fits
        client_fits || e2e_fail "frame $left $right $top $bottom around a client area ${WIDTH}x$HEIGHT at $X,$Y: not 1024x512 at the top-left"
        echo "frame $left $right $top $bottom; client area ${WIDTH}x$HEIGHT at $X,$Y"
        sleep 5
        e2e_screenshot wm-rows
        "$CHECK" rows "$E2E_WORK/wm-rows.ppm" "$E2E_WORK/noise.raw" || e2e_fail "rows differ under the window manager"
        xdotool keydown a
        e2e_wait_exit 5
        xdotool keyup a
    elif [ "$way" = key-after-another ]; then
        xdotool keydown a
        e2e_wait_exit 5
        xdotool keyup a
        kill -0 "$other_pid" 2>/dev/null || e2e_fail "the key reached the other program"
        e2e_stop "$other_pid"
    elif [ "$way" = close ]; then
        wmctrl -c 'Bitmap test' || e2e_fail "wmctrl cannot close the window"
        e2e_wait_exit 2
    else
        xdotool key alt+F4
        e2e_wait_exit 5
    fi
    e2e_expect_end 0 yes
    echo "$way: status 0"
done
echo PASS
