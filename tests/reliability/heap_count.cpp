// Allocation counting: replaced allocation functions in a plain build, the sanitizer's hooks otherwise.
//
// glibc lets a program replace malloc by defining malloc, free, calloc and realloc (and the aligned
// forms) itself; the replacements here forward to glibc's own allocator through its exported
// __libc_malloc family. The operator new family goes through the replaced malloc, so it is counted
// once. Counting is a relaxed atomic test, so the functions stay safe for any thread.
#include "heap_count.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC defines these macros under its sanitizers, while Clang answers through __has_feature; that
// test sits in a nested #if because a preprocessor without __has_feature could not parse the call.
#define HEAP_COUNT_WITH_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define HEAP_COUNT_WITH_HOOKS 1
#endif
#endif

namespace {
// Both atomics are constant-initialised, so they are valid even for allocations made before any
// dynamic initialiser has run.
std::atomic<bool> counting{false};
std::atomic<int64_t> allocations{0};

// Runs inside malloc itself in the plain build, so it must not allocate: doing so would re-enter
// it without end while counting is on.
inline void note_allocation(void)
{
    // Relaxed order loses no increment but orders nothing else: an allocation racing with start or
    // stop on another thread may fall on either side.
    if (counting.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

void heap_count_start(void)
{
    // Zero first, then enable: the other way round, an allocation landing between the two stores
    // would be counted and then wiped.
    allocations.store(0);
    counting.store(true);
}

void heap_count_stop(void)
{
    counting.store(false);
}

int64_t heap_count_allocations(void)
{
    return allocations.load();
}

#if defined(HEAP_COUNT_WITH_HOOKS)

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void *, size_t),
                                                         void (*free_hook)(const volatile void *));

namespace {
// Called by the sanitizer's runtime for an allocation it has made itself, so there is nothing to
// forward; pointer and size are ignored.
void on_malloc(const volatile void *, size_t)
{
    note_allocation();
}
// Frees are not counted; this only fills the second half of the hook pair.
void on_free(const volatile void *) {}

// Installed before main, before anything that the tests count.
const int hooks_installed = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);
}  // namespace

const char *heap_count_method(void)
{
    // The installer returns 0 on failure, so this text tells a count of zero apart from hooks that
    // never ran.
    return hooks_installed ? "sanitizer allocation hooks" : "sanitizer allocation hooks (not installed)";
}

#else

extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *p, size_t size);
void *__libc_memalign(size_t alignment, size_t size);
void *__libc_valloc(size_t size);
void *__libc_pvalloc(size_t size);
void __libc_free(void *p);

void *malloc(size_t size)
{
    note_allocation();
    return __libc_malloc(size);
}

void *calloc(size_t count, size_t size)
{
    note_allocation();
    return __libc_calloc(count, size);
}

// Each call counts as one, whether the block moves, grows in place or shrinks: a malloc followed
// by two reallocs gives 3.
void *realloc(void *p, size_t size)
{
    note_allocation();
    return __libc_realloc(p, size);
}

// Must be replaced together with the allocating functions, so that blocks go back to the allocator
// they came from.
void free(void *p)
{
    __libc_free(p);
}

void *memalign(size_t alignment, size_t size)
{
    note_allocation();
    return __libc_memalign(alignment, size);
}

// Goes to memalign, which does not ask that size be a multiple of alignment; new_aligned_or_throw
// relies on this, for example with size 1 and alignment 64.
void *aligned_alloc(size_t alignment, size_t size)
{
    note_allocation();
    return __libc_memalign(alignment, size);
}

void *valloc(size_t size)
{
    note_allocation();
    return __libc_valloc(size);
}

void *pvalloc(size_t size)
{
    note_allocation();
    return __libc_pvalloc(size);
}

// Reports failure through the return value and leaves *out untouched then.
int posix_memalign(void **out, size_t alignment, size_t size)
{
    // A power of two shares no bit with its predecessor: 32 & 31 is 0, but 24 & 23 is 16 and is
    // refused. Zero fails the first test. Refused calls return before being counted.
    if (alignment < sizeof(void *) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    note_allocation();
    void *p = __libc_memalign(alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *out = p;
    return 0;
}
}

// The operator new family on the replaced malloc: counted there.
static void *new_or_throw(size_t size)
{
    // operator new must give a non-null pointer even for size 0, whereas malloc(0) may return
    // null, which would read as exhaustion here.
    void *p = malloc(size == 0 ? 1 : size);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

static void *new_aligned_or_throw(size_t size, std::align_val_t alignment)
{
    void *p = aligned_alloc(static_cast<size_t>(alignment), size == 0 ? 1 : size);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

void *operator new(size_t size)
{
    return new_or_throw(size);
}
void *operator new[](size_t size)
{
    return new_or_throw(size);
}
// The nothrow forms skip the throwing helpers and hand the null straight to the caller.
void *operator new(size_t size, const std::nothrow_t &) noexcept
{
    return malloc(size == 0 ? 1 : size);
}
void *operator new[](size_t size, const std::nothrow_t &) noexcept
{
    return malloc(size == 0 ? 1 : size);
}
void *operator new(size_t size, std::align_val_t a)
{
    return new_aligned_or_throw(size, a);
}
void *operator new[](size_t size, std::align_val_t a)
{
    return new_aligned_or_throw(size, a);
}
void *operator new(size_t size, std::align_val_t a, const std::nothrow_t &) noexcept
{
    return aligned_alloc(static_cast<size_t>(a), size == 0 ? 1 : size);
}
void *operator new[](size_t size, std::align_val_t a, const std::nothrow_t &) noexcept
{
    return aligned_alloc(static_cast<size_t>(a), size == 0 ? 1 : size);
}
// Every delete form ends in the replaced free: plain and aligned blocks come from the same glibc
// allocator, which needs neither size nor alignment to release them.
void operator delete(void *p) noexcept
{
    free(p);
}
void operator delete[](void *p) noexcept
{
    free(p);
}
void operator delete(void *p, size_t) noexcept
{
    free(p);
}
void operator delete[](void *p, size_t) noexcept
{
    free(p);
}
void operator delete(void *p, const std::nothrow_t &) noexcept
{
    free(p);
}
void operator delete[](void *p, const std::nothrow_t &) noexcept
{
    free(p);
}
void operator delete(void *p, std::align_val_t) noexcept
{
    free(p);
}
void operator delete[](void *p, std::align_val_t) noexcept
{
    free(p);
}
void operator delete(void *p, size_t, std::align_val_t) noexcept
{
    free(p);
}
void operator delete[](void *p, size_t, std::align_val_t) noexcept
{
    free(p);
}
void operator delete(void *p, std::align_val_t, const std::nothrow_t &) noexcept
{
    free(p);
}
void operator delete[](void *p, std::align_val_t, const std::nothrow_t &) noexcept
{
    free(p);
}

const char *heap_count_method(void)
{
    return "replaced allocation functions";
}

#endif
