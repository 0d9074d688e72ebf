// The seam between the demo and the operating system, and the one way a run
// ends on an error. The demo calls only these services, which a program
// installs before it runs the demo's code: the SDL side (sdl/) for the real
// program, the browser's (web/) for the page, and the null side (null/) for
// the tools and benchmarks, with no sound, no display and a clock that only
// its caller moves; the tests install a fake of their own.
#pragma once

#include <cstddef>
#include <cstdint>

struct LocalTime {
    uint16_t hour;
    uint16_t minute;
    uint16_t second;
    uint16_t millisecond;
};

// The operating-system services outside the display and the sound.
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
    // Whether the program's thread may wait for something in a loop of its
    // own: not a browser page's, whose every task must end soon.
    virtual bool CanBlock() = 0;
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
    // A stream of the Ogg Vorbis file `name`, whose bytes are given; the
    // caller keeps them, unchanged, until the sound is closed.
    virtual SoundStream OpenLoopingStream(const char* name, const uint8_t* bytes, size_t size) = 0;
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
// Installs a platform; null leaves none installed.
void UseSystemPlatform(SystemPlatform* platform);
void UseSoundPlatform(SoundPlatform* platform);
// Ends the process through the installed platform's exit: the C library's
// while none is installed (the data generator, the start of a program).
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

struct DisplayPixelFormat {
    bool rgb;  // false for palette and other non-RGB formats
    uint32_t bitCount;
    uint32_t redMask;
    uint32_t greenMask;
    uint32_t blueMask;
};

// What happened to the window, as far as the demo acts on it.
enum class DisplayEvent {
    BecameActive,    // the window is the one the user looks at
    BecameInactive,  // the user turned to something else
    CloseRequested,  // the user asked to close the window
    Other,
};

enum class WindowOutcome {
    Opened,
    // There is no screen to show on; nothing is held.
    NoScreen,
    // The window was made but could not take the screen; it is held.
    NotTaken,
};

enum class RendererOutcome {
    Created,
    // The screen's frames don't have that many bits per pixel.
    DepthRefused,
    // The depth is the screen's, but no such renderer could be made.
    RendererRefused,
};

struct LockedFrame {
    uint8_t* pixels;  // first row; write-only memory
    int32_t pitch;    // bytes from one row to the next
};

// A window showing the demo's frames: made on the screen, given a renderer,
// then for each frame locked, drawn into and shown. The pointer is hidden
// over it. A step that fails may keep what it obtained; CloseWindow gives
// that back.
class DisplayPlatform {
public:
    virtual ~DisplayPlatform() = default;
    // Connects to the screen and makes a window titled `title` showing
    // frames of width by height: covering the screen, or when `windowed` a
    // window of the frame's size.
    virtual WindowOutcome OpenWindow(const char* title, int32_t width, int32_t height,
                                     bool windowed) = 0;
    // A renderer of frames of `bitsPerPixel`, counted as bytes times 8, and
    // the format of its frame. Two back buffers ask for one that waits for
    // the screen's refresh; one for any renderer at all.
    virtual RendererOutcome CreateRenderer(int32_t bitsPerPixel, int32_t backBuffers,
                                           DisplayPixelFormat* format) = 0;
    // Takes the window's next event, waiting up to `waitMs` milliseconds for
    // one (a platform that cannot wait looks once); false when none came.
    virtual bool TakeEvent(DisplayEvent* event, uint32_t waitMs) = 0;
    // The frame's memory to draw into; what the renderer lost in a reset
    // is made anew first.
    virtual bool LockFrame(LockedFrame* frame) = 0;
    // Shows the locked frame, at most once a refresh of the screen.
    virtual void ShowFrame() = 0;
    // Gives back the renderer, the window and the screen, whatever was
    // obtained of them.
    virtual void CloseWindow() = 0;
};

DisplayPlatform& DisplayServices();
// Installs a display platform; null leaves none installed.
void UseDisplayPlatform(DisplayPlatform* platform);
