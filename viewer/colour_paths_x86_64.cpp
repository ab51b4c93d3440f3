// The colour map's level kernels on x86-64: the portable one and the AVX2 one (colour_avx2.cpp), the
// latter for processors that report AVX2 (cpuid through the compiler, which also checks that the
// operating system saves the 256-bit registers). Only colour_avx2.cpp is compiled with -mavx2.
#include "colour_paths.h"

const ColourLevelsRow COLOUR_PATHS[] = {colour_levels_scalar, colour_levels_avx2};
const ColourLogRow COLOUR_LOG_PATHS[] = {nullptr, colour_log_avx2};
const int32_t COLOUR_PATH_COUNT = 2;

int32_t colour_path_best(void)
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? 1 : 0;
}
