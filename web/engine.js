// The engine on the page: starts the WebAssembly module (mdctscope.wasm, whose bytes mdctscope-wasm.js
// carries as base64) and wraps its exports (web/web_api.cpp). A block is 1,024 stereo frames, 2,048
// interleaved 16-bit values, left first; every step gives one row of 1,024 pixels as canvas bytes (RGBA):
// red from the left channel, green from the right, level = min(|c| / 32, 255), or, once setColour has
// chosen them, the decibel scale and the log frequency axis of the native programs (colour.h).
//
// A classic script, not an ES module, so that the page also runs from file:// (where Chromium loads no
// module script); under node (the tests) it is a CommonJS module.
'use strict';

var MdctscopeEngine = (function () {
    var WIDTH = 1024;         // columns: MDCT coefficients 0 ... 1,023
    var LIVE_HEIGHT = 512;    // rows of the live picture
    var BLOCK_FRAMES = 1024;  // frames per block
    var RATE = 44100;         // the engine's sample rate, Hz
    var LOG_LOW_HZ = 20;      // the log frequency axis: 20 Hz ... 22,050 Hz over the 1,024 columns
    var LOG_HIGH_HZ = 22050;
    var TOP_DEFAULT_DB = 0;   // the decibel scale: level 255 at 0 dBFS, level 0 100 dB below
    var RANGE_DEFAULT_DB = 100;

    function base64Bytes(text) {
        if (typeof atob === 'function') {
            var binary = atob(text);
            var bytes = new Uint8Array(binary.length);
            for (var i = 0; i < binary.length; i++) {
                bytes[i] = binary.charCodeAt(i);
            }
            return bytes;
        }
        return new Uint8Array(Buffer.from(text, 'base64'));
    }

    // The engine from the module's bytes (default: the embedded copy). Resolves to an object whose arrays
    // are views of the module's memory, which never grows: write `block`, call step() or liveStep(), read
    // `row`, `livePicture`, `coeffs` (left then right, 1,024 each) and `exponents`.
    function create(bytes) {
        if (!bytes) {
            bytes = base64Bytes(MDCTSCOPE_WASM_BASE64);
        }
        return WebAssembly.instantiate(bytes, {}).then(function (result) {
            var x = result.instance.exports;
            x._initialize();
            x.web_reset();
            var buffer = x.memory.buffer;
            return {
                reset: x.web_reset,
                colour: x.web_colour,
                step: x.web_step,
                liveStep: x.web_live_step,
                block: new Int16Array(buffer, x.web_block(), 2 * BLOCK_FRAMES),
                row: new Uint8ClampedArray(buffer, x.web_row(), 4 * WIDTH),
                livePicture: new Uint8ClampedArray(buffer, x.web_live_picture(), 4 * WIDTH * LIVE_HEIGHT),
                coeffs: new Int32Array(buffer, x.web_coeffs(), 2 * WIDTH),
                exponents: new Int32Array(buffer, x.web_exponents(), 2),
            };
        });
    }

    // A sample of the browser's audio (-1 ... 1) as a 16-bit value: s = x * 32,768 rounded to nearest,
    // ties to even, clamped to -32,768 ... 32,767; NaN gives 0. The renderer converts decoded files so.
    function toInt16(x) {
        var v = x * 32768;
        if (!(v === v)) {
            return 0;
        }
        if (v >= 32767) {
            return 32767;
        }
        if (v <= -32768) {
            return -32768;
        }
        var r = Math.round(v);  // ties upwards; make them even
        if (r - v === 0.5 && (r & 1) !== 0) {
            r -= 1;
        }
        return r;
    }

    // The whole-file picture, as mdctscope-render draws it: the engine from its start state, one row per
    // block from the file's start, first block on top, the last block padded with silence.
    // sample(frame, channel) gives the 16-bit values of frames 0 ... frames - 1. Returns the RGBA bytes of
    // WIDTH x ceil(frames / 1,024) pixels.
    function renderFile(engine, frames, sample) {
        var blocks = Math.ceil(frames / BLOCK_FRAMES);
        var pixels = new Uint8ClampedArray(4 * WIDTH * blocks);
        engine.reset();
        for (var b = 0; b < blocks; b++) {
            var start = b * BLOCK_FRAMES;
            var count = Math.min(BLOCK_FRAMES, frames - start);
            var block = engine.block;
            for (var t = 0; t < count; t++) {
                block[2 * t] = sample(start + t, 0);
                block[2 * t + 1] = sample(start + t, 1);
            }
            block.fill(0, 2 * count);
            engine.step();
            pixels.set(engine.row, 4 * WIDTH * b);
        }
        return pixels;
    }

    // The colour mapping of the engine's rows from now on: {db, log, top, range} (top and range in dB, at
    // most two decimals; the defaults 0 and 100). Returns null, or a message for the page when a value is
    // out of range (the mapping then stays as it was).
    function setColour(engine, colour) {
        var top = colour.top === undefined ? TOP_DEFAULT_DB : colour.top;
        var range = colour.range === undefined ? RANGE_DEFAULT_DB : colour.range;
        var result = engine.colour(colour.db ? 1 : 0, colour.log ? 1 : 0, Math.round(top * 100), Math.round(range * 100));
        if (result === 3) {
            return 'The top of the decibel scale must lie between -200 and +60 dB.';
        }
        if (result === 4) {
            return 'The range of the decibel scale must lie between 0.01 and 200 dB.';
        }
        return result === 0 ? null : 'Unknown colour mapping (' + result + ').';
    }

    // The frequency that column k stands for, Hz: coefficient k's, (k + 1/2) * 44,100 / 2,048, or on the
    // log axis the middle of the column's band, 20 * (22,050 / 20)^((k + 1/2) / 1,024).
    function columnHz(k, log) {
        if (log) {
            return LOG_LOW_HZ * Math.pow(LOG_HIGH_HZ / LOG_LOW_HZ, (k + 0.5) / WIDTH);
        }
        return (k + 0.5) * RATE / (2 * BLOCK_FRAMES);
    }

    return {
        WIDTH: WIDTH,
        LIVE_HEIGHT: LIVE_HEIGHT,
        BLOCK_FRAMES: BLOCK_FRAMES,
        RATE: RATE,
        base64Bytes: base64Bytes,
        create: create,
        toInt16: toInt16,
        renderFile: renderFile,
        setColour: setColour,
        TOP_DEFAULT_DB: TOP_DEFAULT_DB,
        RANGE_DEFAULT_DB: RANGE_DEFAULT_DB,
        columnHz: columnHz,
    };
})();

if (typeof module === 'object' && module.exports) {
    module.exports = MdctscopeEngine;
}
