// fft512_bfp and mdct_stereo_frame: the path picked at start-up runs the call.
#include "dispatch.h"

#include "fft512.h"
#include "mdct.h"

const EngineFunctions *engine_functions = &ENGINE_PATHS[ENGINE_PATH_SCALAR];

void fft512_bfp(ComplexQ31 *x, int32_t *e)
{
    engine_functions->fft(x, e);
}

void mdct_stereo_frame(const int16_t *samples)
{
    engine_functions->mdct(samples);
}
