#!/bin/bash
# mdctscope-render beside sox's own spectrogram, in one run: a ten-minute stereo file to a full-resolution
# PNG (one row per block of 1,024 frames) and sox at its own full time resolution for the same file (one
# column per 1,024 frames: -X 43.066, 1,025 rows: -y 1025); then the renderer's peak resident memory for a
# ten-minute and a sixty-minute file (flat: the PNG is written row by row), and --window.
#
# Usage: bench/render_vs_sox.sh [RENDER] [RUNS]
#   defaults: build/default/render/mdctscope-render, 3 runs of each timing (the median is reported).
# Needs sox and GNU time (/usr/bin/time). The files (about 740 MB) go to a private folder under /tmp,
# removed at the end. Wall time and peak RSS come from /usr/bin/time.
RENDER=${1:-build/default/render/mdctscope-render}
RUNS=${2:-3}
[ -x "$RENDER" ] || { echo "no renderer at $RENDER" >&2; exit 2; }
for tool in sox /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done
WORK=$(mktemp -d /tmp/mdctscope-render-bench.XXXXXX)
trap 'rm -rf "$WORK"' EXIT

# The signal of bench/viewer_vs_ffplay.sh: a sine sweep on the left, pink noise on the right (sox -R: the
# same noise every time).
make_signal() {
    sox -R -n -r 44100 -b 16 -c 2 -e signed-integer "$2" synth "$1" sine 100:8000 pinknoise vol 0.05 ||
        { echo "sox could not make the signal" >&2; exit 1; }
}
make_signal 600 "$WORK/ten.wav"
make_signal 3600 "$WORK/sixty.wav"

# measure VAR COMMAND...: median wall seconds of RUNS runs into VAR, the last run's peak RSS (kB) into VAR_rss.
measure() {
    local var=$1; shift
    local times=() i
    for ((i = 0; i < RUNS; i++)); do
        /usr/bin/time -f "%e %M" -o "$WORK/time" "$@" >/dev/null 2>"$WORK/err" || { cat "$WORK/err" >&2; exit 1; }
        read -r seconds rss <"$WORK/time"
        times+=("$seconds")
    done
    printf -v "$var" '%s' "$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((RUNS + 1) / 2))p")"
    printf -v "${var}_rss" '%s' "$rss"
}

measure render "$RENDER" -q "$WORK/ten.wav" "$WORK/ten.png"
measure sox sox "$WORK/ten.wav" -n spectrogram -X 43.066 -y 1025 -o "$WORK/sox.png"
measure window "$RENDER" -q --window "$WORK/ten.wav" "$WORK/window.png"
RUNS=1 measure sixty "$RENDER" -q "$WORK/sixty.wav" "$WORK/sixty.png"

png_size() { file -b "$1" | sed -E 's/^PNG image data, ([0-9]+) x ([0-9]+),.*/\1 x \2/'; }
echo "ten minutes of stereo sound, 44,100 Hz, 16 bits ($(stat -c %s "$WORK/ten.wav") bytes), median of $RUNS runs:"
printf '  %-44s %7s s  %6.0f x real time  %8s kB  %s, %s bytes\n' "mdctscope-render (whole file)" "$render" \
    "$(echo "600 / $render" | bc -l)" "$render_rss" "$(png_size "$WORK/ten.png")" "$(stat -c %s "$WORK/ten.png")"
printf '  %-44s %7s s  %6.0f x real time  %8s kB  %s, %s bytes\n' "sox spectrogram -X 43.066 -y 1025" "$sox" \
    "$(echo "600 / $sox" | bc -l)" "$sox_rss" "$(png_size "$WORK/sox.png")" "$(stat -c %s "$WORK/sox.png")"
printf '  %-44s %7s s  %6.0f x real time  %8s kB\n' "mdctscope-render --window" "$window" \
    "$(echo "600 / $window" | bc -l)" "$window_rss"
ratio=$(echo "$render / $sox" | bc -l)
printf '  renderer / sox: %.3f (target <= 0.2: %s)\n' "$ratio" "$(echo "$ratio <= 0.2" | bc -l | sed 's/1/met/;s/0/MISSED/')"
echo "sixty minutes ($(stat -c %s "$WORK/sixty.wav") bytes), one run:"
printf '  %-44s %7s s  %6.0f x real time  %8s kB\n' "mdctscope-render (whole file)" "$sixty" \
    "$(echo "3600 / $sixty" | bc -l)" "$sixty_rss"
growth=$(echo "$sixty_rss / $render_rss" | bc -l)
printf '  peak RSS sixty / ten minutes: %.3f (target within 10 %%: %s)\n' "$growth" \
    "$(echo "$growth <= 1.1 && $growth >= 0.9" | bc -l | sed 's/1/met/;s/0/MISSED/')"
