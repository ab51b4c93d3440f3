"""The Python module mdctscope against the engine's exact values and frozen hash, the renderer's own
pictures of the same files, bad arguments, and the GIL released during a transform.

Environment (set by CMake): PYTHONPATH holds the built module; LIB_TEST_STREAM the engine tests' regression
stream (write_stream); MDCTSCOPE_RENDER the mdctscope-render program; MDCTSCOPE_README the README, whose
Python examples run here."""
import os
import re
import struct
import subprocess
import sys
import threading
import wave
import zlib

import numpy as np
import pytest

import mdctscope

FRAMES = 1024


def fnv1a(data, h=14695981039346656037):
    for byte in data:
        h = ((h ^ byte) * 1099511628211) & 0xFFFFFFFFFFFFFFFF
    return h


def write_wav(path, samples, rate=44100, width=2):
    """samples: int array of shape (frames, channels); width 2 (int16) or 3 (24-bit) bytes per sample."""
    samples = np.asarray(samples)
    with wave.open(str(path), "wb") as w:
        w.setnchannels(samples.shape[1])
        w.setsampwidth(width)
        w.setframerate(rate)
        if width == 2:
            w.writeframes(samples.astype("<i2").tobytes())
        else:
            raw = samples.astype("<i4").reshape(-1).view(np.uint8).reshape(-1, 4)[:, :3]
            w.writeframes(raw.tobytes())


def read_png_rgb(path):
    """An 8-bit RGB PNG as an array (height, width, 3): the chunks, zlib, the five row filters."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, idat = 8, b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at : at + 8])
        body = data[at + 8 : at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour_type = struct.unpack(">IIBB", body[:10])
            assert (depth, colour_type) == (8, 2)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw = zlib.decompress(idat)
    stride = 3 * width
    out = np.zeros((height, stride), np.int32)
    prev = np.zeros(stride, np.int32)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = np.frombuffer(raw, np.uint8, stride, y * (stride + 1) + 1).astype(np.int32)
        if kind == 0:
            row = line
        elif kind == 2:
            row = (line + prev) & 255
        else:  # sub, average, Paeth: left to right
            row = line.copy()
            for x in range(stride):
                a = row[x - 3] if x >= 3 else 0
                b = prev[x]
                c = prev[x - 3] if x >= 3 else 0
                if kind == 1:
                    p = a
                elif kind == 3:
                    p = (a + b) >> 1
                else:
                    pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                    p = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                row[x] = (row[x] + p) & 255
        out[y] = row
        prev = row
    return out.reshape(height, width, 3).astype(np.uint8)


def render_png(sound, tmp_path):
    png = tmp_path / (sound.stem + ".png")
    subprocess.run([os.environ["MDCTSCOPE_RENDER"], "--quiet", str(sound), str(png)], check=True)
    return read_png_rgb(png)


# ---- exact values ----

SILENCE = np.zeros((FRAMES, 2), np.int16)
FULL_SCALE = np.tile(np.array([[32767, -32768]], np.int16), (FRAMES, 1))


@pytest.mark.parametrize(
    "blocks, count, spots",
    [
        # silence as the first block: count 23, out[0..7] and out[1020..1023], both channels
        ([SILENCE], 23, {0: 32, 1: -58, 2: 19, 3: 19, 4: -12, 5: -12, 6: 8, 7: 8, 1020: -1, 1021: -1, 1022: 0, 1023: 0}),
        # silence after silence: count 22, out[0] = 180, every other -1 or 0 (checked below)
        ([SILENCE, SILENCE], 22, {0: 180}),
    ],
    ids=["silence first", "silence after silence"],
)
def test_silence_exact(blocks, count, spots):
    coeffs, exps = mdctscope.Engine().transform(np.concatenate(blocks), exponents=True)
    last = coeffs[-1]
    assert (-(exps[-1] + 2) == count).all()
    for k, v in spots.items():
        assert (last[:, k] == v).all(), k
    if len(blocks) == 2:
        assert set(np.unique(last[:, 1:])) <= {-1, 0}
    else:
        assert last.max() <= 32 and last.min() >= -58


def test_constant_full_scale_exact():
    coeffs, exps = mdctscope.Engine().transform(np.stack([FULL_SCALE, FULL_SCALE]), exponents=True)
    assert list(-(exps[1] + 2)) == [5, 5]
    assert coeffs[1, 0, 0] == 23726023 and coeffs[1, 1, 0] == -23726386
    assert not coeffs[1, :, 1:].any()


def test_frozen_stream_hash():
    """The engine tests' frozen hash of the regression stream: exponent and coefficients per block and
    channel, through one Engine in three calls of different lengths."""
    samples = np.fromfile(os.environ["LIB_TEST_STREAM"], dtype=np.int16).reshape(-1, FRAMES, 2)
    assert samples.shape[0] == 360
    engine = mdctscope.Engine()
    parts = [engine.transform(samples[a:b], exponents=True) for a, b in [(0, 1), (1, 200), (200, 360)]]
    coeffs = np.concatenate([p[0] for p in parts])
    exps = np.concatenate([p[1] for p in parts])
    assert coeffs[5, 1, 0] == -23726386 and coeffs[120, 0, 1] == -23412822
    words = np.concatenate([exps[:, :, None], coeffs], axis=2).astype("<i4")
    assert fnv1a(words.tobytes()) == 0x6D2B8F9E52CFD16B


def test_shapes_layouts_and_reset():
    rng = np.random.default_rng(7)
    samples = rng.integers(-32768, 32768, size=(3, FRAMES, 2), dtype=np.int16)
    reference = mdctscope.Engine().transform(samples)
    assert reference.shape == (3, 2, FRAMES) and reference.dtype == np.int32
    assert (mdctscope.Engine().transform(samples.reshape(3 * FRAMES, 2)) == reference).all()
    fortran = np.asfortranarray(samples.reshape(3 * FRAMES, 2))
    assert (mdctscope.Engine().transform(fortran) == reference).all()
    engine = mdctscope.Engine()
    engine.transform(samples[2:])
    engine.reset()
    assert (engine.transform(samples) == reference).all()
    assert mdctscope.Engine().transform(np.zeros((0, 2), np.int16)).shape == (0, 2, FRAMES)
    out = np.full((3, 2, FRAMES), 12345, np.int32)
    assert mdctscope.Engine().transform(samples, out=out) is out and (out == reference).all()


@pytest.mark.parametrize(
    "out, error",
    [
        (np.zeros((3, 2, FRAMES), np.int64), TypeError),
        ([[[0] * FRAMES] * 2] * 3, TypeError),
        (np.zeros((2, 2, FRAMES), np.int32), ValueError),
        (np.zeros((3, FRAMES, 2), np.int32), ValueError),
        (np.zeros((3, 2, 2 * FRAMES), np.int32)[:, :, ::2], ValueError),
        (np.zeros((3, 2, FRAMES), np.int32, order="F"), ValueError),
    ],
    ids=["int64", "list", "2 blocks", "(3,1024,2)", "strided", "Fortran"],
)
def test_transform_out_rejects(out, error):
    samples = np.zeros((3, FRAMES, 2), np.int16)
    with pytest.raises(error):
        mdctscope.Engine().transform(samples, out=out)


def test_transform_out_read_only_or_overlapping():
    samples = np.zeros((3, FRAMES, 2), np.int16)
    frozen = np.zeros((3, 2, FRAMES), np.int32)
    frozen.flags.writeable = False
    with pytest.raises(ValueError):
        mdctscope.Engine().transform(samples, out=frozen)
    shared = np.zeros(3 * 2 * FRAMES, np.int32)
    with pytest.raises(ValueError):
        mdctscope.Engine().transform(shared.view(np.int16).reshape(6, FRAMES, 2)[:3], out=shared.reshape(3, 2, FRAMES))


# ---- bad arguments ----

@pytest.mark.parametrize(
    "samples, error",
    [
        (np.zeros((FRAMES, 2), np.float32), TypeError),
        (np.zeros((FRAMES, 2), np.int32), TypeError),
        (np.zeros((FRAMES, 2), np.uint16), TypeError),
        ([[0, 0]] * FRAMES, TypeError),
        (np.zeros((1000, 2), np.int16), ValueError),
        (np.zeros((FRAMES, 3), np.int16), ValueError),
        (np.zeros((2, FRAMES, 1), np.int16), ValueError),
        (np.zeros(2 * FRAMES, np.int16), ValueError),
        (np.zeros((1, FRAMES, 2, 1), np.int16), ValueError),
    ],
    ids=["float32", "int32", "uint16", "list", "1000 frames", "3 channels", "(2,1024,1)", "1-D", "4-D"],
)
def test_transform_rejects(samples, error):
    with pytest.raises(error):
        mdctscope.Engine().transform(samples)


@pytest.mark.parametrize(
    "coeffs, scale, error",
    [
        (np.zeros((1, 2, FRAMES), np.int16), "linear", TypeError),
        (np.zeros((1, 2, FRAMES), np.int64), "linear", TypeError),
        (np.zeros((1, FRAMES, 2), np.int32), "linear", ValueError),
        (np.zeros((2, FRAMES), np.int32), "linear", ValueError),
        (np.zeros((1, 2, FRAMES), np.int32), "bright", ValueError),
        (np.zeros((1, 2, FRAMES), np.int32), "dB", ValueError),
    ],
    ids=["int16", "int64", "(1,1024,2)", "2-D", "unknown scale", "dB in capitals"],
)
def test_colour_rejects(coeffs, scale, error):
    with pytest.raises(error):
        mdctscope.colour(coeffs, scale=scale)


def test_read_rejects(tmp_path):
    with pytest.raises(FileNotFoundError):
        mdctscope.read(str(tmp_path / "missing.wav"))
    text = tmp_path / "notes.wav"
    text.write_text("not a sound\n")
    with pytest.raises(ValueError, match="notes.wav: not a sound file"):
        mdctscope.read(str(text))
    empty = tmp_path / "empty.wav"
    write_wav(empty, np.zeros((0, 2), np.int16))
    with pytest.raises(ValueError, match="no audio frames"):
        mdctscope.read(str(empty))


# ---- colours and files, against the renderer ----

def test_colour_linear_levels():
    cases = [(0, 0), (31, 0), (-32, 1), (8159, 254), (8160, 255), (2**31 - 1, 255), (-(2**31), 255)]
    coeffs = np.zeros((1, 2, FRAMES), np.int32)
    for k, (c, _) in enumerate(cases):
        coeffs[0, 0, k] = c
        coeffs[0, 1, 500 + k] = c
    rgb = mdctscope.colour(coeffs)
    assert rgb.shape == (1, FRAMES, 3) and rgb.dtype == np.uint8
    for k, (_, level) in enumerate(cases):
        assert tuple(rgb[0, k]) == (level, 0, 0)
        assert tuple(rgb[0, 500 + k]) == (0, level, 0)
    assert not rgb[0, :, 2].any()


FULL_SCALE_MAGNITUDE = 21369443  # 0 dBFS: the largest magnitude a full-scale sine gives


@pytest.mark.parametrize("top, range_db", [(0, 100), (-6.5, 60), (20, 0.5), (-120.25, 200)])
def test_colour_db_levels(top, range_db):
    """Against the definition in double precision: level = floor(256 * (dB - (top - range)) / range),
    0 ... 255, dB = 20 log10(|c| / 0 dBFS); magnitudes within 1e-9 level of a boundary are left out."""
    rng = np.random.default_rng(3)
    magnitudes = np.unique(np.concatenate([[0, 1, 2, 2**31 - 1], np.round(2 ** rng.uniform(0, 31, 4000))]))
    with np.errstate(divide="ignore", invalid="ignore"):  # magnitude 0: -inf dB, level 0
        x = (20 * np.log10(magnitudes / FULL_SCALE_MAGNITUDE) - (top - range_db)) * 256 / range_db
        keep = ~(np.abs(x - np.round(x)) < 1e-9)
    magnitudes, x = magnitudes[keep], x[keep]
    expected = np.clip(np.floor(x), 0, 255).astype(np.uint8)
    blocks = -(-magnitudes.size // FRAMES)
    coeffs = np.zeros((blocks, 2, FRAMES), np.int32)
    coeffs[:, 0].flat[: magnitudes.size] = magnitudes.astype(np.int64)
    coeffs[:, 1].flat[: magnitudes.size] = -magnitudes.astype(np.int64)  # the sign does not count
    rgb = mdctscope.colour(coeffs, scale="db", top=top, range=range_db)
    assert (rgb[:, :, 0].reshape(-1)[: magnitudes.size] == expected).all()
    assert (rgb[:, :, 1].reshape(-1)[: magnitudes.size] == expected).all()
    assert not rgb[:, :, 2].any()


@pytest.mark.parametrize(
    "top, range_db", [(60.01, 100), (-200.01, 100), (0, 0), (0, 200.01), (0.001, 100), (float("nan"), 100)]
)
def test_colour_db_rejects(top, range_db):
    with pytest.raises(ValueError):
        mdctscope.colour(np.zeros((1, 2, FRAMES), np.int32), scale="db", top=top, range=range_db)


def test_read_equals_engine_and_renderer(tmp_path):
    """16-bit 44.1 kHz stereo is read as it is: the coefficients of the samples themselves; and the colours
    of what read gives are mdctscope-render's picture of the file, row for row."""
    rng = np.random.default_rng(11)
    t = np.arange(5 * FRAMES + 300)
    left = 9000 * np.sin(2 * np.pi * 440 * t / 44100) + rng.normal(0, 300, t.size)
    right = rng.integers(-2000, 2000, t.size)
    samples = np.stack([left, right], axis=1).round().astype(np.int16)
    sound = tmp_path / "stereo.wav"
    write_wav(sound, samples)
    coeffs = mdctscope.read(str(sound))
    padded = np.zeros((6 * FRAMES, 2), np.int16)
    padded[: samples.shape[0]] = samples
    assert coeffs.shape == (6, 2, FRAMES)
    assert (coeffs == mdctscope.Engine().transform(padded)).all()
    assert (mdctscope.colour(coeffs) == render_png(sound, tmp_path)).all()


def render_npy(sound, tmp_path, options):
    npy = tmp_path / (sound.stem + ".npy")
    subprocess.run([os.environ["MDCTSCOPE_RENDER"], "--quiet", *options, str(sound), str(npy)], check=True)
    return np.load(npy)


@pytest.fixture(scope="module")
def three_channels(tmp_path_factory):
    """3.2 s of three different channels at 48 kHz (resampled), 16-bit."""
    rng = np.random.default_rng(9)
    t = np.arange(int(3.2 * 48000))
    channels = [6000 * np.sin(2 * np.pi * f * t / 48000) + rng.normal(0, 200, t.size) for f in (300, 2000, 9000)]
    path = tmp_path_factory.mktemp("sound") / "three.wav"
    write_wav(path, np.stack(channels, 1).round().astype(np.int16), rate=48000)
    return path


@pytest.mark.parametrize(
    "kwargs, options",
    [
        ({}, []),
        ({"start": 1.5}, ["-S", "1.5"]),
        ({"start": "0:01.25", "duration": 0.5}, ["-S", "0:01.25", "-d", "0.5"]),
        ({"duration": "1"}, ["-d", "1"]),
        ({"channels": (3, 1)}, ["-c", "3,1"]),
        ({"start": 2, "duration": 10, "channels": [2, 2]}, ["-S", "2", "-d", "10", "-c", "2,2"]),
    ],
    ids=["whole", "start", "start and duration", "duration", "channels", "all three"],
)
def test_read_equals_the_renderers_npy(three_channels, tmp_path, kwargs, options):
    """read with a range and channels gives the coefficients that mdctscope-render writes as .npy for the
    same file and options, bit for bit."""
    coeffs = mdctscope.read(str(three_channels), **kwargs)
    assert coeffs.shape[0] > 0
    assert np.array_equal(coeffs, render_npy(three_channels, tmp_path, options))


@pytest.mark.parametrize(
    "kwargs, error",
    [
        ({"start": 4}, ValueError),
        ({"start": -1}, ValueError),
        ({"start": "1:75"}, ValueError),
        ({"duration": 0}, ValueError),
        ({"start": [1]}, TypeError),
        ({"channels": (4, 1)}, ValueError),
        ({"channels": (0, 1)}, ValueError),
        ({"channels": 2}, TypeError),
        ({"channels": (1, 2, 3)}, TypeError),
    ],
    ids=["start past the end", "negative start", "bad time", "zero duration", "start a list",
         "no channel 4", "channel 0", "channels a number", "three channels"],
)
def test_read_range_rejects(three_channels, kwargs, error):
    with pytest.raises(error):
        mdctscope.read(str(three_channels), **kwargs)


def test_read_truncated_as_the_renderer(tmp_path):
    """A WAV file cut short of what its header announces: what it holds, as the renderer draws it, and a
    warning that says so."""
    t = np.arange(3 * FRAMES)
    samples = np.stack([5000 * np.sin(t / 5), 5000 * np.cos(t / 11)], 1).astype(np.int16)
    sound = tmp_path / "cut.wav"
    write_wav(sound, samples)
    data = sound.read_bytes()
    sound.write_bytes(data[: len(data) - 4 * 1500])
    with pytest.warns(RuntimeWarning, match="cut.wav: truncated"):
        coeffs = mdctscope.read(str(sound))
    assert coeffs.shape[0] == 2
    assert (mdctscope.colour(coeffs) == render_png(sound, tmp_path)).all()


def test_read_converts_as_the_renderer(tmp_path):
    """Mono 24-bit at 48 kHz: both channels, resampled, converted to 16-bit as the renderer does."""
    t = np.arange(3 * 48000 // 4)
    mono = (3000000 * np.sin(2 * np.pi * 1000 * t / 48000)).round().astype(np.int32)[:, None]
    sound = tmp_path / "mono48k.wav"
    write_wav(sound, mono, rate=48000, width=3)
    coeffs = mdctscope.read(str(sound))
    assert (coeffs[:, 0] == coeffs[:, 1]).all()
    assert (mdctscope.colour(coeffs) == render_png(sound, tmp_path)).all()


# ---- threads ----

def test_transform_releases_the_gil():
    """A transform on another thread lets this thread run before it returns. The switch interval is made
    long, so that this thread gets the GIL back only when the other one gives it up: the transform does so
    at once if it releases the GIL, and otherwise only when it has finished."""
    samples = np.zeros((4000, FRAMES, 2), np.int16)
    calling = threading.Event()
    finished = []

    def work():
        calling.set()
        mdctscope.Engine().transform(samples)
        finished.append(True)

    interval = sys.getswitchinterval()
    sys.setswitchinterval(30.0)
    try:
        worker = threading.Thread(target=work)
        worker.start()
        calling.wait()
        ran_during_transform = not finished
        worker.join()
    finally:
        sys.setswitchinterval(interval)
    assert ran_during_transform


def test_engines_on_threads_as_one_after_the_other():
    rng = np.random.default_rng(5)
    streams = [rng.integers(-32768, 32768, size=(200, FRAMES, 2), dtype=np.int16) for _ in range(4)]
    alone = [mdctscope.Engine().transform(s) for s in streams]
    together = [None] * 4

    def work(i):
        together[i] = mdctscope.Engine().transform(streams[i])

    threads = [threading.Thread(target=work, args=(i,)) for i in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for a, b in zip(alone, together):
        assert (a == b).all()


# ---- the README's examples ----

def readme_examples(language):
    text = open(os.environ["MDCTSCOPE_README"], encoding="utf-8").read()
    section = text.split("## Using the engine from C and Python", 1)[1].split("\n## ", 1)[0]
    return re.findall(r"```" + language + r"\n(.*?)```", section, re.S)


def test_readme_python_examples(tmp_path, monkeypatch):
    examples = readme_examples("python")
    assert examples
    monkeypatch.chdir(tmp_path)
    t = np.arange(44100)
    write_wav(tmp_path / "sound.wav", np.stack([8000 * np.sin(t / 7), 8000 * np.sin(t / 3)], 1).astype(np.int16))
    for code in examples:
        exec(compile(code, "README.md", "exec"), {})
