// The command line of the live viewer on the scripted platform. Without options (no arguments, or only
// arguments that are not options) the run is call for call the run of viewer_main. Help and version make
// no platform call; the list reads the count and every device's capabilities and opens nothing; a chosen
// device is the number passed to waveInOpen; a bad option, a device not found or a name that matches
// several ends with one line on standard error and status 1 before any device is opened or window made;
// a chosen device that fails says why.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "options.h"
#include "viewer_test_support.h"

namespace {

const char *const DEVICES[] = {"Built-in Microphone", "USB Audio CODEC", "Stereo Mix (Realtek High Definition Audio)",
                               "Mic", "Mic 2"};

ScriptedConfig config_with_devices(const char *const *names, int count)
{
    ScriptedConfig config = scripted_default_config();
    config.device_names = names;
    config.device_count = count;
    return config;
}

struct CommandRun {
    int status;
    std::string out;
    std::string err;
};

// viewer_command with these arguments after the program name; a key (at 10 ms unless given) ends a run
// that records.
CommandRun run_command(const ScriptedConfig &config, std::vector<std::string> args, int64_t key = scripted_ms(10))
{
    start_run(config);
    scripted_key_down(key, 'A');
    args.insert(args.begin(), "mdctscope");
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    CommandRun run;
    run.status = viewer_command(static_cast<int>(args.size()), argv.data());
    run.out = testing::internal::GetCapturedStdout();
    run.err = testing::internal::GetCapturedStderr();
    return run;
}

// Whether an argument points into this thread's stack (the program's records: the message, the paint
// record, the bitmap description), whose place depends on how deep the program was called.
bool on_stack(intptr_t value)
{
    int marker = 0;
    const intptr_t here = reinterpret_cast<intptr_t>(&marker);
    return value > here - (intptr_t{1} << 20) && value < here + (intptr_t{1} << 20);
}

// The call log of the run just made, every field that a call records.
std::vector<ScriptedCall> call_log(void)
{
    std::vector<ScriptedCall> calls;
    for (int64_t i = 0; i < scripted_call_count(); i++)
        calls.push_back(*scripted_call(i));
    return calls;
}

TEST(Options, WithoutOptionsTheRunIsViewerMainCallForCall)
{
    const ScriptedConfig config = config_with_devices(DEVICES, 3);
    start_run(config);
    scripted_key_down(scripted_ms(10), 'A');
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = viewer_main();
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    const std::vector<ScriptedCall> expected = call_log();
    ASSERT_GT(expected.size(), 20u);

    const std::vector<std::vector<std::string>> argument_lists = {
        {}, {"input.wav"}, {"-x", "--bogus", "-"}, {"--", "-d", "1", "--help"}, {"--devices"}};
    for (const auto &args : argument_lists) {
        std::string shown;
        for (const std::string &a : args)
            shown += " " + a;
        SCOPED_TRACE("mdctscope" + shown);
        const CommandRun run = run_command(config, args);
        EXPECT_EQ(run.status, status);
        EXPECT_EQ(run.out, out);
        EXPECT_EQ(run.err, err);
        const std::vector<ScriptedCall> calls = call_log();
        ASSERT_EQ(calls.size(), expected.size());
        // The records on the stack lie one fixed distance from where viewer_main had them.
        intptr_t stack_shift = 0;
        bool shift_known = false;
        for (size_t i = 0; i < calls.size(); i++) {
            SCOPED_TRACE(testing::Message() << "call " << i << " " << scripted_function_name(calls[i].function));
            ASSERT_EQ(calls[i].function, expected[i].function);
            EXPECT_EQ(calls[i].time, expected[i].time);
            EXPECT_EQ(calls[i].message, expected[i].message);
            EXPECT_EQ(calls[i].result, expected[i].result);
            ASSERT_EQ(calls[i].argc, expected[i].argc);
            for (int a = 0; a < calls[i].argc; a++) {
                intptr_t want = expected[i].arg[a];
                if (on_stack(want)) {
                    if (!shift_known)
                        stack_shift = calls[i].arg[a] - want, shift_known = true;
                    want += stack_shift;
                }
                EXPECT_EQ(calls[i].arg[a], want) << "argument " << a;
            }
        }
    }
}

TEST(Options, HelpAndVersionTouchNoPlatform)
{
    for (const char *option : {"-h", "--help", "/?", "-V", "--version"}) {
        SCOPED_TRACE(option);
        const CommandRun run = run_command(config_with_devices(DEVICES, 3), {"-d", "1", option, "--list-devices"});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(scripted_call_count(), 0);
        if (std::string(option) == "-V" || std::string(option) == "--version")
            EXPECT_EQ(run.out.rfind("mdctscope ", 0), 0u) << run.out;
        else
            for (const char *part :
                 {"Usage: mdctscope", "--device", "--monitor", "--list-devices", "--version", "Exit status", "key"})
                EXPECT_NE(run.out.find(part), std::string::npos) << part;
    }
}

TEST(Options, ListReadsEveryDeviceAndOpensNone)
{
    const CommandRun run = run_command(config_with_devices(DEVICES, 3), {"--list-devices"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "0  Built-in Microphone  (default)\n"
                       "1  USB Audio CODEC\n"
                       "2  Stereo Mix (Realtek High Defini\n");  // szPname holds 31 characters
    EXPECT_EQ(run.err, "");
    ASSERT_EQ(scripted_call_count(), 4);
    EXPECT_EQ(scripted_call(0)->function, SCRIPTED_waveInGetNumDevs);
    for (int k = 0; k < 3; k++) {
        const ScriptedCall *caps = scripted_call(1 + k);
        ASSERT_EQ(caps->function, SCRIPTED_waveInGetDevCapsA);
        ASSERT_EQ(caps->argc, 3);
        EXPECT_EQ(caps->arg[0], k);
        EXPECT_NE(caps->arg[1], 0);
        EXPECT_EQ(caps->arg[2], static_cast<intptr_t>(sizeof(WAVEINCAPSA)));
    }
}

// A device chosen by an option: the program runs on it as it would on device 0.
struct Choice {
    const char *name;
    std::vector<std::string> args;
    int devices;  // the first this many of DEVICES
    UINT opened;
};

void PrintTo(const Choice &c, std::ostream *os)
{
    *os << c.name;
}

const Choice CHOICES[] = {
    {"NumberSeparate", {"-d", "2"}, 3, 2},
    {"NumberLong", {"--device", "1"}, 3, 1},
    {"NumberJoined", {"-d1"}, 3, 1},
    {"NumberAfterEquals", {"--device=0"}, 3, 0},
    {"NumberWithLeadingZeros", {"-d", "002"}, 3, 2},
    {"PartOfTheName", {"-d", "usb"}, 3, 1},
    {"WholeNameOtherCase", {"--device", "BUILT-IN MICROPHONE"}, 3, 0},
    {"ExactNameWinsOverParts", {"-d", "mic"}, 5, 3},
    {"NameAmongOtherArguments", {"file.wav", "-d", "codec", "-q"}, 3, 1},
    {"Monitor", {"-m"}, 3, 2},
    {"MonitorLong", {"--monitor"}, 5, 2},
};

class ChoiceTest : public testing::TestWithParam<Choice> {};

TEST_P(ChoiceTest, OpensThatDevice)
{
    const Choice &c = GetParam();
    const CommandRun run = run_command(config_with_devices(DEVICES, c.devices), c.args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "Adding buffers\n");
    EXPECT_EQ(run.err, "");
    const int64_t open = scripted_find_call(SCRIPTED_waveInOpen, 0);
    ASSERT_GE(open, 0);
    EXPECT_EQ(scripted_call(open)->arg[1], static_cast<intptr_t>(c.opened));
    EXPECT_EQ(scripted_count(SCRIPTED_waveInOpen), 1);
    for (int64_t i = 0; i < open; i++) {
        const ScriptedFunction f = scripted_call(i)->function;
        EXPECT_TRUE(f == SCRIPTED_waveInGetNumDevs || f == SCRIPTED_waveInGetDevCapsA)
            << "before the open: " << scripted_function_name(f);
    }
    EXPECT_EQ(scripted_count(SCRIPTED_CreateWindowExA), 1);
    EXPECT_EQ(scripted_count(SCRIPTED_SetTimer), 1);
}

std::string choice_name(const testing::TestParamInfo<Choice> &param)
{
    return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Options, ChoiceTest, testing::ValuesIn(CHOICES), choice_name);

// The display options: every row the program writes is colour_map_row of the engine's coefficients for
// that block under the parameters the options name (the engine run again beside the program on the same
// noise); --scale linear alone is the live view's own mapping.
TEST(Options, DisplayOptionsColourEveryRow)
{
    const struct {
        std::vector<std::string> args;
        ColourParams params;
    } cases[] = {
        {{"--scale", "db"}, {COLOUR_SCALE_DB, COLOUR_FREQUENCY_LINEAR, 0, 10000}},
        {{"--scale=db", "--top", "-20", "--range=60.5"}, {COLOUR_SCALE_DB, COLOUR_FREQUENCY_LINEAR, -2000, 6050}},
        {{"--frequency", "log"}, {COLOUR_SCALE_LINEAR, COLOUR_FREQUENCY_LOG, 0, 10000}},
        {{"-d", "0", "--frequency=log", "--scale", "db", "--top=+6"},
         {COLOUR_SCALE_DB, COLOUR_FREQUENCY_LOG, 600, 10000}},
        {{"--scale", "linear"}, {COLOUR_SCALE_LINEAR, COLOUR_FREQUENCY_LINEAR, 0, 10000}},
    };
    static ColourMap map;
    for (const auto &c : cases) {
        std::string shown;
        for (const std::string &a : c.args)
            shown += " " + a;
        SCOPED_TRACE("mdctscope" + shown);
        ScriptedConfig config = scripted_default_config();
        config.fill = fill_noise;
        const CommandRun run = run_command(config, c.args, scripted_block_end(40) + scripted_ms(5));
        ASSERT_EQ(run.status, 0);
        EXPECT_EQ(run.out, "Adding buffers\n");
        EXPECT_EQ(run.err, "");
        ASSERT_EQ(colour_map_init(&map, &c.params), 0);
        const int taken = static_cast<int>(scripted_count(SCRIPTED_waveInAddBuffer)) - CAPTURE_BLOCK_COUNT;
        ASSERT_GE(taken, 30);
        ReferenceEngine ref = {};
        int16_t samples[CAPTURE_BLOCK_SAMPLES];
        uint32_t row[RASTER_WIDTH];
        int lit = 0;
        for (int k = 0; k < taken; k++) {
            noise_block_samples(k * SCRIPTED_BLOCK_FRAMES, samples);
            mdct_stereo_frame(&ref.state, samples);
            colour_map_row(&map, ref.state.coeffs[0], ref.state.coeffs[1], row);
            EXPECT_EQ(std::memcmp(dib_row(RASTER_HEIGHT - taken + k), row, sizeof row), 0) << "row of block " << k;
            for (uint32_t pixel : row)
                lit += pixel != 0;
        }
        EXPECT_GT(lit, taken * 100) << "the rows show the noise";
    }
}

// Options that cannot be followed: one line, status 1, no device opened, no window.
struct Refusal {
    const char *name;
    std::vector<std::string> args;
    int devices;
    const char *message;
};

void PrintTo(const Refusal &c, std::ostream *os)
{
    *os << c.name;
}

const Refusal REFUSALS[] = {
    {"NumberTooHigh", {"-d", "3"}, 3, "mdctscope: no capture device 3 (there are 3; see --list-devices)\n"},
    {"NumberOfOneDevice", {"-d", "1"}, 1, "mdctscope: no capture device 1 (there is 1; see --list-devices)\n"},
    {"NoSuchName", {"--device", "headset"}, 3, "mdctscope: no capture device named \"headset\" (see --list-devices)\n"},
    {"NegativeIsAName", {"-d", "-1"}, 3, "mdctscope: no capture device named \"-1\" (see --list-devices)\n"},
    {"AmbiguousName",
     {"-d", "Mi"},
     3,
     "mdctscope: 2 capture devices match \"Mi\": give more of the name (see --list-devices)\n"},
    {"NoValue", {"-d"}, 3, "mdctscope: option --device needs a device number or name (see --help)\n"},
    {"EmptyValue", {"--device="}, 3, "mdctscope: option --device needs a device number or name (see --help)\n"},
    {"DeviceAndMonitor",
     {"-m", "-d", "1"},
     3,
     "mdctscope: --device and --monitor choose a device each: give one of them (see --help)\n"},
    {"ScaleUnknown", {"--scale", "dB"}, 3, "mdctscope: --scale 'dB': is neither linear nor db (see --help)\n"},
    {"ScaleMissing", {"--scale"}, 3, "mdctscope: --scale '': is neither linear nor db (see --help)\n"},
    {"FrequencyUnknown",
     {"--frequency=mel"},
     3,
     "mdctscope: --frequency 'mel': is neither linear nor log (see --help)\n"},
    {"TopAboveItsLimit",
     {"--scale", "db", "--top", "60.01"},
     3,
     "mdctscope: --top '60.01': is not a level in dB from -200 to +60 (two decimals at most) (see --help)\n"},
    {"TopThreeDecimals",
     {"--scale", "db", "--top=-1.125"},
     3,
     "mdctscope: --top '-1.125': is not a level in dB from -200 to +60 (two decimals at most) (see --help)\n"},
    {"RangeZero",
     {"--scale", "db", "--range", "0"},
     3,
     "mdctscope: --range '0': is not a span in dB above 0, at most 200 (two decimals at most) (see --help)\n"},
    {"TopWithoutDecibels", {"--top", "-10"}, 3, "mdctscope: --top needs --scale db (see --help)\n"},
    {"RangeWithLinearScale",
     {"--range", "50", "--scale", "linear"},
     3,
     "mdctscope: --range needs --scale db (see --help)\n"},
    {"NoMonitor",
     {"--monitor"},
     2,
     "mdctscope: no capture device records what the machine plays (no monitor or \"Stereo Mix\" among them; see "
     "--list-devices)\n"},
};

class RefusalTest : public testing::TestWithParam<Refusal> {};

TEST_P(RefusalTest, OneLineAndStatusOneBeforeAnyDeviceOrWindow)
{
    const Refusal &c = GetParam();
    const CommandRun run = run_command(config_with_devices(DEVICES, c.devices), c.args);
    EXPECT_EQ(run.status, VIEWER_EXIT_CAPTURE);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.message);
    EXPECT_EQ(scripted_count(SCRIPTED_waveInOpen), 0);
    EXPECT_EQ(scripted_count(SCRIPTED_CreateWindowExA), 0);
}

std::string refusal_name(const testing::TestParamInfo<Refusal> &param)
{
    return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Options, RefusalTest, testing::ValuesIn(REFUSALS), refusal_name);

// A device chosen by an option that fails in the capture set-up says so; the same failure of the
// program without options stays silent (the start-up tests).
TEST(Options, AChosenDeviceThatFailsSaysWhy)
{
    const struct {
        ScriptedFunction function;
        MMRESULT result;
        const char *out;
        const char *message;
    } cases[] = {
        {SCRIPTED_waveInOpen, WAVERR_BADFORMAT, "",
         "mdctscope: device 1 \"USB Audio CODEC\": cannot be opened: it does not record 16-bit stereo at 44,100 Hz "
         "(error 32)\n"},
        {SCRIPTED_waveInOpen, MMSYSERR_ALLOCATED, "",
         "mdctscope: device 1 \"USB Audio CODEC\": cannot be opened: it is in use (error 4)\n"},
        {SCRIPTED_waveInPrepareHeader, MMSYSERR_NOMEM, "Adding buffers\n",
         "mdctscope: device 1 \"USB Audio CODEC\": cannot be prepared: out of memory (error 7)\n"},
        {SCRIPTED_waveInStart, MMSYSERR_ERROR, "Adding buffers\n",
         "mdctscope: device 1 \"USB Audio CODEC\": cannot be started: the system refused it (error 1)\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        start_run(config_with_devices(DEVICES, 3));
        scripted_fail(c.function, 0, 1, c.result);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        char program[] = "mdctscope", option[] = "-d", value[] = "usb";
        char *argv[] = {program, option, value, nullptr};
        EXPECT_EQ(viewer_command(3, argv), VIEWER_EXIT_CAPTURE);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        EXPECT_EQ(scripted_count(SCRIPTED_CreateWindowExA), 0);
    }
}

}  // namespace
