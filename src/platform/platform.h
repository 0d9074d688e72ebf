// The seam between the demo and the operating system. The demo calls only
// these services; the SDL side serves the real program, the fake side serves
// the tests, and the null side (null_platform.h) serves until a program
// installs its own: no sound, no display, and a clock that only its caller
// moves, which the capture tool and the benchmarks set.
#pragma once

#include <cstdint>

struct LocalTime {
    uint16_t hour;
    uint16_t minute;
    uint16_t second;
    uint16_t millisecond;
};

// The five operating-system services outside the display and the sound.
class SystemPlatform {
public:
    virtual ~SystemPlatform() = default;
    // Nonzero when Esc is down now or was pressed since the previous call.
    virtual uint16_t ReadEscState() = 0;
    virtual LocalTime ReadLocalTime() = 0;
    // Milliseconds of real time, wrapping modulo 2^32.
    virtual uint32_t ReadMillisecondCounter() = 0;
    // Gives up the processor for about `ms` milliseconds; 0 yields the time slice.
    virtual void Sleep(uint32_t ms) = 0;
    [[noreturn]] virtual void ExitProcess(int status) = 0;
};

// Handle of an open sound stream; 0 when opening failed.
using SoundStream = int32_t;

// A streaming sound library that the demo only calls. No result is acted on.
class SoundPlatform {
public:
    virtual ~SoundPlatform() = default;
    virtual void SetMixBufferLength(int32_t ms) = 0;
    virtual void InitSound(int32_t rate, int32_t channels) = 0;
    virtual SoundStream OpenLoopingStream(const char* path) = 0;
    virtual void PlayStream(SoundStream stream) = 0;
    virtual void SetStreamPosition(SoundStream stream, int32_t ms) = 0;
    // The position the listener hears, in milliseconds: right after each
    // step it is what is heard at that moment, between steps it stays put.
    virtual int32_t ReadStreamPosition(SoundStream stream) = 0;
    // The length after which the position loops, in milliseconds; 0 when
    // not known.
    virtual int32_t ReadStreamLength(SoundStream stream) = 0;
    virtual void CloseStream(SoundStream stream) = 0;
    virtual void CloseSound() = 0;
};

SystemPlatform& SystemServices();
SoundPlatform& SoundServices();
// Installs a platform; null puts the null one back.
void UseSystemPlatform(SystemPlatform* platform);
void UseSoundPlatform(SoundPlatform* platform);
// Ends the process through the active platform's exit: the C library's
// while none is installed (the data generator).
[[noreturn]] void ExitThroughPlatform(int status);

// The name that starts the program's own messages: "pliv" unless a tool that
// shares the demo's code sets its own.
extern const char* ProgramName;

// The one way a run ends on an error. Writes the printf-style message and a
// newline on stderr, runs the shutdown last given to SetFatalShutdown, then
// ends the process with `status` through ExitThroughPlatform.
[[noreturn]] void ExitFatally(int status, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// What ExitFatally shuts down, in order, before it exits: the services
// started so far. Null shuts nothing down.
void SetFatalShutdown(void (*shutdown)());

// ---- Display ----

// A display object of the platform (library, display, window, surface);
// 0 means none.
using DisplayHandle = uintptr_t;

struct DisplayPixelFormat {
    bool rgb;  // false for palette and other non-RGB formats
    uint32_t bitCount;
    uint32_t redMask;
    uint32_t greenMask;
    uint32_t blueMask;
};

enum class DisplayMessageKind { Activate, Close, KeyDown, SetCursor, Other };

struct DisplayMessage {
    DisplayMessageKind kind;
    // Activate: nonzero when the program becomes the active one, 0 when not.
    int32_t param;
};

struct LockedSurface {
    uint8_t* address;  // first row; write-only memory
    int32_t pitch;     // bytes from one row to the next
};

// The full-screen display: a window owning the screen, a display mode, a
// flip chain whose back buffer is locked and drawn into, and the window's
// messages. Calls returning bool report success.
class DisplayPlatform {
public:
    virtual ~DisplayPlatform() = default;
    // Loads the display library; 0 when no display can be shown.
    virtual DisplayHandle LoadDisplayLibrary() = 0;
    virtual DisplayHandle CreateDisplayObject(DisplayHandle library) = 0;
    virtual void RegisterWindowClass(const char* className) = 0;
    // A hidden pop-up window over which the pointer is hidden.
    virtual DisplayHandle CreateDisplayWindow(const char* className, const char* title) = 0;
    virtual bool SetExclusiveFullScreen(DisplayHandle window) = 0;
    virtual bool SetDisplayMode(int32_t width, int32_t height, int32_t bitsPerPixel) = 0;
    // The primary surface of a chain with that many back buffers.
    virtual DisplayHandle CreateFlipChain(int32_t backBufferCount) = 0;
    virtual DisplayHandle GetBackBuffer(DisplayHandle primary) = 0;
    virtual bool ReadPixelFormat(DisplayHandle primary, DisplayPixelFormat* format) = 0;
    // Takes the next pending message of the window off the queue.
    virtual bool TakeDisplayMessage(DisplayHandle window, DisplayMessage* message) = 0;
    virtual int32_t HandleMessageByDefault(DisplayHandle window, const DisplayMessage& message) = 0;
    virtual void HideCursor() = 0;
    // Gives a lost chain its memory back; harmless when nothing was lost.
    virtual void RestoreSurface(DisplayHandle primary) = 0;
    virtual bool LockSurface(DisplayHandle surface, LockedSurface* locked) = 0;
    virtual void UnlockSurface(DisplayHandle surface, uint8_t* address) = 0;
    // Shows the back buffer, waiting for the display's next refresh.
    virtual void FlipSurface(DisplayHandle primary) = 0;
    virtual void ReleaseSurface(DisplayHandle primary) = 0;
    virtual void RestoreDisplayMode() = 0;
    virtual void LeaveExclusiveMode(DisplayHandle window) = 0;
    virtual void ReleaseDisplayObject(DisplayHandle object) = 0;
    virtual void DestroyDisplayWindow(DisplayHandle window) = 0;
    virtual void FreeDisplayLibrary(DisplayHandle library) = 0;
};

DisplayPlatform& DisplayServices();
// Installs a display platform; null puts the null one back.
void UseDisplayPlatform(DisplayPlatform* platform);
