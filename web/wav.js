// WAV files that the page reads itself, byte for byte: 16-bit integer PCM at 44,100 Hz (format 1, or
// WAVE_FORMAT_EXTENSIBLE with the PCM sub-format), any number of channels. Their samples go to the engine
// as they are, with no decoding or resampling by the browser, so their picture is mdctscope-render's to
// the pixel. One channel goes to both sides; of more channels the first two are taken.
//
// wavParse(bytes) returns one of
//   {kind: 'exact', frames, channels, sample(frame, channel)}   a file read here
//   {kind: 'other'}                                             anything else: the browser decodes it
//   {kind: 'error', reason}                                     a 16-bit 44.1 kHz WAV that cannot be drawn
// A classic script (see engine.js); under node a CommonJS module.
'use strict';

var MdctscopeWav = (function () {
    var WAVE_FORMAT_PCM = 1;
    var WAVE_FORMAT_EXTENSIBLE = 0xfffe;
    var UNKNOWN_LENGTH = 0xffffffff;  // left by writers that stream: the sound runs to the file's end

    function fourcc(view, offset) {
        return String.fromCharCode(view.getUint8(offset), view.getUint8(offset + 1), view.getUint8(offset + 2),
                                   view.getUint8(offset + 3));
    }

    function parse(bytes) {
        var view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
        var size = view.byteLength;
        if (size < 12 || fourcc(view, 0) !== 'RIFF' || fourcc(view, 8) !== 'WAVE') {
            return {kind: 'other'};
        }
        var format = null;
        var offset = 12;
        while (offset + 8 <= size) {
            var id = fourcc(view, offset);
            var length = view.getUint32(offset + 4, true);
            var body = offset + 8;
            if (id === 'fmt ') {
                if (length < 16 || body + 16 > size) {
                    return {kind: 'other'};
                }
                format = {
                    tag: view.getUint16(body, true),
                    channels: view.getUint16(body + 2, true),
                    rate: view.getUint32(body + 4, true),
                    blockAlign: view.getUint16(body + 12, true),
                    bits: view.getUint16(body + 14, true),
                };
                if (format.tag === WAVE_FORMAT_EXTENSIBLE && length >= 40 && body + 26 <= size) {
                    format.tag = view.getUint16(body + 24, true);  // the sub-format GUID's first two bytes
                }
            } else if (id === 'data') {
                if (!format || format.tag !== WAVE_FORMAT_PCM || format.bits !== 16 || format.rate !== 44100 ||
                    format.channels < 1 || format.blockAlign !== 2 * format.channels) {
                    return {kind: 'other'};
                }
                var held = size - body;
                if (length === UNKNOWN_LENGTH) {
                    length = held;
                } else if (length > held) {
                    return {kind: 'error',
                            reason: 'truncated: the header announces ' + length + ' bytes of sound, the file holds ' + held};
                }
                var frames = Math.floor(length / format.blockAlign);
                if (frames === 0) {
                    return {kind: 'error', reason: 'no frames'};
                }
                var channels = format.channels;
                var stride = format.blockAlign;
                var right = channels === 1 ? 0 : 2;
                return {
                    kind: 'exact',
                    frames: frames,
                    channels: channels,
                    sample: function (frame, channel) {
                        return view.getInt16(body + frame * stride + (channel ? right : 0), true);
                    },
                };
            }
            offset = body + length + (length & 1);  // chunks are padded to an even length
        }
        return {kind: 'other'};
    }

    return {parse: parse};
})();

if (typeof module === 'object' && module.exports) {
    module.exports = MdctscopeWav;
}
