// The display on SDL2. The screen is never switched to another mode: the
// window covers the desktop, the frame goes into a streaming texture in the
// desktop's own pixel format, and the renderer scales it to the screen with
// its aspect kept. Under X a change of the screen's size fits the window to
// it again, and a lost connection to the X server ends the run.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xutil.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "platform/sdl/sdl_display.h"
#include "platform/sdl/sdl_platform.h"
#include "sync/picture_delay.h"

namespace {

constexpr int DefaultRefreshHz = 60;

struct SdlDisplayState {
    bool videoStarted = false;
    const char* className = nullptr;
    bool fullScreen = false;
    SDL_DisplayMode desktop{};
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    // The frame in the display's format, and its copy enlarged by a whole
    // factor with sharp pixels, which the renderer then smooths to the
    // final size.
    SDL_Texture* frameTexture = nullptr;
    SDL_Texture* enlarged = nullptr;
    int enlargedFactor = 0;
    Uint32 format = SDL_PIXELFORMAT_UNKNOWN;
    int frameWidth = 0;
    int frameHeight = 0;
    bool resetPending = false;
    // Renderers that do not wait for the refresh are paced here.
    bool pace = false;
    Uint64 refreshTicks = 0;
    Uint64 nextShow = 0;
    // When the frame loop took up the frame being composed: when the last
    // showing, and its pacing, returned.
    uint64_t frameTakenUs = 0;
};

SdlDisplayState Sdl;

// Reckoned on the frame loop's thread, read by the sound side's position.
PictureDelay Delay{};
std::atomic<int32_t> DelayMs{0};

// Set once the X server has gone: nothing may be asked of it after that.
bool DisplayLost = false;

// Xlib's own handler prints its lines and exits at once. Here the run ends
// as on any fatal error, with the sound given back; the display is not
// touched again.
int EndRunOnLostDisplay(::Display*) {
    if (DisplayLost) {
        // Reached again only if the shutdown asked the dead server for
        // something: the line is out already.
        std::_Exit(1);
    }
    DisplayLost = true;
    ExitFatally(1, "%s: the connection to the display was lost", ProgramName);
}

// The X connection and window that SDL made; false when not on X.
bool ReadX11Window(SDL_SysWMinfo* info) {
    SDL_VERSION(&info->version);
    return Sdl.window != nullptr && SDL_GetWindowWMInfo(Sdl.window, info) &&
           info->subsystem == SDL_SYSWM_X11;
}

// SDL names the window's class after the program when video starts, before
// the class is known, so it is renamed on the X window itself. SDL makes a
// new X window when a renderer needs another kind, so this is redone then.
void NameWindowClass() {
    SDL_SysWMinfo info;
    if (Sdl.className == nullptr || !ReadX11Window(&info)) {
        return;
    }
    XClassHint hint{const_cast<char*>(Sdl.className), const_cast<char*>(Sdl.className)};
    XSetClassHint(info.info.x11.display, info.info.x11.window, &hint);
}

bool CreateFrameTexture() {
    Sdl.frameTexture = SDL_CreateTexture(Sdl.renderer, Sdl.format, SDL_TEXTUREACCESS_STREAMING,
                                         Sdl.frameWidth, Sdl.frameHeight);
    return Sdl.frameTexture != nullptr;
}

void DestroyTextures() {
    if (Sdl.enlarged != nullptr) {
        SDL_DestroyTexture(Sdl.enlarged);
        Sdl.enlarged = nullptr;
        Sdl.enlargedFactor = 0;
    }
    if (Sdl.frameTexture != nullptr) {
        SDL_DestroyTexture(Sdl.frameTexture);
        Sdl.frameTexture = nullptr;
    }
}

// SDL reads the desktop's mode once, at start, and keeps it; a change of
// resolution or of monitor resizes X's root window, which is watched here
// and passed on by SDL as a window system's event.
void WatchScreenSize() {
    SDL_SysWMinfo info;
    if (!ReadX11Window(&info)) {
        return;
    }
    ::Display* x = info.info.x11.display;
    const Window root = DefaultRootWindow(x);
    XWindowAttributes attributes{};
    XGetWindowAttributes(x, root, &attributes);
    XSelectInput(x, root, attributes.your_event_mask | StructureNotifyMask);
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

// Moves and sizes the window over the whole screen, as it now is. SDL's
// own calls size a full-screen window to the desktop mode read at start, so
// X is asked directly; SDL and its renderer follow the window's new size.
void CoverScreen() {
    SDL_SysWMinfo info;
    if (!ReadX11Window(&info)) {
        return;
    }
    XMoveResizeWindow(info.info.x11.display, info.info.x11.window, 0, 0,
                      static_cast<unsigned>(Sdl.desktop.w), static_cast<unsigned>(Sdl.desktop.h));
    XFlush(info.info.x11.display);
}

// Fits a full-screen window to a screen whose size has changed.
void FollowScreenSize(const SDL_SysWMmsg& message) {
    if (message.subsystem != SDL_SYSWM_X11) {
        return;
    }
    const XEvent& event = message.msg.x11.event;
    if (event.type != ConfigureNotify ||
        event.xconfigure.window != DefaultRootWindow(event.xconfigure.display) ||
        (event.xconfigure.width == Sdl.desktop.w && event.xconfigure.height == Sdl.desktop.h)) {
        return;
    }
    Sdl.desktop.w = event.xconfigure.width;
    Sdl.desktop.h = event.xconfigure.height;
    if (Sdl.fullScreen) {
        CoverScreen();
    }
}

bool EnterFullScreen() {
    SDL_SetWindowResizable(Sdl.window, SDL_FALSE);
    SDL_SetWindowBordered(Sdl.window, SDL_FALSE);
    // Without a window manager only a window of the desktop's size at 0,0
    // covers the screen.
    SDL_SetWindowPosition(Sdl.window, 0, 0);
    SDL_SetWindowSize(Sdl.window, Sdl.desktop.w, Sdl.desktop.h);
    Sdl.fullScreen = SDL_SetWindowFullscreen(Sdl.window, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0;
    if (Sdl.fullScreen) {
        CoverScreen();
    }
    return Sdl.fullScreen;
}

bool EnterWindow() {
    const bool left = SDL_SetWindowFullscreen(Sdl.window, 0) == 0;
    SDL_SetWindowBordered(Sdl.window, SDL_TRUE);
    SDL_SetWindowResizable(Sdl.window, SDL_TRUE);
    // One pixel of the screen for one of the frame.
    SDL_SetWindowSize(Sdl.window, Sdl.frameWidth, Sdl.frameHeight);
    SDL_SetWindowPosition(Sdl.window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    Sdl.fullScreen = false;
    return left;
}

bool IsFullScreenToggle(const SDL_KeyboardEvent& key) {
    return key.repeat == 0 && (key.keysym.mod & KMOD_ALT) != 0 &&
           (key.keysym.sym == SDLK_RETURN || key.keysym.sym == SDLK_KP_ENTER);
}

DisplayEvent TranslateEvent(const SDL_Event& event) {
    switch (event.type) {
        case SDL_WINDOWEVENT:
            return TranslateSdlWindowEvent(event.window.event);
        case SDL_SYSWMEVENT:
            FollowScreenSize(*event.syswm.msg);
            return DisplayEvent::Other;
        case SDL_QUIT:
            return DisplayEvent::CloseRequested;
        case SDL_KEYDOWN:
            if (IsFullScreenToggle(event.key)) {
                if (Sdl.fullScreen) {
                    EnterWindow();
                } else {
                    EnterFullScreen();
                }
            }
            return DisplayEvent::Other;
        case SDL_RENDER_TARGETS_RESET:
        case SDL_RENDER_DEVICE_RESET:
            Sdl.resetPending = true;
            return DisplayEvent::Other;
        default:
            return DisplayEvent::Other;
    }
}

// The texture to smooth to the target: the frame itself, or its copy
// enlarged by the largest whole factor that fits, with sharp pixels. A
// target of a whole factor takes the frame itself, drawn sharp.
SDL_Texture* EnlargeFrame(const SDL_Rect& target) {
    const int factor = SDL_min(target.w / Sdl.frameWidth, target.h / Sdl.frameHeight);
    const bool whole = target.w == factor * Sdl.frameWidth && target.h == factor * Sdl.frameHeight;
    if (factor < 2 || whole) {
        return Sdl.frameTexture;
    }
    if (factor != Sdl.enlargedFactor) {
        if (Sdl.enlarged != nullptr) {
            SDL_DestroyTexture(Sdl.enlarged);
        }
        Sdl.enlarged =
            SDL_CreateTexture(Sdl.renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET,
                              Sdl.frameWidth * factor, Sdl.frameHeight * factor);
        Sdl.enlargedFactor = Sdl.enlarged != nullptr ? factor : 0;
    }
    if (Sdl.enlarged == nullptr || SDL_SetRenderTarget(Sdl.renderer, Sdl.enlarged) != 0) {
        return Sdl.frameTexture;
    }
    SDL_SetTextureScaleMode(Sdl.frameTexture, SDL_ScaleModeNearest);
    SDL_RenderCopy(Sdl.renderer, Sdl.frameTexture, nullptr, nullptr);
    SDL_SetRenderTarget(Sdl.renderer, nullptr);
    return Sdl.enlarged;
}

// Draws the frame into the window, fitted to it, and shows it; returns when
// it was handed to the screen.
uint64_t DrawAndShowFrame() {
    int outputWidth = 0;
    int outputHeight = 0;
    SDL_GetRendererOutputSize(Sdl.renderer, &outputWidth, &outputHeight);
    const SDL_Rect target = FitFrame(outputWidth, outputHeight, Sdl.frameWidth, Sdl.frameHeight);
    SDL_Texture* source = EnlargeFrame(target);
    const bool sharp = target.w % Sdl.frameWidth == 0 && target.h % Sdl.frameHeight == 0;
    SDL_SetTextureScaleMode(source, sharp ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
    SDL_SetRenderDrawColor(Sdl.renderer, 0, 0, 0, 255);
    SDL_RenderClear(Sdl.renderer);
    SDL_RenderCopy(Sdl.renderer, source, nullptr, &target);
    const uint64_t shownUs = ReadSdlMicroseconds();
    SDL_RenderPresent(Sdl.renderer);
    return shownUs;
}

// A new renderer's first drawing takes some 70-90 ms more than the next
// (its shaders and textures are made then). Showing one black frame while
// the display is set up, before the soundtrack starts, takes that time out
// of the demo's first frame, which is then shown when its music plays.
void ShowBlackFrame() {
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(Sdl.frameTexture, nullptr, &pixels, &pitch) != 0) {
        return;
    }
    std::memset(pixels, 0, static_cast<size_t>(pitch) * static_cast<size_t>(Sdl.frameHeight));
    SDL_UnlockTexture(Sdl.frameTexture);
    DrawAndShowFrame();
}

void WaitUntil(Uint64 deadline) {
    const Uint64 frequency = SDL_GetPerformanceFrequency();
    for (Uint64 now = SDL_GetPerformanceCounter(); now < deadline;
         now = SDL_GetPerformanceCounter()) {
        const Uint64 ms = (deadline - now) * 1000 / frequency;
        SDL_Delay(ms > 1 ? static_cast<Uint32>(ms - 1) : 0);
    }
}

void PaceToRefresh() {
    const Uint64 now = SDL_GetPerformanceCounter();
    if (Sdl.nextShow > now) {
        WaitUntil(Sdl.nextShow);
        Sdl.nextShow += Sdl.refreshTicks;
    } else {
        Sdl.nextShow = now + Sdl.refreshTicks;
    }
}

}  // namespace

DisplayEvent TranslateSdlWindowEvent(uint8_t sdlWindowEvent) {
    switch (sdlWindowEvent) {
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_RESTORED:
            return DisplayEvent::BecameActive;
        case SDL_WINDOWEVENT_HIDDEN:
        case SDL_WINDOWEVENT_MINIMIZED:
            return DisplayEvent::BecameInactive;
        case SDL_WINDOWEVENT_CLOSE:
            return DisplayEvent::CloseRequested;
        default:
            return DisplayEvent::Other;
    }
}

SDL_Rect FitFrame(int outputWidth, int outputHeight, int frameWidth, int frameHeight) {
    SDL_Rect target{0, 0, outputWidth, outputHeight};
    const int64_t wide = static_cast<int64_t>(outputWidth) * frameHeight;
    const int64_t tall = static_cast<int64_t>(outputHeight) * frameWidth;
    if (wide > tall) {
        target.w = static_cast<int>(tall / frameHeight);
    } else {
        target.h = static_cast<int>(wide / frameWidth);
    }
    target.x = (outputWidth - target.w) / 2;
    target.y = (outputHeight - target.h) / 2;
    return target;
}

DisplayPixelFormat DescribeSdlPixelFormat(uint32_t sdlFormat) {
    DisplayPixelFormat format{};
    int bits = 0;
    Uint32 alpha = 0;
    if (SDL_ISPIXELFORMAT_FOURCC(sdlFormat) ||
        !SDL_PixelFormatEnumToMasks(sdlFormat, &bits, &format.redMask, &format.greenMask,
                                    &format.blueMask, &alpha)) {
        return {};
    }
    format.rgb = !SDL_ISPIXELFORMAT_INDEXED(sdlFormat);
    format.bitCount = SDL_BYTESPERPIXEL(sdlFormat) * 8u;
    return format;
}

namespace {

class SdlDisplay final : public DisplayPlatform {
public:
    WindowOutcome OpenWindow(const char* title, int32_t width, int32_t height,
                             bool windowed) override {
        if (!OpenScreen()) {
            return WindowOutcome::NoScreen;
        }
        Sdl.className = title;
        Sdl.frameWidth = width;
        Sdl.frameHeight = height;
        // Made for OpenGL at once: SDL would otherwise replace the window by a
        // new one when the accelerated renderer comes.
        const Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS;
        Sdl.window =
            SDL_CreateWindow(title, 0, 0, Sdl.desktop.w, Sdl.desktop.h, flags | SDL_WINDOW_OPENGL);
        if (Sdl.window == nullptr) {
            Sdl.window = SDL_CreateWindow(title, 0, 0, Sdl.desktop.w, Sdl.desktop.h, flags);
        }
        if (Sdl.window == nullptr) {
            return WindowOutcome::NotTaken;
        }
        NameWindowClass();
        WatchScreenSize();
        SDL_ShowCursor(SDL_DISABLE);
        const bool taken = windowed ? EnterWindow() : EnterFullScreen();
        SDL_ShowWindow(Sdl.window);
        SDL_RaiseWindow(Sdl.window);
        return taken ? WindowOutcome::Opened : WindowOutcome::NotTaken;
    }

    // The screen's mode is never changed: its own format counts as the bits
    // asked for when its bytes per pixel make that many bits. Two back
    // buffers ask for a renderer that waits for the refresh; one for the
    // software renderer.
    RendererOutcome CreateRenderer(int32_t bitsPerPixel, int32_t backBuffers,
                                   DisplayPixelFormat* format) override {
        if (DescribeSdlPixelFormat(Sdl.desktop.format).bitCount !=
            static_cast<uint32_t>(bitsPerPixel)) {
            return RendererOutcome::DepthRefused;
        }
        Sdl.format = Sdl.desktop.format;
        const Uint32 flags = backBuffers >= 2 ? SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC
                                              : SDL_RENDERER_SOFTWARE;
        Sdl.renderer = SDL_CreateRenderer(Sdl.window, -1, flags);
        if (Sdl.renderer == nullptr) {
            return RendererOutcome::RendererRefused;
        }
        NameWindowClass();
        Uint32 textureFormat = 0;
        if (!CreateFrameTexture() ||
            SDL_QueryTexture(Sdl.frameTexture, &textureFormat, nullptr, nullptr, nullptr) != 0 ||
            DescribeSdlPixelFormat(textureFormat).bitCount == 0) {
            DestroyTextures();
            SDL_DestroyRenderer(Sdl.renderer);
            Sdl.renderer = nullptr;
            return RendererOutcome::RendererRefused;
        }
        *format = DescribeSdlPixelFormat(textureFormat);
        SDL_RendererInfo info{};
        SDL_GetRendererInfo(Sdl.renderer, &info);
        // The software renderer claims to wait for the refresh but does not.
        Sdl.pace = (info.flags & SDL_RENDERER_SOFTWARE) != 0 ||
                   (info.flags & SDL_RENDERER_PRESENTVSYNC) == 0;
        ShowBlackFrame();
        return RendererOutcome::Created;
    }

    bool TakeEvent(DisplayEvent* event, uint32_t waitMs) override {
        SDL_Event sdlEvent;
        const int taken = waitMs > 0 ? SDL_WaitEventTimeout(&sdlEvent, static_cast<int>(waitMs))
                                     : SDL_PollEvent(&sdlEvent);
        if (taken == 0) {
            return false;
        }
        *event = TranslateEvent(sdlEvent);
        return true;
    }

    bool LockFrame(LockedFrame* frame) override {
        if (Sdl.resetPending && Sdl.renderer != nullptr) {
            Sdl.resetPending = false;
            DestroyTextures();
            CreateFrameTexture();
        }
        void* pixels = nullptr;
        int pitch = 0;
        if (Sdl.frameTexture == nullptr ||
            SDL_LockTexture(Sdl.frameTexture, nullptr, &pixels, &pitch) != 0) {
            return false;
        }
        *frame = {static_cast<uint8_t*>(pixels), pitch};
        return true;
    }

    void ShowFrame() override {
        SDL_UnlockTexture(Sdl.frameTexture);
        NoteFrameShown(&Delay, Sdl.frameTakenUs, DrawAndShowFrame());
        DelayMs.store(ReadPictureDelayMs(Delay));
        if (Sdl.pace) {
            PaceToRefresh();
        }
        Sdl.frameTakenUs = ReadSdlMicroseconds();
    }

    void CloseWindow() override {
        if (DisplayLost) {
            // What SDL holds went with the server; asking it to give any of
            // that back would only reach the dead connection.
            Sdl = SdlDisplayState{};
            return;
        }
        DestroyTextures();
        if (Sdl.renderer != nullptr) {
            SDL_DestroyRenderer(Sdl.renderer);
        }
        if (Sdl.window != nullptr) {
            SDL_SetWindowFullscreen(Sdl.window, 0);
            SDL_HideWindow(Sdl.window);
            SDL_DestroyWindow(Sdl.window);
        }
        if (Sdl.videoStarted) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        }
        Sdl = SdlDisplayState{};
    }

private:
    // Connects to the screen; false, holding nothing, when there is none to
    // show on.
    static bool OpenScreen() {
        // Without a Wayland session there is no compositor to find, and
        // looking for one prints an error of the Wayland library.
        if (SDL_getenv("WAYLAND_DISPLAY") == nullptr &&
            SDL_GetHint(SDL_HINT_VIDEODRIVER) == nullptr) {
            SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,kmsdrm");
        }
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            return false;
        }
        // With no display SDL quietly picks a driver that shows nothing.
        const char* driver = SDL_GetCurrentVideoDriver();
        if (driver == nullptr || std::strcmp(driver, "offscreen") == 0 ||
            std::strcmp(driver, "dummy") == 0 || SDL_GetDesktopDisplayMode(0, &Sdl.desktop) != 0) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            return false;
        }
        Sdl.videoStarted = true;
        if (std::strcmp(driver, "x11") == 0) {
            XSetIOErrorHandler(EndRunOnLostDisplay);
        }
        const int hz = Sdl.desktop.refresh_rate > 0 ? Sdl.desktop.refresh_rate : DefaultRefreshHz;
        Sdl.refreshTicks = SDL_GetPerformanceFrequency() / static_cast<Uint64>(hz);
        return true;
    }
};

SdlDisplay DisplaySide;

}  // namespace

DisplayPlatform& SdlDisplayServices() {
    return DisplaySide;
}

bool SdlDisplayWasLost() {
    return DisplayLost;
}

int32_t ReadSdlPictureDelayMs() {
    return DelayMs.load();
}
