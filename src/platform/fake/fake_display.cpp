/*
 * Answers display calls from memory: a call is written to FakeCallLog() as one line of text, and
 * its result comes from fields the test sets beforehand. SetDisplayMode stores the size,
 * CreateFlipChain allocates the surface from it, and LockSurface hands out that memory, so they
 * need to run in this order. The release and restore calls only add their line to the log and
 * leave the state as it is.
 */
#include "platform/fake/fake_display.h"

#include <string>

#include "platform/fake/fake_platform.h"

namespace {

void Record(const std::string& call) {
    FakeCallLog().push_back(call);
}

std::string Text(DisplayHandle handle) {
    return std::to_string(handle);
}

// Other leaves the switch and shares the last return with values outside the enumerators, so a
// name always comes back.
std::string KindName(DisplayMessageKind kind) {
    switch (kind) {
        case DisplayMessageKind::Activate:
            return "Activate";
        case DisplayMessageKind::Close:
            return "Close";
        case DisplayMessageKind::KeyDown:
            return "KeyDown";
        case DisplayMessageKind::SetCursor:
            return "SetCursor";
        case DisplayMessageKind::Other:
            break;
    }
    return "Other";
}

}  // namespace

int32_t FakeDisplay::SurfacePitch() const {
    // The depth comes from pixelFormat, not from the bits passed to SetDisplayMode. With pitch 0,
    // a width of 640 at 32 bits gives 640 * 4 = 2560 bytes.
    return pitch != 0 ? pitch : modeWidth * static_cast<int32_t>(pixelFormat.bitCount / 8);
}

DisplayHandle FakeDisplay::LoadDisplayLibrary() {
    // Logged before the failure switch is read, so a refused step still shows in the log.
    Record("LoadDisplayLibrary");
    return failLibraryLoad ? 0 : Library;
}

DisplayHandle FakeDisplay::CreateDisplayObject(DisplayHandle library) {
    Record("CreateDisplayObject " + Text(library));
    return failObject ? 0 : Object;
}

void FakeDisplay::RegisterWindowClass(const char* className) {
    Record(std::string("RegisterWindowClass ") + className);
}

DisplayHandle FakeDisplay::CreateDisplayWindow(const char* className, const char* title) {
    Record(std::string("CreateDisplayWindow ") + className + " / " + title);
    return Window;
}

bool FakeDisplay::SetExclusiveFullScreen(DisplayHandle window) {
    Record("SetExclusiveFullScreen " + Text(window));
    return !failExclusive;
}

bool FakeDisplay::SetDisplayMode(int32_t width, int32_t height, int32_t bitsPerPixel) {
    Record("SetDisplayMode " + std::to_string(width) + " " + std::to_string(height) + " " +
           std::to_string(bitsPerPixel));
    // A refused depth returns before the size is stored, so the last accepted mode stays in force.
    if (refusedModeBits.count(bitsPerPixel) != 0) {
        return false;
    }
    modeWidth = width;
    modeHeight = height;
    return true;
}

DisplayHandle FakeDisplay::CreateFlipChain(int32_t backBufferCount) {
    Record("CreateFlipChain " + std::to_string(backBufferCount));
    if (refusedChains.count(backBufferCount) != 0) {
        return 0;
    }
    // Refills the whole surface and may move it, so an address from an earlier lock no longer
    // holds. At 640 by 480 and 32 bits this is 2560 * 480 = 1228800 bytes.
    surface.assign(static_cast<size_t>(SurfacePitch()) * static_cast<size_t>(modeHeight), FillByte);
    return Primary;
}

DisplayHandle FakeDisplay::GetBackBuffer(DisplayHandle primary) {
    Record("GetBackBuffer " + Text(primary));
    return failBackBuffer ? 0 : Back;
}

bool FakeDisplay::ReadPixelFormat(DisplayHandle primary, DisplayPixelFormat* format) {
    Record("ReadPixelFormat " + Text(primary));
    // On failure the caller's format is left unwritten.
    if (failPixelFormatRead) {
        return false;
    }
    *format = pixelFormat;
    return true;
}

bool FakeDisplay::TakeDisplayMessage(DisplayHandle window, DisplayMessage* message) {
    // An empty queue returns before logging, so idle polling adds nothing to the log.
    if (messages.empty()) {
        return false;
    }
    *message = messages.front();
    messages.pop_front();
    Record("TakeDisplayMessage " + Text(window) + " " + KindName(message->kind) + " " +
           std::to_string(message->param));
    return true;
}

int32_t FakeDisplay::HandleMessageByDefault(DisplayHandle window, const DisplayMessage& message) {
    Record("HandleMessageByDefault " + Text(window) + " " + KindName(message.kind));
    return defaultResult;
}

void FakeDisplay::HideCursor() {
    Record("HideCursor");
}

void FakeDisplay::RestoreSurface(DisplayHandle primary) {
    Record("RestoreSurface " + Text(primary));
}

bool FakeDisplay::LockSurface(DisplayHandle surface_, LockedSurface* locked) {
    Record("LockSurface " + Text(surface_));
    // Counts down per refused lock: with 2, two locks fail and the third succeeds. A refused lock
    // leaves `locked` unwritten.
    if (failingLocks > 0) {
        --failingLocks;
        return false;
    }
    *locked = {surface.data(), SurfacePitch()};
    return true;
}

void FakeDisplay::UnlockSurface(DisplayHandle surface_, uint8_t* address) {
    // The log tells whether the caller gave back the address that LockSurface handed out, the
    // surface's first byte.
    Record("UnlockSurface " + Text(surface_) +
           (address == surface.data() ? " at lock" : " elsewhere"));
}

void FakeDisplay::FlipSurface(DisplayHandle primary) {
    Record("FlipSurface " + Text(primary));
}

void FakeDisplay::ReleaseSurface(DisplayHandle primary) {
    Record("ReleaseSurface " + Text(primary));
}

void FakeDisplay::RestoreDisplayMode() {
    // The stored mode size and the surface's bytes are kept, so a test can still read them after
    // teardown.
    Record("RestoreDisplayMode");
}

void FakeDisplay::LeaveExclusiveMode(DisplayHandle window) {
    Record("LeaveExclusiveMode " + Text(window));
}

void FakeDisplay::ReleaseDisplayObject(DisplayHandle object) {
    Record("ReleaseDisplayObject " + Text(object));
}

void FakeDisplay::DestroyDisplayWindow(DisplayHandle window) {
    Record("DestroyDisplayWindow " + Text(window));
}

void FakeDisplay::FreeDisplayLibrary(DisplayHandle library) {
    Record("FreeDisplayLibrary " + Text(library));
}
