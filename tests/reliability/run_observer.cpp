// The run observer: expected rows from a second engine history, the program's rows from its DIB.
#include "run_observer.h"

#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "heap_count.h"
#include "viewer_test_support.h"

RunObserver run_observer;

namespace {

constexpr int PENDING_CAPACITY = 16;   // rows handed back but not yet taken: at most the 4 blocks of the ring

ReferenceEngine reference;
uint32_t pending[PENDING_CAPACITY][RASTER_WIDTH];
int pending_head;
int pending_length;
int64_t next_first_frame;
int64_t rows_taken_seen;

// Blocks the program has taken: every take re-arms its block once (whether that succeeds or not),
// after the four start-up arms.
int64_t rows_taken(void)
{
    int64_t arms = scripted_count(SCRIPTED_waveInPrepareHeader) - CAPTURE_BLOCK_COUNT;
    return arms > 0 ? arms : 0;
}

void look_at_new_rows(void)
{
    RunObserver &o = run_observer;
    const int64_t taken = rows_taken();
    const int64_t fresh = taken - rows_taken_seen;
    if (fresh <= 0)
        return;
    rows_taken_seen = taken;
    if (fresh > RASTER_HEIGHT || fresh > pending_length || scripted_dib_pixels() == nullptr) {
        o.rows_overrun = true;
        pending_length = 0;
        return;
    }
    // The oldest of the fresh rows lies lowest: memory row 511 - (fresh - 1); the newest is row 511.
    for (int64_t j = 0; j < fresh; j++) {
        const uint32_t *row = dib_row(static_cast<int>(RASTER_HEIGHT - fresh + j));
        if (std::memcmp(row, pending[pending_head], sizeof pending[0]) != 0) {
            if (o.first_mismatch < 0)
                o.first_mismatch = o.rows_checked;
            o.rows_mismatched++;
        }
        pending_head = (pending_head + 1) % PENDING_CAPACITY;
        pending_length--;
        o.rows_checked++;
    }
}

// Noise of +-300 steps (levels around 120 in every row), a xorshift sequence seeded by the block's first
// stream frame: a lost or repeated frame moves the seed and changes every row from there on.
void block_noise(int64_t first_frame, int16_t *samples)
{
    uint32_t x = stream_hash(static_cast<uint64_t>(first_frame)) | 1;
    for (int i = 0; i < CAPTURE_BLOCK_SAMPLES; i++) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        samples[i] = static_cast<int16_t>(static_cast<int32_t>(x % 601) - 300);
    }
}

void sample_rss(void)
{
    RunObserver &o = run_observer;
    const int64_t n = o.blocks_filled;
    if (o.rss_every <= 0 || n < o.rss_first_block || (n - o.rss_first_block) % o.rss_every != 0)
        return;
    o.rss_last_kb = resident_kb();
    if (o.rss_last_kb > o.rss_max_kb)
        o.rss_max_kb = o.rss_last_kb;
    if (o.rss_first_kb < 0)
        o.rss_first_kb = o.rss_last_kb;
}

void observed_fill(void *, int64_t, int64_t first_frame, uint8_t *data, uint32_t byte_count)
{
    RunObserver &o = run_observer;
    if (o.blocks_filled == 0)
        heap_count_start();   // start-up is over: the program is in its message loop
    look_at_new_rows();

    static int16_t samples[CAPTURE_BLOCK_SAMPLES];
    block_noise(first_frame, samples);
    for (uint32_t f = 0; f < byte_count / 4 && f < CAPTURE_BLOCK_SAMPLES / 2; f++)
        put_frame(data, static_cast<int>(f), samples[2 * f], samples[2 * f + 1]);
    if (o.blocks_filled > 0 && first_frame != next_first_frame && o.check_contiguous)
        o.gaps++;
    next_first_frame = first_frame + byte_count / 4;

    if (pending_length == PENDING_CAPACITY) {
        o.rows_overrun = true;
    } else {
        reference_row(&reference, samples, pending[(pending_head + pending_length) % PENDING_CAPACITY]);
        pending_length++;
    }
    o.blocks_filled++;
    sample_rss();
}

void observed_blit(void *)
{
    run_observer.last_blit_time = scripted_now();
    run_observer.blits++;
}

}  // namespace

ScriptedConfig observed_config(bool log_calls)
{
    ScriptedConfig config = scripted_default_config();
    config.fill = observed_fill;
    config.on_blit = observed_blit;
    config.log_calls = log_calls;
    config.copy_blits = false;   // rows are read from the DIB
    return config;
}

void observer_reset(void)
{
    RunObserver &o = run_observer;
    const bool contiguous = o.check_contiguous;
    const int64_t rss_first = o.rss_first_block, rss_every = o.rss_every;
    std::memset(&o, 0, sizeof o);
    o.check_contiguous = contiguous;
    o.rss_first_block = rss_first;
    o.rss_every = rss_every;
    o.first_mismatch = -1;
    o.last_blit_time = -1;
    o.rss_first_kb = -1;
    o.rss_last_kb = -1;
    o.rss_max_kb = -1;
    std::memset(&reference, 0, sizeof reference);
    pending_head = 0;
    pending_length = 0;
    next_first_frame = 0;
    rows_taken_seen = 0;
}

void observer_finish(void)
{
    heap_count_stop();
    look_at_new_rows();
}

int64_t resident_kb(void)
{
    static char text[8192];
    const int fd = open("/proc/self/status", O_RDONLY);
    if (fd < 0)
        return -1;
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0)
        return -1;
    text[n] = '\0';
    const char *p = std::strstr(text, "VmRSS:");
    if (p == nullptr)
        return -1;
    p += 6;
    while (*p == ' ' || *p == '\t')
        p++;
    int64_t kb = 0;
    while (*p >= '0' && *p <= '9')
        kb = kb * 10 + (*p++ - '0');
    return kb;
}
