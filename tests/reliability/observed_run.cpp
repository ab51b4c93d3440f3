// Reliability runs: the allocation count and the resident set, hooked into the row observer's blocks.
#include "observed_run.h"

#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "heap_count.h"
#include "viewer.h"

// Installs a per-block callback in the row observer that starts the allocation count at block 0
// and keeps resident set samples in this shared struct. observed_run_start must precede
// observed_run_viewer, because it sets the callback and resets the samples.
ResidentSamples resident_samples;

namespace {

void on_block(int64_t n)
{
    if (n == 0)
        heap_count_start();  // start-up is over: the program is in its message loop
    ResidentSamples &s = resident_samples;
    // Testing every first keeps a zero out of the modulo. With first_block 2583 and every 154980,
    // samples fall at blocks 2583, 157563 and so on.
    if (s.every <= 0 || n < s.first_block || (n - s.first_block) % s.every != 0)
        return;
    s.last_kb = resident_kb();
    if (s.last_kb > s.max_kb)
        s.max_kb = s.last_kb;
    // A failed read gives -1 and leaves first_kb negative, so the next sample taken fills it
    // instead.
    if (s.first_kb < 0)
        s.first_kb = s.last_kb;
}

}  // namespace

void observed_run_start(const ScriptedConfig &config, int64_t rss_first_block, int64_t rss_every)
{
    row_observer_start(config);
    row_observer.on_block = on_block;
    resident_samples = {rss_first_block, rss_every, -1, -1, -1};
}

int observed_run_viewer(void)
{
    testing::internal::CaptureStdout();
    const int status = viewer_main();
    heap_count_stop();
    row_observer_finish();
    testing::internal::GetCapturedStdout();
    return status;
}

int64_t resident_kb(void)
{
    static char text[8192];
    const int fd = open("/proc/self/status", O_RDONLY);
    if (fd < 0)
        return -1;
    // One byte stays free for the terminator that strstr needs.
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
