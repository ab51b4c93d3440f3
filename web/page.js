// The page's controls: the live view (start, microphone list, pause, save, the readout under the pointer)
// and the file view (open or drop a file, save, readout). Each view has its own instance of the module,
// so a file can be drawn while the live view runs; each starts its engine from the program-start state.
//
// For the browser tests the page keeps a few figures in window.mdctscopePage (blocks drawn, the state of
// each view); nothing reads them otherwise.
'use strict';

(function () {
    var E = MdctscopeEngine;
    var DEVICE_KEY = 'mdctscope.device';  // localStorage: the microphone chosen last
    var COLOUR_KEY = 'mdctscope.colour';  // localStorage: the display switches, as JSON
    var CANVAS_MAX_ROWS = 32767;          // the tallest canvas Chromium and Firefox draw
    var RATE_ROWS = 86;                   // rows per reading of the rate shown, about 2 s

    var $ = function (id) {
        return document.getElementById(id);
    };
    var liveCanvas = $('live-canvas');
    var liveContext = liveCanvas.getContext('2d');
    var fileCanvas = $('file-canvas');
    var state = {
        engine: null,      // the live view's engine
        fileEngine: null,  // the file view's
        capture: null,     // the running capture, or null
        starting: false,
        paused: false,
        blocks: 0,         // blocks taken since the live view started
        rateMark: null,    // performance.now() at the start of the rate's count, null after a pause
        rateRows: 0,
        liveImage: new ImageData(E.WIDTH, E.LIVE_HEIGHT),
        fileName: null,    // the file the file view shows, or null
        fileRows: 0,
        fileMessage: '',
        fileExact: false,
        fileSource: null,  // {name, frames, sample, exact}: what the file view draws again after a switch
        colour: {db: false, log: false, top: E.TOP_DEFAULT_DB, range: E.RANGE_DEFAULT_DB},
    };
    window.mdctscopePage = state;

    function status(id, text, isError) {
        var p = $(id);
        p.textContent = text;
        p.className = isError ? 'status error' : 'status';
    }

    function fixed1(v) {
        return v.toLocaleString('en-US', {minimumFractionDigits: 1, maximumFractionDigits: 1});
    }

    // ---- live view ----

    function drawLive() {
        state.liveImage.data.set(state.engine.livePicture);
        liveContext.putImageData(state.liveImage, 0, 0);
    }

    function onBlock(samples) {
        if (!state.engine || !state.capture) {
            return;
        }
        state.engine.block.set(samples);
        if (state.paused) {
            state.engine.step();  // the engine keeps its history, so the picture resumes without a seam
            return;
        }
        state.engine.liveStep();
        state.blocks++;
        drawLive();
        // Rows a second over the last RATE_ROWS rows drawn (a pause starts the count again).
        var now = performance.now();
        if (state.rateMark === null) {
            state.rateMark = now;
            state.rateRows = 0;
        } else if (++state.rateRows === RATE_ROWS) {
            $('live-rate').textContent = fixed1(RATE_ROWS * 1000 / (now - state.rateMark)) + ' rows a second';
            state.rateMark = now;
            state.rateRows = 0;
        }
    }

    function onEnded() {
        stopLive().then(function () {
            status('live-status', 'The microphone went away (unplugged, or the permission taken back). ' +
                                      'Start records again.', true);
        });
    }

    function fillDevices(selected) {
        return MdctscopeCapture.devices().then(function (list) {
            var select = $('live-device');
            select.textContent = '';
            var def = document.createElement('option');
            def.value = '';
            def.textContent = 'default';
            select.appendChild(def);
            list.forEach(function (d, i) {
                var o = document.createElement('option');
                o.value = d.deviceId;
                o.textContent = d.label || 'microphone ' + (i + 1);
                select.appendChild(o);
            });
            select.value = list.some(function (d) {
                return d.deviceId === selected;
            }) ? selected : '';
            return list;
        });
    }

    function stopLive() {
        var c = state.capture;
        state.capture = null;
        $('live-pause').disabled = true;
        $('live-start').textContent = 'Start';
        return c ? c.stop() : Promise.resolve();
    }

    function startLive() {
        if (state.starting) {
            return Promise.resolve();
        }
        state.starting = true;
        var wanted = $('live-device').value || localStorage.getItem(DEVICE_KEY) || '';
        return stopLive()
            .then(function () {
                return fillDevices(wanted);  // before permission: ids and no labels, enough to check one
            })
            .then(function (list) {
                var known = list.some(function (d) {
                    return d.deviceId === wanted;
                });
                status('live-status', 'Asking the browser for the microphone…');
                return MdctscopeCapture.start(known ? wanted : null, onBlock, onEnded);
            })
            .then(function (capture) {
                state.engine.reset();
                state.blocks = 0;
                state.paused = false;
                state.rateMark = null;
                state.capture = capture;
                drawLive();
                $('live-pause').disabled = false;
                $('live-pause').textContent = 'Pause';
                $('live-start').textContent = 'Stop';
                var rate = capture.deviceRate && capture.deviceRate !== E.RATE ?
                    ' (the microphone gives ' + capture.deviceRate.toLocaleString('en-US') +
                        ' Hz; the browser resamples it)' :
                    '';
                status('live-status', 'Recording from ' + (capture.label || 'the default microphone') +
                                          ' at 44,100 Hz' + rate + '.');
                return fillDevices(capture.deviceId);
            })
            .catch(function (e) {
                status('live-status', (e && e.message) || String(e), true);
            })
            .then(function () {
                state.starting = false;
            });
    }

    $('live-start').addEventListener('click', function () {
        if (state.capture) {
            stopLive().then(function () {
                status('live-status', 'Not recording.');
            });
        } else {
            startLive();
        }
    });

    $('live-device').addEventListener('change', function () {
        var id = $('live-device').value;
        if (id) {
            localStorage.setItem(DEVICE_KEY, id);
        } else {
            localStorage.removeItem(DEVICE_KEY);
        }
        if (state.capture) {
            startLive();
        }
    });

    $('live-pause').addEventListener('click', function () {
        state.paused = !state.paused;
        state.rateMark = null;
        $('live-pause').textContent = state.paused ? 'Resume' : 'Pause';
    });

    function stamp() {
        var d = new Date();
        var two = function (n) {
            return (n < 10 ? '0' : '') + n;
        };
        return d.getFullYear() + two(d.getMonth() + 1) + two(d.getDate()) + '-' + two(d.getHours()) +
            two(d.getMinutes()) + two(d.getSeconds());
    }

    function savePng(canvas, name) {
        canvas.toBlob(function (blob) {
            var a = document.createElement('a');
            a.href = URL.createObjectURL(blob);
            a.download = name;
            document.body.appendChild(a);
            a.click();
            a.remove();
            setTimeout(function () {
                URL.revokeObjectURL(a.href);
            }, 10000);
        }, 'image/png');
    }

    $('live-save').addEventListener('click', function () {
        savePng(liveCanvas, 'mdctscope-' + stamp() + '.png');
    });

    // The pointer's column as a frequency; its row as time (before now in the live view, from the file's
    // start in the file view).
    function readout(canvas, id, rowText) {
        canvas.addEventListener('mousemove', function (event) {
            var box = canvas.getBoundingClientRect();
            var k = Math.floor((event.clientX - box.left) * E.WIDTH / box.width);
            var row = Math.floor((event.clientY - box.top) * canvas.height / box.height);
            if (k < 0 || k >= E.WIDTH || row < 0 || row >= canvas.height) {
                return;
            }
            $(id).textContent = 'column ' + k + ': ' + fixed1(E.columnHz(k, state.colour.log)) + ' Hz, ' + rowText(row);
        });
        canvas.addEventListener('mouseleave', function () {
            $(id).innerHTML = '&nbsp;';
        });
    }
    var blockSeconds = E.BLOCK_FRAMES / E.RATE;
    readout(liveCanvas, 'live-readout', function (row) {
        return 'row ' + row + ': ' + (row * blockSeconds).toFixed(2) + ' s ago';
    });
    readout(fileCanvas, 'file-readout', function (row) {
        return 'row ' + row + ': ' + (row * blockSeconds).toFixed(2) + ' s from the start';
    });

    // ---- file view ----

    function fileFailed(name, reason) {
        state.fileSource = null;
        fileCanvas.hidden = true;
        fileCanvas.height = 0;
        $('file-save').disabled = true;
        state.fileName = name;
        state.fileRows = 0;
        state.fileMessage = name + ': ' + reason;
        status('file-status', state.fileMessage, true);
    }

    // exact: the samples are the file's own (a 16-bit 44.1 kHz WAV), not the browser's decoding.
    function drawFile(name, frames, sample, exact) {
        state.fileSource = {name: name, frames: frames, sample: sample, exact: exact};
        state.fileExact = exact;
        var blocks = Math.ceil(frames / E.BLOCK_FRAMES);
        var note = '';
        if (blocks > CANVAS_MAX_ROWS) {
            frames = CANVAS_MAX_ROWS * E.BLOCK_FRAMES;
            blocks = CANVAS_MAX_ROWS;
            note = ' Only the first ' + CANVAS_MAX_ROWS.toLocaleString('en-US') +
                ' blocks are drawn: a canvas holds no more rows (mdctscope-render draws files of any length).';
        }
        var pixels = E.renderFile(state.fileEngine, frames, sample);
        var mapped = state.colour.db || state.colour.log;
        var how;
        if (exact) {
            how = 'A 16-bit 44,100 Hz WAV file, read as it is: ' +
                (mapped ? 'the same pixels as mdctscope-render ' + renderOptions() + ': drawn with the ' +
                              colourName() + '.' :
                          'the same pixels as mdctscope-render.');
        } else {
            how = 'Decoded by the browser and resampled by it to 44,100 Hz where the file has another rate: ' +
                'close to mdctscope-render\'s picture, not promised to be the same pixels (only 16-bit 44,100 Hz ' +
                'WAV files, which the page reads itself, are).' + (mapped ? ' Drawn with the ' + colourName() + '.' : '');
        }
        fileCanvas.width = E.WIDTH;
        fileCanvas.height = blocks;
        fileCanvas.getContext('2d').putImageData(new ImageData(pixels, E.WIDTH, blocks), 0, 0);
        fileCanvas.hidden = false;
        $('file-save').disabled = false;
        state.fileName = name;
        state.fileRows = blocks;
        state.fileMessage = name + ': ' + blocks.toLocaleString('en-US') + ' rows, ' +
            (frames / E.RATE).toFixed(2) + ' s. ' + how + note;
        status('file-status', state.fileMessage);
    }

    function openFile(file) {
        status('file-status', 'Reading ' + file.name + '…');
        file.arrayBuffer()
            .then(function (buffer) {
                var bytes = new Uint8Array(buffer);
                var wav = MdctscopeWav.parse(bytes);
                if (wav.kind === 'error') {
                    fileFailed(file.name, wav.reason);
                    return;
                }
                if (wav.kind === 'exact') {
                    drawFile(file.name, wav.frames, wav.sample, true);
                    return;
                }
                // Anything else: the browser decodes it and resamples it to 44,100 Hz.
                var decoder = new OfflineAudioContext(2, 1, E.RATE);
                return decoder.decodeAudioData(buffer.slice(0)).then(
                    function (audio) {
                        if (audio.length === 0) {
                            fileFailed(file.name, 'no frames');
                            return;
                        }
                        var left = audio.getChannelData(0);
                        var right = audio.numberOfChannels > 1 ? audio.getChannelData(1) : left;
                        drawFile(file.name, audio.length, function (frame, channel) {
                            return E.toInt16((channel ? right : left)[frame]);
                        }, false);
                    },
                    function () {
                        fileFailed(file.name, 'not a sound file that this browser can decode; nothing is drawn.');
                    });
            })
            .catch(function (e) {
                fileFailed(file.name, 'cannot be read (' + ((e && e.message) || e) + ').');
            });
    }

    $('file-input').addEventListener('change', function () {
        var f = $('file-input').files[0];
        if (f) {
            openFile(f);
        }
    });
    var drop = $('file-drop');
    ['dragenter', 'dragover'].forEach(function (type) {
        document.addEventListener(type, function (event) {
            event.preventDefault();
            drop.className = 'drop over';
        });
    });
    ['dragleave', 'drop'].forEach(function (type) {
        document.addEventListener(type, function (event) {
            event.preventDefault();
            drop.className = 'drop';
        });
    });
    document.addEventListener('drop', function (event) {
        var f = event.dataTransfer && event.dataTransfer.files[0];
        if (f) {
            openFile(f);
        }
    });
    $('file-save').addEventListener('click', function () {
        savePng(fileCanvas, (state.fileName || 'file').replace(/\.[^.]*$/, '') + '.png');
    });

    // ---- display switches: the decibel scale and the log frequency axis, for both views ----

    // A dB setting as the engine takes it, in hundredths of a dB, written as mdctscope-render reads it
    // ("-20.5", "60.25").
    function dbText(value) {
        return String(Math.round(value * 100) / 100);
    }

    function colourName() {
        var parts = [];
        if (state.colour.db) {
            parts.push('decibel scale (' + dbText(state.colour.top) + ' dB at full brightness, ' +
                       dbText(state.colour.range) + ' dB range)');
        }
        if (state.colour.log) {
            parts.push('log frequency axis');
        }
        return parts.join(' and ');
    }

    // mdctscope-render's options for the switches, the dB settings only where they are not the defaults.
    function renderOptions() {
        var c = state.colour, options = [];
        if (c.db) {
            options.push('--scale db');
            if (Math.round(c.top * 100) !== Math.round(E.TOP_DEFAULT_DB * 100)) {
                options.push('--top ' + dbText(c.top));
            }
            if (Math.round(c.range * 100) !== Math.round(E.RANGE_DEFAULT_DB * 100)) {
                options.push('--range ' + dbText(c.range));
            }
        }
        if (c.log) {
            options.push('--frequency log');
        }
        return options.join(' ');
    }

    function applyColour() {
        var wanted = {
            db: $('colour-db').checked,
            log: $('colour-log').checked,
            top: parseFloat($('colour-top').value),
            range: parseFloat($('colour-range').value),
        };
        if (!(wanted.top === wanted.top) || !(wanted.range === wanted.range)) {
            status('colour-status', 'The top and the range of the decibel scale are numbers of dB.', true);
            return;
        }
        var problem = E.setColour(state.engine, wanted) || E.setColour(state.fileEngine, wanted);
        if (problem) {
            status('colour-status', problem, true);
            E.setColour(state.engine, state.colour);  // both views keep the mapping they had
            return;
        }
        state.colour = wanted;
        localStorage.setItem(COLOUR_KEY, JSON.stringify(wanted));
        status('colour-status', wanted.db || wanted.log ? 'Drawn with the ' + colourName() + '.' :
                                                          'Linear in magnitude, one column per coefficient: ' +
                                                              'the native window\'s picture.');
        var f = state.fileSource;
        if (f) {
            drawFile(f.name, f.frames, f.sample, f.exact);
        }
    }

    ['colour-db', 'colour-log', 'colour-top', 'colour-range'].forEach(function (id) {
        $(id).addEventListener('change', applyColour);
    });

    function restoreColour() {
        var saved = null;
        try {
            saved = JSON.parse(localStorage.getItem(COLOUR_KEY) || 'null');
        } catch (e) {
            saved = null;
        }
        if (saved && typeof saved === 'object') {
            $('colour-db').checked = !!saved.db;
            $('colour-log').checked = !!saved.log;
            if (typeof saved.top === 'number') {
                $('colour-top').value = saved.top;
            }
            if (typeof saved.range === 'number') {
                $('colour-range').value = saved.range;
            }
            applyColour();
        }
    }

    // ---- start ----

    Promise.all([E.create(), E.create()])
        .then(function (engines) {
            state.engine = engines[0];
            state.fileEngine = engines[1];
            restoreColour();
            drawLive();
            return fillDevices(localStorage.getItem(DEVICE_KEY) || '');
        })
        .catch(function (e) {
            status('live-status', 'The engine could not start: ' + ((e && e.message) || e) + ' (the page needs ' +
                                      'WebAssembly with SIMD128: Chromium 91, Firefox 89, Safari 16.4 or later).', true);
        });
})();
