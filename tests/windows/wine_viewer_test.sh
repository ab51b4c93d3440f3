#!/bin/bash
# The Windows program itself under Wine, in a real X server (Xvfb) and with a real sound server
# (PulseAudio, a null sink whose monitor is the default source).
#   wine_viewer_test.sh CASE MDCTSCOPE_EXE PREFIX_DIR
# PREFIX_DIR is the fixture's directory (wine_prefix.sh): the Wine prefix and the close-request sender.
# Cases:
#   tones      a stereo tone burst, left and right at different MDCT indices, played into the null sink:
#              the screenshot's brightest red and green columns lie at the two tones, one clean row per
#              block (spectrogram_check.py); then a key ends the program with status 0
#   keys       a, Alt+x and F10 (a key-down and two system-key-downs) each end it with status 0
#   close      a close request (WM_DELETE_WINDOW) ends it within 3 s with status 0; while it runs it is idle
#   no-server  no sound server at all: status 1 and "Adding buffers" not printed
#   fifty      fifty runs ended by a key: every one with status 0 and the line printed
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine_session.sh"

case_name=$1
exe=$2
prefix_dir=$3
[ -f "$exe" ] || fail "no program at $exe"

LEFT_INDEX=93          # 2,013.6 Hz
RIGHT_INDEX=210        # 4,532.7 Hz
TONE_AMPLITUDE=8       # steps: up to 652 x 8 = 5,216 at the tone's index, level 163, below saturation
BURST_BLOCKS=129       # 3.0 s

# Starts the program; its output goes to the session's out.txt / err.log. Sets PROGRAM.
start_program()
{
    : >"$SESSION/out.txt"
    wine "$exe" >"$SESSION/out.txt" 2>"$SESSION/err.log" </dev/null &
    PROGRAM=$!
}

# Waits for the program started last to end within $1 s; sets STATUS (124 when it did not end).
wait_program()
{
    if session_wait_gone "$PROGRAM" "$1"; then
        wait "$PROGRAM"
        STATUS=$?
    else
        STATUS=124
    fi
}

# Starts the program and waits for its window; sets WINDOW.
start_with_window()
{
    start_program
    WINDOW=$(session_find_window) || fail "no window titled \"Bitmap test\" (status so far: $(cat "$SESSION/out.txt"))"
}

# The start-up line, exactly: standard output is in text mode on Windows, so "\n" is written as CR LF.
printed_line()
{
    printf 'Adding buffers\r\n' | cmp -s - "$SESSION/out.txt"
}

# Writes the burst: silence, BURST_BLOCKS blocks of the two tones, silence; 16-bit stereo at 44,100 Hz.
# The tones are dithered (triangular, +-1 step, fixed-seed xorshift): plainly rounded, a tone centred on an
# index repeats its rounding error every 4,096 frames, which puts spurs of level 2 at fixed indices; dithered,
# the error is noise of about 11 units per index, level 0 or 1.
write_burst()
{
    python3 - "$1" "$LEFT_INDEX" "$RIGHT_INDEX" "$TONE_AMPLITUDE" "$BURST_BLOCKS" <<'EOF'
import math, struct, sys
path, left, right, amplitude, blocks = sys.argv[1], *map(int, sys.argv[2:])
state = 0x9E3779B9
def uniform():
    global state
    state ^= (state << 13) & 0xFFFFFFFF
    state ^= state >> 17
    state ^= (state << 5) & 0xFFFFFFFF
    return state / 2**32
def sample(index, n):
    # centred on index k: (k + 1/2) x 44,100 / 2,048 Hz, that is (k + 1/2) / 2,048 cycles per frame
    return round(amplitude * math.sin(2 * math.pi * (index + 0.5) * n / 2048) + uniform() - uniform())
frames = []
silence = [(0, 0)] * 22050
for n in range(blocks * 1024):
    frames.append((sample(left, n), sample(right, n)))
with open(path, 'wb') as f:
    for l, r in silence + frames + silence:
        f.write(struct.pack('<hh', l, r))
EOF
}

case $case_name in
tones)
    session_begin "$prefix_dir" 60
    session_xvfb
    session_pulse
    write_burst "$SESSION/burst.raw"
    start_with_window
    geometry=$(xwininfo -id "$WINDOW" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF}
        /Width:/{w=$NF} /Height:/{h=$NF} END{print w "x" h "+" x "+" y}')
    echo "window $WINDOW: X window $geometry"
    # Outer 1,024 x 512 at (0, 0), client area 1,020 x 489 at (2, 21); Wine's X window is the client area
    # less one pixel all round. spectrogram_check.py relies on that offset.
    [ "$geometry" = "1018x487+3+22" ] || fail "unexpected X window geometry $geometry"
    sleep 1.5   # recording is running before the burst begins
    pacat --playback -d null --format=s16le --rate=44100 --channels=2 "$SESSION/burst.raw" \
        </dev/null >"$SESSION/pacat.log" 2>&1 || fail "pacat failed"
    sleep 1
    kill -0 "$PROGRAM" 2>/dev/null || fail "the program ended by itself"
    import -window "$WINDOW" "$SESSION/shot.png" || fail "no screenshot"
    convert "$SESSION/shot.png" -depth 8 "rgb:$SESSION/shot.rgb"
    python3 "$here/spectrogram_check.py" "$SESSION/shot.rgb" 1018 487 "$LEFT_INDEX" "$RIGHT_INDEX" \
        "$BURST_BLOCKS" || { [ -n "${MDCTSCOPE_KEEP_SHOT:-}" ] && cp "$SESSION/shot.png" "$MDCTSCOPE_KEEP_SHOT"
                             fail "the picture does not show the burst as it should"; }
    [ -n "${MDCTSCOPE_KEEP_SHOT:-}" ] && cp "$SESSION/shot.png" "$MDCTSCOPE_KEEP_SHOT"
    xdotool key --window "$WINDOW" a 2>/dev/null
    wait_program 5
    [ "$STATUS" -eq 0 ] || fail "status $STATUS after a key"
    printed_line || fail "standard output was \"$(od -c "$SESSION/out.txt")\""
    echo "PASS: key ended it with status 0 and \"Adding buffers\" printed"
    ;;
keys)
    session_begin "$prefix_dir" 60
    session_xvfb
    session_pulse
    for key in a alt+x F10; do
        start_with_window
        sleep 0.5
        xdotool key --window "$WINDOW" "$key" 2>/dev/null
        wait_program 5
        [ "$STATUS" -eq 0 ] || fail "status $STATUS after $key"
        printed_line || fail "standard output after $key was \"$(cat "$SESSION/out.txt")\""
        echo "PASS: $key ended it with status 0"
    done
    ;;
close)
    session_begin "$prefix_dir" 60
    session_xvfb
    session_pulse
    start_with_window
    sleep 1
    # Idle while running: the CPU time that the process takes over 2 s of recording and drawing.
    cpu_ticks() { awk '{print $14 + $15}' "/proc/$PROGRAM/stat"; }
    before=$(cpu_ticks)
    sleep 2
    used=$(( $(cpu_ticks) - before ))
    ticks=$(getconf CLK_TCK)
    echo "CPU time over 2 s while running: $used ticks of 1/$ticks s"
    [ "$used" -le "$ticks" ] || fail "the program used more than half a processor while running"
    "$prefix_dir/x_close_request" "$WINDOW" || fail "could not send the close request"
    started=$(date +%s%N)
    wait_program 3
    elapsed=$(( ($(date +%s%N) - started) / 1000000 ))
    [ "$STATUS" -ne 124 ] || fail "still running 3 s after the close request"
    echo "ended ${elapsed} ms after the close request, status $STATUS"
    [ "$STATUS" -eq 0 ] || fail "status $STATUS after a close request"
    printed_line || fail "standard output was \"$(od -c "$SESSION/out.txt")\""
    echo "PASS"
    ;;
no-server)
    session_begin "$prefix_dir" 60
    session_xvfb
    start_program
    wait_program 20
    echo "status $STATUS, standard output \"$(cat "$SESSION/out.txt")\""
    [ "$STATUS" -eq 1 ] || fail "status $STATUS without a sound server"
    [ ! -s "$SESSION/out.txt" ] || fail "printed something without a sound server"
    echo "PASS"
    ;;
fifty)
    session_begin "$prefix_dir" 240
    session_xvfb
    session_pulse
    statuses=""
    bad=0
    for run in $(seq 50); do
        start_with_window
        sleep 0.5   # recording runs, blocks come and go, when the key arrives
        xdotool key --window "$WINDOW" a 2>/dev/null
        wait_program 10
        statuses="$statuses $STATUS"
        if [ "$STATUS" -ne 0 ] || ! printed_line; then
            bad=$((bad + 1))
            echo "run $run: status $STATUS, output \"$(cat "$SESSION/out.txt")\"" >&2
            [ "$STATUS" -eq 124 ] && fail "run $run did not end"
        fi
    done
    echo "statuses:$statuses"
    [ "$bad" -eq 0 ] || fail "$bad of 50 runs did not end with status 0 and the line printed"
    echo "PASS: 50 of 50"
    ;;
*)
    fail "unknown case $case_name"
    ;;
esac
