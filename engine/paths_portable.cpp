// The engine's paths where the build has no vector code (processors other than x86-64): the scalar
// code alone, a table of one entry.
#include "dispatch.h"
#include "fft512.h"
#include "mdct.h"

const EngineFunctions ENGINE_PATHS[] = {
    {fft512_bfp_scalar, mdct_stereo_frame_scalar},
};
const int32_t ENGINE_PATH_COUNT = 1;

EnginePath engine_path_best(void)
{
    return ENGINE_PATH_SCALAR;
}

void engine_paths_init(void)
{
    engine_functions = &ENGINE_PATHS[ENGINE_PATH_SCALAR];
}
