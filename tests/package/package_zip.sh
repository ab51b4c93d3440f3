#!/bin/bash
# The Windows zip that tools/package made in the mingw tree: it holds exactly mdctscope.exe, README.txt and
# LICENSE.txt at its top level (mdctscope-render.exe too, once the renderer is built for Windows), the texts
# with CR LF line ends, and libmdctscope's header and static library in include/mdctscope/ and lib/; a C
# program built with the cross compiler against those two alone gives the engine's frozen stream hash
# under Wine (tests/lib/lib_consumer.c on the stream of DEFAULT_TREE's write_stream); and the mdctscope.exe
# unpacked from it passes the key test under Wine.
#   package_zip.sh ZIP PREFIX_DIR DEFAULT_TREE   PREFIX_DIR: the Wine prefix fixture's directory (wine_prefix.sh)
set -u
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
zip=$1 prefix_dir=$2 default_tree=$3

fail() { echo "FAIL: $*" >&2; exit 1; }

# The Windows program's key test under Wine (tests/e2e/e2e_keys.sh, with the mingw tree's host tools): a,
# Alt+x, F10 and a close request each end it with status 0 after "Adding buffers".
windows_key_test() {
    local tools
    tools=$(dirname "$zip")/host/tests/e2e
    E2E_LAUNCHER=wine E2E_WINE_TEMPLATE=$prefix_dir E2E_OUT=$work/keys \
        bash "$top/tests/e2e/e2e_keys.sh" "$1" "$tools/e2e_check" "$tools/e2e_close_request"
}

[ -f "$zip" ] || fail "no zip at $zip"
work=$(mktemp -d /tmp/mdctscope-zip.XXXXXX)
trap 'rm -rf "$work"' EXIT

expected="LICENSE.txt
README.txt
include/
include/mdctscope/
include/mdctscope/mdctscope.h
lib/
lib/libmdctscope.a
mdctscope.exe"
[ -f "$(dirname "$zip")/render/mdctscope-render.exe" ] && expected=$(printf '%s\nmdctscope-render.exe' "$expected" | sort)
expected=$(sort <<<"$expected")
actual=$(unzip -Z1 "$zip" | sort)
[ "$actual" = "$expected" ] || fail "the zip holds
$actual
instead of
$expected"
echo "zip: $(tr '\n' ' ' <<<"$actual")"

unzip -q "$zip" -d "$work/unpacked" || fail "unzip"
for text in README.txt LICENSE.txt; do
    lines=$(wc -l <"$work/unpacked/$text")
    crlf=$(grep -c $'\r$' "$work/unpacked/$text")
    [ "$lines" -gt 0 ] && [ "$crlf" -eq "$lines" ] || fail "$text: $crlf of $lines lines end in CR LF"
done
grep -q 'Copyright (c) 2026 the mdctscope developers' "$work/unpacked/LICENSE.txt" || fail "LICENSE.txt is not the licence"
file -b "$work/unpacked/mdctscope.exe" | grep -q '^PE32+ executable (console) x86-64' \
    || fail "mdctscope.exe is $(file -b "$work/unpacked/mdctscope.exe")"
# Nothing but the DLLs of every Windows installation.
dlls=$(x86_64-w64-mingw32-objdump -p "$work/unpacked/mdctscope.exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort | tr '\n' ' ')
echo "mdctscope.exe imports: $dlls"
for dll in $dlls; do
    case $dll in
        kernel32.dll|user32.dll|gdi32.dll|winmm.dll|msvcrt.dll|api-ms-win-*) ;;
        *) fail "mdctscope.exe needs $dll, which Windows does not bring" ;;
    esac
done

# The library as a Windows program's build gets it: the zip's header and static library only.
x86_64-w64-mingw32-gcc -std=c11 -Wall -Werror -I"$work/unpacked/include" -o "$work/consumer.exe" "$top/tests/lib/lib_consumer.c" \
    -L"$work/unpacked/lib" -lmdctscope -static -lstdc++ -lm || fail "a C program does not link against the zip's libmdctscope.a"
"$default_tree/tests/lib/write_stream" "$work/stream.raw" || fail "write_stream of $default_tree"
[ -d "$prefix_dir/pfx" ] || fail "no Wine prefix in $prefix_dir (tests/windows/wine_prefix.sh makes it)"
WINEPREFIX=$prefix_dir/pfx WINEDEBUG=-all HOME=$prefix_dir/home DISPLAY= timeout 120 wine "$work/consumer.exe" \
    "$(winepath -w "$work/stream.raw" 2>/dev/null || echo "$work/stream.raw")" | tr -d '\r' | tee "$work/consumer.txt"
grep -qx PASS "$work/consumer.txt" || fail "the zip's libmdctscope.a does not give the frozen hash under Wine"
echo "lib/libmdctscope.a: a C program built against it gives the frozen hash under Wine"

windows_key_test "$work/unpacked/mdctscope.exe" || fail "the zip's mdctscope.exe failed the key test under Wine"
echo PASS
