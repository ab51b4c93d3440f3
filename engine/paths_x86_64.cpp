// The engine's paths on x86-64, Linux and Windows alike: the scalar code, and the AVX2 path of
// simd_avx2.cpp for processors that report AVX2.
//
// The processor's features come from cpuid through the compiler's __builtin_cpu_supports, which also
// checks that the operating system saves the 256-bit registers. This file is compiled for the baseline
// x86-64 processor; only simd_avx2.cpp is compiled with -mavx2, and nothing of it runs before the check.
#include "dispatch.h"
#include "fft512.h"
#include "mdct.h"
#include "simd_avx2.h"

const EngineFunctions ENGINE_PATHS[] = {
    {fft512_bfp_scalar, mdct_stereo_frame_scalar},
    {fft512_bfp_avx2, mdct_stereo_frame_avx2},
};
const int32_t ENGINE_PATH_COUNT = 2;

EnginePath engine_path_best(void)
{
    // Reads cpuid itself: libgcc's own constructor may not have run yet when a static constructor asks.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? ENGINE_PATH_AVX2 : ENGINE_PATH_SCALAR;
}

void engine_paths_init(void)
{
    const EnginePath best = engine_path_best();
    if (best == ENGINE_PATH_AVX2) {
        avx2_build_tables();
    }
    engine_functions = &ENGINE_PATHS[best];
}
