// Capture ring: arming, queuing and taking back the four blocks of wave input.
//
// Header sizes are sizeof(WAVEHDR) (48 bytes on 64-bit Windows; any other size is refused there).
// A block counts as filled only once the device has set WHDR_DONE: while a block is still queued, the
// device may already have raised dwBytesRecorded part way, and the program must not touch it yet.
#include "capture.h"

#include <atomic>

CaptureRing capture_ring;

const WAVEFORMATEX capture_format = {
    .wFormatTag = WAVE_FORMAT_PCM,
    .nChannels = 2,
    .nSamplesPerSec = 44100,
    .nAvgBytesPerSec = 176400,
    .nBlockAlign = 4,
    .wBitsPerSample = 16,
    .cbSize = 0,
};

MMRESULT capture_open(CaptureRing *ring, UINT device)
{
    MMRESULT result = waveInOpen(&ring->device, device, &capture_format, 0, 0, CALLBACK_NULL);
    if (result != MMSYSERR_NOERROR)
        return result;
    return waveInReset(ring->device);
}

MMRESULT capture_arm_block(CaptureRing *ring, CaptureBlock *block)
{
    // Writing 0 over dwFlags also clears the device's marks (WHDR_DONE, WHDR_PREPARED); the header is
    // prepared anew without being unprepared first.
    block->header.lpData = reinterpret_cast<LPSTR>(block->samples);
    block->header.dwBufferLength = CAPTURE_BLOCK_BYTES;
    block->header.dwFlags = 0;
    block->header.dwBytesRecorded = 0;
    return waveInPrepareHeader(ring->device, &block->header, sizeof(WAVEHDR));
}

void capture_queue_block(CaptureRing *ring, CaptureBlock *block)
{
    (void)waveInAddBuffer(ring->device, &block->header, sizeof(WAVEHDR));
}

MMRESULT capture_start(CaptureRing *ring)
{
    MMRESULT result = waveInStart(ring->device);
    ring->ring_index = 0;
    return result;
}

CaptureBlock *capture_filled_block(CaptureRing *ring)
{
    CaptureBlock *block = &ring->blocks[ring->ring_index];
    // The device sets these from its own thread; the acquire load of the flags orders the reads of the
    // count and the samples after the device's writes of them.
    DWORD flags = std::atomic_ref<DWORD>(block->header.dwFlags).load(std::memory_order_acquire);
    DWORD recorded = std::atomic_ref<DWORD>(block->header.dwBytesRecorded).load(std::memory_order_relaxed);
    if ((flags & WHDR_DONE) == 0 || recorded == 0)
        return nullptr;
    return block;
}

void capture_recycle_block(CaptureRing *ring)
{
    CaptureBlock *block = &ring->blocks[ring->ring_index];
    if (capture_arm_block(ring, block) == MMSYSERR_NOERROR)
        capture_queue_block(ring, block);
    ring->ring_index = (ring->ring_index + 1) % CAPTURE_BLOCK_COUNT;
}

void capture_stop(CaptureRing *ring)
{
    (void)waveInReset(ring->device);
    (void)waveInClose(ring->device);
}
