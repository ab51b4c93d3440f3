#!/usr/bin/env bash
# The engine's speed in the Linux build and in the Windows build run under Wine, on this machine, in one run.
#
# Usage: bench/windows_vs_linux.sh [LINUX_TREE [WINDOWS_TREE [RUNS]]]
#   defaults: build/default build/mingw 3 (the trees of `cmake --preset default` and `cmake --preset mingw`,
#   each built with `cmake --build --preset ...`; both build bench/engine_timing).
# Runs engine_timing natively and engine_timing.exe under Wine in turn, RUNS times each, in a private Wine
# prefix; prints every run's figures, then per path the median of the runs' figures and the ratio of the
# Windows figure to the Linux one. Exits 1 when the Windows AVX2 path takes more than 1.5 times the Linux
# AVX2 figure. Wine runs the program's own x86 code natively; what it adds is the start-up and the
# system calls, of which the timed loops make none, but the Windows figures are Wine's, not a real Windows.
set -euo pipefail
linux_tree=${1:-build/default}
windows_tree=${2:-build/mingw}
runs=${3:-3}
linux_exe=$linux_tree/bench/engine_timing
windows_exe=$windows_tree/bench/engine_timing.exe
for f in "$linux_exe" "$windows_exe"; do
    [ -x "$f" ] || [ -f "$f" ] || { echo "windows_vs_linux: $f: not built" >&2; exit 2; }
done

work=$(mktemp -d)
export WINEPREFIX=$work/pfx WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
cleanup() {
    WINEPREFIX=$work/pfx wineserver -k >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
wineboot -i >/dev/null 2>&1
wineserver -w

for ((r = 1; r <= runs; r++)); do
    echo "run $r, Linux:"
    "$linux_exe" | tee -a "$work/linux.txt" | sed 's/^/  /'
    echo "run $r, Windows under Wine:"
    wine "$windows_exe" | tr -d '\r' | tee -a "$work/windows.txt" | sed 's/^/  /'
done

# median FILE PATH FIELD: the median over the runs of one figure ("path NAME mdct_stereo_frame NS fft512_bfp NS").
median() {
    awk -v path="$2" -v field="$3" '$1 == "path" && $2 == path { for (i = 3; i < NF; i += 2) if ($i == field) print $(i + 1) }' "$1" |
        sort -n | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)] }'
}

echo
printf '%-8s %-18s %12s %12s %8s\n' path operation "Linux ns" "Windows ns" ratio
status=0
for path in scalar avx2 avx512; do
    for field in mdct_stereo_frame fft512_bfp; do
        l=$(median "$work/linux.txt" "$path" "$field")
        w=$(median "$work/windows.txt" "$path" "$field")
        if [ -z "$l" ] || [ -z "$w" ]; then
            printf '%-8s %-18s %12s %12s %8s\n' "$path" "$field" "${l:--}" "${w:--}" "-"
            continue
        fi
        ratio=$(awk -v a="$w" -v b="$l" 'BEGIN { printf "%.2f", a / b }')
        printf '%-8s %-18s %12s %12s %8s\n' "$path" "$field" "$l" "$w" "$ratio"
        if [ "$path" = avx2 ] && [ "$field" = mdct_stereo_frame ]; then
            if awk -v r="$ratio" 'BEGIN { exit !(r <= 1.5) }'; then
                echo "Windows AVX2 mdct_stereo_frame within 1.5 x of Linux: yes ($ratio)" >"$work/verdict"
            else
                echo "Windows AVX2 mdct_stereo_frame within 1.5 x of Linux: NO ($ratio)" >"$work/verdict"
                status=1
            fi
        fi
    done
done
if [ -f "$work/verdict" ]; then
    cat "$work/verdict"
else
    echo "no AVX2 figures on both sides (this processor has no AVX2, or a build lacks the path)"
    status=1
fi
exit $status
