// The in-memory display that the tests run the demo's display on.
#include "support/fake_display.h"

#include "support/fake_platform.h"

namespace {

// Plays the part of a window and its renderer without a screen, with flags for what is held and a
// byte array for the frame. A test sets the refusals and events first; the demo's calls then go
// from OpenWindow through CreateRenderer to pairs of LockFrame and ShowFrame. Calls are logged
// before their outcome is decided, so refused ones show in the log too.
void Record(const std::string& call) {
    FakeCallLog().push_back(call);
}

}  // namespace

bool FakeDisplay::HoldsAnything() const {
    return screenHeld || windowHeld || rendererHeld;
}

int32_t FakeDisplay::FramePitch() const {
    // Without a set pitch, a 32-bit row of 640 pixels takes 640 * 4 = 2560 bytes.
    return pitch != 0 ? pitch : frameWidth * static_cast<int32_t>(pixelFormat.bitCount / 8);
}

WindowOutcome FakeDisplay::OpenWindow(const char* title_, int32_t width, int32_t height,
                                      bool windowed_) {
    Record("OpenWindow");
    if (refuseScreen) {
        return WindowOutcome::NoScreen;
    }
    // Marked as held before a refusal of the window is answered, so a test can see whether the
    // caller closes it after NotTaken.
    screenHeld = true;
    windowHeld = true;
    pointerHidden = true;
    title = title_;
    frameWidth = width;
    frameHeight = height;
    windowed = windowed_;
    return refuseWindow ? WindowOutcome::NotTaken : WindowOutcome::Opened;
}

RendererOutcome FakeDisplay::CreateRenderer(int32_t bitsPerPixel, int32_t backBuffers,
                                            DisplayPixelFormat* format) {
    Record("CreateRenderer " + std::to_string(bitsPerPixel) + " " + std::to_string(backBuffers));
    rendererRequests.emplace_back(bitsPerPixel, backBuffers);
    // The depth is judged first: a request refused on both counts answers DepthRefused.
    if (refusedDepths.count(bitsPerPixel) != 0) {
        return RendererOutcome::DepthRefused;
    }
    if (!windowHeld || refusedRenderers.count(backBuffers) != 0) {
        return RendererOutcome::RendererRefused;
    }
    rendererHeld = true;
    frame.assign(static_cast<size_t>(FramePitch()) * static_cast<size_t>(frameHeight), FillByte);
    *format = pixelFormat;
    return RendererOutcome::Created;
}

bool FakeDisplay::TakeEvent(DisplayEvent* event, uint32_t waitMs) {
    Record(waitMs > 0 ? "TakeEvent " + std::to_string(waitMs) : std::string("TakeEvent"));
    // A look that finds none pending brings the next group closer: a wait
    // ends with its first event, a mere look leaves them for the next.
    if (events.empty() && !laterEvents.empty()) {
        // An empty group uses up one look: a wait that meets it goes on to onAwait and returns
        // false.
        events = laterEvents.front();
        laterEvents.pop_front();
        if (waitMs == 0) {
            return false;
        }
    }
    if (events.empty()) {
        if (waitMs > 0 && onAwait) {
            onAwait(waitMs);
        }
        return false;
    }
    *event = events.front();
    events.pop_front();
    return true;
}

bool FakeDisplay::LockFrame(LockedFrame* locked_) {
    Record("LockFrame");
    // A second lock before ShowFrame fails here and leaves failingLocks as it was.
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
    // A show without a lock is logged but not counted.
    if (locked) {
        locked = false;
        ++framesShown;
    }
}

void FakeDisplay::CloseWindow() {
    Record("CloseWindow");
    screenHeld = false;
    windowHeld = false;
    rendererHeld = false;
    // The frame's bytes and framesShown stay, so a test can still read them after the close.
    locked = false;
}
