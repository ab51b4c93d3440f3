# Part of render_cli.sh (sourced; uses its RENDER, W, fail, no_sanitizer_report and the safety part's
# refused, snapshot, png_rows_equal and png_height): the command line's rules for options, time ranges,
# channels and .npy outputs.
#   - options anywhere among the operands, "--" ends them; bad options and values named as given;
#   - ranges at the start, the middle, the end and past the end: the rows of the whole picture;
#   - channels chosen and channels the file lacks; .npy with --window; .npy replacing only .npy files;
#   - a .npy file read back with numpy: the colour rule on it gives the PNG.
N=$W/options
mkdir "$N"
sox -D -n -r 44100 -b 16 -c 6 "$N/six.wav" synth 3 sine 300 sine 600 whitenoise sine 1200 sine 2400 sine 4800 gain -6 ||
    fail "cannot make the six-channel file"
"$RENDER" -q "$W/long.wav" "$N/long.png" || fail "the whole 20 s picture: status $?"
G=$W/good.wav

# usage_message NAME MESSAGE ARGS...: status 1, "mdctscope-render: MESSAGE" first, the hint last, no
# output, the folder as it was.
usage_message() {
    local name=$1 message=$2
    shift 2
    local before status
    before=$(snapshot "$N")
    (cd "$N" && "$RENDER" "$@") >"$N.out" 2>"$N.err"
    status=$?
    no_sanitizer_report "$N.err" "$name"
    [ "$status" -eq 1 ] || fail "$name: status $status, expected 1"
    [ "$(head -n 1 "$N.err")" = "mdctscope-render: $message" ] ||
        fail "$name: \"$(head -n 1 "$N.err")\", expected \"mdctscope-render: $message\""
    grep -q "^Try 'mdctscope-render --help' for more.\$" "$N.err" || fail "$name: no hint"
    [ -s "$N.out" ] && fail "$name: wrote to standard output"
    [ "$before" = "$(snapshot "$N")" ] || fail "$name: the folder changed"
    echo "ok: $name: $(head -n 1 "$N.err")"
}
usage_message "a long option given a value it does not take" "option '--window' takes no value" "$G" o.png --window=yes
usage_message "an unknown long option after the operands" "unknown option '--frobnicate'" "$G" o.png --frobnicate=3
usage_message "an unknown short option" "unknown option '-x'" "$G" -x o.png
usage_message "a value missing at the end" "option '--start' needs a value" "$G" o.png --start
for bad in -1 abc 1:2:3:4 1:60 1. .5 "" 1e3 12s; do
    usage_message "--start '$bad'" "--start takes a TIME (seconds, m:ss or h:mm:ss[.frac]), not '$bad'" "$G" o.png -S "$bad"
done
for bad in 0 0.0 0:00 -2 x; do
    usage_message "--duration '$bad'" "--duration takes a TIME above 0 (seconds, m:ss or h:mm:ss[.frac]), not '$bad'" \
        "$G" o.png -d "$bad"
done
for bad in 3 0,1 1,0 a,b 1,2,3 "1, 2" ,2; do
    usage_message "--channels '$bad'" "--channels takes L,R, two channels from 1, not '$bad'" "$G" o.png -c "$bad"
done
usage_message ".npy with --window" "--window draws a picture: not for a .npy OUTPUT" "$G" o.npy --window
usage_message "a .wav OUTPUT" "OUTPUT must be named *.png or *.npy (its name says the kind of file)" "$G" o.wav
usage_message "an option after --" "too many arguments" "$G" o.png -- -q

# A directory as OUTPUT, whatever its name.
mkdir "$N/folder"
refused "a directory as OUTPUT" "folder: Is a directory" "$N" "$G" folder

# Options after the operands, operands after --: the same picture as options first.
(cd "$N" && "$RENDER" "$G" after.png -q --start=1 -d 0.5) || fail "options after the operands: status $?"
(cd "$N" && "$RENDER" -q -S 1 --duration 0.5 -- "$G" dashes.png) || fail "operands after --: status $?"
cp "$G" "$N/-q.wav"
(cd "$N" && "$RENDER" -q -- -q.wav dash_name.png) || fail "an input named -q.wav after --: status $?"
cmp -s "$N/after.png" "$N/dashes.png" || fail "options after the operands: another picture"
cmp -s "$N/dash_name.png" "$W/good.png" || fail "an input named -q.wav: another picture"
rm -f "$N/after.png" "$N/dashes.png" "$N/dash_name.png"
echo "ok: options after the operands and after --"

# Ranges of the 20 s file (862 blocks): the rows of its whole picture from the block holding the start
# to the one holding the range's last frame.
while read -r start duration first rows; do
    args=(-S "$start")
    [ "$duration" = - ] || args+=(-d "$duration")
    "$RENDER" -q "${args[@]}" "$W/long.wav" "$N/range.png" 2>"$N.err" || fail "range $start $duration: $(cat "$N.err")"
    [ "$(png_height "$N/range.png")" -eq "$rows" ] ||
        fail "range $start $duration: $(png_height "$N/range.png") rows, expected $rows"
    png_rows_equal "$N/range.png" "$N/long.png" 0 "$first" || fail "range $start $duration: rows differ from the whole picture's"
    echo "ok: range --start $start --duration $duration: $rows rows from block $first"
done <<'RANGES'
0 1 0 44
0:10 0:01.5 430 66
0:00:19.9 - 857 5
19.99 10 860 2
RANGES
rm -f "$N/range.png"
for start in 20 0:20 30 1:00:00; do
    refused "--start $start, past the end" "$W/long.wav: --start $start: at or past the end of the sound" "$N" \
        -S "$start" "$W/long.wav" past.png
done
STDIN_FILE=$W/long.wav refused "--start past the end of a pipe" \
    "\(standard input\): --start 25: at or past the end of the sound" "$N" -S 25 - past.png

# Channels: 3,3 is channel 3 on both sides (red equal to green, not black); a channel the file lacks.
"$RENDER" -q -c 3,3 "$N/six.wav" "$N/c33.png" || fail "--channels 3,3: status $?"
PYTHONPATH=$TESTS python3 - "$N/c33.png" <<'PY' || fail "--channels 3,3: left and right differ"
import sys
from png_rows import png_rows
rows = png_rows(sys.argv[1])[1]
same = all(row[0::3] == row[1::3] and not any(row[2::3]) for row in rows)
sys.exit(0 if same and any(any(row) for row in rows) else 1)
PY
rm -f "$N/c33.png"
refused "a channel the file lacks" "$N/six.wav: the file has 6 channels: --channels 2,7 is not there" "$N" \
    -c 2,7 "$N/six.wav" lack.png
echo "ok: channels"

# .npy: an existing NumPy file is replaced, any other file named .npy never.
"$RENDER" -q "$G" "$N/coeffs.npy" || fail ".npy: status $?"
head -c 6 "$N/coeffs.npy" | cmp -s - <(printf '\x93NUMPY') || fail ".npy: not a NumPy file"
"$RENDER" -q -S 1 "$G" "$N/coeffs.npy" || fail ".npy replaced: status $?"
cp "$G" "$N/wave.npy"
cp "$W/good.png" "$N/picture.npy"
refused "a WAV named .npy" "wave.npy: not replacing it: it is not a NumPy file" "$N" "$G" wave.npy
refused "a PNG named .npy" "picture.npy: not replacing it: it is not a NumPy file" "$N" "$G" picture.npy
"$RENDER" -q "$G" "$N/coeffs.npy" || fail ".npy replaced again: status $?"

# Read back with numpy (where it is installed): shape and type as stated, and min(|c| / 32, 255) of
# left and right is the PNG's red and green.
NUMPY_PYTHON=
for p in python3 /usr/bin/python3; do "$p" -c 'import numpy' 2>/dev/null && NUMPY_PYTHON=$p && break; done
if [ -n "$NUMPY_PYTHON" ]; then
    PYTHONPATH=$TESTS "$NUMPY_PYTHON" - "$N/coeffs.npy" "$W/good.png" <<'PY' || fail ".npy read back with numpy: not the PNG's levels"
import sys
import numpy
from png_rows import png_rows
c = numpy.load(sys.argv[1])
assert c.dtype == numpy.dtype('<i4') and c.shape[1:] == (2, 1024), (c.dtype, c.shape)
rgb = numpy.frombuffer(b''.join(png_rows(sys.argv[2])[1]), numpy.uint8).reshape(-1, 1024, 3)
level = numpy.minimum(numpy.abs(c.astype(numpy.int64)) // 32, 255)
assert rgb.shape[0] == c.shape[0], (rgb.shape, c.shape)
assert (rgb[:, :, 0] == level[:, 0]).all() and (rgb[:, :, 1] == level[:, 1]).all() and (rgb[:, :, 2] == 0).all()
PY
    echo "ok: .npy read back with numpy: the PNG's levels"
else
    echo "note: numpy is not installed; the numpy read-back is left out"
fi
