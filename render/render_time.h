// The renderer's times: sox's TIME forms to nanoseconds, and nanoseconds to frames of the 44,100 Hz stream.
#pragma once

#include <cstdint>

// TIME as sox writes it: seconds ("12.5"), "m:ss[.frac]" or "h:mm:ss[.frac]" (the fields before the
// seconds whole numbers, minutes and seconds after the first field below 60), in nanoseconds, at most
// 10^9 seconds. false: malformed or negative; *ns is then unchanged.
bool render_parse_time(const char *text, int64_t *ns);

// Frames of the 44,100 Hz stream before the time ns (0 ... 10^18): floor (round_up: ceil) of
// ns * 44,100 / 10^9.
int64_t render_frames_at(int64_t ns, bool round_up);
