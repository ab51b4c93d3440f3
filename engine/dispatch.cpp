// Run-time choice of the engine's path on x86-64: AVX2 when the processor reports it, else scalar.
//
// The one place that decides. The choice is made on first use, from cpuid (__builtin_cpu_supports), so
// a build made on an AVX2 machine still runs the scalar code on a processor without AVX2.
#include "dispatch.h"

#include "simd_avx2.h"

static int32_t engine_path = -1;  // -1 until the first call picks one

int32_t engine_path_best(void)
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? ENGINE_PATH_AVX2 : ENGINE_PATH_SCALAR;
}

int32_t engine_path_current(void)
{
    if (engine_path < 0) {
        engine_path = engine_path_best();
    }
    return engine_path;
}

void engine_path_select(int32_t path)
{
    const int32_t best = engine_path_best();
    engine_path = (path >= ENGINE_PATH_SCALAR && path <= best) ? path : best;
}

const char *engine_path_name(int32_t path)
{
    return path == ENGINE_PATH_AVX2 ? "avx2" : "scalar";
}

bool fft512_bfp_vector(ComplexQ31 *x, int32_t *e)
{
    if (engine_path_current() != ENGINE_PATH_AVX2) {
        return false;
    }
    fft512_bfp_avx2(x, e);
    return true;
}

bool mdct_stereo_frame_vector(const int16_t *samples)
{
    if (engine_path_current() != ENGINE_PATH_AVX2) {
        return false;
    }
    mdct_stereo_frame_avx2(samples);
    return true;
}
