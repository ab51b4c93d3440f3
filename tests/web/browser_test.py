#!/usr/bin/python3
"""The page in headless Chromium (Debian's chromium, chromium-driver and python3-selenium).

browser_test.py --page DIR --render PROGRAM --out DIR SCENARIO

The page is served from DIR by a static server of this script (or opened from file://), the microphone is
Chromium's fake capture device playing a WAV file made here, and the canvas pixels are read back. Scenarios:
  live      tones at their columns on both channels, about 43 rows a second, pause, the frequency readout,
            save as PNG; a screenshot of the page in OUT/page.png
  devices   the microphone list from the browser, the choice remembered across a reload; a microphone
            that goes away and a browser that cannot give 44,100 Hz are said on the page
  file      the file view of 16-bit 44.1 kHz WAV files equals mdctscope-render's PNG pixel for pixel;
            another rate is decoded and resampled by the browser, and said so; a file that is not sound,
            and a truncated WAV, give a message and no picture
  file_url  the page opened from file://: the engine starts, the file view is exact, the live view records
  switches  the log frequency axis moves the tones to their log columns, the decibel scale gives the level
            of the dB definition, the file view is drawn again with each switch, equal to mdctscope-render's
            PNG with the same options (--scale db, --top, --range, --frequency log), and is exact again
            without them, the switches are remembered across a reload, a range out of bounds is refused
"""
import argparse
import base64
import functools
import http.server
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from wav_fixture import wav  # noqa: E402  (the tests' WAV writer)

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

RATE = 44100
LEFT_COLUMN = 93    # the fake microphone's tones: MDCT columns of the left and the right channel
RIGHT_COLUMN = 342
TONE_LEVEL = 12     # amplitude in input steps: coefficients near 6,000, levels near 190, none clipped


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def check(condition, message):
    if not condition:
        fail(message)
    print("ok: " + message)


def column_hz(k):
    return (k + 0.5) * RATE / 2048


def write_wav(path, frames, channels=2, rate=RATE, sample=None):
    """16-bit PCM; sample(t, channel) gives the values."""
    data = struct.pack("<%dh" % (frames * channels), *(sample(t, ch) for t in range(frames) for ch in range(channels)))
    with open(path, "wb") as f:
        f.write(wav(channels, rate, 16, data))


def tone(t, column, level, rate=RATE):
    return int(round(level * math.sin(2 * math.pi * column_hz(column) * t / rate)))


def png_pixels(data):
    """(width, height, rows of RGB tuples' bytes) of an 8-bit RGB or RGBA PNG, not interlaced."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail("not a PNG")
    pos, idat, width, height, colour = 8, b"", 0, 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour not in (2, 6) or interlace:
                fail("PNG format %d/%d/%d not read here" % (depth, colour, interlace))
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    bpp = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, prev = [], bytearray(stride)
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line) if bpp == 3 else bytes(v for i, v in enumerate(line) if i % 4 != 3))
        prev = line
    return width, height, rows


class Page:
    """Chromium on the page, with the fake microphone playing mic_wav."""

    def __init__(self, args, mic_wav, url_base):
        self.profile = tempfile.mkdtemp(prefix="mdctscope-chromium-")
        self.downloads = os.path.join(self.profile, "downloads")
        os.mkdir(self.downloads)
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        flags = ["--headless=new", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--user-data-dir=" + self.profile,
                 "--window-size=1100,1500", "--use-fake-ui-for-media-stream", "--use-fake-device-for-media-stream",
                 "--use-file-for-fake-audio-capture=" + mic_wav]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")  # Chromium's sandbox refuses to run as root
        for flag in flags:
            options.add_argument(flag)
        self.driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        self.driver.execute_cdp_cmd("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": self.downloads})
        self.url_base = url_base

    def open(self):
        self.driver.get(self.url_base + "index.html")
        self.wait(lambda: self.js("return !!(window.mdctscopePage && mdctscopePage.engine && mdctscopePage.fileEngine)"),
                  "the engine started")

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def wait(self, condition, what, timeout=20):
        try:
            WebDriverWait(self.driver, timeout, poll_frequency=0.1).until(lambda d: condition())
        except Exception:
            fail("timed out waiting until " + what + "; page: " + self.text("live-status") + " | " + self.text("file-status"))

    def text(self, element_id):
        return self.driver.find_element(By.ID, element_id).text

    def click(self, element_id):
        self.driver.find_element(By.ID, element_id).click()

    def canvas_rgb(self, element_id):
        """(width, height, rows) of a canvas's pixels, RGB."""
        url = self.js("return document.getElementById(arguments[0]).toDataURL('image/png')", element_id)
        return png_pixels(base64.b64decode(url.split(",", 1)[1]))

    def pointer_at(self, element_id, column, row):
        """The pointer over a canvas pixel (a mouse event where a real pointer would be). Event positions are
        whole CSS pixels: the first one at or after the pixel's left and top edges."""
        self.js("var c = document.getElementById(arguments[0]); var b = c.getBoundingClientRect();"
                "c.dispatchEvent(new MouseEvent('mousemove', {bubbles: true,"
                " clientX: Math.ceil(b.left + arguments[1] * b.width / c.width - 1e-6),"
                " clientY: Math.ceil(b.top + arguments[2] * b.height / c.height - 1e-6)}));", element_id, column, row)

    def start_live(self):
        self.click("live-start")
        self.wait(lambda: self.js("return mdctscopePage.blocks") >= 20, "the live view draws rows")

    def open_file(self, path):
        before = self.js("return mdctscopePage.fileMessage")
        # Emptied first: choosing the file the input already holds again fires no change event.
        self.js("mdctscopePage.fileMessage = ''; document.getElementById('file-input').value = ''")
        self.driver.find_element(By.ID, "file-input").send_keys(path)
        self.wait(lambda: self.js("return mdctscopePage.fileMessage") not in ("", None), "the file view answers")
        del before
        return self.js("return mdctscopePage.fileMessage")

    def close(self):
        self.driver.quit()
        shutil.rmtree(self.profile, ignore_errors=True)


def serve(directory):
    handler = functools.partial(QuietHandler, directory=directory)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, "http://127.0.0.1:%d/" % server.server_address[1]


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, ".wasm": "application/wasm",
                      ".js": "text/javascript"}

    def log_message(self, *args):
        pass


def columns_of_peaks(rows):
    """The brightest column of red and of green, summed over the rows."""
    red = [sum(r[3 * k] for r in rows) for k in range(1024)]
    green = [sum(r[3 * k + 1] for r in rows) for k in range(1024)]
    return red.index(max(red)), green.index(max(green)), red, green


def scenario_live(page, out):
    page.open()
    page.start_live()
    check("Fake" in page.text("live-status") and "44,100 Hz" in page.text("live-status"),
          "recording at 44,100 Hz: " + page.text("live-status"))
    # Rows a second: blocks between two readings at least 5 s apart.
    b0, t0 = page.js("return [mdctscopePage.blocks, performance.now()]")
    time.sleep(5)
    b1, t1 = page.js("return [mdctscopePage.blocks, performance.now()]")
    rate = (b1 - b0) / ((t1 - t0) / 1000)
    check(abs(rate - RATE / 1024) < 2.0, "%.2f rows a second (44,100 / 1,024 = 43.07)" % rate)
    shown_rate = page.text("live-rate")
    check(shown_rate.endswith(" rows a second") and abs(float(shown_rate.split()[0]) - RATE / 1024) < 2.0,
          "the page says " + shown_rate)

    width, height, rows = page.canvas_rgb("live-canvas")
    check((width, height) == (1024, 512), "the live picture is 1,024 x 512")
    red_k, green_k, red, green = columns_of_peaks(rows[:40])
    check(red_k == LEFT_COLUMN and green_k == RIGHT_COLUMN,
          "left tone in red at column %d, right tone in green at column %d" % (red_k, green_k))
    check(green[LEFT_COLUMN] == 0 and red[RIGHT_COLUMN] == 0, "each tone on its own channel only")
    top = max(r[3 * LEFT_COLUMN] for r in rows[:40])
    check(0 < top < 255, "the tone's level %d is within the scale" % top)

    # The readout under the pointer: the canvas is drawn at one pixel per column.
    page.pointer_at("live-canvas", LEFT_COLUMN, 43)
    readout = page.text("live-readout")
    check(readout.startswith("column %d: 2,013.4 Hz, row 43: 1.00 s ago" % LEFT_COLUMN), "readout: " + readout)

    # Pause freezes the picture; Resume goes on.
    page.click("live-pause")
    time.sleep(0.3)
    frozen_blocks = page.js("return mdctscopePage.blocks")
    frozen = page.canvas_rgb("live-canvas")[2]
    time.sleep(1.0)
    check(page.js("return mdctscopePage.blocks") == frozen_blocks and page.canvas_rgb("live-canvas")[2] == frozen,
          "paused: no new rows for 1 s")
    page.click("live-pause")
    page.wait(lambda: page.js("return mdctscopePage.blocks") > frozen_blocks + 20, "rows after Resume")
    check(page.text("live-pause") == "Pause", "Resume gives Pause back")

    # Save as PNG: the canvas as it was at the click.
    page.click("live-pause")
    time.sleep(0.2)
    shown = page.canvas_rgb("live-canvas")
    page.click("live-save")
    page.wait(lambda: any(n.endswith(".png") for n in os.listdir(page.downloads)), "the PNG is saved")
    name = [n for n in os.listdir(page.downloads) if n.endswith(".png")][0]
    time.sleep(0.3)
    with open(os.path.join(page.downloads, name), "rb") as f:
        saved = png_pixels(f.read())
    check(saved == shown, "the saved %s is the picture on the page" % name)
    page.click("live-pause")

    # The screenshot: the live view with the pointer's readout, and a file drawn below it.
    sweep = os.path.join(out, "sweep.wav")
    write_wav(sweep, 44100 * 6, sample=lambda t, ch: tone(t, 40 + t * 300 // (44100 * 6), 20) if ch == 0
              else tone(t, 600, 4))
    page.open_file(sweep)
    page.pointer_at("live-canvas", RIGHT_COLUMN, 56)
    time.sleep(0.5)
    page.driver.save_screenshot(os.path.join(out, "page.png"))
    print("screenshot: " + os.path.join(out, "page.png"))


def scenario_devices(page, out):
    page.open()
    page.start_live()
    select = Select(page.driver.find_element(By.ID, "live-device"))
    labels = [o.text for o in select.options]
    check(len(labels) >= 3 and labels[0] == "default" and all(labels[1:]),
          "the browser's microphones, named: " + ", ".join(labels))
    choice = [o for o in select.options if o.text == "Fake Audio Input 1"]
    check(len(choice) == 1, "the fake device 'Fake Audio Input 1' is listed")
    chosen_id = choice[0].get_attribute("value")
    blocks = page.js("return mdctscopePage.blocks")
    select.select_by_value(chosen_id)
    page.wait(lambda: "Fake Audio Input 1" in page.text("live-status") and page.js("return mdctscopePage.blocks") >= 20,
              "recording from the chosen device")
    check(page.js("return localStorage.getItem('mdctscope.device')") == chosen_id, "the choice is stored")
    del blocks
    page.open()  # a reload: the list shows the stored choice, and Start records from it
    page.wait(lambda: Select(page.driver.find_element(By.ID, "live-device")).first_selected_option.get_attribute("value") == chosen_id,
              "the stored choice is selected after a reload")
    page.start_live()
    check("Fake Audio Input 1" in page.text("live-status"), "after a reload: " + page.text("live-status"))
    Select(page.driver.find_element(By.ID, "live-device")).select_by_value("")
    page.wait(lambda: "Fake Default Audio Input" in page.text("live-status"), "back to the default device")
    check(page.js("return localStorage.getItem('mdctscope.device')") is None, "choosing the default forgets the choice")

    # The microphone goes away (as its track ends when it is unplugged).
    page.wait(lambda: page.js("return !!mdctscopePage.capture"), "recording again")
    page.js("mdctscopePage.capture.track.dispatchEvent(new Event('ended'))")
    page.wait(lambda: page.text("live-status").startswith("The microphone went away"), "the loss is said")
    blocks = page.js("return mdctscopePage.blocks")
    time.sleep(0.5)
    check(page.js("return mdctscopePage.blocks") == blocks and page.text("live-start") == "Start",
          "a lost microphone: said, no more rows, Start offered again")

    # A browser that gives 48 kHz whatever the page asks for.
    page.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source":
        "var Real = window.AudioContext; window.AudioContext = function () { return new Real({sampleRate: 48000}); };"})
    page.open()
    page.click("live-start")
    page.wait(lambda: "44,100" in page.text("live-status") and "cannot" in page.text("live-status"), "the refusal")
    check(page.text("live-status") == "This browser cannot record at 44,100 Hz: it offers 48,000 Hz. "
          "The live view needs 44,100 Hz." and page.js("return mdctscopePage.blocks") == 0 and
          "error" in page.driver.find_element(By.ID, "live-status").get_attribute("class"),
          "no 44,100 Hz: said on the page, nothing drawn: " + page.text("live-status"))


def renderer_png(render, wav, out, options=(), name=""):
    png = os.path.join(out, os.path.basename(wav) + name + ".png")
    subprocess.run([render, "--quiet", *options, wav, png], check=True)
    with open(png, "rb") as f:
        return png_pixels(f.read())


def exact_files(out):
    """16-bit 44.1 kHz WAV files the page must draw as mdctscope-render does."""
    g = [0x2545F491]

    def noise(level):
        g[0] = (g[0] * 1103515245 + 12345) & 0x7FFFFFFF
        return (g[0] >> 8) % (2 * level + 1) - level

    files = []
    path = os.path.join(out, "stereo.wav")  # tones, noise and full scale; not a whole number of blocks
    write_wav(path, 3 * 44100 + 333, sample=lambda t, ch: max(-32768, min(32767, tone(t, 93 + 200 * ch, 3000) + noise(40)))
              if t < 100000 else (32767 if (t // 50) % 2 else -32768))
    files.append(path)
    path = os.path.join(out, "mono.wav")  # one channel: both sides
    write_wav(path, 44100, channels=1, sample=lambda t, ch: tone(t, 500, 800) + noise(3))
    files.append(path)
    return files


def check_exact_file(page, render, wav, out, options=(), name=""):
    """The file view of wav equals mdctscope-render's PNG with options (the page's switches set to match)."""
    message = page.open_file(wav)
    said = "the same pixels as mdctscope-render" + (" " + " ".join(options) if options else "")
    check(said in message, "exact file view: " + message)
    expected = renderer_png(render, wav, out, options, name)
    shown = page.canvas_rgb("file-canvas")
    what = os.path.basename(wav) + (" " + " ".join(options) if options else "")
    check(shown[:2] == expected[:2], "%s: %d x %d, as mdctscope-render" % (what, shown[0], shown[1]))
    diff = [y for y in range(expected[1]) if shown[2][y] != expected[2][y]]
    if diff:
        y = diff[0]
        xs = [x for x in range(shown[0]) if shown[2][y][3 * x:3 * x + 3] != expected[2][y][3 * x:3 * x + 3]]
        print("row %d differs at columns %s" % (y, xs[:10]))
    check(not diff, "%s: every row equals mdctscope-render's (differing rows: %s)" % (what, diff[:10]))
    return expected


def scenario_file(page, out, render):
    page.open()
    for wav in exact_files(out):
        check_exact_file(page, render, wav, out)

    # Another rate: the browser decodes and resamples it; the tone still lands in its column.
    other = os.path.join(out, "tone48k.wav")
    write_wav(other, 48000 * 2, rate=48000, sample=lambda t, ch: tone(t, 200, 10, rate=48000))
    message = page.open_file(other)
    check("resampled by it" in message and "not promised to be the same pixels" in message, "another rate: " + message)
    width, height, rows = page.canvas_rgb("file-canvas")
    check(height == math.ceil(2 * 44100 / 1024), "resampled to 44,100 Hz: %d rows" % height)
    red_k, green_k, _, _ = columns_of_peaks(rows[2:-2])
    check(red_k == 200 and green_k == 200, "the 48 kHz tone in column %d / %d" % (red_k, green_k))

    # Not sound: a message, no picture (the previous one goes away).
    bad = [("notes.txt", b"These are notes, not sound.\n" * 20, "notes.txt: not a sound file that this browser can decode"),
           ("short.wav", None, "short.wav: truncated: the header announces")]
    for name, data, expected in bad:
        path = os.path.join(out, name)
        if data is None:
            write_wav(path, 1000, sample=lambda t, ch: t)
            with open(path, "r+b") as f:
                f.truncate(44 + 1000)
        else:
            with open(path, "wb") as f:
                f.write(data)
        message = page.open_file(path)
        check(message.startswith(expected), "message: " + message)
        check(page.js("var c = document.getElementById('file-canvas'); return c.hidden && c.height === 0") and
              page.js("return mdctscopePage.fileRows") == 0 and
              page.driver.find_element(By.ID, "file-save").get_attribute("disabled") is not None,
              name + ": no picture, nothing to save")
        check("error" in page.driver.find_element(By.ID, "file-status").get_attribute("class"),
              name + ": said as an error")


def scenario_file_url(page, out, render):
    page.open()
    check(page.text("live-status").startswith("Not recording"), "from file://, the engine starts")
    check_exact_file(page, render, exact_files(out)[0], out)
    page.start_live()
    rows = page.canvas_rgb("live-canvas")[2][:20]
    red_k, green_k, _, _ = columns_of_peaks(rows)
    check(red_k == LEFT_COLUMN and green_k == RIGHT_COLUMN, "from file://, the live view records the tones")


def log_column(k):
    """The log axis's column of coefficient k's centre frequency: 20 Hz ... 22,050 Hz over 1,024 columns."""
    return int(1024 * math.log(column_hz(k) / 20) / math.log(22050 / 20))


def db_level(magnitude, top_db, range_db):
    """The decibel scale's level of a magnitude by its definition (0 dBFS is 21,369,443)."""
    if magnitude == 0:
        return 0
    db = 20 * math.log10(magnitude / 21369443)
    return max(0, min(255, math.floor((db - (top_db - range_db)) * 256 / range_db)))


# The page's switches and the renderer's options that draw the same picture: the decibel scale at its
# defaults and at a top and range with decimals, the log axis, and both.
SWITCH_CASES = [
    ({"db": True}, ["--scale", "db"]),
    ({"log": True}, ["--frequency", "log"]),
    ({"db": True, "log": True}, ["--scale", "db", "--frequency", "log"]),
    ({"db": True, "log": True, "top": -20.5, "range": 60.25},
     ["--scale", "db", "--top", "-20.5", "--range", "60.25", "--frequency", "log"]),
]


def set_colour(page, db=False, log=False, top=0, range=100):
    """The switches and the dB scale's settings as a user leaves them, applied by one change event."""
    page.js("var d = document; d.getElementById('colour-db').checked = arguments[0];"
            "d.getElementById('colour-log').checked = arguments[1];"
            "d.getElementById('colour-top').value = String(arguments[2]);"
            "d.getElementById('colour-range').value = String(arguments[3]);"
            "d.getElementById('colour-range').dispatchEvent(new Event('change'));", db, log, top, range)
    wanted = {"db": db, "log": log, "top": top, "range": range}
    page.wait(lambda: page.js("return mdctscopePage.colour") == wanted, "the switches are %s" % wanted)


def scenario_switches(page, out, render):
    page.open()
    page.start_live()
    page.click("colour-log")
    page.wait(lambda: "log frequency axis" in page.text("colour-status"), "the log axis is on")
    blocks = page.js("return mdctscopePage.blocks")
    page.wait(lambda: page.js("return mdctscopePage.blocks") > blocks + 25, "rows on the log axis")
    rows = page.canvas_rgb("live-canvas")[2][:20]
    red_k, green_k, _, _ = columns_of_peaks(rows)
    check(abs(red_k - log_column(LEFT_COLUMN)) <= 2 and abs(green_k - log_column(RIGHT_COLUMN)) <= 2,
          "log axis: tones at columns %d and %d (their frequencies' columns %d and %d)"
          % (red_k, green_k, log_column(LEFT_COLUMN), log_column(RIGHT_COLUMN)))
    page.pointer_at("live-canvas", 674, 3)
    check(page.text("live-readout").startswith("column 674: 2,018.5 Hz, row 3: 0.07 s ago"),
          "log readout: " + page.text("live-readout"))

    page.click("colour-log")
    page.click("colour-db")
    page.wait(lambda: page.text("colour-status").startswith("Drawn with the decibel scale"), "the dB scale is on")
    time.sleep(0.5)
    for _ in range(5):  # the newest row and the coefficients it came from, read at one moment
        coeffs, row = page.js("var p = mdctscopePage, d = document.getElementById('live-canvas').getContext('2d')"
                              ".getImageData(0, 0, 1024, 1).data; return [Array.from(p.engine.coeffs),"
                              " Array.from(d)];")
        for k in (LEFT_COLUMN, LEFT_COLUMN + 5, RIGHT_COLUMN):
            for ch in (0, 1):
                level = row[4 * k + ch]
                expected = db_level(abs(coeffs[1024 * ch + k]), 0, 100)
                if abs(level - expected) > 1:
                    fail("dB scale: column %d channel %d has level %d, the definition %d" % (k, ch, level, expected))
        time.sleep(0.1)
    check(True, "dB scale: the levels of the dB definition (within one level, at the band edges) at the tones "
          "and beside them, on both channels")

    # The file view follows the switches, with mdctscope-render's pixels for the same options; without
    # them it is mdctscope-render's plain picture again.
    wav = exact_files(out)[0]
    linear = renderer_png(render, wav, out)
    for colour, options in SWITCH_CASES:
        set_colour(page, **colour)
        mapped = check_exact_file(page, render, wav, out, options, "-" + "-".join(o.lstrip("-") for o in options))
        check(mapped[2] != linear[2], " ".join(options) + ": the picture differs from the linear one")
    check("drawn with the decibel scale (-20.5 dB at full brightness, 60.25 dB range)" in page.text("file-status"),
          "the page names the mapping: " + page.text("file-status"))
    set_colour(page, db=True)
    page.js("mdctscopePage.fileMessage = ''")
    page.click("colour-db")
    page.wait(lambda: page.js("return mdctscopePage.fileMessage") != "", "the file drawn again")
    check(page.canvas_rgb("file-canvas")[2] == linear[2], "switched back: mdctscope-render's pixels again")

    # Remembered: a reload restores the switches.
    page.click("colour-log")
    page.open()
    check(page.js("return document.getElementById('colour-log').checked && !document.getElementById('colour-db').checked"),
          "the switches restored after a reload")
    # A range out of bounds: said, and the mapping stays.
    page.click("colour-db")
    page.js("var r = document.getElementById('colour-range'); r.value = '500'; r.dispatchEvent(new Event('change'))")
    check(page.text("colour-status") == "The range of the decibel scale must lie between 0.01 and 200 dB.",
          "a range of 500 dB is refused: " + page.text("colour-status"))
    check(page.js("return JSON.parse(localStorage.getItem('mdctscope.colour')).range") == 100,
          "the refused range is not remembered")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--page", required=True)
    parser.add_argument("--render", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("scenario", choices=["live", "devices", "file", "file_url", "switches"])
    args = parser.parse_args()
    out = os.path.abspath(os.path.join(args.out, args.scenario))
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    if args.scenario in ("file", "file_url", "switches") and not os.access(args.render, os.X_OK):
        fail("no mdctscope-render at %s (build the default tree: cmake --build --preset default)" % args.render)

    mic = os.path.join(out, "mic.wav")
    write_wav(mic, 44100 * 20, sample=lambda t, ch: tone(t, RIGHT_COLUMN if ch else LEFT_COLUMN, TONE_LEVEL))
    server = None
    if args.scenario == "file_url":
        base = "file://" + os.path.abspath(args.page) + "/"
    else:
        server, base = serve(os.path.abspath(args.page))
    page = Page(args, mic, base)
    try:
        if args.scenario == "live":
            scenario_live(page, out)
        elif args.scenario == "devices":
            scenario_devices(page, out)
        elif args.scenario == "file":
            scenario_file(page, out, args.render)
        elif args.scenario == "switches":
            scenario_switches(page, out, args.render)
        else:
            scenario_file_url(page, out, args.render)
        errors = [e for e in page.driver.get_log("browser") if e["level"] == "SEVERE"]
        check(not errors, "no errors in the browser's console: %s" % errors)
    finally:
        page.close()
        if server:
            server.shutdown()
    print("PASS")


if __name__ == "__main__":
    main()
