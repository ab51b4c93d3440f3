// Which path runs and its name (for the library's mdctscope_path too); for the engine's tests, benchmarks
// and fuzz targets only, pinning one.
//
// The program never pins a path: engine_paths_init picks one (dispatch.h). A pin lasts until the next pin
// or the next engine_paths_init. Only paths up to engine_path_best() can run here, and only their tables
// exist.
#pragma once

#include "dispatch.h"

// The path fft512_bfp and mdct_stereo_frame call now.
inline EnginePath engine_path_current(void)
{
    return (EnginePath)(engine_functions - ENGINE_PATHS);
}

// Pins a path; one beyond engine_path_best() is replaced by engine_path_best(). Returns the path pinned.
inline EnginePath engine_path_use(EnginePath path)
{
    const EnginePath best = engine_path_best();
    const EnginePath pinned = path > best ? best : path;
    engine_functions = &ENGINE_PATHS[pinned];
    return pinned;
}

// "scalar", "avx2", "avx512", "neon" or "simd128".
inline const char *engine_path_name(EnginePath path)
{
    switch (path) {
#if defined(__x86_64__) || defined(_M_X64)
    case ENGINE_PATH_AVX2:
        return "avx2";
    case ENGINE_PATH_AVX512:
        return "avx512";
#elif defined(__aarch64__)
    case ENGINE_PATH_NEON:
        return "neon";
#elif defined(__wasm_simd128__)
    case ENGINE_PATH_SIMD128:
        return "simd128";
#endif
    default:
        return "scalar";
    }
}
