// PNG writing for the renderer: the container by hand, the image data by png_deflate on a pool of threads.
//
// The chunks of rows go round a ring of slots. The caller fills slot `handed % slot_count` and hands it
// over (handed++); a compression thread takes the next handed slot (taken++), compresses it without the
// lock and marks it done; the writer thread writes the done slots in order (written++) and so frees them.
// written <= taken <= handed <= written + slot_count: a slot is filled again only after it was written.
// The lock guards the three counts, the done flags, stop and the failure; a slot's buffers belong to
// whoever the counts say, so they need no lock. Without threads the caller does all three in turn.
#include "render_png.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <zlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "png_deflate.h"

namespace {

constexpr uint8_t PNG_SIGNATURE[8] = {137, 80, 78, 71, 13, 10, 26, 10};
// One slot per thread, one being filled and one being written: the caller makes a chunk (64 rows) in
// about 0.35 ms, a thread compresses it in about 0.6 ms, so about two are being compressed at a time.
constexpr int SPARE_SLOTS = 2;
constexpr int MAX_SLOTS = RENDER_PNG_MAX_JOBS + SPARE_SLOTS;
// Every 2 MiB written, the system is asked to start writing them to the disk (sync_file_range), so that
// the sync before the rename at the end waits for less: for 22 MB, 20 ms without, 12 to 17 ms with.
constexpr int64_t WRITEBACK_BYTES = int64_t{2} << 20;

// The caller only copies a row's pixels into its slot; the packing into PNG rows is the threads' work.
struct PngSlot {
    uint32_t *pixels;  // RENDER_PNG_CHUNK_ROWS rows of the picture's width as given, 0x00RRGGBB
    uint8_t *packed;   // the zlib header (chunk 0 only), then the chunk's deflate piece
    uint32_t rows;     // filled so far
    size_t raw_bytes;  // rows x (1 + 3 x width)

    int64_t packed_bytes;  // -1: the compressor failed
    uint32_t adler;        // adler32 of raw, from 1
    uint32_t crc;          // crc32 of "IDAT" and packed
    bool done;
};

struct PngWorker {
    RenderPngShared *pool;
    PngDeflate *deflate;
    uint8_t *raw;  // chunk_raw_bytes: the slot's rows as PNG rows, each with its filter type byte
};

}  // namespace

struct RenderPngShared {
    pthread_mutex_t lock;
    pthread_cond_t work_cond;   // a chunk was handed over, or stop
    pthread_cond_t done_cond;   // a chunk was compressed, or stop
    pthread_cond_t freed_cond;  // a chunk was written, or the writing failed
    bool stop;
    bool failed;
    char failure[256];  // why the writing failed
    uint64_t handed, taken, written;
    FILE *file;
    uint32_t adler;          // the adler32 of the rows written so far (the writer's)
    int64_t file_bytes;      // bytes handed to file so far (the writer's)
    int64_t writeback_from;  // where the writeback not yet asked for starts (the writer's)
    uint64_t chunk_count;
    uint32_t width;          // pixels a row
    size_t chunk_raw_bytes;  // RENDER_PNG_CHUNK_ROWS PNG rows of that width, each with its filter type byte
    int slot_count;
    size_t packed_capacity;
    int threads_started;
    PngSlot slots[MAX_SLOTS];
    PngWorker workers[RENDER_PNG_MAX_JOBS];  // workers[0].deflate is the caller's when there are no threads
    pthread_t thread_ids[RENDER_PNG_MAX_JOBS];
    pthread_t writer_id;
    bool writer_started;
};

namespace {

void put_be32(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

bool write_failed(char *reason, int reason_bytes)
{
    std::snprintf(reason, static_cast<size_t>(reason_bytes), "cannot write: %s",
                  std::strerror(errno != 0 ? errno : EIO));
    return false;
}

bool write_bytes(FILE *file, const void *data, size_t bytes, char *reason, int reason_bytes)
{
    errno = 0;
    if (bytes != 0 && std::fwrite(data, bytes, 1, file) != 1)
        return write_failed(reason, reason_bytes);
    return true;
}

// One whole PNG chunk of a type and its data.
bool write_chunk(FILE *file, const char *type, const uint8_t *data, uint32_t bytes, char *reason, int reason_bytes)
{
    uint8_t head[8];
    put_be32(head, bytes);
    std::memcpy(head + 4, type, 4);
    uint8_t tail[4];
    uLong crc = crc32(0, head + 4, 4);
    if (bytes != 0)  // (zlib's crc32 of a null buffer is its initial value, not the sum so far)
        crc = crc32(crc, data, bytes);
    put_be32(tail, static_cast<uint32_t>(crc));
    return write_bytes(file, head, 8, reason, reason_bytes) && write_bytes(file, data, bytes, reason, reason_bytes) &&
           write_bytes(file, tail, 4, reason, reason_bytes);
}

// Chunk `index` of the rows into its slot's piece, with the sums the writer needs.
void compress_slot(PngSlot *slot, PngWorker *worker, uint64_t index, size_t packed_capacity)
{
    uint8_t *raw = worker->raw;
    const uint32_t width = worker->pool->width;
    const size_t row_bytes = 1 + 3 * size_t{width};
    for (uint32_t y = 0; y < slot->rows; y++) {
        const uint32_t *pixels = slot->pixels + size_t{y} * width;
        uint8_t *row = raw + size_t{y} * row_bytes;
        row[0] = 0;  // filter type: none
        for (uint32_t x = 0; x < width; x++) {
            row[1 + 3 * x] = static_cast<uint8_t>(pixels[x] >> 16);
            row[2 + 3 * x] = static_cast<uint8_t>(pixels[x] >> 8);
            row[3 + 3 * x] = static_cast<uint8_t>(pixels[x]);
        }
    }
    slot->raw_bytes = size_t{slot->rows} * row_bytes;
    size_t at = 0;
    if (index == 0) {
        std::memcpy(slot->packed, PNG_DEFLATE_HEADER, PNG_DEFLATE_HEADER_BYTES);
        at = PNG_DEFLATE_HEADER_BYTES;
    }
    const int64_t bytes =
        png_deflate_piece(worker->deflate, raw, slot->raw_bytes, slot->packed + at, packed_capacity - at);
    slot->packed_bytes = bytes < 0 ? -1 : bytes + static_cast<int64_t>(at);
    slot->adler = png_deflate_adler32(1, raw, slot->raw_bytes);
    if (bytes >= 0)
        slot->crc = static_cast<uint32_t>(crc32(crc32(0, reinterpret_cast<const Bytef *>("IDAT"), 4), slot->packed,
                                                static_cast<uInt>(slot->packed_bytes)));
}

void *worker_main(void *arg)
{
    PngWorker *worker = static_cast<PngWorker *>(arg);
    RenderPngShared *pool = worker->pool;
    pthread_mutex_lock(&pool->lock);
    for (;;) {
        while (!pool->stop && pool->taken == pool->handed)
            pthread_cond_wait(&pool->work_cond, &pool->lock);
        if (pool->stop)
            break;
        const uint64_t index = pool->taken++;
        PngSlot *slot = &pool->slots[index % static_cast<uint64_t>(pool->slot_count)];
        pthread_mutex_unlock(&pool->lock);
        compress_slot(slot, worker, index, pool->packed_capacity);
        pthread_mutex_lock(&pool->lock);
        slot->done = true;
        pthread_cond_signal(&pool->done_cond);
    }
    pthread_mutex_unlock(&pool->lock);
    return nullptr;
}

// Chunk `index`, compressed, as one IDAT chunk; the last one also ends the zlib stream and the PNG.
bool write_slot(RenderPngShared *pool, PngSlot *slot, uint64_t index, char *reason, int reason_bytes)
{
    if (slot->packed_bytes < 0) {
        std::snprintf(reason, static_cast<size_t>(reason_bytes), "cannot write the PNG: the compressor failed");
        return false;
    }
    pool->adler =
        index == 0
            ? slot->adler
            : static_cast<uint32_t>(adler32_combine(pool->adler, slot->adler, static_cast<z_off_t>(slot->raw_bytes)));
    const bool last = index + 1 == pool->chunk_count;
    uint8_t end[PNG_DEFLATE_END_BYTES];
    uint32_t crc = slot->crc;
    if (last) {
        png_deflate_end(pool->adler, end);
        crc = static_cast<uint32_t>(crc32(crc, end, sizeof end));
    }
    uint8_t head[8];
    put_be32(head, static_cast<uint32_t>(slot->packed_bytes) + (last ? PNG_DEFLATE_END_BYTES : 0));
    std::memcpy(head + 4, "IDAT", 4);
    uint8_t tail[4];
    put_be32(tail, crc);
    FILE *file = pool->file;
    if (!write_bytes(file, head, 8, reason, reason_bytes) ||
        !write_bytes(file, slot->packed, static_cast<size_t>(slot->packed_bytes), reason, reason_bytes) ||
        (last && !write_bytes(file, end, sizeof end, reason, reason_bytes)) ||
        !write_bytes(file, tail, 4, reason, reason_bytes))
        return false;
    pool->file_bytes += 12 + slot->packed_bytes + (last ? PNG_DEFLATE_END_BYTES : 0);
    if (pool->file_bytes - pool->writeback_from >= WRITEBACK_BYTES) {
        errno = 0;
        if (std::fflush(file) != 0)
            return write_failed(reason, reason_bytes);
        // Only a hint: where the file cannot take it (not a regular file), the final sync does it all.
        (void)sync_file_range(fileno(file), pool->writeback_from, pool->file_bytes - pool->writeback_from,
                              SYNC_FILE_RANGE_WRITE);
        pool->writeback_from = pool->file_bytes;
    }
    return !last || write_chunk(file, "IEND", nullptr, 0, reason, reason_bytes);
}

// The writer thread: the compressed chunks to the file in order, until the last one or a failure.
void *writer_main(void *arg)
{
    RenderPngShared *pool = static_cast<RenderPngShared *>(arg);
    char reason[sizeof pool->failure];
    pthread_mutex_lock(&pool->lock);
    while (pool->written < pool->chunk_count) {
        const uint64_t index = pool->written;  // changes only here
        PngSlot *slot = &pool->slots[index % static_cast<uint64_t>(pool->slot_count)];
        while (!pool->stop && !(index < pool->handed && slot->done))
            pthread_cond_wait(&pool->done_cond, &pool->lock);
        if (pool->stop)
            break;
        pthread_mutex_unlock(&pool->lock);
        const bool ok = write_slot(pool, slot, index, reason, sizeof reason);
        slot->rows = 0;
        pthread_mutex_lock(&pool->lock);
        if (!ok) {
            pool->failed = true;
            std::memcpy(pool->failure, reason, sizeof reason);
            pthread_cond_signal(&pool->freed_cond);
            break;
        }
        slot->done = false;
        pool->written++;
        pthread_cond_signal(&pool->freed_cond);
    }
    pthread_mutex_unlock(&pool->lock);
    return nullptr;
}

bool out_of_memory(char *reason, int reason_bytes)
{
    std::snprintf(reason, static_cast<size_t>(reason_bytes), "cannot write the PNG: out of memory");
    return false;
}

}  // namespace

int render_png_default_jobs(void)
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    const int n = CPU_COUNT(&set);
    return n < 1 ? 1 : n > RENDER_PNG_MAX_JOBS ? RENDER_PNG_MAX_JOBS : n;
}

bool render_png_begin(RenderPng *png, FILE *file, uint32_t height, char *reason, int reason_bytes, int jobs,
                      uint32_t width)
{
    png->file = file;
    png->width = width;
    png->height = height;
    png->rows_written = 0;
    png->threads = 0;
    png->pool = nullptr;
    if (height == 0 || height > UINT32_MAX >> 1) {
        std::snprintf(reason, static_cast<size_t>(reason_bytes), "cannot write the PNG: a height of %u rows", height);
        return false;
    }
    if (width == 0 || width > RENDER_PNG_MAX_WIDTH) {
        std::snprintf(reason, static_cast<size_t>(reason_bytes), "cannot write the PNG: a width of %u columns", width);
        return false;
    }
    png->pool = static_cast<RenderPngShared *>(std::calloc(1, sizeof(RenderPngShared)));
    RenderPngShared *pool = png->pool;
    if (pool == nullptr)
        return out_of_memory(reason, reason_bytes);
    pthread_mutex_init(&pool->lock, nullptr);
    pthread_cond_init(&pool->work_cond, nullptr);
    pthread_cond_init(&pool->done_cond, nullptr);
    pthread_cond_init(&pool->freed_cond, nullptr);
    pool->file = file;
    pool->adler = 1;
    pool->width = width;
    pool->chunk_raw_bytes = size_t{RENDER_PNG_CHUNK_ROWS} * (1 + 3 * size_t{width});

    // Threads only where there are chunks to share: one thread is the caller itself.
    pool->chunk_count = (uint64_t{height} + RENDER_PNG_CHUNK_ROWS - 1) / RENDER_PNG_CHUNK_ROWS;
    if (jobs == RENDER_PNG_JOBS_AUTO)
        jobs = render_png_default_jobs();
    jobs = jobs < 1 ? 1 : jobs > RENDER_PNG_MAX_JOBS ? RENDER_PNG_MAX_JOBS : jobs;
    if (static_cast<uint64_t>(jobs) > pool->chunk_count)
        jobs = static_cast<int>(pool->chunk_count);
    const int threads = jobs > 1 ? jobs : 0;
    pool->slot_count = threads > 0 ? threads + SPARE_SLOTS : 1;
    pool->packed_capacity = PNG_DEFLATE_HEADER_BYTES + png_deflate_bound(pool->chunk_raw_bytes);
    for (int i = 0; i < pool->slot_count; i++) {
        pool->slots[i].pixels =
            static_cast<uint32_t *>(std::malloc(size_t{RENDER_PNG_CHUNK_ROWS} * width * sizeof(uint32_t)));
        pool->slots[i].packed = static_cast<uint8_t *>(std::malloc(pool->packed_capacity));
        if (pool->slots[i].pixels == nullptr || pool->slots[i].packed == nullptr)
            return out_of_memory(reason, reason_bytes);
    }
    for (int i = 0; i < (threads > 0 ? threads : 1); i++) {
        pool->workers[i].pool = pool;
        pool->workers[i].deflate = png_deflate_new();
        pool->workers[i].raw = static_cast<uint8_t *>(std::malloc(pool->chunk_raw_bytes));
        if (pool->workers[i].deflate == nullptr || pool->workers[i].raw == nullptr)
            return out_of_memory(reason, reason_bytes);
    }
    for (int i = 0; i < threads; i++) {
        const int error = pthread_create(&pool->thread_ids[i], nullptr, worker_main, &pool->workers[i]);
        if (error != 0) {
            std::snprintf(reason, static_cast<size_t>(reason_bytes), "cannot start a compression thread: %s",
                          std::strerror(error));
            return false;
        }
        pool->threads_started = i + 1;
    }
    if (threads > 0) {
        const int error = pthread_create(&pool->writer_id, nullptr, writer_main, pool);
        if (error != 0) {
            std::snprintf(reason, static_cast<size_t>(reason_bytes), "cannot start the writing thread: %s",
                          std::strerror(error));
            return false;
        }
        pool->writer_started = true;
    }
    png->threads = threads;

    // The signature and IHDR: width, height, bit depth 8, colour type 2 (RGB), deflate, filter method 0,
    // no interlace.
    uint8_t ihdr[13];
    put_be32(ihdr, width);
    put_be32(ihdr + 4, height);
    ihdr[8] = 8;
    ihdr[9] = 2;
    ihdr[10] = 0;
    ihdr[11] = 0;
    ihdr[12] = 0;
    if (!write_bytes(file, PNG_SIGNATURE, sizeof PNG_SIGNATURE, reason, reason_bytes) ||
        !write_chunk(file, "IHDR", ihdr, sizeof ihdr, reason, reason_bytes))
        return false;
    const long at = std::ftell(file);  // -1 on a pipe, where the writeback hints fail harmlessly
    pool->file_bytes = at < 0 ? 0 : at;
    pool->writeback_from = pool->file_bytes;
    return true;
}

bool render_png_row(RenderPng *png, const uint32_t *pixels, char *reason, int reason_bytes)
{
    RenderPngShared *pool = png->pool;
    if (png->rows_written >= png->height) {
        std::snprintf(reason, static_cast<size_t>(reason_bytes), "cannot write the PNG: more rows than its %u",
                      png->height);
        return false;
    }
    // The caller alone fills the slot after the last handed one; handed changes only here.
    const uint64_t index = pool->handed;
    PngSlot *slot = &pool->slots[index % static_cast<uint64_t>(pool->slot_count)];
    std::memcpy(slot->pixels + size_t{slot->rows} * png->width, pixels, png->width * sizeof *pixels);
    slot->rows++;
    png->rows_written++;
    const bool last = png->rows_written == png->height;
    if (slot->rows < RENDER_PNG_CHUNK_ROWS && !last)
        return true;

    if (png->threads == 0) {
        compress_slot(slot, &pool->workers[0], index, pool->packed_capacity);
        pool->handed++;
        if (!write_slot(pool, slot, index, reason, reason_bytes))
            return false;
        slot->rows = 0;
        pool->written++;
        return true;
    }
    // Wait for the slot to be filled next to be written, and after the last row for every chunk.
    const uint64_t slot_count = static_cast<uint64_t>(pool->slot_count);
    pthread_mutex_lock(&pool->lock);
    pool->handed++;
    pthread_cond_signal(&pool->work_cond);
    while (!pool->failed && (pool->handed - pool->written >= slot_count || (last && pool->written < pool->handed)))
        pthread_cond_wait(&pool->freed_cond, &pool->lock);
    const bool ok = !pool->failed;
    if (!ok)
        std::snprintf(reason, static_cast<size_t>(reason_bytes), "%s", pool->failure);
    pthread_mutex_unlock(&pool->lock);
    return ok;
}

void render_png_end(RenderPng *png)
{
    RenderPngShared *pool = png->pool;
    if (pool == nullptr)
        return;
    pthread_mutex_lock(&pool->lock);
    pool->stop = true;
    pthread_cond_broadcast(&pool->work_cond);
    pthread_cond_broadcast(&pool->done_cond);
    pthread_mutex_unlock(&pool->lock);
    for (int i = 0; i < pool->threads_started; i++)
        pthread_join(pool->thread_ids[i], nullptr);
    if (pool->writer_started)
        pthread_join(pool->writer_id, nullptr);
    for (int i = 0; i < RENDER_PNG_MAX_JOBS; i++) {
        png_deflate_free(pool->workers[i].deflate);
        std::free(pool->workers[i].raw);
    }
    for (int i = 0; i < MAX_SLOTS; i++) {
        std::free(pool->slots[i].pixels);
        std::free(pool->slots[i].packed);
    }
    pthread_cond_destroy(&pool->freed_cond);
    pthread_cond_destroy(&pool->done_cond);
    pthread_cond_destroy(&pool->work_cond);
    pthread_mutex_destroy(&pool->lock);
    std::free(pool);
    png->pool = nullptr;
}
