// Capture ring: four blocks of 4,096 bytes that wave-input device 0 fills in turn, in the order queued.
//
// The device is opened without notification (CALLBACK_NULL). The frame step looks at the block at
// ring_index; the device marks a block it hands back with WHDR_DONE in dwFlags and dwBytesRecorded set.
// A block is always taken and queued again in ring order 0, 1, 2, 3, so ring_index names the block that
// the device fills first. All of it is static and zero at start-up.
#pragma once

#include <bit>
#include <cstdint>

#include "win32.h"

constexpr int CAPTURE_BLOCK_COUNT = 4;
constexpr int CAPTURE_BLOCK_BYTES = 4096;                       // 1,024 stereo frames of 2 x 16 bits
constexpr int CAPTURE_BLOCK_SAMPLES = CAPTURE_BLOCK_BYTES / 2;  // 2,048, left and right interleaved

// One capture block: the wave header followed directly by its data. samples[2i] is the left and
// samples[2i + 1] the right sample of frame i, little-endian as the device writes them. The engine reads
// them in place as int16_t values, which are those samples only on a little-endian processor; every
// processor the program is built for (x86-64, arm64) is one, so a big-endian build is refused here rather
// than given a byte-swapping copy of every block.
static_assert(std::endian::native == std::endian::little,
              "mdctscope needs a little-endian processor: the capture block's 16-bit samples are "
              "little-endian and are read in place");

struct CaptureBlock {
    WAVEHDR header;
    int16_t samples[CAPTURE_BLOCK_SAMPLES];
};

struct CaptureRing {
    HWAVEIN device;  // null until opened
    CaptureBlock blocks[CAPTURE_BLOCK_COUNT];
    int ring_index;  // 0 ... 3: the block that the frame step looks at next
};

extern CaptureRing capture_ring;

// PCM, 2 channels, 44,100 frames per second, 16 bits: 176,400 bytes per second, 4 bytes per frame.
extern const WAVEFORMATEX capture_format;

// waveInOpen on `device` (0 for the program without options) in the capture format, then waveInReset.
// The first nonzero result, else 0.
MMRESULT capture_open(CaptureRing *ring, UINT device);
// Arms the block (data pointer, length 4096, count and flags 0) and prepares its header.
// The result of waveInPrepareHeader; 0 means the block may be queued.
MMRESULT capture_arm_block(CaptureRing *ring, CaptureBlock *block);
// waveInAddBuffer; its result is not looked at.
void capture_queue_block(CaptureRing *ring, CaptureBlock *block);
// waveInStart, then ring_index = 0 whatever the result. The result of waveInStart.
MMRESULT capture_start(CaptureRing *ring);
// The block at ring_index if the device has handed it back filled, else null.
CaptureBlock *capture_filled_block(CaptureRing *ring);
// Arms the block at ring_index again, queues it if that succeeded, and advances ring_index (3 -> 0).
void capture_recycle_block(CaptureRing *ring);
// waveInReset (every queued block comes back) and waveInClose; results ignored. Used on the way out.
void capture_stop(CaptureRing *ring);
