// Runs a WASI command (a test program built for wasm32-wasi) under node's WASI, as ctest's emulator:
// node run_wasi.mjs PROGRAM.wasm ARGS... The program sees the current folder as "." and the root folder
// as "/" (read and write, as a native test would), its arguments and the environment; its exit status is
// this process's.
import { readFile } from 'node:fs/promises';
import { argv, env, exit } from 'node:process';
import { WASI } from 'node:wasi';

const [program, ...args] = argv.slice(2);
if (!program) {
    console.error('usage: run_wasi.mjs PROGRAM.wasm [ARGS...]');
    exit(2);
}
const wasi = new WASI({ version: 'preview1', args: [program, ...args], env, preopens: { '/': '/', '.': '.' }, returnOnExit: true });
const module = await WebAssembly.compile(await readFile(program));
const instance = await WebAssembly.instantiate(module, wasi.getImportObject());
exit(wasi.start(instance));
