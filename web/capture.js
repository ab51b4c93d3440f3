// Microphone capture for the live view: an AudioWorklet in an AudioContext at 44,100 Hz that cuts the
// microphone's sound into blocks of 1,024 stereo frames of 16-bit values (left first), the blocks the
// native viewer takes from its capture device. One input channel goes to both sides; of more channels
// the first two are taken.
//
// The worklet's code is made here from a string and loaded from a data: URL: a page opened from file://
// can load neither a worklet file beside it nor a blob: URL of its own (its origin is opaque). The
// sample conversion is engine.js's own toInt16.
'use strict';

var MdctscopeCapture = (function () {
    var PROCESSOR = 'mdctscope-blocks';

    function workletSource() {
        return 'var toInt16 = ' + MdctscopeEngine.toInt16.toString() + ';\n' +
            'var FRAMES = ' + MdctscopeEngine.BLOCK_FRAMES + ';\n' +
            'class BlockCapture extends AudioWorkletProcessor {\n' +
            '  constructor() { super(); this.block = new Int16Array(2 * FRAMES); this.fill = 0; }\n' +
            '  process(inputs) {\n' +
            '    var input = inputs[0];\n' +
            '    if (input.length === 0) return true;\n' +
            '    var left = input[0], right = input.length > 1 ? input[1] : input[0];\n' +
            '    for (var i = 0; i < left.length; i++) {\n' +
            '      this.block[2 * this.fill] = toInt16(left[i]);\n' +
            '      this.block[2 * this.fill + 1] = toInt16(right[i]);\n' +
            '      if (++this.fill === FRAMES) {\n' +
            '        this.port.postMessage(this.block, [this.block.buffer]);\n' +
            '        this.block = new Int16Array(2 * FRAMES);\n' +
            '        this.fill = 0;\n' +
            '      }\n' +
            '    }\n' +
            '    return true;\n' +
            '  }\n' +
            '}\n' +
            'registerProcessor(\'' + PROCESSOR + '\', BlockCapture);\n';
    }

    // Starts capturing from deviceId (null: the browser's default microphone); onBlock(Int16Array) gets
    // every block, onEnded() is called when the microphone goes away (unplugged, permission taken back).
    // Resolves to {stop(), rate, deviceRate, deviceId, label, track}; rejects with an Error whose message is for
    // the page when the browser cannot record at 44,100 Hz or has no microphone.
    function start(deviceId, onBlock, onEnded) {
        var context;
        try {
            context = new AudioContext({sampleRate: MdctscopeEngine.RATE});
        } catch (e) {
            return Promise.reject(new Error('This browser cannot record at 44,100 Hz (' + e.message + ').'));
        }
        if (context.sampleRate !== MdctscopeEngine.RATE) {
            var offered = context.sampleRate;
            context.close();
            return Promise.reject(new Error('This browser cannot record at 44,100 Hz: it offers ' +
                                            offered.toLocaleString('en-US') + ' Hz. The live view needs 44,100 Hz.'));
        }
        var audio = {
            channelCount: {ideal: 2},
            sampleRate: {ideal: MdctscopeEngine.RATE},
            echoCancellation: false,
            noiseSuppression: false,
            autoGainControl: false,
        };
        if (deviceId) {
            audio.deviceId = {exact: deviceId};
        }
        var stream = null;
        var url = 'data:text/javascript;base64,' + btoa(workletSource());
        return context.audioWorklet.addModule(url)
            .then(function () {
                return navigator.mediaDevices.getUserMedia({audio: audio});
            })
            .then(function (s) {
                stream = s;
                var source;
                try {
                    source = context.createMediaStreamSource(stream);
                } catch (e) {
                    // Browsers that do not resample a microphone to the context's rate refuse here.
                    var rate = (stream.getAudioTracks()[0].getSettings() || {}).sampleRate;
                    throw new Error('This browser cannot record at 44,100 Hz from this microphone' +
                                    (rate ? ' (it runs at ' + rate.toLocaleString('en-US') + ' Hz)' : '') + ': ' +
                                    e.message);
                }
                var node = new AudioWorkletNode(context, PROCESSOR, {numberOfInputs: 1, numberOfOutputs: 0});
                node.port.onmessage = function (event) {
                    onBlock(event.data);
                };
                source.connect(node);
                return context.resume();
            })
            .then(function () {
                var track = stream.getAudioTracks()[0];
                track.addEventListener('ended', function () {
                    onEnded();
                });
                var settings = track.getSettings ? track.getSettings() : {};
                return {
                    rate: context.sampleRate,
                    deviceRate: settings.sampleRate || null,
                    deviceId: settings.deviceId || deviceId || '',
                    label: track.label,
                    track: track,
                    stop: function () {
                        stream.getTracks().forEach(function (t) {
                            t.stop();
                        });
                        return context.close();
                    },
                };
            })
            .catch(function (e) {
                if (stream) {
                    stream.getTracks().forEach(function (t) {
                        t.stop();
                    });
                }
                context.close();
                throw e;
            });
    }

    // The microphones the browser lists: [{deviceId, label}]. Labels are empty until the page may record.
    function devices() {
        return navigator.mediaDevices.enumerateDevices().then(function (all) {
            return all.filter(function (d) {
                return d.kind === 'audioinput';
            }).map(function (d) {
                return {deviceId: d.deviceId, label: d.label};
            });
        });
    }

    return {start: start, devices: devices};
})();
