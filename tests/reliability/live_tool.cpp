// Helpers of the live runs: a window that covers the viewer's, the soak signal, and reading the soak's
// screenshots.
//
//   live_tool cover SECONDS                 maps a magenta window over the whole screen for SECONDS
//   live_tool covered SHOT.ppm              prints how many pixels still show the cover's colour
//   live_tool pulses OUT.raw SECONDS PERIOD quiet noise with a loud 2,048-frame tone burst on both
//                                           channels every PERIOD frames, the first at frame PERIOD
//   live_tool marks SHOT.ppm                prints the row of each burst in a screenshot (the newest
//                                           row of each bright band), bands cut by an edge left out
//
// Files are raw s16le stereo at 44,100 Hz. A screenshot is the window's client area as binary PPM; its
// row 0 is the picture's newest row, and a burst's band moves down one row per block taken.
#include <X11/Xlib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

constexpr int MARK_BIN = 200;  // the burst's MDCT index: (200 + 1/2) * 21.53 Hz, about 4.3 kHz
constexpr int MARK_FRAMES = 2048;
constexpr double PI = 3.14159265358979323846;

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
};

bool picture_read(const char *path, Picture *p)
{
    FILE *f = fopen(path, "rb");
    int maxval = 0;
    if (f == nullptr || fscanf(f, "P6 %d %d %d", &p->width, &p->height, &maxval) != 3 || maxval != 255 ||
        fgetc(f) == EOF) {
        fprintf(stderr, "%s: not a binary PPM\n", path);
        if (f != nullptr)
            fclose(f);
        return false;
    }
    p->rgb.resize((size_t)p->width * p->height * 3);
    const bool ok = fread(p->rgb.data(), 1, p->rgb.size(), f) == p->rgb.size();
    fclose(f);
    return ok;
}

int cover(double seconds)
{
    Display *display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        fprintf(stderr, "live_tool: no display\n");
        return 1;
    }
    const int screen = DefaultScreen(display);
    XSetWindowAttributes attributes = {};
    attributes.override_redirect = True;     // placed exactly where asked, above the others
    attributes.background_pixel = 0xFF00FF;  // magenta on a 24-bit TrueColor screen
    const Window w = XCreateWindow(display, RootWindow(display, screen), 0, 0, DisplayWidth(display, screen),
                                   DisplayHeight(display, screen), 0, CopyFromParent, InputOutput, CopyFromParent,
                                   CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(display, w);
    XSync(display, False);
    usleep((useconds_t)(seconds * 1e6));
    XDestroyWindow(display, w);
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
}

int covered(const char *shot)
{
    Picture p;
    if (!picture_read(shot, &p))
        return 1;
    long count = 0;
    for (size_t i = 0; i < p.rgb.size(); i += 3)
        count += p.rgb[i] == 255 && p.rgb[i + 1] == 0 && p.rgb[i + 2] == 255;
    printf("%ld\n", count);
    return 0;
}

int pulses(const char *out, double seconds, long period)
{
    FILE *f = fopen(out, "wb");
    if (f == nullptr || period < 2 * MARK_FRAMES)
        return 1;
    const long frames = (long)(seconds * 44100);
    const double w = PI * (MARK_BIN + 0.5) / 1024;  // radians per frame at the bin's centre
    uint32_t noise = 12345;
    for (long n = 0; n < frames; n++) {
        int16_t s[2];
        for (int c = 0; c < 2; c++) {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            double v = (double)(noise % 9) - 4;  // +-4 steps: rows stay dark
            const long at = n % period;
            if (n >= period && at < MARK_FRAMES)
                v += 20000 * std::sin(w * (double)at);
            s[c] = (int16_t)std::lround(v);
        }
        if (fwrite(s, 2, 2, f) != 2)
            return 1;
    }
    return fclose(f) == 0 ? 0 : 1;
}

// A row is bright when the red and green around the burst's column are both near full.
int marks(const char *shot)
{
    Picture p;
    if (!picture_read(shot, &p) || p.width <= MARK_BIN + 2)
        return 1;
    std::vector<bool> bright(p.height);
    for (int y = 0; y < p.height; y++) {
        int best = 0;
        for (int x = MARK_BIN - 2; x <= MARK_BIN + 2; x++) {
            const uint8_t *px = &p.rgb[((size_t)y * p.width + x) * 3];
            const int level = px[0] < px[1] ? px[0] : px[1];
            best = level > best ? level : best;
        }
        bright[y] = best >= 128;
    }
    for (int y = 0; y < p.height;) {
        if (!bright[y]) {
            y++;
            continue;
        }
        int end = y;
        while (end + 1 < p.height && bright[end + 1])
            end++;
        if (y > 0 && end < p.height - 1)
            printf("%d\n", y);
        y = end + 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && strcmp(argv[1], "cover") == 0)
        return cover(atof(argv[2]));
    if (argc == 3 && strcmp(argv[1], "covered") == 0)
        return covered(argv[2]);
    if (argc == 5 && strcmp(argv[1], "pulses") == 0)
        return pulses(argv[2], atof(argv[3]), atol(argv[4]));
    if (argc == 3 && strcmp(argv[1], "marks") == 0)
        return marks(argv[2]);
    fprintf(stderr, "usage: live_tool cover|covered|pulses|marks ... (see the source)\n");
    return 2;
}
