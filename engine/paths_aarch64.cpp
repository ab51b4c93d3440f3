// The engine's paths on 64-bit ARM: the scalar code and the NEON path of simd_neon.cpp. Every ARMv8-A
// processor has NEON (Advanced SIMD), so the NEON path is always the one picked; the scalar code stays
// for the tests, which compare the two.
#include "dispatch.h"
#include "fft512.h"
#include "mdct.h"
#include "simd_neon.h"

const EngineFunctions ENGINE_PATHS[] = {
    {fft512_bfp_scalar, mdct_stereo_frame_scalar},
    {fft512_bfp_neon, mdct_stereo_frame_neon},
};
const int32_t ENGINE_PATH_COUNT = 2;

EnginePath engine_path_best(void)
{
    return ENGINE_PATH_NEON;
}

void engine_paths_init(void)
{
    neon_build_tables();
    engine_functions = &ENGINE_PATHS[ENGINE_PATH_NEON];
}
