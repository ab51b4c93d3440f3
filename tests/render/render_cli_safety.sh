# Part of render_cli.sh (sourced; uses its RENDER, W, fail and no_sanitizer_report): what the renderer
# must never do to a file, and pictures that must never be wrong.
#   - OUTPUT that is the input, a link to it, a file of another kind, a FIFO, a device node: refused,
#     every file of the folder byte for byte as before, nothing added;
#   - SIGQUIT and SIGKILL in the middle of a render, a closed standard error, standard error on a pipe
#     nobody reads: nothing left behind, the status of the failure or of the success;
#   - truncated files of every container: the picture of what is there (the rows of the whole file's
#     picture), status 0, one warning line saying how much the header announced and how much was drawn;
#   - files of streaming writers: whole, no warning, from a file and through a pipe, also streams longer
#     than their WAV placeholder length (through a pipe, its header in one or two writes, or a socket);
#     other containers through a pipe; RF64 and chained Ogg from a file and from a pipe.

# snapshot DIR: every entry of DIR with its type and mode, and the checksum of every regular file.
snapshot() {
    (cd "$1" && find . -mindepth 1 -printf '%y %m %p\n' | sort && find . -type f -exec md5sum {} + | sort)
}

# refused NAME MESSAGE DIR ARGS...: the renderer run in DIR with ARGS (and STDIN_FILE as standard input,
# when set) fails with status 1 and the one line "mdctscope-render: MESSAGE" (an extended regular
# expression), and DIR is as it was.
refused() {
    local name=$1 message=$2 dir=$3
    shift 3
    local before after status
    before=$(snapshot "$dir")
    (cd "$dir" && "$RENDER" -q "$@" <"${STDIN_FILE:-/dev/null}") >"$W/refused.out" 2>"$W/refused.err"
    status=$?
    after=$(snapshot "$dir")
    no_sanitizer_report "$W/refused.err" "$name"
    [ "$status" -eq 1 ] || fail "$name: status $status, expected 1"
    [ "$(wc -l <"$W/refused.err")" -eq 1 ] || fail "$name: $(wc -l <"$W/refused.err") lines on standard error"
    grep -qxE "mdctscope-render: $message" "$W/refused.err" ||
        fail "$name: message \"$(cat "$W/refused.err")\", expected \"mdctscope-render: $message\""
    [ "$before" = "$after" ] || fail "$name: the folder changed: $(diff <(echo "$before") <(echo "$after") | tr '\n' ' ')"
    echo "ok: $name: $(cat "$W/refused.err")"
}

# png_rows_equal A B [SKIP [FIRST]]: the pictures A and B have the same width, and every row of A but
# its last SKIP (default 1) equals B's row FIRST (default 0) rows further on.
png_rows_equal() {
    PYTHONPATH=$TESTS python3 - "$1" "$2" "${3:-1}" "${4:-0}" <<'EOF'
import sys
from png_rows import png_rows as rows
wa, a = rows(sys.argv[1])
wb, b = rows(sys.argv[2])
skip, first = int(sys.argv[3]), int(sys.argv[4])
same = wa == wb and first + len(a) - skip <= len(b) and all(a[r] == b[first + r] for r in range(len(a) - skip))
sys.exit(0 if same else 1)
EOF
}

png_height() {
    python3 -c 'import struct, sys; print(struct.unpack(">I", open(sys.argv[1], "rb").read(24)[20:24])[0])' "$1"
}

# Outputs never replaced. rec.png is a WAV file named as a picture, so that only the rule against
# writing onto the input stops it.
S=$W/safety
mkdir "$S"
cp "$W/good.wav" "$S/rec.png"
ln -s rec.png "$S/symlink.png"
ln "$S/rec.png" "$S/hardlink.png"
cp "$W/good.wav" "$S/old.png"
mkfifo "$S/fifo.png"
ln -s ../older.png "$S/link_to_picture.png"
refused "input as output" "rec.png: not replacing it: it is the input" "$S" rec.png rec.png
STDIN_FILE=$S/rec.png refused "standard input as output" "rec.png: not replacing it: it is the input" "$S" - rec.png
refused "a symbolic link to the input" "symlink.png: not replacing it: it is the input" "$S" rec.png symlink.png
refused "a hard link to the input" "hardlink.png: not replacing it: it is the input" "$S" rec.png hardlink.png
refused "an existing WAV as OUTPUT" "old.png: not replacing it: it is not a PNG file" "$S" "$W/good.wav" old.png
refused "a FIFO as OUTPUT" "fifo.png: not replacing it: it is not a regular file" "$S" "$W/good.wav" fifo.png
refused "a symbolic link as OUTPUT" "link_to_picture.png: not replacing it: it is a symbolic link" "$S" "$W/good.wav" \
    link_to_picture.png
if mknod "$S/null.png" c 1 3 2>/dev/null; then
    refused "a device node as OUTPUT" "null.png: not replacing it: it is not a regular file" "$S" "$W/good.wav" null.png
else
    echo "note: mknod is not permitted here; the device node case is left out"
fi
refused "a name with a newline" "bad\\\\nname.wav: No such file or directory" "$S" $'bad\nname.wav' out.png

# A 250-byte name: legal, and so it must work; nothing else is left in the folder.
mkdir "$W/long_name"
long=$(printf 'a%.0s' $(seq 246)).png
"$RENDER" -q "$W/good.wav" "$W/long_name/$long" 2>"$W/long_name.err" || fail "250-byte name: status $?"
cmp -s "$W/long_name/$long" "$W/good.png" || fail "250-byte name: not the picture"
[ "$(ls -A "$W/long_name")" = "$long" ] || fail "250-byte name: left behind: $(ls -A "$W/long_name")"
echo "ok: 250-byte name"

# Signals in the middle of an endless stream (the spool and the unnamed picture both open): nothing left
# behind, the older picture as it was, the status of the signal.
for sig in QUIT KILL TERM; do
    dir=$W/signal_$sig
    mkdir "$dir" && cp "$W/older.png" "$dir/out.png"
    { cat "$W/stream_header.wav" && cat /dev/zero; } 2>/dev/null | "$RENDER" -q - "$dir/out.png" 2>"$dir.err" &
    pid=$!
    sleep 0.5
    kill -s "$sig" "$pid"
    wait "$pid" 2>/dev/null
    status=$?
    expected=$((128 + $(kill -l "$sig")))
    [ "$status" -eq "$expected" ] || fail "SIG$sig: status $status, expected $expected"
    cmp -s "$dir/out.png" "$W/older.png" || fail "SIG$sig: the older picture was changed"
    [ "$(ls -A "$dir")" = out.png ] || fail "SIG$sig: left behind: $(ls -A "$dir")"
    echo "ok: SIG$sig in the middle of a render"
done

# A closed standard error: the failure's status, the success's picture; standard error on a pipe that
# nobody reads: the failure's status, not SIGPIPE's.
mkdir "$W/closed"
"$RENDER" -q "$W/missing.wav" "$W/closed/out.png" 2>&-
status=$?
[ "$status" -eq 1 ] || fail "closed standard error, failure: status $status"
"$RENDER" -q "$W/good.wav" "$W/closed/out.png" 2>&- || fail "closed standard error, success: status $?"
cmp -s "$W/closed/out.png" "$W/good.png" || fail "closed standard error: not the picture"
status=$(python3 - "$RENDER" "$W/missing.wav" "$W/closed/x.png" <<'EOF'
import os, subprocess, sys
r, w = os.pipe()
os.close(r)
print(subprocess.run(sys.argv[1:], stderr=w).returncode)
EOF
)
[ "$status" -eq 1 ] || fail "standard error on a closed pipe: status $status, expected 1"
[ "$(ls -A "$W/closed")" = out.png ] || fail "closed standard error: left behind: $(ls -A "$W/closed")"
echo "ok: closed standard error"

# Truncated files: the whole file's picture (made from the same samples by sox or ffmpeg) and the
# truncated file's, whose rows but the last must be the whole picture's rows; the warning gives the
# frames the header announced and those drawn, and the picture has the rows of the latter. GSM is 8 kHz
# mono, resampled: its rows near the cut see the resampler's end instead of more sound (libsoxr's
# filter and buffers reach 6 rows back there), so its last 8 rows are not compared.
T=$W/truncated
mkdir "$T"
sox -D "$W/good.wav" "$T/whole.w64" && sox -D "$W/good.wav" "$T/whole.au" && sox -D "$W/good.wav" "$T/whole.aiff" &&
    sox -D "$W/good.wav" "$T/whole.caf" && cp "$W/good.wav" "$T/whole.wav" &&
    ffmpeg -v error -i "$W/good.wav" -rf64 always -f wav "$T/whole.rf64" &&
    sox -D "$W/good.wav" -r 8000 -c 1 -e gsm-full-rate "$T/whole_gsm.wav" || fail "cannot make the truncated fixtures"
for whole in "$T"/whole.* "$T/whole_gsm.wav"; do
    kind=${whole##*/whole}
    cut=$T/cut$kind
    head -c $(($(stat -c %s "$whole") * 2 / 3)) "$whole" >"$cut"
    "$RENDER" -q "$whole" "$T/whole$kind.png" 2>/dev/null || fail "truncated $kind: the whole file fails"
    "$RENDER" -q "$cut" "$T/cut$kind.png" 2>"$T/err"
    status=$?
    no_sanitizer_report "$T/err" "truncated $kind"
    [ "$status" -eq 0 ] || fail "truncated $kind: status $status: $(cat "$T/err")"
    [ "$(wc -l <"$T/err")" -eq 1 ] || fail "truncated $kind: $(wc -l <"$T/err") lines on standard error"
    line=$(cat "$T/err")
    pattern="^mdctscope-render: $cut: warning: truncated: the header announces ([0-9]+) frames, the file holds ([0-9]+), which were drawn\$"
    if [[ $line =~ $pattern ]]; then
        announced=${BASH_REMATCH[1]} held=${BASH_REMATCH[2]}
        rate=44100 skip=1
        [ "$kind" = _gsm.wav ] && rate=8000 skip=8
        out=$(((held * 44100 + rate - 1) / rate))
        [ "$(png_height "$T/cut$kind.png")" -eq $(((out + 1023) / 1024)) ] ||
            fail "truncated $kind: $(png_height "$T/cut$kind.png") rows for $held frames drawn"
        [ "$announced" -gt "$held" ] || fail "truncated $kind: announced $announced, held $held"
        png_rows_equal "$T/cut$kind.png" "$T/whole$kind.png" $skip || fail "truncated $kind: rows differ from the whole picture's"
        echo "ok: truncated $kind: $line"
    else
        fail "truncated $kind: message \"$line\""
    fi
done
# RF64 whose ds64 chunk announces 3 x the data, or 2^40 bytes: every row of the file, and the warning.
for claim in $((3 * 88200 * 4)) $((1 << 40)); do
    python3 - "$T/whole.rf64" "$T/claim.rf64" "$claim" <<'PY' || fail "cannot patch the ds64 chunk"
import struct, sys
data = bytearray(open(sys.argv[1], 'rb').read())
at, claim = data.find(b'ds64'), int(sys.argv[3])
data[at + 16:at + 32] = struct.pack('<QQ', claim, claim // 4)  # data size, sample count
open(sys.argv[2], 'wb').write(data)
PY
    "$RENDER" -q "$T/claim.rf64" "$T/claim.png" 2>"$T/err" || fail "ds64 announcing $claim bytes: status $?"
    grep -qx "mdctscope-render: $T/claim.rf64: warning: truncated: the header announces $((claim / 4)) frames, the file holds 88200, which were drawn" \
        "$T/err" || fail "ds64 announcing $claim bytes: $(cat "$T/err")"
    cmp -s "$T/claim.png" "$T/whole.rf64.png" || fail "ds64 announcing $claim bytes: not the file's picture"
    echo "ok: ds64 announcing $claim bytes: $(cat "$T/err")"
done
"$RENDER" -q "$W/claims_more.wav" "$T/claims_more.png" 2>"$T/err" || fail "a header announcing 1 MB: status $?"
grep -qx "mdctscope-render: $W/claims_more.wav: warning: truncated: the header announces 250000 frames, the file holds 2500, which were drawn" \
    "$T/err" || fail "a header announcing 1 MB: $(cat "$T/err")"
[ "$(png_height "$T/claims_more.png")" -eq 3 ] || fail "a header announcing 1 MB: $(png_height "$T/claims_more.png") rows"

# Files of streaming writers: sox and ffmpeg writing to a pipe, arecord's header, ffmpeg's FLAC to a
# pipe (total samples 0): the whole picture, no message at all.
P=$W/streamed
mkdir "$P"
sox "$W/good.wav" -t raw - | sox -t raw -r 44100 -e signed -b 16 -c 2 - -t wav - 2>/dev/null | cat >"$P/sox.wav"
ffmpeg -v error -i "$W/good.wav" -f wav - | cat >"$P/ffmpeg.wav"
ffmpeg -v error -i "$W/good.wav" -f flac - | cat >"$P/ffmpeg.flac"
cp "$W/arecord.wav" "$P/arecord.wav"
# renders_as file|pipe FILE PICTURE WHAT: FILE, given by name or through a pipe, gives PICTURE, status 0,
# no message.
renders_as() {
    if [ "$1" = file ]; then
        "$RENDER" -q "$2" "$P/pipe.png" 2>"$P/err"
    else
        cat "$2" | "$RENDER" -q - "$P/pipe.png" 2>"$P/err"
    fi
    local status=$?
    shift
    no_sanitizer_report "$P/err" "$3"
    [ "$status" -eq 0 ] && [ ! -s "$P/err" ] || fail "$3: status $status: $(cat "$P/err")"
    cmp -s "$P/pipe.png" "$2" || fail "$3: not the expected picture"
    echo "ok: $3: the expected picture"
}
for f in sox.wav ffmpeg.wav ffmpeg.flac arecord.wav; do renders_as file "$P/$f" "$W/good.png" "streamed $f"; done
# The same WAV files of streaming writers through a pipe, which ends before the placeholder length: the
# whole picture.
for f in sox.wav ffmpeg.wav arecord.wav; do renders_as pipe "$P/$f" "$W/good.png" "streamed $f through a pipe"; done
# Other containers through a pipe: the file's picture (the look at a pipe's first bytes leaves them).
for f in "$T/whole.aiff" "$T/whole.au" "$T/whole.w64"; do renders_as pipe "$f" "$f.png" "${f##*/} through a pipe"; done
# Long headers with sox's placeholder through a pipe: good.wav's sound behind a JUNK chunk, starting at
# byte 4096, 32768, 32770 or 65536: good.wav's picture.
python3 - "$W/good.wav" "$P" <<'EOF_PY' || fail "cannot make the long headers"
import os, struct, sys
whole = open(sys.argv[1], 'rb').read()
for start in 4096, 32768, 32770, 65536:
    junk = start - 12 - 24 - 8 - 8
    with open(os.path.join(sys.argv[2], 'header_%d.wav' % start), 'wb') as f:
        f.write(b'RIFF' + struct.pack('<I', 0x7FFFF024) + b'WAVE' + whole[12:36] + b'JUNK' + struct.pack('<I', junk) +
                bytes(junk) + b'data' + struct.pack('<I', 0x7FFFF000) + whole[44:])
EOF_PY
for start in 4096 32768 32770 65536; do
    renders_as pipe "$P/header_$start.wav" "$W/good.png" "the sound from byte $start through a pipe"
done
# A header whose writer is gone before it is whole: refused at once.
printf 'RIFF\044\360\377\177WAVEfmt ' | timeout 60 "$RENDER" -q - "$P/part.png" 2>"$P/err"
status=$?
no_sanitizer_report "$P/err" "a part of a header through a pipe"
[ "$status" -eq 1 ] && grep -qx "mdctscope-render: (standard input): not a sound file that can be read (.*)" "$P/err" ||
    fail "a part of a header through a pipe: status $status: $(cat "$P/err")"
echo "ok: a part of a header through a pipe: $(cat "$P/err")"

# Streams longer than their placeholder: 2^31 bytes of zeros (524288 blocks) after the header, then 1 s
# of a chirp. From two blocks before the chirp on, each gives the picture of a file with true sizes (4
# blocks of zeros, then the chirp) from its block 2, status 0, no message: through a pipe with the
# header written at once, with the header written in two parts 1.5 s apart (the second: the data size's
# last 2 bytes), and through a socket.
python3 - "$RENDER" "$P" <<'EOF_PY' || fail "a stream past its placeholder length"
import math, os, socket, struct, subprocess, sys, time
render, folder = sys.argv[1], sys.argv[2]
def header(riff, data):
    return (b'RIFF' + struct.pack('<I', riff) + b'WAVEfmt ' + struct.pack('<IHHIIHH', 16, 1, 2, 44100, 176400, 4, 16) +
            b'data' + struct.pack('<I', data))
chirp = b''.join(struct.pack('<hh', int(12000 * math.sin(2 * math.pi * (200 + 4000 * i / 44100) * i / 44100)),
                             int(8000 * math.sin(2 * math.pi * 1000 * i / 44100))) for i in range(44100))
data = bytes(4 * 4096) + chirp
true_sizes = os.path.join(folder, 'true_sizes.wav')
with open(true_sizes, 'wb') as f:
    f.write(header(36 + len(data), len(data)) + data)
subprocess.run([render, '-q', '-S', '0.05', true_sizes, true_sizes + '.png'], check=True)
expected = open(true_sizes + '.png', 'rb').read()
zeros = bytes(1 << 20)
start = '%.6f' % ((524286 * 1024 + 512) / 44100)
out = os.path.join(folder, 'past.png')
failed = False
for name, size, by, split in (("sox's 0x7FFFF000, a pipe", 0x7FFFF000, 'pipe', False),
                              ("arecord's 0x80000000, a pipe, the header in two parts", 0x80000000, 'pipe', True),
                              ('0x7FFFF000, a socket', 0x7FFFF000, 'socket', False)):
    if by == 'pipe':
        theirs, ours = os.pipe()
        write = lambda b: os.write(ours, b)
    else:
        ours_socket, theirs_socket = socket.socketpair()
        theirs, write = theirs_socket.fileno(), ours_socket.send
    if os.path.exists(out):
        os.remove(out)
    err = open(os.path.join(folder, 'past.err'), 'w+')
    proc = subprocess.Popen([render, '-q', '-S', start, '-', out], stdin=theirs, stderr=err)
    os.close(theirs) if by == 'pipe' else theirs_socket.close()
    try:
        whole = header((size + 36) & 0xFFFFFFFF, size)
        for i, part in enumerate([whole[:-2], whole[-2:]] if split else [whole]):
            time.sleep(1.5 if i > 0 else 0)
            write(part)
        for block in [zeros] * ((1 << 31) // len(zeros)) + [chirp]:
            view = memoryview(block)
            while view:
                view = view[write(view):]
    except BrokenPipeError:
        pass
    os.close(ours) if by == 'pipe' else ours_socket.close()
    status = proc.wait()
    err.seek(0)
    message = err.read().strip()
    same = os.path.exists(out) and open(out, 'rb').read() == expected
    if status != 0 or message or not same:
        print('FAIL: past the placeholder, %s: status %d, %s, %s' %
              (name, status, message or 'no message', 'the picture of the true sizes' if same else 'another picture'))
        failed = True
    else:
        print('ok: past the placeholder, %s: the picture of the true sizes' % name)
sys.exit(1 if failed else 0)
EOF_PY

# A stream with a placeholder size whose connection is reset half-way (a TCP reset: the read fails with
# ECONNRESET): a failure naming the reason, status 1, no picture; never the part before as a whole file.
python3 - "$RENDER" "$P" <<'EOF_PY' || fail "a stream reset half-way"
import socket, struct, subprocess, sys, time
render, folder = sys.argv[1], sys.argv[2]
listener = socket.create_server(('127.0.0.1', 0))
reader = socket.create_connection(listener.getsockname())
writer, _ = listener.accept()
proc = subprocess.Popen([render, '-q', '-', folder + '/reset.png'], stdin=reader.fileno(), stderr=subprocess.PIPE)
reader.close()
writer.sendall(b'RIFF' + struct.pack('<I', 0x7FFFF024) + b'WAVEfmt ' + struct.pack('<IHHIIHH', 16, 1, 2, 44100, 176400, 4, 16) +
               b'data' + struct.pack('<I', 0x7FFFF000) + bytes(4096 * 40))
time.sleep(0.5)
writer.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack('ii', 1, 0))
writer.send(bytes(1 << 16))  # unread bytes when the reset comes
writer.close()
message = proc.stderr.read().decode().strip()
status = proc.wait()
import os
if status != 1 or 'cannot read: Connection reset by peer' not in message or os.path.exists(folder + '/reset.png'):
    print('FAIL: a stream reset half-way: status %d, %s' % (status, message or 'no message'))
    sys.exit(1)
print('ok: a stream reset half-way: ' + message)
EOF_PY

# RF64 and chained Ogg, from a file and through a pipe: the right picture or a refusal, never another.
O=$W/containers
mkdir "$O"
cp "$T/whole.rf64" "$O/in.rf64"
sox -D -n -r 44100 -c 2 "$O/a.ogg" synth 3 sine 500 && sox -D -n -r 44100 -c 2 "$O/b.ogg" synth 2 sine 900 &&
    cat "$O/a.ogg" "$O/b.ogg" >"$O/chained.ogg" || fail "cannot make the chained Ogg file"
"$RENDER" -q "$O/in.rf64" "$O/rf64.png" || fail "RF64 file: status $?"
cmp -s "$O/rf64.png" "$W/good.png" || fail "RF64 file: not the WAV file's picture"
"$RENDER" -q "$O/a.ogg" "$O/a.png" || fail "one-stream Ogg file: status $?"
rm -f "$O/rf64.png" "$O/a.png"
refused "chained Ogg file" "$O/chained.ogg: holds several logical streams \(a chained or multiplexed Ogg file\): only its first would be read" \
    "$O" "$O/chained.ogg" out.png
for f in in.rf64 chained.ogg; do
    before=$(snapshot "$O")
    cat "$O/$f" | (cd "$O" && "$RENDER" -q - out.png) 2>"$O.err"
    status=$?
    [ "$status" -eq 1 ] || fail "$f through a pipe: status $status"
    grep -qxE "mdctscope-render: \(standard input\): (RF64|Ogg) is not read from a pipe \(.*\); give its file name or redirect it \(< FILE\)" "$O.err" ||
        fail "$f through a pipe: $(cat "$O.err")"
    [ "$before" = "$(snapshot "$O")" ] || fail "$f through a pipe: the folder changed"
    echo "ok: $f through a pipe: $(cat "$O.err")"
done

# A library's own warning (libmpg123 on an MP3 file cut short: its Xing header's size is off) reaches
# the user only in the program's form.
ffmpeg -v error -i "$W/good.wav" -f mp3 "$O/whole.mp3" && head -c $(($(stat -c %s "$O/whole.mp3") * 8 / 10)) "$O/whole.mp3" >"$O/cut.mp3" ||
    fail "cannot make the MP3 file"
"$RENDER" -q "$O/cut.mp3" "$O/mp3.png" 2>"$O.err" || fail "cut MP3: status $?"
[ -s "$O.err" ] || fail "cut MP3: the library's warning was lost"
if grep -vq "^mdctscope-render: $O/cut.mp3: warning: " "$O.err"; then
    fail "cut MP3: a line not in the program's form: $(grep -v "^mdctscope-render: " "$O.err")"
fi
echo "ok: a library's warning: $(head -n 1 "$O.err")"

# ID3v2 tags at the start of a file are skipped by the reader itself (libmpg123 would hold a tag of any
# size in memory): a 4 MB tag before ffmpeg's own gives the same picture as ffmpeg's file alone.
python3 - "$O/whole.mp3" "$O/tagged.mp3" <<'PY' || fail "cannot tag the MP3 file"
import sys
size = 4 << 20
syncsafe = lambda n: bytes([(n >> 21) & 127, (n >> 14) & 127, (n >> 7) & 127, n & 127])
frame = b'PRIV' + syncsafe(size) + b'\0\0' + b'\0' * size
with open(sys.argv[2], 'wb') as f:
    f.write(b'ID3\x04\x00\x00' + syncsafe(len(frame)) + frame + open(sys.argv[1], 'rb').read())
PY
"$RENDER" -q "$O/whole.mp3" "$O/untagged.png" && "$RENDER" -q "$O/tagged.mp3" "$O/tagged.png" || fail "tagged MP3: status $?"
cmp -s "$O/untagged.png" "$O/tagged.png" || fail "tagged MP3: another picture"
echo "ok: an MP3 file with a 4 MB ID3v2 tag: the same picture"
