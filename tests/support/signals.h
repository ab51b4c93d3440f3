// Shared helpers of the engine tests, also used by the viewer's and the renderer's: stereo test signals
// from the seeded generator of test_random.h, a fresh engine state, double-precision references (the MDCT
// formula and the 512-point DFT) and a 64-bit hash.
//
// Everything here is deterministic: no rand(), no time. A stream is a sequence of consecutive stereo
// blocks (2,048 interleaved int16 values each, left first), fed to mdct_stereo_frame in order.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fft512.h"
#include "mdct.h"
#include "tables.h"
#include "test_random.h"

constexpr int BLOCK_SAMPLES = 2 * MDCT_BLOCK;  // interleaved int16 values per stereo block
constexpr double TEST_PI = 3.14159265358979323846;

// ---- stereo test signals ----

enum SignalKind {
    SIGNAL_SILENCE,    // all samples 0
    SIGNAL_NOISE,      // uniform in -level ... level (level 32768: the full int16 range)
    SIGNAL_SIGNS,      // +level or -level with random sign
    SIGNAL_TONE,       // level * sin(2*pi * bin/2048 * t + phase): bin k + 1/2 is centred on index k
    SIGNAL_SQUARE,     // +32767 for period/2 samples, then -32768 for period/2 (level ignored)
    SIGNAL_CONSTANT,   // level on the left, right_level on the right
    SIGNAL_ALTERNATE,  // +level, -level, ... sample by sample
    SIGNAL_IMPULSE,    // level at sample `period` of every block, 0 elsewhere
};

struct TestSignal {
    const char *name;
    SignalKind kind;
    double level;        // amplitude in input steps (left channel)
    double right_level;  // amplitude of the right channel
    double bin;          // tone: frequency in MDCT indices, k + 1/2 is centred on index k
    double phase;        // tone: start phase in radians (the right channel adds pi/3)
    int period;          // square: period in samples; impulse: position in the block
    uint64_t seed;       // noise
};

inline int16_t signal_clamp(double v)
{
    const double r = std::nearbyint(v);
    if (r > 32767.0) {
        return 32767;
    }
    if (r < -32768.0) {
        return -32768;
    }
    return (int16_t)r;
}

// Sample t (counted from the start of the stream) of channel ch.
inline int16_t signal_sample(const TestSignal *s, Xorshift *g, int ch, int64_t t)
{
    const double level = ch == 0 ? s->level : s->right_level;
    switch (s->kind) {
    case SIGNAL_SILENCE:
        return 0;
    case SIGNAL_NOISE: {
        const int64_t l = (int64_t)level;
        if (l >= 32768) {
            return (int16_t)xorshift_range(g, -32768, 32767);
        }
        return (int16_t)xorshift_range(g, -l, l);
    }
    case SIGNAL_SIGNS:
        return signal_clamp((xorshift_next(g) >> 63) ? level : -level);
    case SIGNAL_TONE: {
        const double w = 2.0 * TEST_PI * s->bin / 2048.0;
        return signal_clamp(level * std::sin(w * (double)t + s->phase + (ch ? TEST_PI / 3.0 : 0.0)));
    }
    case SIGNAL_SQUARE: {
        const int64_t half = s->period / 2;
        const bool high = ((t + (ch ? half / 2 : 0)) / half) % 2 == 0;
        return high ? 32767 : -32768;
    }
    case SIGNAL_CONSTANT:
        return signal_clamp(level);
    case SIGNAL_ALTERNATE:
        return signal_clamp(t % 2 == 0 ? level : -level);
    case SIGNAL_IMPULSE:
        return t % MDCT_BLOCK == s->period ? signal_clamp(level) : 0;
    }
    return 0;
}

// `blocks` consecutive stereo blocks of the signal, interleaved.
inline std::vector<int16_t> signal_stream(const TestSignal &s, int blocks)
{
    std::vector<int16_t> out((size_t)blocks * BLOCK_SAMPLES);
    Xorshift g = xorshift_seed(s.seed);
    for (int64_t t = 0; t < (int64_t)blocks * MDCT_BLOCK; t++) {
        out[(size_t)(2 * t)] = signal_sample(&s, &g, 0, t);
        out[(size_t)(2 * t + 1)] = signal_sample(&s, &g, 1, t);
    }
    return out;
}

// A block whose fold nearly cancels everywhere (as a first block, the silent history makes folded[0..511]
// 0): for each pair (j, 1023 - j) of the current block the samples a, b are chosen so that the window-weighted
// scaled values (4a + 1) * 2^13 * W[1024 + j] and (4b + 1) * 2^13 * W[2047 - j] differ as little as int16
// samples allow. No recording does this; as a first block it gives a final shift count beyond 31.
inline void make_cancelling_block(int16_t *block)
{
    const q31 *w = window_table;
    for (int j = 0; j < 512; j++) {
        const int64_t wa = w[1024 + j];  // weight of X[j]
        const int64_t wb = w[2047 - j];  // weight of X[1023 - j]
        int64_t best = INT64_MAX;
        for (int32_t a = -32768; a <= 32767; a++) {
            const int64_t target = (4 * (int64_t)a + 1) * wa;
            // c = 4b + 1 nearest to target / wb
            const int64_t q = (target >= 0 ? target + 2 * wb : target - 2 * wb) / (4 * wb);
            for (int64_t b = q - 1; b <= q + 1; b++) {
                if (b < -32768 || b > 32767) {
                    continue;
                }
                const int64_t r = target - (4 * b + 1) * wb;
                if ((r < 0 ? -r : r) < best) {
                    best = r < 0 ? -r : r;
                    block[2 * j] = (int16_t)a;
                    block[2 * (1023 - j)] = (int16_t)b;
                }
            }
        }
    }
    for (int i = 0; i < MDCT_BLOCK; i++) {
        block[2 * i + 1] = block[2 * i];  // the same block on the right
    }
}

// ---- engine state ----

// A fresh stream: the state at program start, every array zero. The tables are shared and built once,
// by the test program's main.
inline MdctState *engine_fresh_state(MdctState *state)
{
    *state = MdctState{};
    return state;
}

// The final shift count of channel ch in the state's last call.
inline int32_t mdct_shift_count(const MdctState *state, int ch)
{
    return -(state->exponent[ch] + 2);
}

// ---- double-precision references ----

// out[k] = sum over n = 0..2047 of y[n] * w[n] * cos(pi/1024 * (n + 1/2 - 512) * (k + 1/2)),
// w[n] = sin(pi * (n + 1/2) / 2048), y = previous block then current block of channel ch, each sample plus
// 1/4; prev == nullptr stands for the silent history of the first call (y = 0 there, not 1/4).
inline void mdct_reference(const int16_t *prev, const int16_t *cur, int ch, double *out)
{
    // cos(pi * i / 4096) for i = 0..8191: the phase is pi/4096 * (2n + 1 - 1024) * (2k + 1).
    static std::vector<double> cos_table;
    static std::vector<double> window;
    if (cos_table.empty()) {
        cos_table.resize(8192);
        for (int i = 0; i < 8192; i++) {
            cos_table[(size_t)i] = std::cos(TEST_PI * (double)i / 4096.0);
        }
        window.resize(2048);
        for (int n = 0; n < 2048; n++) {
            window[(size_t)n] = std::sin(TEST_PI * ((double)n + 0.5) / 2048.0);
        }
    }
    double yw[2048];
    for (int n = 0; n < 2048; n++) {
        double y;
        if (n < 1024) {
            y = prev ? prev[2 * n + ch] + 0.25 : 0.0;
        } else {
            y = cur[2 * (n - 1024) + ch] + 0.25;
        }
        yw[n] = y * window[(size_t)n];
    }
    for (int k = 0; k < 1024; k++) {
        double sum = 0.0;
        for (int n = 0; n < 2048; n++) {
            const int64_t phase = (int64_t)(2 * n + 1 - 1024) * (2 * k + 1);
            sum += yw[n] * cos_table[(size_t)(((phase % 8192) + 8192) % 8192)];
        }
        out[k] = sum;
    }
}

// X[k] = sum over n of x[n] * e^(-2*pi*i*n*k/512), the stored values taken as they are.
inline void dft512_reference(const ComplexQ31 *x, double *re, double *im)
{
    static std::vector<double> c;
    static std::vector<double> s;
    if (c.empty()) {
        c.resize(512);
        s.resize(512);
        for (int i = 0; i < 512; i++) {
            c[(size_t)i] = std::cos(2.0 * TEST_PI * i / 512.0);
            s[(size_t)i] = std::sin(2.0 * TEST_PI * i / 512.0);
        }
    }
    for (int k = 0; k < 512; k++) {
        double sr = 0.0;
        double si = 0.0;
        for (int n = 0; n < 512; n++) {
            const size_t i = (size_t)((n * k) % 512);
            // (a + ib)(c - is) = ac + bs + i(bc - as)
            sr += x[n].re * c[i] + x[n].im * s[i];
            si += x[n].im * c[i] - x[n].re * s[i];
        }
        re[k] = sr;
        im[k] = si;
    }
}

// ---- 64-bit FNV-1a over values (little-endian bytes, so the hash does not depend on the host) ----

struct Fnv1a {
    uint64_t h;
};

inline Fnv1a fnv1a_start(void)
{
    Fnv1a f;
    f.h = 14695981039346656037ull;
    return f;
}

inline void fnv1a_add_i32(Fnv1a *f, int32_t v)
{
    const uint32_t u = (uint32_t)v;
    for (int b = 0; b < 4; b++) {
        f->h ^= (u >> (8 * b)) & 0xFF;
        f->h *= 1099511628211ull;
    }
}

inline void fnv1a_add_array(Fnv1a *f, const int32_t *v, int n)
{
    for (int i = 0; i < n; i++) {
        fnv1a_add_i32(f, v[i]);
    }
}
