// Window manager (user32) on SDL video: top-level windows of the class "STATIC", their message queues,
// keys as virtual-key messages, one periodic timer per window, the window's drawing context.
//
// GetMessageA retrieves as Windows does: posted and input messages first, then WM_PAINT while the window
// is invalid, then WM_TIMER once its time has come (made at retrieval, so never pending twice). Between
// messages it sleeps in SDL_WaitEventTimeout until the next timer is due. Timer deadlines lie on a fixed
// grid (start + n * period): missed periods are skipped, not delivered in a burst.
#include <cstring>

#include "sdl_platform.h"
#include "window_icon.h"

static HWND__ window_pool[SDL_WINDOW_POOL];
static struct HINSTANCE__ {
    int unused;
} module_instance;

// lParam bits of a key message: the key flags in its high word.
constexpr LPARAM KEY_ALT_CONTEXT = (LPARAM)KF_ALTDOWN << 16;
constexpr LPARAM KEY_WAS_DOWN = (LPARAM)KF_REPEAT << 16;
constexpr LPARAM KEY_RELEASED = (LPARAM)KF_UP << 16;
constexpr WPARAM KEY_NO_VIRTUAL_CODE = 0xFF;  // what a key without a virtual-key code reports

static HWND__ *window_live(HWND hWnd)
{
    for (HWND__ &w : window_pool)
        if (&w == hWnd && w.in_use && !w.destroyed)
            return &w;
    return nullptr;
}

// Window id 0 (an event with no focused window) goes to the first live window.
static HWND__ *window_of_sdl(Uint32 window_id)
{
    for (HWND__ &w : window_pool)
        if (w.in_use && !w.destroyed && (window_id == 0 || SDL_GetWindowID(w.window) == window_id))
            return &w;
    return nullptr;
}

static void window_post(HWND__ *w, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (w->posted_count == SDL_POSTED_CAPACITY)
        return;  // a full queue drops new input, as Windows does at its limit
    MSG *m = &w->posted[(w->posted_first + w->posted_count++) % SDL_POSTED_CAPACITY];
    *m = MSG{w, message, wParam, lParam, (DWORD)SDL_GetTicks64(), POINT{0, 0}};
}

static void window_request_close(HWND__ *w)
{
    if (!w->close_posted)
        window_post(w, WM_CLOSE, 0, 0);
    w->close_posted = true;
}

// Gone for the program: hidden, no messages, no timer, GetMessageA for it fails. The SDL window itself is
// only freed by SDL_Quit at exit: SDL may have just sent the window a wake-up event on its second X
// connection, and destroying the window now could make the server reject that event, a fatal X error.
static void window_destroy(HWND__ *w)
{
    SDL_HideWindow(w->window);
    w->visible = false;
    w->destroyed = true;
    w->timer_active = false;
    w->posted_count = 0;
}

// Client area = the requested outer rectangle less the frame the desktop reports; without a reported
// frame (no window manager) the client area is the whole rectangle. A window manager may report its
// frame only after the window is mapped, so this is done again when the window is shown or exposed
// until a frame has been seen.
static void window_fit_frame(HWND__ *w)
{
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(w->window, &top, &left, &bottom, &right) != 0 || left + right >= w->outer_width ||
        top + bottom >= w->outer_height)
        top = left = bottom = right = 0;
    w->frame_fitted = top + left + bottom + right > 0;
    w->client_width = w->outer_width - left - right;
    w->client_height = w->outer_height - top - bottom;
    SDL_SetWindowSize(w->window, w->client_width, w->client_height);
    SDL_SetWindowPosition(w->window, w->outer_x + left, w->outer_y + top);  // SDL places the client area
}

// The application icon, for the title bar, docks and task switchers (the desktop entry's icon is the same
// picture). SDL copies the pixels.
static void window_set_icon(SDL_Window *window)
{
    SDL_Surface *icon =
        SDL_CreateRGBSurfaceWithFormatFrom((void *)WINDOW_ICON_PIXELS, WINDOW_ICON_WIDTH, WINDOW_ICON_HEIGHT, 32,
                                           WINDOW_ICON_WIDTH * 4, SDL_PIXELFORMAT_ARGB8888);
    if (icon == nullptr)
        return;
    SDL_SetWindowIcon(window, icon);
    SDL_FreeSurface(icon);
}

HMODULE GetModuleHandleA(LPCSTR lpModuleName)
{
    return lpModuleName == nullptr ? &module_instance : nullptr;
}

// True for the drivers SDL falls back to by itself when there is no desktop, unless the user named them.
static bool video_driver_is_headless(void)
{
    const char *driver = SDL_GetCurrentVideoDriver();
    const char *asked = SDL_getenv("SDL_VIDEODRIVER");
    if (driver == nullptr)
        return true;
    if (strcmp(driver, "offscreen") != 0 && strcmp(driver, "dummy") != 0)
        return false;
    return asked == nullptr || strstr(asked, driver) == nullptr;
}

HWND CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int X, int Y, int nWidth,
                     int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance, LPVOID lpParam)
{
    (void)dwExStyle, (void)hMenu, (void)hInstance, (void)lpParam;
    HWND__ *w = nullptr;
    for (HWND__ &slot : window_pool)
        if (!slot.in_use && w == nullptr)
            w = &slot;
    if (w == nullptr || lpClassName == nullptr || SDL_strcasecmp(lpClassName, "STATIC") != 0 || hWndParent != nullptr ||
        nWidth <= 0 || nHeight <= 0)
        return nullptr;
    if (!sdl_platform_init(SDL_INIT_VIDEO))
        return nullptr;
    if (video_driver_is_headless()) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    SDL_StopTextInput();  // no character messages, no input method: keys arrive as virtual keys only
    *w = HWND__{};
    w->window = SDL_CreateWindow(lpWindowName != nullptr ? lpWindowName : "", X, Y, nWidth, nHeight, SDL_WINDOW_HIDDEN);
    if (w->window == nullptr)
        return nullptr;
    window_set_icon(w->window);
    sdl_platform_watch_display();
    w->in_use = true;
    w->window_dc.window = w;
    w->outer_x = X, w->outer_y = Y, w->outer_width = nWidth, w->outer_height = nHeight;
    window_fit_frame(w);
    if (dwStyle & WS_VISIBLE)
        ShowWindow(w, SW_SHOWNOACTIVATE);
    return w;
}

BOOL ShowWindow(HWND hWnd, int nCmdShow)
{
    HWND__ *w = window_live(hWnd);
    if (w == nullptr)
        return FALSE;
    const BOOL was_visible = w->visible;
    w->visible = nCmdShow != 0;  // SW_HIDE is 0
    if (!w->visible) {
        SDL_HideWindow(w->window);
        return was_visible;
    }
    SDL_ShowWindow(w->window);  // without activation; the commands that activate raise it as well
    const bool activate = nCmdShow != SW_SHOWNOACTIVATE && nCmdShow != SW_SHOWNA && nCmdShow != SW_SHOWMINNOACTIVE;
    if (activate)
        SDL_RaiseWindow(w->window);
    if (!was_visible)
        window_fit_frame(w);  // a window manager reports its frame once the window is mapped
    w->invalid = true;
    return was_visible;
}

HWND SetFocus(HWND hWnd)
{
    HWND__ *w = window_live(hWnd);
    SDL_Window *before = SDL_GetKeyboardFocus();
    HWND__ *previous = before != nullptr ? window_of_sdl(SDL_GetWindowID(before)) : nullptr;
    if (w == nullptr || !w->visible)
        return nullptr;
    SDL_SetWindowInputFocus(w->window);
    return previous;
}

UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc)
{
    HWND__ *w = window_live(hWnd);
    if (w == nullptr || (w->timer_active && w->timer_id != nIDEvent))
        return 0;
    w->timer_active = true;
    w->timer_id = nIDEvent;
    w->timer_proc = lpTimerFunc;
    w->timer_period = uElapse < USER_TIMER_MINIMUM ? USER_TIMER_MINIMUM : uElapse;
    w->timer_due = SDL_GetTicks64() + w->timer_period;
    return 1;
}

BOOL InvalidateRect(HWND hWnd, const RECT *lpRect, BOOL bErase)
{
    (void)lpRect, (void)bErase;  // the whole client area is repainted every time
    HWND__ *w = window_live(hWnd);
    if (w == nullptr)
        return FALSE;
    w->invalid = true;
    return TRUE;
}

// The window's one drawing context; painting draws through it as well.
HDC GetDC(HWND hWnd)
{
    HWND__ *w = window_live(hWnd);
    return w != nullptr ? &w->window_dc : nullptr;
}

HDC BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint)
{
    HDC hdc = GetDC(hWnd);
    if (hdc == nullptr || lpPaint == nullptr)
        return nullptr;
    *lpPaint = PAINTSTRUCT{};
    lpPaint->hdc = hdc;
    lpPaint->rcPaint = RECT{0, 0, hWnd->client_width, hWnd->client_height};
    hWnd->invalid = false;  // the update region is validated here, as on Windows
    return hdc;
}

BOOL EndPaint(HWND hWnd, const PAINTSTRUCT *lpPaint)
{
    (void)hWnd, (void)lpPaint;  // every BitBlt has presented its own rectangle already (gdi.cpp)
    return TRUE;
}

// Windows virtual-key code of a key: letters and digits by the layout's symbol, the rest by position.
static WPARAM key_virtual_code(const SDL_Keysym *k)
{
    static const struct {
        Uint16 scancode;
        BYTE vk;
    } named[] = {
        {SDL_SCANCODE_RETURN, VK_RETURN},
        {SDL_SCANCODE_ESCAPE, VK_ESCAPE},
        {SDL_SCANCODE_BACKSPACE, VK_BACK},
        {SDL_SCANCODE_TAB, VK_TAB},
        {SDL_SCANCODE_SPACE, VK_SPACE},
        {SDL_SCANCODE_MINUS, VK_OEM_MINUS},
        {SDL_SCANCODE_EQUALS, VK_OEM_PLUS},
        {SDL_SCANCODE_LEFTBRACKET, VK_OEM_4},
        {SDL_SCANCODE_RIGHTBRACKET, VK_OEM_6},
        {SDL_SCANCODE_BACKSLASH, VK_OEM_5},
        {SDL_SCANCODE_SEMICOLON, VK_OEM_1},
        {SDL_SCANCODE_APOSTROPHE, VK_OEM_7},
        {SDL_SCANCODE_GRAVE, VK_OEM_3},
        {SDL_SCANCODE_COMMA, VK_OEM_COMMA},
        {SDL_SCANCODE_PERIOD, VK_OEM_PERIOD},
        {SDL_SCANCODE_SLASH, VK_OEM_2},
        {SDL_SCANCODE_CAPSLOCK, VK_CAPITAL},
        {SDL_SCANCODE_PRINTSCREEN, VK_SNAPSHOT},
        {SDL_SCANCODE_SCROLLLOCK, VK_SCROLL},
        {SDL_SCANCODE_PAUSE, VK_PAUSE},
        {SDL_SCANCODE_INSERT, VK_INSERT},
        {SDL_SCANCODE_HOME, VK_HOME},
        {SDL_SCANCODE_PAGEUP, VK_PRIOR},
        {SDL_SCANCODE_DELETE, VK_DELETE},
        {SDL_SCANCODE_END, VK_END},
        {SDL_SCANCODE_PAGEDOWN, VK_NEXT},
        {SDL_SCANCODE_RIGHT, VK_RIGHT},
        {SDL_SCANCODE_LEFT, VK_LEFT},
        {SDL_SCANCODE_DOWN, VK_DOWN},
        {SDL_SCANCODE_UP, VK_UP},
        {SDL_SCANCODE_NUMLOCKCLEAR, VK_NUMLOCK},
        {SDL_SCANCODE_KP_DIVIDE, VK_DIVIDE},
        {SDL_SCANCODE_KP_MULTIPLY, VK_MULTIPLY},
        {SDL_SCANCODE_KP_MINUS, VK_SUBTRACT},
        {SDL_SCANCODE_KP_PLUS, VK_ADD},
        {SDL_SCANCODE_KP_ENTER, VK_RETURN},
        {SDL_SCANCODE_KP_0, VK_NUMPAD0},
        {SDL_SCANCODE_KP_PERIOD, VK_DECIMAL},
        {SDL_SCANCODE_APPLICATION, VK_APPS},
        {SDL_SCANCODE_LCTRL, VK_CONTROL},
        {SDL_SCANCODE_RCTRL, VK_CONTROL},
        {SDL_SCANCODE_LSHIFT, VK_SHIFT},
        {SDL_SCANCODE_RSHIFT, VK_SHIFT},
        {SDL_SCANCODE_LALT, VK_MENU},
        {SDL_SCANCODE_RALT, VK_MENU},
        {SDL_SCANCODE_LGUI, VK_LWIN},
        {SDL_SCANCODE_RGUI, VK_RWIN},
    };
    const int sc = k->scancode;
    if (k->sym >= 'a' && k->sym <= 'z')
        return (WPARAM)(k->sym - 'a' + 'A');
    if (k->sym >= '0' && k->sym <= '9')
        return (WPARAM)k->sym;
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12)
        return (WPARAM)(VK_F1 + sc - SDL_SCANCODE_F1);
    if (sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_9)
        return (WPARAM)(VK_NUMPAD0 + 1 + sc - SDL_SCANCODE_KP_1);
    for (const auto &n : named)
        if (n.scancode == sc)
            return n.vk;
    return KEY_NO_VIRTUAL_CODE;
}

// Alt held (without Ctrl, which makes AltGr) or F10: the system-key messages.
static void key_post(const SDL_KeyboardEvent *e)
{
    HWND__ *w = window_of_sdl(e->windowID);
    if (w == nullptr)
        return;
    const int sc = e->keysym.scancode;
    const bool up = e->type == SDL_KEYUP;
    const bool alt = (e->keysym.mod & KMOD_ALT) != 0 || sc == SDL_SCANCODE_LALT || sc == SDL_SCANCODE_RALT;
    const bool sys = (alt && !(e->keysym.mod & KMOD_CTRL)) || sc == SDL_SCANCODE_F10;
    const LPARAM lParam =
        1 | (alt ? KEY_ALT_CONTEXT : 0) | (up || e->repeat ? KEY_WAS_DOWN : 0) | (up ? KEY_RELEASED : 0);
    const UINT message = sys ? (up ? WM_SYSKEYUP : WM_SYSKEYDOWN) : (up ? WM_KEYUP : WM_KEYDOWN);
    window_post(w, message, key_virtual_code(&e->keysym), lParam);
}

static void window_take_event(const SDL_Event *e)
{
    if (e->type == SDL_KEYDOWN || e->type == SDL_KEYUP) {
        key_post(&e->key);
    } else if (e->type == SDL_QUIT) {  // the desktop session or a signal asks every window to close
        for (HWND__ &w : window_pool)
            if (w.in_use && !w.destroyed)
                window_request_close(&w);
    } else if (e->type == SDL_WINDOWEVENT) {
        HWND__ *w = window_of_sdl(e->window.windowID);
        if (w == nullptr || e->window.windowID == 0)
            return;
        switch (e->window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            window_request_close(w);
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            SDL_GetWindowSize(w->window, &w->client_width, &w->client_height);
            w->invalid = true;
            break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
            if (!w->frame_fitted && w->visible)
                window_fit_frame(w);
            w->invalid = true;
            break;
        }
    }
}

static bool message_wanted(UINT message, UINT min, UINT max)
{
    return (min == 0 && max == 0) || (message >= min && message <= max);
}

// The next message of one window, in Windows' order: posted/input, paint, timer.
static bool window_next_message(HWND__ *w, MSG *msg, Uint64 now, UINT min, UINT max)
{
    for (int i = 0; i < w->posted_count; i++) {
        if (!message_wanted(w->posted[(w->posted_first + i) % SDL_POSTED_CAPACITY].message, min, max))
            continue;
        *msg = w->posted[(w->posted_first + i) % SDL_POSTED_CAPACITY];
        for (int j = i; j > 0; j--)  // close the gap from the front, keeping the order
            w->posted[(w->posted_first + j) % SDL_POSTED_CAPACITY] =
                w->posted[(w->posted_first + j - 1) % SDL_POSTED_CAPACITY];
        w->posted_first = (w->posted_first + 1) % SDL_POSTED_CAPACITY;
        w->posted_count--;
        if (msg->message == WM_CLOSE)
            w->close_posted = false;
        return true;
    }
    if (w->invalid && w->visible && message_wanted(WM_PAINT, min, max)) {
        *msg = MSG{w, WM_PAINT, 0, 0, (DWORD)now, POINT{0, 0}};
        return true;
    }
    if (w->timer_active && now >= w->timer_due && message_wanted(WM_TIMER, min, max)) {
        *msg = MSG{w, WM_TIMER, w->timer_id, (LPARAM)w->timer_proc, (DWORD)now, POINT{0, 0}};
        w->timer_due += ((now - w->timer_due) / w->timer_period + 1) * w->timer_period;
        return true;
    }
    return false;
}

BOOL GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax)
{
    if (lpMsg == nullptr || (hWnd != nullptr && window_live(hWnd) == nullptr))
        return -1;
    for (;;) {
        SDL_Event e;
        while (SDL_PollEvent(&e))
            window_take_event(&e);
        sdl_platform_pump_capture();
        const Uint64 now = SDL_GetTicks64();
        Uint64 due = UINT64_MAX;
        for (HWND__ &w : window_pool) {
            if (!w.in_use || w.destroyed || (hWnd != nullptr && hWnd != &w))
                continue;
            if (window_next_message(&w, lpMsg, now, wMsgFilterMin, wMsgFilterMax))
                return lpMsg->message != WM_QUIT;
            const bool timer_wanted = message_wanted(WM_TIMER, wMsgFilterMin, wMsgFilterMax);
            if (w.timer_active && timer_wanted && w.timer_due < due)
                due = w.timer_due;
        }
        const Uint64 retry = sdl_platform_capture_due();  // a lost capture device is opened again from here
        if (retry < due)
            due = retry > now ? retry : now + 1;
        const Uint64 wait = due == UINT64_MAX ? 0 : due - now;  // at least 1: a due timer was taken above
        const int got =
            due == UINT64_MAX ? SDL_WaitEvent(&e) : SDL_WaitEventTimeout(&e, wait > 60000 ? 60000 : (int)wait);
        if (got)
            window_take_event(&e);
    }
}

// The static class's default handling: a close request (WM_CLOSE, Alt+F4) destroys the window; a paint
// validates it; a timer with a procedure calls it.
LRESULT DispatchMessageA(const MSG *lpMsg)
{
    HWND__ *w = lpMsg != nullptr ? window_live(lpMsg->hwnd) : nullptr;
    if (w == nullptr)
        return 0;
    if (lpMsg->message == WM_CLOSE ||
        (lpMsg->message == WM_SYSKEYDOWN && lpMsg->wParam == VK_F4 && (lpMsg->lParam & KEY_ALT_CONTEXT)))
        window_destroy(w);
    else if (lpMsg->message == WM_PAINT)
        w->invalid = false;
    else if (lpMsg->message == WM_TIMER && lpMsg->lParam != 0)
        ((TIMERPROC)lpMsg->lParam)(w, WM_TIMER, lpMsg->wParam, lpMsg->time);
    return 0;
}
