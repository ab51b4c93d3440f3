#!/usr/bin/env python3
"""embed_wasm.py MODULE.wasm OUT.js: writes the module's bytes as a script that sets MDCTSCOPE_WASM_BASE64,
so that the page starts its engine without fetching anything (a page opened from file:// may not fetch
the files beside it)."""
import base64
import sys

if len(sys.argv) != 3:
    sys.exit("usage: embed_wasm.py MODULE.wasm OUT.js")
with open(sys.argv[1], "rb") as f:
    data = f.read()
text = ("// Made by web/embed_wasm.py from mdctscope.wasm (%d bytes): the module, base64.\n"
        "var MDCTSCOPE_WASM_BASE64 = \"%s\";\n" % (len(data), base64.b64encode(data).decode("ascii")))
with open(sys.argv[2], "w", encoding="ascii") as f:
    f.write(text)
