# mdctscope-render's command line: bad inputs and outputs as a table (each: status 1, one message naming the
# file and the reason, no OUTPUT written, an existing OUTPUT left as it was, no temporary file left beside
# it, no sanitizer report); outputs that must never be replaced (the input itself, links to it, files of
# another kind, a FIFO, a device node) with every file of the folder byte for byte as before; signals
# and a closed standard error; truncated files of every container (the picture of what is there, one
# warning line), files of streaming writers (whole, no warning), RF64 and chained Ogg from a file and a
# pipe; --help, --version, bad usage, and the progress line (on a terminal only, not with --quiet, not
# for short inputs).
#   bash render_cli.sh RENDER VERSION
set -u
RENDER=$(realpath "$1") VERSION=$2
TESTS=$(cd "$(dirname "$0")" && pwd)  # this folder: the sourced parts and png_rows.py
ulimit -c 0                       # SIGQUIT in the signal cases: no core file
export PYTHONDONTWRITEBYTECODE=1  # nothing written into the source tree by the import of png_rows
WORK=$(mktemp -d /tmp/mdctscope-render-cli.XXXXXX)
trap '[ -n "${KEEP_WORK:-}" ] || rm -rf "$WORK"' EXIT  # kept when set, also by a failed same_picture
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}exitcode=86 UBSAN_OPTIONS=${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}exitcode=86
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# Fixtures: sound files of 2 s and 20 s, and damaged or strange ones, written here byte by byte.
python3 - "$WORK" "$(dirname "$0")/../support" <<'EOF' || { echo "FAIL: cannot make the fixtures"; exit 1; }
import math, os, random, struct, sys
work = sys.argv[1]
sys.path.insert(0, sys.argv[2])
import wav_fixture  # the tests' WAV writer
rng = random.Random(20261223)

def wav(name, frames, channels=2, rate=44100, claim=None, bits=16):
    """A PCM WAV file of random bytes; claim: the data length its header announces, if not the true one."""
    data = bytes(rng.getrandbits(8) for _ in range(frames * channels * bits // 8))
    riff = None if claim is None else 36 + claim
    with open(os.path.join(work, name), 'wb') as f:
        f.write(wav_fixture.wav(channels, rate, bits, data, riff_size=riff, data_size=claim))

wav('good.wav', 2 * 44100)
wav('long.wav', 20 * 44100)
wav('claims_more.wav', 2500, claim=1000000)      # announces 1 MB of sound, holds 10 kB
wav('zero_frames.wav', 0)
wav('zero_channels.wav', 100, channels=0, bits=16)
wav('rate_zero.wav', 1000, rate=0)
wav('rate_4e9.wav', 1000, rate=4000000000)
wav('rate_500.wav', 1000, rate=500)
wav('rate_2e6.wav', 1000, rate=2000000)
with open(os.path.join(work, 'good.wav'), 'rb') as f:
    whole = f.read()
with open(os.path.join(work, 'truncated.wav'), 'wb') as f:
    f.write(whole[:len(whole) // 3])
with open(os.path.join(work, 'header_only.wav'), 'wb') as f:
    f.write(whole[:30])
with open(os.path.join(work, 'random.bin'), 'wb') as f:
    f.write(bytes(rng.getrandbits(8) for _ in range(100000)))
with open(os.path.join(work, 'text.txt'), 'w') as f:
    f.write('This is not a sound file.\n' * 200)
# Headers that streaming writers leave: arecord's data size 0x80000000, and an endless stream's start.
with open(os.path.join(work, 'arecord.wav'), 'wb') as f:
    f.write(whole[:4] + struct.pack('<I', 0x80000024) + whole[8:40] + struct.pack('<I', 0x80000000) + whole[44:])
with open(os.path.join(work, 'stream_header.wav'), 'wb') as f:
    f.write(whole[:4] + struct.pack('<I', 0xFFFFFFFF) + whole[8:40] + struct.pack('<I', 0xFFFFFFFF))
# An older picture: a 1 x 1 PNG, which a failure must leave as it is and a success may replace.
import zlib
def png_chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
with open(os.path.join(work, 'older.png'), 'wb') as f:
    f.write(b'\x89PNG\r\n\x1a\n' + png_chunk(b'IHDR', struct.pack('>IIBBBBB', 1, 1, 8, 2, 0, 0, 0)) +
            png_chunk(b'IDAT', zlib.compress(b'\x00\x10\x20\x30')) + png_chunk(b'IEND', b''))
EOF
sox "$WORK/long.wav" "$WORK/long.flac" || fail "sox cannot make the FLAC file"
head -c $(($(stat -c %s "$WORK/long.flac") / 2)) "$WORK/long.flac" >"$WORK/truncated.flac"
mkdir "$WORK/a_directory"
cp "$WORK/good.wav" "$WORK/good.wav.copy"

# same_picture A B WHAT: A and B byte for byte the same; else both are kept (the work folder stays) and
# described: lengths, the first differing byte and its chunk, whether each decodes and whether the pixels
# differ or only their compression.
same_picture() {
    cmp -s "$1" "$2" && return 0
    fail "$3"
    KEEP_WORK=1
    python3 "$TESTS/png_rows.py" "$1" "$2" | sed 's/^/    /' >&2
    echo "    both kept in $WORK" >&2
    return 1
}

no_sanitizer_report() {
    if grep -qE 'Sanitizer|runtime error:' "$1"; then
        fail "$2: a sanitizer reported a fault"
        cat "$1" >&2
    fi
}

# expect_failure NAME MESSAGE INPUT [OUTPUT]: OUTPUT defaults to out.png in a fresh folder, which holds an
# older out.png first. MESSAGE is the expected reason (an extended regular expression), after the name of
# the input (or MESSAGE_FILE, when set). STDIN_FILE is standard input when INPUT is -.
case_number=0
expect_failure() {
    local name=$1 message=$2 input=$3
    case_number=$((case_number + 1))
    local dir="$WORK/case$case_number"
    mkdir "$dir"
    local output=${4:-$dir/out.png}
    [ $# -ge 4 ] || cp "$WORK/older.png" "$dir/out.png"
    local shown=$input
    [ "$input" = - ] && shown="(standard input)"
    if [ "$input" = - ]; then
        "$RENDER" -q - "$output" <"$STDIN_FILE" >"$dir/stdout" 2>"$dir/stderr"
    else
        "$RENDER" -q "$input" "$output" >"$dir/stdout" 2>"$dir/stderr"
    fi
    local status=$?
    no_sanitizer_report "$dir/stderr" "$name"
    [ "$status" -eq 1 ] || fail "$name: status $status, expected 1"
    local lines=$(wc -l <"$dir/stderr")
    [ "$lines" -eq 1 ] || fail "$name: $lines lines on standard error, expected one"
    local file=${MESSAGE_FILE:-$shown}
    grep -qE "^mdctscope-render: $(printf '%s' "$file" | sed 's/[][().*^$+?{}|\\]/\\&/g'): $message\$" "$dir/stderr" ||
        fail "$name: message \"$(cat "$dir/stderr")\", expected \"mdctscope-render: $file: $message\""
    [ -s "$dir/stdout" ] && fail "$name: wrote to standard output"
    if [ $# -lt 4 ]; then
        cmp -s "$dir/out.png" "$WORK/older.png" || fail "$name: the existing output was changed"
    fi
    local left=$(ls -A "$dir" | grep -vxE 'out.png|stdout|stderr|a_directory')
    [ -z "$left" ] || fail "$name: left behind: $left"
    echo "ok: $name: $(cat "$dir/stderr")"
}

W=$WORK
expect_failure "missing file" "No such file or directory" "$W/missing.wav"
expect_failure "a directory as input" "Is a directory" "$W/a_directory"
if [ "$(id -u)" -ne 0 ]; then
    cp "$W/good.wav" "$W/unreadable.wav" && chmod 000 "$W/unreadable.wav"
    expect_failure "unreadable file" "Permission denied" "$W/unreadable.wav"
else
    echo "note: running as root, which reads a file without read permission; that case is left out"
fi
expect_failure "truncated FLAC" "(cannot decode: .*|truncated: .*)" "$W/truncated.flac"
expect_failure "header only" "not a sound file that can be read \(.*\)" "$W/header_only.wav"
expect_failure "text" "not a sound file that can be read \(.*\)" "$W/text.txt"
expect_failure "random bytes" "not a sound file that can be read \(.*\)" "$W/random.bin"
expect_failure "zero frames" "no audio frames" "$W/zero_frames.wav"
expect_failure "zero channels" "not a sound file that can be read \(Channel count is zero\)" "$W/zero_channels.wav"
expect_failure "rate 0 Hz" "not a sound file that can be read \(.*\)" "$W/rate_zero.wav"
expect_failure "rate 4e9 Hz" "not a sound file that can be read \(.*\)" "$W/rate_4e9.wav"
expect_failure "rate 500 Hz" "unsupported sample rate 500 Hz \(1000 ... 768000 Hz are read\)" "$W/rate_500.wav"
expect_failure "rate 2 MHz" "unsupported sample rate 2000000 Hz \(1000 ... 768000 Hz are read\)" "$W/rate_2e6.wav"
STDIN_FILE=$W/random.bin expect_failure "random bytes on standard input" "not a sound file that can be read \(.*\)" -
STDIN_FILE=/dev/null expect_failure "empty standard input" "not a sound file that can be read \(.*\)" -
STDIN_FILE=$W/zero_frames.wav expect_failure "zero frames on standard input" "no audio frames" -
MESSAGE_FILE=$W/nowhere/out.png expect_failure "output folder missing" "No such file or directory" "$W/good.wav" "$W/nowhere/out.png"
MESSAGE_FILE=$W/good.wav/out.png expect_failure "output under a file" "Not a directory" "$W/good.wav" "$W/good.wav/out.png"
mkdir -p "$W/case_dir_target/out.png"
MESSAGE_FILE=$W/case_dir_target/out.png expect_failure "output is a directory" "Is a directory" "$W/good.wav" "$W/case_dir_target/out.png"
[ -d "$W/case_dir_target/out.png" ] || fail "output is a directory: the directory is gone"
left=$(ls -A "$W/case_dir_target" | grep -vx out.png)
[ -z "$left" ] || fail "output is a directory: left behind: $left"

# A full disk: a file size limit of 64 kB (the picture of 20 s of noise is larger), which makes the write
# fail with EFBIG; the program ignores SIGXFSZ so that it can clean up.
mkdir "$W/full" && cp "$W/older.png" "$W/full/out.png"
(ulimit -f 64; "$RENDER" -q "$W/long.wav" "$W/full/out.png") >/dev/null 2>"$W/full.err"
status=$?
no_sanitizer_report "$W/full.err" "full disk"
[ "$status" -eq 1 ] || fail "full disk: status $status, expected 1"
grep -qxE "mdctscope-render: $W/full/out.png: cannot write: File too large" "$W/full.err" ||
    fail "full disk: message \"$(cat "$W/full.err")\""
cmp -s "$W/full/out.png" "$W/older.png" || fail "full disk: the existing output was changed"
[ "$(ls -A "$W/full")" = out.png ] || fail "full disk: left behind: $(ls -A "$W/full")"
echo "ok: full disk: $(cat "$W/full.err")"

# The same failure while the producer of a pipe is silent: 130 blocks of noise written, then nothing for
# 30 s; the reading thread takes all 130 and waits in a read that nothing answers, and the spool of rows
# (4,096 bytes a row) fails on its 100th row, within the first 128 that the renderer takes. The program
# ends at once with its message, status 1, nothing left behind; it does not wait for the producer.
mkdir "$W/stall" && mkfifo "$W/stall.fifo"
{ head -c $((44 + 130 * 4096)) "$W/long.wav"; exec sleep 30; } >"$W/stall.fifo" &
producer=$!
(ulimit -f 400; exec timeout 15 "$RENDER" -q - "$W/stall/out.png") <"$W/stall.fifo" >/dev/null 2>"$W/stall.err"
status=$?
kill "$producer" 2>/dev/null
wait "$producer" 2>/dev/null
no_sanitizer_report "$W/stall.err" "full disk, stalled pipe"
[ "$status" -eq 1 ] || fail "full disk, stalled pipe: status $status, expected 1 (124: still waiting after 15 s)"
grep -qE "^mdctscope-render: $W/stall/out.png: cannot write( the spool of rows)?: File too large$" "$W/stall.err" ||
    fail "full disk, stalled pipe: message \"$(cat "$W/stall.err")\""
[ -z "$(ls -A "$W/stall")" ] || fail "full disk, stalled pipe: left behind: $(ls -A "$W/stall")"
echo "ok: full disk, stalled pipe: $(cat "$W/stall.err")"

# Success replaces an existing PNG keeping its mode; a new file gets a file's usual permissions.
cp "$W/older.png" "$W/replaced.png" && chmod 600 "$W/replaced.png"
"$RENDER" -q "$W/good.wav" "$W/replaced.png" 2>"$W/replaced.err" || fail "good file: status $?"
no_sanitizer_report "$W/replaced.err" "good file"
[ "$(head -c 8 "$W/replaced.png" | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] || fail "good file: no PNG written"
cmp -s "$W/replaced.png" "$W/older.png" && fail "good file: the older picture was not replaced"
[ "$(stat -c %a "$W/replaced.png")" = 600 ] || fail "good file: mode $(stat -c %a "$W/replaced.png"), expected 600 as before"
"$RENDER" -q "$W/good.wav" "$W/good.png" || fail "good file, new output: status $?"
[ "$(stat -c %a "$W/good.png")" = "$(printf '%o' $((0666 & ~$(umask))))" ] || fail "new output: mode $(stat -c %a "$W/good.png")"
same_picture "$W/replaced.png" "$W/good.png" "the same input gave two pictures"

. "$TESTS/render_cli_safety.sh"

# --help, --version, bad usage.
"$RENDER" --help >"$W/help" 2>"$W/help.err" || fail "--help: status $?"
[ "$(head -n 1 "$W/help")" = "Usage: mdctscope-render [OPTIONS] INPUT OUTPUT.png|OUTPUT.npy" ] || fail "--help: first line $(head -n 1 "$W/help")"
[ "$(wc -l <"$W/help")" -le 24 ] || fail "--help: more than one screen"
for option in --start --duration --channels --window --jobs --quiet --help --version "Exit status"; do grep -q -- "$option" "$W/help" || fail "--help does not mention $option"; done
[ -s "$W/help.err" ] && fail "--help wrote to standard error"
"$RENDER" -h | cmp -s - "$W/help" || fail "-h differs from --help"
for option in --version -V; do
    [ "$("$RENDER" $option)" = "mdctscope-render $VERSION" ] || fail "$option: $("$RENDER" $option)"
done
bad_usage() {
    local out err status
    out=$("$RENDER" "$@" 2>"$W/usage.err")
    status=$?
    no_sanitizer_report "$W/usage.err" "usage $*"
    [ "$status" -eq 1 ] || fail "usage '$*': status $status"
    [ -z "$out" ] || fail "usage '$*': wrote to standard output"
    grep -q "^mdctscope-render: " "$W/usage.err" && grep -q "Try 'mdctscope-render --help'" "$W/usage.err" ||
        fail "usage '$*': $(cat "$W/usage.err")"
}
bad_usage
bad_usage "$W/good.wav"
bad_usage "$W/good.wav" "$W/u.png" extra
bad_usage --frobnicate "$W/good.wav" "$W/u.png"
bad_usage -x "$W/good.wav" "$W/u.png"
bad_usage "$W/good.wav" -
bad_usage "$W/good.wav" "$W/u.jpg"
bad_usage "$W/good.wav" "$W/good.wav"
bad_usage - "$W/good.wav" <"$W/good.wav"
bad_usage "$W/good.wav" "$W/.png"
[ -e "$W/u.png" ] || [ -e "$W/u.jpg" ] && fail "bad usage wrote an output"
cmp -s "$W/good.wav" "$W/good.wav.copy" || fail "bad usage changed the input named as OUTPUT"

. "$TESTS/render_cli_options.sh"

# Progress: on a terminal (script gives the program a pseudo-terminal) for 20 s of sound; not on a pipe,
# not with --quiet, not for 2 s.
on_terminal() {
    script -qec "$1" /dev/null </dev/null | tr '\r' '\n'
}
progress=$(on_terminal "'$RENDER' '$W/long.wav' '$W/p1.png'")
grep -qE '^100 %  862 of 862 blocks  [0-9]+ x real time' <<<"$progress" || fail "no progress on a terminal: $progress"
progress=$(on_terminal "'$RENDER' -q '$W/long.wav' '$W/p2.png'")
[ -z "$progress" ] || fail "progress with --quiet: $progress"
progress=$(on_terminal "'$RENDER' '$W/good.wav' '$W/p3.png'")
[ -z "$progress" ] || fail "progress for 2 s: $progress"
progress=$("$RENDER" "$W/long.wav" "$W/p4.png" 2>&1 | cat)
[ -z "$progress" ] || fail "progress on a pipe: $progress"
for p in p2 p4; do same_picture "$W/p1.png" "$W/$p.png" "$p.png differs"; done
same_picture "$W/good.png" "$W/p3.png" "p3.png differs from good.png"

if [ "$failures" -ne 0 ]; then
    echo "$failures failures"
    exit 1
fi
echo PASS
