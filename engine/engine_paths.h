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

// "scalar" or "avx2".
inline const char *engine_path_name(EnginePath path)
{
    return path == ENGINE_PATH_AVX2 ? "avx2" : "scalar";
}
