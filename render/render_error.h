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

// Prints "mdctscope-render: NAME: [warning: ]REASON" as one line on to: control characters in the name
// and the reason (a newline in a file name, an escape sequence) are shown as \n, \t or \xHH.
inline void render_message(FILE *to, const char *name, bool warning, const char *reason)
{
    char line[2 * 4096 + 4 * RENDER_REASON_BYTES + 64];
    size_t n = 0;
    const auto put = [&](const char *text, bool escape) {
        for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p != '\0'; p++) {
            if (n + 5 >= sizeof line)
                return;
            if (escape && (*p < 0x20 || *p == 0x7F)) {
                n += static_cast<size_t>(std::snprintf(line + n, sizeof line - n,
                                                       *p == '\n'   ? "\\n"
                                                       : *p == '\t' ? "\\t"
                                                                    : "\\x%02X",
                                                       *p));
            } else {
                line[n++] = static_cast<char>(*p);
            }
        }
    };
    put("mdctscope-render: ", false);
    put(name, true);
    put(warning ? ": warning: " : ": ", false);
    put(reason, true);
    line[n++] = '\n';
    std::fwrite(line, 1, n, to);
    std::fflush(to);
}
