// The renderer's reading thread (render_reader.h).
//
// The ring: the reader fills slot `filled % RENDER_READER_BLOCKS` and publishes it (filled++); the
// consumer reads slot `taken % ...` in place and is done with it at its next call (taken++), and gives
// the slots it is done with back a quarter of the ring at a time (consumed = taken), or when it has
// used every block it saw published (seen = filled). consumed <= taken <= seen <= filled <= consumed +
// RENDER_READER_BLOCKS. A slot's frames and the reader's failure are written under the lock before the
// block is published, and read once the consumer has seen it published under the lock: the lock orders
// them. `lock` guards the counts and the flags; a slot's samples, frames and the failure belong to whoever
// the counts say, so they are read without it. `library` is held by the reader around each block it
// decodes and by the consumer while it drains the libraries' messages. Each side sleeps only when it must and is woken only when it sleeps: the consumer, which
// sleeps on an empty ring, when half of it is full (or the reader ended), the reader, which sleeps on a
// full one, when half of it is free; so that the blocks cost one wake-up for half a ring, not one each.
#include "render_reader.h"

#include <pthread.h>
#include <signal.h>

#include <cstdlib>
#include <cstring>

struct RenderReaderShared {
    pthread_mutex_t lock;
    pthread_mutex_t library;
    pthread_cond_t filled_cond;  // half of the ring is full, or the reader ended
    pthread_cond_t freed_cond;   // half of the ring is free, or stop
    uint64_t filled, consumed;
    bool reader_waiting, consumer_waiting;
    bool stop;
    bool ended;           // the reader has published its last block (or its failure) and left
    int64_t limit;        // blocks to read; -1: to the end
    RenderError failure;  // the reader's, published with the block that failed
    RenderInput *input;
    int frames[RENDER_READER_BLOCKS];  // render_input_block's answer for each slot
    pthread_t thread;
    bool started;
};

namespace {

RenderReaderShared shared_state;
int16_t ring[RENDER_READER_BLOCKS][RENDER_BLOCK_SAMPLES];
int16_t unthreaded_block[RENDER_BLOCK_SAMPLES];

void *reader_main(void *arg)
{
    RenderReaderShared *s = static_cast<RenderReaderShared *>(arg);
    RenderError error = {};
    for (uint64_t index = 0; s->limit < 0 || index < static_cast<uint64_t>(s->limit); index++) {
        pthread_mutex_lock(&s->lock);
        if (s->filled - s->consumed == RENDER_READER_BLOCKS) {
            s->reader_waiting = true;
            while (!s->stop && s->filled - s->consumed > RENDER_READER_BLOCKS / 2)
                pthread_cond_wait(&s->freed_cond, &s->lock);
            s->reader_waiting = false;
        }
        const bool stop = s->stop;
        pthread_mutex_unlock(&s->lock);
        if (stop)
            break;
        const int slot = static_cast<int>(index % RENDER_READER_BLOCKS);
        pthread_mutex_lock(&s->library);
        const int frames = render_input_block(s->input, ring[slot], &error);
        pthread_mutex_unlock(&s->library);
        pthread_mutex_lock(&s->lock);
        s->frames[slot] = frames;
        if (frames < 0)
            s->failure = error;
        s->filled++;
        if (s->consumer_waiting && (s->filled - s->consumed >= RENDER_READER_BLOCKS / 2 || frames <= 0))
            pthread_cond_signal(&s->filled_cond);
        pthread_mutex_unlock(&s->lock);
        if (frames <= 0)
            break;
    }
    pthread_mutex_lock(&s->lock);
    s->ended = true;
    pthread_cond_signal(&s->filled_cond);
    pthread_mutex_unlock(&s->lock);
    return nullptr;
}

// Asks a started reader to stop after the block it is reading; whether it had already left.
bool ask_to_stop(RenderReaderShared *s)
{
    pthread_mutex_lock(&s->lock);
    s->stop = true;
    pthread_cond_signal(&s->freed_cond);
    const bool ended = s->ended;
    pthread_mutex_unlock(&s->lock);
    return ended;
}

}  // namespace

bool render_reader_start(RenderReader *reader, RenderInput *input, int64_t blocks, bool threaded, RenderError *error)
{
    reader->input = input;
    reader->shared = nullptr;
    reader->holding = false;
    reader->taken = reader->given = reader->seen = 0;
    if (!threaded)
        return true;
    RenderReaderShared *s = &shared_state;
    std::memset(s, 0, sizeof *s);
    s->input = input;
    s->limit = blocks;
    pthread_mutex_init(&s->lock, nullptr);
    pthread_mutex_init(&s->library, nullptr);
    pthread_cond_init(&s->filled_cond, nullptr);
    pthread_cond_init(&s->freed_cond, nullptr);
    reader->shared = s;
    // The thread inherits a mask of every signal: a signal that ends the program is handled here.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    const int failed = pthread_create(&s->thread, nullptr, reader_main, s);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (failed != 0)
        return render_fail(error, input->name, "cannot start the reading thread: %s", std::strerror(failed));
    s->started = true;
    return true;
}

int render_reader_block(RenderReader *reader, const int16_t **samples, RenderError *error)
{
    RenderReaderShared *s = reader->shared;
    if (s == nullptr) {
        *samples = unthreaded_block;
        return render_input_block(reader->input, unthreaded_block, error);
    }
    if (reader->holding)
        reader->taken++;
    reader->holding = false;
    // The lock only to give blocks back (a quarter of the ring at a time) or to learn of new ones.
    if (reader->taken == reader->seen || reader->taken - reader->given >= RENDER_READER_BLOCKS / 4) {
        pthread_mutex_lock(&s->lock);
        s->consumed = reader->given = reader->taken;
        if (s->reader_waiting && s->filled - s->consumed <= RENDER_READER_BLOCKS / 2)
            pthread_cond_signal(&s->freed_cond);
        if (s->consumed == s->filled) {
            s->consumer_waiting = true;
            while (s->filled - s->consumed < RENDER_READER_BLOCKS / 2 && !s->ended)
                pthread_cond_wait(&s->filled_cond, &s->lock);
            s->consumer_waiting = false;
        }
        reader->seen = s->filled;
        pthread_mutex_unlock(&s->lock);
    }
    if (reader->taken == reader->seen)
        return 0;  // the reader ended at its limit: no more blocks
    const int slot = static_cast<int>(reader->taken % RENDER_READER_BLOCKS);
    const int frames = s->frames[slot];
    *samples = ring[slot];
    reader->holding = true;
    if (frames < 0)
        *error = s->failure;
    return frames;
}

void render_reader_hold(RenderReader *reader)
{
    if (reader->shared != nullptr)
        pthread_mutex_lock(&reader->shared->library);
}

void render_reader_release(RenderReader *reader)
{
    if (reader->shared != nullptr)
        pthread_mutex_unlock(&reader->shared->library);
}

void render_reader_stop(RenderReader *reader)
{
    RenderReaderShared *s = reader->shared;
    if (s == nullptr)
        return;
    if (s->started) {
        ask_to_stop(s);
        pthread_join(s->thread, nullptr);
    }
    pthread_cond_destroy(&s->freed_cond);
    pthread_cond_destroy(&s->filled_cond);
    pthread_mutex_destroy(&s->library);
    pthread_mutex_destroy(&s->lock);
    reader->shared = nullptr;
}

bool render_reader_abandon(RenderReader *reader)
{
    RenderReaderShared *s = reader->shared;
    if (s == nullptr || !s->started) {
        render_reader_stop(reader);
        return false;
    }
    if (ask_to_stop(s)) {
        render_reader_stop(reader);
        return false;
    }
    reader->shared = nullptr;  // the thread keeps the ring, its lock and the input until the program ends
    return true;
}
