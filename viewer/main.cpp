// mdctscope: a live stereo spectrogram of wave-input device 0. Arguments are ignored.
#include "viewer.h"

int main(int, char **)
{
    return viewer_main();
}
