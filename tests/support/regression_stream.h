// The engine's regression stream: 360 consecutive stereo blocks of seeded segments of every kind (silence,
// noise, random signs, tones, chirps, squares, alternation, constant extremes, impulses, tone plus noise)
// and the nearly cancelling block once, at block 200. The frozen hashes of the engine's tests and of the
// library's consumers are taken over it.
//
// The stream uses integers only (tones come from the engine's sine window table, itself checked entry by
// entry), so it does not depend on the host's sine and cosine. The tables must have been built.
#pragma once

#include <cstdint>
#include <vector>

#include "signals.h"

namespace regression {

constexpr int REGRESSION_BLOCKS = 360;

// sin(2*pi * p / 2^32) * 2^31 (about) from the window table, which holds sin over (0, pi) at 2048 points.
inline int32_t table_sine(uint32_t p)
{
    const int32_t v = window_table[(p >> 20) & 2047];
    return (p >> 31) ? -v : v;
}

// One segment of the stream: a kind and its parameters, drawn from the generator.
struct Segment {
    int kind;
    int32_t level[2];  // amplitude per channel, 0 ... 32768
    uint32_t step[2];  // tone: phase step per sample (2^32 = one cycle per sample)
    uint32_t phase[2];
    int32_t chirp;   // tone: change of the step per sample
    int32_t period;  // square and impulse
};

constexpr int SEGMENT_KINDS = 10;

inline Segment segment_draw(Xorshift *g, int kind)
{
    Segment s = {};
    s.kind = kind;
    for (int ch = 0; ch < 2; ch++) {
        const int bits = (int)xorshift_range(g, 0, 15);
        s.level[ch] = xorshift_range(g, 0, 3) == 0 ? 32768 : (int32_t)(1 << bits);
        s.step[ch] = (uint32_t)xorshift_range(g, 1 << 16, 0x7FFFFFFF);
        s.phase[ch] = (uint32_t)xorshift_next(g);
    }
    s.chirp = (int32_t)xorshift_range(g, -4096, 4096);
    s.period = (int32_t)xorshift_range(g, 2, 5000);
    return s;
}

inline int16_t clamp16(int64_t v)
{
    return (int16_t)(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}

// Sample t (within the segment) of channel ch.
inline int16_t segment_sample(Segment *s, Xorshift *g, int ch, int64_t t)
{
    const int64_t level = s->level[ch];
    switch (s->kind) {
    case 0:  // silence
        return 0;
    case 1:  // uniform noise
        return clamp16(xorshift_range(g, -level, level));
    case 2:  // random signs, the clipping extremes when level is 32768
        return clamp16((xorshift_next(g) >> 63) ? level : -level);
    case 3:    // tone
    case 4: {  // chirp
        const int64_t v = ((int64_t)table_sine(s->phase[ch]) * level) >> 31;
        s->phase[ch] += s->step[ch];
        if (s->kind == 4) {
            s->step[ch] += (uint32_t)s->chirp;
        }
        return clamp16(v);
    }
    case 5:  // full-scale square
        return ((t + ch * (s->period / 3)) / (s->period / 2 + 1)) % 2 ? -32768 : 32767;
    case 6:  // alternating
        return clamp16(t % 2 ? -level : level);
    case 7:  // constant extremes
        return ch ? -32768 : 32767;
    case 8:  // impulses
        return t % s->period == 0 ? clamp16(ch ? -level : level) : 0;
    case 9: {  // tone plus noise
        const int64_t v = ((int64_t)table_sine(s->phase[ch]) * (level / 2)) >> 31;
        s->phase[ch] += s->step[ch];
        return clamp16(v + xorshift_range(g, -level / 2, level / 2));
    }
    }
    return 0;
}

// The stream: segments of 1 to 12 blocks of varied kinds, and the nearly cancelling block once.
inline std::vector<int16_t> regression_stream(void)
{
    std::vector<int16_t> out((size_t)REGRESSION_BLOCKS * BLOCK_SAMPLES);
    Xorshift g = xorshift_seed(0x2EC0DE);
    int b = 0;
    while (b < REGRESSION_BLOCKS) {
        if (b == 200) {
            make_cancelling_block(&out[(size_t)b * BLOCK_SAMPLES]);
            b++;
            continue;
        }
        Segment s = segment_draw(&g, (int)xorshift_range(&g, 0, SEGMENT_KINDS - 1));
        const int length = (int)xorshift_range(&g, 1, 12);
        for (int64_t t = 0; t < (int64_t)length * MDCT_BLOCK && b < REGRESSION_BLOCKS && b != 200; t++) {
            int16_t *frame = &out[(size_t)b * BLOCK_SAMPLES + 2 * (size_t)(t % MDCT_BLOCK)];
            frame[0] = segment_sample(&s, &g, 0, t);
            frame[1] = segment_sample(&s, &g, 1, t);
            if (t % MDCT_BLOCK == MDCT_BLOCK - 1) {
                b++;
            }
        }
    }
    return out;
}

}  // namespace regression

using regression::REGRESSION_BLOCKS;
using regression::regression_stream;
