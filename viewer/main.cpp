// mdctscope: a live stereo spectrogram of a capture device, wave-input device 0 unless an option chooses
// another. Arguments that are not options are ignored (viewer/options.h).
#include "options.h"

int main(int argc, char **argv)
{
    return viewer_command(argc, argv);
}
