#!/bin/bash
# Ten minutes of live capture, run by hand (not in CI):  tests/reliability/soak.sh BUILD_DIR [SECONDS]
# A private Xvfb and PulseAudio (tests/e2e's helpers) play quiet noise with a loud tone burst every
# 5 s (220,500 frames, 215.33 blocks) into the captured source. Every 2 s the window is photographed and
# the rows of the bursts' bands are read off: a band moves down one row per block taken, so the rows
# between consecutive bursts, summed over the run, are the blocks the program took in that time. They
# must equal the time elapsed (from the sound's own frame count, and from the wall clock at which each
# burst first showed) times 44,100 / 1,024, within one block per minute. The resident set size of the
# program is read every 10 s and must stay flat once settled (from the first minute on, within 256 kB).
# A key ends the program, which must exit with 0. The figures are printed and kept in the output folder.
# SOAK_CPU_HOGS=N (or "cores", one per processor) keeps N busy loops running at normal priority
# beside it for the whole run, so that every core is taken; they are stopped by their process ids.
BUILD=$(cd "${1:?usage: soak.sh BUILD_DIR [SECONDS]}" && pwd)
SOAK_SECONDS=${2:-600}
E2E_OUT=${E2E_OUT:-$BUILD/tests/reliability/soak}
source "$(dirname "$0")/../e2e/e2e_lib.sh"
e2e_begin "$BUILD/viewer/mdctscope" "$BUILD/tests/e2e/e2e_check" "$BUILD/tests/e2e/e2e_close_request"
LIVE_TOOL=$BUILD/tests/reliability/live_tool
PERIOD=220500

e2e_start_xvfb
e2e_start_pulse
hogs=${SOAK_CPU_HOGS:-0}
[ "$hogs" = cores ] && hogs=$(nproc)
hog_pids=()
for ((i = 0; i < hogs; i++)); do
    yes >/dev/null &
    hog_pids+=($!)
    E2E_PIDS+=($!)
done
[ "$hogs" -eq 0 ] || echo "$hogs busy loops running beside the viewer"
"$LIVE_TOOL" pulses "$E2E_WORK/pulses.raw" $((SOAK_SECONDS + 40)) $PERIOD || e2e_fail "cannot make the signal"
e2e_play "$E2E_WORK/pulses.raw"
e2e_start_viewer
e2e_wait_window
start=$(date +%s.%N)
marks=$E2E_OUT/marks.txt rss=$E2E_OUT/rss.txt
: >"$marks"; : >"$rss"
next_rss=0
while :; do
    now=$(date +%s.%N)
    elapsed=$(echo "$now - $start" | bc)
    [ "$(echo "$elapsed >= $SOAK_SECONDS" | bc)" -eq 1 ] && break
    kill -0 "$VIEWER_PID" 2>/dev/null || e2e_fail "the viewer ended by itself"
    import -window "$WINDOW_ID" -depth 8 "ppm:$E2E_WORK/shot.ppm" 2>/dev/null || e2e_fail "screenshot failed"
    taken=$(date +%s.%N)
    # Time of the photograph: the middle of the import.
    echo "$(echo "($now + $taken) / 2 - $start" | bc -l) $("$LIVE_TOOL" marks "$E2E_WORK/shot.ppm" | tr '\n' ' ')" >>"$marks"
    if [ "$(echo "$elapsed >= $next_rss" | bc)" -eq 1 ]; then
        echo "$elapsed $(awk '/^VmRSS:/ { print $2 }' /proc/$VIEWER_PID/status)" >>"$rss"
        next_rss=$((next_rss + 10))
    fi
    sleep 2
done
for pid in "${hog_pids[@]}"; do e2e_stop "$pid"; done
xdotool key --window "$WINDOW_ID" q 2>/dev/null   # the key-up finds the window gone
e2e_wait_exit 10
e2e_expect_end 0 yes

python3 - "$marks" "$rss" "$PERIOD" <<'PY' || e2e_fail "the soak's figures are off"
import sys
marks_file, rss_file, period = sys.argv[1], sys.argv[2], int(sys.argv[3])
RATE = 44100 / 1024                          # blocks per second of sound
shots = []
for line in open(marks_file):
    f = line.split()
    shots.append((float(f[0]), sorted(int(y) for y in f[1:])))
# Follow each burst's band from photograph to photograph: bands only move down, bursts lie 215 rows
# apart and 2 s move a band by well under 150 rows, so a band continues the nearest band above it.
bursts = []                                  # per burst: [(shot, y)]
on_screen = []                               # (y, burst) in the previous photograph
for i, (t, ys) in enumerate(shots):
    now = []
    for y in ys:
        above = [(y0, b) for y0, b in on_screen if y0 <= y and y - y0 < 150]
        if above:
            b = max(above)[1]
        else:
            b = len(bursts)
            bursts.append([])
        bursts[b].append((i, y))
        now.append((y, b))
    on_screen = now
# Rows between consecutive bursts, where both showed in one photograph: the blocks taken between them.
gaps = []
for k in range(len(bursts) - 1):
    here = dict(bursts[k])
    pair = sorted({here[i] - y for i, y in bursts[k + 1] if i in here})
    if len(pair) != 1:
        print(f"bursts {k} and {k + 1}: row distances {pair}")
        sys.exit(1)
    gaps.append(pair[0])
# Rows per wall-clock second, from each band's moves, and the wall time at which each burst first showed.
moved = [(y1 - y0, shots[i1][0] - shots[i0][0]) for b in bursts for (i0, y0), (i1, y1) in zip(b, b[1:])]
speed = sum(m for m, _ in moved) / sum(d for _, d in moved)
first_shown = [shots[b[0][0]][0] - b[0][1] / speed for b in bursts]
blocks = sum(gaps)
audio_seconds = len(gaps) * period / 44100
wall_seconds = first_shown[-1] - first_shown[0]
# One block per minute, plus one for reading whole rows off the first and the last burst.
allowed = wall_seconds / 60 + 1
print(f"{len(bursts)} bursts, {len(shots)} photographs; row distances between bursts {min(gaps)} ... {max(gaps)} "
      f"(215 or 216 when no block is lost)")
print(f"blocks taken between the first and the last burst: {blocks}")
print(f"  expected from the sound between them ({audio_seconds:.1f} s): {audio_seconds * RATE:.2f}")
print(f"  expected from the wall clock between their first showing ({wall_seconds:.2f} s): {wall_seconds * RATE:.2f}")
print(f"  rows per wall-clock second {speed:.3f} (expected {RATE:.3f}); allowed deviation {allowed:.2f} blocks")
# The resident set settles while the first rows fill the picture and the sound server's buffers fill;
# from a minute on (half the run, if shorter) it must stay flat.
rss = [tuple(map(float, l.split())) for l in open(rss_file) if len(l.split()) == 2]
settled = next(r for r in rss if r[0] >= min(60, rss[-1][0] / 2))
later = [r for r in rss if r[0] >= settled[0]]
print(f"VmRSS first {rss[0][1]:.0f} kB at {rss[0][0]:.0f} s, {settled[1]:.0f} kB at {settled[0]:.0f} s, "
      f"last {rss[-1][1]:.0f} kB at {rss[-1][0]:.0f} s; from {settled[0]:.0f} s on between "
      f"{min(r[1] for r in later):.0f} and {max(r[1] for r in later):.0f} kB")
ok = abs(blocks - audio_seconds * RATE) <= allowed and abs(blocks - wall_seconds * RATE) <= allowed
ok = ok and max(r[1] for r in later) - settled[1] <= 256
sys.exit(0 if ok else 1)
PY
echo PASS
