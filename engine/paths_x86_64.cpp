// The engine's paths on x86-64, Linux and Windows alike: the scalar code, the AVX2 path of simd_avx2.cpp
// for processors that report AVX2, and the AVX-512 path of simd_avx512.cpp for those that also report
// AVX-512F with an operating system that saves the 512-bit registers.
//
// AVX2 comes from cpuid through the compiler's __builtin_cpu_supports, which also checks that the
// operating system saves the 256-bit registers. AVX-512 is read here from cpuid and XCR0 (XGETBV): the
// processor's feature bit alone does not say that the system saves the opmask and zmm registers on a
// task switch. This file is compiled for the baseline x86-64 processor; only simd_avx2.cpp and
// simd_avx512.cpp are compiled with vector flags, and nothing of them runs before the check.
#include <cpuid.h>

#include "dispatch.h"
#include "fft512.h"
#include "mdct.h"
#include "simd_avx2.h"
#include "simd_avx512.h"

const EngineFunctions ENGINE_PATHS[] = {
    {fft512_bfp_scalar, mdct_stereo_frame_scalar},
    {fft512_bfp_avx2, mdct_stereo_frame_avx2},
    {fft512_bfp_avx512, mdct_stereo_frame_avx512},
};
const int32_t ENGINE_PATH_COUNT = 3;

// AVX-512F on the processor, and XCR0 saying the system saves the SSE, AVX, opmask and both zmm parts
// (bits 1, 2, 5, 6 and 7).
static bool paths_have_avx512(void)
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE)) {
        return false;
    }
    unsigned xcr0_low = 0, xcr0_high = 0;
    __asm__ volatile("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
    const unsigned needed = 0xE6;
    if ((xcr0_low & needed) != needed) {
        return false;
    }
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) {
        return false;
    }
    return (b & bit_AVX512F) != 0;
}

EnginePath engine_path_best(void)
{
    // Reads cpuid itself: libgcc's own constructor may not have run yet when a static constructor asks.
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("avx2")) {
        return ENGINE_PATH_SCALAR;
    }
    static const bool avx512 = paths_have_avx512();  // cpuid is slow in a virtual machine: asked once
    return avx512 ? ENGINE_PATH_AVX512 : ENGINE_PATH_AVX2;
}

void engine_paths_init(void)
{
    // The tables of every path up to the best one: the tests and benchmarks pin the slower ones too.
    const EnginePath best = engine_path_best();
    if (best >= ENGINE_PATH_AVX2) {
        avx2_build_tables();
    }
    if (best >= ENGINE_PATH_AVX512) {
        avx512_build_tables();
    }
    engine_functions = &ENGINE_PATHS[best];
}
