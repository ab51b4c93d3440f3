// The row observer: expected rows from a second engine history, the program's rows from its DIB.
#include "row_observer.h"

#include <cstring>

#include "viewer_test_support.h"

RowObserver row_observer;

namespace {

constexpr int PENDING_CAPACITY = 16;  // rows handed back but not yet taken: at most the 4 blocks of the ring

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
    RowObserver &o = row_observer;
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

void observed_fill(void *, int64_t, int64_t first_frame, uint8_t *data, uint32_t byte_count)
{
    RowObserver &o = row_observer;
    if (o.on_block != nullptr)
        o.on_block(o.blocks_filled);
    look_at_new_rows();

    static int16_t samples[CAPTURE_BLOCK_SAMPLES];
    noise_block_samples(first_frame, samples);
    put_block(data, samples, byte_count);
    if (o.blocks_filled > 0 && first_frame != next_first_frame)
        o.gaps++;
    next_first_frame = first_frame + byte_count / 4;

    if (pending_length == PENDING_CAPACITY) {
        o.rows_overrun = true;
    } else {
        reference_row(&reference, samples, pending[(pending_head + pending_length) % PENDING_CAPACITY]);
        pending_length++;
    }
    o.blocks_filled++;
}

void observed_blit(void *)
{
    row_observer.last_blit_time = scripted_now();
    row_observer.blits++;
}

}  // namespace

ScriptedConfig row_observer_config(bool log_calls)
{
    ScriptedConfig config = scripted_default_config();
    config.fill = observed_fill;
    config.on_blit = observed_blit;
    config.log_calls = log_calls;
    config.copy_blits = false;  // rows are read from the DIB
    return config;
}

void row_observer_start(const ScriptedConfig &config)
{
    start_run(config);
    RowObserver &o = row_observer;
    o = {};
    o.first_mismatch = -1;
    o.last_blit_time = -1;
    reference = {};
    pending_head = 0;
    pending_length = 0;
    next_first_frame = 0;
    rows_taken_seen = 0;
}

void row_observer_finish(void)
{
    look_at_new_rows();
}
