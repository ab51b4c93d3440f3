#!/bin/bash
# What the display options cost over the plain render, whole process: mdctscope-render on thirty minutes of
# music (plucked notes over two sweeps) plain, with --scale db, --frequency log, both, --axes, and all of
# them, one run of each in turn, RUNS times (the machine's speed drifts between minutes), each round
# starting one view further on so that no view always follows the same one; the median wall time of each
# (to the millisecond) and its ratio to the plain render's. Then the peak memory of --overview and --axes
# --split on the same file.
#
# Usage: bench/render_views.sh [RENDER] [RUNS]   (defaults: build/default/render/mdctscope-render, 9 runs)
# Needs sox and GNU time. The files go to a private folder under /tmp, removed at the end.
RENDER=${1:-build/default/render/mdctscope-render}
RUNS=${2:-9}
[ -x "$RENDER" ] || { echo "no renderer at $RENDER" >&2; exit 2; }
[ "$RUNS" -ge 1 ] 2>/dev/null || { echo "RUNS must be a whole number, 1 or more" >&2; exit 2; }
for tool in sox /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done
WORK=$(mktemp -d /tmp/mdctscope-render-views.XXXXXX)
trap 'rm -rf "$WORK"' EXIT

notes=(A2 E3 A3 C4 E4 G3 D4 F3 C3 G2 B3 E4 A4 D3 F4 C4)
parts=()
for n in "${notes[@]}"; do
    parts+=("|sox -R -n -r 44100 -c 2 -p synth 0.625 pluck $n pluck ${n/[0-9]/5} vol 0.5")
done
sox -R "${parts[@]}" -p reverb 50 50 80 >"$WORK/phrase.sox" &&
    sox -R -m "|sox -R $WORK/phrase.sox -p repeat 179" \
        "|sox -R -n -r 44100 -c 2 -p synth 1800 sine 200:4000 sine 3000:300 vol 0.05" -b 16 "$WORK/music.wav" ||
    { echo "sox could not make the music" >&2; exit 1; }

views=("" "--scale db" "--frequency log" "--scale db --frequency log" "--axes" "--axes --scale db --frequency log")
declare -A times
for ((run = 0; run < RUNS; run++)); do
    for ((j = 0; j < ${#views[@]}; j++)); do
        i=$(((run + j) % ${#views[@]}))
        start=$EPOCHREALTIME
        # shellcheck disable=SC2086
        "$RENDER" -q ${views[$i]} "$WORK/music.wav" "$WORK/out.png" 2>/dev/null
        end=$EPOCHREALTIME
        times[$i]+="$(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.3f", b - a}') "
    done
done
median() { tr ' ' '\n' | grep . | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
plain=$(median <<<"${times[0]}")
printf '%-40s %10s %8s\n' "options (30 min of music, $RUNS runs)" "wall s" "x plain"
for i in "${!views[@]}"; do
    m=$(median <<<"${times[$i]}")
    printf '%-40s %10s %8s\n' "${views[$i]:-(plain)}" "$m" "$(awk -v a="$m" -v b="$plain" 'BEGIN {printf "%.3f", a / b}')"
done
for options in "--overview 1000" "--axes --split 4000"; do
    # shellcheck disable=SC2086
    /usr/bin/time -o "$WORK/time" -f %M "$RENDER" -q $options "$WORK/music.wav" "$WORK/out.png" 2>/dev/null
    printf '%-40s %10s\n' "peak memory, $options" "$(tail -n 1 "$WORK/time") kB"
done
