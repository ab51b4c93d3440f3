#!/bin/bash
# mdctscope-render on a time range: one minute at the end of a two-hour 16-bit stereo WAV at 44.1 kHz
# (--start 1:59:00 --duration 1:00; the reader seeks to the block before the range) beside the whole
# file, as a PNG and as a .npy file, and the same range of a 48 kHz WAV of the same length, which is
# resampled from its start so that the range's samples are exactly those of the whole stream. The runs
# are interleaved (one of each command, RUNS times); the medians of wall time and peak resident memory
# are reported, from GNU time.
#
# Usage: bench/render_range.sh [RENDER] [RUNS]
#   defaults: build/default/render/mdctscope-render, 3 runs. Needs sox and /usr/bin/time. The files
#   (about 2.7 GB) go to a private folder under /tmp, removed at the end.
RENDER=${1:-build/default/render/mdctscope-render}
RUNS=${2:-3}
[ -x "$RENDER" ] || { echo "no renderer at $RENDER" >&2; exit 2; }
for tool in sox /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done
WORK=$(mktemp -d /tmp/mdctscope-render-range.XXXXXX)
trap 'rm -rf "$WORK"' EXIT

sox -R -n -r 44100 -b 16 -c 2 -e signed-integer "$WORK/in.wav" synth 2:00:00 pinknoise whitenoise vol 0.3 || exit 1
sox -R -n -r 48000 -b 16 -c 2 -e signed-integer "$WORK/in48.wav" synth 2:00:00 pinknoise whitenoise vol 0.3 || exit 1

names=("whole file, PNG" "last minute, PNG" "whole file, .npy" "last minute, .npy" "last minute of 48 kHz, PNG")
commands=(
    "-q $WORK/in.wav $WORK/out.png"
    "-q -S 1:59:00 -d 1:00 $WORK/in.wav $WORK/out.png"
    "-q $WORK/in.wav $WORK/out.npy"
    "-q -S 1:59:00 -d 1:00 $WORK/in.wav $WORK/out.npy"
    "-q -S 1:59:00 -d 1:00 $WORK/in48.wav $WORK/out.png"
)
declare -A seconds memory
for ((run = 0; run < RUNS; run++)); do
    for i in "${!commands[@]}"; do
        # shellcheck disable=SC2086
        /usr/bin/time -f '%e %M' -o "$WORK/time" "$RENDER" ${commands[$i]} || { echo "failed: ${commands[$i]}" >&2; exit 1; }
        read -r s m <"$WORK/time"
        seconds[$i]+="$s "
        memory[$i]+="$m "
        rm -f "$WORK/out.png" "$WORK/out.npy"
    done
done
median() { tr ' ' '\n' | grep . | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
printf '%-30s %10s %12s\n' "run ($RUNS each)" "wall s" "peak RSS kB"
for i in "${!commands[@]}"; do
    printf '%-30s %10s %12s\n' "${names[$i]}" "$(median <<<"${seconds[$i]}")" "$(median <<<"${memory[$i]}")"
done
