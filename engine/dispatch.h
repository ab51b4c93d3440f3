// The engine's paths: the same two transforms in code for different processors, one table of functions
// per path, picked once at start-up.
//
// ENGINE_PATHS holds the paths this build has, indexed by EnginePath, the scalar code first (the reference
// that every other path equals bit for bit: coefficients, exponents and history). At start-up, right after
// build_tables, engine_paths_init picks the fastest path that the processor running the program can take
// (never the build machine's) and builds that path's own tables; fft512_bfp and mdct_stereo_frame call
// through engine_functions and never ask which path runs. Each processor family has one file that defines the
// table: paths_x86_64.cpp, paths_aarch64.cpp, paths_wasm.cpp (WebAssembly with SIMD128), or
// paths_portable.cpp where the build has no vector code.
#pragma once

#include <cstdint>

#include "mdct.h"
#include "q31.h"

// Ordered by preference: a processor that can run a path can run every path before it. The vector paths
// are those of the processor family the build is for.
enum EnginePath : int32_t {
    ENGINE_PATH_SCALAR = 0,  // portable C++ (fft512_bfp_scalar, mdct_stereo_frame_scalar)
#if defined(__x86_64__) || defined(_M_X64)
    ENGINE_PATH_AVX2 = 1,    // 8 x 32-bit lanes, pmuldq products four at a time (x86-64 with AVX2)
    ENGINE_PATH_AVX512 = 2,  // 16 x 32-bit lanes, products eight at a time (AVX-512F, zmm state saved by the OS)
#elif defined(__aarch64__)
    ENGINE_PATH_NEON = 1,  // 4 x 32-bit lanes, smull products two at a time (every 64-bit ARM processor)
#elif defined(__wasm_simd128__)
    ENGINE_PATH_SIMD128 = 1,  // 4 x 32-bit lanes, i64x2.extmul products two at a time (WebAssembly SIMD128)
#endif
};

constexpr int32_t ENGINE_PATH_MAX_COUNT = 3;  // the most paths any build has

struct EngineFunctions {
    void (*fft)(ComplexQ31 *x, int32_t *e);                  // as fft512_bfp
    void (*mdct)(MdctState *state, const int16_t *samples);  // as mdct_stereo_frame
};

extern const EngineFunctions ENGINE_PATHS[];  // ENGINE_PATH_COUNT entries, indexed by EnginePath
extern const int32_t ENGINE_PATH_COUNT;       // 1 ... ENGINE_PATH_MAX_COUNT: the paths this build has

// The table in use: the scalar entry until engine_paths_init has run, then the one it picked.
extern const EngineFunctions *engine_functions;

// The last path of ENGINE_PATHS that this processor can run.
EnginePath engine_path_best(void);

// The start-up step after build_tables: builds the tables of engine_path_best()'s path from those of
// tables.h and makes it the one in use; before the first transform, while no other thread transforms.
void engine_paths_init(void);
