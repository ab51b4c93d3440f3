// The engine's path where no vector code is built (the Windows build, processors other than x86-64):
// always the scalar code of fft512.cpp and mdct.cpp.
#include "dispatch.h"

int32_t engine_path_best(void)
{
    return ENGINE_PATH_SCALAR;
}

int32_t engine_path_current(void)
{
    return ENGINE_PATH_SCALAR;
}

void engine_path_select(int32_t path)
{
    (void)path;
}

const char *engine_path_name(int32_t path)
{
    return path == ENGINE_PATH_AVX2 ? "avx2" : "scalar";
}

bool fft512_bfp_vector(ComplexQ31 *x, int32_t *e)
{
    (void)x;
    (void)e;
    return false;
}

bool mdct_stereo_frame_vector(const int16_t *samples)
{
    (void)samples;
    return false;
}
