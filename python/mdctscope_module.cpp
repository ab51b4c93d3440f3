// The Python module mdctscope: the library's engine and colours on NumPy arrays, and sound files read by
// the renderer's rules (render_input.h).
//
// Arrays are taken as they are: a wrong dtype is a TypeError and a wrong shape a ValueError, never a
// silent conversion; a non-contiguous array of the right dtype is copied to contiguous memory first. The
// transforms run with the GIL released, so threads with engines of their own run at once. One Engine is
// one stream (libmdctscope's state), used by one call at a time: a lock of its own keeps a second thread
// on the same Engine waiting. Reading a file takes one lock for the whole module, since the renderer's
// reader keeps its buffers in static storage.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mdctscope/mdctscope.h"
#include "render_source.h"
#include "render_time.h"

namespace py = pybind11;

namespace {

constexpr py::ssize_t FRAMES = MDCTSCOPE_BLOCK_FRAMES;
constexpr py::ssize_t CHANNELS = MDCTSCOPE_CHANNELS;

struct StateFree {
    void operator()(MdctscopeState *state) const
    {
        mdctscope_state_free(state);
    }
};

struct Engine {
    std::unique_ptr<MdctscopeState, StateFree> state;
    std::mutex busy;
};

std::string shape_text(const py::array &a)
{
    std::string s = "(";
    for (py::ssize_t d = 0; d < a.ndim(); d++)
        s += (d ? ", " : "") + std::to_string(a.shape(d));
    return s + (a.ndim() == 1 ? ",)" : ")");
}

// `what` must be a NumPy array of exactly this dtype; returned C-contiguous.
template <typename T> py::array_t<T, py::array::c_style> exact_array(const py::handle &what, const char *name)
{
    if (!py::isinstance<py::array>(what))
        throw py::type_error(std::string(name) + " must be a NumPy array, not " +
                             std::string(py::str(py::type::of(what).attr("__name__"))));
    py::array a = py::reinterpret_borrow<py::array>(what);
    if (!a.dtype().is(py::dtype::of<T>()))
        throw py::type_error(std::string(name) + " must have dtype " + std::string(py::str(py::dtype::of<T>())) +
                             ", not " + std::string(py::str(a.dtype())));
    return py::array_t<T, py::array::c_style>::ensure(a);
}

// out: None, or the caller's int32 array of shape (n, 2, 1024), C-contiguous and writeable, that the
// coefficients are written into and that is returned (NumPy's out= convention): a loop over a long stream
// then touches no fresh memory on each call.
py::object transform(Engine &engine, const py::handle &samples_in, bool exponents, const py::object &out_in)
{
    py::array_t<int16_t, py::array::c_style> samples = exact_array<int16_t>(samples_in, "samples");
    py::ssize_t blocks;
    if (samples.ndim() == 2 && samples.shape(1) == CHANNELS && samples.shape(0) % FRAMES == 0)
        blocks = samples.shape(0) / FRAMES;
    else if (samples.ndim() == 3 && samples.shape(1) == FRAMES && samples.shape(2) == CHANNELS)
        blocks = samples.shape(0);
    else
        throw py::value_error("samples must have shape (n * 1024, 2) or (n, 1024, 2), not " + shape_text(samples));

    py::array_t<int32_t> coeffs;
    if (out_in.is_none()) {
        coeffs = py::array_t<int32_t>({blocks, CHANNELS, FRAMES});
    } else {
        if (!py::isinstance<py::array>(out_in))
            throw py::type_error("out must be a NumPy array, not " +
                                 std::string(py::str(py::type::of(out_in).attr("__name__"))));
        py::array out = py::reinterpret_borrow<py::array>(out_in);
        if (!out.dtype().is(py::dtype::of<int32_t>()))
            throw py::type_error("out must have dtype int32, not " + std::string(py::str(out.dtype())));
        if (out.ndim() != 3 || out.shape(0) != blocks || out.shape(1) != CHANNELS || out.shape(2) != FRAMES)
            throw py::value_error("out must have shape (" + std::to_string(blocks) + ", 2, 1024), not " +
                                  shape_text(out));
        if (!(out.flags() & py::array::c_style) || !out.writeable())
            throw py::value_error("out must be C-contiguous and writeable");
        if (py::module_::import("numpy").attr("may_share_memory")(samples, out).cast<bool>())
            throw py::value_error("out must not share memory with samples");  // blocks would be overwritten before they are read
        coeffs = py::reinterpret_borrow<py::array_t<int32_t>>(out_in);
    }
    py::array_t<int32_t> exps({blocks, CHANNELS});
    const int16_t *in = samples.data();
    int32_t *out = coeffs.mutable_data();
    int32_t *e = exps.mutable_data();
    {
        py::gil_scoped_release unlocked;
        std::lock_guard<std::mutex> one_call(engine.busy);
        mdctscope_transform_blocks(engine.state.get(), in, static_cast<size_t>(blocks), out, e);
    }
    if (exponents)
        return py::make_tuple(coeffs, exps);
    return coeffs;
}

std::mutex reader_lock;

// A time argument of read: None (absent), seconds as a number, or a string in the renderer's TIME forms;
// in nanoseconds. ValueError for a negative, non-finite or malformed time.
bool time_argument(const py::object &value, const char *name, int64_t *ns)
{
    if (value.is_none())
        return false;
    if (py::isinstance<py::str>(value)) {
        if (!render_parse_time(value.cast<std::string>().c_str(), ns))
            throw py::value_error(std::string(name) + ": '" + value.cast<std::string>() +
                                  "' is not a time (seconds, m:ss or h:mm:ss[.frac])");
        return true;
    }
    if (!py::isinstance<py::int_>(value) && !py::isinstance<py::float_>(value))
        throw py::type_error(std::string(name) + " must be a number of seconds or a string");
    const double seconds = value.cast<double>();
    if (!(seconds >= 0 && seconds <= 1e9))
        throw py::value_error(std::string(name) + " must lie within 0 ... 10^9 seconds");
    *ns = static_cast<int64_t>(std::nearbyint(seconds * 1e9));
    return true;
}

// The sound file through the renderer's source and reader (render_source.h) to one stream of
// coefficients: opened, checked, converted and cut to the range as mdctscope-render does it (the block
// before the range goes through the engine first, so that the history is the whole stream's there).
py::array_t<int32_t> read_file(const std::string &path, const py::object &start, const py::object &duration,
                               const py::object &channels)
{
    int64_t start_ns = 0, duration_ns = 0;
    time_argument(start, "start", &start_ns);
    const bool has_duration = time_argument(duration, "duration", &duration_ns);
    if (has_duration && duration_ns == 0)
        throw py::value_error("duration must be above 0");
    int picked[2] = {0, 0};  // 1-based; 0: the default
    if (!channels.is_none()) {
        py::tuple pair;
        if (!py::isinstance<py::tuple>(channels) && !py::isinstance<py::list>(channels))
            throw py::type_error("channels must be a pair (left, right) of channel numbers from 1");
        pair = py::tuple(channels);
        if (pair.size() != 2 || !py::isinstance<py::int_>(pair[0]) || !py::isinstance<py::int_>(pair[1]))
            throw py::type_error("channels must be a pair (left, right) of channel numbers from 1");
        for (int i = 0; i < 2; i++) {
            const long long c = pair[i].cast<long long>();
            if (c < 1 || c > 1024)
                throw py::value_error("channels must be numbered from 1 (at most 1,024)");
            picked[i] = static_cast<int>(c);
        }
    }
    struct stat st;
    if (path != "-" && stat(path.c_str(), &st) != 0) {
        // OSError(errno, strerror, filename): FileNotFoundError, PermissionError ...
        const int saved = errno;
        PyErr_SetObject(PyExc_OSError, py::make_tuple(saved, std::strerror(saved), path).ptr());
        throw py::error_already_set();
    }
    const int64_t first_frame = render_frames_at(start_ns, false);
    const int64_t first_block = first_frame / RENDER_BLOCK_FRAMES;
    const int64_t last_block =
        has_duration ? (render_frames_at(start_ns + duration_ns, true) - 1) / RENDER_BLOCK_FRAMES : -1;

    std::vector<int16_t> samples;
    RenderError error = {};
    char truncated[RENDER_REASON_BYTES + 4096] = "";  // the renderer's warning for a truncated file
    std::unique_ptr<MdctscopeState, StateFree> state(mdctscope_state_new());
    bool ok;
    {
        py::gil_scoped_release unlocked;
        std::lock_guard<std::mutex> one_reader(reader_lock);
        static RenderSource source;
        ok = render_source_open(&source, path.c_str(), &error);
        if (ok) {
            RenderInput *input = &source.input;
            // The renderer's rules for the range and the whole stream: some frames, a start before the
            // end, as many blocks as announced.
            ok = picked[0] == 0 || render_input_channels(input, picked[0], picked[1], &error);
            const int64_t stream = render_input_expected_frames(input);
            int64_t expected_blocks = stream < 0 ? -1 : (stream + RENDER_BLOCK_FRAMES - 1) / RENDER_BLOCK_FRAMES;
            if (ok && expected_blocks >= 0) {
                if (first_frame >= stream)
                    ok = render_fail(&error, source.name, "start: at or past the end of the sound");
                const int64_t last = last_block < 0 || last_block >= expected_blocks ? expected_blocks - 1 : last_block;
                expected_blocks = last - first_block + 1;
            }
            int16_t block[RENDER_BLOCK_SAMPLES];
            int32_t history[MDCTSCOPE_BLOCK_COEFFS];
            if (ok && first_block > 0) {
                ok = render_input_skip(input, (first_block - 1) * RENDER_BLOCK_FRAMES, &error) &&
                     render_input_block(input, block, &error) >= 0;
                if (ok)
                    mdctscope_transform(state.get(), block, history, nullptr);
            }
            int got = 1;
            int64_t blocks = 0;
            while (ok && (last_block < 0 || first_block + blocks <= last_block) &&
                   (got = render_input_block(input, block, &error)) > 0) {
                samples.insert(samples.end(), block, block + RENDER_BLOCK_SAMPLES);
                blocks++;
            }
            if (ok && got < 0)
                ok = false;
            if (ok && first_frame > 0 && input->frames_out <= first_frame)
                ok = render_fail(&error, source.name, "start: at or past the end of the sound");
            else if (ok && blocks == 0)
                ok = render_fail(&error, source.name, "no audio frames");
            if (ok && expected_blocks >= 0 && blocks != expected_blocks)
                ok = render_fail(&error, source.name, "ended before its announced length");
            if (ok && source.truncated && input->input_done && input->frames_in < source.announced)
                std::snprintf(truncated, sizeof truncated,
                              "%s: truncated: the header announces %lld frames, the file holds %lld, which were read",
                              source.name, static_cast<long long>(source.announced),
                              static_cast<long long>(input->frames_in));
            render_source_close(&source);
        }
    }
    if (!ok)
        throw py::value_error(std::string(error.name ? error.name : path.c_str()) + ": " + error.reason);
    if (truncated[0] != '\0' && PyErr_WarnEx(PyExc_RuntimeWarning, truncated, 1) != 0)
        throw py::error_already_set();  // warnings turned into errors
    const py::ssize_t blocks = static_cast<py::ssize_t>(samples.size()) / (FRAMES * CHANNELS);
    py::array_t<int32_t> coeffs({blocks, CHANNELS, FRAMES});
    int32_t *out = coeffs.mutable_data();
    {
        py::gil_scoped_release unlocked;
        mdctscope_transform_blocks(state.get(), samples.data(), static_cast<size_t>(blocks), out, nullptr);
    }
    return coeffs;
}

// dB as the library takes it: hundredths, exactly (at most two decimals).
int32_t hundredths(double db, const char *name)
{
    const double h = std::nearbyint(db * 100.0);
    if (!std::isfinite(db) || std::fabs(db * 100.0 - h) > 1e-6 || std::fabs(h) > 1e9)
        throw py::value_error(std::string(name) + " must be a number of dB with at most two decimals");
    return static_cast<int32_t>(h);
}

py::array_t<uint8_t> colour(const py::handle &coeffs_in, const std::string &scale, double top, double range)
{
    py::array_t<int32_t, py::array::c_style> coeffs = exact_array<int32_t>(coeffs_in, "coeffs");
    if (coeffs.ndim() != 3 || coeffs.shape(1) != CHANNELS || coeffs.shape(2) != FRAMES)
        throw py::value_error("coeffs must have shape (n, 2, 1024), not " + shape_text(coeffs));
    int scale_code;
    if (scale == "linear")
        scale_code = MDCTSCOPE_SCALE_LINEAR;
    else if (scale == "db")
        scale_code = MDCTSCOPE_SCALE_DB;
    else
        throw py::value_error("scale must be \"linear\" or \"db\", not \"" + scale + "\"");
    const int32_t top_h = hundredths(top, "top");
    const int32_t range_h = hundredths(range, "range");
    const py::ssize_t blocks = coeffs.shape(0);
    py::array_t<uint8_t> rgb({blocks, FRAMES, py::ssize_t{3}});
    const int32_t *in = coeffs.data();
    uint8_t *out = rgb.mutable_data();
    int status;
    {
        py::gil_scoped_release unlocked;
        status = mdctscope_colour(in, static_cast<size_t>(blocks), scale_code, top_h, range_h, out);
    }
    if (status == 3)
        throw py::value_error("top must lie within -200 ... +60 dB");
    if (status == 4)
        throw py::value_error("range must lie within 0.01 ... 200 dB");
    return rgb;
}

}  // namespace

PYBIND11_MODULE(mdctscope, m)
{
    m.doc() = "mdctscope's exact fixed-point stereo MDCT on NumPy arrays.\n\n"
              "Blocks of 1,024 stereo frames of int16 samples become 2 x 1,024 int32 coefficients, bit for bit\n"
              "the same on every processor: coefficient k stands for (k + 1/2) * 44100 / 2048 Hz and is measured\n"
              "in steps of the 16-bit input.";
    m.attr("__version__") = mdctscope_version();
    m.attr("BLOCK_FRAMES") = FRAMES;

    py::class_<Engine>(m, "Engine",
                       "One stream of blocks: the previous block is kept from one transform to the next,\n"
                       "as in a live stream. A new Engine starts from silence.")
        .def(py::init([] {
                 auto e = std::make_unique<Engine>();
                 e->state.reset(mdctscope_state_new());
                 if (!e->state)
                     throw std::bad_alloc();
                 return e;
             }),
             "A fresh stream.")
        .def("transform", &transform, py::arg("samples"), py::arg("exponents") = false, py::arg("out") = py::none(),
             "The next blocks of the stream. samples: int16 array of shape (n * 1024, 2) or (n, 1024, 2),\n"
             "left channel first. Returns int32 coefficients of shape (n, 2, 1024) (block, channel, index),\n"
             "and with exponents=True also each block's exponents, int32 of shape (n, 2): the coefficients are\n"
             "the block-floating-point result shifted right by -(e + 2). out: an int32 array of shape\n"
             "(n, 2, 1024), C-contiguous, to write the coefficients into and return instead of a new one.\n"
             "The GIL is released meanwhile. TypeError for another dtype, ValueError for another shape.")
        .def(
            "reset",
            [](Engine &e) {
                std::lock_guard<std::mutex> one_call(e.busy);
                mdctscope_state_reset(e.state.get());
            },
            "Back to a fresh stream: the next block follows silence.");

    m.def("read", &read_file, py::arg("path"), py::arg("start") = py::none(), py::arg("duration") = py::none(),
          py::arg("channels") = py::none(),
          "The coefficients of a sound file, int32 of shape (n, 2, 1024), as mdctscope-render computes them:\n"
          "any file libsndfile reads; mono goes to both channels, of more channels the first two are taken;\n"
          "other rates are resampled to 44,100 Hz (libsoxr, high quality); samples other than 16-bit become\n"
          "round(x * 32768), clamped; the last block is padded with silence. A truncated file gives what it holds\n"
          "and a RuntimeWarning. As mdctscope-render's --start, --duration and --channels: start and duration\n"
          "(seconds as a number, or \"m:ss\", \"h:mm:ss[.frac]\") give the blocks from the one holding start up to\n"
          "the one holding the range's last frame, with the history of the whole stream; channels = (left,\n"
          "right) picks the file's channels, numbered from 1. OSError when the file cannot be found,\n"
          "ValueError when it cannot be read as sound, is damaged or has no such range or channels.");
    m.def("colour", &colour, py::arg("coeffs"), py::arg("scale") = "linear", py::arg("top") = 0.0,
          py::arg("range") = 100.0,
          "The viewer's picture of coefficients of shape (n, 2, 1024): uint8 RGB of shape (n, 1024, 3), red\n"
          "the left channel's level, green the right's, blue 0. scale \"linear\": level = min(|c| / 32, 255),\n"
          "the live view's; \"db\": level linear in dB from top - range (0) to top (255), top in dB relative to\n"
          "the largest magnitude a full-scale sine gives (-200 ... +60), range 0.01 ... 200 dB, both with at\n"
          "most two decimals (used by the dB scale only). TypeError for another dtype, ValueError for another\n"
          "shape, scale, top or range.");
    m.def("path", &mdctscope_path, "The processor code the transform runs on (\"scalar\", \"avx2\", ...).");
}
