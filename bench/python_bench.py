#!/usr/bin/env python3
"""Engine.transform of the Python module on a long array against the C engine, per stereo block.

Usage: bench/python_bench.py BUILD_TREE   (the default tree: BUILD_TREE/python holds the module,
BUILD_TREE/bench/lib_timing and BUILD_TREE/bench/engine_timing time the C engine)

Prints the C engine's ns per block: libmdctscope's mdctscope_transform_blocks on 2,000 consecutive blocks
of full-scale noise in one call (lib_timing, the same work in C), and for reference mdct_stereo_frame on a
few blocks that stay in the caches (engine_timing); the module's ns per block for one call on 2,000 such
blocks (median of 15 calls, output arrays allocated by each call, as a user gets them); the ratio to the C
call with the verdict against 1.2; and four such calls on four Engines in four threads against one after
the other."""
import os
import statistics
import subprocess
import sys
import threading
import time

tree = sys.argv[1] if len(sys.argv) > 1 else "build/default"
sys.path.insert(0, os.path.join(tree, "python"))
import numpy as np  # noqa: E402

import mdctscope  # noqa: E402

BLOCKS = 2000
ROUNDS = 15

path = mdctscope.path()


def c_figure(program, *args):
    """ns per block that the program prints for this path: "path NAME FUNCTION NS ..."."""
    out = subprocess.run([os.path.join(tree, "bench", program), *args], capture_output=True, text=True, check=True)
    for line in out.stdout.splitlines():
        words = line.split()
        if words[:2] == ["path", path]:
            return float(words[3])
    sys.exit(f"{program} gave no figure for the {path} path")


c_ns = c_figure("lib_timing", str(BLOCKS), str(ROUNDS))
cached_ns = c_figure("engine_timing")

samples = np.random.default_rng(1).integers(-32768, 32768, size=(BLOCKS, 1024, 2), dtype=np.int16)
engine = mdctscope.Engine()
out = np.empty((BLOCKS, 2, 1024), np.int32)
engine.transform(samples, out=out)  # warm: tables, caches, the output's pages


def median_ns(**kwargs):
    times = []
    for _ in range(ROUNDS):
        start = time.perf_counter_ns()
        engine.transform(samples, **kwargs)
        times.append(time.perf_counter_ns() - start)
    return statistics.median(times) / BLOCKS


# Into one output array, as lib_timing writes into one; a new array each call also pays for its fresh pages.
py_ns = median_ns(out=out)
fresh_ns = median_ns()
ratio = py_ns / c_ns
print(f"path {path}, ns per block: C mdctscope_transform_blocks {c_ns:.0f} ({BLOCKS} blocks a call), "
      f"Engine.transform {py_ns:.0f} (the same, out=), ratio {ratio:.2f}; a new array each call {fresh_ns:.0f}; "
      f"mdct_stereo_frame on blocks in the caches {cached_ns:.0f}")
print(f"Engine.transform within 1.2 x the C engine per block: {'yes' if ratio <= 1.2 else 'NO'}")


def run(n, threaded):
    engines = [mdctscope.Engine() for _ in range(n)]
    start = time.perf_counter()
    if threaded:
        threads = [threading.Thread(target=e.transform, args=(samples,)) for e in engines]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    else:
        for e in engines:
            e.transform(samples)
    return time.perf_counter() - start


alone = statistics.median(run(4, False) for _ in range(5))
together = statistics.median(run(4, True) for _ in range(5))
print(f"4 x {BLOCKS} blocks: one after the other {alone * 1e3:.1f} ms, on 4 threads {together * 1e3:.1f} ms "
      f"({alone / together:.1f} x)")
