# The window names itself to the desktop: its WM_CLASS (instance and class) equals the desktop entry's
# StartupWMClass, so that docks and task switchers match it to the entry, and its _NET_WM_ICON is the
# entry's icon, the 64 x 64 picture of data/icons pixel for pixel (fully opaque).
source "$(dirname "$0")/e2e_lib.sh"
e2e_begin "$@"
[ "$E2E_LAUNCHER" = native ] || { echo "SKIP: the Linux viewer's window class and icon"; exit 77; }
data=$(dirname "$0")/../../data
wm_class=$(sed -n 's/^StartupWMClass=//p' "$data/io.github.mdctscope.mdctscope.desktop")
[ -n "$wm_class" ] || e2e_fail "the desktop entry has no StartupWMClass"

e2e_start_xvfb
export SDL_AUDIODRIVER=dummy
e2e_start_viewer
e2e_wait_window
got=$(xprop -id "$WINDOW_ID" WM_CLASS)
[ "$got" = "WM_CLASS(STRING) = \"$wm_class\", \"$wm_class\"" ] || e2e_fail "$got, expected \"$wm_class\" twice"
echo "$got"

# _NET_WM_ICON: width, height, then one 0xAARRGGBB a pixel, row by row from the top.
xprop -id "$WINDOW_ID" -notype -f _NET_WM_ICON 32c _NET_WM_ICON | sed 's/^[^=]*= //; s/, /\n/g' \
    >"$E2E_WORK/icon.txt" || e2e_fail "no _NET_WM_ICON"
convert "$data/icons/hicolor/64x64/apps/io.github.mdctscope.mdctscope.png" rgb:- | od -An -v -tu1 -w3 |
    awk 'BEGIN { print 64; print 64 } { printf "%.0f\n", 4278190080 + $1 * 65536 + $2 * 256 + $3 }' \
    >"$E2E_WORK/icon-expected.txt" || e2e_fail "cannot read the icon file"
cmp -s "$E2E_WORK/icon.txt" "$E2E_WORK/icon-expected.txt" ||
    e2e_fail "the window's icon is not the 64 x 64 icon of data/icons: $(diff "$E2E_WORK/icon.txt" "$E2E_WORK/icon-expected.txt" | head -n 4 | tr "\n" " ")"
echo "icon: 64 x 64, every pixel the icon file's"
"$CLOSE_REQUEST" "$WINDOW_ID" || e2e_fail "cannot send the close request"
e2e_wait_exit 10
e2e_expect_end 0 yes
echo PASS
