// The display in a browser: the page's canvas, whose backing pixels are the
// frame. The frame is handed over in the canvas's own byte order, red first,
// and made opaque on the way; the page scales the canvas to the window.
#include <emscripten.h>

#include <cstdint>

#include "platform/web/web_platform.h"

namespace {

// Sets the canvas's backing size and the page's title; false without a canvas.
EM_JS(int, OpenPageCanvas, (const char* title, int width, int height),
      { return Module.web.display.open(UTF8ToString(title), width, height) ? 1 : 0; });
// The page's next event, as a DisplayEvent, or -1 when none is pending.
EM_JS(int, TakePageEvent, (), { return Module.web.display.takeEvent(); });
EM_JS(void, HidePagePointer, (), { Module.web.display.hidePointer(); });
// Puts width × height words of RGBA bytes at `pixels` into the canvas.
EM_JS(void, ShowPageFrame, (const uint8_t* pixels), { Module.web.display.show(pixels); });
EM_JS(void, ClosePageCanvas, (), { Module.web.display.close(); });

// The largest frame the canvas takes: the demo's.
constexpr int32_t MaxFramePixels = 640 * 480;
constexpr int32_t BytesPerPixel = 4;
// The canvas's format: red in the first byte, then green, blue and alpha.
constexpr DisplayPixelFormat CanvasFormat = {true, 32, 0x000000FFu, 0x0000FF00u, 0x00FF0000u};
constexpr uint32_t OpaqueAlpha = 0xFF000000u;

struct WebDisplayState {
    bool windowOpen = false;
    int32_t width = 0;
    int32_t height = 0;
};

WebDisplayState Canvas;
uint32_t FrameWords[MaxFramePixels];

class WebDisplay final : public DisplayPlatform {
public:
    // The page asks for full screen on the gesture that starts the run,
    // which a browser requires; a window is the canvas as the page lays it
    // out, with the pointer hidden over it.
    WindowOutcome OpenWindow(const char* title, int32_t width, int32_t height, bool) override {
        Canvas = WebDisplayState{};
        if (width <= 0 || height <= 0 || int64_t{width} * height > MaxFramePixels) {
            return WindowOutcome::NotTaken;
        }
        Canvas.windowOpen = OpenPageCanvas(title, width, height) != 0;
        Canvas.width = width;
        Canvas.height = height;
        if (!Canvas.windowOpen) {
            return WindowOutcome::NotTaken;
        }
        HidePagePointer();
        return WindowOutcome::Opened;
    }

    // The canvas holds 32-bit pixels and is shown with the page's painting,
    // however many back buffers are asked for.
    RendererOutcome CreateRenderer(int32_t bitsPerPixel, int32_t,
                                   DisplayPixelFormat* format) override {
        if (static_cast<uint32_t>(bitsPerPixel) != CanvasFormat.bitCount) {
            return RendererOutcome::DepthRefused;
        }
        if (!Canvas.windowOpen) {
            return RendererOutcome::RendererRefused;
        }
        *format = CanvasFormat;
        return RendererOutcome::Created;
    }

    // The page runs a frame a refresh and may not block, so it looks once.
    bool TakeEvent(DisplayEvent* event, uint32_t) override {
        const int code = Canvas.windowOpen ? TakePageEvent() : -1;
        if (code < 0 || code > static_cast<int>(DisplayEvent::Other)) {
            return false;
        }
        *event = static_cast<DisplayEvent>(code);
        return true;
    }

    bool LockFrame(LockedFrame* frame) override {
        if (!Canvas.windowOpen) {
            return false;
        }
        *frame = {reinterpret_cast<uint8_t*>(FrameWords), Canvas.width * BytesPerPixel};
        return true;
    }

    // The converters leave the top byte clear; the canvas wants it opaque.
    void ShowFrame() override {
        const int32_t count = Canvas.width * Canvas.height;
        for (int32_t i = 0; i < count; ++i) {
            FrameWords[i] |= OpaqueAlpha;
        }
        ShowPageFrame(reinterpret_cast<const uint8_t*>(FrameWords));
    }

    void CloseWindow() override {
        if (Canvas.windowOpen) {
            ClosePageCanvas();
        }
        Canvas = WebDisplayState{};
    }
};

WebDisplay PageDisplay;

}  // namespace

DisplayPlatform& WebDisplayServices() {
    return PageDisplay;
}
