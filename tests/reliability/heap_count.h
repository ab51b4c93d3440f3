// Counting heap allocations in the reliability test binary.
//
// In a plain build the test binary replaces the allocation functions (the operator new and delete
// family, malloc, calloc, realloc and the aligned forms) with versions that count and then hand over to
// the C library's own allocator. Under a sanitizer, whose runtime owns malloc, the sanitizer's
// allocation hooks count instead. Either way every allocation of every part of the process is seen,
// the viewer's, the engine's, the scripted platform's and the C library's alike.
#pragma once

#include <cstdint>

// Starts counting from zero; allocations before this are not counted.
void heap_count_start(void);
// Stops counting; the count stays readable.
void heap_count_stop(void);
// Allocations (calls that returned memory, realloc included) while counting was on.
int64_t heap_count_allocations(void);
// How this binary counts: "replaced allocation functions" or "sanitizer allocation hooks".
const char *heap_count_method(void);
