# Capture sources that carry only their own sound, for the tests that tell sources apart by their tones
# (sourced after e2e_lib.sh). Two remapped monitors of null sinks both carry the sound of every null sink
# here, so a test that told them apart got its answer only from which tone happened to be brighter. A
# sink's monitor itself is clean: each source below is a pipe that the server reads, fed by a recording
# of the monitor of a sink of its own into which the source's sound is played, so it is paced by the
# server and carries that sound alone. Works on PulseAudio and on PipeWire's pipewire-pulse alike.

# e2e_tone_source NAME DESCRIPTION FILE: the source NAME (shown as DESCRIPTION) carrying FILE, raw s16le
# stereo at 44.1 kHz, in real time; its sink is NAME_play.
e2e_tone_source() {
    local name=$1 description=$2 file=$3
    pactl load-module module-null-sink sink_name="${name}_play" sink_properties=device.description="${name}_play" \
        >/dev/null || e2e_fail "no sink ${name}_play"
    pactl load-module module-pipe-source source_name="$name" file="$E2E_WORK/$name.fifo" format=s16le rate=44100 \
        channels=2 source_properties=device.description="$description" >/dev/null || e2e_fail "no source $name"
    e2e_wait_for 10 e2e_source_exists "$name" || e2e_fail "source $name did not appear"
    e2e_wait_for 10 test -p "$E2E_WORK/$name.fifo" || e2e_fail "the source $name made no pipe"   # the server makes it
    pacat --record -d "${name}_play.monitor" --format=s16le --rate=44100 --channels=2 >"$E2E_WORK/$name.fifo" \
        2>"$E2E_WORK/$name-feed.log" &
    E2E_PIDS+=($!)
    pacat --playback -d "${name}_play" --format=s16le --rate=44100 --channels=2 "$file" \
        >"$E2E_WORK/$name-play.log" 2>&1 &
    E2E_PIDS+=($!)
}

# e2e_two_sources A DESCRIPTION_A B DESCRIPTION_B: the sources A, with tones at MDCT indices 93 (left)
# and 342 (right), and B, with 150 and 400, and tones at 200 and 300 played into the sink "null" (the
# default sink of e2e_start_pulse), each for 60 s.
e2e_two_sources() {
    "$CHECK" tones "$E2E_WORK/$1.raw" 60 93 342 12 || e2e_fail "cannot make the tones"
    "$CHECK" tones "$E2E_WORK/$3.raw" 60 150 400 12 || e2e_fail "cannot make the tones"
    "$CHECK" tones "$E2E_WORK/played.raw" 60 200 300 12 || e2e_fail "cannot make the tones"
    e2e_tone_source "$1" "$2" "$E2E_WORK/$1.raw"
    e2e_tone_source "$3" "$4" "$E2E_WORK/$3.raw"
    e2e_play "$E2E_WORK/played.raw"
}

# e2e_expect_tones SHOT LEFT RIGHT WHAT: the screenshot SHOT (see e2e_screenshot) of a window that has
# shown sound for two seconds has its brightest red column at LEFT and green one at RIGHT, and nothing
# else in its top rows: the sound of that source alone.
e2e_expect_tones() {
    "$CHECK" clean "$E2E_WORK/$1.ppm" "$2" "$3" 40 || e2e_fail "$4: not the tones $2 and $3 alone"
}

# e2e_record_shot NAME: waits for the window and for sound on it, lets two seconds of it scroll in, takes
# the screenshot NAME, then ends the viewer with a close request (no key is left down for the next one).
e2e_record_shot() {
    e2e_wait_window
    e2e_wait_data 20 >/dev/null
    sleep 2
    e2e_screenshot "$1"
    "$CLOSE_REQUEST" "$WINDOW_ID" || e2e_fail "cannot send the close request"
    e2e_wait_exit 10
    e2e_expect_end 0 yes
}

# e2e_paced_source NAME DESCRIPTION FILE: the source NAME carrying FILE in real time without any sink: a
# pipe that the server reads, written by a small writer that keeps the pace of 44,100 frames a second
# itself (for a server that has no sink to pace it).
e2e_paced_source() {
    local name=$1 description=$2 file=$3
    pactl load-module module-pipe-source source_name="$name" file="$E2E_WORK/$name.fifo" format=s16le rate=44100 \
        channels=2 source_properties=device.description="$description" >/dev/null || e2e_fail "no source $name"
    e2e_wait_for 10 e2e_source_exists "$name" || e2e_fail "source $name did not appear"
    e2e_wait_for 10 test -p "$E2E_WORK/$name.fifo" || e2e_fail "the source $name made no pipe"
    python3 -c '
import sys, time
data, out = open(sys.argv[1], "rb").read(), open(sys.argv[2], "wb", buffering=0)
start, chunk = time.monotonic(), 4096   # 1,024 frames
for k in range(0, len(data), chunk):
    time.sleep(max(0.0, start + k / 4 / 44100 - time.monotonic()))
    out.write(data[k:k + chunk])
' "$file" "$E2E_WORK/$name.fifo" 2>"$E2E_WORK/$name-feed.log" &
    E2E_PIDS+=($!)
}
