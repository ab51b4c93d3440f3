// The renderer's one way of carrying a failure: the file at fault and the reason, filled in where the
// failure is found and printed once by main as "mdctscope-render: FILE: reason".
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>

constexpr int RENDER_REASON_BYTES = 256;

struct RenderError {
    const char *name;                  // the file at fault as messages show it; null while none failed
    char reason[RENDER_REASON_BYTES];  // why, one line without the file's name
};

// Records a failure of `name` (a printf format for the reason); returns false, so that a failing step
// can end with `return render_fail(...)`.
#if defined(__GNUC__)
__attribute__((format(printf, 3, 4)))
#endif
inline bool
render_fail(RenderError *error, const char *name, const char *format, ...)
{
    error->name = name;
    va_list args;
    va_start(args, format);
    std::vsnprintf(error->reason, sizeof error->reason, format, args);
    va_end(args);
    return false;
}
