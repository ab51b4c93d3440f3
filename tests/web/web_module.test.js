// The page's engine under node's test runner: the WebAssembly module through its exports and engine.js,
// the WAV reader and the sample conversion. The engine's own tests (hashes, exact values, references) run
// on the same build as tests/engine under node's WASI; these check what the page adds on top.
// MDCTSCOPE_WEB_DIR names the page's folder (build/wasm/mdctscope-web).
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');

const dir = process.env.MDCTSCOPE_WEB_DIR;
assert.ok(dir, 'MDCTSCOPE_WEB_DIR names the page folder');
const E = require(path.join(dir, 'engine.js'));
const Wav = require(path.join(dir, 'wav.js'));
const wasm = fs.readFileSync(path.join(dir, 'mdctscope.wasm'));

function constantBlock(engine, left, right) {
    for (let t = 0; t < E.BLOCK_FRAMES; t++) {
        engine.block[2 * t] = left;
        engine.block[2 * t + 1] = right;
    }
}

// The pixel of row `row`, column k of RGBA bytes 1,024 wide.
function pixel(bytes, row, k) {
    return Array.from(bytes.subarray(4 * (row * E.WIDTH + k), 4 * (row * E.WIDTH + k) + 4));
}

test('the module imports nothing and the page carries the same bytes', () => {
    assert.deepStrictEqual(WebAssembly.Module.imports(new WebAssembly.Module(wasm)), []);
    const script = fs.readFileSync(path.join(dir, 'mdctscope-wasm.js'), 'utf8');
    const embedded = /MDCTSCOPE_WASM_BASE64 = "([^"]*)"/.exec(script)[1];
    assert.ok(Buffer.from(E.base64Bytes(embedded)).equals(wasm));
});

test('exact coefficients and colour rows through the exports', async () => {
    const engine = await E.create(wasm);
    // A silent first block (the engine's exact values): shift count 23, so the exponent is -25.
    constantBlock(engine, 0, 0);
    engine.step();
    const head = [32, -58, 19, 19, -12, -12, 8, 8];
    for (let ch = 0; ch < 2; ch++) {
        assert.strictEqual(engine.exponents[ch], -25);
        assert.deepStrictEqual(Array.from(engine.coeffs.subarray(ch * 1024, ch * 1024 + 8)), head);
        assert.deepStrictEqual(Array.from(engine.coeffs.subarray(ch * 1024 + 1020, ch * 1024 + 1024)), [-1, -1, 0, 0]);
    }
    // 32 and -58 are level 1 on both sides; 19 is level 0; blue 0, opaque.
    assert.deepStrictEqual(pixel(engine.row, 0, 0), [1, 1, 0, 255]);
    assert.deepStrictEqual(pixel(engine.row, 0, 1), [1, 1, 0, 255]);
    assert.deepStrictEqual(pixel(engine.row, 0, 2), [0, 0, 0, 255]);

    // Full scale, opposite signs, over two blocks from the start state.
    engine.reset();
    constantBlock(engine, 32767, -32768);
    engine.step();
    engine.step();
    assert.deepStrictEqual([engine.coeffs[0], engine.coeffs[1024]], [23726023, -23726386]);
    assert.ok(engine.coeffs.every((c, i) => i % 1024 === 0 || c === 0));
    assert.deepStrictEqual(pixel(engine.row, 0, 0), [255, 255, 0, 255]);
    assert.deepStrictEqual(pixel(engine.row, 0, 1), [0, 0, 0, 255]);
});

test('the live picture: newest row on top, older rows moving down, never written rows black', async () => {
    const engine = await E.create(wasm);
    const rows = [];
    for (const level of [0, 32767, -20000]) {
        constantBlock(engine, level, level >> 1);
        engine.liveStep();
        rows.push(Array.from(engine.row));
    }
    const picture = engine.livePicture;
    for (let i = 0; i < 3; i++) {
        assert.deepStrictEqual(Array.from(picture.subarray(4 * E.WIDTH * i, 4 * E.WIDTH * (i + 1))), rows[2 - i], 'row ' + i);
    }
    for (const row of [3, 200, 511]) {
        for (const k of [0, 1, 1023]) {
            assert.deepStrictEqual(pixel(picture, row, k), [0, 0, 0, 255]);
        }
    }
    // 512 further blocks push the three rows out: the first of them is now the bottom row.
    constantBlock(engine, 0, 0);
    engine.liveStep();
    const first = Array.from(engine.row);
    for (let i = 1; i < 512; i++) {
        engine.liveStep();
    }
    assert.notDeepStrictEqual(first, rows[2]);
    assert.deepStrictEqual(Array.from(picture.subarray(4 * E.WIDTH * 511, 4 * E.WIDTH * 512)), first);
});

test('reset returns to the start state; two instances are independent', async () => {
    const a = await E.create(wasm);
    const b = await E.create(wasm);
    const run = (engine) => {
        const out = [];
        for (let i = 0; i < 4; i++) {
            for (let t = 0; t < 2048; t++) {
                engine.block[t] = ((t * 7919 + i * 104729) % 65536) - 32768;
            }
            engine.step();
            out.push(Array.from(engine.coeffs));
        }
        return out;
    };
    const first = run(a);
    constantBlock(b, 1234, -4321);  // b's history differs from a's ...
    b.step();
    a.reset();
    assert.deepStrictEqual(run(a), first);  // ... and a's rerun after reset is unaffected by b
    b.reset();
    assert.deepStrictEqual(run(b), first);
});

test('the file picture: one row per block, the last block padded with silence', async () => {
    const engine = await E.create(wasm);
    const frames = 1500;
    const sample = (frame, channel) => ((frame * 31 + channel * 17) % 2001) - 1000;
    const pixels = E.renderFile(engine, frames, sample);
    assert.strictEqual(pixels.length, 4 * E.WIDTH * 2);
    engine.reset();
    const expected = [];
    for (let b = 0; b < 2; b++) {
        for (let t = 0; t < 1024; t++) {
            const f = b * 1024 + t;
            engine.block[2 * t] = f < frames ? sample(f, 0) : 0;
            engine.block[2 * t + 1] = f < frames ? sample(f, 1) : 0;
        }
        engine.step();
        expected.push(...engine.row);
    }
    assert.deepStrictEqual(Array.from(pixels), expected);
});

test('samples of the browser become 16-bit values as the renderer converts them', () => {
    const step = 1 / 32768;
    const cases = [
        [0, 0], [0.5 * step, 0], [1.5 * step, 2], [2.5 * step, 2], [-0.5 * step, 0], [-1.5 * step, -2],
        [-2.5 * step, -2], [0.49 * step, 0], [0.51 * step, 1], [1, 32767], [32767 * step, 32767], [-1, -32768],
        [2, 32767], [-2, -32768], [NaN, 0], [Infinity, 32767], [-Infinity, -32768],
    ];
    for (const [x, s] of cases) {
        assert.strictEqual(E.toInt16(x) + 0, s, 'x = ' + x);
    }
});

// A WAV file: fmt fields, the data chunk's bytes and its announced length (default: its real length).
function wav({tag = 1, channels = 2, rate = 44100, bits = 16, frames = 3, extensible = null, announced = null,
              before = null, data = null}) {
    const blockAlign = channels * bits / 8;
    const body = data || Buffer.alloc(frames * blockAlign);
    if (!data) {
        for (let i = 0; i < body.length / 2; i++) {
            body.writeInt16LE(i * 1000 - 7000, 2 * i);
        }
    }
    const fmt = Buffer.alloc(extensible === null ? 16 : 40);
    fmt.writeUInt16LE(extensible === null ? tag : 0xfffe, 0);
    fmt.writeUInt16LE(channels, 2);
    fmt.writeUInt32LE(rate, 4);
    fmt.writeUInt32LE(rate * blockAlign, 8);
    fmt.writeUInt16LE(blockAlign, 12);
    fmt.writeUInt16LE(bits, 14);
    if (extensible !== null) {
        fmt.writeUInt16LE(22, 16);
        fmt.writeUInt16LE(extensible, 24);
    }
    const chunk = (id, b, length = b.length) => {
        const h = Buffer.alloc(8);
        h.write(id, 0, 'latin1');
        h.writeUInt32LE(length, 4);
        return Buffer.concat([h, b, Buffer.alloc(b.length & 1)]);
    };
    const parts = [chunk('fmt ', fmt), chunk('data', body, announced === null ? body.length : announced)];
    if (before) {
        parts.unshift(chunk(before.id, before.body));
    }
    const riff = Buffer.concat(parts);
    const head = Buffer.alloc(12);
    head.write('RIFF', 0, 'latin1');
    head.writeUInt32LE(riff.length + 4, 4);
    head.write('WAVE', 8, 'latin1');
    return new Uint8Array(Buffer.concat([head, riff]));
}

test('WAV files read byte for byte, handed to the browser, or refused', () => {
    const cases = [
        // name, file, kind, frames or reason
        ['16-bit stereo', wav({}), 'exact', 3],
        ['mono', wav({channels: 1, frames: 5}), 'exact', 5],
        ['three channels', wav({channels: 3, frames: 2}), 'exact', 2],
        ['extensible PCM', wav({extensible: 1}), 'exact', 3],
        ['a chunk of odd length first', wav({before: {id: 'LIST', body: Buffer.from('abc')}}), 'exact', 3],
        ['a partial last frame', wav({data: Buffer.alloc(4 * 3 + 2)}), 'exact', 3],
        ['length left unknown by a stream writer', wav({announced: 0xffffffff}), 'exact', 3],
        ['extensible float', wav({extensible: 3, bits: 32}), 'other'],
        ['24-bit', wav({bits: 24}), 'other'],
        ['8-bit', wav({bits: 8}), 'other'],
        ['48 kHz', wav({rate: 48000}), 'other'],
        ['float', wav({tag: 3, bits: 32}), 'other'],
        ['not RIFF', new TextEncoder().encode('just some text, no sound at all'), 'other'],
        ['RIFF but not WAVE', (() => { const b = wav({}); b.set([65, 86, 73, 32], 8); return b; })(), 'other'],
        ['empty', new Uint8Array(0), 'other'],
        ['truncated', wav({announced: 4 * 3 + 400}), 'error', 'truncated: the header announces 412 bytes of sound, the file holds 12'],
        ['no frames', wav({frames: 0}), 'error', 'no frames'],
    ];
    for (const [name, bytes, kind, detail] of cases) {
        const r = Wav.parse(bytes);
        assert.strictEqual(r.kind, kind, name);
        if (kind === 'exact') {
            assert.strictEqual(r.frames, detail, name);
        } else if (kind === 'error') {
            assert.strictEqual(r.reason, detail, name);
        }
    }
});

test('WAV channels: the samples as they are, mono on both sides, the first two of more', () => {
    // Interleaved values i * 1000 - 7000 for value index i.
    const v = (i) => i * 1000 - 7000;
    const stereo = Wav.parse(wav({frames: 3}));
    assert.deepStrictEqual([stereo.sample(0, 0), stereo.sample(0, 1), stereo.sample(2, 0), stereo.sample(2, 1)],
                           [v(0), v(1), v(4), v(5)]);
    const mono = Wav.parse(wav({channels: 1, frames: 3}));
    assert.deepStrictEqual([mono.sample(1, 0), mono.sample(1, 1), mono.sample(2, 1)], [v(1), v(1), v(2)]);
    const three = Wav.parse(wav({channels: 3, frames: 3}));
    assert.deepStrictEqual([three.sample(1, 0), three.sample(1, 1), three.sample(2, 1)], [v(3), v(4), v(7)]);
    const extremes = Buffer.alloc(4);
    extremes.writeInt16LE(-32768, 0);
    extremes.writeInt16LE(32767, 2);
    const ex = Wav.parse(wav({data: extremes}));
    assert.deepStrictEqual([ex.sample(0, 0), ex.sample(0, 1)], [-32768, 32767]);
});

test('the colour mappings: refused values leave the mapping, reset keeps it', async () => {
    const engine = await E.create(wasm);
    const rowOf = () => {
        engine.reset();
        constantBlock(engine, 0, 0);
        engine.step();
        return Array.from(engine.row);
    };
    const linear = rowOf();
    const refused = [
        [{db: true, top: 60.01}, 'The top of the decibel scale must lie between -200 and +60 dB.'],
        [{db: true, top: -200.01}, 'The top of the decibel scale must lie between -200 and +60 dB.'],
        [{db: true, range: 0}, 'The range of the decibel scale must lie between 0.01 and 200 dB.'],
        [{db: true, range: 200.01}, 'The range of the decibel scale must lie between 0.01 and 200 dB.'],
    ];
    for (const [colour, message] of refused) {
        assert.strictEqual(E.setColour(engine, colour), message, JSON.stringify(colour));
        assert.deepStrictEqual(rowOf(), linear, 'still linear after ' + JSON.stringify(colour));
    }
    assert.strictEqual(engine.colour(2, 0, 0, 10000), 1);
    assert.strictEqual(engine.colour(0, 2, 0, 10000), 2);
    assert.deepStrictEqual(rowOf(), linear);

    // A silent first block's coefficients are 32, -58, 19 ... (about -116 dB): black on a 100 dB range,
    // visible on a 200 dB one, and the same after reset.
    assert.strictEqual(E.setColour(engine, {db: true}), null);
    assert.ok(rowOf().every((v, i) => i % 4 === 3 || v === 0));
    assert.strictEqual(E.setColour(engine, {db: true, range: 200}), null);
    const wide = rowOf();
    assert.ok(wide[0] > 0 && wide[1] > 0 && wide[0] === wide[1]);
    assert.deepStrictEqual(rowOf(), wide);

    // The log axis: columns near 20 Hz show coefficient 0 (the bright constant block), columns near
    // 1 kHz coefficients far from it.
    assert.strictEqual(E.setColour(engine, {log: true}), null);
    engine.reset();
    constantBlock(engine, 32767, 32767);
    engine.step();
    engine.step();
    assert.deepStrictEqual(pixel(engine.row, 0, 0), [255, 255, 0, 255]);
    assert.deepStrictEqual(pixel(engine.row, 0, 571), [0, 0, 0, 255]);
    assert.ok(Math.abs(E.columnHz(571, true) - 1000) < 10 && Math.abs(E.columnHz(93) - 2013.35) < 0.01);
});
