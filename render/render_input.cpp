// The renderer's block reader: libsndfile in, stereo 16-bit blocks at 44,100 Hz out (render_input.h has
// the conversion rules).
//
// The caller says how many frames the file gives (render_source.cpp judges that from the header and the
// file): an input of known length must give exactly those, one of unknown length is read to its end.
#include "render_input.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int READ_SAMPLES = 16384;         // one read: at least 16 frames of the most channels
constexpr int RESAMPLE_IN_FRAMES = 1024;    // frames handed to libsoxr at once
constexpr int RESAMPLE_OUT_FRAMES = 65536;  // 1,024 input frames at 1,000 Hz give 45,159 out

int16_t read_shorts[READ_SAMPLES];
double read_doubles[READ_SAMPLES];
double stereo_in[2 * RESAMPLE_IN_FRAMES];  // file frames, left and right, waiting for libsoxr
int64_t stereo_in_at, stereo_in_end;
double resampled[2 * RESAMPLE_OUT_FRAMES];  // 44,100 Hz frames from libsoxr

// Frames at 44,100 Hz for n >= 0 frames at rate: ceil(n * 44100 / rate); INT64_MAX / 2 for lengths
// beyond 2^62 frames, which no picture holds anyway.
int64_t resampled_length(int64_t n, int rate)
{
    const int64_t whole = n / rate, rest = n % rate;
    if (whole > (INT64_MAX / 2) / RENDER_RATE)
        return INT64_MAX / 2;
    return whole * RENDER_RATE + (rest * RENDER_RATE + rate - 1) / rate;
}

// The input has given its last frame: a file of known length that gave fewer frames has failed, and so
// has one whose decoder reported an error. false: error names the input.
bool input_ended(RenderInput *in, RenderError *error)
{
    in->input_done = true;
    if (in->read_errno != nullptr && *in->read_errno != 0)
        return render_fail(error, in->name, "cannot read: %s", std::strerror(*in->read_errno));
    if (sf_error(in->file) != SF_ERR_NO_ERROR) {
        char message[RENDER_REASON_BYTES - 16];
        render_sndfile_message(sf_strerror(in->file), message, sizeof message);
        return render_fail(error, in->name, "cannot decode: %s", message);
    }
    if (in->length_known && in->frames_in < in->announced) {
        return render_fail(error, in->name, "ended after %lld of its %lld frames",
                           static_cast<long long>(in->frames_in), static_cast<long long>(in->announced));
    }
    if (in->target_out < 0)
        in->target_out = in->resampler != nullptr ? resampled_length(in->frames_in, in->rate) : in->frames_in;
    return true;
}

// Up to want frames straight from the file into stereo (left, right pairs), converted to 16 bits. For
// the files read as doubles the values stay doubles when `as_double` is given. Returns the frames read,
// 0 at the end, -1 on failure.
int64_t read_file_frames(RenderInput *in, int16_t *stereo, double *as_double, int64_t want, RenderError *error)
{
    const int c = in->channels;
    const int64_t chunk = want < READ_SAMPLES / c ? want : READ_SAMPLES / c;
    const int first = in->left, second = in->right;
    sf_count_t n;
    if (in->shorts) {
        n = sf_readf_short(in->file, read_shorts, chunk);
        for (sf_count_t f = 0; f < n; f++) {
            stereo[2 * f] = read_shorts[f * c + first];
            stereo[2 * f + 1] = read_shorts[f * c + second];
        }
    } else {
        n = sf_readf_double(in->file, read_doubles, chunk);
        for (sf_count_t f = 0; f < n; f++) {
            if (as_double != nullptr) {
                as_double[2 * f] = read_doubles[f * c + first];
                as_double[2 * f + 1] = read_doubles[f * c + second];
            } else {
                stereo[2 * f] = render_sample_from_double(read_doubles[f * c + first]);
                stereo[2 * f + 1] = render_sample_from_double(read_doubles[f * c + second]);
            }
        }
    }
    if (n <= 0)
        return input_ended(in, error) ? 0 : -1;
    in->frames_in += n;
    return n;
}

// Makes resampled frames pending. Returns false on failure; no frame pending and `flushed` set at the end.
bool resample_more(RenderInput *in, RenderError *error)
{
    while (in->pending_at == in->pending_end && !in->flushed) {
        if (stereo_in_at == stereo_in_end && !in->input_done) {
            const int64_t n = read_file_frames(in, nullptr, stereo_in, RESAMPLE_IN_FRAMES, error);
            if (n < 0)
                return false;
            stereo_in_at = 0;
            stereo_in_end = n;
        }
        size_t used = 0, made = 0;
        soxr_error_t soxr_failure;
        if (stereo_in_at < stereo_in_end) {
            soxr_failure = soxr_process(in->resampler, stereo_in + 2 * stereo_in_at,
                                        static_cast<size_t>(stereo_in_end - stereo_in_at), &used, resampled,
                                        RESAMPLE_OUT_FRAMES, &made);
            stereo_in_at += static_cast<int64_t>(used);
        } else {
            // No more input: libsoxr gives what it still holds, then nothing.
            soxr_failure = soxr_process(in->resampler, nullptr, 0, nullptr, resampled, RESAMPLE_OUT_FRAMES, &made);
            in->flushed = made == 0;
        }
        if (soxr_failure != nullptr)
            return render_fail(error, in->name, "cannot resample: %s", soxr_failure);
        in->pending_at = 0;
        in->pending_end = static_cast<int64_t>(made);
    }
    return true;
}

// Up to want resampled frames, converted to 16 bits, cut or padded to the stated length.
int64_t read_resampled_frames(RenderInput *in, int16_t *stereo, int64_t want, RenderError *error)
{
    if (!resample_more(in, error))
        return -1;
    if (in->target_out >= 0 && in->frames_out + want > in->target_out)
        want = in->target_out - in->frames_out;
    if (want <= 0)
        return 0;
    if (in->pending_at == in->pending_end) {
        // libsoxr has given all it had and came out short of the length: silence up to it.
        std::memset(stereo, 0, static_cast<size_t>(want) * 2 * sizeof *stereo);
        return want;
    }
    int64_t n = in->pending_end - in->pending_at;
    n = n < want ? n : want;
    for (int64_t f = 0; f < n; f++) {
        stereo[2 * f] = render_sample_from_double(resampled[2 * (in->pending_at + f)]);
        stereo[2 * f + 1] = render_sample_from_double(resampled[2 * (in->pending_at + f) + 1]);
    }
    in->pending_at += n;
    return n;
}

}  // namespace

int16_t render_sample_from_double(double x)
{
    const double v = x * 32768.0;
    if (std::isnan(v))
        return 0;
    if (v <= -32768.0)
        return -32768;
    if (v >= 32767.0)
        return 32767;
    return static_cast<int16_t>(std::nearbyint(v));  // the default rounding mode: nearest, ties to even
}

bool render_input_open(RenderInput *in, SNDFILE *file, const SF_INFO *info, int64_t frames, const char *name,
                       RenderError *error)
{
    std::memset(in, 0, sizeof *in);
    in->file = file;
    in->name = name;
    in->channels = info->channels;
    in->rate = info->samplerate;
    in->announced = frames;
    in->target_out = -1;
    stereo_in_at = stereo_in_end = 0;
    if (info->channels < 1)
        return render_fail(error, name, "no channels (the header says %d)", info->channels);
    if (info->samplerate < RENDER_RATE_MIN || info->samplerate > RENDER_RATE_MAX)
        return render_fail(error, name, "unsupported sample rate %d Hz (%d ... 768000 Hz are read)", info->samplerate,
                           RENDER_RATE_MIN);
    in->length_known = frames >= 0;
    in->seekable = info->seekable != 0;
    in->left = 0;
    in->right = info->channels > 1 ? 1 : 0;  // mono: the one channel goes to both sides
    if (in->length_known && frames == 0)
        return render_fail(error, name, "no audio frames");
    const int subtype = info->format & SF_FORMAT_SUBMASK;
    in->shorts = subtype == SF_FORMAT_PCM_16 && info->samplerate == RENDER_RATE;
    if (info->samplerate != RENDER_RATE) {
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        soxr_error_t soxr_failure = nullptr;
        in->resampler = soxr_create(info->samplerate, RENDER_RATE, 2, &soxr_failure, &io, &quality, nullptr);
        if (in->resampler == nullptr || soxr_failure != nullptr) {
            render_input_close(in);
            return render_fail(error, name, "cannot resample: %s", soxr_failure != nullptr ? soxr_failure : "?");
        }
    }
    if (in->length_known)
        in->target_out = in->resampler != nullptr ? resampled_length(in->announced, in->rate) : in->announced;
    return true;
}

int64_t render_input_expected_frames(const RenderInput *in)
{
    return in->length_known ? in->target_out : -1;
}

int render_input_block(RenderInput *in, int16_t *samples, RenderError *error)
{
    int64_t got = 0;
    while (got < RENDER_BLOCK_FRAMES) {
        int64_t n;
        if (in->resampler != nullptr) {
            n = read_resampled_frames(in, samples + 2 * got, RENDER_BLOCK_FRAMES - got, error);
        } else {
            n = in->input_done ? 0 : read_file_frames(in, samples + 2 * got, nullptr, RENDER_BLOCK_FRAMES - got, error);
        }
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += n;
        in->frames_out += n;
    }
    std::memset(samples + 2 * got, 0, static_cast<size_t>(RENDER_BLOCK_FRAMES - got) * 2 * sizeof *samples);
    return static_cast<int>(got);
}

bool render_input_channels(RenderInput *in, int left, int right, RenderError *error)
{
    if (left < 1 || right < 1 || left > in->channels || right > in->channels)
        return render_fail(error, in->name, "the file has %d channel%s: --channels %d,%d is not there", in->channels,
                           in->channels == 1 ? "" : "s", left, right);
    in->left = left - 1;
    in->right = right - 1;
    return true;
}

bool render_input_skip(RenderInput *in, int64_t frames, RenderError *error)
{
    if (in->resampler == nullptr && in->seekable && frames > 0 && (!in->length_known || frames < in->announced)) {
        if (sf_seek(in->file, frames, SEEK_SET) == frames) {
            in->frames_in = in->frames_out = frames;
            return true;
        }
        // A file that cannot seek there after all is read from where it is.
        if (sf_seek(in->file, 0, SEEK_SET) != 0)
            return render_fail(error, in->name, "cannot seek to its start");
    }
    static int16_t dropped[RENDER_BLOCK_SAMPLES];
    while (in->frames_out < frames) {
        const int64_t want =
            frames - in->frames_out < RENDER_BLOCK_FRAMES ? frames - in->frames_out : RENDER_BLOCK_FRAMES;
        int64_t n;
        if (in->resampler != nullptr)
            n = read_resampled_frames(in, dropped, want, error);
        else
            n = in->input_done ? 0 : read_file_frames(in, dropped, nullptr, want, error);
        if (n < 0)
            return false;
        if (n == 0)
            break;
        in->frames_out += n;
    }
    return true;
}

void render_sndfile_message(const char *message, char *to, size_t bytes)
{
    if (std::strncmp(message, "Error : ", 8) == 0)
        message += 8;
    std::snprintf(to, bytes, "%s", message);
    size_t n = std::strlen(to);
    while (n > 0 && (to[n - 1] == '.' || to[n - 1] == '\n' || to[n - 1] == ' '))
        to[--n] = '\0';
}

void render_input_close(RenderInput *in)
{
    if (in->resampler != nullptr)
        soxr_delete(in->resampler);
    in->resampler = nullptr;
}
