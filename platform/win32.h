// The part of the Windows API that the viewer uses: wave input (winmm), the window manager (user32),
// GDI (gdi32) and one kernel call. On Windows this is the system's own headers. Elsewhere it declares the
// same names, records and constants, written from what the viewer needs, and one of our implementations
// supplies the functions: platform/sdl on a desktop, the scripted platform in the tests.
// Records keep the field order and 64-bit layout of the real ones (sizeof(WAVEHDR) is 48, as on Win64).
// MDCTSCOPE_OWN_WIN32 selects the own declarations on Windows too: the Windows build of the viewer's tests
// uses it, since the system's functions are DLL imports that the scripted platform cannot stand in for.
#pragma once

#if defined(_WIN32) && !defined(MDCTSCOPE_OWN_WIN32)

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <mmsystem.h>

#else

#include <cstdint>

#define WINAPI
#define CALLBACK

typedef int BOOL;
typedef unsigned char BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef unsigned int UINT;
typedef uintptr_t UINT_PTR;
typedef uintptr_t DWORD_PTR;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef char CHAR;
typedef char *LPSTR;
typedef const char *LPCSTR;
typedef void *LPVOID;
typedef void *HANDLE;
typedef void *HGDIOBJ;
typedef UINT MMRESULT;
typedef UINT MMVERSION;

// Opaque handles; each implementation defines the structs behind them privately.
typedef struct HWND__ *HWND;
typedef struct HDC__ *HDC;
typedef struct HBITMAP__ *HBITMAP;
typedef struct HINSTANCE__ *HINSTANCE;
typedef HINSTANCE HMODULE;
typedef struct HMENU__ *HMENU;
typedef struct HWAVEIN__ *HWAVEIN;
typedef HWAVEIN *LPHWAVEIN;

#define TRUE  1
#define FALSE 0

struct POINT {
    LONG x;
    LONG y;
};

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

// ---- wave input ----

#define WAVE_FORMAT_PCM  1
#define WAVE_FORMAT_4S16 0x00000800u  // dwFormats: 44.1 kHz, stereo, 16-bit
#define CALLBACK_NULL    0x00000000u
#define MAXPNAMELEN      32  // szPname: the device's name, at most 31 characters and a terminating 0

#define MMSYSERR_NOERROR     0
#define MMSYSERR_ERROR       1
#define MMSYSERR_BADDEVICEID 2
#define MMSYSERR_ALLOCATED   4
#define MMSYSERR_INVALHANDLE 5
#define MMSYSERR_NOMEM       7
#define MMSYSERR_INVALPARAM  11
#define WAVERR_BADFORMAT     32
#define WAVERR_STILLPLAYING  33
#define WAVERR_UNPREPARED    34

// dwFlags marks kept by the device.
#define WHDR_DONE            0x00000001u  // handed back: the block is full and the program owns it
#define WHDR_PREPARED        0x00000002u
#define WHDR_INQUEUE         0x00000010u  // queued, the device owns it

struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};

struct WAVEHDR {
    LPSTR lpData;
    DWORD dwBufferLength;
    DWORD dwBytesRecorded;
    DWORD_PTR dwUser;
    DWORD dwFlags;
    DWORD dwLoops;
    WAVEHDR *lpNext;
    DWORD_PTR reserved;
};
typedef WAVEHDR *LPWAVEHDR;

struct WAVEINCAPSA {
    WORD wMid;
    WORD wPid;
    MMVERSION vDriverVersion;
    CHAR szPname[MAXPNAMELEN];
    DWORD dwFormats;
    WORD wChannels;
    WORD wReserved1;
};
typedef WAVEINCAPSA *LPWAVEINCAPSA;

// Sound that arrives while no header is queued. Windows drops it, and so does the scripted test platform
// (tests/viewer/scripted_wave_in.cpp), which models Windows: a program that lets the queue run empty
// loses those frames. The SDL implementation (platform/sdl/wave_in.cpp) keeps them instead, in a byte
// ring of about 740 ms that the next queued header takes them from, and loses sound only when that ring
// is full. The viewer queues each block again as soon as it has taken it, so its queue runs empty only
// when it falls four blocks (93 ms) behind.
// The capture devices, numbered 0 to waveInGetNumDevs() - 1; device 0 is the system's default device.
UINT waveInGetNumDevs(void);
MMRESULT waveInGetDevCapsA(UINT_PTR uDeviceID, LPWAVEINCAPSA pwic, UINT cbwic);
MMRESULT waveInOpen(LPHWAVEIN phwi, UINT uDeviceID, const WAVEFORMATEX *pwfx, DWORD_PTR dwCallback,
                    DWORD_PTR dwInstance, DWORD fdwOpen);
MMRESULT waveInReset(HWAVEIN hwi);
MMRESULT waveInPrepareHeader(HWAVEIN hwi, LPWAVEHDR pwh, UINT cbwh);
MMRESULT waveInAddBuffer(HWAVEIN hwi, LPWAVEHDR pwh, UINT cbwh);
MMRESULT waveInStart(HWAVEIN hwi);
MMRESULT waveInClose(HWAVEIN hwi);

// ---- window manager ----

#define WM_DESTROY    0x0002
#define WM_PAINT      0x000F
#define WM_CLOSE      0x0010
#define WM_QUIT       0x0012
#define WM_KEYDOWN    0x0100
#define WM_KEYUP      0x0101
#define WM_CHAR       0x0102
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP   0x0105
#define WM_TIMER      0x0113

#define WS_VISIBLE 0x10000000u

#define SW_SHOWNOACTIVATE  4
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA          8

#define USER_TIMER_MINIMUM 0x0000000Au  // ms: shorter periods are raised to this

// The high word of a key message's lParam (bits 16-31): these flags shifted up by 16.
#define KF_ALTDOWN         0x2000
#define KF_REPEAT          0x4000
#define KF_UP              0x8000

// Virtual-key codes. Letters and digits are their upper-case ASCII codes ('A' to 'Z', '0' to '9').
#define VK_BACK            0x08
#define VK_TAB             0x09
#define VK_RETURN          0x0D
#define VK_SHIFT           0x10
#define VK_CONTROL         0x11
#define VK_MENU            0x12
#define VK_PAUSE           0x13
#define VK_CAPITAL         0x14
#define VK_ESCAPE          0x1B
#define VK_SPACE           0x20
#define VK_PRIOR           0x21
#define VK_NEXT            0x22
#define VK_END             0x23
#define VK_HOME            0x24
#define VK_LEFT            0x25
#define VK_UP              0x26
#define VK_RIGHT           0x27
#define VK_DOWN            0x28
#define VK_SNAPSHOT        0x2C
#define VK_INSERT          0x2D
#define VK_DELETE          0x2E
#define VK_LWIN            0x5B
#define VK_RWIN            0x5C
#define VK_APPS            0x5D
#define VK_NUMPAD0         0x60  // VK_NUMPAD1 to VK_NUMPAD9 follow
#define VK_MULTIPLY        0x6A
#define VK_ADD             0x6B
#define VK_SUBTRACT        0x6D
#define VK_DECIMAL         0x6E
#define VK_DIVIDE          0x6F
#define VK_F1              0x70  // VK_F2 to VK_F24 follow
#define VK_F4              0x73
#define VK_F10             0x79
#define VK_NUMLOCK         0x90
#define VK_SCROLL          0x91
#define VK_OEM_1           0xBA  // ;: on a US keyboard
#define VK_OEM_PLUS        0xBB
#define VK_OEM_COMMA       0xBC
#define VK_OEM_MINUS       0xBD
#define VK_OEM_PERIOD      0xBE
#define VK_OEM_2           0xBF  // /?
#define VK_OEM_3           0xC0  // `~
#define VK_OEM_4           0xDB  // [{
#define VK_OEM_5           0xDC  // \|
#define VK_OEM_6           0xDD  // ]}
#define VK_OEM_7           0xDE  // '"

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
typedef MSG *LPMSG;

struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
};
typedef PAINTSTRUCT *LPPAINTSTRUCT;

typedef void(CALLBACK *TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);

HMODULE GetModuleHandleA(LPCSTR lpModuleName);
HWND CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int X, int Y, int nWidth,
                     int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance, LPVOID lpParam);
BOOL ShowWindow(HWND hWnd, int nCmdShow);
HWND SetFocus(HWND hWnd);
UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc);
BOOL GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
LRESULT DispatchMessageA(const MSG *lpMsg);
BOOL InvalidateRect(HWND hWnd, const RECT *lpRect, BOOL bErase);
HDC GetDC(HWND hWnd);
HDC BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint);
BOOL EndPaint(HWND hWnd, const PAINTSTRUCT *lpPaint);

// ---- GDI ----

#define BI_RGB         0
#define DIB_RGB_COLORS 0
#define SRCCOPY        0x00CC0020u

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};

struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};

struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO *pbmi, UINT usage, void **ppvBits, HANDLE hSection, DWORD offset);
HDC CreateCompatibleDC(HDC hdc);
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h);
BOOL BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop);

#endif
