// The colour map's level kernels on processors other than x86-64: the portable one alone.
#include "colour_paths.h"

const ColourLevelsRow COLOUR_PATHS[] = {colour_levels_scalar};
const ColourLogRow COLOUR_LOG_PATHS[] = {nullptr};
const int32_t COLOUR_PATH_COUNT = 1;

int32_t colour_path_best(void)
{
    return 0;
}
