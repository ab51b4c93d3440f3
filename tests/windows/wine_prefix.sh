#!/bin/bash
# The Wine prefix that the Windows tests of one ctest run share, made by the fixture's setup test and
# removed by its cleanup test. A fresh prefix takes wineboot about 9 s, so it is made once per run; tests
# that start the program work in hard-linked copies of it (E2E_LAUNCHER=wine in tests/e2e/e2e_lib.sh),
# tests of console programs use it directly.
#   wine_prefix.sh setup DIR     make DIR/pfx
#   wine_prefix.sh cleanup DIR   stop the prefix's wineserver and remove DIR
set -eu

action=$1
dir=$2
export WINEPREFIX=$dir/pfx WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Headless and with a home of its own, so that the prefix links to none of the user's folders.
unset DISPLAY WAYLAND_DISPLAY
export HOME=$dir/home

case $action in
setup)
    if [ -d "$WINEPREFIX" ]; then
        wineserver -k 2>/dev/null || true
    fi
    rm -rf "$dir"
    mkdir -p "$HOME"
    timeout 120 wineboot -i
    # A crashing program must end with its status, not wait behind a crash dialog.
    timeout 60 wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null
    timeout 60 wineserver -w
    ;;
cleanup)
    if [ -d "$WINEPREFIX" ]; then
        timeout 30 wineserver -k 2>/dev/null || true
    fi
    rm -rf "$dir"
    ;;
*)
    echo "usage: $0 setup|cleanup DIR" >&2
    exit 2
    ;;
esac
