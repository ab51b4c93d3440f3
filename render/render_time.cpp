// The renderer's times: sox's TIME forms to nanoseconds, and nanoseconds to frames of the 44,100 Hz
// stream. Shared by mdctscope-render's --start and --duration and the Python module's read.
#include "render_time.h"

#include "render_input.h"

// Reads up to three colon-separated fields and a fraction, folds them into nanoseconds, and
// converts such times to frames: "1:02.5" becomes 62,500,000,000 ns, which is frame 2,756,250.
bool render_parse_time(const char *text, int64_t *ns)
{
    int64_t fields[3];
    int count = 0;
    int64_t fraction = 0;  // nanoseconds
    const char *p = text;
    for (;;) {
        if (*p < '0' || *p > '9' || count == 3)
            return false;
        int64_t v = 0;
        for (; *p >= '0' && *p <= '9'; p++) {
            v = v * 10 + (*p - '0');
            // Checked after each digit, so neither v nor the folding by 60 below can overflow.
            if (v > 10000000000LL)
                return false;
        }
        fields[count++] = v;
        if (*p == ':') {
            p++;
            continue;
        }
        if (*p == '.') {
            p++;
            int64_t scale = 100000000;
            if (*p < '0' || *p > '9')
                return false;
            // scale reaches 0 after nine digits; further ones are accepted but add nothing.
            for (; *p >= '0' && *p <= '9'; p++, scale /= 10)
                fraction += (*p - '0') * scale;
        }
        break;
    }
    if (*p != '\0')
        return false;
    int64_t seconds = 0;
    for (int i = 0; i < count; i++) {
        if (i > 0 && fields[i] >= 60)
            return false;
        seconds = seconds * 60 + fields[i];
    }
    if (seconds > 1000000000LL)
        return false;
    *ns = seconds * 1000000000LL + fraction;
    return true;
}

int64_t render_frames_at(int64_t ns, bool round_up)
{
    // Split because ns * 44,100 would overflow 64 bits for long times.
    const int64_t seconds = ns / 1000000000, rest = ns % 1000000000;  // rest * 44,100 < 2^46
    // For 1 ns the quotient is 0, or 1 with round_up; whole seconds come out the same either way.
    return seconds * RENDER_RATE + (rest * RENDER_RATE + (round_up ? 999999999 : 0)) / 1000000000;
}
