// fft512_bfp and mdct_stereo_frame: the path picked at start-up runs the call.
//
// engine_functions points into ENGINE_PATHS (paths_x86_64.cpp or paths_portable.cpp). It starts at the
// scalar entry, which needs no tables of its own, and engine_paths_init moves it once to the path for
// this processor; neither function asks which path that is.
#include "dispatch.h"

#include "fft512.h"
#include "mdct.h"

const EngineFunctions *engine_functions = &ENGINE_PATHS[ENGINE_PATH_SCALAR];

void fft512_bfp(ComplexQ31 *x, int32_t *e)
{
    engine_functions->fft(x, e);
}

void mdct_stereo_frame(MdctState *state, const int16_t *samples)
{
    engine_functions->mdct(state, samples);
}
