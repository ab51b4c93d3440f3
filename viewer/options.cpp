// The live viewer's command line: parsing, the device list and the choice of a device.
//
// Options may come anywhere among the arguments; "--" ends them. A name matches a device when it equals
// the device's name or is part of it, ignoring the case of ASCII letters; an exact match wins over parts.
// "What the machine plays" is the first device whose name says it records the output: a sound server's
// monitor, Windows' "Stereo Mix" and the like.
#include "options.h"

#include <cstdio>
#include <cstring>

#include "viewer.h"

#ifndef MDCTSCOPE_VERSION
// The stand-by when the build defines no version. A build's own definition must also be a string
// literal, since --version prints it through %s.
#define MDCTSCOPE_VERSION "unknown"
#endif

// The longest UINT has ten digits: 7 + 10 + 2 characters before the name, 31 of name, the closing
// quote and the terminator make 52, so the label fits for any device number.
constexpr int OPTIONS_LABEL_BYTES = 64;  // `device 12 "` + 31 characters of name + `"`

// The ranges and defaults quoted here are written out by hand; they have to follow
// COLOUR_TOP_DEFAULT, COLOUR_RANGE_DEFAULT and the log axis limits in colour.h when those change.
static const char HELP_TEXT[] =
    "Usage: mdctscope [OPTION]...\n"
    "A live stereo spectrogram of the sound a capture device records: one row of 1,024 MDCT\n"
    "coefficients per block of 1,024 frames, left channel red, right channel green, newest row on top.\n"
    "\n"
    "  -d, --device N|NAME  record from device N of the list, or the one whose name is NAME or\n"
    "                       contains it (letters in either case); without it, device 0, the default\n"
    "  -m, --monitor        record what the machine plays (the default output's monitor)\n"
    "      --scale S        linear (the default) or db: levels linear in decibels\n"
    "      --top DB         with --scale db: the level drawn at full brightness, in dB re 0 dBFS\n"
    "                       (default 0; 0 dBFS is the largest magnitude a full-scale sine gives)\n"
    "      --range DB       with --scale db: the span from --top down to black (default 100)\n"
    "      --frequency F    linear (column k = coefficient k, the default) or log (20 Hz to 22,050 Hz\n"
    "                       evenly in log frequency)\n"
    "  -l, --list-devices   list the capture devices, one a line: number and name\n"
    "  -h, --help, /?       show this help and end\n"
    "  -V, --version        show the version and end\n"
    "\n"
    "Any key in the window, closing it, SIGTERM or Ctrl+C ends the program.\n"
    "Exit status: 0 when ended so (or after --help, --version, --list-devices);\n"
    "1 when the capture device cannot be found, opened, prepared or started, or an option is wrong;\n"
    "2 when no window could be opened or the display connection was lost.\n";

// Whole arguments are compared, so short options cannot be bundled: "-lm" is neither -l nor -m.
static bool option_is(const char *arg, const char *short_name, const char *long_name)
{
    return strcmp(arg, short_name) == 0 || strcmp(arg, long_name) == 0;
}

// The value of a long option that takes one: "--name VALUE" (the next argument) or "--name=VALUE".
// Null when arg is not that option; "" when the value is missing.
static const char *option_value(int argc, char **argv, int *i, const char *name)
{
    const size_t n = strlen(name);
    const char *arg = argv[*i];
    if (strncmp(arg, name, n) != 0)
        return nullptr;
    if (arg[n] == '=')
        return arg + n + 1;
    // A longer word that merely begins with the name is another argument: "--topmost" is not
    // "--top".
    if (arg[n] != 0)
        return nullptr;
    // Moving *i here makes the caller's loop skip the value. The next argument is taken whatever
    // it starts with, which is what lets "--top -6" give a negative level.
    return *i + 1 < argc ? argv[++*i] : "";
}

// The first problem is the one reported.
static void option_problem(ViewerOptions *options, const char *option, const char *value, const char *reason)
{
    if (options->problem != nullptr)
        return;
    // The text is cut to the buffer when the value is long. problem then points into the record
    // itself, so a copy of the record would still refer to the original's text.
    std::snprintf(options->problem_text, sizeof options->problem_text, "%s '%s': %s", option, value, reason);
    options->problem = options->problem_text;
}

// One display option at argv[*i]; false when it is none of them. A bad value sets the problem.
static bool parse_colour_option(int argc, char **argv, int *i, ViewerOptions *options, bool *top, bool *range)
{
    ColourParams *c = &options->colour;
    const char *value;
    // Each attempt that returns null leaves *i where it was, so the names can be tried one after
    // another on the same argument.
    if ((value = option_value(argc, argv, i, "--scale")) != nullptr) {
        if (!colour_parse_scale(value, &c->scale))
            option_problem(options, "--scale", value, "is neither linear nor db");
    } else if ((value = option_value(argc, argv, i, "--top")) != nullptr) {
        *top = true;
        // The limits are tested only after a successful parse, as a failed one leaves the old
        // value in place. In hundredths, "60" becomes 6000 and passes, "60.01" becomes 6001 and is
        // refused.
        if (!colour_parse_db(value, &c->top) || c->top < COLOUR_TOP_MIN || c->top > COLOUR_TOP_MAX)
            option_problem(options, "--top", value, "is not a level in dB from -200 to +60 (two decimals at most)");
    } else if ((value = option_value(argc, argv, i, "--range")) != nullptr) {
        *range = true;
        if (!colour_parse_db(value, &c->range) || c->range < COLOUR_RANGE_MIN || c->range > COLOUR_RANGE_MAX)
            option_problem(options, "--range", value,
                           "is not a span in dB above 0, at most 200 (two decimals at most)");
    } else if ((value = option_value(argc, argv, i, "--frequency")) != nullptr) {
        if (!colour_parse_frequency(value, &c->frequency))
            option_problem(options, "--frequency", value, "is neither linear nor log");
    } else {
        return false;
    }
    // Set even when the value equals the default, so "--scale linear" also makes viewer_command
    // build a ColourMap.
    options->colour_given = true;
    return true;
}

// Turns the arguments into one action and its settings without printing or ending anything;
// viewer_command acts on the result. options->device points into argv, so argv must outlive the
// record.
void viewer_parse_options(int argc, char **argv, ViewerOptions *options)
{
    *options = ViewerOptions{};
    // top and range get their defaults whatever the scale, so "--scale db" alone spans 0 down to
    // -100 dB.
    options->colour =
        ColourParams{COLOUR_SCALE_LINEAR, COLOUR_FREQUENCY_LINEAR, COLOUR_TOP_DEFAULT, COLOUR_RANGE_DEFAULT};
    // top and range record that the option was given, which the values cannot show: "--top 0"
    // equals the default.
    bool help = false, version = false, list = false, top = false, range = false;
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (strcmp(arg, "--") == 0)
            break;
        // Tried first because it may advance i; when it returns false, i is unchanged and the
        // tests below see the same argument.
        if (parse_colour_option(argc, argv, &i, options, &top, &range)) {
            // a display option, its value read
        } else if (option_is(arg, "-h", "--help") || strcmp(arg, "/?") == 0) {  // "/?": the Windows habit
            help = true;
        } else if (option_is(arg, "-V", "--version")) {
            version = true;
        } else if (option_is(arg, "-l", "--list-devices")) {
            list = true;
        } else if (option_is(arg, "-m", "--monitor")) {
            options->monitor = true;
        } else if (option_is(arg, "-d", "--device")) {
            // Parsing stops at a missing device, so options after it are not read; a --help before
            // it still decides the action.
            if (i + 1 == argc || argv[i + 1][0] == 0) {
                options->problem = "option --device needs a device number or name";
                break;
            }
            options->device = argv[++i];
        } else if (strncmp(arg, "--device=", 9) == 0 || (strncmp(arg, "-d", 2) == 0 && arg[2] != 0)) {
            // The second character tells the forms apart: "--device=3" drops 9 characters, "-d3"
            // drops 2, and both leave "3".
            options->device = arg[1] == '-' ? arg + 9 : arg + 2;
            if (options->device[0] == 0) {
                options->problem = "option --device needs a device number or name";
                break;
            }
        }
    }
    // The checks between options wait for the end of the loop, because the options may come in
    // either order: "--top -6 --scale db" is valid.
    if (options->problem == nullptr && options->device != nullptr && options->monitor)
        options->problem = "--device and --monitor choose a device each: give one of them";
    if (options->problem == nullptr && options->colour.scale != COLOUR_SCALE_DB && (top || range))
        options->problem = top ? "--top needs --scale db" : "--range needs --scale db";
    // The order is the precedence: help and version win over a wrong option, and a wrong option
    // wins over the list.
    if (help)
        options->action = VIEWER_ACTION_HELP;
    else if (version)
        options->action = VIEWER_ACTION_VERSION;
    else if (options->problem != nullptr)
        options->action = VIEWER_ACTION_USAGE;
    else if (list)
        options->action = VIEWER_ACTION_LIST;
    else
        options->action = VIEWER_ACTION_RUN;
}

static char ascii_lower(char c)
{
    // Bytes outside A to Z pass unchanged and no locale is consulted, so the bytes of non-ASCII
    // letters must match exactly.
    return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c;
}

static bool name_equals(const char *name, const char *wanted)
{
    for (; *name != 0 && ascii_lower(*name) == ascii_lower(*wanted); name++, wanted++) {
    }
    // The loop also stops where wanted ends first, its 0 differing from the name's character;
    // equality needs both strings at their end. "Mic" against "mic 2" stops with a space left in
    // wanted.
    return *name == 0 && *wanted == 0;
}

static bool name_contains(const char *name, const char *part)
{
    const size_t n = strlen(part);
    for (; *name != 0; name++) {
        size_t k = 0;
        // The test for the name's end keeps the comparison inside the string when part is longer
        // than what remains.
        while (k < n && name[k] != 0 && ascii_lower(name[k]) == ascii_lower(part[k]))
            k++;
        if (k == n)
            return true;
    }
    return n == 0;
}

// The device's name as the platform reports it; false when it reports none.
static bool device_name(UINT device, char name[MAXPNAMELEN])
{
    WAVEINCAPSA caps = {};
    if (waveInGetDevCapsA(device, &caps, sizeof caps) != MMSYSERR_NOERROR)
        return false;
    // The whole fixed array is copied and its last byte forced to 0, so the callers get a
    // terminated string even if the field was full.
    memcpy(name, caps.szPname, MAXPNAMELEN);
    name[MAXPNAMELEN - 1] = 0;
    return true;
}

static int options_list(void)
{
    const UINT count = waveInGetNumDevs();
    if (count == 0) {
        std::fputs("mdctscope: no capture device\n", stderr);
        return VIEWER_EXIT_CAPTURE;
    }
    for (UINT k = 0; k < count; k++) {
        char name[MAXPNAMELEN];
        // A device without a name keeps its line, so the printed numbers stay the indices that
        // --device takes.
        if (!device_name(k, name))
            strcpy(name, "?");
        std::printf("%u  %s%s\n", k, name, k == 0 ? "  (default)" : "");
    }
    return VIEWER_EXIT_OK;
}

// A number of decimal digits only, below 10^9.
static bool parse_device_number(const char *text, UINT *number)
{
    const size_t n = strlen(text);
    // Nine digits at most keep the value within 32 bits. Anything refused here, such as "-1" or
    // ten digits, is then looked up as a name.
    if (n == 0 || n > 9 || strspn(text, "0123456789") != n)
        return false;
    *number = 0;
    for (size_t i = 0; i < n; i++)
        *number = *number * 10 + (UINT)(text[i] - '0');
    return true;
}

// The device that `wanted` names; false with the reason on standard error.
static bool options_find_device(const char *wanted, UINT *device)
{
    const UINT count = waveInGetNumDevs();
    // Digits alone are taken as an index without trying names, so a device called "2" cannot be
    // chosen by typing its whole name.
    if (parse_device_number(wanted, device)) {
        if (*device < count)
            return true;
        std::fprintf(stderr, "mdctscope: no capture device %s (there %s %u; see --list-devices)\n", wanted,
                     count == 1 ? "is" : "are", count);
        return false;
    }
    // count stands for "none found", as valid indices end at count - 1.
    UINT exact = count, partial = count, partial_count = 0;
    for (UINT k = 0; k < count; k++) {
        char name[MAXPNAMELEN];
        // A device that reports no name can still be chosen by number.
        if (!device_name(k, name))
            continue;
        if (exact == count && name_equals(name, wanted))
            exact = k;
        if (name_contains(name, wanted)) {
            if (partial_count == 0)
                partial = k;
            partial_count++;
        }
    }
    // With "Mic" and "Mic 2" present, "mic" matches both in part but the first exactly, so the
    // first is taken; "mi" matches two and is refused. Among several exact matches the lowest
    // index wins.
    if (exact < count || partial_count == 1) {
        *device = exact < count ? exact : partial;
        return true;
    }
    if (partial_count == 0)
        std::fprintf(stderr, "mdctscope: no capture device named \"%s\" (see --list-devices)\n", wanted);
    else
        std::fprintf(stderr, "mdctscope: %u capture devices match \"%s\": give more of the name (see --list-devices)\n",
                     partial_count, wanted);
    return false;
}

// The first device whose name says that it records what the machine plays.
static bool options_find_monitor(UINT *device)
{
    static const char *const LOOPBACK_NAMES[] = {"monitor", "stereo mix", "loopback", "what u hear", "wave out mix"};
    const UINT count = waveInGetNumDevs();
    for (UINT k = 0; k < count; k++) {
        char name[MAXPNAMELEN];
        if (!device_name(k, name))
            continue;
        // Devices form the outer loop, so the lowest device number decides, not the order of the
        // names in the table.
        for (const char *loopback : LOOPBACK_NAMES)
            if (name_contains(name, loopback)) {
                *device = k;
                return true;
            }
    }
    std::fputs("mdctscope: no capture device records what the machine plays (no monitor or \"Stereo Mix\" "
               "among them; see --list-devices)\n",
               stderr);
    return false;
}

// Returns the process's exit status. Display settings are prepared before any device is looked up,
// and the viewer runs last.
int viewer_command(int argc, char **argv)
{
    ViewerOptions options;
    viewer_parse_options(argc, argv, &options);
    switch (options.action) {
    case VIEWER_ACTION_HELP:
        std::fputs(HELP_TEXT, stdout);
        return VIEWER_EXIT_OK;
    case VIEWER_ACTION_VERSION:
        std::printf("mdctscope %s\n", MDCTSCOPE_VERSION);
        return VIEWER_EXIT_OK;
    case VIEWER_ACTION_USAGE:
        std::fprintf(stderr, "mdctscope: %s (see --help)\n", options.problem);
        return VIEWER_EXIT_CAPTURE;
    case VIEWER_ACTION_LIST:
        return options_list();
    case VIEWER_ACTION_RUN:
        break;
    }
    // The map, some 24 kB, lives in this frame, and display points to it for as long as the viewer
    // call below runs.
    ColourMap map;
    const ColourMap *display = nullptr;
    if (options.colour_given) {
        // The result is dropped, so the parser's limits must stay at least as strict as those of
        // colour_map_init, which leaves the map unusable on failure.
        colour_map_init(&map, &options.colour);  // every value was checked by the parser
        display = &map;
    }
    if (options.device == nullptr && !options.monitor)
        return display == nullptr ? viewer_main() : viewer_run_device(frame_step, 0, nullptr, display);
    UINT device = 0;
    // The parser has already refused both choices together, so one finder runs; it prints its own
    // reason on failure.
    if (options.monitor ? !options_find_monitor(&device) : !options_find_device(options.device, &device))
        return VIEWER_EXIT_CAPTURE;
    char name[MAXPNAMELEN];
    // A device chosen by number may have no name, and the label needs some text.
    if (!device_name(device, name))
        strcpy(name, "?");
    char label[OPTIONS_LABEL_BYTES];
    std::snprintf(label, sizeof label, "device %u \"%s\"", device, name);
    return viewer_run_device(frame_step, device, label, display);
}
