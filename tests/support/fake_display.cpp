// The in-memory display that the tests run the demo's display on.
#include "support/fake_display.h"

#include "support/fake_platform.h"

namespace {

void Record(const std::string& call) {
    FakeCallLog().push_back(call);
}

}  // namespace

bool FakeDisplay::HoldsAnything() const {
    return screenHeld || windowHeld || rendererHeld;
}

int32_t FakeDisplay::FramePitch() const {
    return pitch != 0 ? pitch : frameWidth * static_cast<int32_t>(pixelFormat.bitCount / 8);
}

bool FakeDisplay::OpenScreen() {
    Record("OpenScreen");
    screenHeld = !refuseScreen;
    return screenHeld;
}

bool FakeDisplay::OpenWindow(const char* title_, int32_t width, int32_t height, bool windowed_) {
    Record("OpenWindow");
    title = title_;
    frameWidth = width;
    frameHeight = height;
    windowed = windowed_;
    windowHeld = screenHeld;
    return windowHeld && !refuseWindow;
}

bool FakeDisplay::UsePixelDepth(int32_t bitsPerPixel) {
    Record("UsePixelDepth " + std::to_string(bitsPerPixel));
    depthRequests.push_back(bitsPerPixel);
    return windowHeld && refusedDepths.count(bitsPerPixel) == 0;
}

bool FakeDisplay::CreateRenderer(int32_t backBuffers) {
    Record("CreateRenderer " + std::to_string(backBuffers));
    rendererRequests.push_back(backBuffers);
    if (!windowHeld || refusedRenderers.count(backBuffers) != 0) {
        return false;
    }
    rendererHeld = true;
    frame.assign(static_cast<size_t>(FramePitch()) * static_cast<size_t>(frameHeight), FillByte);
    return true;
}

bool FakeDisplay::ReadPixelFormat(DisplayPixelFormat* format) {
    Record("ReadPixelFormat");
    if (!rendererHeld || failPixelFormatRead) {
        return false;
    }
    *format = pixelFormat;
    return true;
}

bool FakeDisplay::TakeEvent(DisplayEvent* event) {
    Record("TakeEvent");
    if (events.empty()) {
        if (!laterEvents.empty()) {
            events = laterEvents.front();
            laterEvents.pop_front();
        }
        return false;
    }
    *event = events.front();
    events.pop_front();
    return true;
}

void FakeDisplay::AwaitEvent(uint32_t ms) {
    Record("AwaitEvent " + std::to_string(ms));
    if (onAwait) {
        onAwait(ms);
    }
}

void FakeDisplay::HidePointer() {
    Record("HidePointer");
    pointerHidden = true;
}

bool FakeDisplay::LockFrame(LockedFrame* locked_) {
    Record("LockFrame");
    if (!rendererHeld || locked) {
        return false;
    }
    if (failingLocks > 0) {
        --failingLocks;
        return false;
    }
    locked = true;
    *locked_ = {frame.data(), FramePitch()};
    return true;
}

void FakeDisplay::ShowFrame() {
    Record("ShowFrame");
    if (locked) {
        locked = false;
        ++framesShown;
    }
}

void FakeDisplay::CloseScreen() {
    Record("CloseScreen");
    screenHeld = false;
    windowHeld = false;
    rendererHeld = false;
    locked = false;
}
