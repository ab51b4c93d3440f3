#!/bin/bash
# mdctscope-render beside sox's own spectrogram, in one run, on ten minutes of stereo noise and of music:
# the renderer to a full-resolution PNG (one row per block of 1,024 frames), sox at its own full time
# resolution for the same file (one column per 1,024 frames: -X 43.066, 1,025 rows: -y 1025), and the
# renderer's --window run, which decodes, transforms and colours every block as the full run does but
# writes only a 1,024 x 512 PNG: the floor of the full run; and the full run on one thread (-j 1), whose
# file must be the same. The runs are interleaved (one of each command, RUNS times), since the machine's
# speed drifts between minutes; the medians are reported. Then the same noise as FLAC and at 48 kHz
# (resampled while it is read), where the decoding costs more than the engine: the full run and its
# floor. Then the peak resident memory of a sixty-minute file (flat: the PNG is written as it is made).
#
# Usage: bench/render_vs_sox.sh [RENDER] [RUNS] [BASELINE]
#   defaults: build/default/render/mdctscope-render, 5 runs. BASELINE: another build of the renderer (an
#   older one) run beside it in the same runs, for its time (full and --window), peak memory and file size.
# Needs sox and GNU time (/usr/bin/time). The files (about 840 MB) go to a private folder under /tmp,
# removed at the end. Peak RSS comes from /usr/bin/time.
RENDER=${1:-build/default/render/mdctscope-render}
RUNS=${2:-5}
BASELINE=${3:-}
[ -x "$RENDER" ] || { echo "no renderer at $RENDER" >&2; exit 2; }
[ -z "$BASELINE" ] || [ -x "$BASELINE" ] || { echo "no renderer at $BASELINE" >&2; exit 2; }
for tool in sox /usr/bin/time bc; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done
WORK=$(mktemp -d /tmp/mdctscope-render-bench.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
fail() { echo "$1" >&2; exit 1; }

# The signals (sox -R: the same every time). Noise: pink on the left, white on the right, at -10 dB.
# Music: a ten-second phrase of sixteen plucked notes, each with its octave, in a reverberant room,
# repeated, over two slow sine sweeps.
make_noise() { sox -R -n -r 44100 -b 16 -c 2 -e signed-integer "$2" synth "$1" pinknoise whitenoise vol 0.3; }
make_music() {
    local notes=(A2 E3 A3 C4 E4 G3 D4 F3 C3 G2 B3 E4 A4 D3 F4 C4) parts=() n
    for n in "${notes[@]}"; do
        parts+=("|sox -R -n -r 44100 -c 2 -p synth 0.625 pluck $n pluck ${n/[0-9]/5} vol 0.5")
    done
    sox -R "${parts[@]}" -p reverb 50 50 80 >"$WORK/phrase.sox" &&
        sox -R -m "|sox -R $WORK/phrase.sox -p repeat $(($1 / 10 - 1))" \
            "|sox -R -n -r 44100 -c 2 -p synth $1 sine 200:4000 sine 3000:300 vol 0.05" -b 16 "$2"
}
make_noise 600 "$WORK/noise.wav" || fail "sox could not make the noise"
make_music 600 "$WORK/music.wav" 2>/dev/null || fail "sox could not make the music"
make_noise 3600 "$WORK/sixty.wav" || fail "sox could not make the sixty minutes"

# run NAME COMMAND...: one timed run; its wall seconds (to the millisecond, by the clock around it:
# /usr/bin/time gives hundredths only) appended to $WORK/NAME.t, its peak RSS (kB) to NAME.m. The
# command's output (its last argument) is removed first, untimed: replacing the previous round's file
# would add the removal of 20 to 40 MB (10 ms and more) to the time of the whole-file runs only.
run() {
    local name=$1 start end; shift
    rm -f "${!#}"
    start=$(date +%s.%N)
    /usr/bin/time -f "%M" -o "$WORK/time" "$@" >/dev/null 2>"$WORK/err" || { cat "$WORK/err" >&2; exit 1; }
    end=$(date +%s.%N)
    printf '%.3f\n' "$(echo "$end - $start" | bc -l)" >>"$WORK/$name.t"
    cat "$WORK/time" >>"$WORK/$name.m"
}
median() { sort -n "$WORK/$1" | sed -n "$((($(wc -l <"$WORK/$1") + 1) / 2))p"; }

for ((i = 0; i < RUNS; i++)); do
    for s in noise music; do
        run "$s.render" "$RENDER" -q "$WORK/$s.wav" "$WORK/$s.png"
        run "$s.window" "$RENDER" -q --window "$WORK/$s.wav" "$WORK/$s.window.png"
        run "$s.one" "$RENDER" -q -j 1 "$WORK/$s.wav" "$WORK/$s.one.png"
        run "$s.sox" sox "$WORK/$s.wav" -n spectrogram -X 43.066 -y 1025 -o "$WORK/$s.sox.png"
        [ -z "$BASELINE" ] || run "$s.baseline" "$BASELINE" -q "$WORK/$s.wav" "$WORK/$s.baseline.png"
        [ -z "$BASELINE" ] || run "$s.baseline_window" "$BASELINE" -q --window "$WORK/$s.wav" "$WORK/$s.bw.png"
    done
done
sox -R "$WORK/noise.wav" "$WORK/noise.flac" && sox -R "$WORK/noise.wav" -r 48000 "$WORK/noise48.wav" ||
    fail "sox could not convert the noise"
for ((i = 0; i < RUNS; i++)); do
    for s in flac 48; do
        file=$WORK/noise.$s; [ "$s" = 48 ] && file=$WORK/noise48.wav
        run "$s.render" "$RENDER" -q "$file" "$WORK/$s.png"
        run "$s.window" "$RENDER" -q --window "$file" "$WORK/$s.window.png"
        [ -z "$BASELINE" ] || run "$s.baseline" "$BASELINE" -q "$file" "$WORK/$s.baseline.png"
        [ -z "$BASELINE" ] || run "$s.baseline_window" "$BASELINE" -q --window "$file" "$WORK/$s.bw.png"
    done
done
run sixty "$RENDER" -q "$WORK/sixty.wav" "$WORK/sixty.png"

verdict() { [ "$(echo "$1" | bc -l)" = 1 ] && echo met || echo MISSED; }
line() {  # line LABEL NAME [PNG]
    local t
    t=$(median "$2.t")
    printf '  %-36s %6s s %7.0f x real time %8s kB' "$1" "$t" "$(echo "${AUDIO:-600} / $t" | bc -l)" "$(median "$2.m")"
    [ -z "${3:-}" ] && echo || printf ' %11s bytes\n' "$(stat -c %s "$3")"
}
echo "ten minutes of stereo sound each, 44,100 Hz, 16 bits; median of $RUNS interleaved runs:"
for s in noise music; do
    echo "$s:"
    line "mdctscope-render" "$s.render" "$WORK/$s.png"
    line "mdctscope-render -j 1 (one thread)" "$s.one" "$WORK/$s.one.png"
    line "mdctscope-render --window (floor)" "$s.window"
    line "sox spectrogram -X 43.066 -y 1025" "$s.sox" "$WORK/$s.sox.png"
    [ -z "$BASELINE" ] || line "baseline renderer" "$s.baseline" "$WORK/$s.baseline.png"
    [ -z "$BASELINE" ] || line "baseline renderer --window" "$s.baseline_window"
    render=$(median "$s.render.t")
    sox=$(median "$s.sox.t")
    window=$(median "$s.window.t")
    printf '  renderer / sox %.3f (target <= 0.1: %s), x real time %.0f (>= 3000: %s), renderer / floor %.2f (<= 1.5: %s)\n' \
        "$(echo "$render / $sox" | bc -l)" "$(verdict "$render <= 0.1 * $sox")" "$(echo "600 / $render" | bc -l)" \
        "$(verdict "600 / $render >= 3000")" "$(echo "$render / $window" | bc -l)" "$(verdict "$render <= 1.5 * $window")"
    cmp -s "$WORK/$s.png" "$WORK/$s.one.png" || echo "  MISSED: -j 1 wrote another file than the default"
    if [ -n "$BASELINE" ]; then
        cmp -s "$WORK/$s.png" "$WORK/$s.baseline.png" && same="the same file" || same="another file"
        printf '  time / baseline %.3f, peak RSS / baseline %.3f\n' "$(echo "$render / $(median "$s.baseline.t")" | bc -l)" \
            "$(echo "$(median "$s.render.m") / $(median "$s.baseline.m")" | bc -l)"
        printf '  file size / baseline %.3f (target <= 1.25: %s), %s\n' \
            "$(echo "$(stat -c %s "$WORK/$s.png") / $(stat -c %s "$WORK/$s.baseline.png")" | bc -l)" \
            "$(verdict "$(stat -c %s "$WORK/$s.png") <= 1.25 * $(stat -c %s "$WORK/$s.baseline.png")")" "$same"
    fi
done
for s in flac 48; do
    [ "$s" = flac ] && echo "the noise as FLAC:" || echo "the noise at 48 kHz, resampled:"
    line "mdctscope-render" "$s.render" "$WORK/$s.png"
    line "mdctscope-render --window (floor)" "$s.window"
    [ -z "$BASELINE" ] || line "baseline renderer" "$s.baseline" "$WORK/$s.baseline.png"
    [ -z "$BASELINE" ] || line "baseline renderer --window" "$s.baseline_window"
    printf '  renderer / floor %.2f\n' "$(echo "$(median "$s.render.t") / $(median "$s.window.t")" | bc -l)"
    [ -z "$BASELINE" ] || printf '  time / baseline %.3f\n' "$(echo "$(median "$s.render.t") / $(median "$s.baseline.t")" | bc -l)"
done
echo "sixty minutes of noise, one run:"
AUDIO=3600 line "mdctscope-render" sixty "$WORK/sixty.png"
growth=$(echo "$(median sixty.m) / $(median noise.render.m)" | bc -l)
printf '  peak RSS sixty / ten minutes of noise: %.3f (target within 10 %%: %s)\n' "$growth" \
    "$(verdict "$growth <= 1.1 && $growth >= 0.9")"
