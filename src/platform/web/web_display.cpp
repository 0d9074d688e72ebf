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
    bool screenOpen = false;
    bool windowOpen = false;
    int32_t width = 0;
    int32_t height = 0;
};

WebDisplayState Canvas;
uint32_t FrameWords[MaxFramePixels];

class WebDisplay final : public DisplayPlatform {
public:
    bool OpenScreen() override {
        Canvas = WebDisplayState{};
        Canvas.screenOpen = true;
        return true;
    }

    // The page asks for full screen on the gesture that starts the run,
    // which a browser requires; a window is the canvas as the page lays it out.
    bool OpenWindow(const char* title, int32_t width, int32_t height, bool) override {
        if (!Canvas.screenOpen || width <= 0 || height <= 0 ||
            int64_t{width} * height > MaxFramePixels) {
            return false;
        }
        Canvas.windowOpen = OpenPageCanvas(title, width, height) != 0;
        Canvas.width = width;
        Canvas.height = height;
        return Canvas.windowOpen;
    }

    bool UsePixelDepth(int32_t bitsPerPixel) override {
        return Canvas.windowOpen && bitsPerPixel == CanvasFormat.bitCount;
    }
    bool CreateRenderer(int32_t) override { return Canvas.windowOpen; }

    bool ReadPixelFormat(DisplayPixelFormat* format) override {
        if (!Canvas.windowOpen) {
            return false;
        }
        *format = CanvasFormat;
        return true;
    }

    bool TakeEvent(DisplayEvent* event) override {
        const int code = Canvas.windowOpen ? TakePageEvent() : -1;
        if (code < 0 || code > static_cast<int>(DisplayEvent::Other)) {
            return false;
        }
        *event = static_cast<DisplayEvent>(code);
        return true;
    }

    // The page runs a frame a refresh and may not block; a hidden page gets
    // no refreshes, so there is nothing to wait for here.
    void AwaitEvent(uint32_t) override {}
    void HidePointer() override { HidePagePointer(); }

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

    void CloseScreen() override {
        if (Canvas.windowOpen) {
            ClosePageCanvas();
        }
        Canvas = WebDisplayState{};
    }
};

WebDisplay Display;

}  // namespace

DisplayPlatform& WebDisplayServices() {
    return Display;
}
