// The colour map's level kernels on x86-64: the portable one, the AVX2 one and the AVX-512 one
// (colour_avx2.cpp), the latter two for processors that report AVX2, or AVX-512F and BW (cpuid through the
// compiler, which also checks that the operating system saves the 256- and 512-bit registers). Only
// colour_avx2.cpp is compiled with -mavx2; its AVX-512 functions say so themselves.
#include "colour_paths.h"

const ColourLevelsRow COLOUR_PATHS[] = {colour_levels_scalar, colour_levels_avx2, colour_levels_avx512};
const ColourLogRow COLOUR_LOG_PATHS[] = {nullptr, colour_log_avx2, colour_log_avx512};
const int32_t COLOUR_PATH_COUNT = 3;

int32_t colour_path_best(void)
{
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw"))
        return 2;
    return __builtin_cpu_supports("avx2") ? 1 : 0;
}
