// The engine's paths in a WebAssembly build with SIMD128: the scalar code and the SIMD128 path of
// simd_wasm.cpp. A module compiled for SIMD128 does not load where the runtime lacks it, so the SIMD128
// path is always the one picked; the scalar code stays for the tests, which compare the two.
#include "dispatch.h"
#include "fft512.h"
#include "mdct.h"
#include "simd_wasm.h"

const EngineFunctions ENGINE_PATHS[] = {
    {fft512_bfp_scalar, mdct_stereo_frame_scalar},
    {fft512_bfp_wasm, mdct_stereo_frame_wasm},
};
const int32_t ENGINE_PATH_COUNT = 2;

EnginePath engine_path_best(void)
{
    return ENGINE_PATH_SIMD128;
}

void engine_paths_init(void)
{
    wasm_build_tables();
    engine_functions = &ENGINE_PATHS[ENGINE_PATH_SIMD128];
}
