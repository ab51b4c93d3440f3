// PNG writing for the renderer: the container by hand, the image data by png_deflate on a pool of threads.
//
// The chunks of rows go round a ring of slots. The caller fills slot `handed % slot_count`, hands it over
// (handed++), and writes the compressed slots in order (written++); a thread takes the next handed slot
// (taken++), compresses it without the lock and marks it done. written <= taken <= handed <= written +
// slot_count: a slot is filled again only after it was written. The lock guards the three counts, the
// done flags and stop; a slot's buffers belong to whoever the counts say, so they need no lock.
#include "render_png.h"

#include <pthread.h>
#include <sched.h>
#include <zlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "png_deflate.h"

namespace {

constexpr uint8_t PNG_SIGNATURE[8] = {137, 80, 78, 71, 13, 10, 26, 10};
constexpr int MAX_SLOTS = 2 * RENDER_PNG_MAX_JOBS;

struct PngSlot {
    uint8_t *raw;          // chunk_raw_bytes: the rows, each with its filter type byte
    uint8_t *packed;       // the zlib header (chunk 0 only), then the chunk's deflate piece
    size_t raw_bytes;      // filled so far
    int64_t packed_bytes;  // -1: the compressor failed
    uint32_t adler;        // adler32 of raw, from 1
    uint32_t crc;          // crc32 of "IDAT" and packed
    bool done;
};

struct PngWorker {
    RenderPngShared *pool;
    PngDeflate *deflate;
};

}  // namespace

struct RenderPngShared {
    pthread_mutex_t lock;
    pthread_cond_t work_cond;  // a chunk was handed over, or stop
    pthread_cond_t done_cond;  // a chunk was compressed
    bool stop;
    uint64_t handed, taken, written;
    uint64_t chunk_count;
    size_t chunk_raw_bytes;  // RENDER_PNG_CHUNK_ROWS rows of the picture's width, each with its filter byte
    int slot_count;
    size_t packed_capacity;
    int threads_started;
    PngSlot slots[MAX_SLOTS];
    PngWorker workers[RENDER_PNG_MAX_JOBS];  // workers[0].deflate is the caller's when there are no threads
    pthread_t thread_ids[RENDER_PNG_MAX_JOBS];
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
void compress_slot(PngSlot *slot, PngDeflate *deflate, uint64_t index, size_t packed_capacity)
{
    size_t at = 0;
    if (index == 0) {
        std::memcpy(slot->packed, PNG_DEFLATE_HEADER, PNG_DEFLATE_HEADER_BYTES);
        at = PNG_DEFLATE_HEADER_BYTES;
    }
    const int64_t bytes =
        png_deflate_piece(deflate, slot->raw, slot->raw_bytes, slot->packed + at, packed_capacity - at);
    slot->packed_bytes = bytes < 0 ? -1 : bytes + static_cast<int64_t>(at);
    slot->adler = png_deflate_adler32(1, slot->raw, slot->raw_bytes);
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
        compress_slot(slot, worker->deflate, index, pool->packed_capacity);
        pthread_mutex_lock(&pool->lock);
        slot->done = true;
        pthread_cond_signal(&pool->done_cond);
    }
    pthread_mutex_unlock(&pool->lock);
    return nullptr;
}

// Chunk `index`, compressed, as one IDAT chunk; the last one also ends the zlib stream and the PNG.
bool write_slot(RenderPng *png, PngSlot *slot, uint64_t index, char *reason, int reason_bytes)
{
    RenderPngShared *pool = png->pool;
    if (slot->packed_bytes < 0) {
        std::snprintf(reason, static_cast<size_t>(reason_bytes), "cannot write the PNG: the compressor failed");
        return false;
    }
    png->adler =
        index == 0
            ? slot->adler
            : static_cast<uint32_t>(adler32_combine(png->adler, slot->adler, static_cast<z_off_t>(slot->raw_bytes)));
    const bool last = index + 1 == pool->chunk_count;
    uint8_t end[PNG_DEFLATE_END_BYTES];
    uint32_t crc = slot->crc;
    if (last) {
        png_deflate_end(png->adler, end);
        crc = static_cast<uint32_t>(crc32(crc, end, sizeof end));
    }
    uint8_t head[8];
    put_be32(head, static_cast<uint32_t>(slot->packed_bytes) + (last ? PNG_DEFLATE_END_BYTES : 0));
    std::memcpy(head + 4, "IDAT", 4);
    uint8_t tail[4];
    put_be32(tail, crc);
    FILE *file = png->file;
    if (!write_bytes(file, head, 8, reason, reason_bytes) ||
        !write_bytes(file, slot->packed, static_cast<size_t>(slot->packed_bytes), reason, reason_bytes) ||
        (last && !write_bytes(file, end, sizeof end, reason, reason_bytes)) ||
        !write_bytes(file, tail, 4, reason, reason_bytes))
        return false;
    return !last || write_chunk(file, "IEND", nullptr, 0, reason, reason_bytes);
}

// Writes the compressed chunks in order: those already done, and when `all`, every chunk handed over,
// or when `free_one`, at least until the slot to be filled next is free.
bool write_done(RenderPng *png, bool all, bool free_one, char *reason, int reason_bytes)
{
    RenderPngShared *pool = png->pool;
    const uint64_t slot_count = static_cast<uint64_t>(pool->slot_count);
    for (;;) {
        pthread_mutex_lock(&pool->lock);
        const uint64_t index = pool->written;
        PngSlot *slot = &pool->slots[index % slot_count];
        const bool wait = all || (free_one && pool->handed - pool->written >= slot_count);
        if (index == pool->handed || (!wait && !slot->done)) {
            pthread_mutex_unlock(&pool->lock);
            return true;
        }
        while (!slot->done)
            pthread_cond_wait(&pool->done_cond, &pool->lock);
        pthread_mutex_unlock(&pool->lock);
        if (!write_slot(png, slot, index, reason, reason_bytes))
            return false;
        slot->raw_bytes = 0;
        pthread_mutex_lock(&pool->lock);
        slot->done = false;
        pool->written++;
        pthread_mutex_unlock(&pool->lock);
    }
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
    png->adler = 1;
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

    // Threads only where there are chunks to share: one thread is the caller itself.
    pool->chunk_count = (uint64_t{height} + RENDER_PNG_CHUNK_ROWS - 1) / RENDER_PNG_CHUNK_ROWS;
    if (jobs == RENDER_PNG_JOBS_AUTO)
        jobs = render_png_default_jobs();
    jobs = jobs < 1 ? 1 : jobs > RENDER_PNG_MAX_JOBS ? RENDER_PNG_MAX_JOBS : jobs;
    if (static_cast<uint64_t>(jobs) > pool->chunk_count)
        jobs = static_cast<int>(pool->chunk_count);
    const int threads = jobs > 1 ? jobs : 0;
    pool->slot_count = threads > 0 ? 2 * threads : 1;
    pool->chunk_raw_bytes = size_t{RENDER_PNG_CHUNK_ROWS} * (1 + 3 * size_t{width});
    pool->packed_capacity = PNG_DEFLATE_HEADER_BYTES + png_deflate_bound(pool->chunk_raw_bytes);
    for (int i = 0; i < pool->slot_count; i++) {
        pool->slots[i].raw = static_cast<uint8_t *>(std::malloc(pool->chunk_raw_bytes));
        pool->slots[i].packed = static_cast<uint8_t *>(std::malloc(pool->packed_capacity));
        if (pool->slots[i].raw == nullptr || pool->slots[i].packed == nullptr)
            return out_of_memory(reason, reason_bytes);
    }
    for (int i = 0; i < (threads > 0 ? threads : 1); i++) {
        pool->workers[i].pool = pool;
        pool->workers[i].deflate = png_deflate_new();
        if (pool->workers[i].deflate == nullptr)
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
    return write_bytes(file, PNG_SIGNATURE, sizeof PNG_SIGNATURE, reason, reason_bytes) &&
           write_chunk(file, "IHDR", ihdr, sizeof ihdr, reason, reason_bytes);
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
    uint8_t *row = slot->raw + slot->raw_bytes;
    row[0] = 0;  // filter type: none
    for (uint32_t x = 0; x < png->width; x++) {
        row[1 + 3 * x] = static_cast<uint8_t>(pixels[x] >> 16);
        row[2 + 3 * x] = static_cast<uint8_t>(pixels[x] >> 8);
        row[3 + 3 * x] = static_cast<uint8_t>(pixels[x]);
    }
    slot->raw_bytes += 1 + 3 * size_t{png->width};
    png->rows_written++;
    const bool last = png->rows_written == png->height;
    if (slot->raw_bytes < pool->chunk_raw_bytes && !last)
        return true;

    if (png->threads == 0) {
        compress_slot(slot, pool->workers[0].deflate, index, pool->packed_capacity);
        pool->handed++;
        if (!write_slot(png, slot, index, reason, reason_bytes))
            return false;
        slot->raw_bytes = 0;
        pool->written++;
        return true;
    }
    pthread_mutex_lock(&pool->lock);
    pool->handed++;
    pthread_cond_signal(&pool->work_cond);
    pthread_mutex_unlock(&pool->lock);
    return write_done(png, last, true, reason, reason_bytes);
}

void render_png_end(RenderPng *png)
{
    RenderPngShared *pool = png->pool;
    if (pool == nullptr)
        return;
    pthread_mutex_lock(&pool->lock);
    pool->stop = true;
    pthread_cond_broadcast(&pool->work_cond);
    pthread_mutex_unlock(&pool->lock);
    for (int i = 0; i < pool->threads_started; i++)
        pthread_join(pool->thread_ids[i], nullptr);
    for (int i = 0; i < RENDER_PNG_MAX_JOBS; i++)
        png_deflate_free(pool->workers[i].deflate);
    for (int i = 0; i < MAX_SLOTS; i++) {
        std::free(pool->slots[i].raw);
        std::free(pool->slots[i].packed);
    }
    pthread_cond_destroy(&pool->done_cond);
    pthread_cond_destroy(&pool->work_cond);
    pthread_mutex_destroy(&pool->lock);
    std::free(pool);
    png->pool = nullptr;
}
