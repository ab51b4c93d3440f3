// The live viewer's command line: help, version, the list of capture devices, the choice of the device
// to record from, by number, by name or as "what the machine plays", and the display mapping (a decibel
// scale, a logarithmic frequency axis) with the renderer's option names and values (colour.h).
//
// Without any of these options the program is viewer_main exactly: wave-input device 0, the linear
// picture, no message of its own on a failed capture set-up. Arguments that are not options are ignored. Devices are read
// through waveInGetNumDevs and waveInGetDevCapsA only, so the same rules hold on every platform.
#pragma once

#include "colour.h"
#include "win32.h"

constexpr int VIEWER_PROBLEM_BYTES = 160;

enum ViewerAction {
    VIEWER_ACTION_RUN,      // record from `device`
    VIEWER_ACTION_HELP,     // -h, --help, /?
    VIEWER_ACTION_VERSION,  // -V, --version
    VIEWER_ACTION_LIST,     // -l, --list-devices
    VIEWER_ACTION_USAGE,    // a bad option value: `problem` says which
};

struct ViewerOptions {
    ViewerAction action;
    const char *device;                       // -d, --device: a number or a part of a name; null when not given
    bool monitor;                             // -m, --monitor
    ColourParams colour;                      // --scale, --top, --range, --frequency; all defaults: the linear picture
    bool colour_given;                        // one of them was given
    const char *problem;                      // what is wrong with the options; null when nothing
    char problem_text[VIEWER_PROBLEM_BYTES];  // where a problem that names a value is written
};

// Reads argv[1 .. argc - 1]. Help and version win over every other option, then the list.
void viewer_parse_options(int argc, char **argv, ViewerOptions *options);

// The program: viewer_main when no option chose a device, otherwise the chosen device with its failures
// explained on standard error. Help, version and the list print on standard output and return 0.
// Exit status 1 for a bad option value or a device that cannot be found or opened.
int viewer_command(int argc, char **argv);
