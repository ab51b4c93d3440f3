#!/usr/bin/python3
"""The engine's speed as WebAssembly under node and in headless Chromium, beside the native build.

Usage: bench/wasm_vs_native.py [--native TREE] [--wasm TREE]... [--runs N]
  defaults: --native build/default --wasm build/wasm --runs 3 (the trees of `cmake --preset default` and
  `cmake --preset wasm`, built; both build bench/engine_timing). Several --wasm trees may be named, e.g. one
  configured with -DMDCTSCOPE_WASM_SIMD128=OFF beside the default.

Runs engine_timing natively (every path this processor has), engine_timing.wasm under node's WASI and the
same .wasm in headless Chromium (a page of its own with the few WASI calls the program makes: the clock,
writing to standard output, exit), RUNS times each in turn, and prints each run's lines and then the
median per path of mdct_stereo_frame (ns per stereo block) and fft512_bfp (ns per call).
Needs node, chromium, chromium-driver and python3-selenium.
"""
import argparse
import functools
import http.server
import os
import re
import statistics
import subprocess
import sys
import tempfile
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(HERE)

# A WASI command in the page: clock_time_get from performance.now(), fd_write collected as text,
# proc_exit ending the run; the other calls engine_timing imports answer "no such thing".
PAGE = """<!DOCTYPE html><meta charset="utf-8"><title>engine_timing</title><script>
window.run = async function () {
  var bytes = await (await fetch('engine_timing.wasm')).arrayBuffer();
  var memory = null, out = '';
  function view() { return new DataView(memory.buffer); }
  var EXIT = {};
  var wasi = {
    clock_time_get: function (id, precision, at) {
      view().setBigUint64(at, BigInt(Math.round(performance.now() * 1e6)), true); return 0; },
    fd_write: function (fd, iovs, count, written) {
      var v = view(), n = 0;
      for (var i = 0; i < count; i++) {
        var p = v.getUint32(iovs + 8 * i, true), len = v.getUint32(iovs + 8 * i + 4, true);
        out += new TextDecoder().decode(new Uint8Array(memory.buffer, p, len)); n += len;
      }
      v.setUint32(written, n, true); return 0; },
    fd_close: function () { return 0; },
    fd_fdstat_get: function (fd, at) { new Uint8Array(memory.buffer, at, 24).fill(0); view().setUint8(at, 2); return 0; },
    fd_seek: function () { return 70; },
    proc_exit: function (code) { throw EXIT; },
  };
  var instance = (await WebAssembly.instantiate(bytes, {wasi_snapshot_preview1: wasi})).instance;
  memory = instance.exports.memory;
  try { instance.exports._start(); } catch (e) { if (e !== EXIT) throw e; }
  return out;
};
</script>"""


def chromium_run(wasm):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    folder = tempfile.mkdtemp(prefix="mdctscope-timing-")
    with open(os.path.join(folder, "index.html"), "w") as f:
        f.write(PAGE)
    os.symlink(os.path.abspath(wasm), os.path.join(folder, "engine_timing.wasm"))

    class Handler(http.server.SimpleHTTPRequestHandler):
        extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, ".wasm": "application/wasm"}

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Handler, directory=folder))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ["--headless=new", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--user-data-dir=" + folder + "/profile"]:
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    try:
        driver.set_script_timeout(300)
        driver.get("http://127.0.0.1:%d/index.html" % server.server_address[1])
        return driver.execute_async_script("var done = arguments[0]; window.run().then(done, function (e) { done('error ' + e); });")
    finally:
        driver.quit()
        server.shutdown()
        subprocess.run(["rm", "-rf", folder])


def parse(text):
    """{path: (frame ns, fft ns)} from engine_timing's lines."""
    found = {}
    for m in re.finditer(r"^path (\S+) mdct_stereo_frame (\d+) fft512_bfp (\d+)$", text, re.M):
        found[m.group(1)] = (int(m.group(2)), int(m.group(3)))
    if not found:
        sys.exit("wasm_vs_native: no figures in:\n" + text)
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--native", default="build/default")
    parser.add_argument("--wasm", action="append")
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    wasm_trees = args.wasm or ["build/wasm"]
    native = os.path.join(args.native, "bench", "engine_timing")
    runners = [("native", lambda: subprocess.run([native], check=True, capture_output=True, text=True).stdout)]
    for tree in wasm_trees:
        wasm = os.path.join(tree, "bench", "engine_timing.wasm")
        if not os.path.isfile(wasm):
            sys.exit("wasm_vs_native: %s: not built" % wasm)
        runners.append(("node " + tree, functools.partial(
            lambda w: subprocess.run(["node", "--no-warnings", os.path.join(TOP, "tests/web/run_wasi.mjs"), w],
                                     check=True, capture_output=True, text=True).stdout, wasm)))
        runners.append(("chromium " + tree, functools.partial(chromium_run, wasm)))
    figures = {}
    for run in range(1, args.runs + 1):
        for name, runner in runners:
            text = runner()
            print("run %d, %s:" % (run, name))
            print("".join("  " + line + "\n" for line in text.splitlines()), end="")
            for path, values in parse(text).items():
                figures.setdefault((name, path), []).append(values)
    print("\nmedians over %d runs (ns per call; one mdct_stereo_frame is one stereo block):" % args.runs)
    print("| where | path | mdct_stereo_frame | fft512_bfp |")
    print("|---|---|---:|---:|")
    for (name, path), values in figures.items():
        print("| %s | %s | %s | %s |" % (name, path, format(int(statistics.median(v[0] for v in values)), ","),
                                        format(int(statistics.median(v[1] for v in values)), ",")))


if __name__ == "__main__":
    main()
